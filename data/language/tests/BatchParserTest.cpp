/*
 * Feeds batch command texts to CBatchFileParser and compares the result code, the tree and the log
 * messages with expected ones. Most tests are tables of cases run by Check, which writes the tree
 * as text through Describe; the others look at source places, the log's listing and FileExists. In
 * the tree text a node reads name#id{...} and a component name@tag=value, with components in name
 * order and steps separated by " | ". Names and messages are matched exactly, so a change of
 * wording in the parser shows up here.
 */
#include "data/language/BatchParser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/LanguageTestSupport.h"

namespace qv {
namespace {

using test::Describe;
using test::LogMessages;
using test::TextInput;
using test::WithFolder;

// Batch files name their data relative to their own folder, which holds data.qv,
// big.qv and more.txt.
class CBatchFileParserTest : public ::testing::Test {
 protected:
  // These are the input files the cases expect to be found. The names given to OUTPUT, such as
  // out.htm, are not created, because a PROC that writes to them parses without their existing.
  void SetUp() override {
    folder_.Add("data.qv");
    folder_.Add("big.qv");
    folder_.Add("more.txt");
  }

  // The result is 1 for a parse that reached the end and 0 for one that an error stopped. An empty
  // message list demands a silent parse, and an empty tree means that no step was finished.
  struct Case {
    std::string input;
    int result;
    std::string tree;  // "$D" stands for the folder
    std::vector<std::string> messages;
  };

  // A parser is made for each case, since log and list would otherwise carry over from one case to
  // the next. The tree is compared for failed parses too, because steps finished before the error
  // remain in the list.
  void Check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      CBatchFileParser parser;
      parser.SetBaseFolder(folder_.path());
      auto input = TextInput(c.input);
      EXPECT_EQ(parser.Parse(input.get(), nullptr), c.result) << c.input;
      // Guards the dereference on the next line. A failure here leaves Check, so the remaining
      // cases of the table do not run.
      ASSERT_NE(parser.GetSequenceList(), nullptr);
      EXPECT_EQ(Describe(*parser.GetSequenceList()), WithFolder(c.tree, folder_.path())) << c.input;
      std::vector<std::string> messages;
      // Some messages quote the resolved path, which is known only at run time; others quote the
      // name as written and hold no "$D".
      for (const auto& m : c.messages) messages.push_back(WithFolder(m, folder_.path()));
      EXPECT_EQ(LogMessages(*parser.GetLog()), messages) << c.input;
    }
  }

  test::ScratchFolder folder_;
};

// Input text for a name list: Names(3) is N1, N2, N3. A count below 2 still gives N1.
std::string Names(int count) {
  std::string list = "N1";
  for (int i = 2; i <= count; ++i) list += ", N" + std::to_string(i);
  return list;
}

// The same list as Describe writes it, quoted and without blanks after the commas, so Names(n) in
// an input pairs with QuotedNames(n) in the expected tree.
std::string QuotedNames(int count) {
  std::string list = "\"N1\"";
  for (int i = 2; i <= count; ++i) list += ",\"N" + std::to_string(i) + "\"";
  return list;
}

