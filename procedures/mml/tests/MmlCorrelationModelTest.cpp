// The MML correlation over two subtests' grids against tests/reference/
// mml_correlation_reference.R: the estimate and its sandwich SE from an independent
// maximisation of the same objective, recovery of a simulated correlation, the grouped
// procedures, the reflection of steps beyond ±1, thread-count independence and the
// refusal to hand out a correlation that was not estimated.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Exceptions.h"
#include "procedures/mml/MmlCorrelationModel.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/GoldenText.h"
#include "tests/support/SpecTestSupport.h"
#include "tests/support/TestData.h"

namespace qv::test {
namespace {

constexpr double kTau1 = 0.8;
constexpr double kTau2 = 0.6;

std::string CorrelationData(const std::string& name) {
  return TestDataPath("procedures/mml-correlation/" + name).string();
}

std::unique_ptr<CEADDatabase> LoadCorrelationDataset(const std::string& dictionary) {
  return LoadDictionaryDatabase(CorrelationData(dictionary));
}

// Subtest 1 on 15 points of [-4, 4], subtest 2 on 13 points of [-3.5, 3.5], as the
// reference script builds them; the listed variables are the centres or the groups.
std::unique_ptr<ModelSpec> MakeSpec(CEADDatabase& db, const std::vector<std::string>& variables) {
  auto spec = std::make_unique<ModelSpec>(&db);
  for (const std::string& v : variables) spec->ModelVariables.Add(db.FindVariable(v));
  spec->Quadrecords.push_back(GridRecord(15, -4.0, 8.0, 1, 1));
  spec->Quadrecords.push_back(GridRecord(13, -3.5, 7.0, 1, 2));
  spec->Convergence = 1e-12;
  spec->MaxIterations = 200;
  return spec;
}

std::vector<double> ReferenceLine(int line) {
  return ReadReferenceTable(CorrelationData("small_reference.txt")).at(static_cast<std::size_t>(line));
}

double StandardError(const StatModel& model, int i = 0) {
  Matrix v;
  model.GetVarianceMatrix(v);
  return std::sqrt(v.At(i, i));
}

TEST(MmlCorrelationModel, MatchesIndependentMaximisationAndSandwich) {
  const std::vector<double> ref = ReferenceLine(0);
  for (int threads : {1, 3}) {
    auto db = LoadCorrelationDataset("small.dct");
    MmlCorrelationModel model(MakeSpec(*db, {"X1", "X2"}), kTau1, kTau2);
    model.SetThreadCount(threads);
    model.Run();
    ASSERT_FALSE(model.IsFailed()) << threads;
    ASSERT_TRUE(model.IsConverged());
    EXPECT_EQ(model.GetRecordCount(), 300);
    EXPECT_NEAR(model.GetCorrelation(0), ref[0], 1e-6);
    EXPECT_NEAR(StandardError(model), ref[1], 1e-5);
    EXPECT_NEAR(model.GetLogLikelihood(), ref[2], 1e-6 * std::abs(ref[2]));
    EXPECT_EQ(model.GetModelSpec()->TypeCode, 4);
    EXPECT_EQ(model.GetModelSpec()->GetLongName(), "MML Correlation");
    EXPECT_EQ(model.GetShortName(), "MML Corr");
  }
}

TEST(MmlCorrelationModel, BitIdenticalForAnyThreadCount) {
  std::vector<double> rho, se, logL;
  for (int threads : {1, 2, 4}) {
    auto db = LoadCorrelationDataset("large.dct");
    MmlCorrelationModel model(MakeSpec(*db, {"X1", "X2"}), kTau1, kTau2);
    model.SetThreadCount(threads);
    model.Run();
    ASSERT_FALSE(model.IsFailed());
    rho.push_back(model.GetCorrelation(0));
    se.push_back(StandardError(model));
    logL.push_back(model.GetLogLikelihood());
  }
  for (std::size_t k = 1; k < rho.size(); ++k) {
    EXPECT_EQ(rho[k], rho[0]);
    EXPECT_EQ(se[k], se[0]);
    EXPECT_EQ(logL[k], logL[0]);
  }
  // Simulated with ρ = 0.5 at 10^4 records: recovered within two standard errors.
  EXPECT_LT(std::abs(rho[0] - 0.5), 2.0 * se[0]);
  EXPECT_LT(se[0], 0.05);
}

TEST(MmlCorrelationModel, ReflectsStepsBeyondOne) {
  struct Case {
    double in;
    double out;
    std::int16_t rc;  // ρ = ±1 has no density: the pass's not-a-number outcome
  };
  for (const Case& c : {Case{1.3, 0.7, 0}, Case{-1.25, -0.75, 0}, Case{0.2, 0.2, 0},
                        Case{-1.0, -1.0, StatModel::kLikelihoodNotPositiveCode},
                        Case{3.0, -1.0, StatModel::kLikelihoodNotPositiveCode}}) {
    auto db = LoadCorrelationDataset("small.dct");
    MmlCorrelationModel model(MakeSpec(*db, {"X1", "X2"}), kTau1, kTau2);
    model.Run();  // sets up grids and gathered rows
    ASSERT_FALSE(model.IsFailed());
    // A further pass from the given value, as the run loop makes it after a step.
    const_cast<Matrix&>(model.GetTheta()).At(0, 0) = c.in;
    EXPECT_EQ(model.RunIterationPass(), c.rc) << c.in;
    EXPECT_DOUBLE_EQ(model.GetTheta().At(0, 0), c.out) << c.in;
    EXPECT_DOUBLE_EQ(model.CurrentRho(), c.out) << c.in;
  }
}

TEST(MmlCorrelationModel, PassSumsMatchDirectDoubleSum) {
  // R's plain double sums over the product grid at ρ = 0.3 (where the pass uses the
  // factored table) and at ρ = 0.97 (where the table would overflow and the pass sums
  // pair by pair in logarithms).
  const std::vector<double> ref = ReferenceLine(3);
  struct Case {
    double rho;
    double logL;
    double score;
  };
  for (const Case& c : {Case{0.3, ref[0], ref[1]}, Case{0.97, ref[2], ref[3]}}) {
    auto db = LoadCorrelationDataset("small.dct");
    MmlCorrelationModel model(MakeSpec(*db, {"X1", "X2"}), kTau1, kTau2);
    model.Run();
    ASSERT_FALSE(model.IsFailed());
    const_cast<Matrix&>(model.GetTheta()).At(0, 0) = c.rho;
    ASSERT_EQ(model.RunIterationPass(), 0);
    EXPECT_NEAR(model.GetLogLikelihood(), c.logL, 1e-9 * std::abs(c.logL)) << c.rho;
    EXPECT_NEAR(model.GetGradientSum().At(0, 0), c.score, 1e-8 * std::max(1.0, std::abs(c.score))) << c.rho;
  }
}

TEST(MmlCorrelationModel, PosteriorCovarianceCommand) {
  const std::vector<double> ref = ReferenceLine(4);
  auto db = LoadCorrelationDataset("small.dct");
  MmlCorrelationModel model(MakeSpec(*db, {"X1", "X2"}), kTau1, kTau2);
  ASSERT_EQ(model.Run(), 0);
  const std::string name = db->MakeUniqueVariableName("postC");
  Table& table = model.GetCommandResult(703);
  EXPECT_EQ(table.CountNonEmptyRows(), 0);
  const int index = db->FindVariable(name);
  ASSERT_GE(index, 0);
  EXPECT_EQ(db->GetVariableDisplayName(index), "Posterior Corr");
  for (int r = 0; r < 5; ++r) EXPECT_NEAR(db->GetValue(r, index), ref[static_cast<std::size_t>(r)], 1e-7) << r;
  // At ρ = 0 the joint posterior factorises: every covariance is 0.
  const_cast<Matrix&>(model.GetTheta()).At(0, 0) = 0.0;
  ASSERT_EQ(model.WritePosteriorCovariance(), 0);
  const int zero = db->GetVariableCount() - 1;
  ASSERT_NE(zero, index);
  for (int r = 0; r < 300; r += 37) EXPECT_NEAR(db->GetValue(r, zero), 0.0, 1e-12) << r;
}

std::vector<std::pair<int, std::string>> Commands(qvBaseModel& model) {
  std::vector<std::pair<int, std::string>> list;
  int id = 0;
  std::string text;
  if (model.FirstCommand() < 0) return list;
  while (model.NextCommand(id, text) == 0) list.emplace_back(id, text);
  return list;
}

TEST(MmlCorrelationModel, PosteriorsCommandOnlyOnThePerRecordProcedure) {
  auto db = LoadCorrelationDataset("small.dct");
  MmlCorrelationModel model(MakeSpec(*db, {"X1", "X2"}), kTau1, kTau2);
  const auto list = Commands(model);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.back(), std::make_pair(703, std::string("P&osteriors")));
  Varcoder tally;
  Matrix means(1, 1);
  MmlGroupCorrelationModel grouped(MakeSpec(*db, {"GRP"}), kTau1, kTau2, &tally, means, means);
  for (const auto& command : Commands(grouped)) EXPECT_NE(command.first, 703);
  EXPECT_EQ(Commands(grouped).size() + 1, list.size());
}

TEST(MmlCorrelationModel, StatusShowsPreviousCorrelation) {
  auto db = LoadCorrelationDataset("small.dct");
  MmlCorrelationModel model(MakeSpec(*db, {"X1", "X2"}), kTau1, kTau2);
  ASSERT_EQ(model.Run(), 0);
  const double last = model.GetTheta().At(0, 0);
  std::string text;
  model.TakeStatus(text);
  model.SetStatus("step text", 0);
  const_cast<Matrix&>(model.GetTheta()).At(0, 0) = 0.25;
  ASSERT_EQ(model.RunIterationPass(), 0);
  model.TakeStatus(text);
  char expected[64];
  std::snprintf(expected, sizeof expected, "step text \n_rho = %f", last);
  EXPECT_EQ(text, expected);
}

TEST(MmlCorrelationModel, FailedRunHasNoCorrelation) {
  auto db = LoadCorrelationDataset("small.dct");
  auto spec = MakeSpec(*db, {"X1", "X2"});
  spec->Quadrecords.pop_back();  // one grid only: cannot run
  MmlCorrelationModel model(std::move(spec), kTau1, kTau2);
  model.Run();
  EXPECT_TRUE(model.IsFailed());
  EXPECT_THROW(model.GetCorrelation(0), QvException);
  MmlCorrelationModel unrun(MakeSpec(*db, {"X1", "X2"}), kTau1, kTau2);
  EXPECT_THROW(unrun.GetCorrelation(0), QvException);
  MmlCorrelationModel badVariance(MakeSpec(*db, {"X1", "X2"}), 0.0, kTau2);
  badVariance.Run();
  EXPECT_TRUE(badVariance.IsFailed());
  EXPECT_THROW(badVariance.GetCorrelation(0), QvException);
}

struct GroupSetup {
  std::unique_ptr<CEADDatabase> db;
  Varcoder tally;
  Matrix m1, m2, sd1, sd2;
};

void MakeGroups(GroupSetup& s) {
  s.db = LoadCorrelationDataset("small.dct");
  IndexList list;
  list.Add(s.db->FindVariable("GRP"));
  int cells = 0;
  s.tally.Init(1, -1);
  ASSERT_EQ(s.db->TallyCategories(list, cells, s.tally, false), 0);
  ASSERT_EQ(cells, 2);
  s.m1.Resize(2, 1);
  s.m2.Resize(2, 1);
  s.sd1.Resize(2, 1);
  s.sd2.Resize(2, 1);
  // Cells in the order of their GRP values 0, 1.
  const double key0 = 0.0;
  const int c0 = s.tally.FindCell(&key0);
  ASSERT_GE(c0, 0);
  const int c1 = 1 - c0;
  s.m1.At(c0, 0) = 0.3;
  s.m2.At(c0, 0) = -0.2;
  s.m1.At(c1, 0) = -0.1;
  s.m2.At(c1, 0) = 0.25;
  for (int g = 0; g < 2; ++g) {
    s.sd1.At(g, 0) = std::sqrt(kTau1);
    s.sd2.At(g, 0) = std::sqrt(kTau2);
  }
}

TEST(MmlGroupCorrelations, GroupMeansMatchReference) {
  const std::vector<double> common = ReferenceLine(1);
  const std::vector<double> perGroup = ReferenceLine(2);
  GroupSetup s;
  MakeGroups(s);
  {
    MmlGroupCorrelationModel model(MakeSpec(*s.db, {"GRP"}), kTau1, kTau2, &s.tally, s.m1, s.m2);
    model.Run();
    ASSERT_FALSE(model.IsFailed());
    EXPECT_NEAR(model.GetCorrelation(0), common[0], 1e-6);
    EXPECT_NEAR(StandardError(model), common[1], 1e-5);
    EXPECT_EQ(model.GetModelSpec()->TypeCode, 4);
    // Only the per-record procedure offers the posterior covariance.
    const int before = s.db->GetVariableCount();
    model.GetCommandResult(703);
    EXPECT_EQ(s.db->GetVariableCount(), before);
  }
  {
    // The common correlation with per-group variances equal to the common ones.
    MmlCorrelationSepVarModel model(MakeSpec(*s.db, {"GRP"}), s.sd1, s.sd2, &s.tally, s.m1, s.m2);
    model.Run();
    ASSERT_FALSE(model.IsFailed());
    EXPECT_NEAR(model.GetCorrelation(0), common[0], 1e-6);
    EXPECT_NEAR(StandardError(model), common[1], 1e-5);
    EXPECT_EQ(model.GetModelSpec()->TypeCode, 24);
    EXPECT_EQ(model.GetModelSpec()->GetLongName(), "MML tab Correlation (het)");
    EXPECT_EQ(model.GetShortName(), "Corr tab (het)");
    Table& table = model.GetResultTable();
    EXPECT_NEAR(table.GetRow(0).GetCell(0)->GetValue(), common[0], 1e-6);
  }
  {
    MmlTabCorrelationModel model(MakeSpec(*s.db, {"GRP"}), s.sd1, s.sd2, &s.tally, s.m1, s.m2);
    model.Run();
    ASSERT_FALSE(model.IsFailed());
    const double key0 = 0.0;
    const int c0 = s.tally.FindCell(&key0);
    EXPECT_NEAR(model.GetTheta().At(c0, 0), perGroup[0], 1e-6);
    EXPECT_NEAR(model.GetTheta().At(1 - c0, 0), perGroup[1], 1e-6);
    Table& table = model.GetResultTable();
    for (int g = 0; g < 2; ++g) {
      EXPECT_EQ(table.GetRow(g).GetCell(0)->GetValue(), g);
      EXPECT_EQ(table.GetRow(g).GetCell(1)->GetValue(), model.GetTheta().At(g, 0));
    }
  }
}

// The grouped passes against R's plain double sums with the group means as centres, at
// ρ = 0.3 for every correlation: the likelihood to a few units in the last place of a
// double and the score far inside what single precision anywhere on the way (grids,
// means, variances, tabulated densities) would leave.
TEST(MmlGroupCorrelations, PassSumsMatchDirectDoubleSum) {
  const std::vector<double> ref = ReferenceLine(5);
  GroupSetup s;
  MakeGroups(s);
  std::vector<std::pair<const char*, std::unique_ptr<StatModel>>> models;
  models.emplace_back("common variances",
                      std::make_unique<MmlGroupCorrelationModel>(MakeSpec(*s.db, {"GRP"}), kTau1, kTau2, &s.tally,
                                                                 s.m1, s.m2));
  models.emplace_back("one correlation, group variances",
                      std::make_unique<MmlCorrelationSepVarModel>(MakeSpec(*s.db, {"GRP"}), s.sd1, s.sd2, &s.tally,
                                                                  s.m1, s.m2));
  models.emplace_back("one correlation per group",
                      std::make_unique<MmlTabCorrelationModel>(MakeSpec(*s.db, {"GRP"}), s.sd1, s.sd2, &s.tally,
                                                               s.m1, s.m2));
  for (auto& [name, model] : models) {
    SCOPED_TRACE(name);
    ASSERT_EQ(model->Run(), 0);
    const_cast<Matrix&>(model->GetTheta()).SetAll(0.3);
    ASSERT_EQ(model->RunIterationPass(), 0);
    EXPECT_NEAR(model->GetLogLikelihood(), ref[0], 1e-13 * std::abs(ref[0]));
    double score = 0.0;  // the per-group scores add up to the common one
    for (int g = 0; g < model->GetGradientSum().GetRowCount(); ++g) score += model->GetGradientSum().At(g, 0);
    EXPECT_NEAR(score, ref[1], 1e-11 * std::abs(ref[1]));
  }
}

// The common correlation by Newton steps agrees with R's maximisation well beyond single
// precision. By bisection, as the composite means runs it, every iterate from the start
// value 0 is a multiple of 2^-k after k halvings: its estimate can be exactly a float
// without any single-precision arithmetic, and is as close as its last bracket allows.
TEST(MmlGroupCorrelations, EstimateBeyondSinglePrecision) {
  const std::vector<double> common = ReferenceLine(1);
  GroupSetup s;
  MakeGroups(s);
  {
    MmlCorrelationSepVarModel model(MakeSpec(*s.db, {"GRP"}), s.sd1, s.sd2, &s.tally, s.m1, s.m2);
    ASSERT_EQ(model.Run(), 0);
    EXPECT_NEAR(model.GetCorrelation(0), common[0], 1e-10 * std::abs(common[0]));
    EXPECT_NEAR(model.GetLogLikelihood(), common[2], 1e-14 * std::abs(common[2]));
  }
  {
    auto spec = MakeSpec(*s.db, {"GRP"});
    spec->MethodCode = 6;
    MmlCorrelationSepVarModel model(std::move(spec), s.sd1, s.sd2, &s.tally, s.m1, s.m2);
    ASSERT_EQ(model.Run(), 0);
    const double rho = model.GetCorrelation(0);
    const double scaled = std::ldexp(rho, model.GetIteration());
    EXPECT_EQ(scaled, std::round(scaled)) << rho;
    EXPECT_NEAR(rho, common[0], std::ldexp(1.0, 2 - model.GetIteration()));
  }
}

TEST(MmlGroupCorrelations, GroupStepBeyondOneIsReflectedAlone) {
  GroupSetup s;
  MakeGroups(s);
  MmlTabCorrelationModel model(MakeSpec(*s.db, {"GRP"}), s.sd1, s.sd2, &s.tally, s.m1, s.m2);
  ASSERT_EQ(model.Run(), 0);
  Matrix& theta = const_cast<Matrix&>(model.GetTheta());
  theta.At(0, 0) = 1.2;
  theta.At(1, 0) = 0.3;
  ASSERT_EQ(model.RunIterationPass(), 0);
  EXPECT_DOUBLE_EQ(model.GetTheta().At(0, 0), 0.8);
  EXPECT_DOUBLE_EQ(model.GetTheta().At(1, 0), 0.3);
  // The status lists every estimate before the reflection.
  std::string text;
  model.TakeStatus(text);
  EXPECT_NE(text.find(", 1.200000, 0.300000"), std::string::npos) << text;
}

// Rows whose likelihoods are zero on every point but one of each grid: a row's ln L and
// score are then those of the one pair, in closed form,
//   ln L = ln l1 + ln l2 - Q / (2(1 - ρ²)) - ½ ln(τ1 τ2 (1 - ρ²)),  Q = z1² - 2ρ z1 z2 + z2²,
//   score = ρ / (1 - ρ²) + (z1 z2 (1 - ρ²) - ρ Q) / (1 - ρ²)²,
// with z the pair's points standardised about the row's group means. The pairs sit in the
// middle and in the far corners of the grids with likelihoods down to 1e-300, so that at
// a group's scale some rows' sums leave the safe range and have to be redone at their
// own scale or in logarithms; at ρ = 0.97 the cross table itself is out of range.
TEST(MmlGroupCorrelations, SinglePairRowsMatchClosedFormOnEveryPath) {
  struct Row {
    int group;
    int i;  // the point of grid 1 (15 points on [-4, 4])
    double l1;
    int j;  // the point of grid 2 (13 points on [-3.5, 3.5])
    double l2;
  };
  const std::vector<Row> rows = {{0, 7, 0.5, 6, 0.25},     {1, 14, 1e-200, 0, 1e-40}, {0, 0, 1e-300, 12, 1e-10},
                                 {1, 3, 1e-3, 9, 2.0},      {0, 14, 1e-120, 12, 1e-150}, {1, 7, 0.75, 0, 1e-30}};
  const double means[2][2] = {{0.3, -0.2}, {-0.1, 0.25}};
  auto db = std::make_unique<CEADDatabase>(64, "SinglePairs");
  auto grp = std::make_unique<CVariable>();
  grp->SetName("GRP");
  grp->SetType('D');
  db->InsertVariable(grp, true);
  db->AllocateRecords(db->SetNewVariableReserve(8 * 40), static_cast<std::int64_t>(rows.size()));
  auto setUp = MakeSpec(*db, {"GRP"});
  ASSERT_EQ(db->SetUpQuadrature(*setUp), 0) << db->GetLastError();
  const CQuadrecord* slots[2] = {db->GetQuadratureSlot(db->GetCurrentSlot(0)),
                                 db->GetQuadratureSlot(db->GetCurrentSlot(1))};
  ASSERT_NE(slots[0], nullptr);
  ASSERT_NE(slots[1], nullptr);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto row = static_cast<std::int64_t>(r);
    db->SetValue(row, 0, rows[r].group);
    for (int i = 0; i < 15; ++i) db->SetValue(row, slots[0]->GetColumns()[i], i == rows[r].i ? rows[r].l1 : 0.0);
    for (int j = 0; j < 13; ++j) db->SetValue(row, slots[1]->GetColumns()[j], j == rows[r].j ? rows[r].l2 : 0.0);
  }
  IndexList list;
  list.Add(0);
  Varcoder tally;
  tally.Init(1, -1);
  int cells = 0;
  ASSERT_EQ(db->TallyCategories(list, cells, tally, false), 0);
  ASSERT_EQ(cells, 2);
  Matrix m1(2, 1), m2(2, 1), sd1(2, 1), sd2(2, 1);
  for (int g = 0; g < 2; ++g) {
    const double key = g;
    const int cell = tally.FindCell(&key);
    ASSERT_GE(cell, 0);
    m1.At(cell, 0) = means[g][0];
    m2.At(cell, 0) = means[g][1];
    sd1.At(cell, 0) = std::sqrt(kTau1);
    sd2.At(cell, 0) = std::sqrt(kTau2);
  }
  for (const double rho : {0.3, -0.6, 0.9, 0.97}) {
    double logL = 0.0, score = 0.0;
    for (const Row& r : rows) {
      const double z1 = (-4.0 + 8.0 * r.i / 14.0 - means[r.group][0]) / std::sqrt(kTau1);
      const double z2 = (-3.5 + 7.0 * r.j / 12.0 - means[r.group][1]) / std::sqrt(kTau2);
      const double oneMinus = 1.0 - rho * rho;
      const double q = z1 * z1 - 2.0 * rho * z1 * z2 + z2 * z2;
      logL += std::log(r.l1) + std::log(r.l2) - q / (2.0 * oneMinus) - 0.5 * std::log(kTau1 * kTau2 * oneMinus);
      score += rho / oneMinus + (z1 * z2 * oneMinus - rho * q) / (oneMinus * oneMinus);
    }
    std::vector<std::pair<const char*, std::unique_ptr<StatModel>>> models;
    auto spec = [&db] {
      auto made = MakeSpec(*db, {"GRP"});
      made->MaxIterations = 1;
      return made;
    };
    models.emplace_back("common variances",
                        std::make_unique<MmlGroupCorrelationModel>(spec(), kTau1, kTau2, &tally, m1, m2));
    models.emplace_back("one correlation, group variances",
                        std::make_unique<MmlCorrelationSepVarModel>(spec(), sd1, sd2, &tally, m1, m2));
    models.emplace_back("one correlation per group",
                        std::make_unique<MmlTabCorrelationModel>(spec(), sd1, sd2, &tally, m1, m2));
    for (auto& [name, model] : models) {
      SCOPED_TRACE(std::string(name) + " at rho " + std::to_string(rho));
      model->Run();  // sets up the grids and the gathered rows
      const_cast<Matrix&>(model->GetTheta()).SetAll(rho);
      ASSERT_EQ(model->RunIterationPass(), 0);
      EXPECT_NEAR(model->GetLogLikelihood(), logL, 1e-13 * std::abs(logL));
      double sum = 0.0;
      for (int g = 0; g < model->GetGradientSum().GetRowCount(); ++g) sum += model->GetGradientSum().At(g, 0);
      EXPECT_NEAR(sum, score, 1e-11 * std::max(1.0, std::abs(score)));
    }
  }
}

