#include "app/BatchProcessor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/BatchMessages.h"
#include "app/tests/BatchFixtures.h"
#include "app/tests/BatchTestSupport.h"
#include "data/language/Keywords.h"
#include "tests/support/FactoryRegistration.h"
#include "tests/support/LanguageTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::ProcedureJournal;
using test::TestBehaviour;

// Every test runs in a folder of its own holding the dataset "data.qv", a file that is
// not a dataset ("junk.qv") and two merge dictionaries: "more.dct" adds Z to the four
// records, "short.dct" has three records only. The PROC names' procedures are the test
// procedure: DESCR, MMLREG and TIRNTAB report the mean, VESKTAB runs without results,
// FREQ is cancelled, PVMEANS fails, MMLMEANSSEP cannot be built and MMLMEANS has no
// procedure at all.
class BatchProcessorTest : public ::testing::Test {
 protected:
  BatchProcessorTest()
      : registration_(test::TestProcedureTable{{{7, TestBehaviour::kMean},
                                                {1, TestBehaviour::kMean},
                                                {10, TestBehaviour::kMean},
                                                {6, TestBehaviour::kNoResults},
                                                {20, TestBehaviour::kCancel},
                                                {18, TestBehaviour::kFail}},
                                               {23},
                                               &journal_}
                          .Builder()) {
    EXPECT_TRUE(test::WriteBatchDataset(folder_ / "data.qv"));
    folder_.Add("junk.qv", "this is no dataset");
    folder_.Add("more.dct", "FILE = \"more.dat\"\nVARIABLES Z 1-1 TYPE = B\n");
    folder_.Add("more.dat", "5\n6\n7\n8\n");
    folder_.Add("short.dct", "FILE = \"short.dat\"\nVARIABLES Z 1-1 TYPE = B\n");
    folder_.Add("short.dat", "5\n6\n7\n");
  }

  // Writes the command file and runs it.
  int Run(const std::string& commands, const std::string& name = "commands.txt") {
    commandFile_ = folder_ / name;
    test::WriteFileText(commandFile_, commands);
    BatchProcessor processor;
    return processor.Run(commandFile_);
  }

  std::vector<test::LogRow> LogRows() const { return test::ReadLogRows(BatchProcessor::GetLogPath(commandFile_)); }
  std::vector<std::string> Messages() const { return test::ProcessorMessages(LogRows()); }
  std::vector<std::string> Expected(const std::vector<std::string>& lines) const {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(test::WithFolder(line, folder_.path()));
    return out;
  }

  test::ScratchFolder folder_{"qv-batch"};
  ProcedureJournal journal_;
  test::FactoryRegistration registration_;
  fs::path commandFile_;
};

const std::vector<std::string> kPreamble = {"0|Begin processing commands", "1|Entering Data step",
                                            "1|Using data from $D/data.qv"};

