#include "classicstat/xml/BatchAnalysisModel.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "classicstat/xml/tests/DefinitionFixture.h"
#include "data/formats/FilePath.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::DefinitionFolder;
using test::Replaced;

std::string CellText(Table& table, int row, int column) {
  const TableCell* cell = table.GetRowIfExists(row).GetCellIfExists(column);
  return cell != nullptr && !cell->IsEmpty() ? cell->GetText() : std::string();
}

std::string Full(const fs::path& path) { return FilePath(path.string()).GetFullPath(true); }

// The instrument's definition, writing its results to results/<name>.
std::string DefinitionWritingTo(const std::string& name) {
  return Replaced(test::InstrumentDefinitionText(), "results/instrument-results.xml", "results/" + name);
}

std::unique_ptr<BatchAnalysisModel> MakeBatch(const std::vector<fs::path>& files, int action = BatchRunSpec::kRunFromFile) {
  auto spec = std::make_unique<BatchRunSpec>();
  spec->SetAction(action);
  for (const fs::path& file : files) spec->AddFile(file.string());
  spec->Ready = 1;
  return std::make_unique<BatchAnalysisModel>(std::move(spec), nullptr, 3);
}

TEST(BatchAnalysisModel, TwentyDefinitionsGiveOneRowEachAndFailuresStopNoOther) {
  DefinitionFolder dir;
  std::vector<fs::path> files;
  for (int i = 0; i < 20; ++i) {
    std::string text = DefinitionWritingTo("r" + std::to_string(i) + ".xml");
    // The 5th definition cannot be read (its items are not declared), the 9th reads but
    // its analysis fails (terciles with two forms); the others are the instrument's.
    if (i == 4) text = Replaced(text, "<formitem id=\"M4-ID\"", "<formitem id=\"M9-ID\"");
    if (i == 8) text = Replaced(text, "\"includetertiles\" value=\"no\"", "\"includetertiles\" value=\"yes\"");
    files.push_back(dir.Write("def" + std::to_string(i) + ".xml", text));
  }
  auto batch = MakeBatch(files);
  EXPECT_EQ(batch->GetSpec()->OutputChannelNumber, 3);
  EXPECT_EQ(batch->GetTitle(), "IA Batch Model");
  EXPECT_EQ(batch->GetShortName(), "IABatch");
  ASSERT_EQ(batch->Run(), 0);
  EXPECT_EQ(batch->GetRunState(), 1);
  Table& table = batch->GetResultTable();
  EXPECT_EQ(CellText(table, 0, 0), "Batch Item Analyses");
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const int row = i + 1;
    const fs::path results = dir / "results" / ("r" + std::to_string(i) + ".xml");
    EXPECT_EQ(CellText(table, row, 0), Full(files[static_cast<std::size_t>(i)]));
    if (i == 4) {
      EXPECT_EQ(CellText(table, row, 1), "Unable to read input");
      EXPECT_EQ(CellText(table, row, 2), "Failed");
      EXPECT_FALSE(fs::exists(results));
    } else if (i == 8) {
      EXPECT_EQ(CellText(table, row, 1), Full(results));
      EXPECT_EQ(CellText(table, row, 2), "Input read but run failed");
      EXPECT_FALSE(fs::exists(results));
    } else {
      EXPECT_EQ(CellText(table, row, 1), Full(results));
      EXPECT_EQ(CellText(table, row, 2), "Succeeded");
      EXPECT_TRUE(fs::exists(results));
    }
  }
  EXPECT_TRUE(CellText(table, 21, 0).empty());
}

