// The kit's start-up and teardown, and every failure the bridge's exports report, each
// with its text.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cfloat>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dataferry/DataFerry.h"
#include "dataferry/DataFerryMessages.h"
#include "dataferry/KitImportReader.h"
#include "dataferry/KitPromptFrame.h"
#include "dataferry/KitSession.h"
#include "dataferry/tests/DataFerryTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
namespace msg = dataferry_messages;

// A kit folder of modules copied under the names the bridge looks for.
class KitFolder {
 public:
  // name in the folder -> module file
  explicit KitFolder(const std::map<std::string, fs::path>& modules) : folder_("dataferry-kit") {
    for (const auto& [name, source] : modules) fs::copy_file(source, folder_ / name);
  }
  std::string Path() const { return folder_.path().string() + "/"; }
  const test::ScratchFolder& Scratch() const { return folder_; }

 private:
  test::ScratchFolder folder_;
};

std::map<std::string, fs::path> WholeKit() {
  return {{"indata8.so", test::KitModule("indata8.so")},
          {"express8.so", test::KitModule("express8.so")},
          {"parser8.so", test::KitModule("parser8.so")}};
}

std::map<std::string, fs::path> KitWith(const std::string& name, const fs::path& module) {
  auto modules = WholeKit();
  if (module.empty()) {
    modules.erase(name);
  } else {
    modules[name] = module;
  }
  return modules;
}

struct StartCase {
  const char* what;
  std::map<std::string, fs::path> modules;
  int code;
  std::string_view text;
};

TEST(KitSessionStart, EveryFailureHasItsCodeAndText) {
  const std::vector<StartCase> cases = {
      {"no indata", KitWith("indata8.so", {}), -1, msg::kCannotLoadIndata},
      {"no express", KitWith("express8.so", {}), -1, msg::kCannotLoadExpress},
      {"no parser", KitWith("parser8.so", {}), -1, msg::kCannotLoadParser},
      {"old indata", KitWith("indata8.so", test::TestKitModule("old_indata")), -2, msg::kIndataOutOfDate},
      {"old express", KitWith("express8.so", test::TestKitModule("old_express")), -2, msg::kExpressOutOfDate},
      {"old parser", KitWith("parser8.so", test::TestKitModule("old_parser")), -2, msg::kParserOutOfDate},
      {"parser refuses", KitWith("parser8.so", test::TestKitModule("refusing_parser")), -3,
       msg::kParserNotInitialized},
      {"input refuses", KitWith("indata8.so", test::TestKitModule("refusing_indata")), -4,
       msg::kInputSystemNotInitialized},
      // A module without the entry points the bridge calls is no module of the kit.
      {"express lacks its entries", KitWith("express8.so", test::KitModule("parser8.so")), -1,
       msg::kCannotLoadExpress},
  };
  const fs::path before = fs::current_path();
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    KitFolder kit(c.modules);
    {
      KitPromptFrame host(nullptr, false);
      KitSession session;
      EXPECT_EQ(session.Open(kit.Path(), &host), c.code);
      EXPECT_FALSE(session.IsActive());
      EXPECT_EQ(session.GetErrorText(), c.text);
    }
    EXPECT_EQ(KitSession::GetSessionCount(), 0);
    // The export reports the same text.
    CEADDatabase* slot = nullptr;
    EXPECT_EQ(DFFileImport(&slot, nullptr, kit.Path().c_str()), -1);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(std::string(DFGetLastErrorMessage()), std::string(msg::kImportNotWorking) + std::string(c.text));
    EXPECT_EQ(fs::current_path(), before);
  }
}

TEST(KitSessionStart, AModuleThatIsNoLibraryCannotBeLoaded) {
  KitFolder kit(KitWith("indata8.so", {}));
  std::ofstream(kit.Scratch() / "indata8.so") << "not a library";
  KitPromptFrame host(nullptr, false);
  KitSession session;
  EXPECT_EQ(session.Open(kit.Path(), &host), -1);
  EXPECT_EQ(session.GetErrorText(), msg::kCannotLoadIndata);
}

TEST(KitSessionStart, TheOlderExpressModuleServesWhenItIsTheOnlyOne) {
  auto modules = KitWith("express8.so", {});
  modules["express7.so"] = test::KitModule("express8.so");
  KitFolder kit(modules);
  const auto outcome = test::ImportFile(test::TestDataPath("dataferry/fixture.csv"), "", kit.Path());
  EXPECT_EQ(outcome.code, 0) << outcome.lastError;
  EXPECT_NE(outcome.database, nullptr);
}

TEST(KitSessionStart, AFolderWithoutItsSeparatorFindsNoModule) {
  std::string folder = test::KitFolder();
  folder.pop_back();
  KitPromptFrame host(nullptr, false);
  KitSession session;
  EXPECT_EQ(session.Open(folder, &host), -1);
  EXPECT_EQ(session.GetErrorText(), msg::kCannotLoadIndata);
}

