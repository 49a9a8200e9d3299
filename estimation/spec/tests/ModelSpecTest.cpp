// The model specification: defaults, subtest settings and grids, binding by name,
// copying, and its saved form.
#include <cfloat>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "platform/Archive.h"
#include "tests/support/DatabaseTestSupport.h"

namespace qv::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Flush comes before the return so that the vector handed back holds the whole saved form.
Bytes WriteSpec(ModelSpec& spec) {
  Bytes bytes;
  ArchiveWriter out(bytes);
  spec.Write(out);
  out.Flush();
  return bytes;
}

// Variables Y1, Y2, X, STR, W and test 1 "READING" with subtest 1 "LITERARY".
std::unique_ptr<CEADDatabase> MakeDatabase(const std::vector<std::string>& names, bool withSubtest) {
  // Variables take their indexes in the order of the names, so {"X", "STR", "Y2"} puts X at 0, STR
  // at 1 and Y2 at 2. The tests that expect index values rely on this.
  auto db = MakeValueDatabase(names, {});
  if (withSubtest) AddTestWithSubtest(*db, 1, "READING", 1, "LITERARY");
  return db;
}

// The database must hold Y1, Y2, X, STR and W, because the fields store the indexes found there
// and not the names. Most values differ from a new specification's defaults, so a field lost in
// copying or reading shows up.
void FillSpec(ModelSpec& spec, CEADDatabase& db) {
  spec.TypeCode = 12;
  spec.ParameterCount = 3;
  spec.TermCount = 3;
  spec.ModelVariables.Add(db.FindVariable("Y1"));
  spec.ModelVariables.Add(db.FindVariable("Y2"));
  spec.ModelVariables.Add(db.FindVariable("X"));
  // The first DependentCount entries of ModelVariables are the dependent variables, so Y1 and Y2
  // are dependent and X is independent. The order of the Add calls above matters.
  spec.DependentCount = 2;
  spec.ByVariables.Add(db.FindVariable("X"));
  spec.StrataVariable = db.FindVariable("STR");
  spec.WeightVariable = db.FindVariable("W");
  spec.DesignFlags = ModelSpec::kDesignStrata | ModelSpec::kDesignWeight;
  spec.SetLongName("Regression");
  spec.SetShortName("REG");
  spec.RunTitle = "Scores by region";
  spec.SelectionText = "( X > 1 ) ";
  spec.StartValues = {0.5, -1.0};
  // Flags run parallel to the start values: 0.5 counts as given, while -1.0 is stored but marked
  // as not given.
  spec.StartValueGiven = {1, 0};
  spec.CutPoints = {200.0, 250.0};
  spec.MethodCode = 3;
  spec.FayFactor = 0.5;
  spec.ReplicationMethod = 0x80;
  spec.TooFewCasesAction = 1;
  spec.SkipVariance = 1;
  spec.BatchScale = 10.0;
  spec.BatchLocation = 2.0;
  spec.GetOrAddSubtestSettings(1, 1)->points = 20;
  // Grids are made from the subtest settings, so this has to follow the line that adds them.
  spec.BuildQuadrecords();
  spec.SetOptionCount(2);
  spec.SetYesNoOption(0, true, "Present means as line chart");
  spec.SetTextOption(1, "PP", "Root name for saved posterior proportions");
}

