// What a calibration run does around the EM algorithm: which records it takes, the
// posterior variables it keeps in the dataset, runs without iterations, failures and
// cancellation, a second run of the same estimator, and the standard errors' forms.
#include <gtest/gtest.h>

#include <cmath>

#include "latentcal/engine/EngineMessages.h"
#include "latentcal/engine/IRTModelEstimator.h"
#include "latentcal/engine/NormalMixtureStructure.h"
#include "latentcal/engine/tests/CalibrationFixture.h"
#include "tests/support/Tolerance.h"

namespace qv::test {
namespace {

namespace msg = calibration_messages;

Simulation SmallTest() {
  Simulation s;
  s.records = 300;
  s.seed = 3;
  s.items = {{IRTItemSpec::kModel3PL, {1.0, -0.5, 0.2}},
             {IRTItemSpec::kModel3PL, {1.3, 0.4, 0.15}},
             {IRTItemSpec::kModelPCL, {1.0, -0.8, 0.1, 0.9}},
             {IRTItemSpec::kModelGRL, {0.9, -0.7, 0.8}}};
  s.weights = true;
  s.strata = 2;
  s.psusPerStratum = 3;
  return s;
}

std::string Status(IRTModelEstimator& estimator) {
  std::string text;
  estimator.TakeStatus(text);
  return text;
}

TEST(EstimatorBehaviour, MarksRecordsWithTheirDesignPopulationAndResponses) {
  Simulation s = SmallTest();
  s.records = 12;
  auto db = Simulate(s);
  const int W = db->FindVariable("W"), STR = db->FindVariable("STR"), PSU = db->FindVariable("PSU"),
            G = db->FindVariable("G");
  db->SetValue(0, W, 0.0);            // a zero weight
  db->SetValue(1, W, -1.0);           // a negative weight
  db->SetValue(2, W, kMissingValue);  // a missing weight
  db->SetValue(3, STR, kMissingValue);
  db->SetValue(4, PSU, kMissingValue);
  db->SetValue(5, G, kMissingValue);  // a missing population variable
  for (int j = 0; j < 4; ++j) db->SetValue(6, j, 9.0);  // no item presented
  for (bool validOnly : {true, false}) {
    auto spec = MakeSpec(*db, s, true);
    spec->AddPopulationVariable(G);
    spec->validCasesOnly = validOnly ? 1 : 0;
    spec->maxIterations = 2;
    IRTModelEstimator estimator(std::move(spec));
    ASSERT_EQ(estimator.Run(), 0) << Status(estimator);
    const BitVector& marks = estimator.GetRecordMarks();
    for (int r = 0; r < 6; ++r) EXPECT_FALSE(marks.Test(static_cast<std::size_t>(r))) << r;
    EXPECT_EQ(marks.Test(6), !validOnly);
    for (int r = 7; r < 12; ++r) EXPECT_TRUE(marks.Test(static_cast<std::size_t>(r))) << r;
    EXPECT_EQ(estimator.CountValidRecords(), validOnly ? 5 : 6);
  }
}

// The dataset's selection narrows the records and is named in the report; a selection
// that cannot be applied stops the run with the dataset's reason.
TEST(EstimatorBehaviour, TheDatasetSelectionNarrowsTheRecords) {
  Simulation s = SmallTest();
  s.means = {0.0, 0.3};
  s.sds = {1.0, 0.9};
  auto db = Simulate(s);
  db->SetFilter("G <= 1");
  {
    IRTModelEstimator estimator(MakeSpec(*db, s, true));
    estimator.GetTestSpec().maxIterations = 2;
    ASSERT_EQ(estimator.Run(), 0) << Status(estimator);
    EXPECT_EQ(estimator.CountValidRecords(), 150);
    EXPECT_EQ(estimator.GetSelectionText(), "G <= 1");
    const std::string header = estimator.GetResultTable().GetRow(2).GetCellIfExists(1)->GetText();
    EXPECT_NE(header.find("\n Selection:         \tG <= 1"), std::string::npos) << header;
  }
  db->SetFilter("G");
  IRTModelEstimator estimator(MakeSpec(*db, s, true));
  EXPECT_EQ(estimator.Run(), 2);
  EXPECT_FALSE(Status(estimator).empty());
}

TEST(EstimatorBehaviour, PosteriorVariablesLiveFromTheStartToTheEndOfARun) {
  const Simulation s = SmallTest();
  auto db = Simulate(s);
  // A variable of the name the first posterior variable would take.
  ASSERT_GE(db->AddNewVariable("~IRTQP", "", 'D', 0, true), 0);
  IRTModelEstimator estimator(MakeSpec(*db, s, true));
  estimator.Initialize();
  ASSERT_EQ(estimator.GetAbortCode(), 0) << Status(estimator);
  const IndexList& columns = estimator.GetTestSpec().GetQuadrature().GetColumns();
  ASSERT_EQ(columns.GetCount(), 30);
  EXPECT_EQ(db->GetVariableName(columns[0]), "~IRTQP0");
  EXPECT_EQ(db->GetVariableName(columns[29]), "~IRTQP29");
  EXPECT_EQ(db->GetValue(0, columns[7]), 1.0);
  estimator.WritePosteriorVariables();
  EXPECT_EQ(db->GetValue(0, columns[7]), 1.0);  // no posterior weights yet
  estimator.MaximizePopulation();
  estimator.WritePosteriorVariables();
  const CalibrationData& data = estimator.GetData();
  for (std::size_t i : {std::size_t{0}, std::size_t{200}}) {
    for (int q = 0; q < 30; ++q) EXPECT_EQ(db->GetValue(data.GetRecord(i), columns[q]), data.GetPosterior(i)[q]);
  }
  estimator.DropTemporaryVariables();
  EXPECT_EQ(columns.GetCount(), 0);
  EXPECT_LT(db->FindVariable("~IRTQP0"), 0);

  IRTModelEstimator second(MakeSpec(*db, s, true));
  ASSERT_EQ(second.Run(), 0);
  EXPECT_EQ(second.GetTestSpec().GetQuadrature().GetColumns().GetCount(), 0);
  EXPECT_LT(db->FindVariable("~IRTQP0"), 0);
  EXPECT_GE(db->FindVariable("~IRTQP"), 0);
}

// The posterior weights the run ends with are those of the records' prior and item
// likelihood, and the dataset's variables hold them once the iterations are over.
TEST(EstimatorBehaviour, PosteriorVariablesHoldTheLastPosteriorWeights) {
  const Simulation s = SmallTest();
  auto db = Simulate(s);
  IRTModelEstimator estimator(MakeSpec(*db, s, true));
  estimator.Initialize();
  for (int k = 0; k < 3; ++k) {
    if (k == 0) estimator.MaximizePopulation();
    estimator.EStep();
    estimator.MaximizeItems();
    estimator.MaximizePopulation();
  }
  std::vector<double> joint(30);
  const std::size_t i = 10;
  const double L = estimator.RecordPosterior(i, joint.data());
  const double* posterior = estimator.GetData().GetPosterior(i);
  double sum = 0.0;
  for (int q = 0; q < 30; ++q) {
    QV_EXPECT_NEAR(posterior[q], joint[static_cast<std::size_t>(q)] / L, tol::kLinearAlgebra) << q;
    sum += posterior[q];
  }
  QV_EXPECT_NEAR(sum, 1.0, tol::kLinearAlgebra);
  estimator.DropTemporaryVariables();
}

TEST(EstimatorBehaviour, NoIterationsKeepTheInitialLikelihoodAndComputeTheErrors) {
  const Simulation s = SmallTest();
  auto db = Simulate(s);
  IRTModelEstimator estimator(MakeSpec(*db, s, true));
  estimator.GetTestSpec().maxIterations = 0;
  ASSERT_EQ(estimator.Run(), 0) << Status(estimator);
  EXPECT_EQ(estimator.GetIterations(), 0);
  EXPECT_EQ(estimator.GetLogLikelihood(), IRTModelEstimator::kInitialLogLikelihood);
  const int P = estimator.GetItemParameterCount();
  ASSERT_EQ(estimator.GetVariance().GetRowCount(), P);
  for (int i = 0; i < P; ++i) EXPECT_GT(estimator.GetVariance().At(i, i), 0.0) << i;
}

TEST(EstimatorBehaviour, WithoutStandardErrorsTheVarianceIsZero) {
  Simulation s = SmallTest();
  s.means = {0.0, 0.3};
  s.sds = {1.0, 0.9};
  auto db = Simulate(s);
  auto spec = MakeSpec(*db, s, true);
  spec->AddPopulationVariable(db->FindVariable("G"));
  spec->seMethod = IRTModelEstimator::kNoErrors;
  IRTModelEstimator estimator(std::move(spec));
  ASSERT_EQ(estimator.Run(), 0);
  const int P = estimator.GetItemParameterCount() + 2;
  ASSERT_EQ(estimator.GetVariance().GetRowCount(), P);
  for (int i = 0; i < P; ++i) {
    for (int k = 0; k < P; ++k) EXPECT_EQ(estimator.GetVariance().At(i, k), 0.0);
  }
  EXPECT_FALSE(estimator.IsScoreProductKept());
  EXPECT_FALSE(estimator.IsInverseInformationKept());
}

// Every record its own PSU, so that the meat has full rank.
TEST(EstimatorBehaviour, TheScoreProductMethodInvertsTheDesignMeat) {
  Simulation s = SmallTest();
  s.strata = 0;
  auto db = Simulate(s);
  IRTModelEstimator taylor(MakeSpec(*db, s, true));
  taylor.GetTestSpec().maxIterations = 0;
  ASSERT_EQ(taylor.Run(), 0);
  IRTModelEstimator product(MakeSpec(*db, s, true));
  product.GetTestSpec().maxIterations = 0;
  product.GetTestSpec().seMethod = IRTModelEstimator::kScoreProductErrors;
  ASSERT_EQ(product.Run(), 0);
  EXPECT_FALSE(product.IsInverseInformationKept());
  EXPECT_TRUE(product.IsScoreProductKept());
  // Method 4 is A M A with A the inverse information: M = A⁻¹ V4 A⁻¹.
  Matrix information;
  information.Assign(Matrix(taylor.GetInverseInformation()).Inverse(true));
  Matrix left;
  left.Assign(information.Multiply(taylor.GetVariance()));
  Matrix meat;
  meat.Assign(left.Multiply(information));
  Matrix expected;
  expected.Assign(meat.Inverse(true));
  for (int i = 0; i < expected.GetRowCount(); ++i) {
    for (int k = 0; k < expected.GetColumnCount(); ++k) {
      QV_EXPECT_NEAR(product.GetVariance().At(i, k), expected.At(i, k), tol::kDecomposition) << i << ", " << k;
    }
  }
}

// Record 0 with weight 2 against the same data with record 0 twice, each weight 1, every
// record its own PSU, at the same parameters: the score products and the information
// agree.
TEST(EstimatorBehaviour, AWeightOfTwoCountsAsTwoRecords) {
  Simulation s = SmallTest();
  s.records = 60;
  s.strata = 0;
  auto db = Simulate(s);
  std::vector<std::vector<double>> rows;
  for (int r = 0; r < 60; ++r) {
    std::vector<double> row;
    for (int v = 0; v < db->GetVariableCount(); ++v) row.push_back(db->GetValue(r, v));
    rows.push_back(row);
  }
  const int W = db->FindVariable("W");
  rows[0][static_cast<std::size_t>(W)] = 2.0;
  std::vector<std::vector<double>> twice = rows;
  twice[0][static_cast<std::size_t>(W)] = 1.0;
  twice.push_back(twice[0]);
  std::vector<FixtureVariable> variables;
  for (int v = 0; v < db->GetVariableCount(); ++v) {
    variables.push_back({db->GetVariableName(v), "", db->GetVariable(v)->GetType()});
  }
  auto one = MakeFixtureDatabase("One", variables, rows, 8 * 40);
  auto two = MakeFixtureDatabase("Two", variables, twice, 8 * 40);
  std::vector<Matrix> products, informations;
  for (CEADDatabase* data : {one.get(), two.get()}) {
    auto spec = MakeSpec(*data, s, true);
    spec->maxIterations = 0;
    // The same parameters in both (start values from the data would differ).
    for (int j = 0; j < spec->GetItemCount(); ++j) {
      SetItemValues(*spec->GetItems().At(j), s.items[static_cast<std::size_t>(j)].values, false);
    }
    IRTModelEstimator estimator(std::move(spec));
    ASSERT_EQ(estimator.Run(), 0);
    products.push_back(estimator.GetScoreProduct());
    informations.push_back(estimator.GetInverseInformation());
  }
  for (int i = 0; i < products[0].GetRowCount(); ++i) {
    for (int k = 0; k < products[0].GetColumnCount(); ++k) {
      QV_EXPECT_NEAR(products[0].At(i, k), products[1].At(i, k), tol::kLinearAlgebra) << i << ", " << k;
      QV_EXPECT_NEAR(informations[0].At(i, k), informations[1].At(i, k), tol::kDecomposition) << i << ", " << k;
    }
  }
}

// Without a cluster variable every record is a PSU of its own: the same variance as a
// cluster variable that numbers the records.
TEST(EstimatorBehaviour, RecordsWithoutClustersAreTheirOwnPsus) {
  const Simulation s = SmallTest();
  auto db = Simulate(s);
  const int number = db->AddNewVariable("N", "", 'D', 0, true);
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) db->SetValue(r, number, static_cast<double>(r));
  std::vector<Matrix> variances;
  for (bool cluster : {false, true}) {
    auto spec = MakeSpec(*db, s, true);
    spec->SetClusterVariable(cluster ? number : -1);
    spec->maxIterations = 0;
    IRTModelEstimator estimator(std::move(spec));
    ASSERT_EQ(estimator.Run(), 0);
    variances.push_back(estimator.GetVariance());
  }
  for (int i = 0; i < variances[0].GetRowCount(); ++i) {
    for (int k = 0; k < variances[0].GetColumnCount(); ++k) {
      QV_EXPECT_NEAR(variances[0].At(i, k), variances[1].At(i, k), tol::kDecomposition) << i << ", " << k;
    }
  }
}

TEST(EstimatorBehaviour, ACancelledRunEndsWithTheCancelStatus) {
  const Simulation s = SmallTest();
  auto db = Simulate(s);
  IRTModelEstimator estimator(MakeSpec(*db, s, true));
  estimator.Cancel();
  EXPECT_EQ(estimator.Run(), 2);
  EXPECT_EQ(Status(estimator), procedure_messages::kCanceledByUser);
  EXPECT_EQ(estimator.GetRunState(), 1);
}

// A covariate that is constant among the records, beside the constant: the regression's
// cross products cannot be inverted, and the run stops with the matrix's message.
TEST(EstimatorBehaviour, ASingularRegressionStopsTheRun) {
  const Simulation s = SmallTest();
  auto db = Simulate(s);
  const int c = db->AddNewVariable("C", "", 'D', 0, true);
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) db->SetValue(r, c, 3.0);
  auto spec = MakeSpec(*db, s, true);
  spec->populationType = 1;
  spec->AddPopulationVariable(c);
  IRTModelEstimator estimator(std::move(spec));
  EXPECT_EQ(estimator.Run(), 2);
  EXPECT_TRUE(estimator.IsFailed());
  EXPECT_FALSE(Status(estimator).empty());
}

