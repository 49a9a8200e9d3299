#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Table.h"
#include "procedures/design/GenMultinomialLogitModel.h"
#include "procedures/design/ReplicatedRegressionModels.h"
#include "procedures/design/tests/ReplicatedFixtures.h"
#include "tests/support/FactoryRegistration.h"
#include "tests/support/GoldenText.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

namespace rtexts = replication_texts;
namespace texts = replicated_models_texts;

// Against R's fits of every replicate (optim, then Newton steps until the score
// vanishes), the variance checked there against survey's withReplicates.
constexpr test::Tolerance kEstimate{1e-8, 1e-12};
constexpr test::Tolerance kVariance{1e-6, 1e-14};
// The inner fits stop once ln L changes by less than this.
constexpr double kTightConvergence = 1e-14;

// The inner procedure the replicated model builds through the factory.
std::unique_ptr<qvBaseModel> BuildInner(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status) {
  if (spec->TypeCode == multinomial_logit_texts::kTypeCode) {
    return std::make_unique<GenMultinomialLogitModel>(std::move(spec), status);
  }
  return nullptr;
}

// The sample of tests/reference/replicated_multinomial_reference.R: the dependent C
// (1..3, "Often", "Sometimes", "Never"), the mean predictor X ("Reading score"), the
// variance predictor Z.
std::unique_ptr<CEADDatabase> MakeDatabase() { return test::MakeReplicatedDatabase("mnlogit_sample.txt"); }

std::unique_ptr<ReplicatedMNLogitModel> MakeModel(CEADDatabase& db, int firstReplicate, int method, bool weighted,
                                                  bool variancePredictor) {
  auto spec = test::MakeReplicatedSpec(db, 0, {test::kRCVar}, {test::kRXVar}, firstReplicate, method, weighted);
  if (variancePredictor) spec->ByVariables.Add(test::kRZVar);
  spec->Convergence = kTightConvergence;
  spec->MaxIterations = 5000;
  return std::make_unique<ReplicatedMNLogitModel>(std::move(spec));
}

// The status text a run left, with its warnings.
std::string StatusText(StatModel& model) {
  std::string text;
  model.TakeStatus(text);
  return text + "\n" + model.GetWarnings();
}

struct ReferenceCase {
  const char* name;
  int method;
  int firstReplicate;
  bool weighted;
  bool variancePredictor;
};
void PrintTo(const ReferenceCase& c, std::ostream* out) { *out << c.name; }

class ReplicatedMultinomial : public test::WithInnerProcedures<ReferenceCase, &BuildInner> {};

TEST_P(ReplicatedMultinomial, MatchesReplicateFitsInR) {
  const ReferenceCase& c = GetParam();
  auto db = MakeDatabase();
  auto model = MakeModel(*db, c.firstReplicate, c.method, c.weighted, c.variancePredictor);
  ASSERT_EQ(model->Run(), 0) << StatusText(*model);
  EXPECT_TRUE(model->IsConverged());
  const std::string name = std::string("mnlogit_") + c.name;
  const auto ref = test::LoadReplicatedReference(name + ".txt");
  const auto vcov = test::LoadReplicatedReference(name + "_vcov.txt");
  const int p = static_cast<int>(vcov.size());
  ASSERT_EQ(model->GetParameterCount(), p);
  EXPECT_EQ(model->GetCategoryCount(), 3);
  EXPECT_EQ(model->GetDegreesOfFreedom(), test::kReplicates);
  Matrix theta;
  Matrix v;
  model->GetEstimates(theta);
  model->GetVarianceMatrix(v);
  for (int i = 0; i < p; ++i) {
    SCOPED_TRACE(i);
    const auto u = static_cast<std::size_t>(i);
    QV_EXPECT_NEAR(theta.At(i, 0), ref[u][0], kEstimate);
    QV_EXPECT_NEAR(std::sqrt(v.At(i, i)), ref[u][1], kVariance);
    // A covariance is held to the scale of its two variances: a near-zero one is as
    // precise as the variances it sits between, not more.
    for (int j = 0; j < p; ++j) {
      const auto w = static_cast<std::size_t>(j);
      const test::Tolerance scaled{kVariance.relative, kVariance.relative * std::sqrt(vcov[u][u] * vcov[w][w])};
      QV_EXPECT_NEAR(v.At(i, j), vcov[u][w], scaled);
    }
  }
  // The adjusted Wald test of every parameter but the two category constants.
  const std::vector<double>& wald = ref[static_cast<std::size_t>(p)];
  double f = 0.0;
  double pf = 0.0;
  double df1 = 0.0;
  double df2 = 0.0;
  model->AdjustedWaldTest(f, pf, df1, df2);
  QV_EXPECT_NEAR(f, wald[0], kVariance);
  EXPECT_EQ(df1, wald[1]);
  EXPECT_EQ(df2, wald[2]);
  QV_EXPECT_NEAR(pf, wald[3], kVariance);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, ReplicatedMultinomial,
    ::testing::Values(ReferenceCase{"jk2", rtexts::kMethodJk2, test::kRjFirst, true, false},
                      ReferenceCase{"jk2_unweighted", rtexts::kMethodJk2, test::kRjFirst, false, false},
                      ReferenceCase{"brr", rtexts::kMethodBrr, test::kRfFirst, true, false},
                      ReferenceCase{"fay", rtexts::kMethodFay, test::kRfFirst, true, true},
                      ReferenceCase{"jk1_gamma", rtexts::kMethodJk1, test::kRjFirst, true, true}),
    test::CaseName());

