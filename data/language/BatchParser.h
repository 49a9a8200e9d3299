#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "data/language/ParserBase.h"

namespace qv {

// The parser base of the batch command language: the scanner reads with the batch
// keyword table (words compared without regard to case; every other word, including the
// dictionary's keywords, is a plain name), and the typed readers start from the current
// token: a token of the wanted sort is taken, otherwise one more is read first, which is
// how the optional '=' after a clause word is passed over.
//
// These readers hide the dictionary readers of CParserBase of the same names.
class CBatchParserBase : public CParserBase {
 public:
  CBatchParserBase();

 protected:
  int ReadSignedNumber(std::string& out);
  int ReadSignedReal(double& out, bool allowSign);
  int ReadSignedInt(int& out, bool allowSign);
  // Signed reals separated by ',', at most 64; the current token is the one after it.
  std::unique_ptr<AttributeValue> ReadRealList(std::string_view name, int tag, bool allowSign);
  // Elements separated by ',', at most 64: names or strings for kind 384 (texts, kind
  // 1002), signed integers for 512, signed numbers for 1024. The caller names and tags
  // the result. Null when an element is of the wrong sort or the list is too long; the
  // current token is the one after the list.
  std::unique_ptr<AttributeValue> ReadList(int kind);

  static constexpr int kNameOrString = 384;

 private:
  int ReadSigned(std::string& out, bool allowSign);
};

// Reads a batch command file into a list of steps. Each step is a DictNode named
// "Batch%d" (counted from 0) holding its data statement (USE or EXTRACT), its PROC
// statements ("PROC0", "PROC1", ...) and its DUMBMERGE statements ("DUMBMERGE0", ...).
// The first error ends the parse; the steps read before it stay in the list but the
// parse has failed.
//
// Every statement and clause carries the location of the word that opens it (a nested
// one on its node and on the component that holds it), so that whoever acts on the tree
// later can say where in the file a problem lies: the step that of its data statement,
// an OUTPUT clause's FILE that of the file name, an output option that of its word.
class CBatchFileParser : public CBatchParserBase {
 public:
  CBatchFileParser() = default;

  // 1 when the file was read to its end without error, 0 when a step failed or an
  // exception ended the parse. The list is set up as CDictionaryParser::Parse does.
  int Parse(std::FILE* input, CSequenceList* list);

  // Statement productions, each called with its statement word current.
  std::unique_ptr<DictNode> ParseStep();
  std::unique_ptr<AttributeValue> ParseUse();
  std::unique_ptr<AttributeValue> ParseExtract();
  std::unique_ptr<AttributeValue> ParseProc();
  std::unique_ptr<AttributeValue> ParseDumbMerge();

  // True when the path names a file that opens for reading.
  static bool FileExists(const std::string& path);

 private:
  // Reads PROC's NAME clause into the node; the procedure word goes to procWord.
  bool ParseProcName(DictNode& node, std::string& procWord);
  std::unique_ptr<AttributeValue> ParseProcSubtest();
  std::unique_ptr<AttributeValue> ParseProcOutput();
  // Reads the next token and, when it is '=', one more.
  void NextTokenAfterEquals();

  int stepCount_ = 0;
};

}  // namespace qv
