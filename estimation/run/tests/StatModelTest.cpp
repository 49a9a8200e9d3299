#include <unistd.h>

#include <cfloat>
#include <filesystem>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/spec/ChartCellTable.h"
#include "estimation/run/StatModel.h"
#include "estimation/run/tests/TestProcedures.h"
#include "numerics/NormalDistribution.h"
#include "numerics/TestStatistic.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::Logit;
using test::MakeDesignDatabase;
using test::MakeRegressionSpec;
using test::TestRegression;
using test::WeightedLeastSquares;
namespace msg = statmodel_messages;

using Reference = std::vector<std::vector<double>>;

Reference Load(const std::string& name) {
  return test::ReadReferenceTable(test::TestDataPath("reference/statmodel/" + name));
}

std::string StatusText(qvBaseModel& model) {
  std::string text;
  model.TakeStatus(text);
  return text;
}

// ---------------------------------------------------------------------------------
// Estimates and sandwich variances against R's survey package

using test::RecordPath;

const char* PathName(RecordPath path) {
  switch (path) {
    case RecordPath::kRecordSlots:
      return "record slots";
    case RecordPath::kThreadSafeRecordSlots:
      return "thread-safe record slots";
    case RecordPath::kChunkSlot:
      return "chunk slot";
  }
  return "";
}

struct ModelCase {
  const char* name;    // reference file prefix
  bool logit;
  bool exactHessian;
  bool singlePsuStratum;
  RecordPath path;
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name << " (" << PathName(c.path) << ")"; }

class AgainstSurvey : public ::testing::TestWithParam<ModelCase> {};

TEST_P(AgainstSurvey, EstimatesVarianceAndTestsMatchReference) {
  const ModelCase& c = GetParam();
  auto db = MakeDesignDatabase(1, c.singlePsuStratum);
  std::unique_ptr<TestRegression> model;
  if (c.logit) {
    model = std::make_unique<Logit>(MakeRegressionSpec(*db, test::kY), c.path);
  } else {
    model = std::make_unique<WeightedLeastSquares>(MakeRegressionSpec(*db, test::kZ), c.path);
  }
  model->exactHessian = c.exactHessian;
  // The outer-product information converges linearly: the log likelihood settles under
  // 1e-12 while the estimates are still 1e-8 away, so the criterion is drawn tighter.
  if (!c.exactHessian) model->GetModelSpec()->Convergence = 1e-14;
  model->SetThreadCount(3);
  ASSERT_EQ(model->Run(), 0) << StatusText(*model);
  EXPECT_TRUE(model->IsConverged());
  EXPECT_TRUE(model->IsEstimationDone());
  EXPECT_FALSE(model->IsFailed());
  EXPECT_EQ(model->GetRunState(), 1);

  const std::string prefix = std::string(c.singlePsuStratum ? "" : "multi_") + c.name;
  const Reference coef = Load(prefix + "_coef.txt");
  const Reference vcov = Load(prefix + "_vcov.txt");
  const Reference wald = Load(prefix + "_wald.txt");
  ASSERT_EQ(coef.size(), 3u);
  EXPECT_EQ(model->GetRecordCount(), c.singlePsuStratum ? 74 : 70);
  EXPECT_EQ(model->GetDesignDf(), static_cast<int>(wald[0][4]));
  for (int i = 0; i < 3; ++i) {
    QV_EXPECT_NEAR(model->GetTheta().At(i, 0), coef[i][0], test::tol::kEstimate);
    Matrix v;
    model->GetVarianceMatrix(v);
    for (int j = 0; j < 3; ++j) QV_EXPECT_NEAR(v.At(i, j), vcov[i][j], test::tol::kStandardError);
  }

  // t test of each estimate against 0 with the design's degrees of freedom.
  for (int i = 0; i < 3; ++i) {
    TestStatistic t;
    t.firstIndex = static_cast<std::int16_t>(i);
    t.secondIndex = -1;
    model->TestAgainstValue(t, 0.0, 0.0, 0.0, TestStatistic::kStudentT);
    QV_EXPECT_NEAR(t.statistic, coef[i][2], test::tol::kStandardError);
    QV_EXPECT_NEAR(t.pValue, coef[i][3], test::tol::kDerivedProbability);
    EXPECT_EQ(t.degreesOfFreedom, wald[0][4]);
  }

  double f = 0.0, p = 0.0, df1 = 0.0, df2 = 0.0;
  model->AdjustedWaldTest(f, p, df1, df2);
  QV_EXPECT_NEAR(f, wald[0][0], test::tol::kStandardError);
  EXPECT_EQ(df1, wald[0][1]);
  EXPECT_EQ(df2, wald[0][2]);
  QV_EXPECT_NEAR(p, wald[0][3], test::tol::kDerivedProbability);
}

constexpr RecordPath kSlots = RecordPath::kRecordSlots;
constexpr RecordPath kSafeSlots = RecordPath::kThreadSafeRecordSlots;
constexpr RecordPath kChunk = RecordPath::kChunkSlot;

INSTANTIATE_TEST_SUITE_P(
    StatModel, AgainstSurvey,
    ::testing::Values(ModelCase{"wls", false, true, true, kSlots}, ModelCase{"wls", false, true, true, kChunk},
                      ModelCase{"wls", false, true, true, kSafeSlots},
                      ModelCase{"logit", true, true, true, kSlots}, ModelCase{"logit", true, true, true, kChunk},
                      ModelCase{"logit", true, true, true, kSafeSlots},
                      ModelCase{"logit_opg", true, false, true, kSlots}, ModelCase{"logit_opg", true, false, true, kChunk},
                      ModelCase{"logit_opg", true, false, true, kSafeSlots},
                      ModelCase{"wls", false, true, false, kSlots}, ModelCase{"logit", true, true, false, kChunk},
                      ModelCase{"logit_opg", true, false, false, kSafeSlots}));

TEST(StatModel, WeightedLeastSquaresNeedsOneNewtonStep) {
  auto db = MakeDesignDatabase();
  WeightedLeastSquares model(MakeRegressionSpec(*db, test::kZ), false);
  ASSERT_EQ(model.Run(), 0);
  // Pass 1 at the start values, one step to the solution, pass 2 there, a zero step,
  // pass 3 with the same log likelihood: converged.
  EXPECT_EQ(model.passes, 3);
  EXPECT_EQ(model.GetIteration(), 3);
  EXPECT_LT(std::fabs(model.GetLogLikelihoodChange()), 1e-9);
}

TEST(StatModel, TTestsAgainstValueAndDifferenceMatchHandFormulas) {
  auto db = MakeDesignDatabase();
  Logit model(MakeRegressionSpec(*db, test::kY), false);
  ASSERT_EQ(model.Run(), 0);
  const Reference ref = Load("logit_ttests.txt");
  struct Case {
    int kind;
    std::size_t row;
  };
  for (const Case& c : {Case{TestStatistic::kStudentT, 0}, Case{TestStatistic::kNormal, 1}}) {
    TestStatistic t;
    t.firstIndex = 1;
    t.secondIndex = -1;
    model.TestAgainstValue(t, 0.5, 0.1, 10.0, c.kind);
    QV_EXPECT_NEAR(t.statistic, ref[c.row][0], test::tol::kStandardError);
    QV_EXPECT_NEAR(t.standardError, ref[c.row][1], test::tol::kStandardError);
    EXPECT_EQ(t.degreesOfFreedom, ref[c.row][2]);
    QV_EXPECT_NEAR(t.pValue, ref[c.row][3], test::tol::kDerivedProbability);
    EXPECT_EQ(t.difference, model.GetTheta().At(1, 0) - 0.5);
    EXPECT_EQ(t.firstName, "Parameter 1");
  }
  TestStatistic d;
  d.firstIndex = 1;
  d.secondIndex = 2;
  d.kind = TestStatistic::kNormal;  // a difference is always a t test
  model.TestDifference(d);
  QV_EXPECT_NEAR(d.statistic, ref[2][0], test::tol::kStandardError);
  QV_EXPECT_NEAR(d.standardError, ref[2][1], test::tol::kStandardError);
  EXPECT_EQ(d.degreesOfFreedom, ref[2][2]);
  QV_EXPECT_NEAR(d.pValue, ref[2][3], test::tol::kDerivedProbability);
  EXPECT_EQ(d.secondName, "Parameter 2");
}

