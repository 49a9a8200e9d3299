// The calibration engine against the values tests/reference/calibration_reference.R
// computed in R from the same sample: the marginal likelihood, its maximum (or, with a
// free population, the root the EM algorithm converges to), the standard errors of the
// five methods, and a Rasch calibration against lme4's glmer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "latentcal/engine/IRTModelEstimator.h"
#include "latentcal/engine/NormalMixtureStructure.h"
#include "latentcal/engine/RegressionStructure.h"
#include "latentcal/engine/tests/CalibrationFixture.h"
#include "tests/support/Tolerance.h"

namespace qv::test {
namespace {

// The same marginal likelihood evaluated in two programs: sums of a few thousand
// logarithms in different orders.
constexpr Tolerance kLikelihood{1e-11, 0.0};
// Standard errors at the same parameter values, against numDeriv's Hessian and scores.
constexpr Tolerance kErrorAtPoint{1e-6, 1e-12};
// Standard errors at the engine's own converged estimates, against R's at its root.
constexpr Tolerance kErrorAtEstimates{1e-4, 1e-10};
// How far a converged estimate may be from R's maximum or root (the EM run with tight
// criteria).
constexpr double kEstimateDistance = 1e-5;

constexpr int kItems = 12;
const char* const kModels[kItems] = {"3PL", "3PL", "3PL", "3PL", "3PL", "3PL", "PCL", "PCL", "PCL", "GRL", "GRL", "GRL"};

std::string Path(const std::string& name) { return TestDataPath("latentcal/calibration/" + name).string(); }

// The sample: STR, PSU, W, G, X, then the items I1 .. I12.
std::unique_ptr<CEADDatabase> LoadSample() {
  const auto rows = ReadReferenceTable(Path("sample.txt"));
  std::vector<FixtureVariable> variables = {{"STR"}, {"PSU"}, {"W"}, {"G"}, {"X"}};
  for (int j = 1; j <= kItems; ++j) variables.push_back({"I" + std::to_string(j), "", 'B'});
  return MakeFixtureDatabase("Sample", variables, rows, 8 * 80);
}

// The items with their models, start values `values` (in parameter-vector order, from
// `at`) and the default priors; strata, PSUs and weights.
std::unique_ptr<IRTTestSpec> MakeSampleSpec(CEADDatabase& db, const std::vector<double>& values) {
  auto spec = std::make_unique<IRTTestSpec>(&db);
  std::size_t at = 0;
  for (int j = 0; j < kItems; ++j) {
    auto item = std::make_unique<IRTItemSpec>();
    item->SetName("I" + std::to_string(j + 1));
    item->SetVariableIndex(db.FindVariable(item->GetName()));
    const int k = spec->AddItem(std::move(item), false);
    EXPECT_EQ(k, j);
    IRTItemSpec& added = *spec->GetItems().At(k);
    if (std::string(kModels[j]) == "GRL") {
      added.SetModel(IRTItemSpec::kModelGRL);
      added.SetUpParameters(spec->GetPriorDefaults());
    }
    EXPECT_STREQ(added.GetModelName(), kModels[j]);
    const int n = added.GetParameterCount();
    if (!values.empty()) {
      SetItemValues(added, std::vector<double>(values.begin() + static_cast<std::ptrdiff_t>(at),
                                               values.begin() + static_cast<std::ptrdiff_t>(at) + n),
                    false);
    }
    at += static_cast<std::size_t>(n);
  }
  spec->SetStrataVariable("STR");
  spec->SetClusterVariable("PSU");
  spec->SetWeightVariable("W");
  return spec;
}

std::vector<double> Column(const std::vector<std::vector<double>>& table, std::size_t k) {
  std::vector<double> out;
  for (const auto& row : table) out.push_back(row.at(k));
  return out;
}

// Every free parameter's estimate: the items', then the population's free ones.
std::vector<double> Estimates(IRTModelEstimator& estimator) {
  std::vector<double> out;
  const IRTItemList& items = estimator.GetTestSpec().GetItems();
  for (int j = 0; j < items.GetCount(); ++j) {
    const IRTParameterSet& set = items.At(j)->GetParameters();
    for (int k = 0; k < set.GetCount(); ++k) {
      if (!set.IsFixed(k)) out.push_back(set.GetValue(k));
    }
  }
  if (auto* mixture = dynamic_cast<NormalMixtureStructure*>(estimator.GetPopulation())) {
    for (int g = 0; g < mixture->GetGroupCount(); ++g) {
      if (mixture->GetMeanPosition(g) >= 0) out.push_back(mixture->GetParameterValue(g));
      if (mixture->GetVariancePosition(g) >= 0) out.push_back(mixture->GetParameterValue(mixture->GetGroupCount() + g));
    }
  }
  if (auto* regression = dynamic_cast<RegressionStructure*>(estimator.GetPopulation())) {
    for (int k = 0; k < regression->GetParameterCount(); ++k) out.push_back(regression->GetParameterValue(k));
  }
  return out;
}

std::vector<double> StandardErrors(const IRTModelEstimator& estimator) {
  std::vector<double> out;
  const Matrix& V = estimator.GetVariance();
  for (int i = 0; i < V.GetRowCount(); ++i) out.push_back(std::sqrt(V.At(i, i)));
  return out;
}

void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected, Tolerance t,
                const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i) QV_EXPECT_NEAR(actual[i], expected[i], t) << what << " " << i;
}

