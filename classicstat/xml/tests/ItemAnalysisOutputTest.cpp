#include "classicstat/xml/ItemAnalysisOutput.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cfloat>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/analysis/ItemAnalysisModel.h"
#include "classicstat/xml/SafeOutputFile.h"
#include "classicstat/xml/XmlDocument.h"
#include "classicstat/xml/tests/DefinitionFixture.h"
#include "data/database/EADDatabase.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/OutputTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string CellText(Table& table, int row, int column = 0) {
  const TableCell* cell = table.GetRow(row).GetCellIfExists(column);
  return cell != nullptr && !cell->IsEmpty() ? cell->GetText() : std::string();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// Writes to files fail past their first byte while it lives (and raise no signal).
class TinyFileLimit {
 public:
  TinyFileLimit() {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved_;
    tiny.rlim_cur = 1;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
  }
  ~TinyFileLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

// Two items, A (MC, codes 1-4, key 2) and B (CR, codes 0-2), omit 8, not presented 9,
// a weight W, and records that show each rule of the data file.
class WinstepsFiles : public ::testing::Test {
 protected:
  WinstepsFiles() {
    db_ = test::MakeValueDatabase({"A", "B", "W"}, {{2, 1, 1.5},
                                                    {3, 8, DBL_MAX},
                                                    {9, 2, 12345678.9},
                                                    {1, DBL_MAX, 2},
                                                    {5, 0, -1}});
    auto spec = std::make_unique<AnalysisSpec>(db_.get());
    spec->instrumentId = "T1";
    spec->SetWeightVariable("W");
    spec->Forms().Create(2);
    spec->Forms().GetForm(0).SetName("Form A");
    auto a = test::MakeItem(*db_, "A", 0, 0, 2);
    auto b = test::MakeItem(*db_, "B", 1, 0, 0, 2);
    spec->Forms().GetForm(0).AddItem(a);
    spec->Forms().GetForm(0).AddItem(b);
    auto c = test::MakeItem(*db_, "A", 0, 1, 3);
    spec->Forms().GetForm(1).AddItem(c);
    run_ = std::make_unique<ItemAnalysisModel>(std::move(spec));
    // Record 3 did not reach A.
    AnalysisItem& item = run_->GetAnalysisSpec().Forms().GetForm(0).GetItem(0);
    item.PrepareNotReached(db_->GetRecordCount());
    item.MarkNotReached(3);
  }