TEST(BatchAnalysisModel, WinstepsFilesOfADefinitionAreWrittenBesideIt) {
  DefinitionFolder dir;
  std::string text = Replaced(test::InstrumentDefinitionText(), "\"winstepsoutput\" value=\"NO\"",
                              "\"winstepsoutput\" value=\"YES\"");
  text = Replaced(text, "\"winstepsconfile\" value=\"\"", "\"winstepsconfile\" value=\"results/run.con\"");
  text = Replaced(text, "\"winstepsdatfile\" value=\"\"", "\"winstepsdatfile\" value=\"results/run.dat\"");
  auto batch = MakeBatch({dir.Write("winsteps.xml", text)});
  ASSERT_EQ(batch->Run(), 0);
  EXPECT_EQ(CellText(batch->GetResultTable(), 1, 2), "Succeeded");
  // Form 1 of the definition: one data line per record, five items.
  const std::string data = test::ReadFileBytes(dir / "results" / "run.dat");
  EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 309);
  EXPECT_EQ(data.find('\n', 1) - 1, 22u + 5u * 3u);
  const std::string control = test::ReadFileBytes(dir / "results" / "run.con");
  EXPECT_NE(control.find("\nTITLE='MATH8-Form 1'\nDATA='" + (dir / "results" / "run.dat").string() + "'\n"),
            std::string::npos);
  EXPECT_NE(control.find("\nNI=5\n"), std::string::npos);
}

TEST(BatchAnalysisModel, ARowSucceedsOnlyWhenItsFilesWereWritten) {
  DefinitionFolder dir;
  auto batch = MakeBatch({dir.WriteInstrument()});
  {
    // The definition reads, and the analysis runs, but no file can be written.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    tiny.rlim_cur = 1;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    EXPECT_EQ(batch->Run(), 0);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
  }
  EXPECT_EQ(CellText(batch->GetResultTable(), 1, 2), "Failed");
  EXPECT_FALSE(fs::exists(dir / "results" / "instrument-results.xml"));
}

TEST(BatchAnalysisModel, ThreeFilesOfWhichTheSecondCannotBeRead) {
  DefinitionFolder dir;
  const std::vector<fs::path> files = {dir.Write("a.xml", DefinitionWritingTo("a.xml")), dir / "missing.xml",
                                       dir.Write("c.xml", DefinitionWritingTo("c.xml"))};
  auto batch = MakeBatch(files);
  ASSERT_EQ(batch->Run(), 0);
  Table& table = batch->GetResultTable();
  EXPECT_EQ(CellText(table, 1, 2), "Succeeded");
  EXPECT_EQ(CellText(table, 2, 1), "Unable to read input");
  EXPECT_EQ(CellText(table, 2, 2), "Failed");
  EXPECT_EQ(CellText(table, 3, 2), "Succeeded");
}

TEST(BatchAnalysisModel, ACancelEndsTheBatch) {
  DefinitionFolder dir;
  auto batch = MakeBatch({dir.Write("a.xml", DefinitionWritingTo("a.xml")), dir.Write("b.xml", DefinitionWritingTo("b.xml"))});
  batch->Cancel();
  EXPECT_EQ(batch->Run(), 2);
  Table& table = batch->GetResultTable();
  EXPECT_FALSE(CellText(table, 1, 2).empty());
  EXPECT_TRUE(CellText(table, 2, 0).empty());
  EXPECT_FALSE(fs::exists(dir / "results" / "b.xml"));
}

TEST(BatchAnalysisModel, TheOtherActionsReportWhatWasDone) {
  struct Case {
    int action;
    const char* text;
  };
  for (const Case& c : {Case{BatchRunSpec::kDefine, "Defined a run"}, Case{BatchRunSpec::kEdit, "Edited a run"},
                        Case{BatchRunSpec::kValidate, "Validated run specification(s)"}, Case{7, "Unknown action."}}) {
    SCOPED_TRACE(c.action);
    auto batch = MakeBatch({}, c.action);
    ASSERT_EQ(batch->Run(), 0);
    Table& table = batch->GetResultTable();
    EXPECT_EQ(CellText(table, 0, 0), "Batch Item Analyses");
    EXPECT_EQ(CellText(table, 1, 0), c.text);
  }
  // A run of no files: the title row alone.
  auto empty = MakeBatch({});
  ASSERT_EQ(empty->Run(), 0);
  EXPECT_TRUE(CellText(empty->GetResultTable(), 1, 0).empty());
}

}  // namespace
}  // namespace qv