void ExpectClose(const std::vector<double>& actual, const std::vector<double>& expected, double distance,
                 const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], distance) << what << " " << i;
}

// Tight criteria, so that the EM iterations stop close to the fixed point.
void Tighten(IRTTestSpec& spec) {
  spec.likelihoodCriterion = 1e-11;
  spec.changeCriterion = 1e-8;
  spec.maxIterations = 5000;
}

// ---------------------------------------------------------------- (A) one population

TEST(CalibrationReference, LogLikelihoodIsTheMarginalLikelihoodWithItsPriors) {
  const auto parameters = ReadReferenceTable(Path("normal-parameters.txt"));
  const auto loglik = ReadReferenceTable(Path("normal-loglik.txt"));
  auto db = LoadSample();
  // One iteration from the generating values: the likelihood before it is theirs.
  IRTModelEstimator estimator(MakeSampleSpec(*db, Column(parameters, 1)));
  estimator.GetTestSpec().maxIterations = 1;
  estimator.GetTestSpec().seMethod = IRTModelEstimator::kNoErrors;
  ASSERT_EQ(estimator.Run(), 0);
  QV_EXPECT_NEAR(estimator.GetPreviousLogLikelihood(), loglik.at(0).at(1), kLikelihood);
}

TEST(CalibrationReference, EstimatesAreTheMaximumOfTheLikelihood) {
  const auto parameters = ReadReferenceTable(Path("normal-parameters.txt"));
  const auto loglik = ReadReferenceTable(Path("normal-loglik.txt"));
  auto db = LoadSample();
  IRTModelEstimator estimator(MakeSampleSpec(*db, {}));
  Tighten(estimator.GetTestSpec());
  ASSERT_EQ(estimator.Run(), 0);
  ExpectClose(Estimates(estimator), Column(parameters, 0), kEstimateDistance, "estimate");
  QV_EXPECT_NEAR(estimator.GetLogLikelihood(), loglik.at(0).at(0), kLikelihood);
  ExpectNear(StandardErrors(estimator), Column(parameters, 5), kErrorAtEstimates, "method 4");
}

// At R's maximum (no iteration: the run goes straight to the standard errors).
TEST(CalibrationReference, StandardErrorsOfTheFourMethodsAtTheMaximum) {
  const auto parameters = ReadReferenceTable(Path("normal-parameters.txt"));
  auto db = LoadSample();
  for (int method = 1; method <= 4; ++method) {
    IRTModelEstimator estimator(MakeSampleSpec(*db, Column(parameters, 0)));
    estimator.GetTestSpec().maxIterations = 0;
    estimator.GetTestSpec().seMethod = method;
    ASSERT_EQ(estimator.Run(), 0);
    EXPECT_TRUE(estimator.InversionSucceeded());
    ExpectNear(StandardErrors(estimator), Column(parameters, 1 + static_cast<std::size_t>(method)), kErrorAtPoint,
               "method " + std::to_string(method));
    EXPECT_EQ(estimator.IsScoreProductKept(), method >= 3);
    EXPECT_EQ(estimator.IsInverseInformationKept(), method != 3);
    if (method != 4) continue;
    // The whole matrix, each covariance to 1e-6 of the product of its two standard
    // errors (numDeriv's differences leave about that much in the small ones).
    const auto V = ReadReferenceTable(Path("normal-variance4.txt"));
    const Matrix& ours = estimator.GetVariance();
    for (int i = 0; i < ours.GetRowCount(); ++i) {
      for (int k = 0; k < ours.GetColumnCount(); ++k) {
        const double expected = V.at(static_cast<std::size_t>(i)).at(static_cast<std::size_t>(k));
        const double scale = std::sqrt(V.at(static_cast<std::size_t>(i)).at(static_cast<std::size_t>(i)) *
                                       V.at(static_cast<std::size_t>(k)).at(static_cast<std::size_t>(k)));
        EXPECT_NEAR(ours.At(i, k), expected, 1e-6 * scale) << i << ", " << k;
      }
    }
  }
}

// ---------------------------------------------------------------- (B) two groups

std::unique_ptr<IRTTestSpec> GroupSpec(CEADDatabase& db, const std::vector<double>& values, double mean,
                                       double variance) {
  auto spec = MakeSampleSpec(db, values);
  spec->AddPopulationVariable(db.FindVariable("G"));
  PopulationGroups* groups = spec->GetGroups();
  groups->GetMeanPriors().At(1)->SetValue(mean);
  groups->GetVariancePriors().At(1)->SetValue(variance);
  return spec;
}

