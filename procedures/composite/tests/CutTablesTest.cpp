// The cut-point tables on the two-subtest fixture with a sample design
// (testdata/procedures/cut-tables: the 300 records of the MML correlation fixture with
// strata, PSUs, weights and a second classification variable). The composite posterior
// itself is checked in MmlCompositeModelTest; here the tables are checked against R
// (tests/reference/cut_tables_reference.R) from that posterior on: the per-record
// proportions and their variances from the grid formulas, svyby(svymean) of them by cell,
// and, for the summary, svyby(svyratio). The posterior the reference starts from is
// stored (posteriors.txt) and the runs are checked to use exactly it.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "data/language/ParseLog.h"
#include "data/store/Variable.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/NormalDistribution.h"
#include "numerics/Table.h"
#include "procedures/composite/CutTableAlgebra.h"
#include "procedures/composite/MmlCompositeAlgebra.h"
#include "procedures/composite/TirnTableModel.h"
#include "procedures/composite/TirnTableSummaryModel.h"
#include "procedures/composite/VeskTableModel.h"
#include "procedures/composite/tests/MmlCompositeFixture.h"
#include "tests/support/GoldenText.h"
#include "tests/support/SpecTestSupport.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv::test {
namespace {

// The stored posterior against the run's: the same numbers written with 17 digits.
constexpr Tolerance kStoredInput{1e-13, 1e-15};
// Record values from the same formulas in R (exp and pnorm of another library).
constexpr Tolerance kRecordValue{1e-10, 1e-13};
// A sampling part that must vanish next to the measurement part (sums of scores of 0).
constexpr Tolerance kNoSamplingPart{1e-9, 1e-15};

std::filesystem::path DataPath(const std::string& name) { return TestDataPath("procedures/cut-tables/" + name); }

std::unique_ptr<CEADDatabase> LoadFixture() { return LoadCompositeFixture("procedures/cut-tables/design.dct"); }

// The records whose X1 is made missing for the summary (0-based).
const int kMissingX[] = {4, 77, 150};

// Composite scale 17.5 and location 175 (weights 1 and 3).
const std::vector<double> kCuts = {160.0, 175.0, 190.0};

std::unique_ptr<ModelSpec> TableSpec(CEADDatabase& db, const std::vector<std::string>& classes, bool design = true,
                                     const std::vector<double>& cuts = kCuts) {
  auto spec = CompositeSpec(db, {kLeft, kRight}, classes);
  if (design) test::SetFullDesign(*spec, db.FindVariable("STR"), db.FindVariable("PSU"), db.FindVariable("WT"));
  spec->CutPoints = cuts;
  return spec;
}

std::string StatusText(qvBaseModel& model) {
  std::string text;
  model.TakeStatus(text);
  return text;
}

void SetKeep(ModelSpec& spec, bool keep, const std::string& root = "POST") {
  spec.GetOption(vesk_texts::kKeepOption).SetBool(keep);
  spec.GetOption(vesk_texts::kRootOption).SetText(root);
}

bool Known(double x) { return std::isfinite(x) && x != composite::kMissing; }

// Compares the run's composite posterior with the stored one the reference starts from,
// or (QV_UPDATE_GOLDEN=1) stores it.
void CheckStoredPosterior(CEADDatabase& db, const std::vector<int>& posterior) {
  ASSERT_EQ(posterior.size(), 3u);
  const int columns[] = {db.FindVariable("STR"), db.FindVariable("PSU"), db.FindVariable("WT"),
                         db.FindVariable("GRP"), db.FindVariable("REG"), db.FindVariable("X1")};
  const char* update = std::getenv("QV_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream out(DataPath("posteriors.txt"));
    out << "# record (0-based), m, v, s2, stratum, PSU, weight, GRP, REG, X1 (NA: made missing)\n";
    out << std::setprecision(17);
    for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) {
      const double m = db.GetValue(r, posterior[0]), v = db.GetValue(r, posterior[1]), s2 = db.GetValue(r, posterior[2]);
      if (!Known(m) || !Known(v) || !Known(s2)) continue;
      out << r << ' ' << m << ' ' << v << ' ' << s2;
      for (int c : columns) {
        const double x = db.GetValue(r, c);
        if (Known(x)) out << ' ' << x; else out << " NA";
      }
      out << '\n';
    }
    ADD_FAILURE() << "posteriors.txt written; rerun the reference script";
    return;
  }
  const auto stored = ReadReferenceTable(DataPath("posteriors.txt"));
  ASSERT_GT(stored.size(), 250u);
  for (const auto& row : stored) {
    const auto r = static_cast<std::int64_t>(row[0]);
    for (int i = 0; i < 3; ++i)
      EXPECT_PRED_FORMAT3(AssertNear, db.GetValue(r, posterior[static_cast<std::size_t>(i)]), row[1 + static_cast<std::size_t>(i)], kStoredInput) << r;
  }
}

