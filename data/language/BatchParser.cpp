/*
 * Reads a batch command file by recursive descent and builds one tree node per step, appended to
 * the caller's list. Everything turns on one token of lookahead, held in token_, tokenText_ and
 * tokenLocation_. Each statement method starts with its opening word current and leaves the first
 * token after the statement current, which is how its caller decides what comes next. A null
 * result means a failure, and it travels up through ParseStep to Parse, which stops there. Every
 * NextToken overwrites the shared token fields, so words and locations needed later are copied
 * first.
 */
#include "data/language/BatchParser.h"

#include <exception>
#include <vector>

#include "data/language/LanguageMessages.h"

namespace qv {
namespace {

namespace msg = language_messages;
using namespace batch;

bool IsNumber(int code) { return code == token::kInteger || code == token::kReal; }
bool IsSign(int code) { return code == token::kMinus || code == token::kPlus; }
bool IsNameOrString(int code) { return code == token::kWord || code == token::kString; }

// Sets the name, tag and source location together; the caller still has to store the value.
std::unique_ptr<AttributeValue> Component(std::string_view name, int tag, const SourceLocation& location) {
  auto component = std::make_unique<AttributeValue>(name, tag);
  component->SetLocation(location);
  return component;
}

}  // namespace

CBatchParserBase::CBatchParserBase() : CParserBase(BatchKeywords()) {
  // The listing becomes the batch log, which must not grow with a file's blank lines.
  scanner_.SetListsBlankLines(false);
}

// Common core of the numeric readers. Returns the number's token code, or 0 with out untouched. On
// success the number itself is still the current token, so the caller must call NextToken before
// looking for the next word; reading again without it would yield the same digits. For "-5" the
// sign token is joined to the "5" that follows, giving the text "-5" and the code kInteger.
int CBatchParserBase::ReadSigned(std::string& out, bool allowSign) {
  if (!IsNumber(token_) && !IsSign(token_)) NextToken();
  std::string sign;
  if (IsSign(token_)) {
    if (!allowSign) return 0;
    const int signCode = token_;
    const SourceLocation signLocation = tokenLocation_;
    sign = tokenText_;
    // Blanks are asked for as tokens here, because a sign counts only when it touches its number:
    // "-5" is read, "- 5" is not.
    NextToken(true);
    if (token_ == token::kSpace) {
      // The sign becomes the current token again so that a caller's error message shows it instead
      // of the blank. Only the token fields are put back; the scanner is not moved.
      token_ = signCode;
      tokenText_ = sign;
      tokenLocation_ = signLocation;
      return 0;
    }
  }
  if (!IsNumber(token_)) return 0;
  out = sign + tokenText_;
  return token_;
}

int CBatchParserBase::ReadSignedNumber(std::string& out) { return ReadSigned(out, true); }

// Any number will do, so an integer token is accepted and converted to double. The out value is
// written only on success.
int CBatchParserBase::ReadSignedReal(double& out, bool allowSign) {
  std::string text;
  double value = 0;
  if (ReadSigned(text, allowSign) == 0 || !ParseDouble(text, value)) return 0;
  out = value;
  return 1;
}

// Stricter than the real reader: a token scanned as kReal is refused even if its value is whole.
int CBatchParserBase::ReadSignedInt(int& out, bool allowSign) {
  std::string text;
  int value = 0;
  if (ReadSigned(text, allowSign) != token::kInteger || !ParseInt(text, value)) return 0;
  out = value;
  return 1;
}

std::unique_ptr<AttributeValue> CBatchParserBase::ReadRealList(std::string_view name, int tag, bool allowSign) {
  return ReadRealValues(name, tag, [&](double& value) { return ReadSignedReal(value, allowSign); });
}

std::unique_ptr<AttributeValue> CBatchParserBase::ReadList(int kind) {
  std::vector<std::string> texts;
  // There is no explicit step over the comma. At the top of a later round the comma is still
  // current, and the element reader passes it over because it is not of the wanted sort. With "A,
  // B", A is taken, the comma becomes current, and the next round reads on to B. A comma with no
  // valid element after it therefore makes the whole list null.
  for (;;) {
    std::string text;
    if (kind == kNameOrString) {
      if (!IsNameOrString(token_)) {
        NextToken();
        if (!IsNameOrString(token_)) return nullptr;
      }
      text = tokenText_;
    } else if (ReadSignedNumber(text) != kind) {
      return nullptr;
    }
    // Tested after an element is read but before it is stored: 64 elements pass, and the 65th
    // brings the message.
    if (texts.size() >= static_cast<std::size_t>(kMaxListValues)) {
      ReportMessage(FormatMessage(msg::kListTooLong, {kMaxListValues}));
      return nullptr;
    }
    texts.push_back(std::move(text));
    NextToken();
    if (token_ != token::kComma) break;
  }

  auto list = std::make_unique<AttributeValue>();
  if (kind == kNameOrString) {
    list->SetStrings(std::move(texts));
  } else if (kind == token::kInteger) {
    std::vector<int> values;
    for (const auto& text : texts) {
      int value = 0;
      // A token scanned as an integer can still fail to convert. The whole list is then dropped
      // without a message here, and the caller reports the clause.
      if (!ParseInt(text, value)) return nullptr;
      values.push_back(value);
    }
    list->SetInts(std::move(values));
  } else {
    std::vector<double> values;
    for (const auto& text : texts) {
      double value = 0;
      if (!ParseDouble(text, value)) return nullptr;
      values.push_back(value);
    }
    list->SetDoubles(std::move(values));
  }
  return list;
}

bool CBatchFileParser::FileExists(const std::string& path) { return CanOpenForReading(path, "rb"); }

void CBatchFileParser::NextTokenAfterEquals() {
  NextToken();
  if (token_ == token::kEquals) NextToken();
}

int CBatchFileParser::Parse(std::FILE* input, CSequenceList* list) {
  // Restarting the count lets one parser object read several files, each beginning at "Batch0".
  stepCount_ = 0;
  BeginParse(input, list);
  try {
    // ParseStep expects its statement word to be current already, so the first token is read
    // before the loop.
    NextToken();
    for (;;) {
      auto step = ParseStep();
      if (!step) return 0;
      Append(std::move(step));
      // The end is tested only after a step, so an empty file does not return 1: ParseStep meets
      // the end token and reports that USE or EXTRACT was expected.
      if (token_ == token::kEnd) return 1;
    }
  } catch (...) {
    // A batch cut short must not run as if it were whole, whatever was read before.
    ReportException(std::current_exception());
    return 0;
  }
}

std::unique_ptr<DictNode> CBatchFileParser::ParseStep() {
  auto node = std::make_unique<DictNode>("Batch" + std::to_string(stepCount_), -1);
  node->SetLocation(tokenLocation_);
  ++stepCount_;

  std::unique_ptr<AttributeValue> data;
  if (token_ == kUse) {
    data = ParseUse();
  } else if (token_ == kExtract) {
    data = ParseExtract();
  } else {
    ReportMessage(FormatMessage(msg::kUseOrExtract, {tokenText_}));
    return nullptr;
  }
  if (!data) return nullptr;
  node->SetAt(std::move(data));

  int procs = 0;
  int merges = 0;
  // The first token that opens neither statement ends the step. Unless it is the end of the file
  // it becomes the opening word of the next step, so a stray word after a PROC is reported there.
  while (token_ == kProc || token_ == kDumbMerge) {
    // Must be noted before parsing, since the statement method moves token_ on.
    const bool isProc = token_ == kProc;
    auto statement = isProc ? ParseProc() : ParseDumbMerge();
    if (!statement) return nullptr;
    // Each sort has its own counter: PROC, DUMBMERGE, PROC become PROC0, DUMBMERGE0 and PROC1. The
    // number keeps the names within a step distinct.
    statement->SetName(isProc ? "PROC" + std::to_string(procs++) : "DUMBMERGE" + std::to_string(merges++));
    node->SetAt(std::move(statement));
  }
  return node;
}

std::unique_ptr<AttributeValue> CBatchFileParser::ParseUse() {
  const SourceLocation statement = tokenLocation_;
  NextToken();
  if (token_ != token::kString) {
    ReportMessage(FormatMessage(msg::kUseString, {tokenText_}));
    return nullptr;
  }
  // The resolved path is what gets tested and stored, not the text as written in the file.
  const std::string path = ResolvePath(tokenText_);
  if (!FileExists(path)) {
    ReportMessage(FormatMessage(msg::kUseNotFound, {path}));
    return nullptr;
  }
  auto use = Component("USE", kUse, statement);
  use->SetString(path);
  NextToken();
  return use;
}

std::unique_ptr<AttributeValue> CBatchFileParser::ParseExtract() {
  auto node = std::make_unique<DictNode>("EXTRACT", kExtract);
  node->SetLocation(tokenLocation_);
  NextToken();
  for (;;) {
    const int clause = token_;
    const SourceLocation clauseAt = tokenLocation_;
    // A repeated clause is reported but does not end the parse; it is read and set like the first
    // one.
    if ((clause == kVars || clause == kSubtests || clause == kFrom) && node->Lookup(tokenText_) != nullptr) {
      ReportMessage(FormatMessage(msg::kExtractRedefined, {tokenText_}));
    }
    if (clause == kVars || clause == kSubtests) {
      const std::string word = tokenText_;
      NextTokenAfterEquals();
      auto list = ReadList(kNameOrString);
      if (!list) {
        ReportMessage(FormatMessage(msg::kExtractVarlist, {word}));
        return nullptr;
      }
      list->SetName(word);
      list->SetTag(clause);
      list->SetLocation(clauseAt);
      node->SetAt(std::move(list));
    } else if (clause == kFrom) {
      NextToken();
      // FROM takes no '=': the file name must follow directly. The resolved path is kept apart
      // from tokenText_, so the message below shows what the file actually says.
      const std::string path = token_ == token::kString ? ResolvePath(tokenText_) : std::string();
      if (token_ != token::kString || !FileExists(path)) {
        ReportMessage(FormatMessage(msg::kExtractFile, {tokenText_}));
        return nullptr;
      }
      auto from = Component("FROM", kFrom, clauseAt);
      from->SetString(path);
      node->SetAt(std::move(from));
      NextToken();
    } else {
      // Any other word closes the statement and stays current for ParseStep. No clause is
      // required, so a bare EXTRACT gives an empty node.
      return MakeNestedComponent("EXTRACT", kExtract, std::move(node));
    }
  }
}

bool CBatchFileParser::ParseProcName(DictNode& node, std::string& procWord) {
  NextToken();
  const SourceLocation nameAt = tokenLocation_;
  if (token_ != kName) {
    ReportMessage(FormatMessage(msg::kProcNameExpected, {msg::kWhatKeywordName, tokenText_}));
    return false;
  }
  NextTokenAfterEquals();
  // A range test over the token codes: procedure words must stay numbered together from kMmlMeans
  // to kTirnTab, or a new one will be refused here.
  if (token_ < kMmlMeans || token_ > kTirnTab) {
    ReportMessage(FormatMessage(msg::kInvalidProcName, {tokenText_}));
    return false;
  }
  procWord = tokenText_;
  auto name = Component("NAME", kName, nameAt);
  name->SetInt(token_);
  node.SetAt(std::move(name));
  NextToken();
  return true;
}

std::unique_ptr<AttributeValue> CBatchFileParser::ParseProc() {
  auto node = std::make_unique<DictNode>("PROC", kProc);
  node->SetLocation(tokenLocation_);
  std::string procWord;
  // NAME must come first, because the error messages of the later clauses quote the procedure
  // word.
  if (!ParseProcName(*node, procWord)) return nullptr;

  for (;;) {
    const int clause = token_;
    const SourceLocation clauseAt = tokenLocation_;
    const bool isClause = clause == kSubtest || clause == kConverge || clause == kMaximizeMethod ||
                          clause == kOutput || clause == kDependent || clause == kIndependent ||
                          clause == kSelect || clause == kStrataVar || clause == kClusterVar ||
                          clause == kWeightVar || clause == kMaxIter || clause == kNoConstant ||
                          clause == kVarComp;
    // NAME is not among the clauses, so a second NAME ends the PROC just as an unknown word does.
    if (!isClause) return MakeNestedComponent("PROC", kProc, std::move(node));
    // A SUBTEST is held under its own subtest name rather than the clause word, so a PROC can have
    // several without being reported here.
    if (node->Lookup(tokenText_) != nullptr) {
      ReportMessage(FormatMessage(msg::kProcDuplicate, {tokenText_}));
    }
    const std::string word = tokenText_;
    std::unique_ptr<AttributeValue> component;
    switch (clause) {
      case kSubtest:
        component = ParseProcSubtest();
        if (!component) {
          ReportMessage(FormatMessage(msg::kProcSubtest, {procWord}));
          return nullptr;
        }
        break;
      case kConverge: {
        NextTokenAfterEquals();
        double value = 0;
        if (!ReadSignedReal(value, true)) {
          ReportMessage(FormatMessage(msg::kProcConverge, {procWord}));
          return nullptr;
        }
        component = Component(word, clause, clauseAt);
        component->SetDouble(value);
        NextToken();
        break;
      }
      case kMaximizeMethod:
        NextTokenAfterEquals();
        // Another range test, relying on the method words being numbered together from kNewt to
        // kDifficult. The token code itself is stored as the value.
        if (token_ < kNewt || token_ > kDifficult) {
          ReportMessage(FormatMessage(msg::kProcOption, {tokenText_, procWord}));
          return nullptr;
        }
        component = Component(word, clause, clauseAt);
        component->SetInt(token_);
        NextToken();
        break;
      case kOutput:
        component = ParseProcOutput();
        if (!component) {
          ReportMessage(FormatMessage(msg::kProcOutput, {procWord}));
          return nullptr;
        }
        break;
      case kDependent:
      case kIndependent:
        NextTokenAfterEquals();
        // ReadList already leaves the token after the list current, so this case has no NextToken
        // of its own, unlike the single-value clauses. An extra one would swallow the next clause
        // word.
        component = ReadList(kNameOrString);
        if (!component) {
          ReportMessage(FormatMessage(msg::kProcVarlist, {procWord}));
          return nullptr;
        }
        component->SetName(word);
        component->SetTag(clause);
        component->SetLocation(clauseAt);
        break;
      case kSelect:
      case kStrataVar:
      case kClusterVar:
      case kWeightVar:
        NextTokenAfterEquals();
        if (!IsNameOrString(token_)) {
          ReportMessage(FormatMessage(msg::kProcStringOrName, {word, tokenText_}));
          return nullptr;
        }
        component = Component(word, clause, clauseAt);
        component->SetString(tokenText_);
        NextToken();
        break;
      case kMaxIter: {
        NextTokenAfterEquals();
        int value = 0;
        if (!ReadSignedInt(value, true)) {
          ReportMessage(FormatMessage(msg::kProcConverge, {procWord}));
          return nullptr;
        }
        component = Component(word, clause, clauseAt);
        component->SetInt(value);
        NextToken();
        break;
      }
      // These words take no value; their presence is stored as 1.
      default:  // NOCONSTANT, VARCOMP
        component = Component(word, clause, clauseAt);
        component->SetInt(1);
        NextToken();
        break;
    }
    node->SetAt(std::move(component));
  }
}

std::unique_ptr<AttributeValue> CBatchFileParser::ParseProcSubtest() {
  const SourceLocation statement = tokenLocation_;
  NextTokenAfterEquals();
  if (!IsNameOrString(token_)) {
    ReportMessage(FormatMessage(msg::kSubtestName, {tokenText_}));
    return nullptr;
  }
  auto node = std::make_unique<DictNode>(tokenText_, kSubtest);
  node->SetLocation(statement);
  NextToken();
  for (;;) {
    const int clause = token_;
    const SourceLocation clauseAt = tokenLocation_;
    const bool isClause = clause == kScale || clause == kLocation || clause == kQMin || clause == kQRange ||
                          clause == kCutscores || clause == kQPoints;
    if (!isClause) {
      // The name is copied out first because the same call gives the node away, and C++ does not
      // fix the order in which arguments are evaluated.
      const std::string name = node->GetName();
      return MakeNestedComponent(name, kSubtest, std::move(node));
    }
    if (node->Lookup(tokenText_) != nullptr) {
      ReportMessage(FormatMessage(msg::kSubtestDuplicate, {tokenText_}));
    }
    const std::string word = tokenText_;
    std::unique_ptr<AttributeValue> component;
    if (clause == kCutscores) {
      // A plain NextToken is enough for the numeric clauses, since the number readers pass over an
      // '=' themselves.
      NextToken();
      component = ReadRealList("CUTSCORES", kCutscores, true);
      if (!component) {
        ReportMessage(msg::kSubtestCutscores);
        return nullptr;
      }
      component->SetLocation(clauseAt);
    } else if (clause == kQPoints) {
      NextToken();
      int value = 0;
      if (!ReadSignedInt(value, true)) {
        ReportMessage(FormatMessage(msg::kSubtestExpected, {msg::kWhatIntegerQpoint, tokenText_}));
        return nullptr;
      }
      component = Component(word, clause, clauseAt);
      component->SetInt(value);
      NextToken();
    } else {
      // Covers SCALE, LOCATION, QMIN and QRANGE. For "SCALE = -1.5" this makes '=' current, the
      // reader skips it and joins the sign to the digits, and the NextToken after the value is
      // stored moves past the number.
      NextToken();
      double value = 0;
      if (!ReadSignedReal(value, true)) {
        ReportMessage(FormatMessage(msg::kSubtestExpected,
                                    {std::string(msg::kWhatRealNumberIn) + word, tokenText_}));
        return nullptr;
      }
      component = Component(word, clause, clauseAt);
      component->SetDouble(value);
      NextToken();
    }
    node->SetAt(std::move(component));
  }
}

std::unique_ptr<AttributeValue> CBatchFileParser::ParseProcOutput() {
  const SourceLocation statement = tokenLocation_;
  NextToken();
  if (token_ != token::kString) {
    ReportMessage(FormatMessage(msg::kOutputFile, {tokenText_}));
    return nullptr;
  }
  // Unlike the input files of USE, FROM and DUMBMERGE, the output file is not tested for
  // existence.
  const std::string path = ResolvePath(tokenText_);
  auto node = std::make_unique<DictNode>(path, kSubtest);
  node->SetLocation(statement);
  // Built before the next token is read, while tokenLocation_ is still that of the file name.
  auto file = Component("FILE", kFile, tokenLocation_);
  file->SetString(path);
  node->SetAt(std::move(file));
  NextToken();
  // Options may follow in any order, each becoming a component whose value is its own token code.
  while (token_ == kAppend || token_ == kReplace || token_ == kDataset || token_ == kHtml) {
    auto option = Component(tokenText_, token_, tokenLocation_);
    option->SetInt(token_);
    node->SetAt(std::move(option));
    NextToken();
  }
  return MakeNestedComponent("OUTPUT", kOutput, std::move(node));
}

std::unique_ptr<AttributeValue> CBatchFileParser::ParseDumbMerge() {
  const SourceLocation statement = tokenLocation_;
  NextToken();
  const std::string path = token_ == token::kString ? ResolvePath(tokenText_) : std::string();
  if (token_ != token::kString || !FileExists(path)) {
    ReportMessage(FormatMessage(msg::kDumbMergeFile, {tokenText_}));
    return nullptr;
  }
  // The value is a list of texts: the path alone, or the path followed by "REPLACE". The second
  // entry is a fixed upper-case word, however it was typed.
  std::vector<std::string> texts{path};
  NextToken();
  if (token_ == kReplace) {
    texts.emplace_back("REPLACE");
    NextToken();
  }
  auto merge = Component("DUMBMERGE", kDumbMerge, statement);
  merge->SetStrings(std::move(texts));
  return merge;
}

}  // namespace qv
