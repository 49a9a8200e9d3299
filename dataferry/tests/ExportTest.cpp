// Export through the bridge: a dataset with every kind of variable, labels and missing
// values written to each format the kit writes and read back through the bridge, equal
// value by value; what the export leaves out; and the value lists it hands the kit.

#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <string>

#include "data/store/ValueLabelFormat.h"
#include "data/store/Variable.h"
#include "dataferry/DataFerryMessages.h"
#include "dataferry/KitExportWriter.h"
#include "dataferry/KitPromptFrame.h"
#include "dataferry/KitSession.h"
#include "dataferry/tests/DataFerryTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

namespace msg = dataferry_messages;
using test::ExportFile;
using test::ImportFile;

struct RoundTripCase {
  const char* format;
  bool valueLabels;
  bool variableLabels;
  // The portable format keeps no number beyond 9.2e18 (the export refuses it, below).
  bool hugeValues = true;
};

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// The source: the haven fixture (bytes, floats, doubles, labels, missing values), with a
// work variable of the program's own and a dropped variable, neither of which is exported.
std::unique_ptr<CEADDatabase> SourceDatabase(bool hugeValues = true) {
  auto source = ImportFile(test::TestDataPath("dataferry/fixture.sav"));
  EXPECT_EQ(source.code, 0) << source.lastError;
  CEADDatabase& db = *source.database;
  const int work = db.AddNewVariable("~WORK", "work column", 'D', kKindSystem, true);
  EXPECT_GE(work, 0);
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) db.SetValue(r, work, 42.0 + static_cast<double>(r));
  db.DropVariable("NEG");
  if (!hugeValues) db.DropVariable("HUGE");
  return std::move(source.database);
}

TEST_P(RoundTripTest, EveryValueComesBack) {
  const RoundTripCase c = GetParam();
  auto source = SourceDatabase(c.hugeValues);
  test::ScratchFolder folder("dataferry");
  const auto path = folder / (std::string("out.") + c.format);
  const auto [code, error] = ExportFile(*source, path, c.format);
  ASSERT_EQ(code, 0) << error;
  const auto back = ImportFile(path, c.format);
  ASSERT_EQ(back.code, 0) << back.lastError;
  CEADDatabase& db = *back.database;

  // Every variable but the dropped one and the work column, in order.
  std::vector<int> exported;
  for (int i = 0; i < source->GetVariableCount(); ++i) {
    if (source->GetVariable(i)->GetName().front() != '~') exported.push_back(i);
  }
  ASSERT_EQ(db.GetVariableCount(), static_cast<int>(exported.size()));
  EXPECT_EQ(db.FindVariable("NEG"), -1);
  EXPECT_EQ(db.FindVariable("~DropB"), -1);
  EXPECT_EQ(db.FindVariable("~WORK"), -1);
  ASSERT_EQ(db.GetRecordCount(), source->GetRecordCount());
  for (int k = 0; k < db.GetVariableCount(); ++k) {
    const int i = exported[static_cast<std::size_t>(k)];
    const CVariable* original = source->GetVariable(i);
    const CVariable* v = db.GetVariable(k);
    SCOPED_TRACE(original->GetName());
    EXPECT_EQ(v->GetName(), original->GetName());
    EXPECT_EQ(v->GetType(), original->GetType());
    if (c.variableLabels) {
      EXPECT_EQ(v->GetLabel(), original->GetLabel());
    }
    for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) {
      EXPECT_EQ(db.GetValue(r, k), source->GetValue(r, i)) << "record " << r;
    }
    if (c.valueLabels) {
      EXPECT_EQ(test::LabelsOf(db, k), test::LabelsOf(*source, i));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWritableFormat, RoundTripTest,
                         ::testing::Values(RoundTripCase{"sav", true, true}, RoundTripCase{"por", true, true, false},
                                           RoundTripCase{"dta", true, true}, RoundTripCase{"xpt", false, true},
                                           RoundTripCase{"csv", false, false}),
                         [](const auto& info) { return std::string(info.param.format); });

TEST(Export, MissingValuesOfEveryTypeAreWrittenAsMissing) {
  CEADDatabase db;
  ASSERT_EQ(db.AddNewVariable("B1", "", 'B', kKindUser, false), 0);
  ASSERT_EQ(db.AddNewVariable("F1", "", 'F', kKindUser, false), 1);
  ASSERT_EQ(db.AddNewVariable("D1", "", 'D', kKindUser, false), 2);
  db.AllocateRecords(db.SetNewVariableReserve(0), 2);
  db.SetValueFromByte(0, 0, 127);
  db.SetValueFromFloat(0, 1, FLT_MAX);
  db.SetValue(0, 2, DBL_MAX);
  db.SetValueFromByte(1, 0, 126);
  db.SetValueFromFloat(1, 1, 0.5F);
  db.SetValue(1, 2, -1e300);
  test::ScratchFolder folder("dataferry");
  ASSERT_EQ(ExportFile(db, folder / "m.csv", "csv").first, 0);
  std::ifstream in(folder / "m.csv");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "B1,F1,D1\n,,\n126,0.5,-1e+300\n");
}

