#include "app/ProcedureCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "app/BatchProcessor.h"
#include "app/HelpRouting.h"
#include "app/ProcedureCommands.h"
#include "app/ProcedureFactory.h"
#include "app/QvDoc.h"
#include "app/tests/BatchFixtures.h"
#include "app/tests/BatchTestSupport.h"
#include "data/language/Keywords.h"
#include "estimation/run/BaseModel.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/spec/ModelSpec.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/FactoryRegistration.h"
#include "tests/support/FrameTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// --- The worked example of the contributor page --------------------------------------

// Stands in for the class the contributor page has a contributor write, so that the
// page's catalog row compiles here as it would in the catalog.
class PoissonRegressionModel : public qvBaseModel {
 public:
  PoissonRegressionModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
      : qvBaseModel(status), spec_(std::move(spec)) {}
  std::int16_t Run() override { return 0; }
  bool GetReady() const override { return false; }
  void ClearReady() override {}
  bool HasResults() const override { return false; }
  std::string GetTitle() const override { return {}; }
  std::string GetShortName() const override { return {}; }
  RunSpec* GetSpec() override { return spec_.get(); }
  OutputChannel* GetOutputChannel() override { return nullptr; }
  void SetOutputChannel(OutputChannel*) override {}
  void BeginRun() override {}

 private:
  std::unique_ptr<ModelSpec> spec_;
};

// The row between the page's "catalog row" markers, taken out of the page by the build
// (ExtractPageCatalogRow.cmake): it compiles only as long as its field names, their order
// and their types are the catalog struct's.
constexpr ProcedureCatalogRow kWorkedExampleRows[] = {
#include "ContributingCatalogRow.inc"
};

// The fields the page's table lists, in its order: a designated initializer of every
// one of them compiles only if each is a field of the struct and the order is the
// struct's.
#define QV_CATALOG_FIELD(name) .name = {},
[[maybe_unused]] constexpr ProcedureCatalogRow kEveryListedField{
#include "ContributingCatalogFields.inc"
};
#undef QV_CATALOG_FIELD
#define QV_CATALOG_FIELD(name) +1
constexpr int kListedFieldCount = 0
#include "ContributingCatalogFields.inc"
    ;
#undef QV_CATALOG_FIELD

// The number of fields of an aggregate: the most initializers it takes.
struct AnyField {
  template <class T>
  constexpr operator T() const {
    return T{};
  }
};
template <class T, class... Fields>
constexpr int FieldCount() {
  if constexpr (requires { T{Fields{}..., AnyField{}}; }) {
    return FieldCount<T, Fields..., AnyField>();
  } else {
    return static_cast<int>(sizeof...(Fields));
  }
}
static_assert(kListedFieldCount == FieldCount<ProcedureCatalogRow>(),
              "the contributor page's table of catalog fields lists every field of ProcedureCatalogRow");

// --- Independent expectations --------------------------------------------------------

// The codes the procedure table has always built: 1 to 27 but 4, 8 and 24, 43 to 49, and
// the codes of this system's own for the random-effects regression (51) and the ordered
// probit (52).
std::set<int> TableCodes() {
  std::set<int> codes;
  for (int code = 1; code <= 27; ++code) {
    if (code != 4 && code != 8 && code != 24) codes.insert(code);
  }
  for (int code = 43; code <= 49; ++code) codes.insert(code);
  codes.insert({51, 52});
  return codes;
}

// The PROC names of the batch language and the codes their procedures record; PVREG is
// read but names no procedure.
const std::map<std::string, int> kProcCodes = {{"MMLMEANS", 11}, {"MMLMEANSSEP", 23}, {"DESCR", 7},
                                               {"FREQ", 20},     {"MMLREG", 1},       {"PVMEANS", 18},
                                               {"VESKTAB", 6},   {"TIRNTAB", 10}};

bool IsMenuRow(const ProcedureCatalogRow& row) { return row.commandId != 0 && row.menu != CommandMenu::kNone; }