// ---------------------------------------------------------------------------------
// Chunks and threads

TEST(StatModel, ResultsDoNotDependOnThreadsOrPath) {
  // 200 copies of the sample: 14,800 records, four chunks.
  auto db = MakeDesignDatabase(200);
  struct Result {
    Matrix theta;
    Matrix variance;
    double lnL;
  };
  auto fit = [&](RecordPath path, int threads) {
    Logit model(MakeRegressionSpec(*db, test::kY), path);
    model.SetThreadCount(threads);
    EXPECT_EQ(model.Run(), 0);
    Result r;
    r.theta.Assign(model.GetTheta());
    model.GetVarianceMatrix(r.variance);
    r.lnL = model.GetLogLikelihood();
    return r;
  };
  const Result serial = fit(RecordPath::kRecordSlots, 1);
  for (RecordPath path : {RecordPath::kChunkSlot, RecordPath::kThreadSafeRecordSlots}) {
    for (int threads : {1, 2, 3, 8}) {
      const Result r = fit(path, threads);
      EXPECT_TRUE(r.theta.Equals(serial.theta)) << PathName(path) << ", " << threads << " threads";
      EXPECT_TRUE(r.variance.Equals(serial.variance)) << PathName(path) << ", " << threads << " threads";
      EXPECT_EQ(r.lnL, serial.lnL) << PathName(path) << ", " << threads << " threads";
    }
  }
  // Copies of one sample have its estimates.
  const Reference coef = Load("logit_coef.txt");
  for (int i = 0; i < 3; ++i) QV_EXPECT_NEAR(serial.theta.At(i, 0), coef[i][0], test::tol::kEstimate);
}

// Record slots declared thread-safe run each chunk with its own row state: what the
// slots see as the current row and its design values is the chunk's, on every thread.
TEST(StatModel, ThreadSafeRecordSlotsSeeTheirChunksRows) {
  class Checking : public WeightedLeastSquares {
   public:
    using WeightedLeastSquares::WeightedLeastSquares;
    std::int16_t ReadRecord() override {
      const std::int64_t r = CurrentRow();
      const auto u = static_cast<std::size_t>(r);
      if (CurrentStratum() != Gathered().stratum[u] || CurrentPsu() != Gathered().psu[u] ||
          CurrentWeight() != Gathered().weight[u]) {
        mismatches.fetch_add(1);
      }
      rowsSeen[u].fetch_add(1);
      return WeightedLeastSquares::ReadRecord();
    }
    std::vector<std::atomic<int>> rowsSeen;
    std::atomic<int> mismatches{0};
  };
  auto db = MakeDesignDatabase(200);
  auto spec = MakeRegressionSpec(*db, test::kZ);
  spec->MaxIterations = 1;
  spec->SkipVariance = 1;
  Checking model(std::move(spec), RecordPath::kThreadSafeRecordSlots);
  model.rowsSeen = std::vector<std::atomic<int>>(200 * 74);
  model.SetThreadCount(8);
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  EXPECT_EQ(model.mismatches.load(), 0);
  for (std::size_t r = 0; r < model.rowsSeen.size(); ++r) ASSERT_EQ(model.rowsSeen[r].load(), 1) << "row " << r;
}

// A chunked pass that fails stops early, and the failure it reports is that of the first
// failing chunk in record order, whichever thread met a failure first: codes and
// exceptions alike.
TEST(StatModel, ChunkedPassReportsTheFirstFailureInRecordOrderAndStopsEarly) {
  // 2000 copies of the sample: 148,000 rows in 37 chunks of 4,096.
  auto db = MakeDesignDatabase(2000);
  const std::int64_t rows = 2000 * 74;
  const std::int64_t chunk = StatModel::kRecordsPerChunk;
  struct Case {
    const char* what;
    std::vector<TestRegression::RowFailure> failures;
    std::int16_t code;
    std::string status;
  };
  const Case cases[] = {
      {"codes in chunks 1 and 3", {{3 * chunk + 5, 9}, {chunk + 100, 8}}, 8, std::string(msg::kRecordPassFailed)},
      {"exceptions in chunks 1 and 3", {{3 * chunk + 5, 0}, {chunk + 100, 0}}, 2,
       "Row " + std::to_string(chunk + 100) + " cannot be read"},
      {"an exception after a code", {{3 * chunk + 5, 0}, {chunk + 100, 8}}, 8, std::string(msg::kRecordPassFailed)},
  };
  for (const Case& c : cases) {
    for (RecordPath path : {RecordPath::kRecordSlots, RecordPath::kThreadSafeRecordSlots}) {
      for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(testing::Message() << c.what << ", " << PathName(path) << ", " << threads << " threads");
        WeightedLeastSquares model(MakeRegressionSpec(*db, test::kZ), path);
        model.rowFailures = c.failures;
        model.SetThreadCount(threads);
        EXPECT_EQ(model.Run(), c.code);
        EXPECT_TRUE(model.IsFailed());
        EXPECT_EQ(model.GetRunState(), 1);
        EXPECT_FALSE(model.IsConverged());
        EXPECT_EQ(StatusText(model), c.status);
        EXPECT_EQ(model.passes, 1);
        // The chunks not yet started when the failing one failed are skipped: on one
        // thread the pass ends at the failing row, on several the chunks other threads
        // had taken run to their end.
        if (path == RecordPath::kRecordSlots || threads == 1) {
          EXPECT_EQ(model.reads.load(), chunk + 101);
        } else {
          EXPECT_LT(model.reads.load(), rows);
        }
      }
    }
  }
}

// A run with no parameters to estimate would end as converged with nothing in it: it
// fails at set-up with its message instead.
TEST(StatModel, RunWithNoParametersFailsAtSetUp) {
  class NoTerms : public WeightedLeastSquares {
   public:
    using WeightedLeastSquares::WeightedLeastSquares;
    void PrepareSpecification() override {}  // leaves TermCount and ParameterCount as given
  };
  for (RecordPath path : {RecordPath::kRecordSlots, RecordPath::kChunkSlot}) {
    SCOPED_TRACE(PathName(path));
    auto db = MakeDesignDatabase();
    auto spec = MakeRegressionSpec(*db, test::kZ);
    spec->TermCount = 0;
    spec->ParameterCount = 0;
    NoTerms model(std::move(spec), path);
    EXPECT_EQ(model.Run(), StatModel::kNoParametersCode);
    EXPECT_TRUE(model.IsFailed());
    EXPECT_EQ(model.GetRunState(), 1);
    EXPECT_FALSE(model.IsConverged());
    EXPECT_FALSE(model.HasResults());
    EXPECT_EQ(model.passes, 0);
    EXPECT_EQ(StatusText(model), msg::kNoParameters);
  }
}

