// The composite procedures on the two-subtest fixture of the MML correlation tests
// (testdata/procedures/mml-correlation/small: 300 records, two Rasch subtests, groups
// GRP 0 and 1). The combination algebra itself is checked against R in
// MmlCompositeAlgebraTest; here the composites are checked against their inner
// procedures run on their own (the components and correlations it must have used), the
// algebra applied to those stored component results, the edge cases of the weights, the
// refusals and warnings, and golden result tables.

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "data/language/ParseLog.h"
#include "estimation/spec/ChartCellTable.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Random.h"
#include "numerics/Table.h"
#include "numerics/TestStatistic.h"
#include "procedures/composite/MmlCompositeAlgebra.h"
#include "procedures/composite/MmlCompositeMeansModel.h"
#include "procedures/composite/MmlCompositeMeansSepVarModel.h"
#include "procedures/composite/MmlCompositeRegressionModel.h"
#include "procedures/composite/tests/MmlCompositeFixture.h"
#include "procedures/mml/MmlCorrelationModel.h"
#include "procedures/mml/MmlMeansModel.h"
#include "procedures/mml/MmlRegressionModel.h"
#include "procedures/mml/MmlTableSepVarModel.h"
#include "tests/support/GoldenText.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv::test {
namespace {

// The same numbers computed along the same path: only rounding of the order of sums.
constexpr Tolerance kSamePath{1e-12, 1e-14};

std::unique_ptr<CEADDatabase> LoadFixture() { return LoadCompositeFixture("procedures/mml-correlation/small.dct"); }

std::string StatusText(qvBaseModel& model) {
  std::string text;
  model.TakeStatus(text);
  return text;
}

Matrix VarianceOf(const StatModel& model) {
  Matrix v;
  model.GetVarianceMatrix(v);
  return v;
}

// The component specification the composite builds: one grid, its classification
// variables, no constant.
std::unique_ptr<ModelSpec> ComponentSpec(CEADDatabase& db, const Subtest& s, const std::vector<std::string>& variables,
                                         bool constant = false) {
  auto spec = CompositeSpec(db, {s}, variables, constant);
  spec->Quadrecords.front().SetWeight(1.0);
  return spec;
}

class CommonR : public composite::CorrelationSource {
 public:
  explicit CommonR(const Matrix& r) : r_(r) {}
  double Correlation(int k, int l, int, int) const override { return r_.At(k, l); }

 private:
  const Matrix& r_;
};

TEST(MmlCompositePairWalk, VisitsEveryPairOnceInTheSerpentineOrder) {
  struct Case {
    int n;
    std::vector<std::pair<int, int>> pairs;
  };
  for (const Case& c : {Case{1, {{0, 0}}}, Case{2, {{0, 1}}}, Case{3, {{0, 1}, {0, 2}, {1, 2}}},
                        Case{4, {{0, 1}, {0, 2}, {0, 3}, {1, 3}, {1, 2}, {2, 3}}},
                        Case{5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 4}, {1, 3}, {1, 2}, {2, 3}, {2, 4}, {3, 4}}}}) {
    composite::PairWalk walk;
    std::vector<std::pair<int, int>> seen;
    bool firstDone = false;
    while (walk.Next(c.n, firstDone) == 99 && seen.size() < 100) {
      seen.emplace_back(walk.row, walk.column);
      firstDone = true;
    }
    EXPECT_EQ(seen, c.pairs) << c.n;
  }
}

