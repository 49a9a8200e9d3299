#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/spec/ChartCellTable.h"
#include "numerics/Table.h"
#include "numerics/TestStatistic.h"
#include "procedures/mml/MmlMeansModel.h"
#include "procedures/mml/MmlTableSepVarModel.h"
#include "procedures/mml/tests/MmlMeansFixture.h"

namespace qv {
namespace {

using namespace test;

constexpr double kMissing = MmlKernel::kMissing;

void ExpectMatchesReference(StatModel& model, const MeansReference& ref) {
  const Matrix& theta = model.GetTheta();
  ASSERT_EQ(theta.GetRowCount(), static_cast<int>(ref.theta.size()));
  for (int j = 0; j < theta.GetRowCount(); ++j) {
    SCOPED_TRACE(j);
    QV_EXPECT_NEAR(theta.At(j, 0), ref.theta[static_cast<std::size_t>(j)], kOptimEstimate);
  }
  QV_EXPECT_NEAR(model.GetLogLikelihood(), ref.logLikelihood, (Tolerance{1e-10, 0.0}));
  Matrix v;
  model.GetVarianceMatrix(v);
  for (int a = 0; a < theta.GetRowCount(); ++a) {
    QV_EXPECT_NEAR(std::sqrt(v.At(a, a)), std::sqrt(ref.variance[static_cast<std::size_t>(a)][static_cast<std::size_t>(a)]),
                   kOptimStandardError);
    for (int b = 0; b < theta.GetRowCount(); ++b)
      QV_EXPECT_NEAR(v.At(a, b), ref.variance[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)],
                     (Tolerance{1e-5, 1e-9}));
  }
}

// Estimates, ln L and the sandwich variance against R's optim of the same objective
// with the survey package's design variance of the scores.
TEST(MmlMeansModel, RunMatchesTheOptimReference) {
  auto db = MakeMeansDatabase();
  MmlMeansModel model(MakeMeansSpec(*db, {kACol, kBCol}));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  EXPECT_TRUE(model.IsConverged());
  EXPECT_EQ(model.CellCount(), 6);
  // The two records without any item response are not records of the run.
  EXPECT_EQ(model.GetRecordCount(), 638);
  const MeansReference ref = LoadMeansReference("means_ab");
  ExpectMatchesReference(model, ref);
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 13);
  QV_EXPECT_NEAR(model.GetSigma2(), ref.theta[6] * ref.theta[6], kOptimEstimate);
  QV_EXPECT_NEAR(model.GetCoefficient(2, 0), ref.theta[2], kOptimEstimate);
  QV_EXPECT_NEAR(model.GetCoefficient(6, 0), ref.theta[6], kOptimEstimate);
  EXPECT_EQ(model.GetCoefficient(7, 0), kMissing);
}

// Simulation output: per parameter (six cell means, then σ) the estimate and its
// standard error on the ability metric, each "%12.6f ", even with a reporting scale.
TEST(MmlMeansModel, SimulationOutputListsEstimatesAndStandardErrors) {
  auto db = MakeMeansDatabase();
  auto spec = MakeMeansSpec(*db, {kACol, kBCol});
  AddReportingScale(*spec);
  MmlMeansModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  std::ostringstream out;
  model.WriteEstimates(out);
  const std::string text = out.str();
  ASSERT_EQ(text.size(), 14u * 13u);  // fourteen fields of twelve characters and a blank
  const MeansReference ref = LoadMeansReference("means_ab");
  std::istringstream in(text);
  for (std::size_t j = 0; j < 7; ++j) {
    double estimate = 0, error = 0;
    ASSERT_TRUE(in >> estimate >> error);
    EXPECT_NEAR(estimate, ref.theta[j], 6e-7);
    EXPECT_NEAR(error, std::sqrt(ref.variance[j][j]), 6e-7);
  }
}

// The same run on one thread and on eight gives the same numbers to the last bit.
TEST(MmlMeansModel, ThreadCountDoesNotChangeAnyNumber) {
  std::vector<std::pair<Matrix, Matrix>> results;
  std::vector<double> logL;
  for (int threads : {1, 3, 8}) {
    auto db = MakeMeansDatabase();
    MmlMeansModel model(MakeMeansSpec(*db, {kACol, kBCol}));
    model.SetThreadCount(threads);
    ASSERT_EQ(model.Run(), 0) << StatusOf(model);
    Matrix v;
    model.GetVarianceMatrix(v);
    results.emplace_back(model.GetTheta(), v);
    logL.push_back(model.GetLogLikelihood());
  }
  for (std::size_t k = 1; k < results.size(); ++k) {
    EXPECT_EQ(logL[k], logL[0]);
    for (int a = 0; a < results[0].first.GetRowCount(); ++a) {
      EXPECT_EQ(results[k].first.At(a, 0), results[0].first.At(a, 0));
      for (int b = 0; b < results[0].first.GetRowCount(); ++b) EXPECT_EQ(results[k].second.At(a, b), results[0].second.At(a, b));
    }
  }
}

