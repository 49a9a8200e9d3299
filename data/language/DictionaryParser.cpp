/*
 * Reads a dictionary by recursive descent, with a single token of look-ahead held in token_,
 * tokenText_ and tokenLine_. Parse chooses a production by the current token; the production
 * builds a node, hangs each clause on it and leaves the token that ended it current, so the next
 * one starts there without another read. A clause in error is reported and marks the node as
 * failed, but reading mostly goes on, so one pass can report several errors. After a successful
 * ReadComponent the value is still the current token, so callers step past it themselves. Subtests
 * and item models are nodes of their own, wrapped in a component of their parent.
 */
#include "data/language/DictionaryParser.h"

#include <exception>
#include <initializer_list>
#include <string>

#include "data/language/LanguageMessages.h"
#include "data/store/DatasetMessages.h"
#include "data/store/Metadata.h"

namespace qv {
namespace {

namespace msg = language_messages;
using namespace dict;

bool IsOneOf(int code, std::initializer_list<int> codes) {
  for (const int c : codes) {
    if (c == code) return true;
  }
  return false;
}

// Holds only while the codes of IPD1 to IPD10 are consecutive; a keyword numbered between them
// would pass as a step.
bool IsStep(int code) { return code >= kIpd1 && code <= kIpd10; }

// Every word a model clause list reads, accepted or refused.
bool IsModelWord(int code) {
  return code == kScale || code == kIpa || code == kIpb || code == kIpc || IsStep(code) ||
         code == kOmitted;
}

// Serves the column forms whose numbers stand without a word of their own, such as the 5 and the 8
// of 5-8. Where the word comes first, ReadComponent builds the component.
std::unique_ptr<AttributeValue> IntComponent(std::string_view name, int tag, int value) {
  auto component = std::make_unique<AttributeValue>(name, tag);
  component->SetInt(value);
  return component;
}

}  // namespace

// What distinguishes the five item models' clause lists.
struct CDictionaryParser::ModelRules {
  int code;
  std::string_view header;
  std::string_view illegal;
  std::string_view missing;
  // Whether the model takes SCALE, IPC and the steps. The five rule sets are filled by position,
  // so a field added or moved here must be matched in each of them; swapped bools still compile.
  bool scale;
  bool ipc;
  bool steps;
  // A repeated word ends the model at once instead of only failing it.
  bool repeatEndsModel;
  // The word required beside IPA and IPB: kIpc for Parse3PL and Parse3PN, kIpd1 for the other
  // three.
  int thirdRequired;
};

int CDictionaryParser::Parse(std::FILE* input, CSequenceList* list) {
  BeginParse(input, list);
  // No dataset holds more variables than its dictionary's limit: the variable sequence
  // past it ends the reading with that message, so that a file of a million variable
  // lines is not read whole only to be refused.
  int variables = 0;
  // Lets the lambda below end the reading loop; what was appended before stays in the list.
  bool full = false;
  // Counts a variable before it is parsed, so one that is dropped for an error uses up room as
  // well.
  const auto roomForVariable = [&] {
    if (variables < CMetadata::kMaxVariables) {
      ++variables;
      return true;
    }
    // The line of the name just read, where the sequence past the limit begins.
    ReportMessage(FormatMessage(msg::kErrorAtLine, {scanner_.GetLineNumber()}) +
                  std::string(dataset_messages::kTableFull));
    full = true;
    return false;
  };
  try {
    NextToken();
    while (token_ != token::kEnd && !full) {
      switch (token_) {
        case kTest:
          Append(ParseTest());
          break;
        case kFormat:
          Append(ParseFormat());
          break;
        // VARIABLES only introduces the names: the first is parsed here, and the later ones arrive
        // as plain words in the next case. Both cases therefore have to ask for room.
        case kVariables:
          NextToken();
          if (roomForVariable()) Append(ParseVariable());
          break;
        case token::kWord:
          if (roomForVariable()) Append(ParseVariable());
          break;
        case kFile:
          Append(ParseFileSequence());
          break;
        default: {
          std::string got = tokenText_;
          // A keyword cannot open a variable, so a variable named SCALE ends up here; the added
          // note tells the user that the word is reserved.
          if (token::IsKeyword(token_)) got += msg::kReservedWord;
          ReportMessage(FormatMessage(msg::kSequenceExpected, {tokenLine_, got}));
          SkipToSequenceStart();
          break;
        }
      }
    }
  } catch (...) {
    // The try block encloses the whole loop, so an exception ends the reading instead of skipping
    // one sequence.
    ReportException(std::current_exception());
  }
  return 1;
}

// Reads at least one token before testing, so the token that was just reported cannot be met again
// and stall Parse. FILE is not a stop: a file sequence met while skipping is passed over.
void CDictionaryParser::SkipToSequenceStart() {
  do {
    NextToken();
  } while (token_ != kTest && token_ != kFormat && token_ != kVariables && token_ != token::kWord &&
           token_ != token::kEnd);
}

std::unique_ptr<DictNode> CDictionaryParser::ParseFileSequence() {
  NextToken();
  // The equals sign is optional here, as after TEST, SUBTEST and FORMAT; ParseIrm insists on it.
  if (token_ == token::kEquals) NextToken();
  if (token_ != token::kString) {
    ReportMessage(FormatMessage(msg::kFileHeader, {tokenLine_, ""}) + std::string(msg::kFileNameExpected) +
                  tokenText_);
    return nullptr;
  }
  auto node = std::make_unique<DictNode>(ResolvePath(tokenText_), kFile);
  NextToken();
  if (token_ == kLrecl) {
    auto lrecl = ReadComponent("LRECL", kLrecl, token::kInteger);
    // A bad record length drops the whole sequence, including the file name already read.
    if (!lrecl) {
      ReportMessage(FormatMessage(msg::kFileHeader, {tokenLine_, node->GetName()}) +
                    std::string(msg::kLreclProblem));
      return nullptr;
    }
    node->SetAt(std::move(lrecl));
    NextToken();
  }
  return node;
}

std::unique_ptr<DictNode> CDictionaryParser::ParseTest() { return ParseTestOrSubtest(false); }

std::unique_ptr<DictNode> CDictionaryParser::ParseSubtest() { return ParseTestOrSubtest(true); }

std::unique_ptr<DictNode> CDictionaryParser::ParseTestOrSubtest(bool isSubtest) {
  const std::string_view header = isSubtest ? msg::kSubtestHeader : msg::kTestHeader;
  NextToken();
  if (token_ == token::kEquals) NextToken();
  if (token_ != token::kString) {
    ReportMessage(FormatMessage(header, {tokenLine_, ""}) + std::string(msg::kTestNameExpected) + tokenText_);
    return nullptr;
  }
  auto node = std::make_unique<DictNode>(tokenText_, isSubtest ? kSubtest : kTest);
  // Built anew at each call, so the line in a message is that of the token current at that moment,
  // not the line where the test began.
  const auto Header = [&] { return FormatMessage(header, {tokenLine_, node->GetName()}); };
  NextToken();

  Counters counters{};
  bool failed = false;
  while (token_ >= 0) {
    const int clause = token_;
    const bool known = IsOneOf(clause, {kId, kScale, kLocation, kWeight, kCutscores}) ||
                       (!isSubtest && clause == kSubtest);
    if (!known) break;
    // A repeated clause is still read below, so that its value is not taken for the next clause.
    // SUBTEST is exempt because a test may hold several.
    if (clause != kSubtest && counters[static_cast<std::size_t>(clause)] != 0) {
      ReportMessage(Header() + std::string(msg::kRedefining) + tokenText_);
      failed = true;
    }
    std::unique_ptr<AttributeValue> component;
    switch (clause) {
      case kId:
        component = ReadComponent("ID", kId, token::kInteger);
        if (component) NextToken();
        break;
      case kCutscores:
        // No NextToken follows here, unlike for the single values: the loop goes on with the token
        // that ReadRealList leaves current.
        component = ReadRealList("CUTSCORES", kCutscores, true);
        break;
      // The subtest takes the ID, SCALE, LOCATION, WEIGHT and CUTSCORES clauses that follow it. In
      // TEST "A" ID=1 SUBTEST "B" ID=2 the second ID belongs to B, so a test's own clauses must
      // stand before its first subtest.
      case kSubtest:
        if (auto subtest = ParseSubtest()) {
          // The name is copied first because the order in which arguments are evaluated is not
          // fixed: the pointer could be moved from before GetName is called.
          const std::string name = subtest->GetName();
          component = MakeNestedComponent(name, kSubtest, std::move(subtest));
        }
        break;
      default: {  // SCALE, LOCATION, WEIGHT
        const std::string word = tokenText_;
        component = ReadComponent(word, clause, token::kReal);
        if (component) NextToken();
        break;
      }
    }
    if (component) {
      ++counters[static_cast<std::size_t>(clause)];
      node->SetAt(std::move(component));
    } else {
      ReportMessage(Header());
      failed = true;
    }
  }

  if (node->Lookup("ID") == nullptr) {
    ReportMessage(Header() + std::string(msg::kIdMissing));
    return nullptr;
  }
  if (failed) return nullptr;
  return node;
}

std::unique_ptr<DictNode> CDictionaryParser::ParseFormat() {
  if (token_ != kFormat) {
    ReportMessage(msg::kFormatStart);
    return nullptr;
  }
  NextToken();
  if (token_ == token::kEquals) NextToken();
  if (token_ != token::kWord) {
    ReportMessage(FormatMessage(msg::kFormatNameMissing, {tokenLine_, tokenText_}));
    return nullptr;
  }
  auto node = std::make_unique<DictNode>(tokenText_, kFormat);
  const auto Header = [&] { return FormatMessage(msg::kFormatHeader, {tokenLine_, node->GetName()}); };

  std::string value;
  // ReadSignedNumber steps to the next token by itself, so the format name is still current here.
  // A result of 0 means that no number follows, which ends the list of pairs.
  int code = ReadSignedNumber(value);
  if (code == 0) {
    ReportMessage(Header() + std::string(msg::kFormatPair));
    return nullptr;
  }
  bool first = true;
  bool failed = false;
  while (code != 0) {
    auto label = ReadComponent("", kFormat, token::kString);
    if (!label) {
      // Without a good first pair the format is given up at once; a later bad pair only marks it
      // as failed and reading continues.
      if (first) {
        ReportMessage(Header() + std::string(msg::kFormatPair));
        return nullptr;
      }
      ReportMessage(Header());
      failed = true;
    } else {
      // The label was read without a name and is now named after its value, so that 1 = "Low"
      // becomes a component named from the integer 1 with the text Low.
      int integer = 0;
      double real = 0;
      if (code == token::kInteger && ParseInt(value, integer)) {
        label->SetNameFromInt(integer);
      } else if (ParseDouble(value, real)) {
        label->SetNameFromDouble(real);
      }
      node->SetAt(std::move(label));
    }
    first = false;
    code = ReadSignedNumber(value);
  }
  if (failed) return nullptr;
  return node;
}

std::unique_ptr<DictNode> CDictionaryParser::ParseVariable() {
  if (token_ != token::kWord) {
    ReportMessage(FormatMessage(msg::kVariableHeader, {tokenLine_, ""}) + std::string(msg::kVariableStart));
    return nullptr;
  }
  auto node = std::make_unique<DictNode>(tokenText_, kVariables);
  const auto Header = [&] { return FormatMessage(msg::kVariableHeader, {tokenLine_, node->GetName()}); };
  NextToken();

  // The columns are optional and can only stand directly after the name; the clause loop below
  // does not accept them.
  if (token_ == token::kInteger || token_ == kOffset) {
    if (!ParseVariableHeader(*node)) {
      ReportMessage(Header() + std::string(msg::kOffsetLengthError));
      return nullptr;
    }
    NextToken();
  }

  Counters counters{};
  bool failed = false;
  while (token_ >= 0) {
    const int clause = token_;
    // The keyword test protects the index: the code of a plain word, such as the next variable's
    // name, is no position in the counters.
    if (token::IsKeyword(clause) && counters[static_cast<std::size_t>(clause)] != 0) {
      ReportMessage(Header() + std::string(msg::kMultipleDefinitions) + tokenText_);
      failed = true;
    }
    // The kind of token the clause's value must be. A token that is no clause of a variable leaves
    // the loop and stays current for Parse.
    int kind = 0;
    if (IsOneOf(clause, {kFormat, kType, kDesign})) {
      kind = token::kWord;
    } else if (IsOneOf(clause, {kLabel, kF})) {
      kind = token::kString;
    } else if (IsOneOf(clause, {kOmitted, kOnTest, kOnSubtest})) {
      kind = token::kInteger;
    } else if (clause != kIrm) {
      break;
    }

    std::unique_ptr<AttributeValue> component;
    if (clause == kIrm) {
      if (auto model = ParseIrm()) {
        const std::string name = model->GetName();
        component = MakeNestedComponent(name, kIrm, std::move(model));
      }
    } else {
      const std::string word = tokenText_;
      component = ReadComponent(word, clause, kind);
      if (component) NextToken();
    }
    if (component) {
      ++counters[static_cast<std::size_t>(clause)];
      node->SetAt(std::move(component));
    } else {
      ReportMessage(Header());
      failed = true;
    }
  }

  // Counts how many of ONTEST, ONSUBTEST and IRM are present. ONTEST with IRM but no ONSUBTEST
  // gives 2 and is refused; 0 and 3 pass.
  const int memberships = (node->Lookup("ONTEST") != nullptr) + (node->Lookup("ONSUBTEST") != nullptr) +
                          (node->FindChild(kIrm) != nullptr);
  if (memberships != 0 && memberships != 3) {
    ReportMessage(Header() + std::string(msg::kAllOrNone));
    return nullptr;
  }
  if (failed) return nullptr;
  return node;
}

bool CDictionaryParser::ParseVariableHeader(DictNode& node) {
  if (token_ == token::kInteger) return ParseColumnRange(node);
  if (token_ == kOffset) return ParseOffsetLength(node);
  ReportMessage(FormatMessage(msg::kErrorAtLine, {tokenLine_}) + std::string(msg::kHeaderStart));
  return false;
}

// Reads 5-8 as OFFSET 5 and END 8, or a number followed by a LENGTH clause as OFFSET and LENGTH.
// The node is touched only after both parts have been read, and the last value stays current for
// ParseVariable to step past.
bool CDictionaryParser::ParseColumnRange(DictNode& node) {
  const auto Expected = [&](std::string_view what) {
    ReportMessage(FormatMessage(msg::kErrorAtLine, {tokenLine_}) +
                  FormatMessage(msg::kExpectedGot, {what, tokenText_}));
    return false;
  };
  int first = 0;
  if (!ParseInt(tokenText_, first)) return Expected(msg::kWhatInteger);
  NextToken();
  if (token_ == token::kMinus) {
    NextToken();
    int last = 0;
    if (token_ != token::kInteger || !ParseInt(tokenText_, last)) return Expected(msg::kWhatInteger);
    node.SetAt(IntComponent("OFFSET", kOffset, first));
    node.SetAt(IntComponent("END", dict::kEnd, last));
    return true;
  }
  if (token_ == kLength) {
    auto length = ReadComponent("LENGTH", kLength, token::kInteger);
    if (!length) return Expected(msg::kWhatInteger);
    node.SetAt(IntComponent("OFFSET", kOffset, first));
    node.SetAt(std::move(length));
    return true;
  }
  return Expected(msg::kWhatDashOrLength);
}

bool CDictionaryParser::ParseOffsetLength(DictNode& node) {
  const auto Expected = [&](std::string_view what) {
    ReportMessage(FormatMessage(msg::kErrorAtLine, {tokenLine_}) +
                  FormatMessage(msg::kExpectedGot, {what, tokenText_}));
    return false;
  };
  // Held back until the length is read too, so that a failed header leaves the node without half a
  // position.
  auto offset = ReadComponent("OFFSET", kOffset, token::kInteger);
  if (!offset) return Expected(msg::kWhatInteger);
  NextToken();
  if (token_ != kLength) return Expected(msg::kWhatLength);
  auto length = ReadComponent("LENGTH", kLength, token::kInteger);
  if (!length) return Expected(msg::kWhatInteger);
  node.SetAt(std::move(offset));
  node.SetAt(std::move(length));
  return true;
}

std::unique_ptr<DictNode> CDictionaryParser::ParseIrm() {
  NextToken();
  if (token_ != token::kEquals) {
    ReportMessage(FormatMessage(msg::kErrorNearLine, {tokenLine_}) + FormatMessage(msg::kIrmEquals, {tokenText_}));
    return nullptr;
  }
  // The model's keyword must stay current from here on, because ParseModel takes the node's name
  // from it.
  NextToken();
  switch (token_) {
    case k3pl: return Parse3PL();
    case k3pn: return Parse3PN();
    case kPcl: return ParsePCL();
    case kGrn: return ParseGRN();
    case kGrl: return ParseGRL();
    default:
      ReportMessage(FormatMessage(msg::kErrorNearLine, {tokenLine_}) + FormatMessage(msg::kIrmModel, {tokenText_}));
      return nullptr;
  }
}

std::unique_ptr<DictNode> CDictionaryParser::Parse3PL() {
  static constexpr ModelRules rules{k3pl, msg::kIrm3plHeader, msg::kIllegal3pl, msg::kMissingAbc,
                                    true, true, false, false, kIpc};
  return ParseModel(rules);
}

std::unique_ptr<DictNode> CDictionaryParser::Parse3PN() {
  static constexpr ModelRules rules{k3pn, msg::kIrm3pnHeader, msg::kIllegal3pn, msg::kMissingAbc,
                                    false, true, false, false, kIpc};
  return ParseModel(rules);
}

std::unique_ptr<DictNode> CDictionaryParser::ParsePCL() {
  static constexpr ModelRules rules{kPcl, msg::kIrmPclHeader, msg::kIllegalPcl, msg::kMissingAbd1,
                                    true, false, true, true, kIpd1};
  return ParseModel(rules);
}

std::unique_ptr<DictNode> CDictionaryParser::ParseGRN() {
  static constexpr ModelRules rules{kGrn, msg::kIrmGrnHeader, msg::kIllegalGrn, msg::kMissingAbd1,
                                    false, false, true, false, kIpd1};
  return ParseModel(rules);
}

std::unique_ptr<DictNode> CDictionaryParser::ParseGRL() {
  static constexpr ModelRules rules{kGrl, msg::kIrmGrlHeader, msg::kIllegalGrl, msg::kMissingAbd1,
                                    true, false, true, false, kIpd1};
  return ParseModel(rules);
}

// The clause loop shared by the five models, steered by their rules.
std::unique_ptr<DictNode> CDictionaryParser::ParseModel(const ModelRules& rules) {
  auto node = std::make_unique<DictNode>(tokenText_, rules.code);
  const auto Header = [&] { return FormatMessage(rules.header, {tokenLine_}); };
  NextToken();

  Counters counters{};
  bool failed = false;
  // OMITTED counts as a model word, so directly after the item parameters it goes to the model and
  // not to the variable, which has a clause of the same name.
  while (IsModelWord(token_)) {
    const int clause = token_;
    const std::string word = tokenText_;
    if (counters[static_cast<std::size_t>(clause)] != 0) {
      ReportMessage(Header() + std::string(msg::kRedefining) + word);
      if (rules.repeatEndsModel) return nullptr;
      failed = true;
    }
    const bool refused = (clause == kScale && !rules.scale) || (clause == kIpc && !rules.ipc) ||
                         (IsStep(clause) && !rules.steps);
    // A refused word is not counted, so repeating it brings this message again and not the one
    // about redefining.
    if (refused) {
      ReportMessage(word + std::string(rules.illegal));
      ReadComponent(word, clause, token::kReal);  // the value is read and dropped
      ReportMessage(Header() + std::string(msg::kProblemWithEntry) + word);
      failed = true;
    } else {
      auto component = ReadComponent(word, clause, clause == kOmitted ? token::kInteger : token::kReal);
      if (component) {
        ++counters[static_cast<std::size_t>(clause)];
        node->SetAt(std::move(component));
      } else {
        ReportMessage(Header() + std::string(msg::kProblemWithEntry) + word);
        failed = true;
      }
    }
    NextToken();
  }

  // Only the first step is demanded of the models with steps; IPD2 to IPD10 may be absent. A word
  // whose value failed was not counted and is reported as missing too.
  if (counters[kIpa] == 0 || counters[kIpb] == 0 ||
      counters[static_cast<std::size_t>(rules.thirdRequired)] == 0) {
    ReportMessage(Header() + std::string(rules.missing));
    return nullptr;
  }
  if (failed) return nullptr;
  return node;
}

}  // namespace qv