TEST(MmlCompositeMeans, CombinesItsComponentsAndTheirCorrelation) {
  auto db = LoadFixture();
  MmlCompositeMeansModel model(CompositeSpec(*db, {kLeft, kRight}, {"GRP"}), false);
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  EXPECT_FALSE(model.IsFailed());
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 14);
  EXPECT_EQ(model.GetTitle(), "MML Composite Means");
  EXPECT_EQ(model.GetShortName(), "MMLComp Means");
  EXPECT_EQ(model.GetRecordCount(), 300);
  ASSERT_EQ(model.CellCount(), 2);
  ASSERT_EQ(model.ComponentCount(), 2);

  // Weights 1 and 3, scales 10 and 20, locations 100 and 200.
  double s = 0.0, l = 0.0;
  model.GetCompositeTransform(s, l);
  EXPECT_DOUBLE_EQ(s, 17.5);
  EXPECT_DOUBLE_EQ(l, 175.0);
  const std::vector<double>& c = model.GetCompositeWeights();
  EXPECT_DOUBLE_EQ(c[0], 2.5 / 17.5);
  EXPECT_DOUBLE_EQ(c[1], 15.0 / 17.5);

  // Each component is the per-component MML means on the composite's tally.
  const Subtest subtests[2] = {kLeft, kRight};
  for (int k = 0; k < 2; ++k) {
    MmlMeansModel alone(ComponentSpec(*db, subtests[k], {"GRP"}), model.GetCellTally(), nullptr);
    ASSERT_EQ(alone.Run(), 0) << StatusText(alone);
    for (int a = 0; a < 3; ++a)
      EXPECT_PRED_FORMAT3(AssertNear, model.GetComponentEstimates().At(k, a), alone.GetTheta().At(a, 0), kSamePath);
    EXPECT_PRED_FORMAT3(AssertNear, model.GetResidualMatrix().At(k, k), alone.GetSigma2(), kSamePath);
    const Matrix v = VarianceOf(alone);
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        EXPECT_PRED_FORMAT3(AssertNear, model.GetComponentVariance(k).At(a, b), v.At(a, b), kSamePath);
  }
  // The residual correlation is the grouped correlation around the components' means.
  Matrix m1(2, 1), m2(2, 1);
  for (int a = 0; a < 2; ++a) {
    m1.At(a, 0) = model.GetComponentEstimates().At(1, a);
    m2.At(a, 0) = model.GetComponentEstimates().At(0, a);
  }
  auto correlationSpec = CompositeSpec(*db, {kRight, kLeft}, {"GRP"});
  correlationSpec->MethodCode = 6;
  correlationSpec->StartValues.assign(1, 0.0);
  correlationSpec->StartValueGiven.assign(1, 0);
  for (CQuadrecord& q : correlationSpec->Quadrecords) q.SetWeight(1.0);
  MmlGroupCorrelationModel correlation(std::move(correlationSpec), model.GetResidualMatrix().At(1, 1),
                                       model.GetResidualMatrix().At(0, 0), model.GetCellTally(), m1, m2);
  ASSERT_EQ(correlation.Run(), 0);
  const double rho = correlation.GetCorrelation(0);
  EXPECT_PRED_FORMAT3(AssertNear, model.GetResidualMatrix().At(0, 1), rho, kSamePath);
  EXPECT_EQ(model.GetResidualMatrix().At(0, 1), model.GetResidualMatrix().At(1, 0));
  // Simulated with ρ = 0.4.
  EXPECT_GT(rho, 0.1);
  EXPECT_LT(rho, 0.7);

  // The composite is the algebra on those component results.
  const Matrix& b = model.GetComponentEstimates();
  const auto theta = composite::CombineEstimates(c, b, 2);
  double residual = 0.0;
  ASSERT_EQ(composite::CompositeResidualVariance(c, model.GetResidualMatrix(), residual), composite::Outcome::kOk);
  std::vector<Matrix> vk = {model.GetComponentVariance(0), model.GetComponentVariance(1)};
  Matrix cov;
  ASSERT_EQ(composite::CombineCovariance(c, vk, 2, CommonR(model.GetResidualMatrix()), cov), composite::Outcome::kOk);
  const Matrix v = VarianceOf(model);
  for (int a = 0; a < 2; ++a) {
    EXPECT_PRED_FORMAT3(AssertNear, model.GetTheta().At(a, 0), theta[static_cast<std::size_t>(a)], kSamePath);
    for (int bb = 0; bb < 2; ++bb) EXPECT_PRED_FORMAT3(AssertNear, v.At(a, bb), cov.At(a, bb), kSamePath);
  }
  EXPECT_PRED_FORMAT3(AssertNear, model.GetTheta().At(2, 0), residual, kSamePath);
  // The variance row of the residual variance stays empty.
  EXPECT_EQ(v.At(2, 2), 0.0);

  // The table reports S·θ + L and S·SE.
  Table& table = model.GetResultTable();
  EXPECT_EQ(table.GetRow(3).GetCell(0)->GetText(), "Composite Results");
  EXPECT_PRED_FORMAT3(AssertNear, table.GetRow(5).GetCell(2)->GetValue(), 17.5 * theta[0] + 175.0, kSamePath);
  EXPECT_PRED_FORMAT3(AssertNear, table.GetRow(5).GetCell(3)->GetValue(), 17.5 * std::sqrt(cov.At(0, 0)), kSamePath);
  EXPECT_EQ(table.GetRow(7).GetCell(0)->GetText(), "Root MSE");
  EXPECT_PRED_FORMAT3(AssertNear, table.GetRow(7).GetCell(2)->GetValue(), 17.5 * std::sqrt(residual), kSamePath);

  // The chart holds the same cells on the composite scale.
  auto chart = model.GetChartTable();
  ASSERT_EQ(chart->GetCellCount(), 2);
  EXPECT_EQ(chart->GetDimension(0).GetName(), "GRP");
  const double key0 = 0.0;
  const int c0 = model.GetCellTally()->FindCell(&key0);
  const int index0 = 0;
  EXPECT_PRED_FORMAT3(AssertNear, chart->GetEstimate(&index0, 1), 17.5 * model.GetTheta().At(c0, 0) + 175.0, kSamePath);

  // t-tests on the reporting scale, the difference of the two cells.
  TestStatistic test;
  test.firstIndex = 0;
  test.secondIndex = 1;
  model.TestDifference(test);
  EXPECT_PRED_FORMAT3(AssertNear, test.difference, 17.5 * (theta[0] - theta[1]), kSamePath);
  EXPECT_PRED_FORMAT3(AssertNear, test.standardError,
                      17.5 * std::sqrt(cov.At(0, 0) + cov.At(1, 1) - 2.0 * cov.At(0, 1)), kSamePath);
}