std::unique_ptr<CEADDatabase> SmallDatabase() {
  return test::MakeValueDatabase({"Y", "X"}, {{1.0, 2.0}, {2.0, 3.0}, {4.0, 1.0}});
}

// --- The catalog ----------------------------------------------------------------------

TEST(ProcedureCatalog, EveryRowWithABuilderBuildsAProcedureThatRecordsItsCode) {
  auto db = SmallDatabase();
  for (const ProcedureCatalogRow& row : ProcedureCatalog()) {
    SCOPED_TRACE(std::string(row.procedureClass) + " " + std::to_string(row.commandId));
    if (row.builder == nullptr) {
      EXPECT_FALSE(row.builtForTypeCode);
      continue;
    }
    auto spec = std::make_unique<ModelSpec>(db.get());
    // As the row's command starts it: with the code the command gives first, else with a
    // code no procedure has, so that only the procedure itself can record its own. (The
    // descriptive statistics by groups record theirs when they run, and their command
    // gives it first.)
    spec->TypeCode = static_cast<std::int16_t>(row.typeFirst != 0 ? row.typeFirst : -1);
    ModelSpec* raw = spec.get();
    RunStatusBlock status;
    std::unique_ptr<qvBaseModel> procedure = row.builder(std::move(spec), &status);
    ASSERT_NE(procedure, nullptr);
    EXPECT_EQ(procedure->GetSpec(), raw);
    // The MML means built for the batch files' code 11 record the menu's 13.
    EXPECT_EQ(raw->TypeCode, row.typeCode == 11 ? 13 : row.typeCode);
    EXPECT_EQ(raw->GetDatabase(), db.get());
  }
}

TEST(ProcedureCatalog, IdsCodesAndProcNamesAreUniqueWhereTheyMustBe) {
  std::set<int> commandIds;
  std::set<int> factoryCodes;
  std::set<int> procKeywords;
  for (const ProcedureCatalogRow& row : ProcedureCatalog()) {
    SCOPED_TRACE(std::string(row.procedureClass) + " " + std::to_string(row.commandId));
    if (row.commandId != 0) {
      EXPECT_TRUE(commandIds.insert(row.commandId).second);
      EXPECT_FALSE(row.menuPath.empty());
    } else {
      // A row without a command is a procedure the factory builds for its code.
      EXPECT_TRUE(row.builtForTypeCode);
      EXPECT_EQ(row.menu, CommandMenu::kNone);
      EXPECT_EQ(row.helpTopic, 0);
    }
    if (row.builtForTypeCode) {
      EXPECT_GT(row.typeCode, 0);
      EXPECT_TRUE(factoryCodes.insert(row.typeCode).second) << row.typeCode;
    }
    if (row.procKeyword != kNoProcKeyword) {
      EXPECT_TRUE(procKeywords.insert(row.procKeyword).second);
      EXPECT_TRUE(row.builtForTypeCode) << "a PROC builds its procedure by its code";
    }
  }
  EXPECT_EQ(factoryCodes, TableCodes());
  const std::vector<int> codes = CatalogTypeCodes();
  EXPECT_EQ(std::set<int>(codes.begin(), codes.end()), TableCodes());
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
}

TEST(ProcedureCatalog, EveryMenuRowHasAHelpTopicAndTheHelpLookupGivesIt) {
  for (const ProcedureCatalogRow& row : ProcedureCatalog()) {
    if (row.commandId == 0) continue;
    SCOPED_TRACE(row.commandId);
    if (IsMenuRow(row)) {
      EXPECT_NE(row.helpTopic, 0);
    }
    EXPECT_EQ(LookupHelpTopic(row.commandId), row.helpTopic);
  }
  // The one command that stands twice in the help table answers with its first topic.
  EXPECT_EQ(FindCatalogRowForCommand(32911)->helpTopic, 3290);
}

