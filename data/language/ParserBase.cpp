/*
 * Keeps a parser's scanner, log and sequence list wired together and turns tokens into typed
 * values. BeginParse connects the three; after that NextToken moves the one current token, which
 * the readers test and leave behind for their caller. ReadSigned is the base of the number
 * readers, and the component and list readers build on those, returning null on failure. The log
 * and the list each have a pointer in use beside the owning one, and the two must change together
 * or the pointer in use would dangle.
 */
#include "data/language/ParserBase.h"

#include <exception>
#include <system_error>
#include <vector>

#include "data/language/LanguageMessages.h"
#include "platform/Exception.h"

namespace qv {
namespace msg = language_messages;

// The scanner is handed log_, so ownedLog_ and log_ must stay declared before scanner_: members
// are initialised in the order of declaration.
CParserBase::CParserBase(KeywordTable keywords)
    : ownedLog_(std::make_unique<ParseLog>()), log_(ownedLog_.get()), scanner_(nullptr, log_, keywords) {}

CParserBase::~CParserBase() = default;

void CParserBase::NextToken(bool markSpace) {
  tokenLine_ = scanner_.GetLineNumber();
  token_ = scanner_.NextToken(tokenText_, message_, markSpace);
  // Asked after the scan, unlike the line number, because it belongs to the token just read.
  tokenLocation_ = scanner_.GetTokenLocation();
}

// Without a log, as after DetachLog, the text is dropped.
int CParserBase::ReportMessage(std::string_view text) {
  if (log_ != nullptr) log_->Write(text);
  return 0;
}

std::unique_ptr<ParseLog> CParserBase::DetachLog() {
  if (!ownedLog_) return nullptr;
  // The caller may delete the log at any time, so the parser lets go of it entirely;
  // the next parse makes a new one.
  log_ = nullptr;
  scanner_.SetLog(nullptr);
  return std::move(ownedLog_);
}

// Until the next BeginParse or SetSequenceList there is no list, and Append drops what it is
// given.
std::unique_ptr<CSequenceList> CParserBase::DetachSequenceList() {
  if (!ownedList_) return nullptr;
  list_ = nullptr;
  return std::move(ownedList_);
}

void CParserBase::SetSequenceList(CSequenceList* list) {
  // Without this return, passing the parser's own list would delete it and leave list_ pointing at
  // freed memory.
  if (list == list_) return;
  ownedList_.reset();
  list_ = list;
}

bool CParserBase::IsClean() const { return log_ == nullptr || log_->GetMessageCount() == 0; }

ParseLog* CParserBase::Reset() {
  if (ownedList_) {
    ownedList_.reset();
  }
  list_ = nullptr;
  token_ = token::kError;
  // The assignment deletes the old log while log_ and the scanner still point to it, so both are
  // moved to the new one before anything is written.
  ownedLog_ = std::make_unique<ParseLog>();
  log_ = ownedLog_.get();
  scanner_.SetLog(log_);
  return log_;
}

// An existing log or list is kept and not emptied here, so without a Reset or a detach in between,
// messages and sequences add up over several parses.
void CParserBase::BeginParse(std::FILE* input, CSequenceList* list) {
  if (log_ == nullptr) {
    ownedLog_ = std::make_unique<ParseLog>();
    log_ = ownedLog_.get();
  }
  scanner_.SetLog(log_);
  if (list != nullptr) {
    SetSequenceList(list);
  } else if (list_ == nullptr) {
    ownedList_ = std::make_unique<CSequenceList>();
    list_ = ownedList_.get();
  }
  token_ = token::kError;
  tokenText_.clear();
  message_.clear();
  tokenLine_ = 0;
  tokenLocation_ = SourceLocation{};
  scanner_.SetInput(input);
}

void CParserBase::Append(std::unique_ptr<DictNode> node) {
  if (node && list_ != nullptr) list_->Append(std::move(node));
}

// Rethrowing recovers the type of the exception, so that an Exception can give its own text. The
// pointer must hold an exception; rethrowing a null one is undefined.
void CParserBase::ReportException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    ReportMessage(e.Message());
  } catch (...) {
    ReportMessage(msg::kUnexpectedError);
  }
}

std::string CParserBase::ResolvePath(std::string_view written) const {
  const std::filesystem::path path(written);
  // With base folder /data, "a.qv" becomes "/data/a.qv". An empty name stays empty, since joining
  // it would yield the folder itself.
  if (baseFolder_.empty() || written.empty() || path.is_absolute()) return std::string(written);
  return (baseFolder_ / path).string();
}