TEST(MmlCompositeMeans, OneSubtestIsThatSubtestOnItsScale) {
  auto db = LoadFixture();
  MmlCompositeMeansModel model(CompositeSpec(*db, {kRight}, {"GRP"}), false);
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  MmlMeansModel alone(ComponentSpec(*db, kRight, {"GRP"}), model.GetCellTally(), nullptr);
  ASSERT_EQ(alone.Run(), 0);
  double s = 0.0, l = 0.0;
  model.GetCompositeTransform(s, l);
  EXPECT_EQ(s, 20.0);
  EXPECT_EQ(l, 200.0);
  const Matrix v = VarianceOf(model);
  const Matrix va = VarianceOf(alone);
  for (int a = 0; a < 2; ++a) {
    EXPECT_PRED_FORMAT3(AssertNear, model.GetTheta().At(a, 0), alone.GetTheta().At(a, 0), kSamePath);
    EXPECT_PRED_FORMAT3(AssertNear, v.At(a, a), va.At(a, a), kSamePath);
  }
  EXPECT_PRED_FORMAT3(AssertNear, model.GetTheta().At(2, 0), alone.GetSigma2(), kSamePath);
  // WriteMissingEstimates writes 2p + 2np placeholders, as many as WriteEstimates values.
  std::ostringstream missing, written;
  model.WriteMissingEstimates(missing);
  model.WriteEstimates(written);
  auto count = [](const std::string& text) {
    std::istringstream in(text);
    std::string field;
    int n = 0;
    while (in >> field) ++n;
    return n;
  };
  EXPECT_EQ(count(missing.str()), 2 * 3 + 2 * 1 * 3);
  EXPECT_EQ(count(written.str()), count(missing.str()));
  EXPECT_EQ(missing.str().substr(0, 13), "99999.999900 ");
}

TEST(MmlCompositeMeans, MoreThanTwentySubtestsAreRefusedUpFront) {
  auto db = LoadFixture();
  std::vector<Subtest> many(21, kLeft);
  MmlCompositeMeansModel model(CompositeSpec(*db, many, {"GRP"}), false);
  EXPECT_EQ(model.Run(), 2);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_EQ(StatusText(model), "A composite combines at most 20 subtests");
  MmlCompositeRegressionModel regression(CompositeSpec(*db, many, {"X1"}, true), false);
  EXPECT_EQ(regression.Run(), 2);
  EXPECT_TRUE(regression.IsFailed());
}

TEST(MmlCompositeMeans, FailedComponentOrCancelEndsTheRun) {
  auto db = LoadFixture();
  // Subtest 9 does not exist: its component cannot run, and neither can the composite.
  Subtest missing = kRight;
  missing.id = 9;
  MmlCompositeMeansModel failed(CompositeSpec(*db, {kLeft, missing}, {"GRP"}), false);
  EXPECT_EQ(failed.Run(), 1);
  EXPECT_TRUE(failed.IsFailed());
  EXPECT_FALSE(StatusText(failed).empty());
  MmlCompositeRegressionModel failedRegression(CompositeSpec(*db, {missing, kLeft}, {"X1"}, true), false);
  EXPECT_EQ(failedRegression.Run(), 1);
  EXPECT_TRUE(failedRegression.IsFailed());
  // A cancel before the run: nothing is estimated.
  MmlCompositeMeansModel cancelled(CompositeSpec(*db, {kLeft, kRight}, {"GRP"}), false);
  cancelled.Cancel();
  EXPECT_EQ(cancelled.Run(), 2);
}