TEST(ProcedureCatalog, EveryProcNameLeadsToItsRowAndBack) {
  const KeywordTable words = BatchKeywords();
  std::map<std::string, int> catalogCodes;
  for (const ProcedureCatalogRow& row : ProcedureCatalog()) {
    if (row.procKeyword == kNoProcKeyword) continue;
    const std::string name(BatchKeywordText(row.procKeyword));
    SCOPED_TRACE(name);
    ASSERT_FALSE(name.empty());
    // Name to keyword, as the batch scanner reads it.
    const auto word = std::find(words.begin(), words.end(), name);
    ASSERT_NE(word, words.end());
    const int keyword = static_cast<int>(word - words.begin());
    // Keyword to row, and the row to the same name.
    const ProcedureCatalogRow* found = FindCatalogRowForProcKeyword(keyword);
    ASSERT_EQ(found, &row);
    EXPECT_EQ(BatchKeywordText(found->procKeyword), name);
    catalogCodes[name] = row.typeCode;
  }
  EXPECT_EQ(catalogCodes, kProcCodes);
  EXPECT_EQ(FindCatalogRowForProcKeyword(batch::kPvReg), nullptr);
  EXPECT_EQ(FindCatalogRowForProcKeyword(kNoProcKeyword), nullptr);
}

// --- The tables that read the catalog agree with it -----------------------------------

class ProcedureCatalogTables : public ::testing::Test {
 protected:
  void SetUp() override { RegisterProcedureFactory(); }
  void TearDown() override { ModelFactory::Register({}); }
};

TEST_F(ProcedureCatalogTables, TheFactoryBuildsEachCodeThroughItsRow) {
  auto db = SmallDatabase();
  const std::set<int> table = TableCodes();
  for (int code = -3; code <= 60; ++code) {
    SCOPED_TRACE(code);
    const ProcedureCatalogRow* row = FindCatalogRowForTypeCode(code);
    EXPECT_EQ(row != nullptr, table.count(code) == 1);
    EXPECT_EQ(ModelFactory::BuildsTypeCode(code), row != nullptr);
    auto spec = std::make_unique<ModelSpec>(db.get());
    spec->TypeCode = static_cast<std::int16_t>(code);
    std::unique_ptr<qvBaseModel> built = ModelFactory().CreateModelForSpec(std::move(spec), nullptr);
    ASSERT_EQ(built != nullptr, row != nullptr);
    if (row == nullptr) continue;
    std::unique_ptr<qvBaseModel> direct = row->builder(std::make_unique<ModelSpec>(db.get()), nullptr);
    ASSERT_NE(direct, nullptr);
    const qvBaseModel& fromFactory = *built;
    const qvBaseModel& fromRow = *direct;
    EXPECT_EQ(typeid(fromFactory), typeid(fromRow)) << row->procedureClass;
  }
}

TEST_F(ProcedureCatalogTables, TheCommandTableIsTheCatalogsCommandRowsInOrder) {
  std::vector<const ProcedureCatalogRow*> rows;
  for (const ProcedureCatalogRow& row : ProcedureCatalog()) {
    if (row.commandId != 0) rows.push_back(&row);
  }
  const std::span<const ProcedureCommand> commands = ProcedureCommandTable();
  ASSERT_EQ(commands.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ProcedureCatalogRow& row = *rows[i];
    const ProcedureCommand& command = commands[i];
    SCOPED_TRACE(row.commandId);
    EXPECT_EQ(command.id, row.commandId);
    EXPECT_EQ(command.menuPath, row.menuPath);
    EXPECT_EQ(command.procedureClass, row.procedureClass);
    EXPECT_EQ(command.typeFirst, row.typeFirst);
    EXPECT_EQ(command.menu, row.menu);
    EXPECT_EQ(FindProcedureCommand(row.commandId), &command);
    EXPECT_EQ(FindCatalogRowForCommand(row.commandId), &row);
  }
  EXPECT_EQ(FindCatalogRowForCommand(0), nullptr);
}