// A structure the specification does not name, or a nonparametric structure on a grid
// too small for its anchors, stops the run with the population failure, also when the
// run has no iterations.
TEST(EstimatorBehaviour, AStructureThatCannotBeBuiltStopsTheRun) {
  const Simulation s = SmallTest();
  auto db = Simulate(s);
  for (int iterations : {200, 0}) {
    auto spec = MakeSpec(*db, s, true);
    spec->populationType = 7;
    spec->maxIterations = iterations;
    IRTModelEstimator estimator(std::move(spec));
    EXPECT_EQ(estimator.Run(), 2);
    EXPECT_EQ(Status(estimator), msg::kPopulationFailed);
  }
  auto spec = MakeSpec(*db, s, true);
  spec->populationDistribution = 1;
  spec->GetQuadrature().SetGrid(3, -2.0, 4.0);
  IRTModelEstimator estimator(std::move(spec));
  EXPECT_EQ(estimator.Run(), 2);
  EXPECT_EQ(Status(estimator), msg::kPopulationFailed);
}

// The simulation loop runs one estimator over and over: a reset returns it to where it
// began, so a second run gives the first run's results.
TEST(EstimatorBehaviour, ARunAfterAResetRepeatsTheFirst) {
  Simulation s = SmallTest();
  s.means = {0.0, 0.3};
  s.sds = {1.0, 0.9};
  auto db = Simulate(s);
  auto spec = MakeSpec(*db, s, true);
  spec->AddPopulationVariable(db->FindVariable("G"));
  IRTModelEstimator estimator(std::move(spec));
  ASSERT_EQ(estimator.Run(), 0);
  const double first = estimator.GetLogLikelihood();
  const Matrix variance(estimator.GetVariance());
  const int iterations = estimator.GetIterations();
  estimator.Reset();
  EXPECT_EQ(estimator.GetLogLikelihood(), IRTModelEstimator::kInitialLogLikelihood);
  EXPECT_EQ(estimator.GetPopulation(), nullptr);
  ASSERT_EQ(estimator.Run(), 0);
  EXPECT_EQ(estimator.GetLogLikelihood(), first);
  EXPECT_EQ(estimator.GetIterations(), iterations);
  EXPECT_TRUE(estimator.GetVariance().Equals(variance));
}

// The item M-steps' pair tables and the direct sums of each record's products give the
// same information.
TEST(EstimatorBehaviour, PairCountsAndDirectProductsGiveTheSameErrors) {
  Simulation s = SmallTest();
  s.notPresented = 0.2;
  s.omitted = 0.1;
  auto db = Simulate(s);
  std::vector<Matrix> variances;
  for (std::size_t limit : {IRTModelEstimator::kDefaultPairTableLimit, std::size_t{0}}) {
    IRTModelEstimator estimator(MakeSpec(*db, s, true));
    estimator.GetTestSpec().maxIterations = 0;
    estimator.SetPairTableLimit(limit);
    ASSERT_EQ(estimator.Run(), 0);
    variances.push_back(estimator.GetVariance());
  }
  for (int i = 0; i < variances[0].GetRowCount(); ++i) {
    for (int k = 0; k < variances[0].GetColumnCount(); ++k) {
      QV_EXPECT_NEAR(variances[0].At(i, k), variances[1].At(i, k), tol::kDecomposition) << i << ", " << k;
    }
  }
}

}  // namespace
}  // namespace qv::test