// The Gaussian likelihood of least squares is 0 in double precision once a residual
// passes about 38; given as ln L it fits data on any scale. The sample's Z times 1000
// has residuals in the hundreds: estimates and variances are the reference's times 1000
// and 1000².
TEST(StatModel, LogLikelihoodFormFitsDataWhoseLikelihoodUnderflows) {
  auto db = MakeDesignDatabase();
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    const double z = db->GetValue(r, test::kZ);
    if (z != kMissingValue) db->SetValue(r, test::kZ, 1000.0 * z);
  }
  const Reference coef = Load("wls_coef.txt");
  const Reference vcov = Load("wls_vcov.txt");
  for (RecordPath path : {RecordPath::kRecordSlots, RecordPath::kThreadSafeRecordSlots, RecordPath::kChunkSlot}) {
    SCOPED_TRACE(PathName(path));
    WeightedLeastSquares model(MakeRegressionSpec(*db, test::kZ), path);
    ASSERT_EQ(model.Run(), 0) << StatusText(model);
    EXPECT_LT(model.GetLogLikelihood(), -745.0 * 10);  // far below ln of the smallest double
    Matrix v;
    model.GetVarianceMatrix(v);
    for (int i = 0; i < 3; ++i) {
      QV_EXPECT_NEAR(model.GetTheta().At(i, 0), 1000.0 * coef[static_cast<std::size_t>(i)][0], test::tol::kEstimate);
      for (int j = 0; j < 3; ++j) {
        QV_EXPECT_NEAR(v.At(i, j), 1e6 * vcov[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)],
                       test::tol::kStandardError);
      }
    }
  }
}

// The two forms of the likelihood slot: a procedure may give either, and the other
// follows from it; one that gives neither fails its run with a message, never loops.
TEST(StatModel, EitherLikelihoodSlotGivesTheOther) {
  class LikelihoodOnly : public WeightedLeastSquares {
   public:
    using WeightedLeastSquares::WeightedLeastSquares;
    std::int16_t RecordLogLikelihood(double& logLikelihood) override {
      return StatModel::RecordLogLikelihood(logLikelihood);  // the base's default: from L
    }
    std::int16_t Likelihood(double& likelihood) override {
      double logLikelihood = 0.0;
      const std::int16_t rc = WeightedLeastSquares::RecordLogLikelihood(logLikelihood);
      likelihood = std::exp(logLikelihood);
      return rc;
    }
  };
  class Neither : public StatModel {
   public:
    using StatModel::StatModel;
    void GetParamInputSpec(ParamInputSpec&) override {}
    void PrepareSpecification() override { GetModelSpec()->TermCount = 1; }
    void SetStartValues() override {}
    std::int16_t Gradient(Matrix& g) override {
      g.SetAll(0.0);
      return 0;
    }
  };
  auto db = MakeDesignDatabase();
  WeightedLeastSquares logForm(MakeRegressionSpec(*db, test::kZ), false);
  LikelihoodOnly plainForm(MakeRegressionSpec(*db, test::kZ), false);
  ASSERT_EQ(logForm.Run(), 0);
  ASSERT_EQ(plainForm.Run(), 0);
  QV_EXPECT_NEAR(plainForm.GetLogLikelihood(), logForm.GetLogLikelihood(), test::tol::kEstimate);
  for (int i = 0; i < 3; ++i) {
    QV_EXPECT_NEAR(plainForm.GetTheta().At(i, 0), logForm.GetTheta().At(i, 0), test::tol::kEstimate);
  }
  // Likelihood's default is exp(ln L) of the current record.
  double likelihood = 0.0;
  double logLikelihood = 0.0;
  ASSERT_EQ(logForm.Likelihood(likelihood), 0);
  ASSERT_EQ(logForm.RecordLogLikelihood(logLikelihood), 0);
  EXPECT_EQ(likelihood, std::exp(logLikelihood));

  Neither neither(MakeRegressionSpec(*db, test::kZ));
  EXPECT_EQ(neither.Run(), StatModel::kNoLikelihoodCode);
  EXPECT_TRUE(neither.IsFailed());
  EXPECT_EQ(neither.GetRunState(), 1);
  EXPECT_EQ(StatusText(neither), msg::kNoLikelihood);
}

// A store of more than one block pages through a single current block, so the gathering
// reads it on one thread whatever the thread count; the rows are those of a store of one
// block.
TEST(StatModel, PagedStoreIsGatheredOnOneThreadWithTheSameRows) {
  auto whole = MakeDesignDatabase(300);
  auto paged = MakeDesignDatabase(300, true, 64 * 1024);
  ASSERT_TRUE(whole->GetRecordStore()->AllowsParallelReads());
  ASSERT_GT(paged->GetRecordStore()->GetBlockCount(), 1u);
  ASSERT_FALSE(paged->GetRecordStore()->AllowsParallelReads());
  Logit a(MakeRegressionSpec(*whole, test::kY), RecordPath::kThreadSafeRecordSlots);
  Logit b(MakeRegressionSpec(*paged, test::kY), RecordPath::kThreadSafeRecordSlots);
  a.SetThreadCount(8);
  b.SetThreadCount(8);
  ASSERT_EQ(a.Run(), 0) << StatusText(a);
  ASSERT_EQ(b.Run(), 0) << StatusText(b);
  EXPECT_EQ(a.Gathered().values, b.Gathered().values);
  EXPECT_EQ(a.Gathered().weight, b.Gathered().weight);
  EXPECT_EQ(a.Gathered().psu, b.Gathered().psu);
  EXPECT_TRUE(a.GetTheta().Equals(b.GetTheta()));
}

// ---------------------------------------------------------------------------------
// The loop

TEST(StatModel, EveryMethodReachesTheSameEstimate) {
  auto db = MakeDesignDatabase();
  const Reference coef = Load("logit_coef.txt");
  // Newton-type methods stop within 1e-8 of the solution; steepest ascent and the
  // bisection stop when the log likelihood settles, which leaves the estimates within
  // the square root of the criterion's reach.
  struct Case {
    int method;
    test::Tolerance tolerance;
  };
  for (const Case& c : {Case{1, test::tol::kEstimate}, Case{2, {1e-5, 1e-5}}, Case{3, test::tol::kEstimate},
                        Case{4, {1e-5, 1e-5}}, Case{5, test::tol::kEstimate}}) {
    auto spec = MakeRegressionSpec(*db, test::kY);
    spec->MethodCode = c.method;
    spec->MaxIterations = 2000;
    Logit model(std::move(spec), false);
    ASSERT_EQ(model.Run(), 0) << "method " << c.method << ": " << StatusText(model);
    EXPECT_TRUE(model.IsConverged()) << "method " << c.method;
    for (int i = 0; i < 3; ++i) {
      QV_EXPECT_NEAR(model.GetTheta().At(i, 0), coef[i][0], c.tolerance) << "method " << c.method;
    }
  }
}

// The bisection moves each parameter by half its previous step towards its gradient's
// sign, so after the first step it can only reach the half of [-1, 1] it stepped into:
// it finds a one-parameter solution in (0, 1), not a general one. Here the constant of a
// logit with no predictors, logit(sum w y / sum w), starting from 0.
TEST(StatModel, BisectionFindsTheConstantOfALogit) {
  auto db = MakeDesignDatabase();
  auto spec = MakeRegressionSpec(*db, test::kY);
  spec->ModelVariables.Truncate(1);
  spec->MethodCode = 6;
  Logit model(std::move(spec), false);
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  EXPECT_TRUE(model.IsConverged());
  const GatheredRecords& g = model.Gathered();
  double wy = 0.0, w = 0.0;
  for (std::int64_t r = 0; r < g.rowCount; ++r) {
    wy += g.weight[static_cast<std::size_t>(r)] * g.Value(r, 0);
    w += g.weight[static_cast<std::size_t>(r)];
  }
  const double share = wy / w;
  ASSERT_GT(share, 0.5);
  ASSERT_LT(share, 0.73);  // a solution inside (0, 1)
  QV_EXPECT_NEAR(model.GetTheta().At(0, 0), std::log(share / (1.0 - share)), test::Tolerance({1e-5, 1e-5}));
}

TEST(StatModel, UnknownMethodFailsTheFirstStep) {
  auto db = MakeDesignDatabase();
  auto spec = MakeRegressionSpec(*db, test::kY);
  spec->MethodCode = 7;
  Logit model(std::move(spec), false);
  EXPECT_EQ(model.Run(), -1);
  EXPECT_EQ(model.passes, 1);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_EQ(model.GetRunState(), 1);
  EXPECT_EQ(model.GetAbortCode(), 1);
  EXPECT_EQ(StatusText(model), msg::kOptimizationError);
}