// One cell's reference: GRP, REG, value k (1-based), proportion, design variance,
// measurement part.
struct CellReference {
  double proportion, sampling, measurement;
};
std::map<std::tuple<int, int, int>, CellReference> ReadCells(const std::string& name) {
  std::map<std::tuple<int, int, int>, CellReference> out;
  for (const auto& row : ReadReferenceTable(DataPath(name)))
    out[{static_cast<int>(row[0]), static_cast<int>(row[1]), static_cast<int>(row[2]) - 1}] = {row[3], row[4], row[5]};
  return out;
}

// The (GRP, REG) key of cell c of the model's tally.
std::pair<int, int> CellKey(MmlCompositeMeansModel& model, int c) {
  double key[2] = {0.0, 0.0};
  model.GetCellTally()->GetCellKey(c, key);
  return {static_cast<int>(key[0]), static_cast<int>(key[1])};
}

// --- Per-record arithmetic ---------------------------------------------------------------

TEST(CutTableAlgebra, HandWorkedGridsAndTheirDegenerateForms) {
  const double m = 0.3, v = 0.49, s2 = 0.16, c = 0.5;
  // Three points: m - 2s, m, m + 2s with weights e^-2, 1, e^-2.
  {
    const double s = 0.4, e = std::exp(-2.0);
    const double d[3] = {NormalCdf((m - 2 * s - c) / 0.7), NormalCdf((m - c) / 0.7), NormalCdf((m + 2 * s - c) / 0.7)};
    const double w = 1.0 + 2.0 * e;
    const double p = (e * d[0] + d[1] + e * d[2]) / w;
    const double q = (e * d[0] * d[0] + d[1] * d[1] + e * d[2] * d[2]) / w - p * p;
    double gotP = 0.0, gotQ = 0.0;
    cuttable::ProportionsAbove(m, v, s2, 3, &c, 1, &gotP, &gotQ);
    EXPECT_PRED_FORMAT3(AssertNear, gotP, p, tol::kLinearAlgebra);
    EXPECT_PRED_FORMAT3(AssertNear, gotQ, q, tol::kLinearAlgebra);
    // The level grid is twice as wide: m - 4s, m, m + 4s with weights e^-8, 1, e^-8.
    const double e8 = std::exp(-8.0);
    const double b[3] = {NormalCdf((c - (m - 4 * s)) / 0.7), NormalCdf((c - m) / 0.7), NormalCdf((c - (m + 4 * s)) / 0.7)};
    const double p0 = (e8 * b[0] + b[1] + e8 * b[2]) / (1.0 + 2.0 * e8);
    double lp[2] = {0, 0}, lq[2] = {0, 0};
    cuttable::LevelProportions(m, v, s2, 3, &c, 1, lp, lq);
    EXPECT_PRED_FORMAT3(AssertNear, lp[0], p0, tol::kLinearAlgebra);
    EXPECT_PRED_FORMAT3(AssertNear, lp[1], 1.0 - p0, tol::kLinearAlgebra);
    // One cut: the two levels' variances are the same (d_1 = 1 - d_0).
    EXPECT_PRED_FORMAT3(AssertNear, lq[0], lq[1], tol::kLinearAlgebra);
  }
  struct Case {
    const char* name;
    double s2;
    int points;
  };
  // No width to integrate over: the mean is exact and the variance 0.
  for (const Case& k : {Case{"zero sampling variance", 0.0, 34}, Case{"one point", s2, 1}}) {
    SCOPED_TRACE(k.name);
    double p = -1.0, q = -1.0;
    cuttable::ProportionsAbove(m, v, k.s2, k.points, &c, 1, &p, &q);
    EXPECT_PRED_FORMAT3(AssertNear, p, NormalCdf((m - c) / 0.7), tol::kLinearAlgebra);
    EXPECT_EQ(q, 0.0);
    double lp[2], lq[2];
    cuttable::LevelProportions(m, v, k.s2, k.points, &c, 1, lp, lq);
    EXPECT_PRED_FORMAT3(AssertNear, lp[0], NormalCdf((c - m) / 0.7), tol::kLinearAlgebra);
    EXPECT_EQ(lq[0], 0.0);
    EXPECT_TRUE(std::isfinite(lp[1]));
  }
  // No posterior variance: the whole posterior sits at m.
  double p[3], q[3];
  const double cuts[3] = {0.0, 0.3, 1.0};
  cuttable::ProportionsAbove(m, 0.0, 0.0, 34, cuts, 3, p, q);
  EXPECT_EQ(p[0], 1.0);
  EXPECT_EQ(p[1], 0.5);
  EXPECT_EQ(p[2], 0.0);
  // Far above a cut: all of it, with no variance to speak of.
  cuttable::ProportionsAbove(6.0, 0.2, 0.05, 34, cuts, 1, p, q);
  EXPECT_GT(p[0], 1.0 - 1e-12);
  EXPECT_LT(q[0], 1e-12);
  // The levels of every record add up to 1.
  double lp[4], lq[4];
  cuttable::LevelProportions(0.4, 0.3, 0.09, 34, cuts, 3, lp, lq);
  EXPECT_NEAR(lp[0] + lp[1] + lp[2] + lp[3], 1.0, 1e-15);
  for (double x : lq) EXPECT_GE(x, -1e-15);
}