bool CanOpenForReading(const std::string& path, const char* mode) {
  if (path.empty()) return false;
  std::error_code ec;
  // Must come before the fopen, which could block on a pipe. The error_code form answers false for
  // a path that cannot be examined instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// Returns kInteger or kReal, or 0 with out untouched. "-5" gives kInteger and "-5"; "-A" gives 0
// with A as the current token.
int CParserBase::ReadSigned(std::string& out, bool allowSign) {
  NextToken();
  std::string sign;
  if (token_ == token::kMinus || token_ == token::kPlus) {
    if (!allowSign) return 0;
    // The next NextToken overwrites the token's code, text and place, so they are saved for the
    // case that the sign must be put back.
    const int signCode = token_;
    const SourceLocation signLocation = tokenLocation_;
    sign = tokenText_;
    NextToken(true);
    if (token_ == token::kSpace) {
      // "- 5" is no number: the sign becomes the current token again.
      token_ = signCode;
      tokenText_ = sign;
      tokenLocation_ = signLocation;
      return 0;
    }
  }
  if (token_ != token::kInteger && token_ != token::kReal) return 0;
  out = sign + tokenText_;
  return token_;
}

int CParserBase::ReadSignedNumber(std::string& out) { return ReadSigned(out, true); }

// Integers are accepted too, as any code but 0 passes.
int CParserBase::ReadSignedReal(double& out, bool allowSign) {
  std::string text;
  if (ReadSigned(text, allowSign) == 0) return 0;
  double value = 0;
  if (!ParseDouble(text, value)) return 0;
  out = value;
  return 1;
}

int CParserBase::ReadSignedInt(int& out, bool allowSign) {
  std::string text;
  // A real such as 2.5 is refused here, not rounded, and stays the current token.
  if (ReadSigned(text, allowSign) != token::kInteger) return 0;
  int value = 0;
  if (!ParseInt(text, value)) return 0;
  out = value;
  return 1;
}

std::unique_ptr<AttributeValue> CParserBase::ReadComponent(std::string_view name, int tag, int kind) {
  NextToken();
  if (token_ != token::kEquals) {
    ReportMessage(FormatMessage(msg::kComponentError, {tokenLine_, name, msg::kWhatEquals, tokenText_}));
    return nullptr;
  }
  auto component = std::make_unique<AttributeValue>(name, tag);
  std::string text;
  // A value that fits returns from inside its case; a break means it did not, and leads to the
  // shared message below. For "= - 5" that message quotes "-", because ReadSigned put the sign
  // back.
  switch (kind) {
    case token::kWord:
      NextToken();
      if (token_ != token::kWord) break;
      component->SetString(tokenText_);
      return component;
    case token::kString:
      NextToken();
      if (token_ != token::kString) break;
      component->SetString(tokenText_);
      return component;
    case token::kInteger: {
      int value = 0;
      if (ReadSignedNumber(text) != token::kInteger || !ParseInt(text, value)) break;
      component->SetInt(value);
      return component;
    }
    case token::kReal: {
      double value = 0;
      if (ReadSignedNumber(text) == 0 || !ParseDouble(text, value)) break;
      component->SetDouble(value);
      return component;
    }
    default:
      return nullptr;
  }
  std::string_view expected = msg::kWhatNumber;
  if (kind == token::kWord) expected = msg::kWhatName;
  if (kind == token::kString) expected = msg::kWhatString;
  if (kind == token::kInteger) expected = msg::kWhatAnInteger;
  ReportMessage(FormatMessage(msg::kComponentError, {tokenLine_, name, expected, tokenText_}));
  return nullptr;
}

std::unique_ptr<AttributeValue> CParserBase::ReadRealList(std::string_view name, int tag, bool allowSign) {
  NextToken();
  if (token_ != token::kEquals) {
    ReportMessage(FormatMessage(msg::kListError, {name, msg::kWhatEquals}));
    return nullptr;
  }
  return ReadRealValues(name, tag, [&](double& value) { return ReadSignedReal(value, allowSign); });
}

// Reads one token past the list to see whether a comma follows, so the caller must look at the
// current token before reading on. "1, 2 X" yields two values and leaves X current.
std::unique_ptr<AttributeValue> CParserBase::ReadRealValues(
    std::string_view name, int tag, const std::function<int(double&)>& readReal) {
  std::vector<double> values;
  double value = 0;
  if (!readReal(value)) {
    ReportMessage(FormatMessage(msg::kListError, {name, msg::kWhatRealNumber}));
    return nullptr;
  }
  values.push_back(value);
  NextToken();
  while (token_ == token::kComma) {
    // Tested at the comma, before the next value is read: 64 values pass, and the comma after the
    // 64th ends the reading with null.
    if (values.size() >= static_cast<std::size_t>(kMaxListValues)) {
      ReportMessage(FormatMessage(msg::kListTooLongFormat,
                                  {msg::kListTooLongStart, kMaxListValues, msg::kListTooLongEnd}));
      return nullptr;
    }
    if (!readReal(value)) {
      ReportMessage(FormatMessage(msg::kExpectedFloat, {tokenText_}));
      return nullptr;
    }
    values.push_back(value);
    NextToken();
  }
  auto component = std::make_unique<AttributeValue>(name, tag);
  component->SetDoubles(std::move(values));
  return component;
}

}  // namespace qv