// Design variables that the specification names are used whether or not its flags say
// so, as marking, the variance and the report use them: the weighted fit and design df
// of survey's svyglm, not an unweighted fit under a report naming the weight.
TEST(StatModel, NamedDesignVariablesAreUsedWhateverTheFlags) {
  auto db = MakeDesignDatabase();
  auto spec = MakeRegressionSpec(*db, test::kZ);
  spec->DesignFlags = 0;
  WeightedLeastSquares model(std::move(spec), false);
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  const Reference coef = Load("wls_coef.txt");
  const Reference vcov = Load("wls_vcov.txt");
  const Reference wald = Load("wls_wald.txt");
  Matrix v;
  model.GetVarianceMatrix(v);
  for (int i = 0; i < 3; ++i) {
    QV_EXPECT_NEAR(model.GetTheta().At(i, 0), coef[static_cast<std::size_t>(i)][0], test::tol::kEstimate);
    QV_EXPECT_NEAR(v.At(i, i), vcov[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)], test::tol::kStandardError);
  }
  EXPECT_EQ(model.GetDesignDf(), static_cast<int>(wald[0][4]));
}

// A Newton step on a singular information matrix (a predictor that is 0 in every
// record) is a failed step, reported as one; the matrix's own message is not the status.
TEST(StatModel, SingularInformationFailsTheStep) {
  for (const bool chunks : {false, true}) {
    SCOPED_TRACE(chunks ? "chunks" : "records");
    auto db = MakeDesignDatabase();
    for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) db->SetValue(r, test::kY, 0.0);
    auto spec = MakeRegressionSpec(*db, test::kZ);
    spec->ModelVariables.Add(test::kY);
    WeightedLeastSquares model(std::move(spec), chunks);
    EXPECT_EQ(model.Run(), StatModel::kStepFailedCode);
    EXPECT_TRUE(model.IsFailed());
    EXPECT_EQ(model.GetRunState(), 1);
    EXPECT_EQ(StatusText(model), msg::kOptimizationError);
  }
  // The step itself: -1 and no exception.
  auto db = MakeDesignDatabase();
  Logit model(MakeRegressionSpec(*db, test::kY), false);
  Matrix step(2, 1);
  Matrix g(2, 1);
  g.At(0, 0) = 1.0;
  Matrix h(2, 2);  // zero
  EXPECT_EQ(model.NewtonStep(step, g, h, 1.0), StatModel::kStepFailedCode);
}

// Steepest ascent: step g g'g / g'Hg. A zero gradient takes no step; a curvature along
// g that is not positive (or not a number) fails the step instead of dividing by it.
TEST(StatModel, SteepestAscentStepGuardsItsDivision) {
  auto db = MakeDesignDatabase();
  Logit model(MakeRegressionSpec(*db, test::kY), false);
  struct Case {
    const char* name;
    double g[2];
    double h[4];
    std::int16_t code;
    double step[2];  // when code is 0
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"g'g 5, g'Hg 10", {1.0, 2.0}, {2.0, 0.0, 0.0, 2.0}, 0, {0.5, 1.0}},
      {"zero gradient", {0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}, 0, {0.0, 0.0}},
      {"zero curvature", {1.0, 2.0}, {0.0, 0.0, 0.0, 0.0}, StatModel::kStepFailedCode, {}},
      {"negative curvature", {1.0, 2.0}, {-1.0, 0.0, 0.0, -1.0}, StatModel::kStepFailedCode, {}},
      {"curvature not a number", {1.0, 2.0}, {nan, 0.0, 0.0, 1.0}, StatModel::kStepFailedCode, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix g(2, 1);
    Matrix h(2, 2);
    for (int i = 0; i < 2; ++i) g.At(i, 0) = c.g[i];
    for (int k = 0; k < 4; ++k) h.Data()[k] = c.h[k];
    Matrix step(2, 1);
    ASSERT_EQ(model.SteepestAscentStep(step, g, h, 1.0), c.code);
    if (c.code != 0) continue;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(step.At(i, 0), c.step[i]);
  }
}

// A set-up that refuses the model fails the run with its code; a status it set is kept,
// else the run says that it could not go on.
TEST(StatModel, SetUpFailureFailsTheRun) {
  class RefusingSetUp : public WeightedLeastSquares {
   public:
    using WeightedLeastSquares::WeightedLeastSquares;
    std::int16_t InitEstimation() override {
      const std::int16_t rc = WeightedLeastSquares::InitEstimation();
      if (rc != 0) return rc;
      if (!status.empty()) SetStatus(status, 1);
      return 41;
    }
    std::string status;
  };
  for (const std::string status : {"The model cannot be set up", ""}) {
    SCOPED_TRACE(status);
    auto db = MakeDesignDatabase();
    RefusingSetUp model(MakeRegressionSpec(*db, test::kZ), false);
    model.status = status;
    EXPECT_EQ(model.Run(), 41);
    EXPECT_TRUE(model.IsFailed());
    EXPECT_EQ(model.GetRunState(), 1);
    EXPECT_EQ(model.passes, 0);
    EXPECT_EQ(StatusText(model), status.empty() ? std::string(msg::kRecordPassFailed) : status);
  }
}

TEST(StatModel, IterationLimitOneRunsOnePassAndDoesNotConverge) {
  auto db = MakeDesignDatabase();
  auto spec = MakeRegressionSpec(*db, test::kY);
  spec->MaxIterations = 1;
  Logit model(std::move(spec), false);
  ASSERT_EQ(model.Run(), 0);
  EXPECT_EQ(model.passes, 1);
  EXPECT_EQ(model.GetIteration(), 1);
  EXPECT_FALSE(model.IsConverged());
  EXPECT_TRUE(model.GetTheta().Equals(Matrix(3, 1)));  // no step taken
  Table t(10, 10);
  model.WriteRunReport(t, 0);
  EXPECT_NE(t.GetRow(0).GetCell(0)->GetText().find(msg::kNotConverged), std::string::npos);
}

TEST(StatModel, StopFlagEndsAfterOnePassAsConverged) {
  auto db = MakeDesignDatabase();
  test::ClosedFormLogit model(MakeRegressionSpec(*db, test::kY), false);
  ASSERT_EQ(model.Run(), 0);
  EXPECT_EQ(model.passes, 1);
  EXPECT_TRUE(model.IsConverged());
  EXPECT_FALSE(model.IsEstimationDone());
  EXPECT_TRUE(model.HasResults());
  // The report has no iterations line for a closed-form estimate, and no caution.
  Table t(10, 10);
  model.WriteRunReport(t, 0);
  const std::string& text = t.GetRow(0).GetCell(0)->GetText();
  EXPECT_EQ(text.find("Iterations:"), std::string::npos);
  EXPECT_EQ(text.find("CAUTION"), std::string::npos);
}

struct RecordFailureCase {
  const char* what;
  int failAtRead;  // 74 records per pass
  int maxIterations;
};

void PrintTo(const RecordFailureCase& c, std::ostream* os) { *os << c.what; }

class RecordFailure : public ::testing::TestWithParam<RecordFailureCase> {};

TEST_P(RecordFailure, FailsTheRunWithTheProcedureCode) {
  const RecordFailureCase& c = GetParam();
  auto db = MakeDesignDatabase();
  auto spec = MakeRegressionSpec(*db, test::kY);
  spec->MaxIterations = c.maxIterations;
  Logit model(std::move(spec), false);
  model.failAtRead = c.failAtRead;
  EXPECT_EQ(model.Run(), 7);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_EQ(model.GetRunState(), 1);
  EXPECT_EQ(StatusText(model), msg::kRecordPassFailed);
}