// --- VESK table ------------------------------------------------------------------------------

// Exposes the inner averaging for the checks of its failure and of its cell matching.
class OpenVesk : public VeskTableModel {
 public:
  using VeskTableModel::VeskTableModel;
  using VeskTableModel::AverageInCells;
};

TEST(VeskTable, ProportionsAboveTheCutsMatchSurveyInR) {
  auto db = LoadFixture();
  for (int r : kMissingX) db->SetValue(r, db->FindVariable("X1"), composite::kMissing);
  auto spec = TableSpec(*db, {"GRP", "REG"});
  VeskTableModel model(std::move(spec));
  SetKeep(*model.GetModelSpec(), true);
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  EXPECT_FALSE(model.IsFailed());
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 6);
  EXPECT_EQ(model.GetTitle(), "VESK Table");
  EXPECT_EQ(model.GetShortName(), "VESK TAB");
  ASSERT_EQ(model.CellCount(), 6);
  // The cut points are back as entered.
  EXPECT_EQ(model.GetModelSpec()->CutPoints, kCuts);
  CheckStoredPosterior(*db, model.GetPosteriorVariables());

  // Every record's kept proportions and variances: the grid formulas in R.
  const auto records = ReadReferenceTable(DataPath("above_records.txt"));
  ASSERT_GT(records.size(), 250u);
  const char* kept[3][2] = {{"POST_PCT", "POST_VAR"}, {"POST_PCT0", "POST_VAR0"}, {"POST_PCT1", "POST_VAR1"}};
  for (int k = 0; k < 3; ++k) {
    const int p = db->FindVariable(kept[k][0]), q = db->FindVariable(kept[k][1]);
    ASSERT_GE(p, 0);
    ASSERT_GE(q, 0);
    for (const auto& row : records) {
      const auto r = static_cast<std::int64_t>(row[0]);
      EXPECT_PRED_FORMAT3(AssertNear, db->GetValue(r, p), row[1 + static_cast<std::size_t>(k)], kRecordValue) << r;
      EXPECT_PRED_FORMAT3(AssertNear, db->GetValue(r, q), row[4 + static_cast<std::size_t>(k)], kRecordValue) << r;
    }
  }
  // The cells: svyby(svymean) of the record values.
  const auto cells = ReadCells("above_cells.txt");
  const Matrix& p = model.GetCutProportions();
  const Matrix& v = model.GetCutVariances();
  for (int c = 0; c < 6; ++c) {
    const auto [grp, reg] = CellKey(model, c);
    for (int k = 0; k < 3; ++k) {
      const CellReference& ref = cells.at({grp, reg, k});
      EXPECT_PRED_FORMAT3(AssertNear, p.At(c, k), ref.proportion, tol::kEstimate) << c << ' ' << k;
      EXPECT_PRED_FORMAT3(AssertNear, std::sqrt(v.At(c, k)), std::sqrt(ref.sampling + ref.measurement),
                          tol::kStandardError)
          << c << ' ' << k;
    }
  }
}

TEST(VeskTable, CutPointsStandOnTheInternalScaleOnlyDuringARun) {
  auto db = LoadFixture();
  VeskTableModel model(TableSpec(*db, {"GRP"}, false, {220.0}));
  // Composite scale 17.5 and location 175: 220 is (220 - 175) / 17.5 inside the run.
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  const Matrix first = model.GetCutProportions();
  EXPECT_EQ(model.GetModelSpec()->CutPoints, std::vector<double>{220.0});
  // Again, as the simulation runner does: the same internal value, the same result.
  model.FreeEstimation();
  EXPECT_EQ(model.GetModelSpec()->CutPoints, std::vector<double>{220.0});
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  EXPECT_EQ(model.GetModelSpec()->CutPoints, std::vector<double>{220.0});
  ASSERT_EQ(model.GetCutProportions().GetRowCount(), 2);
  for (int c = 0; c < 2; ++c) EXPECT_EQ(model.GetCutProportions().At(c, 0), first.At(c, 0));
  // The heading shows the cut as entered; without design variables the count is "N".
  Table& table = model.GetResultTable();
  EXPECT_EQ(table.GetRow(2).GetCell(1)->GetText(), "N");
  EXPECT_EQ(table.GetRow(2).GetCell(2)->GetText(), "Percent above  220.000");
  EXPECT_EQ(table.GetRow(2).GetCell(3)->GetText(), "(Standard Error)");
  // A proportion above 220 from each record's posterior: the mean of the records' values.
  const std::vector<int>& posterior = model.GetPosteriorVariables();
  ASSERT_EQ(posterior.size(), 3u);
  const int grp = db->FindVariable("GRP");
  double sum[2] = {0, 0}, count[2] = {0, 0};
  const double cut = (220.0 - 175.0) / 17.5;
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    double pr = 0.0, q = 0.0;
    cuttable::ProportionsAbove(db->GetValue(r, posterior[0]), db->GetValue(r, posterior[1]),
                               db->GetValue(r, posterior[2]), kLeft.points, &cut, 1, &pr, &q);
    const int g = static_cast<int>(db->GetValue(r, grp));
    sum[g] += pr;
    count[g] += 1.0;
  }
  for (int c = 0; c < 2; ++c)
    EXPECT_PRED_FORMAT3(AssertNear, model.GetCutProportions().At(c, 0), sum[c] / count[c], tol::kLinearAlgebra);
}