TEST(KitSessionStart, AFailedStartIsTriedAgainAndTheLastSessionUnloads) {
  {
    KitPromptFrame host(nullptr, false);
    KitSession failed;
    EXPECT_EQ(failed.Open("/nonexistent/", &host), -1);
  }
  EXPECT_EQ(KitSession::GetSessionCount(), 0);
  KitPromptFrame host(nullptr, false);
  KitSession first;
  ASSERT_EQ(first.Open(test::KitFolder(), &host), 0);
  {
    KitSession second;
    ASSERT_EQ(second.Open(test::KitFolder(), &host), 0);
    EXPECT_EQ(KitSession::GetSessionCount(), 2);
  }
  EXPECT_EQ(KitSession::GetSessionCount(), 1);
  first.End();
  EXPECT_EQ(KitSession::GetSessionCount(), 0);
  EXPECT_FALSE(first.IsActive());
}

TEST(KitSessionInput, ACancelledChoiceOpensNothing) {
  test::KitAnswer cancelled(";");
  KitPromptFrame host(nullptr, false);
  KitSession session;
  ASSERT_EQ(session.Open(test::KitFolder(), &host), 0);
  EXPECT_EQ(session.OpenInput(), nullptr);
  EXPECT_EQ(session.GetErrorText(), msg::kUnableToRun);
}

TEST(KitPromptFrame, AnswersTheFormattedVariablesQuestionWhateverItsCase) {
  const std::vector<std::pair<std::string, bool>> captions = {
      {"Create extra formatted variables?", true},
      {"CREATE EXTRA FORMATTED VARIABLES?", true},
      {"create Extra formatted Variables?", true},
      {"Create extra formatted variables", false},
      {"Replace the file?", false},
      {"", false},
  };
  KitPromptFrame prompt(nullptr, true);
  KitPromptFrame host(nullptr, false);
  for (const auto& [caption, answered] : captions) {
    EXPECT_EQ(KitPromptFrame::IsFormattedQuestion(caption), answered) << caption;
    // With no application to show a box in, a question nobody answers is a no.
    EXPECT_EQ(prompt.Ask(caption, "text"), answered ? 1 : 0) << caption;
    EXPECT_EQ(host.Ask(caption, "text"), 0) << caption;
  }
}

TEST(KitPromptFrame, SplitsTheAnswerAtItsLastSemicolon) {
  std::string path;
  std::string format;
  KitPromptFrame::SplitAnswer("/a;b/file.dat;sav", path, format);
  EXPECT_EQ(path, "/a;b/file.dat");
  EXPECT_EQ(format, "sav");
  KitPromptFrame::SplitAnswer("/data/file.dta", path, format);
  EXPECT_EQ(path, "/data/file.dta");
  EXPECT_EQ(format, "");
}

TEST(KitSessionInput, TheKitsFormattedVariablesAreTextAndNotImported) {
  test::KitAnswer answer(test::TestDataPath("dataferry/fixture.sav").string() + ";");
  KitPromptFrame host(nullptr, false);
  KitSession session;
  ASSERT_EQ(session.Open(test::KitFolder(), &host), 0);
  KitDatabase* db = session.OpenInput();
  ASSERT_NE(db, nullptr);
  KitImportReader reader(db, session);
  const auto& variables = reader.GetVariables();
  ASSERT_FALSE(variables.empty());
  EXPECT_EQ(variables.back().name, "GRADE_FMT");
  EXPECT_TRUE(variables.back().isCharacter);
  CEADDatabase database;
  ASSERT_EQ(reader.BuildDatabase(database), 0);
  EXPECT_EQ(database.FindVariable("GRADE_FMT"), -1);
  EXPECT_EQ(variables.back().databaseIndex, -1);
}