// Compares what both saving and copying must carry over. Ready, OutputChannelNumber and the grids'
// columns are left out because a copy does not take them. Variables are compared by index, so both
// specifications must be bound to databases with the same variable order.
void ExpectSameSavedFields(const ModelSpec& a, const ModelSpec& b) {
  EXPECT_EQ(a.TypeCode, b.TypeCode);
  EXPECT_EQ(a.ParameterCount, b.ParameterCount);
  EXPECT_EQ(a.DesignFlags, b.DesignFlags);
  EXPECT_EQ(a.Convergence, b.Convergence);
  EXPECT_EQ(a.MaxIterations, b.MaxIterations);
  EXPECT_EQ(a.TermCount, b.TermCount);
  EXPECT_EQ(a.StrataVariable, b.StrataVariable);
  EXPECT_EQ(a.ClusterVariable, b.ClusterVariable);
  EXPECT_EQ(a.WeightVariable, b.WeightVariable);
  EXPECT_EQ(a.DependentCount, b.DependentCount);
  EXPECT_EQ(a.ModelVariables, b.ModelVariables);
  EXPECT_EQ(a.ByVariables, b.ByVariables);
  EXPECT_EQ(a.MethodCode, b.MethodCode);
  EXPECT_EQ(a.ReplicationMethod, b.ReplicationMethod);
  EXPECT_EQ(a.FayFactor, b.FayFactor);
  EXPECT_EQ(a.SelectionText, b.SelectionText);
  EXPECT_EQ(a.BatchScale, b.BatchScale);
  EXPECT_EQ(a.BatchLocation, b.BatchLocation);
  EXPECT_EQ(a.TooFewCasesAction, b.TooFewCasesAction);
  EXPECT_EQ(a.SkipVariance, b.SkipVariance);
  EXPECT_EQ(a.RunTitle, b.RunTitle);
  EXPECT_EQ(a.GetLongName(), b.GetLongName());
  EXPECT_EQ(a.GetShortName(), b.GetShortName());
  EXPECT_EQ(a.StartValues, b.StartValues);
  EXPECT_EQ(a.StartValueGiven, b.StartValueGiven);
  EXPECT_EQ(a.CutPoints, b.CutPoints);
  // The sizes are asserted first because the loop indexes both lists. A failed ASSERT leaves only
  // this helper, and the calling test goes on.
  ASSERT_EQ(a.SubtestSettings.size(), b.SubtestSettings.size());
  for (std::size_t i = 0; i < a.SubtestSettings.size(); ++i) {
    EXPECT_EQ(a.SubtestSettings[i].points, b.SubtestSettings[i].points);
    EXPECT_EQ(a.SubtestSettings[i].testId, b.SubtestSettings[i].testId);
  }
  ASSERT_EQ(a.Quadrecords.size(), b.Quadrecords.size());
  for (std::size_t i = 0; i < a.Quadrecords.size(); ++i) {
    EXPECT_EQ(a.Quadrecords[i].GetPoints(), b.Quadrecords[i].GetPoints());
    EXPECT_EQ(a.Quadrecords[i].GetMinimum(), b.Quadrecords[i].GetMinimum());
  }
  ASSERT_EQ(a.GetOptionCount(), b.GetOptionCount());
  for (int i = 0; i < a.GetOptionCount(); ++i) EXPECT_EQ(a.GetOption(i).GetText(), b.GetOption(i).GetText());
}

TEST(ModelSpec, NewSpecificationDefaults) {
  ModelSpec spec(nullptr);
  EXPECT_EQ(spec.TypeCode, 0);
  EXPECT_EQ(spec.ParameterCount, 1);
  EXPECT_EQ(spec.GetConvergence(), 0.0001);
  EXPECT_EQ(spec.MaxIterations, 50);
  EXPECT_EQ(spec.MethodCode, 1);
  // Index 0 is a real variable, so -1 is the value that means none chosen.
  EXPECT_EQ(spec.StrataVariable, -1);
  EXPECT_EQ(spec.ClusterVariable, -1);
  EXPECT_EQ(spec.WeightVariable, -1);
  EXPECT_EQ(spec.DesignFlags, 0);
  // A new specification's names are a single blank, not an empty string, so testing them with
  // empty() does not detect an unnamed one.
  EXPECT_EQ(spec.GetLongName(), " ");
  EXPECT_EQ(spec.GetShortName(), " ");
  EXPECT_FALSE(spec.HasMarks());
  EXPECT_FALSE(spec.HasFilterMarks());
  EXPECT_EQ(spec.BatchScale, 0.0);
  EXPECT_EQ(spec.BatchLocation, 1.0);
  EXPECT_EQ(spec.GetReady(), 0);
  EXPECT_EQ(spec.GetOptionCount(), 0);
}

// The procedures start from the specification's start values only when every one of
// their parameters has one.
TEST(ModelSpec, GivesEveryStartValueOnlyWhenEachParameterHasOne) {
  struct Case {
    const char* name;
    std::vector<double> values;
    std::vector<std::int32_t> given;
    int n;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"all given", {1.0, 2.0, 3.0}, {1, 1, 1}, 3, true},
      {"more given than asked", {1.0, 2.0, 3.0}, {1, 1, 1}, 2, true},
      {"one not given", {1.0, 2.0, 3.0}, {1, 0, 1}, 3, false},
      {"the one not given lies beyond n", {1.0, 2.0, 3.0}, {1, 1, 0}, 2, true},
      {"too few values", {1.0, 2.0}, {1, 1, 1}, 3, false},
      {"too few flags", {1.0, 2.0, 3.0}, {1, 1}, 3, false},
      {"no parameters", {}, {}, 0, false},
  };
  // Only the first n entries count, so a missing flag beyond n does no harm, but both lists must
  // reach n. Zero parameters gives false, although no value is missing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelSpec spec(nullptr);
    spec.StartValues = c.values;
    spec.StartValueGiven = c.given;
    EXPECT_EQ(spec.GivesEveryStartValue(c.n), c.expected);
  }
}