TEST(VeskTable, KeptProportionsAreUserVariablesNamedFromTheRoot) {
  struct Case {
    bool keep;
    const char* root;
    std::vector<const char*> names;
  };
  for (const Case& c : {Case{true, "POSTERIOR", {"POSTE_PCT", "POSTE_VAR", "POSTE_PCT0", "POSTE_VAR0"}},
                        Case{false, "POST", {}}}) {
    SCOPED_TRACE(c.root);
    auto db = LoadFixture();
    const int before = db->GetVariableCount();
    VeskTableModel model(TableSpec(*db, {}, false, {165.0, 185.0}));
    SetKeep(*model.GetModelSpec(), c.keep, c.root);
    ASSERT_EQ(model.Run(), 0) << StatusText(model);
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      const int v = db->FindVariable(c.names[i]);
      ASSERT_GE(v, 0) << c.names[i];
      EXPECT_EQ(db->GetVariableKind(v), 0);
      const std::string label = vesk::FormatCut("Posterior pct above %8.3f", i < 2 ? 165.0 : 185.0);
      EXPECT_EQ(db->GetVariable(v)->GetLabel(), i % 2 == 0 ? label : label + " (se^2)");
    }
    // Of the run's own variables only the composite posterior (system) stays, and it
    // goes with the estimation.
    int users = 0;
    for (int v = before; v < db->GetVariableCount(); ++v)
      if (db->GetVariableKind(v) == 0) ++users;
    EXPECT_EQ(users, static_cast<int>(c.names.size()));
    ASSERT_EQ(model.GetPosteriorVariables().size(), 3u);
    EXPECT_EQ(db->GetVariableName(model.GetPosteriorVariables()[0]), "~CTM");
    model.FreeEstimation();
    EXPECT_LT(db->FindVariable("~CTM"), 0);
    EXPECT_LT(db->FindVariable("~CTS"), 0);
    // With no classification variable one cell, labelled "All" under "--".
    ASSERT_EQ(model.Run(), 0) << StatusText(model);
    Table& table = model.GetResultTable();
    EXPECT_EQ(table.GetRow(2).GetCell(0)->GetText(), "--");
    EXPECT_EQ(table.GetRow(3).GetCell(0)->GetText(), "All");
  }
}

TEST(VeskTable, PosteriorsCommandCopiesTheCompositePosterior) {
  auto db = LoadFixture();
  VeskTableModel model(TableSpec(*db, {"GRP"}, false));
  // Before a run there is no posterior to copy.
  EXPECT_EQ(model.GetCommandResult(703).GetRow(0).GetCell(0)->GetText(), "Could not add values to data base");
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  const std::vector<int> posterior = model.GetPosteriorVariables();
  for (const char* suffix : {"", "0"}) {
    Table& table = model.GetCommandResult(703);
    EXPECT_EQ(table.GetRow(0).GetCell(0)->GetText(), "Added 3 variables describing posterior distribution");
    const std::string names[3] = {std::string("CPSTM") + suffix, std::string("CPSTV") + suffix,
                                  std::string("CPSTSE2") + suffix};
    EXPECT_EQ(table.GetRow(1).GetCell(0)->GetText(), names[0] + " -- the mean of the posterior distribution");
    EXPECT_EQ(table.GetRow(3).GetCell(0)->GetText(),
              names[2] + " -- the sampling variance ofthe mean of the posterior distribution");
    for (int i = 0; i < 3; ++i) {
      const int v = db->FindVariable(names[i]);
      ASSERT_GE(v, 0) << names[i];
      EXPECT_EQ(db->GetVariableKind(v), 0);
      for (std::int64_t r = 0; r < db->GetRecordCount(); r += 7)
        EXPECT_EQ(db->GetValue(r, v), db->GetValue(r, posterior[static_cast<std::size_t>(i)]));
    }
  }
  // 706 is the composite's own table.
  EXPECT_EQ(model.GetCommandResult(706).GetRow(3).GetCell(2)->GetText(), "Mean");
}

