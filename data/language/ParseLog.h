#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

// Reading back a log of numbered messages, lines of "<N" and a message: the parse log
// and the batch log are read the same way.
namespace message_log {
// Longest piece of a line read back at a time (a 512-byte buffer with its terminator).
inline constexpr std::size_t kMaxPiece = 511;
// Reads up to kMaxPiece characters, through the next line feed; false at the end.
bool ReadPiece(std::FILE* file, std::string& piece);
// The number after "<", read as the C library's atoi reads it (leading blanks, a sign,
// digits; 0 when there are none), clamped to the range of an int.
int LeadingNumber(std::string_view text);
}  // namespace message_log

class Table;

// The message log of the parsers and of the dictionary actions: a text file holding the
// numbered listing of the input ("<" line number, a blank, the line as read) with the
// messages written between its lines, and the count of those messages. A caller accepts a
// parsed file only when the count is 0, and shows the log as an error table otherwise.
//
// The file is made in the user's private temporary folder with a unique name, so no
// other user can read or plant it, and it is removed when the log is destroyed. When it
// cannot be made the messages go to the standard output and nothing can be read back.
class ParseLog {
 public:
  ParseLog();
  virtual ~ParseLog();

  ParseLog(const ParseLog&) = delete;
  ParseLog& operator=(const ParseLog&) = delete;

  // Writes the text and a line feed and counts one message.
  void Write(std::string_view text);
  // Writes text without counting it: the scanner's listing of the input.
  void Echo(std::string_view text);

  int GetMessageCount() const { return messageCount_; }
  // The log's file, or the standard output when the file could not be made; null after
  // Close.
  std::FILE* GetFile() const { return file_; }
  // Where the log file lies; empty when the messages go to the standard output.
  const std::filesystem::path& GetPath() const { return path_; }

  // Closes the log file (never the standard output). Later messages are still counted
  // but written nowhere. The file itself stays until the log is destroyed.
  void Close();

  // Reads the whole log back into an error table: "Errors" in row 0; "Line" and
  // "Message" in row 1; then one row per listed input line, its number in column 0 and
  // its text, followed by the messages written after it, in column 1. The number cell of
  // a row that carries messages is marked with a background colour. Text standing before
  // the first numbered line ends in row 1, column 1.
  void LoadErrorTable(Table& table);

 private:
  int messageCount_ = 0;
  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
};

}  // namespace qv