TEST_F(ProcedureCatalogTables, EachCommandBuildsItsRowAndOpensItsSheet) {
  test::FrameDoc f;
  test::RecordingSheets sheets;
  ProcedureCommands commands(f.doc, f.prompter, &sheets);
  std::size_t notImplemented = 0;
  for (const ProcedureCatalogRow& row : ProcedureCatalog()) {
    if (row.commandId == 0) continue;
    SCOPED_TRACE(row.commandId);
    std::unique_ptr<qvBaseModel> procedure = BuildProcedureForCommand(row.commandId, f.doc.GetDatabase());
    ASSERT_EQ(procedure != nullptr, row.builder != nullptr);
    if (procedure == nullptr) {
      // Offered commands without a procedure say so and queue nothing.
      if (row.needs == DatasetNeed::kOpenDatabase) {
        EXPECT_TRUE(commands.OnCommand(row.commandId));
        ++notImplemented;
      }
      continue;
    }
    auto* spec = dynamic_cast<ModelSpec*>(procedure->GetSpec());
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->TypeCode, row.typeCode);
    const std::unique_ptr<qvBaseModel> byRow = row.builder(std::make_unique<ModelSpec>(f.doc.GetDatabase()), nullptr);
    const qvBaseModel& fromCommand = *procedure;
    const qvBaseModel& fromRow = *byRow;
    EXPECT_EQ(typeid(fromCommand), typeid(fromRow));

    const std::size_t opened = sheets.opened.size();
    ASSERT_TRUE(commands.OnCommand(row.commandId));
    ASSERT_EQ(sheets.opened.size(), opened + 1);
    EXPECT_EQ(sheets.opened.back().sheet, row.sheet == CommandSheet::kModelSpecificationPage
                                              ? ParamSheetHost::Sheet::kModelSpecificationPage
                                              : ParamSheetHost::Sheet::kParameterSheet);
  }
  EXPECT_EQ(f.prompter.messages, std::vector<std::string>(notImplemented, "Not yet implemented for this model"));
}

TEST_F(ProcedureCatalogTables, TheDocumentOffersACommandAsItsRowSays) {
  test::FrameDoc open;
  test::FrameDoc closed(false);
  for (const ProcedureCatalogRow& row : ProcedureCatalog()) {
    if (row.commandId == 0) continue;
    SCOPED_TRACE(row.commandId);
    const bool offered = row.needs == DatasetNeed::kOpenDatabase;
    EXPECT_EQ(CQvDoc::IsDatabaseCommand(row.commandId), offered);
    EXPECT_EQ(open.doc.IsCommandEnabled(row.commandId), std::optional<bool>(offered));
    EXPECT_EQ(closed.doc.IsCommandEnabled(row.commandId), std::optional<bool>(false));
  }
  // The withheld commands are the MML correlations, parts of the composite procedures.
  std::set<int> withheld;
  for (const ProcedureCatalogRow& row : ProcedureCatalog()) {
    if (row.needs == DatasetNeed::kWithheld) withheld.insert(row.commandId);
  }
  EXPECT_EQ(withheld, (std::set<int>{32815, 32910}));
}

// Every PROC name of the catalog in one batch step: the batch processor prepares each
// with the row's code (the test procedure writes the code it was built for to the
// journal) and the TIRN table with the variance breakdown its row's hook sets.
TEST(ProcedureCatalogBatch, EveryProcNameRunsTheCodeOfItsRow) {
  test::ScratchFolder folder{"qv-catalog-batch"};
  ASSERT_TRUE(test::WriteBatchDataset(folder / "data.qv"));
  test::ProcedureJournal journal;
  test::TestProcedureTable procedures;
  for (const int code : CatalogTypeCodes()) procedures.codes.emplace_back(code, test::TestBehaviour::kMean);
  procedures.journal = &journal;
  test::FactoryRegistration registration(procedures.Builder(), CatalogTypeCodes());

  std::string commands = "USE \"data.qv\"\n";
  std::vector<std::string> expected;
  for (const ProcedureCatalogRow& row : ProcedureCatalog()) {
    if (row.procKeyword == kNoProcKeyword) continue;
    const std::string name(BatchKeywordText(row.procKeyword));
    commands += "PROC NAME = " + name + " DEPENDENT = Y OUTPUT \"" + name + ".htm\"\n";
    std::string line = "type " + std::to_string(row.typeCode) + " filter []";
    if (name == "TIRNTAB") line += " option 3 yes [Report variance component breakdown?]";
    expected.push_back(line);
  }
  const fs::path file = folder / "commands.txt";
  test::WriteFileText(file, commands);
  BatchProcessor processor;
  EXPECT_EQ(processor.Run(file), 0);
  EXPECT_EQ(journal.runs, expected);
  EXPECT_EQ(expected.size(), kProcCodes.size());
}