// A run that ends before its components exist (a continuous classification variable
// leaves cells with too few cases) still answers the component results command: the
// frame and no component.
TEST(MmlCompositeMeans, ComponentResultsAfterARunThatMadeNoComponents) {
  auto db = LoadFixture();
  MmlCompositeMeansModel model(CompositeSpec(*db, {kLeft, kRight}, {"X1"}), false);
  EXPECT_EQ(model.Run(), 2);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_NE(StatusText(model).find("At least one category had 5 or fewer observations"), std::string::npos);
  ASSERT_EQ(model.ComponentCount(), 2);
  Table& table = model.GetCommandResult(712);
  EXPECT_EQ(table.GetRow(2).GetCell(0)->GetText(), "Component Regression Results");
  EXPECT_EQ(table.CountNonEmptyRows(), 3);
}

// A correlation that cannot be estimated (here: built with a residual variance of 0).
class FailingCorrelation : public MmlCompositeMeansModel {
 public:
  using MmlCompositeMeansModel::MmlCompositeMeansModel;

 protected:
  std::unique_ptr<MmlCorrelationModel> MakeCorrelation(std::unique_ptr<ModelSpec> spec, int, int,
                                                       RunStatusBlock* status) override {
    Matrix means(CellCount(), 1);
    return std::make_unique<MmlGroupCorrelationModel>(std::move(spec), 0.0, 1.0, GetCellTally(), means, means, status);
  }
};

TEST(MmlCompositeMeans, FailedCorrelationIsNeverUsedAsAValue) {
  auto db = LoadFixture();
  FailingCorrelation model(CompositeSpec(*db, {kLeft, kRight}, {"GRP"}), false);
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  EXPECT_FALSE(model.IsFailed());
  EXPECT_EQ(model.GetResidualMatrix().At(0, 1), composite::kNotEstimated);
  const std::string warnings = model.GetWarnings();
  EXPECT_NE(warnings.find("The residual correlation of Reading, Right and Reading, Left was not estimated "
                          "(The variances of the two abilities must be positive)"),
            std::string::npos)
      << warnings;
  // The means need no correlation; their standard errors and the residual variance do.
  const auto theta = composite::CombineEstimates(model.GetCompositeWeights(), model.GetComponentEstimates(), 2);
  EXPECT_PRED_FORMAT3(AssertNear, model.GetTheta().At(0, 0), theta[0], kSamePath);
  EXPECT_EQ(model.GetTheta().At(2, 0), composite::kMissing);
  Table& table = model.GetResultTable();
  EXPECT_TRUE(table.GetRow(5).GetCell(2)->GetKind() != CellKind::kEmpty);
  EXPECT_TRUE(table.GetRow(5).GetCell(3)->IsEmpty());
  EXPECT_TRUE(table.GetRow(7).GetCell(2)->IsEmpty());
  // The correlation table shows the marker.
  Table& correlations = model.GetCommandResult(704);
  EXPECT_EQ(correlations.GetRow(4).GetCell(2)->GetValue(), -2.0);
  // Simulation output writes the placeholder where no value could be formed.
  std::ostringstream out;
  model.WriteEstimates(out);
  EXPECT_NE(out.str().find("99999.999900"), std::string::npos);
}

// Reads the composite posterior through CombineComponents while the component
// posteriors exist, and keeps what the check needs.
class PosteriorComposite : public MmlCompositeMeansSepVarModel {
 public:
  using MmlCompositeMeansSepVarModel::MmlCompositeMeansSepVarModel;
  int result = -9;
  std::vector<std::vector<double>> componentPosteriors;  // per record: m_1, m_2, v_1, v_2

 protected:
  void BuildExtraResults() override {
    CEADDatabase* db = GetModelSpec()->GetDatabase();
    result = CombineComponents("CTM", "", 'D', 1, "CE2", "CTV");
    for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
      std::vector<double> row;
      for (int k = 0; k < 2; ++k) row.push_back(db->GetValue(r, db->FindVariable(PosteriorMeanName(k))));
      for (int k = 0; k < 2; ++k) row.push_back(db->GetValue(r, db->FindVariable(PosteriorVarianceName(k))));
      componentPosteriors.push_back(row);
    }
  }
};