std::vector<std::string> After(const std::vector<std::string>& first, const std::vector<std::string>& rest) {
  std::vector<std::string> all = first;
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

TEST_F(BatchProcessorTest, EveryMessageOfTheProcessor) {
  struct Case {
    std::string name;
    std::string commands;
    int result;
    std::vector<std::string> messages;  // "$D" stands for the folder
    int runs;                           // procedures that ran
  };
  const std::string use = "USE \"data.qv\"\n";
  const std::vector<Case> cases = {
      {"a step that runs",
       use + "PROC NAME = DESCR DEPENDENT = Y OUTPUT \"out.htm\"\n", 0,
       After(kPreamble, {"1|Preparing proc DESCR", "1|Running model Test Mean"}), 1},
      {"PVREG has no procedure; the step's other PROC does not run, the next step is skipped",
       use + "PROC NAME = DESCR DEPENDENT = Y OUTPUT \"a.htm\"\nPROC NAME = PVREG OUTPUT \"b.htm\"\n" + use +
           "PROC NAME = DESCR DEPENDENT = Y OUTPUT \"c.htm\"\n",
       -1, After(kPreamble, {"1|Preparing proc DESCR", "1|Error at line 3. Requested model not supported: PVREG"}), 0},
      {"a PROC whose procedure is not built yet",
       use + "PROC NAME = MMLMEANS DEPENDENT = Y OUTPUT \"a.htm\"\n", -1,
       After(kPreamble, {"1|Preparing proc MMLMEANS", "1|Error at line 2. Requested model not supported: MMLMEANS"}), 0},
      {"OUTPUT without a file", use + "PROC NAME = DESCR DEPENDENT = Y\n", -1,
       After(kPreamble,
             {"1|Preparing proc DESCR", "1|Error at line 2. You must specify an output file for each procedure"}),
       0},
      {"an output file that exists",
       use + "PROC NAME = DESCR DEPENDENT = Y OUTPUT \"junk.qv\" HTML\n", -1,
       After(kPreamble, {"1|Preparing proc DESCR",
                         "1|Error at line 2. File $D/junk.qv already exists.  Use a different name, or specify "
                         "Append or Replace"}),
       0},
      {"two PROCs writing one file", use +
           "PROC NAME = DESCR DEPENDENT = Y OUTPUT \"same.htm\"\nPROC NAME = MMLREG DEPENDENT = Y OUTPUT \"same.htm\"\n",
       -1,
       After(kPreamble, {"1|Preparing proc DESCR", "1|Preparing proc MMLREG",
                         "1|Error at line 3. File $D/same.htm is named by an earlier procedure of this step.  Use a "
                         "different name, or specify Append"}),
       0},
      {"cut scores that repeat are in order",
       use + "PROC NAME = DESCR DEPENDENT = Y SUBTEST \"literary\" CUTSCORES = 1, 2, 2, 3 OUTPUT \"a.htm\"\n", 0,
       After(kPreamble, {"1|Preparing proc DESCR", "1|Running model Test Mean"}), 1},
      {"cut scores out of order fail at the first value below the one before",
       use + "PROC NAME = DESCR DEPENDENT = Y SUBTEST \"literary\" CUTSCORES = 1, 3, 2, 0 OUTPUT \"a.htm\"\n", -1,
       After(kPreamble,
             {"1|Preparing proc DESCR",
              "1|Error at line 2. Cut scores must be sorted in ascending order. 2.000000 is out of order."}),
       0},
      {"a subtest the dataset lacks", use + "PROC NAME = DESCR SUBTEST \"Math\" OUTPUT \"a.htm\"\n", -1,
       After(kPreamble, {"1|Preparing proc DESCR", "1|Error at line 2. Request subtest not found: Math"}), 0},
      {"a grid the quadrature record cannot hold",
       use + "PROC NAME = DESCR SUBTEST \"literary\" QPOINTS = 1 OUTPUT \"a.htm\"\n", -1,
       After(kPreamble,
             {"1|Preparing proc DESCR", "1|Error at line 2. Number of quadrature points must be from 2 to 1000: 1"}),
       0},
      {"model variables the dataset lacks",
       use + "PROC NAME = DESCR DEPENDENT = NOPE, Y INDEPENDENT = ZIP OUTPUT \"a.htm\"\n", -1,
       After(kPreamble,
             {"1|Preparing proc DESCR", "1|Error at line 2. The following varibles were not found on the dataset: NOPE "}),
       0},
      {"a design variable the dataset lacks",
       use + "PROC NAME = DESCR DEPENDENT = Y WEIGHTVAR = WT OUTPUT \"a.htm\"\n", -1,
       After(kPreamble,
             {"1|Preparing proc DESCR", "1|Error at line 2. The following varibles were not found on the dataset: WT "}),
       0},
      {"a selection that does not parse",
       use + "PROC NAME = DESCR DEPENDENT = Y SELECT = \"Y > > 2\" OUTPUT \"a.htm\"\n", -1,
       After(kPreamble,
             {"1|Preparing proc DESCR", "1|Error at line 2. Invalid syntax in SELECT statement: Y > > 2Syntax Error"}),
       0},
      {"every PROC is tried even after one failed",
       use + "PROC NAME = DESCR DEPENDENT = NOPE OUTPUT \"a.htm\"\nPROC NAME = DESCR DEPENDENT = Y\n"
             "PROC NAME = DESCR DEPENDENT = Y OUTPUT \"c.htm\"\n",
       -1,
       After(kPreamble, {"1|Preparing proc DESCR",
                         "1|Error at line 2. The following varibles were not found on the dataset: NOPE ",
                         "1|Preparing proc DESCR", "1|Error at line 3. You must specify an output file for each procedure",
                         "1|Preparing proc DESCR"}),
       0},
      {"a file that is no dataset", "USE \"junk.qv\"\nPROC NAME = DESCR DEPENDENT = Y OUTPUT \"a.htm\"\n", -1,
       {"0|Begin processing commands", "1|Entering Data step",
        "1|Error at line 1. Requested file is not a readable QV file.  Try importing your data.",
        "1|Using data from $D/junk.qv"},
       0},
      {"EXTRACT without FROM", "EXTRACT VARS = Y\nPROC NAME = DESCR DEPENDENT = Y OUTPUT \"a.htm\"\n", -1,
       {"0|Begin processing commands", "1|Entering Data step", "1|Extracting data from ", "1|Extracting 1 variables",
        "1|Error at line 1. Unable to open data file: No such file or directory", "1|Extraction Complete"},
       0},
      {"EXTRACT with a variable the source lacks leaves the subtest's items out",
       "EXTRACT VARS = Y, NOPE SUBTESTS = LITERARY FROM \"data.qv\"\nPROC NAME = DESCR DEPENDENT = I1 OUTPUT \"a.htm\"\n",
       -1,
       {"0|Begin processing commands", "1|Entering Data step", "1|Extracting data from $D/data.qv",
        "1|Extracting 2 variables", "1|Extracting 1 subtests",
        "1|Warning at line 1. The following variables not found on dataset: NOPE ", "1|Extraction Complete",
        "1|Preparing proc DESCR", "1|Error at line 2. The following varibles were not found on the dataset: I1 "},
       0},
      {"EXTRACT with a subtest the source lacks takes the others' items",
       "EXTRACT VARS = Y SUBTESTS = LITERARY, MATH FROM \"data.qv\"\nPROC NAME = DESCR DEPENDENT = I1 OUTPUT \"a.htm\"\n",
       0,
       {"0|Begin processing commands", "1|Entering Data step", "1|Extracting data from $D/data.qv",
        "1|Extracting 1 variables", "1|Extracting 2 subtests",
        "1|Warning at line 1. The following tests not found on dataset: MATH ",
        "1|Extraction Complete", "1|Preparing proc DESCR", "1|Running model Test Mean"},
       1},
      {"a merge", use + "DUMBMERGE \"more.dct\"\nPROC NAME = DESCR DEPENDENT = Z OUTPUT \"a.htm\"\n", 0,
       After(kPreamble, {"1|Merging data from $D/more.dct", "1|Preparing proc DESCR", "1|Running model Test Mean"}), 1},
      {"a merge that fails copies the merge's messages",
       use + "DUMBMERGE \"short.dct\"\nPROC NAME = DESCR DEPENDENT = Y OUTPUT \"a.htm\"\n", -1,
       // The merge's messages are no numbered lines: they continue the row before them.
       After(kPreamble, {"1|Merging data from $D/short.dct\n"
                         "Data sets must have corresponding observations, but wrong number here",
                         "1|Error at line 2. Problem performing the merge."}),
       0},
      {"a merge of a variable the dataset has", use +
           "DUMBMERGE \"more.dct\"\nDUMBMERGE \"more.dct\"\nPROC NAME = DESCR DEPENDENT = Z OUTPUT \"a.htm\"\n",
       -1,
       After(kPreamble, {"1|Merging data from $D/more.dct",
                         "1|Merging data from $D/more.dct\n"
                         "Variable already exists on main dataset. Could not complete merge",
                         "1|Error at line 3. Problem performing the merge."}),
       0},
      {"a merge that may replace variables", use +
           "DUMBMERGE \"more.dct\"\nDUMBMERGE \"more.dct\" REPLACE\nPROC NAME = DESCR DEPENDENT = Z OUTPUT \"a.htm\"\n",
       0,
       After(kPreamble, {"1|Merging data from $D/more.dct", "1|Merging data from $D/more.dct",
                         "1|Preparing proc DESCR", "1|Running model Test Mean"}),
       1},
      {"a procedure that cannot be built stops the run",
       use + "PROC NAME = MMLMEANSSEP DEPENDENT = Y OUTPUT \"a.htm\"\n", -1,
       After(kPreamble, {"1|Preparing proc MMLMEANSSEP",
                         "1|Error at line 2. Processing stopped by an error: the procedure could not be built"}),
       0},
      {"a cancelled procedure", use + "PROC NAME = FREQ DEPENDENT = Y OUTPUT \"a.htm\"\n", -1,
       After(kPreamble,
             {"1|Preparing proc FREQ", "1|Running model Test Mean", "1|Error at line 2. Canceled by user"}),
       1},
      {"a procedure that fails without a text",
       use + "PROC NAME = PVMEANS DEPENDENT = Y OUTPUT \"a.htm\"\nPROC NAME = DESCR DEPENDENT = Y OUTPUT \"b.htm\"\n",
       -1,
       After(kPreamble, {"1|Preparing proc PVMEANS", "1|Preparing proc DESCR", "1|Running model Test Mean",
                         "1|Error at line 2. Model Test Mean did not complete"}),
       1},
      {"an output file that cannot be made",
       use + "PROC NAME = DESCR DEPENDENT = Y OUTPUT \"nofolder/a.htm\"\n", -1,
       After(kPreamble,
             {"1|Preparing proc DESCR", "1|Running model Test Mean",
              "1|Error at line 2. Unable to write output file: $D/nofolder/a.htm"}),
       1},
      {"a selection the run refuses",
       use + "PROC NAME = DESCR DEPENDENT = Y SELECT = \"Y + 1\" OUTPUT \"a.htm\"\n", -1,
       After(kPreamble, {"1|Preparing proc DESCR", "1|Running model Test Mean",
                         "1|Error at line 2. Filter must evaluate\n to a conditional expression"}),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal_.runs.clear();
    for (const char* name : {"out.htm", "a.htm", "b.htm", "c.htm", "same.htm"}) fs::remove(folder_ / name);
    EXPECT_EQ(Run(c.commands), c.result);
    EXPECT_EQ(Messages(), Expected(c.messages));
    EXPECT_EQ(static_cast<int>(journal_.runs.size()), c.runs);
    if (c.result != 0) {
      // A failed step writes no output besides what ran before the failure.
      EXPECT_FALSE(fs::exists(folder_ / "c.htm"));
    }
  }
}

TEST_F(BatchProcessorTest, AnUnknownVariableIsReportedAtTheLineItIsNamedOn) {
  EXPECT_EQ(Run("USE \"data.qv\"\n"     // 1
                "\n"                     // 2
                "PROC NAME = DESCR\n"    // 3
                "  DEPENDENT = Y\n"      // 4
                "  OUTPUT \"a.htm\"\n"   // 5
                "PROC NAME = DESCR\n"    // 6
                "  DEPENDENT = NOPE\n"   // 7
                "  OUTPUT \"b.htm\"\n"), // 8
            -1);
  EXPECT_EQ(Messages(), Expected(After(kPreamble, {"1|Preparing proc DESCR", "1|Preparing proc DESCR",
                                                   "1|Error at line 7. The following varibles were not found on "
                                                   "the dataset: NOPE "})));
  // The line named is the listed line of that number (the blank line 2 is not listed).
  const auto rows = LogRows();
  ASSERT_GT(rows.size(), 6u);
  EXPECT_EQ(rows[2].line, "3");
  EXPECT_EQ(rows[6].line, "7");
  EXPECT_EQ(rows[6].message, "  DEPENDENT = NOPE\n");
}

// Each error names the line of the clause it concerns, or of its statement when the
// clause is missing or the statement as a whole is at fault. Lines are counted by hand:
// the first five are the same in every case (CR LF ends, a blank line, a PROC over two
// lines that prepares and runs well), so the statement under test begins on line 6.
TEST_F(BatchProcessorTest, EachStatementErrorNamesItsLine) {
  const std::string head =
      "USE \"data.qv\"\r\n\r\nPROC NAME = DESCR DEPENDENT = Y\r\n  OUTPUT \"ok.htm\"\r\n\r\n";
  struct Case {
    std::string name;
    std::string commands;
    std::string message;  // "$D" stands for the folder
    int result = -1;      // a warning leaves the run to succeed
  };
  const std::vector<Case> cases = {
      {"an unknown subtest", head + "PROC NAME = DESCR DEPENDENT = Y\n  SUBTEST \"Math\"\n  OUTPUT \"a.htm\"\n",
       "1|Error at line 7. Request subtest not found: Math"},
      {"an unsupported PROC", head + "PROC\n  NAME = PVREG\n  OUTPUT \"a.htm\"\n",
       "1|Error at line 6. Requested model not supported: PVREG"},
      {"cut scores out of order",
       head + "PROC NAME = DESCR DEPENDENT = Y SUBTEST \"literary\"\n  QPOINTS = 11\n  CUTSCORES = 1, 3, 2\n"
              "  OUTPUT \"a.htm\"\n",
       "1|Error at line 8. Cut scores must be sorted in ascending order. 2.000000 is out of order."},
      {"too few quadrature points",
       head + "PROC NAME = DESCR DEPENDENT = Y\n  SUBTEST \"literary\" QMIN = -4\n  QPOINTS = 1 OUTPUT \"a.htm\"\n",
       "1|Error at line 8. Number of quadrature points must be from 2 to 1000: 1"},
      {"a selection that does not parse",
       head + "PROC NAME = DESCR DEPENDENT = Y\n\n  SELECT = \"Y > > 2\" OUTPUT \"a.htm\"\n",
       "1|Error at line 8. Invalid syntax in SELECT statement: Y > > 2Syntax Error"},
      {"an unknown weight variable", head + "PROC NAME = DESCR DEPENDENT = Y OUTPUT \"a.htm\"\n  WEIGHTVAR = WT\n",
       "1|Error at line 7. The following varibles were not found on the dataset: WT "},
      {"no output file", head + "PROC NAME = DESCR\n  DEPENDENT = Y\n",
       "1|Error at line 6. You must specify an output file for each procedure"},
      {"an output file that exists", head + "PROC NAME = DESCR DEPENDENT = Y\n  OUTPUT \"junk.qv\"\n",
       "1|Error at line 7. File $D/junk.qv already exists.  Use a different name, or specify Append or Replace"},
      {"an output file named twice", head + "PROC NAME = MMLREG DEPENDENT = Y\n\n  OUTPUT\n \"ok.htm\"\n",
       "1|Error at line 8. File $D/ok.htm is named by an earlier procedure of this step.  Use a different name, or "
       "specify Append"},
      {"a merge that fails", head + "DUMBMERGE \"short.dct\"\n", "1|Error at line 6. Problem performing the merge."},
      {"a procedure that fails when run", head + "PROC NAME = PVMEANS\n DEPENDENT = Y OUTPUT \"a.htm\"\n",
       "1|Error at line 6. Model Test Mean did not complete"},
      {"an output file that cannot be written", head + "PROC NAME = DESCR DEPENDENT = Y\n\n OUTPUT \"nofolder/a.htm\"\n",
       "1|Error at line 8. Unable to write output file: $D/nofolder/a.htm"},
      {"a procedure that cannot be built", head + "\n  PROC NAME = MMLMEANSSEP DEPENDENT = Y OUTPUT \"a.htm\"\n",
       "1|Error at line 7. Processing stopped by an error: the procedure could not be built"},
      {"a data file of the second step that is no dataset", head + "USE \"junk.qv\"\n",
       "2|Error at line 6. Requested file is not a readable QV file.  Try importing your data."},
      {"a variable an EXTRACT's source lacks",
       "EXTRACT\r\n  FROM \"data.qv\"\r\n  VARS = Y,\r\n   NOPE\r\n  SUBTESTS = LITERARY\r\n"
       "PROC NAME = DESCR DEPENDENT = Y OUTPUT \"a.htm\"\r\n",
       "1|Warning at line 3. The following variables not found on dataset: NOPE ", 0},
      {"a subtest an EXTRACT's source lacks",
       "EXTRACT VARS = Y FROM \"data.qv\"\r\n\r\n  SUBTESTS = MATH\r\nPROC NAME = DESCR DEPENDENT = Y OUTPUT \"a.htm\"\r\n",
       "1|Warning at line 3. The following tests not found on dataset: MATH ", 0},
      {"an EXTRACT source that is no dataset", "EXTRACT VARS = Y\n FROM \"junk.qv\"\n",
       "1|Error at line 2. Requested file is not a readable QV file.  Try importing your data."},
      // The line before is longer than a piece of input is read in, and still counts once.
      {"after a long line",
       "USE \"data.qv\"\nPROC NAME = DESCR DEPENDENT = Y" + std::string(600, ' ') + "OUTPUT \"ok.htm\"\n"
       "PROC NAME = DESCR DEPENDENT = NOPE OUTPUT \"a.htm\"\n",
       "1|Error at line 3. The following varibles were not found on the dataset: NOPE "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"ok.htm", "a.htm"}) fs::remove(folder_ / name);
    EXPECT_EQ(Run(c.commands), c.result);
    const std::vector<std::string> messages = Messages();
    const std::string expected = test::WithFolder(c.message, folder_.path());
    EXPECT_NE(std::find(messages.begin(), messages.end(), expected), messages.end())
        << ::testing::PrintToString(messages);
    // Only the error or warning names a line: the steps' progress messages stay as they
    // were. A warning (the run goes on) never calls itself an error.
    for (const std::string& m : messages) {
      if (m != expected) {
        EXPECT_EQ(m.find("Error at line"), std::string::npos) << m;
        EXPECT_EQ(m.find("Warning at line"), std::string::npos) << m;
      }
    }
    EXPECT_EQ(expected.find(c.result == 0 ? "|Warning at line" : "|Error at line"), 1u) << expected;
  }
}

// Blank lines are counted but not listed: a command file spaced out by a hundred
// thousand of them gives the log of the same file without them, give or take the
// digits of the line numbers, and its errors still name their lines.
TEST_F(BatchProcessorTest, BlankLinesAreCountedButNotListed) {
  const std::string use = "USE \"data.qv\"\n";
  const std::string procs = "PROC NAME = DESCR DEPENDENT = Y OUTPUT \"a.htm\"\n"
                            "PROC NAME = DESCR DEPENDENT = NOPE OUTPUT \"b.htm\"\n";
  EXPECT_EQ(Run(use + procs, "plain.txt"), -1);
  const auto plainSize = fs::file_size(BatchProcessor::GetLogPath(commandFile_));

  std::string blanks;
  for (int i = 0; i < 100000; ++i) blanks += i % 2 == 0 ? "\n" : " \t \r\n";
  EXPECT_EQ(Run(use + blanks + procs, "spaced.txt"), -1);
  const auto spacedSize = fs::file_size(BatchProcessor::GetLogPath(commandFile_));
  EXPECT_LE(spacedSize, plainSize + 64);
  EXPECT_EQ(Messages(), Expected(After(kPreamble, {"1|Preparing proc DESCR", "1|Preparing proc DESCR",
                                                   "1|Error at line 100003. The following varibles were not "
                                                   "found on the dataset: NOPE "})));
  const auto rows = LogRows();
  ASSERT_GT(rows.size(), 3u);
  EXPECT_EQ(rows[1].line, "1");
  EXPECT_EQ(rows[2].line, "100002");
  EXPECT_EQ(rows[2].message, "PROC NAME = DESCR DEPENDENT = Y OUTPUT \"a.htm\"\n");
  EXPECT_EQ(rows[3].line, "100003");
}

// An output that is a file the run reads, or its log, is refused before any step runs,
// under whatever name the PROC gives it; nothing is written, not even by the steps
// before it.
TEST_F(BatchProcessorTest, AnOutputThatIsAnInputOfTheRunIsRefusedBeforeAnythingRuns) {
  fs::create_directory(folder_ / "sub");
  fs::create_symlink(folder_ / "data.qv", folder_ / "alias.qv");
  fs::create_hard_link(folder_ / "more.dct", folder_ / "hard.dct");
  const std::string first = "USE \"data.qv\"\nPROC NAME = DESCR DEPENDENT = Y OUTPUT \"first.htm\"\n";
  struct Case {
    std::string name;
    std::string commands;  // the statement under test stands on line 3 or later
    std::vector<std::string> refusals;
  };
  const std::vector<Case> cases = {
      {"the dataset of the step", first + "PROC NAME = DESCR DEPENDENT = Y\n OUTPUT \"data.qv\" REPLACE\n",
       {"1|Error at line 4. File $D/data.qv is the dataset of this run.  Nothing was run: use a different name "
        "for the output"}},
      {"the dataset by another spelling, appended to",
       first + "PROC NAME = DESCR DEPENDENT = Y OUTPUT \"sub/../data.qv\" DATASET APPEND\n",
       {"1|Error at line 3. File $D/sub/../data.qv is the dataset of this run.  Nothing was run: use a different "
        "name for the output"}},
      {"the dataset through a link", first + "PROC NAME = DESCR DEPENDENT = Y OUTPUT \"alias.qv\" REPLACE\n",
       {"1|Error at line 3. File $D/alias.qv is the dataset of this run.  Nothing was run: use a different name "
        "for the output"}},
      {"the dataset a later step extracts from",
       first + "EXTRACT VARS = Y FROM \"alias.qv\"\nPROC NAME = DESCR DEPENDENT = Y OUTPUT \"x.htm\"\n" + first +
           "PROC NAME = DESCR DEPENDENT = Y OUTPUT \"data.qv\" REPLACE\n",
       {"3|Error at line 7. File $D/data.qv is the dataset of this run.  Nothing was run: use a different name "
        "for the output"}},
      {"a merge file through a hard link",
       "USE \"data.qv\"\nDUMBMERGE \"more.dct\"\nPROC NAME = DESCR DEPENDENT = Y OUTPUT \"hard.dct\" REPLACE\n",
       {"1|Error at line 3. File $D/hard.dct is the merge file of this run.  Nothing was run: use a different "
        "name for the output"}},
      {"the command file and the log, both reported",
       first + "PROC NAME = DESCR DEPENDENT = Y OUTPUT \"commands.txt\" REPLACE\n"
               "PROC NAME = DESCR DEPENDENT = Y OUTPUT \"./commands_log.htm\" REPLACE\n",
       {"1|Error at line 3. File $D/commands.txt is the command file of this run.  Nothing was run: use a "
        "different name for the output",
        "1|Error at line 4. File $D/./commands_log.htm is the log of this run.  Nothing was run: use a different "
        "name for the output"}},
  };
  const std::string dataset = test::ReadFileText(folder_ / "data.qv");
  const std::string merge = test::ReadFileText(folder_ / "more.dct");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal_.runs.clear();
    EXPECT_EQ(Run(c.commands), -1);
    EXPECT_EQ(Messages(), Expected(After({"0|Begin processing commands"}, c.refusals)));
    EXPECT_TRUE(journal_.runs.empty());
    EXPECT_FALSE(fs::exists(folder_ / "first.htm"));
    EXPECT_EQ(test::ReadFileText(folder_ / "data.qv"), dataset);
    EXPECT_EQ(test::ReadFileText(folder_ / "more.dct"), merge);
    EXPECT_EQ(test::ReadFileText(commandFile_), c.commands);
  }
}