// The subtest a run reports on is its first quadrature record's: names from the database,
// scale from the subtest settings; empty names without a database, the identity scale
// without a record.
TEST(ModelSpec, FirstSubtestNamesTheFirstQuadratureRecordsSubtest) {
  CEADDatabase db(64, "Names");
  // The test and subtest ids differ on purpose, so a lookup that swapped them would find nothing.
  AddTestWithSubtest(db, 2, "Reading", 3, "Literary");
  CSubtestSettings settings;
  settings.testId = 2;
  settings.subtestId = 3;
  settings.scale = 50.0;
  settings.location = 250.0;
  CQuadrecord grid;
  grid.SetTestId(2);
  grid.SetSubtestId(3);

  ModelSpec none(&db);
  // Settings alone are not enough: the lookup starts from the first grid, and without one this
  // scale of 50 is not used.
  none.SubtestSettings.push_back(settings);
  const SubtestLabel empty = none.FirstSubtest();
  EXPECT_EQ(empty.test, "");
  EXPECT_EQ(empty.subtest, "");
  EXPECT_EQ(empty.scale, 1.0);
  EXPECT_EQ(empty.location, 0.0);

  ModelSpec named(&db);
  named.SubtestSettings.push_back(settings);
  named.Quadrecords.push_back(grid);
  const SubtestLabel label = named.FirstSubtest();
  EXPECT_EQ(label.test, "Reading");
  EXPECT_EQ(label.subtest, "Literary");
  EXPECT_EQ(label.scale, 50.0);
  EXPECT_EQ(label.location, 250.0);

  // The scale comes from the specification's own settings, so it is still found without a
  // database. Only the names need one.
  ModelSpec unbound(nullptr);
  unbound.SubtestSettings.push_back(settings);
  unbound.Quadrecords.push_back(grid);
  const SubtestLabel scaleOnly = unbound.FirstSubtest();
  EXPECT_EQ(scaleOnly.test, "");
  EXPECT_EQ(scaleOnly.scale, 50.0);
  EXPECT_EQ(scaleOnly.location, 250.0);
}

