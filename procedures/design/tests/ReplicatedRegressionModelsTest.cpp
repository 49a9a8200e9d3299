/*
 * Runs the replicated regression, logit and probit models on one fixture database and checks their
 * numbers against R reference files, their tables against golden texts, and their warnings, names
 * and type codes. MakeModel builds the outer model from a specification; the outer model gets its
 * inner fits through the factory, where BuildInner picks the class by type code. The factory
 * registration has to be in place before Run, and estimates, variances and tables are read after
 * Run has returned 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "estimation/spec/ModelSpec.h"
#include "numerics/Table.h"
#include "procedures/design/LogitModel.h"
#include "procedures/design/ProbitModel.h"
#include "procedures/design/RegressionModel.h"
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

// Against glm fits of every replicate in R (checked there against svyglm), at the
// replicated procedures' tolerances (test::kReplicatedEstimate and kReplicatedVariance).
// The probit's fits (ours by its change of ln L, R's glm by its change of deviance) both
// stop with scores near 1e-8, which leaves estimates about 1e-9 apart: the probit is
// compared at the precision its fit has.
constexpr test::Tolerance kProbitEstimate{1e-8, 1e-12};
constexpr test::Tolerance kProbitVariance{1e-6, 1e-14};
// The inner fits stop once ln L changes by less than this, which leaves the estimates
// well inside the tolerances above.
constexpr double kTightConvergence = 1e-12;

enum class Kind { kRegression, kLogit, kProbit };

// The inner procedures the replicated models build through the factory (the shell
// registers the whole table; these tests only the three they need).
std::unique_ptr<qvBaseModel> BuildInner(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status) {
  // The code is read before the specification is moved into a model. An unlisted code gives null,
  // and the specification is then destroyed with the parameter.
  switch (spec->TypeCode) {
    case 12:
      return std::make_unique<RegressionModel>(std::move(spec), status);
    case 21:
      return std::make_unique<LogitModel>(std::move(spec), status);
    case 9:
      return std::make_unique<ProbitModel>(std::move(spec), status);
    default:
      return nullptr;
  }
}

// The method and firstReplicate belong together: callers pass kRjFirst with the jackknife methods
// and kRfFirst with BRR and Fay. They also declare the database before the model, so the model is
// destroyed first.
std::unique_ptr<ReplicatedModelFit> MakeModel(Kind kind, CEADDatabase& db, int firstReplicate, int method,
                                              bool weighted) {
  if (kind == Kind::kRegression) {
    auto spec = test::MakeReplicatedSpec(db, texts::kRegressionTypeCode, {test::kRYVar}, {test::kRXVar, test::kRCVar},
                                         firstReplicate, method, weighted);
    // Has to come before the move in the next statement, which leaves spec null.
    spec->Convergence = kTightConvergence;
    return std::make_unique<ReplicatedRegressionModel>(std::move(spec));
  }
  // Logit and probit share one specification, with a dependent variable of their own and type code
  // 0. NamesAndCodes expects codes 44 and 17 from models built this way, so the 0 is not what they
  // end up with.
  auto spec = test::MakeReplicatedSpec(db, 0, {test::kRZVar}, {test::kRXVar, test::kRYVar}, firstReplicate, method,
                                       weighted);
  spec->Convergence = kTightConvergence;
  if (kind == Kind::kLogit) return std::make_unique<ReplicatedLogitModel>(std::move(spec));
  return std::make_unique<ReplicatedProbitModel>(std::move(spec));
}

// The model and name fields together form both the test name and the stem of the reference files:
// "logit" and "fay" read model_logit_fay.txt and model_logit_fay_vcov.txt.
struct ReferenceCase {
  const char* model;
  Kind kind;
  const char* name;
  int method;
  int firstReplicate;
  bool weighted;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct; without it a failing case is shown as raw bytes.
void PrintTo(const ReferenceCase& c, std::ostream* out) { *out << c.model << "_" << c.name; }

class ReplicatedModels : public test::WithInnerProcedures<ReferenceCase, &BuildInner> {};

TEST_P(ReplicatedModels, MatchReplicateFitsInR) {
  const ReferenceCase& c = GetParam();
  auto db = test::MakeReplicatedDatabase();
  auto model = MakeModel(c.kind, *db, c.firstReplicate, c.method, c.weighted);
  ASSERT_EQ(model->Run(), 0) << model->GetWarnings();
  EXPECT_TRUE(model->IsConverged());
  const std::string name = std::string("model_") + c.model + "_" + c.name;
  const auto ref = test::LoadReplicatedReference(name + ".txt");
  const auto vcov = test::LoadReplicatedReference(name + "_vcov.txt");
  // The parameter count comes from the covariance file, not from the estimates file, which for
  // regression holds a further row after the p estimate rows.
  const int p = static_cast<int>(vcov.size());
  ASSERT_EQ(model->GetParameterCount(), p);
  const test::Tolerance estimateTolerance = c.kind == Kind::kProbit ? kProbitEstimate : test::kReplicatedEstimate;
  const test::Tolerance varianceTolerance = c.kind == Kind::kProbit ? kProbitVariance : test::kReplicatedVariance;
  Matrix theta;
  Matrix v;
  model->GetEstimates(theta);
  model->GetVarianceMatrix(v);
  // The same value is expected for every method, weighted or not: the number of replicates, with
  // nothing taken off for the parameters.
  EXPECT_EQ(model->GetDegreesOfFreedom(), test::kReplicates);
  test::ExpectMatchesReference(theta, v, ref, &vcov, estimateTolerance, varianceTolerance);
  // R-square and mean square error are read through the concrete regression class, hence the cast.
  // Their reference values are columns 0 and 1 of row p, the row just after the estimates at 0 to
  // p - 1.
  if (c.kind == Kind::kRegression) {
    auto* regression = dynamic_cast<ReplicatedRegressionModel*>(model.get());
    ASSERT_NE(regression, nullptr);
    QV_EXPECT_NEAR(regression->GetRSquare(), ref[static_cast<std::size_t>(p)][0], test::kReplicatedEstimate);
    QV_EXPECT_NEAR(regression->GetMeanSquareError(), ref[static_cast<std::size_t>(p)][1], test::kReplicatedEstimate);
  }
}

// Names such as "jk2" recur across the models, and GoogleTest requires unique test names, so the
// generator puts the model in front: regression_jk2, logit_jk2.
INSTANTIATE_TEST_SUITE_P(
    Methods, ReplicatedModels,
    ::testing::Values(
        ReferenceCase{"regression", Kind::kRegression, "jk2", rtexts::kMethodJk2, test::kRjFirst, true},
        ReferenceCase{"regression", Kind::kRegression, "jk1", rtexts::kMethodJk1, test::kRjFirst, true},
        ReferenceCase{"regression", Kind::kRegression, "brr", rtexts::kMethodBrr, test::kRfFirst, true},
        ReferenceCase{"regression", Kind::kRegression, "fay", rtexts::kMethodFay, test::kRfFirst, true},
        ReferenceCase{"regression", Kind::kRegression, "jk2_unweighted", rtexts::kMethodJk2, test::kRjFirst, false},
        ReferenceCase{"logit", Kind::kLogit, "jk2", rtexts::kMethodJk2, test::kRjFirst, true},
        ReferenceCase{"logit", Kind::kLogit, "fay", rtexts::kMethodFay, test::kRfFirst, true},
        ReferenceCase{"logit", Kind::kLogit, "jk2_unweighted", rtexts::kMethodJk2, test::kRjFirst, false},
        ReferenceCase{"probit", Kind::kProbit, "jk1", rtexts::kMethodJk1, test::kRjFirst, true},
        ReferenceCase{"probit", Kind::kProbit, "brr", rtexts::kMethodBrr, test::kRfFirst, true}),
    [](const auto& info) { return std::string(info.param.model) + "_" + info.param.name; });

// A run that leaves a model unconverged says so: the warning once, the caution in the
// report, and the estimates still combined.
TEST(ReplicatedModelsRuns, IterationLimitIsWarnedAboutOnce) {
  // A plain TEST has no fixture to supply the inner procedures, so it registers them itself. Being
  // declared first, the registration outlives the model that depends on it.
  test::FactoryRegistration registration(&BuildInner);
  auto db = test::MakeReplicatedDatabase();
  auto model = MakeModel(Kind::kLogit, *db, test::kRjFirst, rtexts::kMethodJk2, true);
  // Two iterations are too few to reach the tight convergence limit set in MakeModel. Run still
  // returns 0, so callers have to ask IsConverged to tell the difference.
  model->GetModelSpec()->MaxIterations = 2;
  ASSERT_EQ(model->Run(), 0);
  EXPECT_FALSE(model->IsConverged());
  const std::string warnings = model->GetWarnings();
  const std::string text(rtexts::kNotConverged);
  ASSERT_NE(warnings.find(text), std::string::npos);
  // Searches again from one character past the first hit. The assertion above is needed for this:
  // if the text were missing, npos + 1 would wrap to 0, the second search would find nothing
  // either, and the check would pass.
  EXPECT_EQ(warnings.find(text, warnings.find(text) + 1), std::string::npos);
  const std::string report = model->GetResultTable().GetRow(1).GetCell(0)->GetText();
  EXPECT_NE(report.find("CAUTION: MODEL NOT CONVERGED"), std::string::npos) << report;
}

struct GoldenCase {
  const char* name;
  Kind kind;
  bool constant;
};
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

class ReplicatedModelsGolden : public test::WithInnerProcedures<GoldenCase, &BuildInner> {};

TEST_P(ReplicatedModelsGolden, TableIsTheGoldenText) {
  const GoldenCase& c = GetParam();
  auto db = test::MakeReplicatedDatabase();
  auto model = MakeModel(c.kind, *db, test::kRjFirst, rtexts::kMethodJk2, true);
  // The flag is inverted here: constant = true gives NoConstant = 0, and regression_no_constant
  // gives 1.
  model->GetModelSpec()->NoConstant = c.constant ? 0 : 1;
  model->GetModelSpec()->RunTitle = "Replicates";
  ASSERT_EQ(model->Run(), 0);
  test::ExpectReplicatedGolden(model->GetResultTable(), c.name);
}

// The cases all use the weighted JK2 run, so the golden tables differ by model and by the constant
// alone.
INSTANTIATE_TEST_SUITE_P(Tables, ReplicatedModelsGolden,
                         ::testing::Values(GoldenCase{"regression", Kind::kRegression, true},
                                           GoldenCase{"regression_no_constant", Kind::kRegression, false},
                                           GoldenCase{"logit", Kind::kLogit, true},
                                           GoldenCase{"probit", Kind::kProbit, true}),
                         test::CaseName());

TEST(ReplicatedModelsRuns, NamesAndCodes) {
  auto db = test::MakeReplicatedDatabase();
  struct Case {
    Kind kind;
    int code;
    const char* longName;
    const char* shortName;
  };
  for (const Case& c : {Case{Kind::kRegression, 15, "Replicated Regression", "Repl. Reg"},
                        Case{Kind::kLogit, 44, "Replicated Logit", "Repl. Logit"},
                        Case{Kind::kProbit, 17, "Replicated Probit", "Repl. Probit"}}) {
    // No inner procedures are registered in this test, as it only constructs the models and does
    // not call Run on them.
    auto model = MakeModel(c.kind, *db, test::kRjFirst, rtexts::kMethodJk2, true);
    test::ExpectNames(*model, c.code, c.longName, c.shortName);
  }
}

}  // namespace
}  // namespace qv