TEST_F(BatchProcessorTest, ACommandFileThatCannotBeOpenedIsLogged) {
  commandFile_ = folder_ / "absent.txt";
  BatchProcessor processor;
  EXPECT_EQ(processor.Run(commandFile_), -1);
  EXPECT_EQ(Messages(), Expected({"0|Could not open putative command file: $D/absent.txt"}));
  // A folder is no command file either.
  fs::create_directory(folder_ / "folder.txt");
  commandFile_ = folder_ / "folder.txt";
  EXPECT_EQ(processor.Run(commandFile_), -1);
  EXPECT_EQ(Messages(), Expected({"0|Could not open putative command file: $D/folder.txt"}));
}

TEST_F(BatchProcessorTest, ALogThatCannotBeCreatedStopsEverything) {
  fs::create_directory(folder_ / "commands_log.htm");
  EXPECT_EQ(Run("USE \"data.qv\"\nPROC NAME = DESCR DEPENDENT = Y OUTPUT \"out.htm\"\n"), -2);
  EXPECT_TRUE(journal_.runs.empty());
  EXPECT_FALSE(fs::exists(folder_ / "out.htm"));
}

TEST_F(BatchProcessorTest, ACommandFileThatDoesNotParseLogsTheParserAndRunsNothing) {
  EXPECT_EQ(Run("USE \"data.qv\"\nPROC NAME = FOO\n"), -1);
  const auto rows = LogRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].line, "1");
  EXPECT_EQ(rows[1].message, "USE \"data.qv\"\n");
  // The parser's message continues the line it was about.
  EXPECT_EQ(rows[2].line, "2");
  EXPECT_EQ(rows[2].message, "PROC NAME = FOO\nInvalid PROCNAME FOO\n");
  EXPECT_TRUE(journal_.runs.empty());
}