// Three Rasch subtests of six items each ("S1" to "S3" of test 1) over 240 records in
// two groups, abilities correlated 0.5, written as a dictionary and its data and read
// back: more subtests than the database keeps grids for.
std::unique_ptr<CEADDatabase> LoadThreeSubtests(const ScratchFolder& folder) {
  constexpr int kRecords = 240;
  constexpr int kItems = 6;
  const double b[kItems] = {-1.25, -0.75, -0.25, 0.25, 0.75, 1.25};
  std::string dictionary = "FILE = \"three.dat\"\nTEST \"Three\" ID = 1\n";
  for (int s = 1; s <= 3; ++s) dictionary += "  SUBTEST \"S" + std::to_string(s) + "\" ID = " + std::to_string(s) + "\n";
  dictionary += "VARIABLES\nG 1-1 TYPE = B\n";
  for (int s = 0, column = 2; s < 3; ++s)
    for (int j = 0; j < kItems; ++j, ++column)
      dictionary += "I" + std::to_string(s + 1) + "_" + std::to_string(j) + " " + std::to_string(column) + "-" +
                    std::to_string(column) + " TYPE = B ONTEST = 1 ONSUBTEST = " + std::to_string(s + 1) +
                    " IRM = 3PL SCALE = 1 IPA = 1 IPB = " + std::to_string(b[j]) + " IPC = 0\n";
  RandomSource random(2029);
  std::string data;
  for (int r = 0; r < kRecords; ++r) {
    const int group = r % 2;
    data += std::to_string(group);
    const double shared = random.Normal();
    for (int s = 0; s < 3; ++s) {
      const double theta = 0.4 * group + std::sqrt(0.5) * (shared + random.Normal());
      for (int j = 0; j < kItems; ++j) data += random.Unit() < 1.0 / (1.0 + std::exp(-(theta - b[j]))) ? '1' : '0';
    }
    data += '\n';
  }
  folder.Add("three.dat", data);
  auto db = std::make_unique<CEADDatabase>();
  std::unique_ptr<ParseLog> log;
  EXPECT_EQ(db->ReadDictionary(folder.Add("three.dct", dictionary), log), 1);
  EXPECT_TRUE(db->ReadDataFile()) << db->GetLastError();
  return db;
}

// The components and correlations of three subtests take turns over three grids while
// the database caches two: the run computes each grid once, a second run only the one
// the cache no longer held, and both give the same results to the last bit. After the
// run the cache holds two grids again and keeps nothing aside.
TEST(MmlCompositeMeans, ThreeSubtestsComputeEachGridOnceForTheWholeRun) {
  const ScratchFolder folder("qv-composite");
  auto db = LoadThreeSubtests(folder);
  std::vector<Subtest> subtests;
  for (int id = 1; id <= 3; ++id) subtests.push_back({11, -4.0, 8.0, id, 1.0, 50.0, 250.0});
  MmlCompositeMeansModel first(CompositeSpec(*db, subtests, {"G"}), false);
  ASSERT_EQ(first.Run(), 0) << StatusText(first);
  EXPECT_EQ(first.GetWarnings(), "");
  EXPECT_EQ(db->GetQuadratureBuildCount(), 3);
  EXPECT_EQ(db->GetQuadratureSlotCount(), 2);
  EXPECT_EQ(db->GetKeptQuadratureBytes(), 0u);

  MmlCompositeMeansModel second(CompositeSpec(*db, subtests, {"G"}), false);
  ASSERT_EQ(second.Run(), 0) << StatusText(second);
  EXPECT_EQ(db->GetQuadratureBuildCount(), 4);
  EXPECT_EQ(db->GetKeptQuadratureBytes(), 0u);
  auto same = [](const Matrix& a, const Matrix& b) {
    ASSERT_EQ(a.GetRowCount(), b.GetRowCount());
    ASSERT_EQ(a.GetColumnCount(), b.GetColumnCount());
    for (int i = 0; i < a.GetRowCount(); ++i)
      for (int j = 0; j < a.GetColumnCount(); ++j) EXPECT_EQ(a.At(i, j), b.At(i, j)) << i << " " << j;
  };
  same(first.GetTheta(), second.GetTheta());
  same(VarianceOf(first), VarianceOf(second));
  same(first.GetResidualMatrix(), second.GetResidualMatrix());
  same(first.GetComponentEstimates(), second.GetComponentEstimates());
  for (int k = 0; k < 3; ++k) same(first.GetComponentVariance(k), second.GetComponentVariance(k));
  // Simulated with correlated abilities: every pair's correlation was estimated.
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < k; ++l) EXPECT_GT(first.GetResidualMatrix().At(k, l), 0.2) << k << " " << l;
}