INSTANTIATE_TEST_SUITE_P(StatModel, RecordFailure,
                         ::testing::Values(RecordFailureCase{"first pass", 10, 50},
                                           RecordFailureCase{"second pass", 74 + 5, 50},
                                           RecordFailureCase{"variance pass", 74 + 30, 1}));

class BadLikelihood : public ::testing::TestWithParam<std::tuple<double, bool>> {};

TEST_P(BadLikelihood, StopsTheLoopWithAnError) {
  const auto [likelihood, chunks] = GetParam();
  auto db = MakeDesignDatabase();
  Logit model(MakeRegressionSpec(*db, test::kY), chunks);
  model.badRow = 20;
  model.badLikelihood = likelihood;
  EXPECT_EQ(model.Run(), StatModel::kLikelihoodNotPositiveCode);
  EXPECT_EQ(model.passes, 1);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_FALSE(model.IsConverged());
  EXPECT_EQ(StatusText(model), msg::kLikelihoodNotPositive);
}

INSTANTIATE_TEST_SUITE_P(StatModel, BadLikelihood,
                         ::testing::Combine(::testing::Values(0.0, -0.5, std::numeric_limits<double>::quiet_NaN(),
                                                              std::numeric_limits<double>::infinity()),
                                            ::testing::Bool()));

TEST(StatModel, CancelFromAnotherThreadEndsTheRun) {
  auto db = MakeDesignDatabase();
  test::PausingLogit model(MakeRegressionSpec(*db, test::kY), true);
  model.SetThreadCount(2);
  std::int16_t code = 0;
  std::thread worker([&] { code = ExecuteProcedure(model); });
  model.reached.Wait();
  model.Cancel();
  model.proceed.Set();
  worker.join();
  EXPECT_EQ(code, 2);
  EXPECT_EQ(model.GetRunState(), 1);
  EXPECT_TRUE(model.IsDone());
  EXPECT_EQ(model.passes, 2);  // the pass after the cancel never starts
  EXPECT_EQ(StatusText(model), procedure_messages::kCanceledByUser);
}

TEST(StatModel, ChoiceOfStepFollowsTheMethodAndTheChangeOfLogLikelihood) {
  auto db = MakeDesignDatabase();
  // G = (1, 2), H = diag(2, 4): Newton step H^-1 G = (0.5, 0.5); steepest ascent
  // G (G'G / G'HG) = G 5/18.
  const double kNewton[] = {0.5, 0.5};
  const double kAscent[] = {5.0 / 18.0, 10.0 / 18.0};
  struct Case {
    int method;
    bool fell;
    double scale;
    const double* expected;
    double factor;
  };
  const Case cases[] = {
      {1, false, 0.5, kNewton, 0.5}, {1, true, 0.5, kAscent, 1.0}, {1, false, 0.0, kNewton, 1.0},
      {2, false, 0.5, kAscent, 1.0}, {2, true, 0.5, kNewton, 1.0}, {3, true, 0.5, kNewton, 1.0},
      {4, false, 0.5, kAscent, 1.0},
  };
  for (const Case& c : cases) {
    auto spec = MakeRegressionSpec(*db, test::kY);
    spec->MethodCode = c.method;
    spec->ModelVariables.Truncate(2);  // a constant and X1: two parameters
    Logit model(std::move(spec), false);
    ASSERT_EQ(model.InitEstimation(), 0);
    ASSERT_EQ(model.GetParameterCount(), 2);
    model.GradientSum().At(0, 0) = 1.0;
    model.GradientSum().At(1, 0) = 2.0;
    model.HessianSum().At(0, 0) = 2.0;
    model.HessianSum().At(1, 1) = 4.0;
    model.SetIteration(2);
    model.SetLogLikelihoods(c.fell ? -10.0 : -4.0, -5.0);
    model.SetStepScale(c.scale);
    Matrix step;
    ASSERT_EQ(model.ChooseStep(step, model.GradientSum(), model.HessianSum()), 0);
    for (int i = 0; i < 2; ++i) {
      QV_EXPECT_NEAR(step.At(i, 0), c.expected[i] * c.factor, test::tol::kLinearAlgebra)
          << "method " << c.method << (c.fell ? " after a fall" : "") << " scale " << c.scale;
    }
  }
}

TEST(StatModel, SlogThroughUndoesAFallingStepThenHalvesTheScale) {
  auto db = MakeDesignDatabase();
  auto spec = MakeRegressionSpec(*db, test::kY);
  spec->MethodCode = 5;
  spec->ModelVariables.Truncate(2);
  Logit model(std::move(spec), false);
  ASSERT_EQ(model.InitEstimation(), 0);
  // Every pass finds G = (1, 2) and H = diag(2, 4) here (a wrong step's pass finds
  // G = (9, 9)): Newton (0.5, 0.5), steepest ascent (5, 10)/18.
  auto near = [](std::pair<double, double> a, std::pair<double, double> b) {
    return std::fabs(a.first - b.first) < 1e-12 && std::fabs(a.second - b.second) < 1e-12;
  };
  auto step = [&](bool fell) {
    model.GradientSum().At(0, 0) = fell ? 9.0 : 1.0;
    model.GradientSum().At(1, 0) = fell ? 9.0 : 2.0;
    model.HessianSum().At(0, 0) = 2.0;
    model.HessianSum().At(1, 1) = 4.0;
    model.SetLogLikelihoods(fell ? -6.0 : -4.0, -5.0);
    model.SetIteration(2);
    EXPECT_EQ(model.Step(), 0);
    return std::pair{model.GetLastStep().At(0, 0), model.GetLastStep().At(1, 0)};
  };
  const std::pair<double, double> newton{0.5, 0.5};
  const std::pair<double, double> ascent{5.0 / 18.0, 10.0 / 18.0};
  const std::pair<double, double> halfNewton{0.25, 0.25};

  EXPECT_TRUE(near(step(false), newton));
  // A fall undoes the last step: back to the saved point and its log likelihood, then
  // steepest ascent from there with the saved derivatives.
  EXPECT_TRUE(near(step(true), ascent));
  EXPECT_EQ(model.GetLogLikelihood(), -5.0);
  QV_EXPECT_NEAR(model.GetTheta().At(0, 0), 5.0 / 18.0, test::tol::kLinearAlgebra);
  QV_EXPECT_NEAR(model.GetTheta().At(1, 0), 10.0 / 18.0, test::tol::kLinearAlgebra);
  // Falls met after a successful ascent count on; the third halves the Newton step.
  EXPECT_TRUE(near(step(false), newton));
  EXPECT_TRUE(near(step(true), ascent));
  EXPECT_TRUE(near(step(false), newton));
  EXPECT_TRUE(near(step(true), ascent));
  EXPECT_EQ(model.GetStepScale(), 0.5);
  EXPECT_TRUE(near(step(false), halfNewton));
  // A second fall in a row keeps the point reached (and its derivatives, here G = (9, 9):
  // ascent (3, 3)) and restores the full step.
  EXPECT_TRUE(near(step(true), ascent));
  EXPECT_TRUE(near(step(true), {3.0, 3.0}));
  EXPECT_EQ(model.GetStepScale(), 1.0);
  EXPECT_TRUE(near(step(false), newton));
}