TEST(DataFerryImport, EveryFailureSaysWhy) {
  test::ScratchFolder folder("dataferry");
  const auto garbage = folder.Add("garbage.sav", "this is no SPSS file");
  const auto empty = folder.Add("empty.csv", "");
  KitFolder throwing(KitWith("indata8.so", test::TestKitModule("throwing_indata")));
  struct Case {
    const char* what;
    fs::path path;
    std::string kit;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {"not a file of its kind", garbage, test::KitFolder(), msg::kCannotOpenFile},
      {"no such file", folder / "absent.dta", test::KitFolder(), msg::kCannotOpenFile},
      {"no variables", empty, test::KitFolder(), msg::kUnableToOpen},
      {"the kit fails while reading", test::TestDataPath("dataferry/fixture.csv"), throwing.Path(),
       msg::kImportFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto outcome = test::ImportFile(c.path, "", c.kit);
    EXPECT_EQ(outcome.code, -1);
    EXPECT_EQ(outcome.database, nullptr);
    EXPECT_EQ(outcome.lastError, c.text);
    EXPECT_EQ(KitSession::GetSessionCount(), 0);
  }
}

TEST(DataFerryImport, AFullSlotIsLeftAsItIs) {
  CEADDatabase existing;
  CEADDatabase* slot = &existing;
  EXPECT_EQ(DFFileImport(&slot, nullptr, test::KitFolder().c_str()), -1);
  EXPECT_EQ(slot, &existing);
  EXPECT_EQ(std::string(DFGetLastErrorMessage()), msg::kDatabaseNotEmpty);
}

TEST(DataFerryImport, ACancelledDialogGives111AndKeepsTheLastError) {
  CEADDatabase existing;
  CEADDatabase* full = &existing;
  DFFileImport(&full, nullptr, test::KitFolder().c_str());
  test::KitAnswer cancelled("");
  CEADDatabase* slot = nullptr;
  EXPECT_EQ(DFFileImport(&slot, nullptr, test::KitFolder().c_str()), 111);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(std::string(DFGetLastErrorMessage()), msg::kDatabaseNotEmpty);
  EXPECT_EQ(DFFileExport(&existing, nullptr, test::KitFolder().c_str()), 111);
  EXPECT_EQ(std::string(DFGetLastErrorMessage()), msg::kDatabaseNotEmpty);
}

TEST(DataFerryExport, EveryFailureSaysWhy) {
  auto source = test::ImportFile(test::TestDataPath("dataferry/fixture.csv"));
  ASSERT_EQ(source.code, 0);
  CEADDatabase& db = *source.database;
  test::ScratchFolder folder("dataferry");
  KitFolder throwing(KitWith("indata8.so", test::TestKitModule("throwing_indata")));

  EXPECT_EQ(DFFileExport(nullptr, nullptr, test::KitFolder().c_str()), -1);
  EXPECT_EQ(std::string(DFGetLastErrorMessage()), msg::kNoDatabase);

  EXPECT_EQ(test::ExportFile(db, folder / "out.sav", "sav", "/nonexistent/"),
            std::make_pair(-1, std::string(msg::kImportNotWorking) + std::string(msg::kCannotLoadIndata)));
  EXPECT_EQ(test::ExportFile(db, folder / "no-such-folder" / "out.sav", "sav"),
            std::make_pair(-1, std::string(msg::kCannotOpenFile)));
  EXPECT_EQ(test::ExportFile(db, folder / "out.sas7bdat", "sas7bdat"),
            std::make_pair(-1, std::string(msg::kCannotOpenFile)));
  EXPECT_EQ(test::ExportFile(db, folder / "out.csv", "csv", throwing.Path()),
            std::make_pair(-1, std::string(msg::kExportUnknown)));
  // A write that fails inside the kit reports the kit's own reason.
  const auto [code, text] = test::ExportFile(db, "/dev/full", "csv");
  EXPECT_EQ(code, -1);
  EXPECT_EQ(text.rfind("The kit cannot write /dev/full", 0), 0u) << text;
  EXPECT_EQ(KitSession::GetSessionCount(), 0);
}

TEST(DataFerryVersion, IsOneInEveryState) {
  EXPECT_EQ(DFVersion(), 1.0);
  CEADDatabase* slot = nullptr;
  DFFileImport(&slot, nullptr, "/nonexistent/");
  EXPECT_EQ(DFVersion(), 1.0);
  const auto outcome = test::ImportFile(test::TestDataPath("dataferry/fixture.csv"));
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(DFVersion(), 1.0);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The reader takes single values from a variable's value list, the later of two labels of
// one value winning, and passes over ranges.
TEST(KitImportReaderLabels, TakesSingleValuesAndPassesOverRanges) {
  test::KitAnswer answer(test::TestDataPath("dataferry/fixture.csv").string() + ";");
  KitPromptFrame host(nullptr, false);
  KitSession session;
  ASSERT_EQ(session.Open(test::KitFolder(), &host), 0);
  KitDatabase* db = session.OpenInput();
  ASSERT_NE(db, nullptr);
  KitSymbol* first = session.NextVariable(db, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  double low = 1;
  double high = 5;
  double two = 2;
  char range[] = "one to five";
  char early[] = "two, first said";
  char late[] = "two";
  KitValueLabelNode nodes[3] = {{&nodes[1], 2, &low, &high, range},
                                {&nodes[2], kKitSingleValue, &two, &two, early},
                                {nullptr, kKitSingleValue, &two, &two, late}};
  first->valueList = nodes;
  KitImportReader reader(db, session);
  const KitImportVariable& grade = reader.GetVariables().front();
  EXPECT_TRUE(grade.hasLabels);
  EXPECT_EQ(grade.labels.GetCount(), 1u);
  ASSERT_NE(grade.labels.Lookup(2), nullptr);
  EXPECT_EQ(*grade.labels.Lookup(2), "two");
  EXPECT_EQ(grade.labels.Lookup(1), nullptr);
  // The storage of the first pass: GRADE holds codes 1 to 9 and a missing value.
  EXPECT_EQ(reader.StorageType(0), 'B');
  EXPECT_EQ(reader.GetRecordCount(), 8);
}

}  // namespace
}  // namespace qv