TEST_F(BatchProcessorTest, LogPathCutsTheExtensionFromTheFileNameOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"run.txt", "run_log.htm"},         {"/x/y.bat", "/x/y_log.htm"},        {"a.b.c", "a.b_log.htm"},
      {"run", "run_log.htm"},             {"my.dir/run", "my.dir/run_log.htm"}, {".hidden", ".hidden_log.htm"},
      {"dir/.hidden", "dir/.hidden_log.htm"}, {"dir/.a.b", "dir/.a_log.htm"},  {"DATA.QV", "DATA_log.htm"},
  };
  for (const auto& [path, log] : cases) EXPECT_EQ(BatchProcessor::GetLogPath(path).string(), log) << path;
}

TEST_F(BatchProcessorTest, LogRowsOfListedLinesAndMessages) {
  // 64 missing names make one message longer than a piece of the log is read in.
  std::string names;
  std::string missing;
  for (int i = 1; i <= 64; ++i) {
    const std::string name = "MISSINGVARIABLE" + std::to_string(i);
    names += (i > 1 ? ", " : "") + name;
    missing += name + " ";
  }
  EXPECT_EQ(Run("USE \"data.qv\"\nPROC NAME = DESCR DEPENDENT = Y SELECT = \"Y + 1\" OUTPUT \"a.htm\"\n"
                "PROC NAME = DESCR DEPENDENT = " + names + " OUTPUT \"b.htm\"\n"),
            -1);
  const auto rows = LogRows();
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0].line, "Line");
  EXPECT_EQ(rows[0].message, "Message");
  // The listed command lines, numbered from 1, then the processor's messages numbered by
  // step.
  EXPECT_EQ(rows[1].line, "1");
  EXPECT_EQ(rows[2].line, "2");
  EXPECT_EQ(rows[3].line, "3");
  EXPECT_EQ(rows[4].line, "0");
  EXPECT_EQ(rows[4].message, "Begin processing commands\n");
  // A row whose message runs over more than one line of the log marks its number cell
  // with the continuation style (red background, 384); single-line rows keep the table's.
  const std::string longMessage =
      "Error at line 3. The following varibles were not found on the dataset: " + missing + "\n";
  ASSERT_GT(longMessage.size() + 3, 511u);
  EXPECT_EQ(rows[9].message, longMessage);
  EXPECT_EQ(rows[9].lineColour, "#FF0000");
  EXPECT_EQ(rows[8].message, "Preparing proc DESCR\n");
  EXPECT_EQ(rows[8].lineColour, "#FFFFFF");
  // The first PROC fails only when run, which the preparation failure prevents; run it
  // alone to see a message of two lines.
  EXPECT_EQ(Run("USE \"data.qv\"\nPROC NAME = DESCR DEPENDENT = Y SELECT = \"Y + 1\" OUTPUT \"a.htm\"\n"), -1);
  const auto single = LogRows();
  ASSERT_FALSE(single.empty());
  EXPECT_EQ(single.back().message, "Error at line 2. Filter must evaluate\n to a conditional expression\n");
  EXPECT_EQ(single.back().lineColour, "#FF0000");
  EXPECT_EQ(single[single.size() - 2].message, "Running model Test Mean\n");
  EXPECT_EQ(single[single.size() - 2].lineColour, "#FFFFFF");
  // The last message shows once.
  const std::string html = test::ReadFileText(BatchProcessor::GetLogPath(commandFile_));
  EXPECT_EQ(html.find("conditional expression"), html.rfind("conditional expression"));
}