TEST(StatModel, TestConvergenceCodes) {
  auto db = MakeDesignDatabase();
  struct Case {
    double change;
    int iteration;
    int expected;
  };
  // A fall counts as settled below 0.01 x criterion = 1e-6. A fall of exactly 1e-6 is
  // on that boundary, where binary rounding decides (0.01 * 0.0001 rounds above 1e-6),
  // so falls just either side of it are tested instead.
  const Case cases[] = {
      {0.00005, 3, 1}, {-0.0000005, 3, 1}, {-0.0000009, 3, 1}, {-0.0000011, 3, 0}, {0.0001, 3, 0},
      {-0.0000011, 50, 3}, {0.0001, 50, 3}, {0.5, 3, 0},
  };
  for (const Case& c : cases) {
    auto spec = MakeRegressionSpec(*db, test::kY);
    spec->Convergence = 0.0001;
    spec->MaxIterations = 50;
    Logit model(std::move(spec), false);
    ASSERT_EQ(model.InitEstimation(), 0);
    model.SetLogLikelihoods(c.change, 0.0);
    model.SetIteration(c.iteration);
    EXPECT_EQ(model.TestConvergence(), c.expected) << c.change << " at " << c.iteration;
  }
  auto spec = MakeRegressionSpec(*db, test::kY);
  Logit nan(std::move(spec), false);
  ASSERT_EQ(nan.InitEstimation(), 0);
  nan.SetLogLikelihoods(std::numeric_limits<double>::quiet_NaN(), -100.0);
  EXPECT_EQ(nan.TestConvergence(), 4);
  test::ClosedFormLogit stopped(MakeRegressionSpec(*db, test::kY), false);
  ASSERT_EQ(stopped.InitEstimation(), 0);
  stopped.SetStop(1);
  EXPECT_EQ(stopped.TestConvergence(), 2);
  EXPECT_TRUE(stopped.IsConverged());
}

// ---------------------------------------------------------------------------------
// Wald tests

// A model of five parameters with a constant and variance diag(0.04, 0.01, 0.04, 0.09,
// 0.16), set by hand.
std::unique_ptr<Logit> FiveParameters(CEADDatabase& db, int designDf) {
  auto spec = MakeRegressionSpec(db, test::kY);
  spec->ModelVariables.Add(test::kZ);
  spec->ModelVariables.Add(test::kWeight);
  auto model = std::make_unique<Logit>(std::move(spec), false);
  EXPECT_EQ(model->InitEstimation(), 0);
  EXPECT_EQ(model->GetParameterCount(), 5);
  const double theta[] = {1.0, 0.5, -0.4, 0.3, 0.2};
  const double variance[] = {0.04, 0.01, 0.04, 0.09, 0.16};
  for (int i = 0; i < 5; ++i) {
    model->Theta().At(i, 0) = theta[i];
    model->Variance().At(i, i) = variance[i];
  }
  model->SetDesignResults(designDf, designDf + 1);
  return model;
}

TEST(StatModel, AdjustedWaldWithMoreParametersThanPsus) {
  auto db = MakeDesignDatabase();
  const Reference ref = Load("wald_hand.txt");
  auto model = FiveParameters(*db, 4);
  double f = 0.0, p = 0.0, df1 = 0.0, df2 = 0.0;
  model->AdjustedWaldTest(f, p, df1, df2);
  EXPECT_EQ(df1, 4.0);
  EXPECT_EQ(df2, 1.0);
  QV_EXPECT_NEAR(f, ref[0][0], test::tol::kLinearAlgebra);
  QV_EXPECT_NEAR(p, ref[0][3], test::tol::kDecomposition);
  model->SetAdjustedWald(true);
  Table t(10, 10);
  model->WriteRunReport(t, 0);
  const std::string& text = t.GetRow(0).GetCell(0)->GetText();
  EXPECT_NE(text.find("\nWARNING: More Parameters than PSUs (clusters). Standard error estimates are unstable. "
                      "Using 4 degrees of freedom"),
            std::string::npos);
  char line[200];
  std::snprintf(line, sizeof line, "\n\nAdjusted Wald Test\nF(4,1) = %g\np(F > f) = %g", f, p);
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_FALSE(model->HasWarnings());
}

TEST(StatModel, WaldWithoutDenominatorDegreesOfFreedomIsNotComputed) {
  auto db = MakeDesignDatabase();
  auto model = FiveParameters(*db, 2);  // q = 4: d - q + 1 = -1
  double f = 0.0, p = 0.0, df1 = 0.0, df2 = 0.0;
  model->AdjustedWaldTest(f, p, df1, df2);
  EXPECT_EQ(p, -1.0);
  EXPECT_EQ(model->GetWarnings(), "WARNING: Unable to compute Wald test.\n");
  model->SetAdjustedWald(true);
  Table t(10, 10);
  model->WriteRunReport(t, 0);
  const std::string& text = t.GetRow(0).GetCell(0)->GetText();
  EXPECT_NE(text.find("Adjusted Wald Test\nUnable to compute Wald test."), std::string::npos) << text;
  EXPECT_EQ(text.find("F("), std::string::npos);

  double denominator = 0.0;
  model->WaldTestForParameters({1, 2, 3}, denominator, f, p);  // 2 - 3 + 1 = 0
  EXPECT_EQ(p, -1.0);
  EXPECT_EQ(denominator, 0.0);
}

// A Wald test that cannot be computed is warned about once, and the report that runs it
// first already says that warnings were issued.
TEST(StatModel, WaldWarningIsIssuedOnceAndReported) {
  auto db = MakeDesignDatabase();
  auto model = FiveParameters(*db, 2);  // d - q + 1 = -1
  model->SetAdjustedWald(true);
  Table t(10, 10);
  model->WriteRunReport(t, 0);
  EXPECT_NE(t.GetRow(0).GetCell(0)->GetText().find(msg::kWarningsIssued), std::string::npos);
  model->WriteRunReport(t, 0);
  model->WriteRunReport(t, 0);
  double denominator = 0.0, f = 0.0, p = 0.0;
  model->WaldTestForParameters({1, 2, 3}, denominator, f, p);
  EXPECT_EQ(p, -1.0);
  EXPECT_EQ(model->GetWarnings(), "WARNING: Unable to compute Wald test.\n");
}

TEST(StatModel, WaldTestForListedParameters) {
  auto db = MakeDesignDatabase();
  const Reference ref = Load("wald_hand.txt");
  auto model = FiveParameters(*db, 13);
  double denominator = 0.0, f = 0.0, p = 0.0;
  model->WaldTestForParameters({1, 3}, denominator, f, p);
  EXPECT_EQ(denominator, ref[1][2]);
  QV_EXPECT_NEAR(f, ref[1][0], test::tol::kLinearAlgebra);
  QV_EXPECT_NEAR(p, ref[1][3], test::tol::kDecomposition);
  // A singular block falls back to the generalized inverse: a parameter with zero
  // variance and zero estimate adds nothing.
  model->Theta().At(4, 0) = 0.0;
  model->Variance().At(4, 4) = 0.0;
  double f2 = 0.0, p2 = 0.0;
  model->WaldTestForParameters({1, 3, 4}, denominator, f2, p2);
  const double w = 26.0;  // 0.5^2/0.01 + 0.3^2/0.09
  QV_EXPECT_NEAR(f2, (13.0 - 3.0 + 1.0) * w / (13.0 * 3.0), test::tol::kDecomposition);
  EXPECT_GT(p2, 0.0);
}

// ---------------------------------------------------------------------------------
// Reports and tables

TEST(StatModel, RunReportTexts) {
  auto db = MakeDesignDatabase(1, false);
  auto spec = MakeRegressionSpec(*db, test::kY);
  Logit model(std::move(spec), false);
  ASSERT_EQ(model.Run(), 0);
  model.GetModelSpec()->SelectionText = "(1 = 1) and more";
  Table t(10, 10);
  model.WriteRunReport(t, 3);
  const std::string& text = t.GetRow(3).GetCell(0)->GetText();
  ASSERT_EQ(text.rfind("Run completed on ", 0), 0u);
  char tail[400];
  std::snprintf(tail, sizeof tail,
                "\n Selection:         \tALL\n Observations:      \t70\n Strata Variable:   \tSTRATUM"
                "\n Cluster Variable:  \tPSU\n Weight Variable:   \tSampling weight\n\nIterations: %d \nLog Likelihood: %g",
                model.GetIteration(), model.GetLogLikelihood());
  EXPECT_EQ(text.substr(text.find('\n') + 1), tail);
  EXPECT_EQ(text.find("WARNINGS"), std::string::npos);

  model.GetModelSpec()->SelectionText = "( X1 > 0 ) ";
  model.AddWarning("something");
  model.SetAdjustedWald(true);
  model.WriteRunReport(t, 3);
  const std::string& again = t.GetRow(3).GetCell(0)->GetText();
  EXPECT_NE(again.find("\n\nWARNINGS were issued. Right click on completed run and selected View Warnings\n\n Selection:"
                       "         \t( X1 > 0 ) \n"),
            std::string::npos);
  const Reference wald = Load("multi_logit_wald.txt");
  char line[200];
  std::snprintf(line, sizeof line, "\n\nAdjusted Wald Test\nF(%g,%g) = %g\np(F > f) = %g", wald[0][1], wald[0][2],
                wald[0][0], wald[0][3]);
  EXPECT_NE(again.find(line), std::string::npos) << again;
}

