#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "data/store/AttributeValue.h"
#include "data/language/Keywords.h"

namespace qv {

class ParseLog;

// The line-oriented scanner of the dictionary, batch and file-list languages. It cuts
// the input into tokens (keyword codes, words, strings, numbers, the symbols = - + ,)
// and echoes every input line, numbered, into the parse log, so that the log becomes a
// listing with each message after the line it concerns.
//
// Lines are read in pieces of at most 511 characters; a longer line counts once and its
// further pieces are echoed without a number. Words, numbers and quoted texts are kept
// whole however long they are: two names that differ only far into them stay two.
// Characters are classified as in the "C" locale whatever the process locale is.
class DictScanner {
 public:
  static constexpr std::size_t kMaxPiece = 511;

  // No input; a log of its own; the dictionary keyword table unless another is given.
  explicit DictScanner(KeywordTable keywords = DictionaryKeywords());
  // Reads the first line of the input at once. Uses the given log (not owned), or one of
  // its own when it is null.
  DictScanner(std::FILE* input, ParseLog* log, KeywordTable keywords = DictionaryKeywords());
  virtual ~DictScanner();

  DictScanner(const DictScanner&) = delete;
  DictScanner& operator=(const DictScanner&) = delete;

  // Attaches the input and reads its first line: 0 when there is no input or it is
  // already at its end, else 1.
  int SetInput(std::FILE* input);
  // Drops a log of its own and writes to the given one (not owned) from now on.
  void SetLog(ParseLog* log);
  ParseLog* GetLog() const { return log_; }

  // The next token's code; tokenText gets its text, message "" or the message written
  // to the log about it. With markSpace, white space before the token gives the code
  // 1031 (text three blanks) and leaves the token unread.
  int NextToken(std::string& tokenText, std::string& message, bool markSpace = false);

  // Whether lines holding nothing but white space are listed in the log (they are by
  // default). A batch log leaves them out, so that its size follows what the command
  // file says rather than how it is spaced; they are still counted.
  void SetListsBlankLines(bool lists) { listsBlankLines_ = lists; }

  int GetLineNumber() const { return lineNumber_; }
  // Where the token that NextToken returned last begins: its line and the byte within
  // that line, both from 1, counted across the pieces of a long line. At the end of
  // input the column is 0; before the first token the location is unknown.
  const SourceLocation& GetTokenLocation() const { return tokenLocation_; }

  // The word of a keyword code in this scanner's table, "" for a code it does not hold.
  std::string_view KeywordText(int code) const;
  KeywordTable GetKeywords() const { return keywords_; }

 private:
  // Reads the next piece of input into the line buffer and echoes it; false at the end.
  bool ReadLine();
  // The character at the read position, reading the next piece when this one is used
  // up; -1 at the end of input. Runs and strings stop at a line feed, so they only
  // read on when a long line was cut into pieces.
  int Peek();
  int KeywordCode(std::string_view word) const;
  // Reads a run of characters that are not white space, symbols or line feeds.
  std::string ReadRun();
  int ReadString(std::string& tokenText, std::string& message);
  int ReportError(std::string& message, std::string text);

  KeywordTable keywords_;
  bool atLineStart_ = true;
  std::unique_ptr<ParseLog> ownLog_;
  ParseLog* log_ = nullptr;
  int lineNumber_ = 0;
  std::size_t position_ = 0;
  // The bytes of the current line that stand before the current piece: 0 for a line's
  // first piece, so that columns keep counting from the line's start.
  std::size_t pieceStart_ = 0;
  SourceLocation tokenLocation_;
  std::string line_;
  std::FILE* input_ = nullptr;
  bool inputEnded_ = false;
  bool listsBlankLines_ = true;
};

}  // namespace qv