TEST_F(BatchProcessorTest, AFailingStepStopsTheRunAndLaterStepsDoNotStart) {
  const std::string good = "USE \"data.qv\"\nPROC NAME = DESCR DEPENDENT = Y OUTPUT \"";
  EXPECT_EQ(Run(good + "one.htm\"\n" + "USE \"junk.qv\"\n" + good + "two.htm\"\n" + good + "three.htm\"\n"), -1);
  EXPECT_TRUE(fs::exists(folder_ / "one.htm"));
  EXPECT_FALSE(fs::exists(folder_ / "two.htm"));
  EXPECT_FALSE(fs::exists(folder_ / "three.htm"));
  EXPECT_EQ(journal_.runs.size(), 1u);
  const auto messages = Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), test::WithFolder("2|Using data from $D/junk.qv", folder_.path()));
  for (const auto& m : messages) EXPECT_NE(m, "3|Entering Data step");

  // Every step of a good file runs, each on its own data.
  journal_.runs.clear();
  EXPECT_EQ(Run(good + "four.htm\" SELECT = \"G = 2\"\n" + good + "five.htm\"\n", "again.txt"), 0);
  EXPECT_EQ(journal_.runs, (std::vector<std::string>{"type 7 filter [G = 2]", "type 7 filter []"}));
}