// Command 703: posterior mean, variance and SE2 of every record against a direct sum
// over the grid in R; the two records without responses get the prior.
TEST(MmlMeansModel, PosteriorVariablesMatchTheDirectSum) {
  auto db = MakeMeansDatabase();
  MmlMeansModel model(MakeMeansSpec(*db, {kACol, kBCol}));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  model.GetCommandResult(703);
  const int m = db->FindVariable("POSTM");
  const int v = db->FindVariable("POSTV");
  const int e = db->FindVariable("POSTSE2");
  ASSERT_GE(m, 0);
  ASSERT_GE(v, 0);
  ASSERT_GE(e, 0);
  EXPECT_EQ(db->GetVariable(m)->GetLabel(), "Posteriors");
  const auto ref = LoadPosteriors("means_ab");
  ASSERT_EQ(static_cast<std::int64_t>(ref.size()), db->GetRecordCount());
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    SCOPED_TRACE(r);
    const auto& row = ref[static_cast<std::size_t>(r)];
    QV_EXPECT_NEAR(db->GetValue(r, m), row[0], (Tolerance{1e-6, 1e-8}));
    QV_EXPECT_NEAR(db->GetValue(r, v), row[1], (Tolerance{1e-6, 1e-8}));
    QV_EXPECT_NEAR(db->GetValue(r, e), row[2], (Tolerance{1e-5, 1e-10}));
  }
  // A second call makes new names instead of overwriting.
  model.GetCommandResult(703);
  EXPECT_GE(db->FindVariable("POSTM0"), 0);
  // Taken names give the codes of the first, second and third name.
  EXPECT_EQ(model.CreatePosteriorVariables("POSTM", "NEWV", "NEWE", 'D', 0), -1);
  EXPECT_EQ(model.CreatePosteriorVariables("NEWM", "NEWV", "POSTSE2", 'D', 0), -2);
  EXPECT_EQ(model.CreatePosteriorVariables("NEWM", "POSTV", "NEWE", 'D', 0), -3);
  EXPECT_LT(db->FindVariable("NEWM"), 0);
}

// Plausible values of a record whose posterior cannot be formed are missing, and every
// other record draws exactly what it drew before: the random stream stays aligned.
TEST(MmlMeansModel, PlausibleValuesSkipUnusableRecordsWithoutShiftingTheDraws) {
  auto db = MakeMeansDatabase();
  MmlMeansModel model(MakeMeansSpec(*db, {kACol, kBCol}));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  auto draw = [&](const std::string& root) {
    model.SetRandomSeed(777);
    EXPECT_EQ(model.GeneratePlausibleValues(3, root, "pv"), 0);
    std::vector<std::vector<double>> values;
    for (int i = 0; i < 3; ++i) {
      const std::string name = i == 0 ? root : root + std::to_string(i - 1);
      const int index = db->FindVariable(name);
      EXPECT_GE(index, 0) << name;
      std::vector<double> column;
      for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) column.push_back(index >= 0 ? db->GetValue(r, index) : 0);
      values.push_back(column);
    }
    return values;
  };
  const auto before = draw("PVA");
  for (const auto& column : before)
    for (double x : column) EXPECT_NE(x, kMissing);
  // Record 5's item-response likelihoods all become 0: it has no posterior.
  const CQuadrecord* slot = db->GetQuadratureSlot(db->GetCurrentSlot(0));
  for (int q = 0; q < kMeansPoints; ++q) db->SetValue(5, slot->GetColumns()[q], 0.0);
  const auto after = draw("PVB");
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t r = 0; r < before[i].size(); ++r) {
      if (r == 5)
        EXPECT_EQ(after[i][r], kMissing);
      else
        EXPECT_EQ(after[i][r], before[i][r]) << "record " << r;
    }
  }
}