TEST(ModelSpec, SubtestScaleAndGridFallbacks) {
  ModelSpec spec(nullptr);
  double scale = 0, location = 0;
  spec.GetSubtestScale(3, 4, scale, location);
  EXPECT_EQ(scale, 1.0);
  EXPECT_EQ(location, 0.0);
  // A value is scaled and then shifted: 2.0 * 1.5 + 10.0 = 13.0. A standard error is only scaled,
  // because moving the location does not change a spread.
  EXPECT_EQ(RescaleValue(2.0, 1.5, 10.0), 13.0);
  EXPECT_EQ(RescaleStdErr(2.0, 1.5), 3.0);
  // The list of grids is empty, so 0 is as much out of range as 1 and -1. Each getter gives its
  // fallback, and the setter must not create a record, which the check after the loop confirms.
  for (int i : {0, 1, -1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(spec.GetQuadMin(i), -999.0);
    EXPECT_EQ(spec.GetQuadRange(i), 0.0);
    EXPECT_EQ(spec.GetQuadPoints(i), 0);
    EXPECT_EQ(spec.GetQuadTestId(i), -1);
    EXPECT_EQ(spec.GetQuadSubtestId(i), -1);
    spec.SetQuadPoints(i, 10);  // ignored
  }
  EXPECT_TRUE(spec.Quadrecords.empty());
}

TEST(ModelSpec, SubtestSettingsAreAddedOnceAndBecomeGrids) {
  auto db = MakeDatabase({"Y1"}, true);
  CSubtest* subtest = db->FindSubtest(1, 1);
  // Scale and location are set before the settings are added, because adding takes them from the
  // subtest.
  subtest->SetScale(50.0f);
  subtest->SetLocation(250.0f);
  ModelSpec spec(db.get());
  // The result is 1 when an entry is added and -1 when that subtest already has one, in which case
  // the list stays as it was.
  EXPECT_EQ(spec.AddSubtestSettings(*subtest), 1);
  EXPECT_EQ(spec.AddSubtestSettings(*subtest), -1);
  EXPECT_EQ(spec.SubtestSettings.size(), 1u);
  CSubtestSettings* added = spec.GetOrAddSubtestSettings(1, 2);
  EXPECT_EQ(added->scale, 1.0);  // the database has no such subtest
  EXPECT_EQ(added->points, 34);
  EXPECT_EQ(spec.SubtestSettings.size(), 2u);
  double scale = 0, location = 0;
  spec.GetSubtestScale(1, 1, scale, location);
  EXPECT_EQ(scale, 50.0);
  EXPECT_EQ(location, 250.0);
  // Each settings entry becomes one grid, in the same order, so grid 1 belongs to subtest 2. The
  // default grid has 34 points, starting at -4 and spanning 8, which ends it at 4.
  spec.BuildQuadrecords();
  ASSERT_EQ(spec.Quadrecords.size(), 2u);
  EXPECT_EQ(spec.GetQuadPoints(0), 34);
  EXPECT_EQ(spec.GetQuadMin(0), -4.0);
  EXPECT_EQ(spec.GetQuadRange(0), 8.0);
  EXPECT_EQ(spec.GetQuadSubtestId(1), 2);
  spec.RemoveSubtestSettings(1, 1);
  ASSERT_EQ(spec.SubtestSettings.size(), 1u);
  EXPECT_EQ(spec.SubtestSettings[0].subtestId, 2);
}

// Variable indexes mean nothing in another database, so the specification moves by name:
// RememberVariableNames records the names while the old database is still bound, and SetDataset
// looks them up in the new one. It returns false when something could not be found.
TEST(ModelSpec, ResolvingAgainstAnotherDatabaseDropsWhatIsMissing) {
  auto first = MakeDatabase({"Y1", "Y2", "X", "STR", "W"}, true);
  ModelSpec spec(first.get());
  FillSpec(spec, *first);
  spec.RememberVariableNames();
  // The counts say how many consecutive names belong to each role: one for strata, none in slot 1,
  // one for weight, three model variables and one by variable. They add up to the six names below,
  // where X appears twice because it fills two roles.
  EXPECT_EQ(spec.NameCounts[0], 1);
  EXPECT_EQ(spec.NameCounts[1], 0);
  EXPECT_EQ(spec.NameCounts[2], 1);
  EXPECT_EQ(spec.NameCounts[3], 3);
  EXPECT_EQ(spec.NameCounts[4], 1);
  EXPECT_EQ(spec.VariableNames, (std::vector<std::string>{"STR", "W", "Y1", "Y2", "X", "X"}));
  EXPECT_EQ(spec.SubtestNames, (std::vector<std::string>{"LITERARY"}));

  // Another database: no Y1, no W, no subtest; the rest at other indexes.
  auto second = MakeDatabase({"X", "STR", "Y2"}, false);
  EXPECT_FALSE(spec.SetDataset(second.get()));
  // Y1 was one of the two dependents, so the count falls with it. Left at 2, it would turn X into
  // a dependent variable. The survivors keep their order, with Y2 now at index 2 and X at 0.
  EXPECT_EQ(spec.DependentCount, 1);
  ASSERT_EQ(spec.ModelVariables.GetCount(), 2);
  EXPECT_EQ(spec.ModelVariables[0], 2);
  EXPECT_EQ(spec.ModelVariables[1], 0);
  EXPECT_EQ(spec.ByVariables[0], 0);
  EXPECT_EQ(spec.StrataVariable, 1);
  EXPECT_EQ(spec.WeightVariable, -1);
  EXPECT_EQ(spec.DesignFlags, ModelSpec::kDesignStrata);  // the weight flag went with the weight
  EXPECT_TRUE(spec.SubtestSettings.empty());

  // Losing both dependents leaves X an independent variable.
  auto third = MakeDatabase({"X", "W"}, false);
  ModelSpec both(first.get());
  FillSpec(both, *first);
  both.RememberVariableNames();
  EXPECT_FALSE(both.SetDataset(third.get()));
  EXPECT_EQ(both.DependentCount, 0);
  ASSERT_EQ(both.ModelVariables.GetCount(), 1);
  EXPECT_EQ(both.ModelVariables[0], 0);
  EXPECT_EQ(both.WeightVariable, 1);

  // A name-count table promising more names than there are ends at the last name.
  ModelSpec damaged(first.get());
  FillSpec(damaged, *first);
  damaged.RememberVariableNames();
  // After STR and W four names remain: Y1, Y2, X and X. Slot 3 asks for far more and takes all
  // four, which leaves none for the by variables. The result is still true because each name that
  // was read exists in the database.
  damaged.NameCounts[3] = 2000000000;
  damaged.NameCounts[4] = 2000000000;
  EXPECT_TRUE(damaged.ResolveVariableNames());
  EXPECT_EQ(damaged.ModelVariables.GetCount(), 4);
  EXPECT_EQ(damaged.ByVariables.GetCount(), 0);

  // Back on the first database everything is found again.
  spec.SetDataset(first.get());
  // The names are recorded again from the variables held at this point, so the lookup that follows
  // searches for exactly those.
  spec.RememberVariableNames();
  EXPECT_TRUE(spec.ResolveVariableNames());
}

TEST(ModelSpec, CopyReplacesListsAndCarriesGridShapesOnly) {
  auto db = MakeDatabase({"Y1", "Y2", "X", "STR", "W"}, true);
  ModelSpec source(db.get());
  FillSpec(source, *db);
  // The column list and the two run fields below are set only to show that a copy leaves them
  // behind.
  source.Quadrecords[0].GetColumns().Add(4);
  source.Ready = 1;
  source.OutputChannelNumber = 3;
  ModelSpec target(db.get());
  // The target starts with contents of its own, which the copy must replace and not extend.
  target.ModelVariables.Add(4);
  target.CutPoints = {1.0};
  target.CopyFrom(source);
  ExpectSameSavedFields(source, target);
  EXPECT_EQ(target.ModelVariables.GetCount(), 3);
  EXPECT_EQ(target.Quadrecords[0].GetColumns().GetCount(), 0);
  // The copied grid keeps its points and minimum but starts with no columns and a weight of 1.0.
  EXPECT_EQ(target.Quadrecords[0].GetWeight(), 1.0);
  EXPECT_EQ(target.Ready, 0);
  EXPECT_EQ(target.OutputChannelNumber, 0);
  // Copying twice gives the same lists, not doubled ones.
  target.CopyFrom(source);
  EXPECT_EQ(target.ModelVariables.GetCount(), 3);
}

TEST(ModelSpec, WrittenFormStartsWithTheFixedFields) {
  ModelSpec spec(nullptr);
  const Bytes bytes = WriteSpec(spec);
  const std::string tag = "QVXPRMVersionXX0.002";
  // The furthest byte read below is at offset 277, so this length check keeps the iterators inside
  // the vector.
  ASSERT_GT(bytes.size(), 300u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 20), tag);
  // These five bytes are the type code 0 and the parameter count 1, two little-endian bytes each,
  // followed by one byte of design flags. Convergence therefore starts at 20 + 5 = 25 and the
  // iteration limit at 25 + 8 = 33.
  const Bytes head = {0x00, 0x00, 0x01, 0x00, 0x00};
  EXPECT_EQ(Bytes(bytes.begin() + 20, bytes.begin() + 25), head);
  double convergence = 0;
  // Offset 25 is not aligned for a double, so the bytes are copied out instead of being read
  // through a pointer.
  std::memcpy(&convergence, bytes.data() + 25, 8);
  EXPECT_EQ(convergence, 0.0001);
  EXPECT_EQ(Bytes(bytes.begin() + 33, bytes.begin() + 37), (Bytes{50, 0, 0, 0}));
  // After the fixed part and the empty name list: the count 16 of the name-count table.
  EXPECT_EQ(Bytes(bytes.begin() + 274, bytes.begin() + 278), (Bytes{16, 0, 0, 0}));
  // The terms are the widths of the tag and the fields before this byte, and they add up to offset
  // 110. Changing the width of any earlier field moves it.
  EXPECT_EQ(bytes[20 + 2 + 2 + 1 + 8 + 32 + 8 + 8 + 8 + 1 + 16 + 2 + 1 + 1], ' ');
}