struct GoldenCase {
  const char* name;
  bool variancePredictor;
};
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

class ReplicatedMultinomialGolden : public test::WithInnerProcedures<GoldenCase, &BuildInner> {};

TEST_P(ReplicatedMultinomialGolden, TableIsTheGoldenText) {
  const GoldenCase& c = GetParam();
  auto db = MakeDatabase();
  auto model = MakeModel(*db, test::kRjFirst, rtexts::kMethodJk2, true, c.variancePredictor);
  model->GetModelSpec()->RunTitle = "Replicates";
  ASSERT_EQ(model->Run(), 0);
  test::ExpectReplicatedGolden(model->GetResultTable(), c.name);
}

INSTANTIATE_TEST_SUITE_P(Tables, ReplicatedMultinomialGolden,
                         ::testing::Values(GoldenCase{"mnlogit", false}, GoldenCase{"mnlogit_variance", true}),
                         test::CaseName());

// The parameters are named as the ordinary model names them: category, then constant or
// independent; then the variance predictors.
TEST(ReplicatedMultinomialRuns, NamesCodesAndLabels) {
  test::FactoryRegistration registration(&BuildInner);
  auto db = MakeDatabase();
  auto model = MakeModel(*db, test::kRjFirst, rtexts::kMethodJk2, true, true);
  test::ExpectNames(*model, 45, "Replicated Gen. Multinomial Logit", "Repl. MNLogit");
  ParamInputSpec launch;
  model->GetParamInputSpec(launch);
  EXPECT_EQ(launch.IndependentList, 0x4D);
  EXPECT_EQ(launch.ByList, 0x4D);
  EXPECT_EQ(launch.ByCaption, "Variance predictors");
  EXPECT_EQ(launch.ReplicateList, 0x105);
  EXPECT_EQ(launch.DesignLists, 0);
  ASSERT_EQ(model->Run(), 0);
  const std::vector<std::string> labels = {"Sometimes: Constant", "Sometimes: Reading score", "Never: Constant",
                                           "Never: Reading score", "var: Z"};
  ASSERT_EQ(model->GetParameterCount(), static_cast<int>(labels.size()));
  for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(model->NewParameterLabel(static_cast<int>(i)), labels[i]);
}

// A replicate weight that is 0 on every valid record is dropped: R is one less.
TEST(ReplicatedMultinomialRuns, ReplicateWithoutPositiveWeightIsDropped) {
  test::FactoryRegistration registration(&BuildInner);
  auto db = MakeDatabase();
  test::SetEveryRecord(*db, test::kRfFirst + 2, 0.0);
  auto model = MakeModel(*db, test::kRfFirst, rtexts::kMethodBrr, true, false);
  test::ExpectOneReplicateDropped(*model);
}

// Runs that cannot go on are refused with a message that says why, and the specification
// comes back as it was on every way out: missing and negative replicate weights on valid
// records, and a replicate that leaves a category without weight (it could not fit the
// model), named in a warning.
TEST(ReplicatedMultinomialRuns, RefusalsSayWhyAndRestoreTheSpecification) {
  test::FactoryRegistration registration(&BuildInner);
  struct Case {
    const char* name;
    double value;  // written into RJ3 on the records it picks
    bool everyRecordOfCategoryThree;
    const char* message;
  };
  for (const Case& c : {Case{"missing", kMissingValue, false, "Replicate weight RJ3 is missing on valid record 5"},
                        Case{"negative", -0.5, false, "Replicate weight RJ3 is negative on valid record 5"},
                        Case{"category without weight", 0.0, true, rtexts::kNotAllEstimated.data()}}) {
    SCOPED_TRACE(c.name);
    auto db = MakeDatabase();
    if (c.everyRecordOfCategoryThree) {
      for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
        if (db->GetValue(r, test::kRCVar) == 3.0) db->SetValue(r, test::kRjFirst + 2, c.value);
      }
    } else {
      db->SetValue(4, test::kRjFirst + 2, c.value);
    }
    auto model = MakeModel(*db, test::kRjFirst, rtexts::kMethodJk2, true, false);
    test::ExpectRunRefused(*model, c.message, texts::kMultinomialTypeCode);
    if (c.everyRecordOfCategoryThree) {
      EXPECT_NE(model->GetWarnings().find(
                    "Never has no positive weight in replicate(s) RJ3: the model cannot be fitted there"),
                std::string::npos)
          << model->GetWarnings();
    }
  }
  auto db = MakeDatabase();
  auto model = MakeModel(*db, test::kRjFirst, rtexts::kMethodJk2, true, false);
  test::ExpectRunRestoresSpecification(*model, texts::kMultinomialTypeCode);
}