TEST_F(BatchProcessorTest, TheSpecificationHoldsWhatThePROCSays) {
  // Seen through what the run computes: the selection, the weight and the dependent.
  EXPECT_EQ(Run("USE \"data.qv\"\nPROC NAME = TIRNTAB DEPENDENT = Y INDEPENDENT = X WEIGHTVAR = W "
                "SELECT = \"G = 2\" OUTPUT \"w.csv\" DATASET\n"
                "PROC NAME = DESCR DEPENDENT = Y WEIGHTVAR = W OUTPUT \"all.csv\" DATASET\n"),
            0);
  EXPECT_EQ(journal_.runs, (std::vector<std::string>{
                               "type 10 filter [G = 2] option 3 yes [Report variance component breakdown?]",
                               "type 7 filter []"}));
  // Hand-worked in BatchFixtures.h: over G = 2 the W-weighted mean of Y is 4.5, over
  // all records 3.5.
  EXPECT_EQ(test::CrLfLines(test::ReadFileText(folder_ / "w.csv")),
            (std::vector<std::string>{"Variable,Records,Mean,", "\"Y, first\",     2.000,     4.500,"}));
  EXPECT_EQ(test::CrLfLines(test::ReadFileText(folder_ / "all.csv")),
            (std::vector<std::string>{"Variable,Records,Mean,", "\"Y, first\",     4.000,     3.500,"}));
}