TEST(VeskTable, InnerCellsAreMatchedByTheirValuesAndAFailedInnerRunFailsTheTable) {
  auto db = LoadFixture();
  OpenVesk model(TableSpec(*db, {"GRP", "REG"}));
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  const Matrix full = model.GetCutProportions();
  // The same record values but none in the first cell: the inner run has one group less,
  // and the others keep their cells.
  const int value = db->AddNewVariable("ONE", "", 'D', 1, true);
  const int variance = db->AddNewVariable("ONEV", "", 'D', 1, true);
  const int grp = db->FindVariable("GRP"), reg = db->FindVariable("REG");
  const auto [g0, r0] = CellKey(model, 0);
  const std::vector<int>& posterior = model.GetPosteriorVariables();
  const double cut = (kCuts[0] - 175.0) / 17.5;
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    if (db->GetValue(r, grp) == g0 && db->GetValue(r, reg) == r0) continue;
    double p = 0.0, q = 0.0;
    cuttable::ProportionsAbove(db->GetValue(r, posterior[0]), db->GetValue(r, posterior[1]),
                               db->GetValue(r, posterior[2]), kLeft.points, &cut, 1, &p, &q);
    db->SetValue(r, value, p);
    db->SetValue(r, variance, q);
  }
  Matrix means, sampling, measurement;
  ASSERT_TRUE(model.AverageInCells({value}, {variance}, nullptr, means, sampling, measurement));
  EXPECT_FALSE(Known(means.At(0, 0)));
  for (int c = 1; c < 6; ++c) EXPECT_PRED_FORMAT3(AssertNear, means.At(c, 0), full.At(c, 0), tol::kLinearAlgebra) << c;

  // Nothing to average: the inner run fails, and so does the table, with its reason.
  const int empty = db->AddNewVariable("NONE", "", 'D', 1, true);
  EXPECT_FALSE(model.AverageInCells({empty}, {empty}, nullptr, means, sampling, measurement));
  EXPECT_TRUE(model.IsFailed());
  EXPECT_NE(model.GetAbortCode(), 0);
  EXPECT_FALSE(StatusText(model).empty());
}

TEST(VeskTable, SimulationOutputHasTwoValuesPerCellAndCut) {
  auto db = LoadFixture();
  VeskTableModel model(TableSpec(*db, {"GRP"}, true, {170.0, 180.0}));
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  std::ostringstream base, out, missing;
  model.MmlCompositeMeansSepVarModel::WriteEstimates(base);
  model.WriteEstimates(out);
  ASSERT_EQ(out.str().substr(0, base.str().size()), base.str());
  std::istringstream tail(out.str().substr(base.str().size()));
  std::vector<double> values;
  for (double x; tail >> x;) values.push_back(x);
  ASSERT_EQ(values.size(), 8u);
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(values[static_cast<std::size_t>(4 * c + 2 * k)], model.GetCutProportions().At(c, k), 5e-7);
      EXPECT_NEAR(values[static_cast<std::size_t>(4 * c + 2 * k + 1)], std::sqrt(model.GetCutVariances().At(c, k)), 5e-7);
    }
  std::ostringstream baseMissing;
  model.MmlCompositeMeansSepVarModel::WriteMissingEstimates(baseMissing);
  model.WriteMissingEstimates(missing);
  std::string expected = baseMissing.str();
  for (int i = 0; i < 8; ++i) expected += "99999.999900 ";
  EXPECT_EQ(missing.str(), expected);
  // The description rows follow the composite's.
  Table& rows = model.BuildEstimatesTable();
  const int last = rows.CountNonEmptyRows() - 1;
  EXPECT_EQ(rows.GetRow(last).GetCell(0)->GetText(), "GRP=" + db->FormatValue(db->FindVariable("GRP"), 1.0));
  EXPECT_EQ(rows.GetRow(last).GetCell(1)->GetText(), "Std Err percent above  180.000");
}


// --- TIRN table -----------------------------------------------------------------------------