// A replicate that leaves a category without weight stops the run before any fit: the
// run is failed wherever it shows its state (failed, not converged, no results, its
// output the summary whose run report calls it aborted and whose message says why), and
// the warning names the category as the result table's category rows name it (its
// label, else its value as the database prints it).
TEST(ReplicatedMultinomialRuns, RunStoppedByACategoryWithoutWeightIsFailedEverywhere) {
  test::FactoryRegistration registration(&BuildInner);
  for (bool labelled : {true, false}) {
    SCOPED_TRACE(labelled);
    auto db = MakeDatabase();
    if (!labelled) db->GetVariable(test::kRCVar)->SetFormatIndex(-1);
    for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
      if (db->GetValue(r, test::kRCVar) == 3.0) db->SetValue(r, test::kRjFirst + 2, 0.0);
    }
    auto model = MakeModel(*db, test::kRjFirst, rtexts::kMethodJk2, true, false);
    EXPECT_NE(model->Run(), 0);
    EXPECT_TRUE(model->IsFailed());
    EXPECT_FALSE(model->IsConverged());
    EXPECT_FALSE(model->HasResults());
    Table& output = model->GetOutput();
    const std::string report = output.GetRow(1).GetCell(0)->GetText();
    EXPECT_NE(report.find(statmodel_messages::kAbortedRun), std::string::npos) << report;
    EXPECT_EQ(output.GetRow(2).GetCell(0)->GetText(), rtexts::kNotAllEstimated);
    const std::string category = labelled ? "Never" : "3.000000";
    EXPECT_NE(model->GetWarnings().find(category + " has no positive weight in replicate(s) RJ3"), std::string::npos)
        << model->GetWarnings();
    // The same category in the table of a run that can be fitted.
    auto whole = MakeDatabase();
    if (!labelled) whole->GetVariable(test::kRCVar)->SetFormatIndex(-1);
    auto fitted = MakeModel(*whole, test::kRjFirst, rtexts::kMethodJk2, true, false);
    ASSERT_EQ(fitted->Run(), 0) << StatusText(*fitted);
    Table& table = fitted->GetResultTable();
    bool found = false;
    for (int r = 0; r < table.GetRowCount() && !found; ++r) {
      const TableCell* cell = table.GetRow(r).GetCellIfExists(0);
      found = cell != nullptr && cell->GetText() == "Category " + category;
    }
    EXPECT_TRUE(found) << category;
  }
}

// The same object run again, on one thread and then on several, gives the same numbers
// to the last bit: every run codes its categories afresh and the fits do not depend on
// the thread count.
TEST(ReplicatedMultinomialRuns, RunAgainOnAnyThreadCountGivesTheSameNumbers) {
  test::FactoryRegistration registration(&BuildInner);
  auto db = MakeDatabase();
  auto model = MakeModel(*db, test::kRfFirst, rtexts::kMethodFay, true, true);
  model->SetThreadCount(1);
  ASSERT_EQ(model->Run(), 0);
  Matrix theta;
  Matrix v;
  model->GetEstimates(theta);
  model->GetVarianceMatrix(v);
  model->SetThreadCount(4);
  ASSERT_EQ(model->Run(), 0);
  EXPECT_EQ(model->GetCategoryCount(), 3);
  Matrix again;
  Matrix vAgain;
  model->GetEstimates(again);
  model->GetVarianceMatrix(vAgain);
  test::ExpectSameNumbers(again, theta);
  test::ExpectSameNumbers(vAgain, v);
}

// A dependent with one value has nothing to model: the run says so.
TEST(ReplicatedMultinomialRuns, OneCategoryIsRefused) {
  test::FactoryRegistration registration(&BuildInner);
  auto db = MakeDatabase();
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) db->SetValue(r, test::kRCVar, 2.0);
  auto model = MakeModel(*db, test::kRjFirst, rtexts::kMethodJk2, true, false);
  EXPECT_NE(model->Run(), 0);
  std::string status;
  model->TakeStatus(status);
  EXPECT_EQ(status, multinomial_logit_texts::kTooFewCategories);
  EXPECT_EQ(model->GetModelSpec()->TypeCode, texts::kMultinomialTypeCode);
}

}  // namespace
}  // namespace qv