// The small-cell rule both ways, on A x C (C = 2 has ten records, C = 3 four).
TEST(MmlMeansModel, SmallCellsAbortOrAreDroppedWithAWarning) {
  // Cells of A x C with fewer than 15 records, counted from the fixture itself.
  std::map<std::pair<double, double>, int> counts;
  for (const auto& row : MeansFixtureRows()) ++counts[{row[kACol], row[kCCol]}];
  int small = 0;
  for (const auto& [key, n] : counts) small += n < 15 ? 1 : 0;
  // Records that stay: C = 1 with some item response.
  std::size_t kept = 0;
  for (const auto& row : MeansFixtureRows()) {
    bool answered = false;
    for (int q = 0; q < kMeansPoints; ++q) answered = answered || row[static_cast<std::size_t>(6 + q)] != 1.0;
    kept += row[kCCol] == 1.0 && answered ? 1 : 0;
  }
  ASSERT_GE(small, 2);

  {
    auto db = MakeMeansDatabase();
    MmlMeansModel model(MakeMeansSpec(*db, {kACol, kCCol}, 0));
    EXPECT_NE(model.Run(), 0);
    EXPECT_TRUE(model.IsFailed());
    EXPECT_EQ(StatusOf(model),
              "Run aborted.  At least one category had 5 or fewer observations.  The model is unlikely to converge");
  }
  {
    auto db = MakeMeansDatabase();
    MmlMeansModel model(MakeMeansSpec(*db, {kACol, kCCol}, 1));
    ASSERT_EQ(model.Run(), 0) << StatusOf(model);
    const std::string warnings = model.GetWarnings();
    EXPECT_NE(warnings.find("Too few observations/category."), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("Eliminated " + std::to_string(small) + " small categories"), std::string::npos)
        << warnings;
    // What is left is A on the records with C = 1, as fitted in R on that subset.
    EXPECT_EQ(model.CellCount(), 2);
    EXPECT_EQ(model.GetRecordCount(), static_cast<std::int64_t>(kept));
    ExpectMatchesReference(model, LoadMeansReference("means_a_c1"));
    // The records of the dropped cells lost their valid marks.
    EXPECT_EQ(model.GetModelSpec()->ValidMarks.Count(), kept);
  }
}

// Every cell under the threshold: the run fails and says why, instead of succeeding
// with nothing estimated.
TEST(MmlMeansModel, EveryCellTooSmallFailsTheRun) {
  auto db = MakeMeansDatabase();
  MmlMeansModel model(MakeMeansSpec(*db, {kDCol}, 1));
  EXPECT_EQ(model.Run(), MmlMeansModel::kNoValidObservationsCode);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_FALSE(model.HasResults());
  EXPECT_EQ(StatusOf(model), "There are no valid observations!");
  EXPECT_NE(model.GetWarnings().find("Eliminated 50 small categories"), std::string::npos);
}

// A record that passes the marking with a point likelihood the run cannot use (missing,
// negative, not a number) ends the run with the reason, for either procedure, rather
// than being summed as a number.
TEST(MmlMeansModel, UnusablePointLikelihoodEndsTheRun) {
  for (double bad : {kMissing, -0.25, std::nan("")}) {
    for (bool separate : {false, true}) {
      SCOPED_TRACE(std::to_string(bad) + (separate ? " separate" : " shared"));
      auto db = MakeMeansDatabase();
      auto spec = MakeMeansSpec(*db, {kACol, kBCol});
      const CQuadrecord* slot = db->GetQuadratureSlot(db->GetCurrentSlot(0));
      db->SetValue(3, slot->GetColumns()[7], bad);
      std::unique_ptr<MmlMeansModel> model = separate ? std::make_unique<MmlTableSepVarModel>(std::move(spec))
                                                      : std::make_unique<MmlMeansModel>(std::move(spec));
      EXPECT_EQ(model->Run(), MmlModel::kRecordNotUsableCode);
      EXPECT_TRUE(model->IsFailed());
      EXPECT_EQ(StatusOf(*model), mmlmodel_messages::kRecordNotUsable);
    }
  }
}

// A σ that reaches exactly 0 ends the run with a clear failure.
class ZeroSigmaMeans : public MmlMeansModel {
 public:
  using MmlMeansModel::MmlMeansModel;
  void SetStartValues() override {
    MmlMeansModel::SetStartValues();
    Theta().At(CellCount(), 0) = 0.0;
  }
};