TEST(CalibrationReference, GroupsConvergeToTheRootOfTheMomentEquations) {
  const auto parameters = ReadReferenceTable(Path("groups-parameters.txt"));
  const auto loglik = ReadReferenceTable(Path("groups-loglik.txt"));
  auto db = LoadSample();
  IRTModelEstimator estimator(GroupSpec(*db, {}, 0.0, 1.0));
  Tighten(estimator.GetTestSpec());
  ASSERT_EQ(estimator.Run(), 0);
  ExpectClose(Estimates(estimator), Column(parameters, 0), kEstimateDistance, "estimate");
  QV_EXPECT_NEAR(estimator.GetLogLikelihood(), loglik.at(0).at(0), kLikelihood);
  ExpectNear(StandardErrors(estimator), Column(parameters, 2), kErrorAtEstimates, "method 4");
}

TEST(CalibrationReference, GroupsLikelihoodAndStandardErrorsAtAPoint) {
  const auto parameters = ReadReferenceTable(Path("groups-parameters.txt"));
  const auto loglik = ReadReferenceTable(Path("groups-loglik.txt"));
  const std::vector<double> point = Column(parameters, 3);
  const double mean = point[point.size() - 2], variance = point.back();
  auto db = LoadSample();
  {
    IRTModelEstimator estimator(GroupSpec(*db, point, mean, variance));
    estimator.GetTestSpec().maxIterations = 1;
    estimator.GetTestSpec().seMethod = IRTModelEstimator::kNoErrors;
    ASSERT_EQ(estimator.Run(), 0);
    QV_EXPECT_NEAR(estimator.GetPreviousLogLikelihood(), loglik.at(0).at(1), kLikelihood);
  }
  for (int method : {2, 4}) {
    IRTModelEstimator estimator(GroupSpec(*db, point, mean, variance));
    estimator.GetTestSpec().maxIterations = 0;
    estimator.GetTestSpec().seMethod = method;
    ASSERT_EQ(estimator.Run(), 0);
    ExpectNear(StandardErrors(estimator), Column(parameters, method == 2 ? 4 : 5), kErrorAtPoint,
               "method " + std::to_string(method));
  }
}

// ---------------------------------------------------------------- (C) regression

// On X without a constant: with one, the origin of the ability scale would move freely
// with the item locations.
TEST(CalibrationReference, RegressionConvergesToTheRootOfItsEstimatingEquations) {
  const auto parameters = ReadReferenceTable(Path("regression-parameters.txt"));
  const auto loglik = ReadReferenceTable(Path("regression-loglik.txt"));
  auto db = LoadSample();
  for (int method : {2, 4}) {
    auto spec = MakeSampleSpec(*db, {});
    spec->populationType = 1;
    spec->noConstant = 1;
    spec->AddPopulationVariable(db->FindVariable("X"));
    spec->seMethod = method;
    IRTModelEstimator estimator(std::move(spec));
    Tighten(estimator.GetTestSpec());
    ASSERT_EQ(estimator.Run(), 0);
    ExpectClose(Estimates(estimator), Column(parameters, 0), kEstimateDistance, "estimate");
    QV_EXPECT_NEAR(estimator.GetLogLikelihood(), loglik.at(0).at(0), kLikelihood);
    ExpectNear(StandardErrors(estimator), Column(parameters, method == 2 ? 1 : 2), kErrorAtEstimates,
               "method " + std::to_string(method));
  }
}

// ---------------------------------------------------------------- (D) Rasch

// The engine's Rasch items on a wide fine grid (61 points from -6 to 6) against glmer's
// adaptive 25-point quadrature of the normal integral: the two differ by the grid's
// discretisation and truncation and by the engine's moment-matching variance step.
TEST(CalibrationReference, RaschWithANormalPopulationAgreesWithGlmer) {
  const auto rows = ReadReferenceTable(Path("rasch-sample.txt"));
  const auto glmer = ReadReferenceTable(Path("rasch-glmer.txt"));
  std::vector<FixtureVariable> variables;
  for (int j = 1; j <= 10; ++j) variables.push_back({"R" + std::to_string(j), "", 'B'});
  auto db = MakeFixtureDatabase("Rasch", variables, rows, 8 * 80);
  auto spec = std::make_unique<IRTTestSpec>(db.get());
  spec->SetRasch();
  spec->populationDistribution = 0;
  spec->GetQuadrature().SetGrid(61, -6.0, 12.0);
  for (int j = 0; j < 10; ++j) {
    auto item = std::make_unique<IRTItemSpec>();
    item->SetName("R" + std::to_string(j + 1));
    item->SetVariableIndex(j);
    ASSERT_EQ(spec->AddItem(std::move(item), false), j);
  }
  spec->GetGroups()->GetVariancePriors().At(0)->SetStartOnly(true);
  IRTModelEstimator estimator(std::move(spec));
  Tighten(estimator.GetTestSpec());
  ASSERT_EQ(estimator.Run(), 0);
  const std::vector<double> estimates = Estimates(estimator);
  ASSERT_EQ(estimates.size(), 11u);
  // The difficulties agree to about 1e-5 and the variance to about 5e-5.
  for (std::size_t j = 0; j < 10; ++j) EXPECT_NEAR(estimates[j], glmer.at(j).at(0), 2e-5) << j;
  EXPECT_NEAR(estimates[10], glmer.at(10).at(0), 1e-4);
}

}  // namespace
}  // namespace qv::test