// The cases also pin the spelling rules. Keywords match in either case, and '=' may be left out,
// as in NAME DESCR or SCALE 50. Unquoted names are raised to upper case, so b becomes "B" and
// Reading becomes "READING", while quoted ones keep their spelling, as "c d" does. PROC and
// DUMBMERGE components are numbered from 0 within their step: the second USE opens Batch1, whose
// PROC is PROC0 again.
TEST_F(CBatchFileParserTest, StepsAndStatements) {
  Check({
      {"USE \"data.qv\" PROC NAME = MMLMEANS DEPENDENT = MATH OUTPUT \"out.htm\" HTML",
       1,
       "Batch0#-1{PROC0@9=PROC#9{DEPENDENT@29=[\"MATH\"];NAME@8=10;"
       "OUTPUT@26=$D/out.htm#7{FILE@45=\"$D/out.htm\";HTML@44=44}};USE@0=\"$D/data.qv\"}",
       {}},
      {"use \"data.qv\" proc name mmlreg", 1, "Batch0#-1{PROC0@9=PROC#9{NAME@8=14};USE@0=\"$D/data.qv\"}", {}},
      {"USE \"data.qv\" PROC NAME DESCR PROC NAME FREQ DUMBMERGE \"more.txt\" REPLACE DUMBMERGE \"more.txt\"\n"
       "USE \"big.qv\" PROC NAME = PVREG",
       1,
       "Batch0#-1{DUMBMERGE0@31=[\"$D/more.txt\",\"REPLACE\"];DUMBMERGE1@31=[\"$D/more.txt\"];"
       "PROC0@9=PROC#9{NAME@8=12};PROC1@9=PROC#9{NAME@8=13};USE@0=\"$D/data.qv\"} | "
       "Batch1#-1{PROC0@9=PROC#9{NAME@8=16};USE@0=\"$D/big.qv\"}",
       {}},
      {"EXTRACT VARS = A, b, \"c d\" SUBTESTS Reading FROM \"big.qv\"",
       1,
       "Batch0#-1{EXTRACT@1=EXTRACT#1{FROM@3=\"$D/big.qv\";SUBTESTS@32=[\"READING\"];"
       "VARS@2=[\"A\",\"B\",\"c d\"]}}",
       {}},
      {"USE \"data.qv\" PROC NAME = MMLREG CONVERGE = -0.001 MAXIMIZEMETHOD = STEEP MAXITER = 20 "
       "INDEPENDENT = SEX, AGE SELECT = \"AGE > 10\" STRATAVAR = STRAT CLUSTERVAR = \"PSU\" WEIGHTVAR W "
       "NOCONSTANT VARCOMP",
       1,
       "Batch0#-1{PROC0@9=PROC#9{CLUSTERVAR@38=\"PSU\";CONVERGE@19=-0.001;INDEPENDENT@30=[\"SEX\",\"AGE\"];"
       "MAXIMIZEMETHOD@20=23;MAXITER@41=20;NAME@8=14;NOCONSTANT@42=1;SELECT@33=\"AGE > 10\";"
       "STRATAVAR@37=\"STRAT\";VARCOMP@46=1;WEIGHTVAR@39=\"W\"};USE@0=\"$D/data.qv\"}",
       {}},
      {"USE \"data.qv\" PROC NAME = MMLMEANS SUBTEST \"Reading\" QPOINTS = 21 QMIN = -4 QRANGE = 8 "
       "CUTSCORES = -1, 0, 1 SCALE 50 LOCATION = +250",
       1,
       "Batch0#-1{PROC0@9=PROC#9{NAME@8=10;Reading@7=Reading#7{CUTSCORES@6=-1,0,1;LOCATION@5=250;QMIN@34=-4;"
       "QPOINTS@36=21;QRANGE@35=8;SCALE@4=50}};USE@0=\"$D/data.qv\"}",
       {}},
      {"USE \"data.qv\" PROC NAME = DESCR OUTPUT \"/abs/out.csv\" DATASET APPEND REPLACE",
       1,
       "Batch0#-1{PROC0@9=PROC#9{NAME@8=12;OUTPUT@26=/abs/out.csv#7{APPEND@27=27;DATASET@43=43;"
       "FILE@45=\"/abs/out.csv\";REPLACE@28=28}};USE@0=\"$D/data.qv\"}",
       {}},
      // The dictionary's keywords are plain names here.
      {"USE \"data.qv\" PROC NAME = FREQ DEPENDENT = TYPE, IRM",
       1,
       "Batch0#-1{PROC0@9=PROC#9{DEPENDENT@29=[\"TYPE\",\"IRM\"];NAME@8=13};USE@0=\"$D/data.qv\"}",
       {}},
      {"USE \"data.qv\" PROC NAME = FREQ DEPENDENT = " + Names(64),
       1,
       "Batch0#-1{PROC0@9=PROC#9{DEPENDENT@29=[" + QuotedNames(64) + "];NAME@8=13};USE@0=\"$D/data.qv\"}",
       {}},
  });
}