TEST_F(BatchProcessorTest, ExistingOutputFilesAreKeptAppendedToOrReplaced) {
  const std::string old = "old contents\r\n";
  const std::string proc = "PROC NAME = DESCR DEPENDENT = Y OUTPUT \"";
  for (const char* name : {"keep.csv", "append.csv", "replace.csv"}) test::WriteFileText(folder_ / name, old);

  EXPECT_EQ(Run("USE \"data.qv\"\n" + proc + "keep.csv\" DATASET\n"), -1);
  EXPECT_EQ(test::ReadFileText(folder_ / "keep.csv"), old);

  const std::string table = "Variable,Records,Mean,\r\n\"Y, first\",     4.000,     3.000,\r\n";
  EXPECT_EQ(Run("USE \"data.qv\"\n" + proc + "append.csv\" DATASET APPEND\n" + proc + "replace.csv\" DATASET REPLACE\n"), 0);
  EXPECT_EQ(test::ReadFileText(folder_ / "append.csv"), old + table);
  EXPECT_EQ(test::ReadFileText(folder_ / "replace.csv"), table);

  // Two PROCs of a step may share a file when the later one appends.
  EXPECT_EQ(Run("USE \"data.qv\"\n" + proc + "shared.csv\" DATASET\n" + proc + "shared.csv\" DATASET APPEND\n"), 0);
  EXPECT_EQ(test::ReadFileText(folder_ / "shared.csv"), table + table);
}

