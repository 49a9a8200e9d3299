#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "data/language/DictScanner.h"
#include "data/language/Keywords.h"
#include "data/language/ParseLog.h"
#include "data/language/ParseTree.h"
#include "data/store/AttributeValue.h"

namespace qv {

// True when the path names a regular file (or a link to one) that opens with the C
// library mode. Folders, devices and pipes are refused: a name in a dictionary or a
// command file must never block the program on a pipe or read a device.
bool CanOpenForReading(const std::string& path, const char* mode);

// What the three parsers share: one scanner, one parse log and one sequence list, the
// current token, and the component readers of the dictionary language (which the
// file-list language uses too).
//
// A parser makes its own log and, unless given one, its own list; a caller that wants
// them to outlive the parser detaches them, and the parser keeps no hold on what it
// handed over: the next parse makes a new log and list.
class CParserBase {
 public:
  explicit CParserBase(KeywordTable keywords = DictionaryKeywords());
  virtual ~CParserBase();

  CParserBase(const CParserBase&) = delete;
  CParserBase& operator=(const CParserBase&) = delete;

  // Reads the next token: records the scanner's line number first (so messages "at
  // line" name the line where the previous token ended), then the token's code, text and
  // the scanner's message.
  void NextToken(bool markSpace = false);
  // Writes the text to the log as one message; returns 0.
  int ReportMessage(std::string_view text);

  // Null once the log was detached, until the next parse.
  ParseLog* GetLog() const { return log_; }
  // The caller takes the log; null when it was taken already.
  std::unique_ptr<ParseLog> DetachLog();
  CSequenceList* GetSequenceList() const { return list_; }
  // The caller takes the list; null when the parser does not own one (a list the
  // caller gave stays in use).
  std::unique_ptr<CSequenceList> DetachSequenceList();
  // Uses the given list (not owned) from now on; a list of the parser's own is deleted.
  void SetSequenceList(CSequenceList* list);
  // True when the log holds no message (or was detached).
  bool IsClean() const;
  // Drops the parser's own list and log, makes a new log and returns it.
  ParseLog* Reset();

  // Relative file names written in the input resolve against this folder: the folder of
  // the file being parsed. Empty (the default) leaves them as written.
  void SetBaseFolder(const std::filesystem::path& folder) { baseFolder_ = folder; }
  const std::filesystem::path& GetBaseFolder() const { return baseFolder_; }

  int GetToken() const { return token_; }
  const std::string& GetTokenText() const { return tokenText_; }
  int GetTokenLine() const { return tokenLine_; }
  // Where the current token begins in the input (see DictScanner::GetTokenLocation).
  const SourceLocation& GetTokenLocation() const { return tokenLocation_; }
  const DictScanner& GetScanner() const { return scanner_; }

  // The largest number of values in a list of numbers or names.
  static constexpr int kMaxListValues = 64;

 protected:
  // The start of every parse: the scanner writes to the parser's log and reads the
  // input; the sequences go to the given list (not owned), else to the list the parser
  // has, else to a new list of its own.
  void BeginParse(std::FILE* input, CSequenceList* list);
  void Append(std::unique_ptr<DictNode> node);
  // Writes the text of an exception that ended a parse, or the general message.
  void ReportException(std::exception_ptr error);

  // A file name from the input, resolved against the base folder.
  std::string ResolvePath(std::string_view written) const;

  // Readers of the dictionary language; each starts by reading the token after the
  // current one and writes its own messages.
  //
  // '=' and a value of the kind: 128 a name, 256 a string, 512 a signed integer, 1024 a
  // signed integer or real. Null on error. The current token is the value's last token.
  std::unique_ptr<AttributeValue> ReadComponent(std::string_view name, int tag, int kind);
  // '=' and signed numbers separated by ',', at most 64. The current token is the one
  // after the list.
  std::unique_ptr<AttributeValue> ReadRealList(std::string_view name, int tag, bool allowSign);
  // The values of a real list from the current token on: reals read by readReal,
  // separated by ',', at most 64; the current token is the one after the list. Both
  // languages' list readers share it, each with its own way of reading a signed real.
  std::unique_ptr<AttributeValue> ReadRealValues(std::string_view name, int tag,
                                                 const std::function<int(double&)>& readReal);
  // An integer or real with an optional sign written directly before it: its code and
  // its text with the sign, or 0. A sign followed by white space stays the current
  // token.
  int ReadSignedNumber(std::string& out);
  int ReadSignedReal(double& out, bool allowSign);
  int ReadSignedInt(int& out, bool allowSign);

  std::unique_ptr<ParseLog> ownedLog_;
  ParseLog* log_ = nullptr;
  DictScanner scanner_;
  int tokenLine_ = 0;
  SourceLocation tokenLocation_;
  std::string message_;
  std::string tokenText_;
  int token_ = token::kError;

 private:
  // The signed-number reading shared by the readers above.
  int ReadSigned(std::string& out, bool allowSign);

  std::unique_ptr<CSequenceList> ownedList_;
  CSequenceList* list_ = nullptr;
  std::filesystem::path baseFolder_;
};

}  // namespace qv