// A repeated clause is no error: the result stays 1 and the log holds one message. MAXITER = 5
// followed by MAXITER = 10 leaves a single MAXITER component with 10. Extract, PROC and subtest
// each word the warning differently, hence one case for each.
TEST_F(CBatchFileParserTest, WarningsKeepTheLaterClause) {
  Check({
      {"EXTRACT VARS = A VARS = B FROM \"big.qv\"",
       1,
       "Batch0#-1{EXTRACT@1=EXTRACT#1{FROM@3=\"$D/big.qv\";VARS@2=[\"B\"]}}",
       {"In Extract, VARS redefined. Replacing existing"}},
      {"USE \"data.qv\" PROC NAME DESCR MAXITER = 5 MAXITER = 10",
       1,
       "Batch0#-1{PROC0@9=PROC#9{MAXITER@41=10;NAME@8=12};USE@0=\"$D/data.qv\"}",
       {"Duplicate MAXITER in PROC statement. Replacing existing."}},
      {"USE \"data.qv\" PROC NAME DESCR SUBTEST R SCALE = 1 SCALE = 2",
       1,
       "Batch0#-1{PROC0@9=PROC#9{NAME@8=12;R@7=R#7{SCALE@4=2}};USE@0=\"$D/data.qv\"}",
       {"In ProcSubtest, duplicate definition of SCALE. Replacing previous."}},
  });
}

// An error inside a step discards that step, so the tree is empty; an error at the start of the
// next step leaves the finished one in place. Messages run from the innermost reader outwards:
// CUTSCORES = A is reported first by the list reader, then by the subtest and last by the PROC.
TEST_F(CBatchFileParserTest, FirstErrorEndsTheParse) {
  // Ends in a blank so that a clause can be appended directly. The PROC is DESCR, which is why the
  // messages name DESCR and the tree holds NAME@8=12.
  const std::string use = "USE \"data.qv\" PROC NAME = DESCR ";
  // The tree of the text above on its own, expected where the step was complete before the error
  // came.
  const std::string step0 = "Batch0#-1{PROC0@9=PROC#9{NAME@8=12};USE@0=\"$D/data.qv\"}";
  Check({
      {"", 0, "", {"Expected 'USE' or 'EXTRACT' statement. Received "}},
      {"PROC NAME = DESCR", 0, "", {"Expected 'USE' or 'EXTRACT' statement. Received PROC"}},
      {"USE \"nosuch.qv\"", 0, "", {"Attempt to USE file $D/nosuch.qv failed. File not found."}},
      {"USE data.qv", 0, "", {"In USE, filename string expected. Received DATA.QV"}},
      // A list without commas ends after its first name, and the next word is no step.
      {"EXTRACT VARS = A B FROM \"big.qv\"",
       0,
       "Batch0#-1{EXTRACT@1=EXTRACT#1{VARS@2=[\"A\"]}}",
       {"Expected 'USE' or 'EXTRACT' statement. Received B"}},
      {"EXTRACT VARS = 5", 0, "", {"In Extract statement, VARS requires varlist."}},
      {"EXTRACT FROM \"nosuch.qv\"", 0, "", {"In EXTRACT, invalid file name nosuch.qv"}},
      {"EXTRACT FROM = \"big.qv\"", 0, "", {"In EXTRACT, invalid file name ="}},
      {"USE \"data.qv\" PROC DESCR", 0, "", {"In ProcName, keyword NAME expected. Received DESCR"}},
      {"USE \"data.qv\" PROC NAME = FOO", 0, "", {"Invalid PROCNAME FOO"}},
      {use + "MAXIMIZEMETHOD = FAST", 0, "", {"Invalid option FAST in PROC DESCR"}},
      {use + "CONVERGE = - 0.001", 0, "", {"Expected real number for CONVERGE in PROC DESCR."}},
      // MAXITER reports its failure with the CONVERGE message.
      {use + "MAXITER = 2.5", 0, "", {"Expected real number for CONVERGE in PROC DESCR."}},
      {use + "WEIGHTVAR = 5", 0, "", {"Expected STRING or NAME value of WEIGHTVAR. Received 5"}},
      {use + "DEPENDENT = 5", 0, "", {"Expected varlist for INDEPENDENT in PROC DESCR"}},
      {use + "DEPENDENT = " + Names(65),
       0,
       "",
       {"List of values exceeds the maximum of 64 entries.", "Expected varlist for INDEPENDENT in PROC DESCR"}},
      {use + "SUBTEST = 5",
       0,
       "",
       {"In SUBTEST, name of subtest expected, received 5", "Invalid SUBTEST in Proc DESCR"}},
      {use + "SUBTEST R QMIN = X",
       0,
       "",
       {"In Subtest, expected real number in QMIN, received X", "Invalid SUBTEST in Proc DESCR"}},
      {use + "SUBTEST R QPOINTS = 2.5",
       0,
       "",
       {"In Subtest, expected integer QPOINT, received 2.5", "Invalid SUBTEST in Proc DESCR"}},
      {use + "SUBTEST R CUTSCORES = A",
       0,
       "",
       {"Error parsing CUTSCORES. Expected a real number.", "Expected list of reals in Subtest CUTSCORES",
        "Invalid SUBTEST in Proc DESCR"}},
      {use + "SUBTEST R CUTSCORES = 1, B",
       0,
       "",
       {"Expected float, received B", "Expected list of reals in Subtest CUTSCORES", "Invalid SUBTEST in Proc DESCR"}},
      {use + "OUTPUT out.htm",
       0,
       "",
       {"In PROCOUTPUT, filename OUT.HTM is invalid.", "Invalid OUTPUT in Proc DESCR"}},
      {use + "DUMBMERGE \"nosuch.txt\"", 0, "", {"Invalid filename nosuch.txt in DUMBMERGE"}},
      // METHOD is a keyword that no statement takes: it ends the PROC and the step.
      {use + "METHOD", 0, step0, {"Expected 'USE' or 'EXTRACT' statement. Received METHOD"}},
      // Steps read before the error stay in the list, but the parse has failed.
      {use + "\nUSE \"nosuch.qv\"", 0, step0, {"Attempt to USE file $D/nosuch.qv failed. File not found."}},
  });
}

