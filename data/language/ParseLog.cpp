#include "data/language/ParseLog.h"

#include <unistd.h>

#include <charconv>
#include <climits>
#include <exception>
#include <string>
#include <system_error>

#include "numerics/Table.h"
#include "platform/TempFolder.h"

namespace qv {
namespace {

// The background colour index that marks the number cell of a row carrying messages.
constexpr int kMessageMarkColour = 12;
constexpr StyleWord kMessageMark = static_cast<StyleWord>(kMessageMarkColour << style_bits::kBackgroundShift);

}  // namespace

namespace message_log {

// Reads up to kMaxPiece characters, through the next line feed; false at the end.
bool ReadPiece(std::FILE* file, std::string& piece) {
  piece.clear();
  while (piece.size() < kMaxPiece) {
    const int c = std::getc(file);
    if (c == EOF) break;
    piece += static_cast<char>(c);
    if (c == '\n') break;
  }
  return !piece.empty();
}

// The number written after "<", read as the C library's atoi reads it (leading blanks, a
// sign, digits; 0 when there are none), clamped to the range of an int.
int LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace message_log

ParseLog::ParseLog() {
  try {
    TempFile temp = CreateTempFile("qvparseout", ".htm");
    std::FILE* file = ::fdopen(temp.descriptor, "w+");
    if (file == nullptr) {
      ::close(temp.descriptor);
      std::error_code ignored;
      std::filesystem::remove(temp.path, ignored);
    } else {
      file_ = file;
      path_ = std::move(temp.path);
    }
  } catch (const std::exception&) {
    // No private folder or no room in it: the log still works, on the standard output.
  }
  if (file_ == nullptr) file_ = stdout;
}

ParseLog::~ParseLog() {
  Close();
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
}

void ParseLog::Write(std::string_view text) {
  Echo(text);
  Echo("\n");
  ++messageCount_;
}

void ParseLog::Echo(std::string_view text) {
  if (file_ != nullptr && !text.empty()) std::fwrite(text.data(), 1, text.size(), file_);
}

void ParseLog::Close() {
  if (file_ != nullptr && file_ != stdout) std::fclose(file_);
  if (file_ == stdout) std::fflush(stdout);
  file_ = nullptr;
}

void ParseLog::LoadErrorTable(Table& table) {
  table.SetKind(kNoteRow);
  table.GetRow(0).GetCell(0)->SetText("Errors");
  table.GetRow(1).GetCell(0)->SetText("Line");
  table.GetRow(1).GetCell(1)->SetText("Message");
  if (path_.empty()) return;

  // Read through the open file when there is one, so that nothing buffered is missed,
  // and leave it positioned at its end for further messages; a closed log is reopened.
  std::FILE* in = file_;
  bool reopened = false;
  if (in != nullptr) {
    std::fflush(in);
    std::rewind(in);
  } else {
    in = std::fopen(path_.c_str(), "r");
    if (in == nullptr) return;
    reopened = true;
  }

  int row = 1;
  std::string collected;
  std::string piece;
  while (message_log::ReadPiece(in, piece)) {
    if (piece.front() == '<') {
      if (!collected.empty()) table.GetRow(row).GetCell(1)->SetText(collected);
      const int number = message_log::LeadingNumber(std::string_view(piece).substr(1));
      ++row;
      table.GetRow(row).GetCell(0)->SetInt(number);
      const std::size_t blank = piece.find(' ');
      collected = blank == std::string::npos ? std::string() : piece.substr(blank + 1);
    } else {
      collected += piece;
      table.GetRow(row).GetCell(0)->SetStyle(kMessageMark);
    }
  }
  // An empty log leaves the headings as they are.
  if (!collected.empty() || row > 1) table.GetRow(row).GetCell(1)->SetText(collected);

  if (reopened) {
    std::fclose(in);
  } else {
    std::fseek(in, 0, SEEK_END);
  }
}

}  // namespace qv