// --- The contributor page -------------------------------------------------------------

fs::path ContributorPage() { return test::SourceDir() / "estimation" / "CONTRIBUTING.md"; }

// The relative link targets of a Markdown text (web addresses and anchors left out).
std::vector<std::string> RelativeLinks(const std::string& text) {
  static const std::regex link(R"(\]\(([^)\s]+)\))");
  std::vector<std::string> targets;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it) {
    const std::string target = (*it)[1];
    if (target.rfind("http", 0) == 0 || target.rfind("mailto:", 0) == 0 || target.rfind('#', 0) == 0) continue;
    targets.push_back(target);
  }
  return targets;
}

TEST(ContributorPage, TheWorkedExampleTakesTheNextFreeCodeAndAFreeCommand) {
  ASSERT_EQ(std::size(kWorkedExampleRows), 1u);
  const ProcedureCatalogRow& example = kWorkedExampleRows[0];
  const std::vector<int> codes = CatalogTypeCodes();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(example.typeCode, codes.back() + 1);
  for (const ProcedureCatalogRow& row : ProcedureCatalog()) EXPECT_NE(row.typeCode, example.typeCode);
  EXPECT_TRUE(example.builtForTypeCode);
  EXPECT_NE(example.builder, nullptr);
  EXPECT_EQ(example.procedureClass, "PoissonRegressionModel");

  // A command id nothing else answers to: no procedure command, no help topic, nothing
  // the document enables.
  EXPECT_EQ(FindCatalogRowForCommand(example.commandId), nullptr);
  EXPECT_EQ(LookupHelpTopic(example.commandId), 0);
  EXPECT_FALSE(CQvDoc::IsDatabaseCommand(example.commandId));

  // A menu row, so it has a help topic, and it goes into a menu that is there.
  ASSERT_TRUE(IsMenuRow(example));
  EXPECT_NE(example.helpTopic, 0);
  const std::string_view menu = example.menuPath.substr(0, example.menuPath.rfind('/') + 1);
  const bool menuExists = std::any_of(ProcedureCatalog().begin(), ProcedureCatalog().end(),
                                      [&](const ProcedureCatalogRow& row) {
                                        return row.menu == example.menu && row.menuPath.rfind(menu, 0) == 0;
                                      });
  EXPECT_TRUE(menuExists) << example.menuPath;
}

TEST(ContributorPage, EveryLinkOfThePageLeadsToAFileThatExists) {
  const fs::path page = ContributorPage();
  const std::vector<std::string> links = RelativeLinks(test::ReadFileBytes(page));
  EXPECT_FALSE(links.empty());
  for (const std::string& target : links) {
    EXPECT_TRUE(fs::exists(page.parent_path() / target)) << target;
  }
}

TEST(ContributorPage, BothReadmesLinkToIt) {
  const fs::path page = fs::weakly_canonical(ContributorPage());
  for (const fs::path& readme : {test::SourceDir() / "README.md", test::SourceDir() / "estimation" / "README.md"}) {
    SCOPED_TRACE(readme.string());
    const std::vector<std::string> links = RelativeLinks(test::ReadFileBytes(readme));
    const bool linked = std::any_of(links.begin(), links.end(), [&](const std::string& target) {
      return fs::weakly_canonical(readme.parent_path() / target) == page;
    });
    EXPECT_TRUE(linked);
  }
}

}  // namespace
}  // namespace qv
