#include "data/language/DictScanner.h"

#include <algorithm>
#include <climits>

#include "data/store/AttributeValue.h"
#include "data/language/LanguageMessages.h"
#include "data/language/ParseLog.h"

namespace qv {
namespace {

namespace msg = language_messages;

// Character classes of the "C" locale, fixed here because the GUI toolkit changes the
// process locale and the language must not change with it.
bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsPrint(int c) { return c >= 0x20 && c <= 0x7E; }
bool IsAlpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
// White space, and every character that cannot be printed, separates tokens.
bool IsSeparator(int c) { return IsSpace(c) || !IsPrint(c); }
bool IsSymbol(int c) { return c == '=' || c == ',' || c == '-' || c == '+'; }

void ToUpper(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

}  // namespace

DictScanner::DictScanner(KeywordTable keywords)
    : keywords_(keywords), ownLog_(std::make_unique<ParseLog>()), log_(ownLog_.get()) {}

DictScanner::DictScanner(std::FILE* input, ParseLog* log, KeywordTable keywords)
    : keywords_(keywords) {
  if (log != nullptr) {
    log_ = log;
  } else {
    ownLog_ = std::make_unique<ParseLog>();
    log_ = ownLog_.get();
  }
  SetInput(input);
}

DictScanner::~DictScanner() = default;

int DictScanner::SetInput(std::FILE* input) {
  input_ = input;
  inputEnded_ = false;
  atLineStart_ = true;
  lineNumber_ = 0;
  pieceStart_ = 0;
  tokenLocation_ = SourceLocation{};
  return ReadLine() ? 1 : 0;
}

void DictScanner::SetLog(ParseLog* log) {
  if (log == log_) return;
  ownLog_.reset();
  log_ = log;
}

bool DictScanner::ReadLine() {
  // A piece that continues a long line starts where the piece before it ended.
  const std::size_t pieceStart = atLineStart_ ? 0 : pieceStart_ + line_.size();
  position_ = 0;
  line_.clear();
  if (input_ == nullptr || inputEnded_) return false;
  while (line_.size() < kMaxPiece) {
    const int c = getc_unlocked(input_);  // one reader per scanner
    if (c == EOF) {
      inputEnded_ = true;
      break;
    }
    line_ += static_cast<char>(c);
    if (c == '\n') break;
  }
  if (line_.empty()) return false;

  pieceStart_ = pieceStart;
  // Counted whether or not a log listens: a scanner without one still numbers lines.
  const bool newLine = atLineStart_;
  if (newLine) ++lineNumber_;
  // A blank line read whole is left out of the listing when so asked.
  const bool unlisted = !listsBlankLines_ && newLine && line_.back() == '\n' &&
                        std::all_of(line_.begin(), line_.end(), [](char c) { return IsSpace(c); });
  if (log_ != nullptr && !unlisted) {
    if (newLine) {
      log_->Echo("<");
      log_->Echo(std::to_string(lineNumber_));
      log_->Echo(" ");
    }
    log_->Echo(line_);
  }
  atLineStart_ = line_.back() == '\n';
  if (!atLineStart_ && log_ != nullptr) log_->Echo("\n");
  return true;
}

int DictScanner::Peek() {
  if (position_ < line_.size()) return static_cast<unsigned char>(line_[position_]);
  if (!ReadLine()) return -1;
  return static_cast<unsigned char>(line_[position_]);
}

int DictScanner::KeywordCode(std::string_view word) const {
  const std::size_t count = std::min<std::size_t>(keywords_.size(), token::kLastKeyword + 1);
  for (std::size_t i = 0; i < count; ++i) {
    if (keywords_[i] == word) return static_cast<int>(i);
  }
  return token::kWord;
}

std::string_view DictScanner::KeywordText(int code) const {
  if (!token::IsKeyword(code) || static_cast<std::size_t>(code) >= keywords_.size()) return {};
  return keywords_[static_cast<std::size_t>(code)];
}

std::string DictScanner::ReadRun() {
  std::string run;
  for (;;) {
    const int c = Peek();
    if (c < 0 || IsSeparator(c) || IsSymbol(c)) break;
    run += static_cast<char>(c);
    ++position_;
  }
  return run;
}

int DictScanner::ReportError(std::string& message, std::string text) {
  message = std::move(text);
  if (log_ != nullptr) log_->Write(message);
  return token::kError;
}

int DictScanner::ReadString(std::string& tokenText, std::string& message) {
  ++position_;  // the opening quote
  std::string text;
  for (;;) {
    const int c = Peek();
    if (c < 0) {
      tokenText = text;
      return ReportError(message, FormatMessage(msg::kStringNotTerminatedFile, {text}));
    }
    if (c == '"') {
      ++position_;
      tokenText = std::move(text);
      return token::kString;
    }
    if (c == '\n') {
      // The line feed stays unread: the next token comes from the following line.
      tokenText = text;
      return ReportError(message, FormatMessage(msg::kStringNotTerminatedLine, {text}));
    }
    text += static_cast<char>(c);
    ++position_;
  }
}

int DictScanner::NextToken(std::string& tokenText, std::string& message, bool markSpace) {
  tokenText.clear();
  message.clear();

  bool skipped = false;
  int c = 0;
  for (;;) {
    c = Peek();
    if (c < 0) {
      tokenLocation_ = SourceLocation{lineNumber_, 0};
      return token::kEnd;
    }
    if (!IsSeparator(c)) break;
    ++position_;
    skipped = true;
  }
  // Taken here, where the token's first byte is current, so that finding the place costs
  // nothing however long the input is.
  const std::size_t column = pieceStart_ + position_ + 1;
  tokenLocation_ = SourceLocation{lineNumber_, column > INT_MAX ? INT_MAX : static_cast<int>(column)};
  if (markSpace && skipped) {
    tokenText = "   ";
    return token::kSpace;
  }

  switch (c) {
    case '=':
      ++position_;
      tokenText = "=";
      return token::kEquals;
    case ',':
      ++position_;
      tokenText = ",";
      return token::kComma;
    case '-':
      ++position_;
      tokenText = "-";
      return token::kMinus;
    case '+':
      ++position_;
      tokenText = "+";
      return token::kPlus;
    case '"':
      return ReadString(tokenText, message);
    default:
      break;
  }

  if (IsAlpha(c)) {
    tokenText = ReadRun();
    ToUpper(tokenText);
    return KeywordCode(tokenText);
  }
  if (IsDigit(c) || c == '.') {
    tokenText = ReadRun();
    int integer = 0;
    double real = 0;
    if (ParseInt(tokenText, integer)) return token::kInteger;
    if (ParseDouble(tokenText, real)) return token::kReal;
    // Neither: a word that starts with a digit, such as the model name 3PL.
    ToUpper(tokenText);
    return KeywordCode(tokenText);
  }

  tokenText = ReadRun();
  return ReportError(message, std::string(msg::kUnrecognizedToken) + tokenText +
                                  std::string(msg::kOnLine) + std::to_string(lineNumber_));
}

}  // namespace qv