// Grouped rows are taken group by group within a chunk and added in row order: the
// results are the same to the last bit on any number of threads (10^4 rows, three chunks).
TEST(MmlGroupCorrelations, BitIdenticalForAnyThreadCount) {
  std::vector<double> rho, se, logL;
  for (int threads : {1, 2, 4}) {
    auto db = LoadCorrelationDataset("large.dct");
    IndexList list;
    list.Add(db->FindVariable("GRP"));
    Varcoder tally;
    tally.Init(1, -1);
    int cells = 0;
    ASSERT_EQ(db->TallyCategories(list, cells, tally, false), 0);
    ASSERT_EQ(cells, 2);
    Matrix m1(2, 1), m2(2, 1);
    m1.At(0, 0) = 0.2;
    m2.At(0, 0) = -0.1;
    m1.At(1, 0) = -0.3;
    m2.At(1, 0) = 0.15;
    MmlGroupCorrelationModel model(MakeSpec(*db, {"GRP"}), kTau1, kTau2, &tally, m1, m2);
    model.SetThreadCount(threads);
    ASSERT_EQ(model.Run(), 0);
    rho.push_back(model.GetCorrelation(0));
    se.push_back(StandardError(model));
    logL.push_back(model.GetLogLikelihood());
  }
  for (std::size_t k = 1; k < rho.size(); ++k) {
    EXPECT_EQ(rho[k], rho[0]);
    EXPECT_EQ(se[k], se[0]);
    EXPECT_EQ(logL[k], logL[0]);
  }
}