TEST(TirnTable, LevelProportionsTheirPartsAndTheFlipMatchSurveyInR) {
  auto db = LoadFixture();
  TirnTableModel model(TableSpec(*db, {"GRP", "REG"}));
  model.GetModelSpec()->GetOption(vesk_texts::kVariancePartsOption).SetBool(true);
  SetKeep(*model.GetModelSpec(), true);
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 10);
  EXPECT_EQ(model.GetTitle(), "TIRN Table");
  EXPECT_EQ(model.GetShortName(), "TIRN TAB");
  EXPECT_EQ(model.GetModelSpec()->CutPoints, kCuts);
  ASSERT_EQ(model.LevelCount(), 4);
  CheckStoredPosterior(*db, model.GetPosteriorVariables());
  EXPECT_EQ(db->GetVariableName(model.GetPosteriorVariables()[0]), "~BTM");

  // Every record's kept level probabilities: the grid formulas in R; they add up to 1.
  const auto records = ReadReferenceTable(DataPath("levels_records.txt"));
  ASSERT_GT(records.size(), 250u);
  const char* kept[4] = {"POST_PCT", "POST_PCT0", "POST_PCT1", "POST_PCT2"};
  const char* keptVar[4] = {"POST_VAR", "POST_VAR0", "POST_VAR1", "POST_VAR2"};
  for (const auto& row : records) {
    const auto r = static_cast<std::int64_t>(row[0]);
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
      const double p = db->GetValue(r, db->FindVariable(kept[k]));
      sum += p;
      EXPECT_PRED_FORMAT3(AssertNear, p, row[1 + static_cast<std::size_t>(k)], kRecordValue) << r;
      EXPECT_PRED_FORMAT3(AssertNear, db->GetValue(r, db->FindVariable(keptVar[k])), row[5 + static_cast<std::size_t>(k)],
                          kRecordValue)
          << r;
    }
    EXPECT_NEAR(sum, 1.0, 1e-14);
  }
  EXPECT_EQ(db->GetVariable(db->FindVariable("POST_PCT1"))->GetLabel(), "Posterior pct in  190.000");
  EXPECT_EQ(db->GetVariable(db->FindVariable("POST_PCT2"))->GetLabel(), "Posterior pct above  190.000");
  EXPECT_EQ(db->GetVariable(db->FindVariable("POST_VAR"))->GetLabel(), "Posterior pct in  160.000 (se^2)");

  // The cells: svyby(svymean); the two parts as they are.
  const auto cells = ReadCells("levels_cells.txt");
  ASSERT_EQ(model.GetVarianceParts().size(), 6u);
  for (int c = 0; c < 6; ++c) {
    const auto [grp, reg] = CellKey(model, c);
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) {
      const CellReference& ref = cells.at({grp, reg, k});
      const double p = model.GetLevelProportions().At(c, k);
      sum += p;
      EXPECT_PRED_FORMAT3(AssertNear, p, ref.proportion, tol::kEstimate) << c << ' ' << k;
      EXPECT_EQ(model.GetStackedLevelProportions().At(c * 4 + k, 0), p);
      EXPECT_PRED_FORMAT3(AssertNear, std::sqrt(model.GetLevelVariances().At(c, k)),
                          std::sqrt(ref.sampling + ref.measurement), tol::kStandardError);
      const Matrix& parts = model.GetVarianceParts()[static_cast<std::size_t>(c)];
      EXPECT_PRED_FORMAT3(AssertNear, parts.At(k, 0), ref.sampling, tol::kStandardError);
      EXPECT_PRED_FORMAT3(AssertNear, parts.At(k, 1), ref.measurement, tol::kStandardError);
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
  }
  // The parts in the table are the variances themselves, whatever the composite scale.
  Table& table = model.GetResultTable();
  EXPECT_EQ(table.GetRow(9).GetCell(0)->GetText(), "Variance Parts");
  EXPECT_EQ(table.GetRow(10).GetCell(2)->GetText(), "Part1 for pct in  160.000");
  EXPECT_EQ(table.GetRow(10).GetCell(9)->GetText(), "Part2 for pct above  190.000");
  const Matrix& parts0 = model.GetVarianceParts()[0];
  char expected[32];
  std::snprintf(expected, sizeof expected, "%12.8g", parts0.At(0, 0));
  EXPECT_EQ(GoldenTableText(table).find(expected) != std::string::npos, true) << expected;

  // The flip: the shares of the cells among each level.
  ASSERT_TRUE(model.ComputeFlip());
  const auto flip = ReadReferenceTable(DataPath("levels_flip.txt"));
  ASSERT_EQ(flip.size(), 24u);
  for (const auto& row : flip) {
    int c = -1;
    for (int a = 0; a < 6; ++a)
      if (CellKey(model, a) == std::make_pair(static_cast<int>(row[0]), static_cast<int>(row[1]))) c = a;
    ASSERT_GE(c, 0);
    const int k = static_cast<int>(row[2]) - 1;
    const int at = c * 4 + k;
    EXPECT_PRED_FORMAT3(AssertNear, model.GetCellShares()[static_cast<std::size_t>(c)], row[3], tol::kEstimate);
    EXPECT_PRED_FORMAT3(AssertNear, model.GetMarginalLevelProportions().At(k, 0), row[4], tol::kEstimate);
    EXPECT_PRED_FORMAT3(AssertNear, model.GetFlippedProportions().At(at, 0), row[5], tol::kEstimate);
    EXPECT_PRED_FORMAT3(AssertNear, std::sqrt(model.GetFlippedVariances().At(at, at)), std::sqrt(row[6]),
                        tol::kStandardError);
  }
}