TEST(MmlMeansModel, SigmaOfZeroEndsTheRun) {
  auto db = MakeMeansDatabase();
  ZeroSigmaMeans model(MakeMeansSpec(*db, {kACol}));
  EXPECT_EQ(model.Run(), MmlModel::kSigmaNotPositiveCode);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_EQ(StatusOf(model), mmlmeans_texts::kSigmaZero);
}

// MML means run from given cell means and σ.
class GivenStartMeans : public MmlMeansModel {
 public:
  GivenStartMeans(std::unique_ptr<ModelSpec> spec, std::vector<double> start)
      : MmlMeansModel(std::move(spec)), start_(std::move(start)) {}
  void SetStartValues() override {
    for (std::size_t j = 0; j < start_.size(); ++j) Theta().At(static_cast<int>(j), 0) = start_[j];
  }

 private:
  std::vector<double> start_;
};

// The log likelihood the report prints, on a fixture small enough to work by hand:
// records (G, w) = (1, 1.5), (1, 1), (2, 2) on a grid t = -1.5, -0.5, 0.5, 1.5 whose point
// columns hold the p_iq below, one pass at cell means μ_1 = 0.3, μ_2 = -0.4 and σ:
//   φ_iq = exp(-(t_q - μ_G(i))² / (2σ²)),
//   ln L = Σ_i w_i ln( Σ_q φ_iq p_iq / Σ_q φ_iq ),
// the probability of each record's responses under the normal weights on the grid
// normalised by their sum, with no grid spacing and no factor 1/σ in it.
TEST(MmlMeansModel, PrintedLogLikelihoodIsTheLikelihoodUnderTheNormalisedGridWeights) {
  const double g[3] = {1.0, 1.0, 2.0};
  const double w[3] = {1.5, 1.0, 2.0};
  const double p[3][4] = {{0.05, 0.25, 0.45, 0.25}, {0.4, 0.3, 0.2, 0.1}, {0.3, 0.3, 0.1, 0.02}};
  const double t[4] = {-1.5, -0.5, 0.5, 1.5};
  const double mu[2] = {0.3, -0.4};
  for (const double sigma : {1.5, 0.6}) {
    SCOPED_TRACE(sigma);
    auto db = std::make_unique<CEADDatabase>(64, "Tiny");
    for (const char* name : {"G", "W"}) {
      auto v = std::make_unique<CVariable>();
      v->SetName(name);
      v->SetType('D');
      db->InsertVariable(v, true);
    }
    db->AllocateRecords(db->SetNewVariableReserve(8 * 8), 3);
    for (int r = 0; r < 3; ++r) {
      db->SetValue(r, 0, g[r]);
      db->SetValue(r, 1, w[r]);
    }
    auto spec = std::make_unique<ModelSpec>(db.get());
    spec->ModelVariables.Add(0);
    spec->WeightVariable = 1;
    spec->DesignFlags = ModelSpec::kDesignWeight;
    // Cells of one and two records: neither refused nor dropped.
    spec->TooFewCasesAction = 2;
    CQuadrecord q;
    q.SetGrid(4, -1.5, 3.0);
    q.SetTestId(1);
    q.SetSubtestId(1);
    spec->Quadrecords.push_back(q);
    spec->MaxIterations = 1;
    spec->SkipVariance = 1;
    ASSERT_EQ(db->SetUpQuadrature(*spec), 0) << db->GetLastError();
    const CQuadrecord* slot = db->GetQuadratureSlot(db->GetCurrentSlot(0));
    ASSERT_NE(slot, nullptr);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 4; ++k) db->SetValue(r, slot->GetColumns()[k], p[r][k]);

    GivenStartMeans model(std::move(spec), {mu[0], mu[1], sigma});
    ASSERT_EQ(model.Run(), 0) << StatusOf(model);
    ASSERT_EQ(model.GetIteration(), 1);
    ASSERT_EQ(model.CellCount(), 2);
    double expected = 0.0;
    for (int i = 0; i < 3; ++i) {
      const double m = mu[g[i] == 1.0 ? 0 : 1];
      double numerator = 0.0, denominator = 0.0;
      for (int k = 0; k < 4; ++k) {
        const double phi = std::exp(-(t[k] - m) * (t[k] - m) / (2.0 * sigma * sigma));
        numerator += phi * p[i][k];
        denominator += phi;
      }
      expected += w[i] * std::log(numerator / denominator);
    }
    QV_EXPECT_NEAR(model.ReportedLogLikelihood(), expected, (Tolerance{1e-13, 0.0}));

    // The report prints it, and the note under the table says what it is.
    Table& table = model.GetResultTable();
    char printed[64];
    std::snprintf(printed, sizeof printed, "Log Likelihood: %g", expected);
    EXPECT_NE(table.GetRow(1).GetCell(0)->GetText().find(printed), std::string::npos)
        << table.GetRow(1).GetCell(0)->GetText();
    const int last = table.CountNonEmptyRows() - 1;
    EXPECT_EQ(table.GetRow(last).GetCell(0)->GetText(), mmlmodel_messages::kLogLikelihoodNote);
    EXPECT_EQ(table.GetRow(last - 1).GetCell(0)->GetText(), mmlmeans_texts::kRootMse);
  }
}