TEST_F(BatchProcessorTest, PathsResolveAgainstTheCommandFilesFolder) {
  const fs::path sub = folder_ / "sub";
  fs::create_directory(sub);
  fs::copy_file(folder_ / "data.qv", sub / "data.qv");
  commandFile_ = sub / "run.txt";
  test::WriteFileText(commandFile_, "USE \"data.qv\"\nPROC NAME = DESCR DEPENDENT = Y OUTPUT \"out.htm\"\n");
  BatchProcessor processor;
  EXPECT_EQ(processor.Run(commandFile_), 0);
  EXPECT_TRUE(fs::exists(sub / "out.htm"));
  EXPECT_TRUE(fs::exists(sub / "run_log.htm"));
  EXPECT_FALSE(fs::exists(folder_ / "out.htm"));
}

// The golden files were written by hand from the writers' rules: each table cell as
// the HTML writer lays it out (a 2-column row of two cells: 50% each; a row of one cell:
// the whole width), and comma-separated text with a comma after every cell.
TEST_F(BatchProcessorTest, HtmlAndDelimitedOutputMatchTheGoldenFiles) {
  EXPECT_EQ(Run("USE \"data.qv\"\nPROC NAME = DESCR DEPENDENT = Y OUTPUT \"mean.htm\" HTML\n"
                "PROC NAME = MMLREG DEPENDENT = Y OUTPUT \"mean.csv\" DATASET\n"
                "PROC NAME = VESKTAB DEPENDENT = Y OUTPUT \"none.csv\" DATASET\n"),
            0);
  EXPECT_EQ(test::CrLfLines(test::ReadFileText(folder_ / "mean.htm")),
            test::CrLfLines(test::ReadFileText(test::TestDataPath("batch/mean.htm"))));
  EXPECT_EQ(test::CrLfLines(test::ReadFileText(folder_ / "mean.csv")),
            test::CrLfLines(test::ReadFileText(test::TestDataPath("batch/mean.csv"))));
  // Without results the delimited file holds the result table, which says so.
  EXPECT_EQ(test::CrLfLines(test::ReadFileText(folder_ / "none.csv")),
            (std::vector<std::string>{"No output defined,"}));
}

TEST_F(BatchProcessorTest, HtmlWithoutResultsIsTheSummaryTable) {
  EXPECT_EQ(Run("USE \"data.qv\"\nPROC NAME = VESKTAB DEPENDENT = Y OUTPUT \"none.htm\"\n"), 0);
  const std::string html = test::ReadFileText(folder_ / "none.htm");
  // The summary's heading row: the title, white on dark red, bold and centred over the
  // table's ten columns.
  EXPECT_NE(html.find("<TD BGCOLOR=\"#660000\" COLSPAN=\"10\" WIDTH=\"100%\" ALIGN=\"CENTER\" ><FONT COLOR=\"#FFFFFF\"> "
                      "<B>Test Mean</B></FONT></TD>"),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("No output defined"), std::string::npos);
}

TEST_F(BatchProcessorTest, TheLogMatchesItsGoldenFile) {
  EXPECT_EQ(Run("USE \"data.qv\"\nPROC NAME = PVREG\n"), -1);
  const std::string expected =
      test::WithFolder(test::ReadFileText(test::TestDataPath("batch/pvreg_log.htm")), folder_.path());
  EXPECT_EQ(test::CrLfLines(test::ReadFileText(BatchProcessor::GetLogPath(commandFile_))), test::CrLfLines(expected));
}

}  // namespace
}  // namespace qv
