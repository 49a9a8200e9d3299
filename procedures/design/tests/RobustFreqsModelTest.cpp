#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Table.h"
#include "numerics/TableWriter.h"
#include "numerics/TestStatistic.h"
#include "procedures/design/RobustFreqsModel.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/GoldenText.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

namespace texts = freqs_texts;

// Against survey: totals to 1e-10, standard errors and covariances to 1e-8.
constexpr test::Tolerance kTotal{1e-10, 1e-12};
constexpr test::Tolerance kVariance{1e-8, 1e-14};

// Variable indexes of MakeFreqsDatabase.
constexpr int kStratumVar = 0, kPsuVar = 1, kWeightVar = 2, kAVar = 3, kBVar = 4, kRVar = 5;

std::vector<std::vector<double>> LoadReference(const std::string& name) {
  return test::ReadReferenceTable(test::TestDataPath("procedures/freqs/" + name));
}

// STRATUM, PSU, W, A (labelled "Answer", values 1..3 labelled "Often",
// "Sometimes", "Never"), B, R (labelled "Region"); the sample of
// tests/reference/freqs_reference.R.
std::unique_ptr<CEADDatabase> MakeFreqsDatabase() {
  return test::MakeFixtureDatabase("Freqs",
                                   {{"STRATUM"}, {"PSU"}, {"W"}, {"A", "Answer", 'D', 0}, {"B"}, {"R", "Region"}},
                                   LoadReference("sample.txt"), 64,
                                   {{"ANSWERS", {{1.0, "Often"}, {2.0, "Sometimes"}, {3.0, "Never"}}}});
}

std::unique_ptr<ModelSpec> MakeFreqsSpec(CEADDatabase& db, std::vector<int> columns, std::vector<int> rows,
                                         bool weighted = true, bool strata = true, bool clusters = true) {
  auto spec = std::make_unique<ModelSpec>(&db);
  for (int v : columns) spec->ModelVariables.Add(v);
  for (int v : rows) spec->ModelVariables.Add(v);
  spec->DependentCount = static_cast<int>(columns.size());
  spec->TypeCode = texts::kTypeCode;
  if (weighted) {
    spec->WeightVariable = kWeightVar;
    spec->DesignFlags |= ModelSpec::kDesignWeight;
  }
  if (strata) {
    spec->StrataVariable = kStratumVar;
    spec->DesignFlags |= ModelSpec::kDesignStrata;
  }
  if (clusters) {
    spec->ClusterVariable = kPsuVar;
    spec->DesignFlags |= ModelSpec::kDesignCluster;
  }
  return spec;
}

std::string StatusOf(RobustFreqsModel& model) {
  std::string text;
  model.TakeStatus(text);
  return text;
}

struct ReferenceCase {
  const char* name;       // file prefix of the reference script
  std::vector<int> rows;  // row variables
  bool clusters;
};
void PrintTo(const ReferenceCase& c, std::ostream* out) { *out << c.name; }

class FreqsReference : public ::testing::TestWithParam<ReferenceCase> {};