TEST(MmlGroupCorrelations, MissingGroupsFailClearly) {
  GroupSetup s;
  MakeGroups(s);
  Matrix oneMean(1, 1);
  MmlGroupCorrelationModel model(MakeSpec(*s.db, {"GRP"}), kTau1, kTau2, &s.tally, oneMean, oneMean);
  model.Run();
  EXPECT_TRUE(model.IsFailed());
  EXPECT_THROW(model.GetCorrelation(0), QvException);
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

const GoldenFiles ExpectGolden("procedures/mml-correlation/golden/");

// The result tables of the grouped procedures as text (the per-record procedure's is
// empty). QV_UPDATE_GOLDEN=1 rewrites the golden files from this run (check the
// difference against small_reference.txt before keeping them).
TEST(MmlCorrelationGolden, ResultTablesAreTheGoldenText) {
  GroupSetup s;
  MakeGroups(s);
  struct Case {
    const char* name;  // testdata/procedures/mml-correlation/golden/<name>.txt
    std::unique_ptr<StatModel> model;
  };
  std::vector<Case> cases;
  cases.push_back({"per_group", std::make_unique<MmlTabCorrelationModel>(MakeSpec(*s.db, {"GRP"}), s.sd1, s.sd2,
                                                                         &s.tally, s.m1, s.m2)});
  cases.push_back({"common", std::make_unique<MmlCorrelationSepVarModel>(MakeSpec(*s.db, {"GRP"}), s.sd1, s.sd2,
                                                                         &s.tally, s.m1, s.m2)});
  cases.push_back({"per_record", std::make_unique<MmlCorrelationModel>(MakeSpec(*s.db, {"X1", "X2"}), kTau1, kTau2)});
  for (Case& c : cases) {
    ASSERT_EQ(c.model->Run(), 0) << c.name;
    SCOPED_TRACE(c.name);
    ExpectGolden(c.model->GetResultTable(), c.name);
  }
}

}  // namespace
}  // namespace qv::test