// Tries both sides of the limit: 64 values parse, and adding ",65" fails the whole statement. The
// message for numbers differs from the one for too many names, and its leading and doubled blanks
// are part of the expected text.
TEST_F(CBatchFileParserTest, CutScoreListHoldsAtMost64Values) {
  // Written without blanks, so that the same string serves as input and as the expected value in
  // the tree.
  std::string values = "1";
  for (int i = 2; i <= 64; ++i) values += "," + std::to_string(i);
  const std::string use = "USE \"data.qv\" PROC NAME = MMLMEANS SUBTEST R CUTSCORES = ";
  Check({
      {use + values,
       1,
       "Batch0#-1{PROC0@9=PROC#9{NAME@8=10;R@7=R#7{CUTSCORES@6=" + values + "}};USE@0=\"$D/data.qv\"}",
       {}},
      {use + values + ",65",
       0,
       "",
       {" Maximum number of values 64  exceeded in list of floats.", "Expected list of reals in Subtest CUTSCORES",
        "Invalid SUBTEST in Proc MMLMEANS"}},
  });
}

// A node's places as text: its own "line:column", then its components sorted by name,
// each "NAME@line:column" and, for a nested one, "=" and its node's places.
std::string Places(const DictNode& node) {
  const auto where = [](const SourceLocation& at) { return std::to_string(at.line) + ":" + std::to_string(at.column); };
  std::vector<std::string> parts;
  CSequence::Position position = node.GetStartPosition();
  while (position) {
    const AttributeValue* component = node.GetNextComponent(position);
    std::string part = component->GetName() + "@" + where(component->GetLocation());
    // The component's place and its node's own are both written, as in PROC0@4:3=4:3, so a
    // difference between the two would show.
    if (const DictNode* nested = NestedNode(*component)) part += "=" + Places(*nested);
    parts.push_back(part);
  }
  // The sequence is walked in hash order of the names; sorting makes the expected text independent
  // of it.
  std::sort(parts.begin(), parts.end());
  std::string text = where(node.GetLocation()) + "{";
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? ";" : "") + parts[i];
  return text + "}";
}