TEST(MmlCompositeSepVar, PerCellResidualsAndTheCompositePosterior) {
  auto db = LoadFixture();
  db->SetValue(7, db->FindVariable("GRP"), 127.0);  // a record without its group
  PosteriorComposite model(CompositeSpec(*db, {kLeft, kRight}, {"GRP"}), true);
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 25);
  EXPECT_EQ(model.GetTitle(), "MML Composite Means (separate variances)");
  EXPECT_EQ(model.GetShortName(), "MMLComp Means (sep. var)");
  ASSERT_EQ(model.GetParameterCount(), 4);
  const std::vector<double>& c = model.GetCompositeWeights();

  // Components: the per-component MML table with separate variances on the tally.
  const Subtest subtests[2] = {kLeft, kRight};
  for (int k = 0; k < 2; ++k) {
    MmlTableSepVarModel alone(ComponentSpec(*db, subtests[k], {"GRP"}), model.GetCellTally(), nullptr);
    ASSERT_EQ(alone.Run(), 0);
    for (int a = 0; a < 4; ++a)
      EXPECT_PRED_FORMAT3(AssertNear, model.GetComponentEstimates().At(k, a), alone.GetTheta().At(a, 0), kSamePath);
    for (int a = 0; a < 2; ++a)
      EXPECT_PRED_FORMAT3(AssertNear, model.GetCellResidualMatrix(a).At(k, k), alone.GetCellVariance(a), kSamePath);
  }
  // One correlation common to the cells.
  const double rho = model.GetCellResidualMatrix(0).At(0, 1);
  EXPECT_TRUE(composite::IsEstimatedCorrelation(rho));
  EXPECT_EQ(model.GetCellResidualMatrix(1).At(1, 0), rho);
  for (int a = 0; a < 2; ++a) {
    double residual = 0.0;
    ASSERT_EQ(composite::CompositeResidualVariance(c, model.GetCellResidualMatrix(a), residual), composite::Outcome::kOk);
    EXPECT_PRED_FORMAT3(AssertNear, model.GetTheta().At(2 + a, 0), residual, kSamePath);
  }

  // The composite posterior of every record from its components' posteriors.
  ASSERT_EQ(model.result, 0);
  const int mean = db->FindVariable("CTM"), variance = db->FindVariable("CTV"), error = db->FindVariable("CE2");
  ASSERT_GE(mean, 0);
  ASSERT_GE(variance, 0);
  ASSERT_GE(error, 0);
  const Matrix v = VarianceOf(model);
  std::vector<composite::CellPosterior> cells(2);
  for (int a = 0; a < 2; ++a) {
    std::vector<double> mu = {model.GetComponentEstimates().At(0, a), model.GetComponentEstimates().At(1, a)};
    ASSERT_TRUE(cells[static_cast<std::size_t>(a)].Prepare(c, model.GetCellResidualMatrix(a), mu));
  }
  const int grp = db->FindVariable("GRP");
  int checked = 0;
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    if (r == 7) {
      EXPECT_EQ(db->GetValue(r, mean), composite::kMissing);
      EXPECT_EQ(db->GetValue(r, error), composite::kMissing);
      continue;
    }
    const double key = db->GetValue(r, grp);
    const int a = model.GetCellTally()->FindCell(&key);
    ASSERT_GE(a, 0);
    const auto& p = model.componentPosteriors[static_cast<std::size_t>(r)];
    double m = 0.0, w = 0.0;
    ASSERT_TRUE(cells[static_cast<std::size_t>(a)].Combine(p.data(), p.data() + 2, m, w));
    EXPECT_PRED_FORMAT3(AssertNear, db->GetValue(r, mean), m, kSamePath) << r;
    EXPECT_PRED_FORMAT3(AssertNear, db->GetValue(r, variance), w, kSamePath) << r;
    const double share = w / model.GetTheta().At(2 + a, 0);
    EXPECT_PRED_FORMAT3(AssertNear, db->GetValue(r, error), 3.0 * v.At(a, a) * share * share, kSamePath) << r;
    // A composite posterior is narrower than the composite prior.
    EXPECT_LT(w, model.GetTheta().At(2 + a, 0));
    ++checked;
  }
  EXPECT_EQ(checked, 299);
  // The component posteriors are temporary: gone after the run.
  EXPECT_TRUE(model.PosteriorMeanName(0).empty());
  EXPECT_LT(db->FindVariable("~PSTM0"), 0);
}