TEST(ModelSpec, WriteThenReadGivesTheSameSpecification) {
  auto db = MakeDatabase({"Y1", "Y2", "X", "STR", "W"}, true);
  ModelSpec spec(db.get());
  FillSpec(spec, *db);
  const Bytes bytes = WriteSpec(spec);
  // The reading side is bound to the same database, so the names resolve to the same indexes and
  // the comparison by index holds.
  ModelSpec back(db.get());
  ArchiveReader in(bytes);
  EXPECT_EQ(back.Read(in), 0);
  EXPECT_TRUE(in.AtEnd());
  // LoadState becomes 1 after a successful read and stays 0 when the tag is unknown.
  EXPECT_EQ(back.LoadState, 1);
  ExpectSameSavedFields(spec, back);
}

TEST(ModelSpec, VersionOneBodyHasNoOptionsAndUnknownTagsStop) {
  auto db = MakeDatabase({"Y1", "Y2", "X", "STR", "W"}, true);
  ModelSpec spec(db.get());
  FillSpec(spec, *db);
  // With no options the option section is nothing but its 4-byte count, so cutting the last 4
  // bytes removes the section whole.
  spec.SetOptionCount(0);
  Bytes bytes = WriteSpec(spec);
  // An old body: the older tag and no option section (its count is the last 4 bytes).
  bytes.resize(bytes.size() - 4);
  const std::string old = "QVXPRMVersionXX0.001";
  // Both tags have 20 characters, so the overwrite leaves the body behind the tag where it was.
  std::copy(old.begin(), old.end(), bytes.begin());
  // The separate copy is needed because a vector must not be given its own iterators as the range
  // to insert.
  const Bytes one = bytes;
  bytes.insert(bytes.end(), one.begin(), one.end());
  ModelSpec first(db.get());
  // A version-one body says nothing about options, so reading it must leave those already set on
  // the specification untouched.
  first.SetOptionCount(2);
  first.SetYesNoOption(1, true, "kept");
  ArchiveReader in(bytes);
  EXPECT_EQ(first.Read(in), 0);
  EXPECT_EQ(first.GetOptionCount(), 2);
  EXPECT_TRUE(first.GetOption(1).GetBool());
  // The second body begins right after the first. If the first read had looked for an option
  // count, it would have swallowed 4 bytes of this tag and the second read would fail.
  ModelSpec second(db.get());
  EXPECT_EQ(second.Read(in), 0);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(second.CutPoints, spec.CutPoints);

  Bytes unknown = one;
  // Position 19 is the last character of the tag. Read then returns -1 with only the 20 tag bytes
  // consumed and the specification still at its defaults, because a body of unknown layout cannot
  // be read or skipped.
  unknown[19] = '9';
  ModelSpec none(db.get());
  ArchiveReader unknownIn(unknown);
  EXPECT_EQ(none.Read(unknownIn), -1);
  EXPECT_EQ(unknownIn.Position(), 20u);
  EXPECT_EQ(none.TypeCode, 0);
  EXPECT_EQ(none.LoadState, 0);
}