// Statements and clauses begin at the word that opens them; places counted by hand from
// the text, whose lines end in CR LF and hold blanks, tabs and empty lines.
TEST_F(CBatchFileParserTest, StatementsAndClausesKnowWhereTheyBegin) {
  const std::string text =
      "\r\n"                                       // 1
      "USE \"data.qv\"\r\n"                         // 2
      "\r\n"                                       // 3
      "  PROC NAME = MMLMEANS\r\n"                 // 4
      "\tDEPENDENT = A,\r\n"                        // 5
      "    B SUBTEST \"R\" QPOINTS = 5\r\n"         // 6
      "  CUTSCORES = -1, 1 SELECT = \"A > 1\"\r\n"  // 7
      "OUTPUT\r\n"                                 // 8
      "  \"out.htm\" HTML\r\n"                      // 9
      "DUMBMERGE \"more.txt\"\r\n"                  // 10
      "EXTRACT VARS = X FROM \"big.qv\"\n";          // 11
  CBatchFileParser parser;
  parser.SetBaseFolder(folder_.path());
  auto input = TextInput(text);
  // Stops the test with the log's messages when the text does not parse, since the nodes read
  // below would be missing.
  ASSERT_EQ(parser.Parse(input.get(), nullptr), 1) << ::testing::PrintToString(LogMessages(*parser.GetLog()));
  const CSequenceList& steps = *parser.GetSequenceList();
  // With two steps certain, neither GetNext below can return null. The nodes belong to the
  // parser's list and live as long as the parser does.
  ASSERT_EQ(steps.GetCount(), 2);
  CSequenceList::Position position = steps.GetHeadPosition();
  const DictNode* first = steps.GetNext(position);
  const DictNode* second = steps.GetNext(position);
  EXPECT_EQ(Places(*first),
            "2:1{DUMBMERGE0@10:1;PROC0@4:3=4:3{DEPENDENT@5:2;NAME@4:8;OUTPUT@8:1=8:1{FILE@9:3;HTML@9:13};"
            "R@6:7=6:7{CUTSCORES@7:3;QPOINTS@6:19};SELECT@7:21};USE@2:1}");
  // EXTRACT is a step of its own, so the step, its component and the nested node share the place
  // 11:1.
  EXPECT_EQ(Places(*second), "11:1{EXTRACT@11:1=11:1{FROM@11:18;VARS@11:9}}");
  // The places come on top of the tree, which holds what it held before.
  EXPECT_EQ(Describe(*first), WithFolder("Batch0#-1{DUMBMERGE0@31=[\"$D/more.txt\"];PROC0@9=PROC#9{"
                                         "DEPENDENT@29=[\"A\",\"B\"];NAME@8=10;OUTPUT@26=$D/out.htm#7{"
                                         "FILE@45=\"$D/out.htm\";HTML@44=44};R@7=R#7{CUTSCORES@6=-1,1;QPOINTS@36=5};"
                                         "SELECT@33=\"A > 1\"};USE@0=\"$D/data.qv\"}",
                                         folder_.path()));
}

TEST_F(CBatchFileParserTest, ListingNumbersTheCommandLines) {
  CBatchFileParser parser;
  parser.SetBaseFolder(folder_.path());
  auto input = TextInput("USE \"data.qv\"\nPROC NAME = FOO\n");
  EXPECT_EQ(parser.Parse(input.get(), nullptr), 0);
  EXPECT_EQ(test::LogText(*parser.GetLog()),
            "<1 USE \"data.qv\"\n<2 PROC NAME = FOO\nInvalid PROCNAME FOO\n");
}

TEST_F(CBatchFileParserTest, FileExistsOnlyForReadableFiles) {
  EXPECT_TRUE(CBatchFileParser::FileExists((folder_.path() / "data.qv").string()));
  EXPECT_FALSE(CBatchFileParser::FileExists((folder_.path() / "nosuch.qv").string()));
  EXPECT_FALSE(CBatchFileParser::FileExists(folder_.path().string()));  // a folder is no data set
  EXPECT_FALSE(CBatchFileParser::FileExists(""));
  // A pipe would block the open until somebody writes to it.
  const auto pipe = folder_.path() / "pipe";
  // Asserted because FileExists would also be false for a pipe that was never made. Mode 0600 lets
  // the owner read it, so permissions are not the reason for the refusal. A check that opened the
  // pipe for reading would hang here instead of failing.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(CBatchFileParser::FileExists(pipe.string()));
}

}  // namespace
}  // namespace qv