TEST(MmlCompositeRegression, CombinesTheComponentRegressions) {
  auto db = LoadFixture();
  MmlCompositeRegressionModel model(CompositeSpec(*db, {kLeft, kRight}, {"X1"}, true), false);
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 5);
  EXPECT_EQ(model.GetTitle(), "MML Composite Regression");
  EXPECT_EQ(model.GetShortName(), "MMLComp Reg");
  ASSERT_EQ(model.CoefficientCount(), 2);
  const int before = db->GetVariableCount();
  const Subtest subtests[2] = {kLeft, kRight};
  for (int k = 0; k < 2; ++k) {
    MmlRegressionModel alone(ComponentSpec(*db, subtests[k], {"X1"}, true));
    ASSERT_EQ(alone.Run(), 0) << StatusText(alone);
    for (int a = 0; a < 3; ++a)
      EXPECT_PRED_FORMAT3(AssertNear, model.GetComponentEstimates().At(k, a), alone.GetTheta().At(a, 0), kSamePath);
    EXPECT_PRED_FORMAT3(AssertNear, model.GetResidualMatrix().At(k, k), alone.GetSigma2(), kSamePath);
  }
  EXPECT_EQ(db->GetVariableCount(), before);
  const double rho = model.GetResidualMatrix().At(0, 1);
  EXPECT_GT(rho, 0.1);
  EXPECT_LT(rho, 0.7);
  const std::vector<double>& c = model.GetCompositeWeights();
  const auto theta = composite::CombineEstimates(c, model.GetComponentEstimates(), 2);
  std::vector<Matrix> vk = {model.GetComponentVariance(0), model.GetComponentVariance(1)};
  Matrix cov;
  ASSERT_EQ(composite::CombineCovariance(c, vk, 2, CommonR(model.GetResidualMatrix()), cov), composite::Outcome::kOk);
  const Matrix v = VarianceOf(model);
  for (int a = 0; a < 2; ++a) {
    EXPECT_PRED_FORMAT3(AssertNear, model.GetTheta().At(a, 0), theta[static_cast<std::size_t>(a)], kSamePath);
    for (int b = 0; b < 2; ++b) EXPECT_PRED_FORMAT3(AssertNear, v.At(a, b), cov.At(a, b), kSamePath);
  }
  // The constant carries the location, the slope does not.
  Table& table = model.GetResultTable();
  EXPECT_EQ(table.GetRow(4).GetCell(0)->GetText(), "Constant");
  EXPECT_PRED_FORMAT3(AssertNear, table.GetRow(4).GetCell(1)->GetValue(), 17.5 * theta[0] + 175.0, kSamePath);
  EXPECT_FALSE(table.GetRow(4).GetCell(1)->IsEstimate());
  EXPECT_EQ(table.GetRow(5).GetCell(0)->GetText(), "X1");
  EXPECT_PRED_FORMAT3(AssertNear, table.GetRow(5).GetCell(1)->GetValue(), 17.5 * theta[1], kSamePath);
  EXPECT_TRUE(table.GetRow(5).GetCell(1)->IsEstimate());
  const double t = theta[1] / std::sqrt(cov.At(1, 1));
  EXPECT_PRED_FORMAT3(AssertNear, table.GetRow(5).GetCell(3)->GetValue(), t, kSamePath);
  // One slope: the adjusted Wald F is its squared t on 1 and d degrees of freedom.
  double f = 0.0, p = 0.0, df1 = 0.0, df2 = 0.0;
  model.AdjustedWaldTest(f, p, df1, df2);
  EXPECT_EQ(df1, 1.0);
  EXPECT_EQ(df2, model.GetDegreesOfFreedom());
  EXPECT_PRED_FORMAT3(AssertNear, f, t * t, kSamePath);
  EXPECT_GE(p, 0.0);
}