  test::ScratchFolder folder_{"qv-winsteps"};
  std::unique_ptr<CEADDatabase> db_;
  std::unique_ptr<ItemAnalysisModel> run_;
};

TEST_F(WinstepsFiles, DataLinesFollowTheColumnLayout) {
  ItemAnalysisOutput output(*run_);
  Table& table = output.WriteWinstepsFiles(0, folder_ / "run.dat", folder_ / "run.con", true);
  EXPECT_EQ(CellText(table, 0), "Winsteps data and control files written");
  EXPECT_TRUE(output.Succeeded());

  const std::string data = test::ReadFileBytes(folder_ / "run.dat");
  // The file begins with an empty line and ends without a line break.
  ASSERT_EQ(data.front(), '\n');
  ASSERT_NE(data.back(), '\n');
  const std::vector<std::string> lines = Lines(data.substr(1));
  const std::vector<std::string> expected = {
      // record (1-10)  weight (11-22)  A  B (from 23, three columns each)
      "         0      1.5000001001",
      // a missing weight counts for nothing; a wrong answer and an omit score 0
      "         1      0.0000000000",
      // a weight too wide for four decimals keeps its columns; not presented: the code
      "         212345678.900009002",
      // not reached is not presented; a missing response is not presented
      "         3      2.0000009009",
      // another code is an omit; a negative weight as it is
      "         4     -1.0000000000",
  };
  EXPECT_EQ(lines, expected);
  for (const std::string& line : lines) {
    ASSERT_EQ(line.size(), 28u) << line;
    EXPECT_EQ(std::stoi(line.substr(0, 10)), &line - &lines[0]);
    EXPECT_NO_THROW(static_cast<void>(std::stod(line.substr(10, 12))));
    for (int item = 0; item < 2; ++item) {
      const std::string code = line.substr(22 + 3 * static_cast<std::size_t>(item), 3);
      EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
    }
  }
}

TEST_F(WinstepsFiles, TheControlFileDescribesTheDataFile) {
  ItemAnalysisOutput output(*run_);
  const fs::path data = folder_ / "run.dat";
  ASSERT_EQ(output.WriteWinstepsControl(0, folder_ / "run.con", data), 0);
  const std::string text = test::ReadFileBytes(folder_ / "run.con");
  ASSERT_EQ(text.front(), '\n');
  const std::vector<std::string> expected = {
      "&INST", "TITLE='T1-Form A'", "DATA='" + data.string() + "'",
      "ISFILE='" + (folder_ / "run_ISF.dat").string() + "'", "NAME1=1", "NAMELEN=10", "PWEIGHT=$S11W12",
      "ITEM1=23", "XWIDE=3", "CODES=000001002", "NI=2", "PERSON=STUDENT", "ITEM=item", "MODELS=R", "GROUPS=0",
      "STBIAS=Y", "UMEAN=0", "TABLES=1110110011011100010110101", "&END", "A", "B", "END NAMES"};
  EXPECT_EQ(Lines(text.substr(1)), expected);

  // A form of MC items only lists no codes; a path with an apostrophe is quoted with
  // double quotes.
  ASSERT_EQ(output.WriteWinstepsControl(1, folder_ / "mc.con", folder_ / "o'neil.dat"), 0);
  const std::vector<std::string> mc = Lines(test::ReadFileBytes(folder_ / "mc.con").substr(1));
  EXPECT_EQ(mc[3], "ISFILE=\"" + (folder_ / "o'neil_ISF.dat").string() + "\"");
  EXPECT_EQ(mc[9], "NI=1");
  EXPECT_EQ(std::count(mc.begin(), mc.end(), "A"), 1);
}

TEST_F(WinstepsFiles, WithoutAWeightVariableEveryWeightIsOne) {
  run_->GetAnalysisSpec().ClearWeightVariable();
  ItemAnalysisOutput output(*run_);
  ASSERT_EQ(output.WriteWinstepsData(0, folder_ / "run.dat"), 0);
  for (const std::string& line : Lines(test::ReadFileBytes(folder_ / "run.dat").substr(1))) {
    EXPECT_EQ(line.substr(10, 12), "      1.0000");
  }
}

TEST_F(WinstepsFiles, TheCommandAsksForBothFiles) {
  ItemAnalysisOutput output(*run_);
  test::ScriptedPrompter prompter;
  // The control file in a folder that is not there, then a good one; the data dialog
  // cancelled: the data file cannot be written, and the control file is not either.
  test::RecordingChooser chooser({folder_ / "nowhere" / "run.con", folder_ / "run.con"});
  Table& table = output.WinstepsOutput(chooser, prompter);
  EXPECT_EQ(CellText(table, 0), "Unable to write data file");
  EXPECT_FALSE(output.Succeeded());
  EXPECT_FALSE(fs::exists(folder_ / "run.con"));
  EXPECT_EQ(chooser.titles, (std::vector<std::string>{"Name of Winsteps control file", "Name of Winsteps control file",
                                                      "Name of Winsteps data file"}));
  EXPECT_EQ(chooser.extensions.back(), "dat");
  EXPECT_EQ(chooser.filters.back(), "*.dat");
  ASSERT_EQ(prompter.messages.size(), 1u);
  EXPECT_EQ(prompter.messages[0], "Unable to open file " + (folder_ / "nowhere" / "run.con").string() + ".  Try again?");
  EXPECT_FALSE(fs::exists(folder_ / "nowhere"));

  test::RecordingChooser cancel;
  EXPECT_EQ(CellText(output.WinstepsOutput(cancel, prompter), 0), "Winsteps output canceled by user");
  test::RecordingChooser both({folder_ / "run.con", folder_ / "run.dat"});
  EXPECT_EQ(CellText(output.WinstepsOutput(both, prompter), 0), "Winsteps data and control files written");
  EXPECT_TRUE(fs::exists(folder_ / "run.con"));
}

TEST_F(WinstepsFiles, AFailedWriteLeavesTheFileThatWasThere) {
  test::WriteText(folder_ / "run.dat", "earlier");
  ItemAnalysisOutput output(*run_);
  {
    TinyFileLimit limit;
    Table& table = output.WriteWinstepsFiles(0, folder_ / "run.dat", folder_ / "run.con", true);
    EXPECT_EQ(CellText(table, 0), "Unable to write data file");
  }
  EXPECT_FALSE(output.Succeeded());
  EXPECT_EQ(test::ReadFileBytes(folder_ / "run.dat"), "earlier");
  EXPECT_FALSE(fs::exists(folder_ / "run.con"));
  // Nothing of the attempt is left in the folder.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder_.path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(SafeOutputFile, CheckingAPathChangesNothing) {
  test::ScratchFolder folder("qv-safe-output");
  EXPECT_TRUE(SafeOutputFile::IsWritable(folder / "new.xml"));
  EXPECT_FALSE(fs::exists(folder / "new.xml"));
  test::WriteText(folder / "old.xml", "kept");
  EXPECT_TRUE(SafeOutputFile::IsWritable(folder / "old.xml"));
  EXPECT_EQ(test::ReadFileBytes(folder / "old.xml"), "kept");
  EXPECT_FALSE(SafeOutputFile::IsWritable(folder / "missing" / "new.xml"));
  EXPECT_FALSE(SafeOutputFile::IsWritable(folder.path()));
  EXPECT_FALSE(SafeOutputFile::IsWritable(""));
  // A relative path is taken against the definition's folder.
  EXPECT_EQ(ResolveAgainst("/data/defs", "out/r.xml"), fs::path("/data/defs/out/r.xml"));
  EXPECT_EQ(ResolveAgainst("/data/defs", "/abs/r.xml"), fs::path("/abs/r.xml"));
  EXPECT_EQ(ResolveAgainst("/data/defs", ""), fs::path());
}

// The XML results of the instrument's analysis, through the command's dialog.
class XmlResultsFile : public ::testing::Test {
 protected:
  XmlResultsFile() {
    db_ = test::MakeInstrumentDatabase();
    auto spec = std::make_unique<AnalysisSpec>(db_.get());
    test::UseInstrumentDesign(*spec);
    test::AddInstrumentForms(*spec);
    spec->xmlOutputFile = "before.xml";
    run_ = std::make_unique<ItemAnalysisModel>(std::move(spec));
    EXPECT_EQ(run_->Run(), 0);
  }