// Totals and their covariance (svytotal of the cell indicators), row
// proportions and their covariance (svyby svymean), root design effects (deff =
// "replace"), row counts and per-pair degrees of freedom against survey, on a
// sample with a single-PSU stratum (its term worked by hand in the script) and
// an empty cell.
TEST_P(FreqsReference, CellStatisticsMatchSurvey) {
  const ReferenceCase& c = GetParam();
  const auto cells = LoadReference(std::string(c.name) + "_cells.txt");
  const auto vtot = LoadReference(std::string(c.name) + "_vtot.txt");
  const auto vprop = LoadReference(std::string(c.name) + "_vprop.txt");
  auto db = MakeFreqsDatabase();
  RobustFreqsModel model(MakeFreqsSpec(*db, {kAVar}, c.rows, true, true, c.clusters));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  const int nc = model.GetColumnCount();
  ASSERT_EQ(nc, 3);
  ASSERT_EQ(model.GetRowCount(), c.rows.empty() ? 1 : 3);
  const int p = nc * model.GetRowCount();
  ASSERT_EQ(static_cast<int>(cells.size()), p);

  Matrix t, v, r;
  model.GetEstimates(t);
  model.GetVarianceMatrix(v);
  model.SetUseRowProportions(true);
  model.GetEstimates(r);
  const Matrix& cov = *model.GetCellCovariance();
  Table& effects = model.GetCommandResult(texts::kDesignEffectsCommand);
  const int lead = std::max(static_cast<int>(c.rows.size()), 1);
  for (int m = 0; m < p; ++m) {
    SCOPED_TRACE(m);
    const auto& row = cells[static_cast<std::size_t>(m)];
    QV_EXPECT_NEAR(t.At(m, 0), row[0], kTotal);
    QV_EXPECT_NEAR(model.GetEstimate(m % nc, m / nc), row[0], kTotal);
    QV_EXPECT_NEAR(std::sqrt(v.At(m, m)), row[1], kVariance);
    QV_EXPECT_NEAR(r.At(m, 0), row[2], kTotal);
    QV_EXPECT_NEAR(std::sqrt(cov.At(m, m)), row[3], kVariance);
    QV_EXPECT_NEAR(model.GetRowWeight(m / nc), row[5], kTotal);
    EXPECT_EQ(model.GetRowRecords(m / nc), static_cast<std::int64_t>(row[6]));
    // The table's root design effect squared is survey's deff; the empty cell
    // has none and shows the no-value mark. Rows 0-3 title, caption, report,
    // design; then the column and row headings.
    const TableRow& line = effects.GetRow(6 + m / nc);
    const double root = line.GetCellIfExists(lead + 2 + 2 * (m % nc))->GetValue();
    if (std::isnan(row[4])) {
      EXPECT_EQ(line.GetCellIfExists(lead + 2 + 2 * (m % nc))->GetText(), "---");
      EXPECT_EQ(line.GetCellIfExists(lead + 3 + 2 * (m % nc))->GetText(), "---");
    } else {
      QV_EXPECT_NEAR(root * root, row[4], kVariance);
      const double b = row[2] * (1.0 - row[2]);
      QV_EXPECT_NEAR(line.GetCellIfExists(lead + 3 + 2 * (m % nc))->GetValue(), b / (row[3] * row[3]) + 1.0, kVariance);
    }
    for (int q = 0; q < p; ++q) {
      QV_EXPECT_NEAR(v.At(m, q), vtot[static_cast<std::size_t>(m)][static_cast<std::size_t>(q)], kVariance);
      QV_EXPECT_NEAR(cov.At(m, q), vprop[static_cast<std::size_t>(m)][static_cast<std::size_t>(q)], kVariance);
    }
  }
  if (!c.clusters) return;
  for (const auto& pair : LoadReference(std::string(c.name) + "_df.txt")) {
    const int i = static_cast<int>(pair[0]);
    const int j = static_cast<int>(pair[1]);
    SCOPED_TRACE(std::to_string(i) + " " + std::to_string(j));
    EXPECT_EQ(model.GetTestDegreesOfFreedom(i * nc, j * nc + 2), pair[2]);
    EXPECT_EQ(model.GetTestDegreesOfFreedom(j * nc + 1, i * nc), pair[2]);
  }
}