// The composites of the fixture against R's algebra on the component results stored from
// the same runs (fixture_components.txt, fixture_composite.txt): the components are
// reproduced, and the composite is what R makes of them.
TEST(MmlCompositeMeans, FixtureCompositesMatchTheAlgebraInR) {
  // Iterative component estimates may differ in their last digits between builds.
  constexpr Tolerance kStoredComponent{1e-7, 1e-12};
  const auto inputs = ReadReferenceTable(TestDataPath("procedures/mml-composite/fixture_components.txt"));
  const auto outputs = ReadReferenceTable(TestDataPath("procedures/mml-composite/fixture_composite.txt"));
  ASSERT_EQ(inputs.size(), 9U);
  ASSERT_EQ(outputs.size(), 2U);
  auto db = LoadFixture();
  {
    MmlCompositeMeansModel model(CompositeSpec(*db, {kLeft, kRight}, {"GRP"}), false);
    ASSERT_EQ(model.Run(), 0);
    for (int k = 0; k < 2; ++k) {
      for (int l = 0; l < 2; ++l)
        EXPECT_PRED_FORMAT3(AssertNear, model.GetResidualMatrix().At(k, l), inputs[0][static_cast<std::size_t>(2 * k + l)], kStoredComponent);
      for (int a = 0; a < 3; ++a) {
        EXPECT_PRED_FORMAT3(AssertNear, model.GetComponentEstimates().At(k, a), inputs[1][static_cast<std::size_t>(3 * k + a)], kStoredComponent);
        for (int b = 0; b < 3; ++b)
          EXPECT_PRED_FORMAT3(AssertNear, model.GetComponentVariance(k).At(a, b),
                              inputs[static_cast<std::size_t>(2 + k)][static_cast<std::size_t>(3 * a + b)], kStoredComponent);
      }
    }
    const auto& ref = outputs[0];
    const Matrix v = VarianceOf(model);
    for (int a = 0; a < 3; ++a) EXPECT_PRED_FORMAT3(AssertNear, model.GetTheta().At(a, 0), ref[static_cast<std::size_t>(a)], kStoredComponent);
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b) EXPECT_PRED_FORMAT3(AssertNear, v.At(a, b), ref[static_cast<std::size_t>(3 + 2 * a + b)], kStoredComponent);
  }
  {
    MmlCompositeMeansSepVarModel model(CompositeSpec(*db, {kLeft, kRight}, {"GRP"}), false);
    ASSERT_EQ(model.Run(), 0);
    for (int a = 0; a < 2; ++a)
      for (int k = 0; k < 2; ++k)
        for (int l = 0; l < 2; ++l)
          EXPECT_PRED_FORMAT3(AssertNear, model.GetCellResidualMatrix(a).At(k, l),
                              inputs[static_cast<std::size_t>(4 + a)][static_cast<std::size_t>(2 * k + l)], kStoredComponent);
    for (int k = 0; k < 2; ++k)
      for (int a = 0; a < 4; ++a)
        EXPECT_PRED_FORMAT3(AssertNear, model.GetComponentEstimates().At(k, a), inputs[6][static_cast<std::size_t>(4 * k + a)], kStoredComponent);
    const auto& ref = outputs[1];
    const Matrix v = VarianceOf(model);
    for (int a = 0; a < 4; ++a) EXPECT_PRED_FORMAT3(AssertNear, model.GetTheta().At(a, 0), ref[static_cast<std::size_t>(a)], kStoredComponent);
    // The off-diagonal covariance of the two cells is zero up to rounding (the cells'
    // sampling correlation within each component is about 1e-17).
    EXPECT_PRED_FORMAT3(AssertNear, v.At(0, 0), ref[4], kStoredComponent);
    EXPECT_NEAR(v.At(0, 1), ref[5], 1e-15);
    EXPECT_PRED_FORMAT3(AssertNear, v.At(1, 1), ref[7], kStoredComponent);
  }
}

// Golden result tables. QV_UPDATE_GOLDEN=1 rewrites them (review the difference).
TEST(MmlCompositeGolden, ResultTablesAreTheGoldenText) {
  auto db = LoadFixture();
  auto path = [](const char* name) {
    return TestDataPath(std::string("procedures/mml-composite/golden/") + name + ".txt");
  };
  {
    auto spec = CompositeSpec(*db, {kLeft, kRight}, {"GRP"});
    spec->RunTitle = "Reading composite";
    MmlCompositeMeansModel model(std::move(spec), false);
    ASSERT_EQ(model.Run(), 0);
    ExpectGoldenTable(model.GetResultTable(), path("means"));
    ExpectGoldenTable(model.GetCommandResult(704), path("means_correlations"));
    ExpectGoldenTable(model.GetCommandResult(712), path("means_components"));
  }
  {
    MmlCompositeMeansSepVarModel model(CompositeSpec(*db, {kLeft, kRight}, {"GRP"}), false);
    ASSERT_EQ(model.Run(), 0);
    ExpectGoldenTable(model.GetResultTable(), path("sepvar"));
    ExpectGoldenTable(model.GetCommandResult(704), path("sepvar_correlations"));
  }
  {
    MmlCompositeMeansModel model(CompositeSpec(*db, {kLeft, kRight}, {}), false);
    ASSERT_EQ(model.Run(), 0);
    ExpectGoldenTable(model.GetResultTable(), path("means_all"));
  }
  {
    MmlCompositeRegressionModel model(CompositeSpec(*db, {kLeft, kRight}, {"X1"}, true), false);
    ASSERT_EQ(model.Run(), 0);
    ExpectGoldenTable(model.GetResultTable(), path("regression"));
    ExpectGoldenTable(model.GetCommandResult(712), path("regression_components"));
  }
}

}  // namespace
}  // namespace qv::test