TEST(ModelSpec, SampleIndicatorHoldsTheValidMarks) {
  auto db = MakeValueDatabase({"Y"}, {{1}, {DBL_MAX}, {3}});
  // Room for the new byte column.
  auto withRoom = std::make_unique<CEADDatabase>(8, "Room");
  auto v = std::make_unique<CVariable>();
  v->SetName("Y");
  v->SetType('D');
  withRoom->InsertVariable(v, true);
  // The reserve is set before the records are allocated so that the record length passed on the
  // next line can include the spare bytes the new column needs.
  withRoom->SetNewVariableReserve(8);
  withRoom->AllocateRecords(withRoom->GetAllocatedRecordLength(), 3);
  // Record 1 gets no value and so counts as missing, which is why only two of the three records
  // are marked valid.
  withRoom->SetValue(0, 0, 1);
  withRoom->SetValue(2, 0, 3);
  ModelSpec spec(withRoom.get());
  spec.ModelVariables.Add(0);
  // Marking has to come first, because the indicator column is filled from the specification's
  // marks: 1 for a marked record and 0 for the others.
  ASSERT_EQ(withRoom->MarkValidRecords(spec, false), 2);
  EXPECT_TRUE(spec.HasMarks());
  const int index = spec.CreateSampleIndicator("INSAMPLE", "In the sample");
  ASSERT_GE(index, 0);
  EXPECT_EQ(withRoom->GetValue(0, index), 1.0);
  EXPECT_EQ(withRoom->GetValue(1, index), 0.0);
  EXPECT_EQ(withRoom->GetValue(2, index), 1.0);
  // No reserve: the database's error comes back.
  ModelSpec full(db.get());
  EXPECT_LT(full.CreateSampleIndicator("INSAMPLE", ""), 0);
}

}  // namespace
}  // namespace qv::test