INSTANTIATE_TEST_SUITE_P(Freqs, FreqsReference,
                         ::testing::Values(ReferenceCase{"ar", {kRVar}, true}, ReferenceCase{"a", {}, true},
                                           ReferenceCase{"ar_strata", {kRVar}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The lone PSU's stratum warns, as the base's stratum set does.
TEST(RobustFreqs, SinglePsuStratumIsWarnedAbout) {
  auto db = MakeFreqsDatabase();
  RobustFreqsModel model(MakeFreqsSpec(*db, {kAVar}, {kRVar}));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  const std::string warnings = model.GetWarnings();
  const std::string expected = "Stratum 5 has single PSU (cluster)";
  const std::size_t at = warnings.find(expected);
  ASSERT_NE(at, std::string::npos) << warnings;
  EXPECT_EQ(warnings.find("single PSU", at + expected.size()), std::string::npos) << warnings;
  EXPECT_EQ(model.GetDesignDf(), 1 + 2 + 1 + 2 + 1);
  EXPECT_EQ(model.GetPsuCount(), 11);
}

// A stratum with one PSU is centred at its weight share of the total score:
// with z its PSU's cell totals, W_h its weight, W and t the grand weight and
// totals, it adds (z - v)(z - v)' with v = (W_h / W) t, worked here by hand.
// Stratum 1 has two PSUs of one record each, both of column value 1 (weights
// w1, w2): it adds 2 ((w1 - m)^2 + (w2 - m)^2) with m = (w1 + w2) / 2 to V(0,
// 0). Stratum 2 is one PSU of one record (weight w, column value 1 or 2).
TEST(RobustFreqs, LonePsuIsCentredAtItsWeightShare) {
  struct Case {
    double w1, w2;    // stratum 1
    double lone;      // weight of the lone PSU's record
    int loneValue;    // its column value
    double expected;  // V(0, 0)
  };
  const Case cases[] = {
      // One column: W = t = 8, v = 4 = z: the lone stratum adds 0; stratum 1: 2
      // (1 + 1) = 4.
      {1.0, 3.0, 4.0, 1, 4.0},
      // t = (4, 4), W = 8, v = (2, 2), z = (0, 4): adds (0 - 2)^2 = 4 to V(0,
      // 0).
      {1.0, 3.0, 4.0, 2, 8.0},
      // t = (4, 2), W = 6, v = (4/3, 2/3), z = (0, 2): adds 16/9.
      {1.0, 3.0, 2.0, 2, 4.0 + 16.0 / 9.0},
      // Stratum 1 without spread; t = (4, 4), v = (2, 2): the lone stratum's (z
      // - v)^2 = 4,
      // where z z' - v v' would give 0 - 4, a negative variance.
      {2.0, 2.0, 4.0, 2, 4.0},
  };
  for (const Case& c : cases) {
    auto db = std::make_unique<CEADDatabase>(64, "Lone");
    for (const char* name : {"S", "P", "W", "A"}) {
      auto v = std::make_unique<CVariable>();
      v->SetName(name);
      v->SetType('D');
      db->InsertVariable(v, true);
    }
    db->AllocateRecords(db->SetNewVariableReserve(64), 3);
    const double rows[3][4] = {{1, 1, c.w1, 1}, {1, 2, c.w2, 1}, {2, 1, c.lone, static_cast<double>(c.loneValue)}};
    for (int r = 0; r < 3; ++r) {
      for (int j = 0; j < 4; ++j) db->SetValue(r, j, rows[r][j]);
    }
    auto spec = std::make_unique<ModelSpec>(db.get());
    spec->ModelVariables.Add(3);
    spec->DependentCount = 1;
    spec->StrataVariable = 0;
    spec->ClusterVariable = 1;
    spec->WeightVariable = 2;
    spec->DesignFlags |= ModelSpec::kDesignStrata | ModelSpec::kDesignCluster | ModelSpec::kDesignWeight;
    RobustFreqsModel model(std::move(spec));
    ASSERT_EQ(model.Run(), 0) << StatusOf(model);
    Matrix v;
    model.GetVarianceMatrix(v);
    SCOPED_TRACE(c.lone + 10.0 * c.loneValue + 100.0 * c.w1);
    QV_EXPECT_NEAR(v.At(0, 0), c.expected, kTotal);
    for (int m = 0; m < v.GetRowCount(); ++m) EXPECT_GE(v.At(m, m), 0.0);
  }
}

// Row proportions of each row add up to 1; the estimates switch between totals
// and proportions; the keys of the categories are their values in ascending
// order.
TEST(RobustFreqs, AccessorsAndRowSums) {
  auto db = MakeFreqsDatabase();
  RobustFreqsModel model(MakeFreqsSpec(*db, {kAVar, kBVar}, {kRVar}));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  ASSERT_EQ(model.GetColumnCount(), 6);
  ASSERT_EQ(model.GetRowCount(), 3);
  const double expectedColumns[6][2] = {{1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}};
  for (int c = 0; c < 6; ++c) {
    double key[2] = {-1, -1};
    model.GetColumnKey(c, key);
    EXPECT_EQ(key[0], expectedColumns[c][0]);
    EXPECT_EQ(key[1], expectedColumns[c][1]);
  }
  for (int r = 0; r < 3; ++r) {
    double key = -1;
    model.GetRowKey(r, &key);
    EXPECT_EQ(key, r + 1.0);
  }
  Matrix totals, proportions;
  model.GetEstimates(totals);
  model.SetUseRowProportions(true);
  model.GetEstimates(proportions);
  for (int r = 0; r < 3; ++r) {
    double sum = 0.0;
    double total = 0.0;
    for (int c = 0; c < 6; ++c) {
      sum += proportions.At(c + 6 * r, 0);
      total += totals.At(c + 6 * r, 0);
    }
    EXPECT_NEAR(sum, 1.0, 1e-14);
    QV_EXPECT_NEAR(total, model.GetRowWeight(r), kTotal);
    QV_EXPECT_NEAR(model.GetRowTally()->CellWeight(r), model.GetRowWeight(r), kTotal);
    EXPECT_EQ(model.GetRowTally()->CellFrequency(r), model.GetRowRecords(r));
  }
  // The covariance of a row's proportions sums to 0 over the row (they add up
  // to 1).
  const Matrix& cov = *model.GetCellCovariance();
  for (int m = 0; m < 18; ++m) {
    double sum = 0.0;
    for (int c = 0; c < 6; ++c) sum += cov.At(m, c + 6 * (m / 6));
    EXPECT_NEAR(sum, 0.0, 1e-14);
  }
  // Re-running starts from cleared sums.
  model.FreeEstimation();
  ASSERT_EQ(model.Run(), 0);
  model.SetUseRowProportions(false);
  Matrix again;
  model.GetEstimates(again);
  for (int m = 0; m < 18; ++m) EXPECT_EQ(again.At(m, 0), totals.At(m, 0));
}

// t-tests on proportions: the difference of two proportions with sqrt(C_aa +
// C_bb - 2 C_ab) from survey's covariance, and the test against a value.
TEST(RobustFreqs, TTestsUseTheProportionCovariance) {
  const auto cells = LoadReference("ar_cells.txt");
  const auto vprop = LoadReference("ar_vprop.txt");
  auto db = MakeFreqsDatabase();
  RobustFreqsModel model(MakeFreqsSpec(*db, {kAVar}, {kRVar}));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  struct Pair {
    int a, b;
  };
  for (const Pair pair : {Pair{0, 3}, Pair{1, 2}, Pair{4, 7}}) {
    TestStatistic test;
    test.firstIndex = pair.a;
    test.secondIndex = pair.b;
    model.TestDifference(test);
    const auto ua = static_cast<std::size_t>(pair.a);
    const auto ub = static_cast<std::size_t>(pair.b);
    QV_EXPECT_NEAR(test.difference, cells[ua][2] - cells[ub][2], kTotal);
    QV_EXPECT_NEAR(test.standardError, std::sqrt(vprop[ua][ua] + vprop[ub][ub] - 2.0 * vprop[ua][ub]), kVariance);
    QV_EXPECT_NEAR(test.statistic, test.difference / test.standardError, kTotal);
    EXPECT_EQ(test.degreesOfFreedom, model.GetTestDegreesOfFreedom(pair.a, pair.b));
  }
  TestStatistic value;
  value.firstIndex = 1;
  model.TestAgainstValue(value, 0.25, 0.0, 0.0, 1);
  QV_EXPECT_NEAR(value.difference, cells[1][2] - 0.25, kTotal);
  QV_EXPECT_NEAR(value.standardError, cells[1][3], kVariance);
  EXPECT_EQ(value.firstName, "Row Prop: Answer=Sometimes, For: Region=" + db->FormatValue(kRVar, 1.0) + ", ");
}

TEST(RobustFreqs, ParameterLabels) {
  auto db = MakeFreqsDatabase();
  RobustFreqsModel two(MakeFreqsSpec(*db, {kAVar, kBVar}, {kRVar}));
  ASSERT_EQ(two.Run(), 0);
  // Display names (label, else name) and formatted values (value labels of A).
  EXPECT_EQ(two.NewParameterLabel(3 + 6 * 2), "Row Prop: Answer=Sometimes, B=" + db->FormatValue(kBVar, 1.0) +
                                                  ", For: Region=" + db->FormatValue(kRVar, 3.0) + ", ");
  RobustFreqsModel none(MakeFreqsSpec(*db, {kAVar}, {}));
  ASSERT_EQ(none.Run(), 0);
  EXPECT_EQ(none.NewParameterLabel(2), "Row Prop: Answer=Never, For: ");
}

// Twelve column categories: chunks of at most `maxCategoriesAcross`, each with
// its own heading rows, the next chunk on the row after the previous one's last
// row.
TEST(RobustFreqs, ChunksOfColumnCategories) {
  auto db = std::make_unique<CEADDatabase>(64, "Wide");
  for (const char* name : {"C", "R"}) {
    auto v = std::make_unique<CVariable>();
    v->SetName(name);
    v->SetType('D');
    db->InsertVariable(v, true);
  }
  db->AllocateRecords(db->SetNewVariableReserve(64), 48);
  for (int i = 0; i < 48; ++i) {
    db->SetValue(i, 0,
                 100.0 - (i % 12));  // 89 .. 100, in descending record order
    db->SetValue(i, 1, (i / 12) % 2);
  }
  struct Case {
    int across;
    std::vector<int> chunks;
  };
  for (const Case& c : {Case{5, {5, 5, 2}}, Case{4, {4, 4, 4}}, Case{100, {12}}}) {
    SCOPED_TRACE(c.across);
    auto spec = std::make_unique<ModelSpec>(db.get());
    spec->ModelVariables.Add(0);
    spec->ModelVariables.Add(1);
    spec->DependentCount = 1;
    RobustFreqsModel model(std::move(spec));
    model.GetModelSpec()->SetIntOption(0, c.across, texts::kMaxAcrossLabel, 2, 100);
    ASSERT_EQ(model.Run(), 0) << StatusOf(model);
    Table& table = model.GetResultTable();
    int row = 2;
    int first = 0;
    for (int size : c.chunks) {
      // Column heading, row heading, two row categories.
      EXPECT_EQ(table.GetRow(row).GetCellIfExists(0)->GetText(), "C");
      EXPECT_EQ(table.GetRow(row).GetCellIfExists(1)->GetText(), "...");
      for (int k = 0; k < size; ++k) {
        const std::string value = db->FormatValue(0, 89.0 + first + k);
        EXPECT_EQ(table.GetRow(row).GetCellIfExists(2 + 2 * k)->GetText(), value);
        EXPECT_EQ(table.GetRow(row).GetCellIfExists(3 + 2 * k)->GetText(), value);
        EXPECT_EQ(table.GetRow(row + 1).GetCellIfExists(2 + 2 * k)->GetText(), "Row Percent");
        EXPECT_EQ(table.GetRow(row + 1).GetCellIfExists(3 + 2 * k)->GetText(), "se");
        // Each value occurs twice in each row: 2 of 24 records.
        EXPECT_NEAR(table.GetRow(row + 2).GetCellIfExists(2 + 2 * k)->GetValue(), 1.0 / 12.0, 1e-15);
        EXPECT_EQ(table.GetRow(row + 2).GetCellIfExists(2 + 2 * k)->GetEstimateIndex(), first + k);
        EXPECT_EQ(table.GetRow(row + 3).GetCellIfExists(2 + 2 * k)->GetEstimateIndex(), first + k + 12);
      }
      EXPECT_EQ(table.GetRow(row + 1).GetCellIfExists(0)->GetText(), "R");
      EXPECT_EQ(table.GetRow(row + 1).GetCellIfExists(1)->GetText(), "N");
      EXPECT_EQ(table.GetRow(row + 2).GetCellIfExists(1)->GetValue(), 24.0);
      const TableCell* after = table.GetRow(row).GetCellIfExists(2 + 2 * size);
      EXPECT_TRUE(after == nullptr || after->IsEmpty());
      row += 4;
      first += size;
    }
    // Nothing after the last chunk.
    const TableCell* next = table.GetRow(row).GetCellIfExists(0);
    EXPECT_TRUE(next == nullptr || next->IsEmpty());
  }
}

// A run whose specification skips the variance (as an inner run whose caller
// forms the variance itself) leaves the totals; its caller computes the row
// proportions. The specification's switch is left as it was.
TEST(RobustFreqs, SkippedVarianceLeavesTotalsAndProportionsOnRequest) {
  const auto cells = LoadReference("ar_cells.txt");
  auto db = MakeFreqsDatabase();
  auto spec = MakeFreqsSpec(*db, {kAVar}, {kRVar});
  spec->SkipVariance = 1;
  RobustFreqsModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  EXPECT_EQ(model.GetModelSpec()->SkipVariance, 1);
  model.ComputeRowProportions();
  Matrix v;
  model.GetVarianceMatrix(v);
  for (int m = 0; m < 9; ++m) {
    QV_EXPECT_NEAR(model.GetEstimate(m % 3, m / 3), cells[static_cast<std::size_t>(m)][0], kTotal);
    QV_EXPECT_NEAR(model.GetRowProportions().At(m, 0), cells[static_cast<std::size_t>(m)][2], kTotal);
    EXPECT_EQ(v.At(m, m), 0.0);
  }
  EXPECT_TRUE(model.GetWarnings().empty());
}

// No valid record (every weight 0): the run ends as aborted with the base's
// message, and has no cells.
TEST(RobustFreqs, NoValidRecordsAbortsTheRun) {
  auto db = MakeFreqsDatabase();
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) db->SetValue(r, kWeightVar, 0.0);
  RobustFreqsModel model(MakeFreqsSpec(*db, {kAVar}, {kRVar}));
  EXPECT_EQ(model.Run(), 2);
  EXPECT_EQ(StatusOf(model), "There are no valid observations!");
  EXPECT_EQ(model.GetColumnCount(), 0);
  EXPECT_EQ(model.GetRowCount(), 0);
}

// The option's label, range and value 5, set again each time the page is laid
// out.
TEST(RobustFreqs, OptionAndPage) {
  auto db = MakeFreqsDatabase();
  RobustFreqsModel model(MakeFreqsSpec(*db, {kAVar}, {kRVar}));
  ModelSpec& spec = *model.GetModelSpec();
  ASSERT_EQ(spec.GetOptionCount(), 1);
  EXPECT_EQ(spec.GetOption(0).GetInt(), 5);
  EXPECT_EQ(spec.GetOptionDescriptions()[0], "Present: Max categories across");
  int low = 0, high = 0;
  spec.GetOption(0).GetIntRange(low, high);
  EXPECT_EQ(low, 2);
  EXPECT_EQ(high, 100);
  spec.SetIntOption(0, 9, texts::kMaxAcrossLabel, 2, 100);
  ParamInputSpec page;
  model.GetParamInputSpec(page);
  EXPECT_EQ(spec.GetOption(0).GetInt(), 5);
  EXPECT_EQ(page.IndependentList, 0x0Du);
  EXPECT_EQ(page.DependentList, 0x8Du);
  EXPECT_EQ(page.IndependentCaption, "Row variable(s)");
  EXPECT_EQ(page.DependentCaption, "Column variable");
  EXPECT_EQ(spec.TypeCode, 20);
  EXPECT_EQ(spec.GetLongName(), "Robust Frequencies and Crosstabs");
}

// ---------------------------------------------------------------------------------
// Golden tables

// Compares the table's text with its golden file under
// testdata/procedures/freqs/golden/; with QV_UPDATE_GOLDEN=1 set the golden
// file is rewritten instead.
const test::GoldenFiles ExpectGolden("procedures/freqs/golden/");

struct GoldenCase {
  const char* name;
  std::vector<int> columns;
  std::vector<int> rows;
  bool weighted;
  bool design;
  int command;  // 0: the main result
  const char* title;
};
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

class FreqsGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(FreqsGolden, ResultTableIsTheGoldenText) {
  const GoldenCase& c = GetParam();
  auto db = MakeFreqsDatabase();
  auto spec = MakeFreqsSpec(*db, c.columns, c.rows, c.weighted, c.design, c.design);
  spec->RunTitle = c.title;
  RobustFreqsModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0);
  Table& table = c.command == 0 ? model.GetResultTable() : model.GetCommandResult(c.command);
  ExpectGolden(table, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Freqs, FreqsGolden,
    ::testing::Values(
        GoldenCase{"proportions_a_by_r", {kAVar}, {kRVar}, true, true, 0, "Answers by region"},
        GoldenCase{"totals_a_by_r", {kAVar}, {kRVar}, true, true, texts::kShowTotalsCommand, ""},
        GoldenCase{
            "design_effects_a_by_r", {kAVar}, {kRVar}, true, true, texts::kDesignEffectsCommand, "Answers by region"},
        GoldenCase{"proportions_ab_by_r_six_across", {kAVar, kBVar}, {kRVar}, true, true, 0, ""},
        GoldenCase{"design_effects_ab_six_across", {kAVar, kBVar}, {}, true, true, texts::kDesignEffectsCommand, ""},
        GoldenCase{"proportions_a_unweighted_no_rows", {kAVar}, {}, false, false, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