TEST(StatModel, AbortedRunCaution) {
  auto db = MakeDesignDatabase();
  Logit model(MakeRegressionSpec(*db, test::kY), false);
  ASSERT_EQ(model.InitEstimation(), 0);
  model.SetIteration(3);  // below the limit, not converged, not stopped
  Table t(10, 10);
  model.WriteRunReport(t, 0);
  EXPECT_NE(t.GetRow(0).GetCell(0)->GetText().find("\n ABORTED RUN: FAILED TO CONVERGE. Estimates reported for diagnostics only\n Selection:"),
            std::string::npos);
}

TEST(StatModel, CommandTables) {
  auto db = MakeDesignDatabase(1, false);
  auto spec = MakeRegressionSpec(*db, test::kY);
  spec->ByVariables.Add(test::kWeight);
  spec->RunTitle = "first";
  Logit model(std::move(spec), false);
  ASSERT_EQ(model.Run(), 0);

  // 724 with no warnings, then with one.
  Table& warnings = model.GetCommandResult(724);
  EXPECT_EQ(warnings.GetRow(0).GetCell(0)->GetText(), "View Warnings");
  EXPECT_EQ(warnings.GetRow(1).GetCell(0)->GetText(), "Test Regression: first");
  const std::string none = warnings.GetRow(2).GetCell(0)->GetText();
  EXPECT_EQ(none.rfind("Run completed on ", 0), 0u);
  EXPECT_EQ(none.substr(none.find('\n')), "\n\nNo Warnings were issued.");
  model.AddWarning("Stratum 6 has single PSU (cluster)");
  const std::string some = model.GetCommandResult(724).GetRow(2).GetCell(0)->GetText();
  EXPECT_EQ(some.substr(some.find('\n')), "\nWARNING: Stratum 6 has single PSU (cluster)\n");

  // 714: model variables, then by variables, with their display names.
  Table& used = model.GetCommandResult(714);
  EXPECT_EQ(used.GetRow(0).GetCell(0)->GetText(), "Names and Labels of Variables Used");
  EXPECT_EQ(used.GetRow(1).GetCell(0)->GetText(), "Name");
  EXPECT_EQ(used.GetRow(1).GetCell(1)->GetText(), "Label");
  const char* names[] = {"Y", "X1", "X2", "W"};
  const char* labels[] = {"Y", "X1", "X2", "Sampling weight"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(used.GetRow(2 + i).GetCell(0)->GetText(), names[i]);
    EXPECT_EQ(used.GetRow(2 + i).GetCell(1)->GetText(), labels[i]);
  }

  // 719: the variance matrix with parameter names, both triangles.
  Table& vce = model.GetCommandResult(719);
  EXPECT_EQ(vce.GetRow(0).GetCell(0)->GetText(), "VCE");
  Matrix v;
  model.GetVarianceMatrix(v);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(vce.GetRow(0).GetCell(j + 1)->GetText(), "Parameter " + std::to_string(j));
    EXPECT_EQ(vce.GetRow(j + 1).GetCell(0)->GetText(), "Parameter " + std::to_string(j));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(vce.GetRow(i + 1).GetCell(j + 1)->GetValue(), v.At(i, j));
      EXPECT_EQ(vce.GetRow(i + 1).GetCell(j + 1)->GetFormat(), std::optional<std::string>("%12.6f"));
    }
  }

  // Any other id: the root's error report.
  EXPECT_EQ(model.GetCommandResult(999).GetRow(0).GetCell(0)->GetText(), procedure_messages::kUndefinedRequest);
}

TEST(StatModel, ContextCommandsInOrder) {
  auto db = MakeDesignDatabase();
  Logit model(MakeRegressionSpec(*db, test::kY), false);
  std::vector<int> ids;
  std::vector<std::string> texts;
  model.FirstCommand();
  int id = 0;
  std::string text;
  while (model.NextCommand(id, text) == 0) {
    ids.push_back(id);
    texts.push_back(text);
  }
  EXPECT_EQ(ids, (std::vector<int>{724, 720, 718, 719, 714, 717}));
  EXPECT_EQ(texts, (std::vector<std::string>{"View &warnings", "&Save specification to disk",
                                             "Copy &model to modify and re-run", "&Estimate Variance matrix",
                                             "&List variables used", "&Create sample indicator"}));
}

TEST(StatModel, EstimatesTableSkeletonAndEstimateLines) {
  auto db = MakeDesignDatabase();
  Logit model(MakeRegressionSpec(*db, test::kY), false);
  ASSERT_EQ(model.Run(), 0);
  Table& t = model.BuildEstimatesTable();
  EXPECT_EQ(t.GetRow(0).GetCell(0)->GetText(), "Test Regression");
  EXPECT_EQ(t.GetRow(1).GetCell(0)->GetText().rfind("Run completed on ", 0), 0u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.GetRow(2 + 2 * i).GetCell(0)->GetText(), "Parameter " + std::to_string(i));
    EXPECT_EQ(t.GetRow(3 + 2 * i).GetCell(0)->GetText(), "Std. Err Parameter " + std::to_string(i));
  }

  std::ostringstream missing;
  model.WriteMissingEstimates(missing);
  std::string expected;
  for (int i = 0; i < 6; ++i) expected += "99999.999900 ";
  EXPECT_EQ(missing.str(), expected);

  std::ostringstream line;
  model.WriteEstimates(line);
  Matrix v;
  model.GetVarianceMatrix(v);
  std::string want;
  for (int i = 0; i < 3; ++i) {
    char field[64];
    std::snprintf(field, sizeof field, "%12.6f %12.6f ", model.GetTheta().At(i, 0), std::sqrt(v.At(i, i)));
    want += field;
  }
  EXPECT_EQ(line.str(), want);

  const auto chart = model.GetChartTable();
  EXPECT_EQ(chart->GetDimensionName(0), "Parameters");
  EXPECT_EQ(chart->GetCategoryLabel(0, 2), "Parameter 2");
  const int two = 2;
  EXPECT_EQ(chart->GetEstimate(&two, 1), model.GetTheta().At(2, 0));
  EXPECT_EQ(chart->GetStandardError(&two, 1), std::sqrt(v.At(2, 2)));
  EXPECT_EQ(chart->GetTitle(), "Test Regression");
}

TEST(StatModel, TitleJoinsLongNameAndRunTitle) {
  auto db = MakeDesignDatabase();
  struct Case {
    std::string runTitle;
    std::string expected;
  };
  const Case cases[] = {{"", "Test Regression"},
                        {"spring", "Test Regression: spring"},
                        {std::string(290, 'x'), "Test Regression: "}};
  for (const Case& c : cases) {
    auto spec = MakeRegressionSpec(*db, test::kY);
    spec->RunTitle = c.runTitle;
    Logit model(std::move(spec), false);
    EXPECT_EQ(model.GetTitle(), c.expected);
  }
}