TEST(TirnTable, FlipTableShowsTheCellsInBlocks) {
  auto db = LoadFixture();
  TirnTableModel model(TableSpec(*db, {"GRP", "REG"}, true, {175.0}));
  model.GetModelSpec()->GetOption(vesk_texts::kMaxAcrossOption).SetInt(4);
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  Table& table = model.GetCommandResult(726);
  // Blocks of 4 and 2 cells: two value rows, a heading and two levels each.
  struct Line {
    int row;
    int cell;
    const char* text;
  };
  const std::string all = GoldenTableText(table);
  for (const Line& l : {Line{3, 0, "GRP"}, Line{3, 1, "..."}, Line{4, 0, "REG"}, Line{5, 0, "Proficiency Category"},
                        Line{5, 1, "Wgtd N"}, Line{5, 8, "Percent"}, Line{5, 9, "se"},
                        Line{6, 0, "Percent in  175.000"}, Line{7, 0, "Percent above  175.000"}, Line{8, 0, "GRP"},
                        Line{10, 2, "Percent"}, Line{12, 0, "Percent above  175.000"}}) {
    EXPECT_EQ(table.GetRow(l.row).GetCell(l.cell)->GetText(), l.text) << l.row << ' ' << l.cell << '\n' << all;
  }
  // Each level's shares add up to 1 over the cells.
  for (int k = 0; k < 2; ++k) {
    double sum = 0.0;
    for (int c = 0; c < 6; ++c) sum += model.GetFlippedProportions().At(c * 2 + k, 0);
    EXPECT_NEAR(sum, 1.0, 1e-12);
  }
  // One cut point: two levels per record adding up to 1.
  for (int c = 0; c < 6; ++c)
    EXPECT_NEAR(model.GetLevelProportions().At(c, 0) + model.GetLevelProportions().At(c, 1), 1.0, 1e-12);
  // Simulation output: composite values, then per cell two level pairs and two flipped pairs.
  std::ostringstream base, out;
  model.MmlCompositeMeansSepVarModel::WriteEstimates(base);
  model.WriteEstimates(out);
  std::istringstream tail(out.str().substr(base.str().size()));
  std::vector<double> values;
  for (double x; tail >> x;) values.push_back(x);
  ASSERT_EQ(values.size(), 6u * 8u);
  EXPECT_NEAR(values[4], model.GetFlippedProportions().At(0, 0), 5e-7);
  std::ostringstream missing, baseMissing;
  model.WriteMissingEstimates(missing);
  model.MmlCompositeMeansSepVarModel::WriteMissingEstimates(baseMissing);
  EXPECT_EQ(missing.str().size() - baseMissing.str().size(), 6u * 8u * 13u);
}

TEST(TirnTable, WithoutClassificationTheFlipIsTheWholePopulation) {
  auto db = LoadFixture();
  TirnTableModel model(TableSpec(*db, {}, false, {165.0, 185.0}));
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  ASSERT_TRUE(model.ComputeFlip());
  for (int k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(model.GetFlippedProportions().At(k, 0), 1.0);
    EXPECT_NEAR(model.GetFlippedVariances().At(k, k), 0.0, 1e-15);
  }
  // Before a run the flip cannot be made, and the table says so.
  TirnTableModel fresh(TableSpec(*db, {"GRP"}));
  EXPECT_EQ(fresh.GetCommandResult(726).GetRow(0).GetCell(0)->GetText(),
            "Unable to flip table. Please report this error on the QV support web page");
}

TEST(TirnTable, CutPointsMustBeGivenAndInOrder) {
  struct Case {
    const char* name;
    bool levels;
    std::vector<double> cuts;
    const char* status;
  };
  for (const Case& c : {Case{"no cut, levels", true, {}, "The table needs at least one cut score"},
                        Case{"no cut, above", false, {}, "The table needs at least one cut score"},
                        Case{"descending", true, {180.0, 170.0},
                             "Cut scores must be sorted in ascending order. 170.000000 is out of order."}}) {
    SCOPED_TRACE(c.name);
    auto db = LoadFixture();
    std::unique_ptr<VeskTableModel> model;
    if (c.levels)
      model = std::make_unique<TirnTableModel>(TableSpec(*db, {"GRP"}, false, c.cuts));
    else
      model = std::make_unique<VeskTableModel>(TableSpec(*db, {"GRP"}, false, c.cuts));
    EXPECT_NE(model->Run(), 0);
    EXPECT_TRUE(model->IsFailed());
    EXPECT_EQ(StatusText(*model), c.status);
    EXPECT_EQ(model->GetModelSpec()->CutPoints, c.cuts);
  }
  // Above cut points in any order are fine.
  auto db = LoadFixture();
  VeskTableModel model(TableSpec(*db, {"GRP"}, false, {180.0, 170.0}));
  EXPECT_EQ(model.Run(), 0) << StatusText(model);
}

// --- TIRN table summary --------------------------------------------------------------------

// The summarized variable takes part in the marks of the run's records, so a record
// without its value is left out of the whole run. Values that go missing after the
// marks were set (here: after the composite) are left out of the level sums as well.
class LateMissingSummary : public TirnTableSummaryModel {
 public:
  using TirnTableSummaryModel::TirnTableSummaryModel;

 protected:
  void BuildExtraResults() override {
    CEADDatabase* db = GetModelSpec()->GetDatabase();
    for (int r : kMissingX) db->SetValue(r, db->FindVariable("X1"), composite::kMissing);
    TirnTableSummaryModel::BuildExtraResults();
  }
};