// The degrees of freedom of a t-test are those of the pair of cells: counted here from
// the fixture's PSUs (each cell's PSUs less its strata with two or more of them; a pair
// adds both less the smallest of the shared PSUs and either cell's df), with the
// difference and its standard error from R's estimates and variance.
TEST(MmlMeansModel, TTestsUseTheReportingScaleAndPairDegreesOfFreedom) {
  auto db = MakeMeansDatabase();
  auto spec = MakeMeansSpec(*db, {kACol, kBCol});
  AddReportingScale(*spec);
  MmlMeansModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  const MeansReference ref = LoadMeansReference("means_ab");

  // Cell of each record: A in 1..2, B in 1..3, in the tally's ascending key order.
  std::vector<std::set<std::pair<double, double>>> psus(6);
  std::vector<std::map<double, std::set<double>>> strataPsus(6);
  for (const auto& row : MeansFixtureRows()) {
    const int c = static_cast<int>((row[kACol] - 1) * 3 + (row[kBCol] - 1));
    psus[static_cast<std::size_t>(c)].insert({row[kStratumCol], row[kPsuCol]});
    strataPsus[static_cast<std::size_t>(c)][row[kStratumCol]].insert(row[kPsuCol]);
  }
  auto df = [&](int c) {
    int strata = 0;
    for (const auto& [s, set] : strataPsus[static_cast<std::size_t>(c)]) strata += set.size() >= 2 ? 1 : 0;
    return static_cast<int>(psus[static_cast<std::size_t>(c)].size()) - strata;
  };
  auto pairDf = [&](int c, int d) {
    int shared = 0;
    for (const auto& key : psus[static_cast<std::size_t>(c)]) shared += psus[static_cast<std::size_t>(d)].count(key) != 0 ? 1 : 0;
    return df(c) + df(d) - std::min({shared, df(c), df(d)});
  };

  const std::pair<int, int> pairs[] = {{0, 1}, {2, 5}, {4, 3}};
  for (const auto& [c, d] : pairs) {
    SCOPED_TRACE(c * 10 + d);
    TestStatistic test;
    test.firstIndex = static_cast<std::int16_t>(c);
    test.secondIndex = static_cast<std::int16_t>(d);
    model.TestDifference(test);
    const auto& V = ref.variance;
    const double difference = 50.0 * (ref.theta[static_cast<std::size_t>(c)] - ref.theta[static_cast<std::size_t>(d)]);
    const double se = 50.0 * std::sqrt(V[c][c] + V[d][d] - 2 * V[c][d]);
    QV_EXPECT_NEAR(test.firstValue, 50.0 * ref.theta[static_cast<std::size_t>(c)] + 250.0, kOptimEstimate);
    QV_EXPECT_NEAR(test.difference, difference, (Tolerance{1e-5, 1e-6}));
    QV_EXPECT_NEAR(test.standardError, se, kOptimStandardError);
    EXPECT_EQ(test.degreesOfFreedom, pairDf(c, d));
    EXPECT_TRUE(std::isfinite(test.pValue));
    EXPECT_EQ(*test.firstName, "A=" + db->FormatValue(kACol, c / 3 + 1) + ", B=" + db->FormatValue(kBCol, c % 3 + 1));
  }
  TestStatistic single;
  single.firstIndex = 2;
  single.secondIndex = -1;
  model.TestAgainstValue(single, 250.0, 0.0, 0.0, TestStatistic::kKnownConstant);
  QV_EXPECT_NEAR(single.difference, 50.0 * ref.theta[2], kOptimEstimate);
  QV_EXPECT_NEAR(single.standardError, 50.0 * std::sqrt(ref.variance[2][2]), kOptimStandardError);
  EXPECT_EQ(single.degreesOfFreedom, df(2));
}