TEST(Export, APortableFileRefusesNumbersItWouldChange) {
  auto source = SourceDatabase();
  test::ScratchFolder folder("dataferry");
  const auto [code, text] = ExportFile(*source, folder / "huge.por", "por");
  EXPECT_EQ(code, -1);
  EXPECT_NE(text.find("cannot keep the values of HUGE"), std::string::npos) << text;
}

TEST(Export, AnEmptyDatabaseStillDefinesItsVariables) {
  CEADDatabase db;
  ASSERT_EQ(db.AddNewVariable("A", "first", 'B', kKindUser, false), 0);
  ASSERT_EQ(db.AddNewVariable("B", "second", 'D', kKindUser, false), 1);
  test::ScratchFolder folder("dataferry");
  ASSERT_EQ(ExportFile(db, folder / "empty.sav", "sav").first, 0);
  const auto back = ImportFile(folder / "empty.sav");
  ASSERT_EQ(back.code, 0) << back.lastError;
  ASSERT_EQ(back.database->GetVariableCount(), 2);
  EXPECT_EQ(back.database->GetVariable(1)->GetLabel(), "second");
  EXPECT_EQ(back.database->GetRecordCount(), 0);
}

TEST(KitExportWriter, BuildsOneSingleValueEntryPerLabel) {
  CEADDatabase db;
  ASSERT_EQ(db.AddNewVariable("LABELLED", "", 'B', kKindUser, false), 0);
  ASSERT_EQ(db.AddNewVariable("PLAIN", "", 'B', kKindUser, false), 1);
  ASSERT_EQ(db.AddNewVariable("NOLABELS", "", 'B', kKindUser, false), 2);
  auto three = std::make_unique<ValueLabelFormat>("threeFmt");
  three->SetLabel(1, "one", true);
  three->SetLabel(2, "two", true);
  three->SetLabel(30, "thirty", true);
  db.GetVariable(0)->SetFormatIndex(db.AppendFormat(std::move(three)));
  db.GetVariable(2)->SetFormatIndex(db.AppendFormat(std::make_unique<ValueLabelFormat>("emptyFmt")));

  test::ScratchFolder folder("dataferry");
  test::KitAnswer answer((folder / "labels.sav").string() + ";sav");
  KitPromptFrame host(nullptr, false);
  KitSession session;
  ASSERT_EQ(session.Open(test::KitFolder(), &host), 0);
  KitDatabase* kitDb = session.OpenOutput();
  ASSERT_NE(kitDb, nullptr);
  KitExportWriter writer(kitDb, session);
  ASSERT_EQ(writer.DefineVariables(db), 0);
  ASSERT_EQ(writer.GetValueLists().size(), 1u);
  std::map<double, std::string> listed;
  int entries = 0;
  for (const KitValueLabelNode* node = writer.GetValueLists().front()->entries.data(); node != nullptr;
       node = node->next) {
    ++entries;
    EXPECT_EQ(node->kind, kKitSingleValue);
    EXPECT_EQ(*node->low, *node->high);
    listed[*node->low] = node->label;
  }
  EXPECT_EQ(entries, 3);
  EXPECT_EQ(listed, (std::map<double, std::string>{{1, "one"}, {2, "two"}, {30, "thirty"}}));
}

TEST(KitExportWriter, StorageCodes) {
  EXPECT_EQ(KitExportWriter::TypeCode('B'), 13);
  EXPECT_EQ(KitExportWriter::TypeCode('F'), 8);
  EXPECT_EQ(KitExportWriter::TypeCode('D'), 0);
}

}  // namespace
}  // namespace qv