  test::ScratchFolder folder_{"qv-xml-results"};
  std::unique_ptr<CEADDatabase> db_;
  std::unique_ptr<ItemAnalysisModel> run_;
  test::ScriptedPrompter prompter_;
};

TEST_F(XmlResultsFile, TheCommandWritesTheDocumentWhole) {
  ItemAnalysisOutput output(*run_);
  const fs::path path = folder_ / "results.xml";
  test::RecordingChooser chooser({path});
  Table& table = output.XmlOutput(chooser, prompter_);
  ASSERT_TRUE(output.Succeeded()) << CellText(table, 0);
  const std::string text = test::ReadFileBytes(path);
  EXPECT_EQ(CellText(table, 0), std::to_string(text.size()) + " characters written to file");
  EXPECT_EQ(chooser.titles[0], "Write output as XML Item Bank Document");
  EXPECT_EQ(chooser.extensions[0], "xml");
  EXPECT_EQ(chooser.filters[0], "*.xml");
  EXPECT_EQ(run_->GetAnalysisSpec().xmlOutputFile, path.string());
  ASSERT_EQ(text.rfind("\n<qapassmnt>", 0), 0u);
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadText(text));
  EXPECT_EQ(doc.Root().SelectNodes("//analysisdata").GetLength(), 2);
  EXPECT_FALSE(doc.Root().SelectSingleNode("//genatt[@name='xmloutputfile']").IsNull());
}

TEST_F(XmlResultsFile, CancelledOrUnwritable) {
  ItemAnalysisOutput output(*run_);
  test::RecordingChooser cancel;
  EXPECT_EQ(CellText(output.XmlOutput(cancel, prompter_), 0), "XML output canceled by user");
  EXPECT_EQ(run_->GetAnalysisSpec().xmlOutputFile, "before.xml");
  // A folder that is not there brings the question back; cancelling then gives the
  // cancel message.
  test::RecordingChooser nowhere({folder_ / "nowhere" / "r.xml"});
  EXPECT_EQ(CellText(output.XmlOutput(nowhere, prompter_), 0), "XML output canceled by user");
  EXPECT_EQ(nowhere.titles.size(), 2u);
  ASSERT_EQ(prompter_.messages.size(), 1u);
  // Accepted but the file cannot be made there.
  EXPECT_EQ(CellText(output.WriteXmlResults(folder_ / "nowhere" / "r.xml", true), 0),
            "Unable to open specified output file");
  // A write that fails on the way leaves the earlier file.
  test::WriteText(folder_ / "r.xml", "earlier");
  {
    TinyFileLimit limit;
    EXPECT_EQ(CellText(output.WriteXmlResults(folder_ / "r.xml", true), 0), "Unable to write specified output file");
  }
  EXPECT_FALSE(output.Succeeded());
  EXPECT_EQ(test::ReadFileBytes(folder_ / "r.xml"), "earlier");
}

TEST_F(XmlResultsFile, TheDetailedReportHasATitleRowPerForm) {
  Table& report = run_->BuildDetailedReport();
  std::vector<int> titles;
  for (int r = 0; r < report.GetRowCount(); ++r) {
    const std::string text = CellText(report, r);
    if (text.rfind("Detailed Item Report for Form ", 0) == 0) titles.push_back(r);
  }
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0], 0);
  EXPECT_EQ(CellText(report, titles[0]), "Detailed Item Report for Form 0");
  EXPECT_EQ(CellText(report, titles[1]), "Detailed Item Report for Form 1");
  EXPECT_EQ(CellText(report, 1), "Item ID: M1-ID");
}

}  // namespace
}  // namespace qv