TEST(StatModel, GatheredRecordsHoldTheValidRecordsAndDesign) {
  auto db = MakeDesignDatabase();
  Logit model(MakeRegressionSpec(*db, test::kY), false);
  ASSERT_EQ(model.Run(), 0);
  const GatheredRecords& g = model.Gathered();
  EXPECT_EQ(g.rowCount, 74);  // the record with X1 missing is left out
  EXPECT_EQ(g.records.back(), 73);
  EXPECT_EQ(g.columnCount, 3);
  for (std::int64_t r : {0, 40, 73}) {
    EXPECT_EQ(g.Value(r, 0), db->GetValue(r, test::kY));
    EXPECT_EQ(g.Value(r, 2), db->GetValue(r, test::kX2));
    EXPECT_EQ(g.stratum[static_cast<std::size_t>(r)], db->GetValue(r, test::kStratum));
    EXPECT_EQ(g.psu[static_cast<std::size_t>(r)], db->GetValue(r, test::kPsu));
    EXPECT_EQ(g.weight[static_cast<std::size_t>(r)], db->GetValue(r, test::kWeight));
  }
}

TEST(StatModel, WithoutDesignVariablesEveryRecordIsItsOwnPsu) {
  auto db = MakeDesignDatabase();
  auto spec = MakeRegressionSpec(*db, test::kY);
  spec->DesignFlags = 0;
  spec->StrataVariable = spec->ClusterVariable = spec->WeightVariable = -1;
  Logit model(std::move(spec), false);
  ASSERT_EQ(model.Run(), 0);
  const GatheredRecords& g = model.Gathered();
  EXPECT_EQ(g.psu[0], 1.0);
  EXPECT_EQ(g.psu[73], 74.0);
  EXPECT_EQ(g.stratum[73], 1.0);
  EXPECT_EQ(g.weight[73], 1.0);
  // One stratum of 74 one-record PSUs.
  EXPECT_EQ(model.GetDesignDf(), 73);
  EXPECT_EQ(model.GetPsuCount(), 74);
}

TEST(StatModel, CollectVariablesUsedAddsTheDesignAndReadsTheNextRecord) {
  auto db = MakeDesignDatabase();
  Logit model(MakeRegressionSpec(*db, test::kY), false);
  ASSERT_EQ(model.InitEstimation(), 0);
  IndexList list;
  list.Add(test::kX1);
  Matrix row;
  db->SetCurrentRecord(73);
  ASSERT_EQ(model.CollectVariablesUsed(list, true, row), 0);
  EXPECT_EQ(list.GetCount(), 4);
  EXPECT_EQ(list[1], test::kStratum);
  EXPECT_EQ(list[2], test::kPsu);
  EXPECT_EQ(list[3], test::kWeight);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(row.At(j, 0), db->GetValue(73, list[j]));
  // The design values follow the listed variable in the row.
  EXPECT_EQ(model.ReadObservationDesign(row, 1), 0);
  EXPECT_EQ(model.CurrentStratum(), db->GetValue(73, test::kStratum));
  EXPECT_EQ(model.CurrentPsu(), db->GetValue(73, test::kPsu));
  EXPECT_EQ(model.CurrentWeight(), db->GetValue(73, test::kWeight));
  // The last record misses X1: with every value required there is no record left.
  IndexList x1;
  x1.Add(test::kX1);
  EXPECT_EQ(model.CollectVariablesUsed(x1, true, row), 1);
}

// The record rows carry the named weight, as the gathering does, whatever the flags say:
// a weight named but not flagged is read and used, a weight flag with no weight named
// reads no column and leaves the weight 1.
TEST(StatModel, RecordRowsCarryTheNamedWeightWhateverTheFlags) {
  auto db = MakeDesignDatabase();
  struct Case {
    const char* name;
    bool named;
    std::uint8_t flags;
  };
  const Case cases[] = {
      {"named, not flagged", true, ModelSpec::kDesignStrata | ModelSpec::kDesignCluster},
      {"flagged, not named", false, ModelSpec::kDesignStrata | ModelSpec::kDesignCluster | ModelSpec::kDesignWeight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto spec = MakeRegressionSpec(*db, test::kY);
    spec->DesignFlags = c.flags;
    if (!c.named) spec->WeightVariable = -1;
    Logit model(std::move(spec), false);
    ASSERT_EQ(model.InitEstimation(), 0);
    IndexList list;
    list.Add(test::kX1);
    Matrix row;
    db->SetCurrentRecord(73);
    ASSERT_EQ(model.CollectVariablesUsed(list, true, row), 0);
    ASSERT_EQ(list.GetCount(), c.named ? 4 : 3);
    if (c.named) {
      EXPECT_EQ(list[3], test::kWeight);
    }
    EXPECT_EQ(model.ReadObservationDesign(row, 1), 0);
    EXPECT_EQ(model.CurrentWeight(), c.named ? db->GetValue(73, test::kWeight) : 1.0);
  }
}

TEST(StatModel, ReadObservationDesignWithoutDesignVariables) {
  auto db = MakeDesignDatabase();
  auto spec = MakeRegressionSpec(*db, test::kY);
  spec->DesignFlags = ModelSpec::kDesignWeight;  // a weight only
  Logit model(std::move(spec), false);
  ASSERT_EQ(model.InitEstimation(), 0);
  Matrix row(2, 1);
  row.At(1, 0) = 2.5;
  EXPECT_EQ(model.ReadObservationDesign(row, 1), 0);
  EXPECT_EQ(model.CurrentStratum(), 1.0);
  EXPECT_EQ(model.CurrentPsu(), 1.0);  // no records read yet: N + 1
  EXPECT_EQ(model.CurrentWeight(), 2.5);
}

TEST(StatModel, TraceFileFollowsTheSwitches) {
  auto db = MakeDesignDatabase();
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qv_statmodel_trace_" + std::to_string(::getpid()) + ".txt");
  auto spec = MakeRegressionSpec(*db, test::kY);
  spec->SetTracePath(path.string());
  spec->TraceMode = 1;
  spec->IterationTrace = 1;
  spec->StepTrace = 1;
  spec->MaxIterations = 2;
  Logit model(std::move(spec), false);
  ASSERT_EQ(ExecuteProcedure(model), 0);
  model.CloseTrace();
  const std::string trace = test::ReadFileBytes(path);
  std::filesystem::remove(path);
  EXPECT_EQ(trace.rfind("\nBegin Run: Test Regression\n", 0), 0u) << trace;
  EXPECT_NE(trace.find("\nIteration:     1 ... " + std::string(50 - model.FormatLogLikelihood().size(), ' ')),
            std::string::npos)
      << trace;
  const Matrix& step = model.GetLastStep();
  char line[200];
  std::snprintf(line, sizeof line, "\nIteration:     1 -- Step... \n%12.10f\t\n%12.10f\t\n%12.10f\t\n", step.At(0, 0),
                step.At(1, 0), step.At(2, 0));
  EXPECT_NE(trace.find(line), std::string::npos) << trace;
  EXPECT_EQ(trace.find("Estimates"), std::string::npos);  // that switch is off
}

TEST(StatModel, SpecificationOwnershipAndReadyFlag) {
  auto db = MakeDesignDatabase();
  auto spec = MakeRegressionSpec(*db, test::kY);
  spec->Ready = 1;
  ModelSpec* raw = spec.get();
  Logit model(std::move(spec), false);
  EXPECT_TRUE(model.GetReady());
  model.ClearReady();
  EXPECT_FALSE(model.GetReady());
  EXPECT_EQ(model.GetShortName(), "TREG");
  model.SetWeightVariable(test::kWeight);
  EXPECT_EQ(raw->WeightVariable, test::kWeight);
  std::unique_ptr<ModelSpec> taken = model.TakeSpec();
  EXPECT_EQ(taken.get(), raw);
  EXPECT_EQ(model.GetSpec(), nullptr);
}

}  // namespace
}  // namespace qv
