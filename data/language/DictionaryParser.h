#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string_view>

#include "data/language/ParserBase.h"

namespace qv {

// Reads a dictionary: the data file and its record length, the tests with their
// subtests, the value-label formats and the variables with their columns, types and
// item models. Each sequence becomes one DictNode appended to the list in file order;
// every syntax error goes to the parse log as one message, the sequence in error is
// dropped and the rest of the file is still read. A caller accepts the result only when
// the log holds no message.
class CDictionaryParser : public CParserBase {
 public:
  CDictionaryParser() = default;

  // Reads the whole input; returns 1. The sequences go to the given list (not owned),
  // else to the parser's list. An exception met while parsing is reported in the log;
  // the sequences read before it stay in the list.
  int Parse(std::FILE* input, CSequenceList* list);

  // Productions, each called with its opening token current; each returns the new node,
  // or null after writing its messages, and stops at the first token that cannot
  // continue its sequence.
  std::unique_ptr<DictNode> ParseFileSequence();
  std::unique_ptr<DictNode> ParseTest();
  std::unique_ptr<DictNode> ParseSubtest();
  std::unique_ptr<DictNode> ParseFormat();
  std::unique_ptr<DictNode> ParseVariable();
  std::unique_ptr<DictNode> ParseIrm();
  std::unique_ptr<DictNode> Parse3PL();
  std::unique_ptr<DictNode> Parse3PN();
  std::unique_ptr<DictNode> ParsePCL();
  std::unique_ptr<DictNode> ParseGRN();
  std::unique_ptr<DictNode> ParseGRL();

 private:
  // Which clauses a production has read, by keyword code.
  using Counters = std::array<int, token::kLastKeyword + 1>;

  bool ParseVariableHeader(DictNode& node);
  bool ParseColumnRange(DictNode& node);
  bool ParseOffsetLength(DictNode& node);
  // Skips to the next TEST, FORMAT, VARIABLES, name or the end of input.
  void SkipToSequenceStart();
  // The test and subtest productions differ only in their header and nesting.
  std::unique_ptr<DictNode> ParseTestOrSubtest(bool isSubtest);

  struct ModelRules;
  std::unique_ptr<DictNode> ParseModel(const ModelRules& rules);
};

}  // namespace qv