TEST(TirnTableSummary, LevelMeansMatchSurveyRatiosInR) {
  auto db = LoadFixture();
  const int x = db->FindVariable("X1");
  auto spec = TableSpec(*db, {"GRP", "REG"});
  spec->ByVariables.Add(x);
  LateMissingSummary model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 49);
  EXPECT_EQ(model.GetTitle(), "TIRN Table Summay");
  EXPECT_EQ(model.GetShortName(), "TIRN TABSUM");
  CheckStoredPosterior(*db, model.GetPosteriorVariables());
  const auto reference = ReadReferenceTable(DataPath("levels_summary.txt"));
  ASSERT_EQ(reference.size(), 24u);
  for (const auto& row : reference) {
    int c = -1;
    for (int a = 0; a < 6; ++a)
      if (CellKey(model, a) == std::make_pair(static_cast<int>(row[0]), static_cast<int>(row[1]))) c = a;
    ASSERT_GE(c, 0);
    const int at = c * 4 + static_cast<int>(row[2]) - 1;
    EXPECT_PRED_FORMAT3(AssertNear, model.GetLevelMeans().At(at, 0), row[3], tol::kEstimate) << at;
    EXPECT_PRED_FORMAT3(AssertNear, model.GetLevelMeanMeasurementParts().At(at, 0), row[5], tol::kStandardError);
    EXPECT_PRED_FORMAT3(AssertNear, std::sqrt(model.GetLevelMeanCovariance().At(at, at)), std::sqrt(row[4] + row[5]),
                        tol::kStandardError)
        << at;
  }
  // The covariance is symmetric.
  const Matrix& v = model.GetLevelMeanCovariance();
  for (int i = 0; i < 24; ++i)
    for (int j = 0; j < i; ++j) EXPECT_EQ(v.At(i, j), v.At(j, i));
  Table& table = model.GetResultTable();
  EXPECT_EQ(table.GetRow(1).GetCell(0)->GetText(), "Mean value: X1");
  EXPECT_EQ(table.GetRow(2).GetCell(9)->GetText(), "Average for those above  190.000");
}

TEST(TirnTableSummary, AConstantHasThatMeanInEveryLevelAndNoSamplingError) {
  auto db = LoadFixture();
  const int five = db->AddNewVariable("FIVE", "", 'D', 0, true);
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) db->SetValue(r, five, 5.0);
  auto spec = TableSpec(*db, {"GRP"}, false, {170.0, 180.0});
  spec->ByVariables.Add(five);
  TirnTableSummaryModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  ASSERT_EQ(model.GetLevelMeans().GetRowCount(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_PRED_FORMAT3(AssertNear, model.GetLevelMeans().At(i, 0), 5.0, tol::kLinearAlgebra);
    // Only the measurement part: 25 Σ (w p)² q / S².
    EXPECT_PRED_FORMAT3(AssertNear, model.GetLevelMeanCovariance().At(i, i),
                        model.GetLevelMeanMeasurementParts().At(i, 0), kNoSamplingPart);
  }
  EXPECT_EQ(model.GetResultTable().GetRow(2).GetCell(1)->GetText(), "N");
  std::ostringstream out, missing;
  model.WriteEstimates(out);
  model.WriteMissingEstimates(missing);
  EXPECT_EQ(out.str().size(), 12u * 13u);
  EXPECT_EQ(missing.str().size(), 12u * 13u);
}

// Golden result tables. QV_UPDATE_GOLDEN=1 rewrites them (review the difference).
TEST(CutTablesGolden, ResultTablesAreTheGoldenText) {
  auto path = [](const std::string& name) { return DataPath("golden/" + name + ".txt"); };
  auto db = LoadFixture();
  VeskTableModel model(TableSpec(*db, {"GRP", "REG"}));
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  ExpectGoldenTable(model.GetResultTable(), path("vesk"));
  ExpectGoldenTable(model.BuildEstimatesTable(), path("vesk_estimates"));
  TirnTableModel tirn(TableSpec(*db, {"GRP", "REG"}));
  tirn.GetModelSpec()->GetOption(vesk_texts::kVariancePartsOption).SetBool(true);
  ASSERT_EQ(tirn.Run(), 0) << StatusText(tirn);
  ExpectGoldenTable(tirn.GetResultTable(), path("tirn"));
  ExpectGoldenTable(tirn.GetCommandResult(726), path("tirn_flip"));
  ExpectGoldenTable(tirn.BuildEstimatesTable(), path("tirn_estimates"));
  auto spec = TableSpec(*db, {"GRP"});
  spec->ByVariables.Add(db->FindVariable("X1"));
  TirnTableSummaryModel summary(std::move(spec));
  ASSERT_EQ(summary.Run(), 0) << StatusText(summary);
  ExpectGoldenTable(summary.GetResultTable(), path("summary"));
}

}  // namespace
}  // namespace qv::test