// The chart table holds every cell mean and standard error on the reporting scale,
// placed by the categories of its values.
TEST(MmlMeansModel, ChartTableHoldsTheCellMeans) {
  auto db = MakeMeansDatabase();
  auto spec = MakeMeansSpec(*db, {kACol, kBCol});
  spec->RunTitle = "Ability by A and B";
  MmlMeansModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  const MeansReference ref = LoadMeansReference("means_ab");
  auto chart = model.GetChartTable();
  ASSERT_EQ(chart->GetDimensionCount(), 2);
  EXPECT_EQ(chart->GetDimensionName(0), "A");
  EXPECT_EQ(chart->GetDimensionName(1), "B");
  EXPECT_EQ(chart->GetCategoryCount(0), 2);
  EXPECT_EQ(chart->GetCategoryCount(1), 3);
  EXPECT_EQ(chart->GetCategoryLabel(1, 2), db->FormatValue(kBCol, 3.0));
  EXPECT_EQ(chart->GetTitle(), "Ability by A and B");
  for (int a = 0; a < 2; ++a) {
    for (int b = 0; b < 3; ++b) {
      const int indexes[] = {a, b};
      const auto c = static_cast<std::size_t>(a * 3 + b);
      QV_EXPECT_NEAR(chart->GetEstimate(indexes, 2), ref.theta[c], kOptimEstimate);
      QV_EXPECT_NEAR(chart->GetStandardError(indexes, 2), std::sqrt(ref.variance[c][c]), kOptimStandardError);
    }
  }
}

// Command 701: each record of the selection gets its cell's mean (ability metric).
TEST(MmlMeansModel, PredictedValuesAreTheCellMeans) {
  auto db = MakeMeansDatabase();
  MmlMeansModel model(MakeMeansSpec(*db, {kACol, kBCol}));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  ASSERT_EQ(model.CreateResultVariable("PRED", ""), 0);
  EXPECT_EQ(model.CreateResultVariable("PRED", ""), -1);
  const int index = db->FindVariable("PRED");
  const MeansReference ref = LoadMeansReference("means_ab");
  const auto& rows = MeansFixtureRows();
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    const auto& row = rows[static_cast<std::size_t>(r)];
    const auto c = static_cast<std::size_t>((row[kACol] - 1) * 3 + (row[kBCol] - 1));
    QV_EXPECT_NEAR(db->GetValue(r, index), ref.theta[c], kOptimEstimate);
  }
}

std::vector<int> CommandIds(qvBaseModel& model) {
  std::vector<int> ids;
  int id = 0;
  std::string text;
  for (model.FirstCommand(); model.NextCommand(id, text) == 0;) ids.push_back(id);
  return ids;
}

// Both forms record their names and codes; only the procedure form offers the charts.
// The per-component form runs on the tally it is given and reaches the same estimates.
TEST(MmlMeansModel, ProcedureAndComponentForms) {
  auto db = MakeMeansDatabase();
  MmlMeansModel outer(MakeMeansSpec(*db, {kACol, kBCol}));
  ASSERT_EQ(outer.Run(), 0) << StatusOf(outer);
  EXPECT_EQ(outer.GetModelSpec()->TypeCode, 13);
  EXPECT_EQ(outer.GetTitle(), "MML Means");
  EXPECT_EQ(outer.GetShortName(), "MML Means");
  EXPECT_EQ(CommandIds(outer), (std::vector<int>{724, 720, 718, 719, 714, 717, 701, 703, 708, 711, 723, 721}));

  auto spec = std::make_unique<ModelSpec>(*outer.GetModelSpec());
  MmlMeansModel component(std::move(spec), outer.GetCellTally(), nullptr);
  EXPECT_EQ(component.GetModelSpec()->TypeCode, 11);
  EXPECT_EQ(component.GetTitle(), "MML Table Regression");
  EXPECT_EQ(component.GetShortName(), "MML TBL REG");
  EXPECT_EQ(CommandIds(component), (std::vector<int>{724, 720, 718, 719, 714, 717, 701, 703, 708, 711}));
  ASSERT_EQ(component.Run(), 0) << StatusOf(component);
  EXPECT_EQ(component.GetCellTally(), outer.GetCellTally());
  for (int j = 0; j < 7; ++j) EXPECT_EQ(component.GetTheta().At(j, 0), outer.GetTheta().At(j, 0));
}

}  // namespace
}  // namespace qv
