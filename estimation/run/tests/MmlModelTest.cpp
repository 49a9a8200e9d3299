#include <cfloat>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "estimation/run/MmlModel.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NormalDistribution.h"
#include "numerics/Random.h"
#include "tests/support/FiniteDifference.h"
#include "tests/support/SpecTestSupport.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

using test::tol::kEstimate;
using test::tol::kStandardError;
namespace msg = mmlmodel_messages;

constexpr double kMissing = DBL_MAX;
constexpr int kPoints = 257;
constexpr double kMinimum = -8.0;
constexpr double kRange = 16.0;
constexpr int kTestId = 1;
constexpr int kSubtestId = 1;

// Variable indexes of the database below.
constexpr int kStratum = 0, kPsu = 1, kWeight = 2, kX1 = 3, kX2 = 4, kZ = 6;

// The design sample of testdata/statmodel/design.txt without its single-PSU stratum,
// plus one record with X1 missing. With the quadrature record of MakeSpec its point
// columns hold p_q = dnorm(Z; t_q, s): the synthetic MML data of
// tests/reference/mml_reference.R.
std::unique_ptr<CEADDatabase> MakeDatabase(int spareDoubles = 16) {
  const auto rows = test::ReadReferenceTable(test::TestDataPath("statmodel/design.txt"));
  auto db = std::make_unique<CEADDatabase>(64, "Mml");
  for (const char* name : {"STRATUM", "PSU", "W", "X1", "X2", "Y", "Z"}) {
    auto v = std::make_unique<CVariable>();
    v->SetName(name);
    v->SetType('D');
    db->InsertVariable(v, true);
  }
  std::vector<const std::vector<double>*> kept;
  for (const auto& row : rows)
    if (row[0] != 6.0) kept.push_back(&row);
  const auto count = static_cast<std::int64_t>(kept.size()) + 1;
  db->AllocateRecords(db->SetNewVariableReserve(8 * (kPoints + 1 + spareDoubles)), count);
  for (std::int64_t r = 0; r + 1 < count; ++r)
    for (int j = 0; j < 7; ++j) db->SetValue(r, j, (*kept[static_cast<std::size_t>(r)])[static_cast<std::size_t>(j)]);
  for (int j = 0; j < 7; ++j) db->SetValue(count - 1, j, j == kX1 ? kMissing : 1.0);

  return db;
}

std::unique_ptr<ModelSpec> MakeSpec(CEADDatabase& db, double s) {
  auto spec = std::make_unique<ModelSpec>(&db);
  spec->ModelVariables.Add(kX1);
  spec->ModelVariables.Add(kX2);
  test::SetFullDesign(*spec, kStratum, kPsu, kWeight);
  spec->Quadrecords.push_back(test::GridRecord(kPoints, kMinimum, kRange, kTestId, kSubtestId));
  // The outer-product information converges linearly, so the criterion is drawn tight
  // (ln L is about -53 here, so 1e-12 is still above its rounding).
  spec->Convergence = 1e-12;
  spec->MaxIterations = 400;
  spec->SetLongName("Test MML Regression");
  spec->SetShortName("TMML");
  // The database sets up the grid's columns (missing, as it has no items for the
  // subtest); the test then fills them with the synthetic point likelihoods.
  EXPECT_EQ(db.SetUpQuadrature(*spec), 0) << db.GetLastError();
  const CQuadrecord* slot = db.GetQuadratureSlot(db.GetCurrentSlot(0));
  EXPECT_NE(slot, nullptr);
  if (slot == nullptr) return spec;
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) {
    const double z = db.GetValue(r, kZ);
    for (int q = 0; q < kPoints; ++q) {
      const double t = slot->GetPoint(q);
      db.SetValue(r, slot->GetColumns()[q],
                  std::exp(-(z - t) * (z - t) / (2 * s * s)) / (s * std::sqrt(2 * std::numbers::pi)));
    }
  }
  return spec;
}

// A latent regression on the MML base: start at β = 0, σ = 1; posterior variables from
// the kernel, with the error variance of the posterior mean x' V_β x.
class TestMml : public MmlModel {
 public:
  TestMml(std::unique_ptr<ModelSpec> spec, bool chunks) : MmlModel(std::move(spec)), chunks_(chunks) {}
  using StatModel::Theta;

  void GetParamInputSpec(ParamInputSpec&) override {}
  void PrepareSpecification() override {
    ModelSpec& s = *GetModelSpec();
    s.ParameterCount = static_cast<std::int16_t>(s.ModelVariables.GetCount() + (s.NoConstant == 0 ? 1 : 0));
    s.TermCount = s.ParameterCount + 1;
  }
  void SetStartValues() override {
    Theta().SetAll(0.0);
    Theta().At(GetParameterCount() - 1, 0) = 1.0;
    for (std::size_t j = 0; j < start.size(); ++j) Theta().At(static_cast<int>(j), 0) = start[j];
  }
  bool HasRecordEvaluation() const override { return chunks_; }
  void ComputePosteriors() override { CreatePosteriorVariables("POSTM", "POSTV", "POSTSE2", 'D', 0); }
  int CreatePosteriorVariables(const std::string& meanName, const std::string& varianceName,
                               const std::string& errorName, char type, int) override {
    if (failPosteriors) return -1;
    CEADDatabase* db = GetModelSpec()->GetDatabase();
    const int m = db->AddNewVariable(meanName, meanName, type, 0, true);
    const int v = db->AddNewVariable(varianceName, varianceName, type, 0, true);
    const int e = db->AddNewVariable(errorName, errorName, type, 0, true);
    if (m < 0 || v < 0 || e < 0) return -1;
    Matrix variance;
    GetVarianceMatrix(variance);
    const int nx = GetParameterCount() - 1;
    for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
      const MmlPosterior post = RecordPosterior(r);
      db->SetValue(r, m, post.mean);
      db->SetValue(r, v, post.variance);
      std::vector<double> x;
      if (post.mean == kMissing || !ReadModelRow(r, x)) continue;
      double quadratic = 0.0;
      for (int a = 0; a < nx; ++a)
        for (int b = 0; b < nx; ++b) quadratic += x[static_cast<std::size_t>(a)] * variance.At(a, b) * x[static_cast<std::size_t>(b)];
      db->SetValue(r, e, quadratic);
    }
    return 0;
  }
  void CreatePredictedValues() override {}

  using MmlModel::CurrentX;
  double Stratum() const { return stratumCode_; }
  double Psu() const { return psuCode_; }
  double Weight() const { return weight_; }

  bool failPosteriors = false;
  std::vector<double> start;  // (β', σ) to start from instead of (0, 1)

 private:
  bool chunks_;
};

std::string StatusText(qvBaseModel& model) {
  std::string text;
  model.TakeStatus(text);
  return text;
}

struct Reference {
  double s;
  std::vector<double> theta;
  std::vector<std::vector<double>> variance;
};

Reference LoadReference() {
  const auto table = test::ReadReferenceTable(test::TestDataPath("reference/mml/synthetic_normal.txt"));
  Reference ref;
  ref.s = table.at(0).at(0);
  ref.theta.assign(table[0].begin() + 1, table[0].end());
  for (int i = 1; i <= 4; ++i) ref.variance.push_back(table.at(static_cast<std::size_t>(i)));
  return ref;
}

// The run reaches the closed-form fit (β the weighted least-squares fit, σ² the
// weighted residual mean square less s²) and its sandwich variance matches the one
// made in R from the same scores with svytotal.

TEST(MmlModel, RunMatchesTheClosedFormAndSurveyVariance) {
  const Reference ref = LoadReference();
  auto db = MakeDatabase();
  // The loop stops on the change of ln L, which falls with the square of the distance to
  // the maximum: ln L changes of one rounding step (about 1e-14 here) leave θ some 1e-8
  // away, so the estimates are held to that and the criterion is drawn to the rounding.
  auto spec = MakeSpec(*db, ref.s);
  spec->Convergence = 1e-14;
  TestMml model(std::move(spec), true);
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  EXPECT_TRUE(model.IsConverged());
  const Matrix& theta = model.GetTheta();
  ASSERT_EQ(theta.GetRowCount(), 4);
  for (int j = 0; j < 4; ++j) QV_EXPECT_NEAR(theta.At(j, 0), ref.theta[static_cast<std::size_t>(j)], kStandardError);
  Matrix v;
  model.GetVarianceMatrix(v);
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      QV_EXPECT_NEAR(v.At(a, b), ref.variance[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)], kStandardError);
  EXPECT_EQ(model.GetRecordCount(), db->GetRecordCount() - 1);  // the X1-missing record is left out
  QV_EXPECT_NEAR(model.GetSigma2(), ref.theta[3] * ref.theta[3], kStandardError);
  QV_EXPECT_NEAR(model.GetCoefficient(1, 0), ref.theta[1], kStandardError);
}

// From starts far from the maximum a full step overshoots; the default rule goes back
// and halves it, so the run still climbs to the closed-form fit.
TEST(MmlModel, DefaultStepRuleHalvesOvershootingStepsAndConverges) {
  const Reference ref = LoadReference();
  const std::vector<std::vector<double>> starts{{3.0, -2.0, 2.0, 4.0}, {-1.0, 1.5, -1.0, 0.05}, {0.0, 0.0, 0.0, 8.0}};
  for (const auto& start : starts) {
    SCOPED_TRACE(start[3]);
    auto db = MakeDatabase();
    auto spec = MakeSpec(*db, ref.s);
    spec->Convergence = 1e-10;
    spec->SkipVariance = 1;
    TestMml model(std::move(spec), true);
    model.start = start;
    ASSERT_EQ(model.Run(), 0) << StatusText(model);
    EXPECT_TRUE(model.IsConverged());
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(model.GetTheta().At(j, 0), ref.theta[static_cast<std::size_t>(j)], 1e-5);
  }
}

// The per-record slots and the chunk slot add the same numbers in the same order.
TEST(MmlModel, RecordSlotsAndChunkSlotAgreeExactly) {
  const Reference ref = LoadReference();
  auto db1 = MakeDatabase();
  auto db2 = MakeDatabase();
  TestMml serial(MakeSpec(*db1, ref.s), false);
  TestMml chunks(MakeSpec(*db2, ref.s), true);
  chunks.SetThreadCount(3);
  ASSERT_EQ(serial.Run(), 0) << StatusText(serial);
  ASSERT_EQ(chunks.Run(), 0) << StatusText(chunks);
  EXPECT_EQ(serial.GetIteration(), chunks.GetIteration());
  EXPECT_EQ(serial.GetLogLikelihood(), chunks.GetLogLikelihood());
  Matrix v1, v2;
  serial.GetVarianceMatrix(v1);
  chunks.GetVarianceMatrix(v2);
  for (int a = 0; a < 4; ++a) {
    EXPECT_EQ(serial.GetTheta().At(a, 0), chunks.GetTheta().At(a, 0));
    for (int b = 0; b < 4; ++b) EXPECT_EQ(v1.At(a, b), v2.At(a, b));
  }
}

TEST(MmlModel, AddsItsContextCommandsAfterTheBase) {
  auto db = MakeDatabase();
  TestMml model(MakeSpec(*db, 0.3), true);
  std::vector<int> ids;
  std::vector<std::string> texts;
  int id = 0;
  std::string text;
  for (model.FirstCommand(); model.NextCommand(id, text) == 0;) {
    ids.push_back(id);
    texts.push_back(text);
  }
  const std::vector<int> expected{724, 720, 718, 719, 714, 717, 701, 703, 708, 711};
  EXPECT_EQ(ids, expected);
  ASSERT_EQ(texts.size(), expected.size());
  EXPECT_EQ(texts[6], "&Predicted Value");
  EXPECT_EQ(texts[7], "P&osteriors");
  EXPECT_EQ(texts[8], "&T-Tests");
  EXPECT_EQ(texts[9], "Plausible &Values");
}

// Scale 10 and location 50: the constant prints rescaled and shifted, its t from the
// rescaled values; the coefficients' t do not change with the scale.
TEST(MmlModel, ResultTableOnTheReportingScale) {
  const Reference ref = LoadReference();
  auto db = MakeDatabase();
  auto spec = MakeSpec(*db, ref.s);
  CSubtestSettings* settings = spec->GetOrAddSubtestSettings(kTestId, kSubtestId);
  ASSERT_NE(settings, nullptr);
  settings->scale = 10.0;
  settings->location = 50.0;
  TestMml model(std::move(spec), true);
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  Table& table = model.GetResultTable();
  const Matrix& theta = model.GetTheta();
  Matrix v;
  model.GetVarianceMatrix(v);
  const double df = model.GetDegreesOfFreedom();

  EXPECT_EQ(table.GetRow(3).GetCell(0)->GetText(), "Parameter Name");
  EXPECT_EQ(table.GetRow(3).GetCell(4)->GetText(), "p > |t|");
  EXPECT_EQ(table.GetRow(4).GetCell(0)->GetText(), "Constant");
  const double constant = theta.At(0, 0) * 10.0 + 50.0;
  const double constantSe = std::sqrt(v.At(0, 0)) * 10.0;
  QV_EXPECT_NEAR(table.GetRow(4).GetCell(1)->GetValue(), constant, kEstimate);
  EXPECT_FALSE(table.GetRow(4).GetCell(1)->IsEstimate());
  QV_EXPECT_NEAR(table.GetRow(4).GetCell(2)->GetValue(), constantSe, kEstimate);
  QV_EXPECT_NEAR(table.GetRow(4).GetCell(3)->GetValue(), constant / constantSe, kEstimate);
  QV_EXPECT_NEAR(table.GetRow(4).GetCell(4)->GetValue(), 2 * TailT(constant / constantSe, df), kEstimate);
  for (int k = 0; k < 2; ++k) {
    TableRow& row = table.GetRow(5 + k);
    EXPECT_EQ(row.GetCell(0)->GetText(), k == 0 ? "X1" : "X2");
    QV_EXPECT_NEAR(row.GetCell(1)->GetValue(), theta.At(k + 1, 0) * 10.0, kEstimate);
    EXPECT_TRUE(row.GetCell(1)->IsEstimate());
    EXPECT_EQ(row.GetCell(1)->GetEstimateIndex(), k + 1);
    const double t = theta.At(k + 1, 0) / std::sqrt(v.At(k + 1, k + 1));
    QV_EXPECT_NEAR(row.GetCell(3)->GetValue(), t, kEstimate);
  }
  TableRow& last = table.GetRow(7);
  EXPECT_EQ(last.GetCell(0)->GetText(), "Root MSE");
  QV_EXPECT_NEAR(last.GetCell(1)->GetValue(), theta.At(3, 0) * 10.0, kEstimate);
  QV_EXPECT_NEAR(last.GetCell(2)->GetValue(), std::sqrt(v.At(3, 3)) * 10.0, kEstimate);
  EXPECT_EQ(last.GetCell(3)->GetText(), "---");
  EXPECT_EQ(last.GetCell(4)->GetText(), "---");
}

// Model variables show their display name: the label when there is one, else the name.
TEST(MmlModel, ResultTableShowsVariableLabels) {
  auto db = MakeDatabase();
  db->GetVariable(kX1)->SetLabel("Age in years");
  TestMml model(MakeSpec(*db, 0.3), true);
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  Table& table = model.GetResultTable();
  EXPECT_EQ(table.GetRow(5).GetCell(0)->GetText(), "Age in years");
  EXPECT_EQ(table.GetRow(6).GetCell(0)->GetText(), "X2");
}

// Each way a record's likelihood cannot be formed fails the run with its own code and
// text, in the per-record slots and in the chunk slot alike.
TEST(MmlModel, FailuresCarryTheirOwnCodeAndText) {
  struct Case {
    const char* name;
    std::vector<double> start;  // (β0, β1, β2, σ)
    bool negativePoint;         // one record's point likelihood below 0
    std::int16_t code;
    std::string_view status;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"coefficient NaN", {nan, 0.0, 0.0, 1.0}, false, MmlModel::kCoefficientNotFiniteCode, msg::kCoefficientNotFinite},
      {"coefficient infinite", {0.0, INFINITY, 0.0, 1.0}, false, MmlModel::kCoefficientNotFiniteCode,
       msg::kCoefficientNotFinite},
      {"mean far beyond the grid", {1e305, 0.0, 0.0, 1.0}, false, MmlModel::kRecordNotUsableCode, msg::kRecordNotUsable},
      {"negative point likelihood", {}, true, MmlModel::kRecordNotUsableCode, msg::kRecordNotUsable},
      {"sigma below the normal range", {0.0, 0.0, 0.0, 1e-160}, false, MmlModel::kSigmaNotPositiveCode,
       msg::kSigmaOutOfRange},
  };
  for (const Case& c : cases) {
    for (const bool chunks : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (chunks ? " (chunks)" : " (records)"));
      auto db = MakeDatabase();
      auto spec = MakeSpec(*db, 0.3);
      if (c.negativePoint) {
        const CQuadrecord* slot = db->GetQuadratureSlot(db->GetCurrentSlot(0));
        ASSERT_NE(slot, nullptr);
        db->SetValue(3, slot->GetColumns()[kPoints / 2], -0.5);
      }
      TestMml model(std::move(spec), chunks);
      model.start = c.start;
      EXPECT_EQ(model.Run(), c.code);
      EXPECT_TRUE(model.IsFailed());
      EXPECT_EQ(StatusText(model), std::string(c.status));
      EXPECT_EQ(model.GetRunState(), 1);
    }
  }
}

// A record whose likelihood lies below the smallest double still counts: its point
// likelihoods are 1 at t = 8 only, the mean is 0 and σ = 0.2, so
//   ln L = ln(Δ/(σ√(2π))) - 8²/(2σ²) ≈ -800.5,
// where L itself is 0 as a double. One pass (and the variance pass) at the start values;
// the run's ln L exceeds that of the same run without the record by w ln L.
TEST(MmlModel, ARecordBelowTheSmallestLikelihoodStillCounts) {
  constexpr double sigma = 0.2;
  const double spacing = kRange / (kPoints - 1);
  const double logL = std::log(spacing / (sigma * std::sqrt(2 * std::numbers::pi))) - 64.0 / (2 * sigma * sigma);
  ASSERT_LT(logL, -800.0);
  ASSERT_EQ(std::exp(logL), 0.0);
  for (const bool chunks : {false, true}) {
    SCOPED_TRACE(chunks ? "chunks" : "records");
    double runLogL[2] = {0.0, 0.0};
    double weight = 0.0;
    for (const bool withRecord : {true, false}) {
      auto db = MakeDatabase();
      auto spec = MakeSpec(*db, 0.3);
      const CQuadrecord* slot = db->GetQuadratureSlot(db->GetCurrentSlot(0));
      ASSERT_NE(slot, nullptr);
      for (int q = 0; q < kPoints; ++q) db->SetValue(0, slot->GetColumns()[q], q == kPoints - 1 ? 1.0 : 0.0);
      if (!withRecord) db->SetValue(0, kX1, kMissing);
      weight = db->GetValue(0, kWeight);
      spec->MaxIterations = 1;
      TestMml model(std::move(spec), chunks);
      model.start = {0.0, 0.0, 0.0, sigma};
      ASSERT_EQ(model.Run(), 0) << StatusText(model);
      EXPECT_FALSE(model.IsFailed());
      runLogL[withRecord ? 0 : 1] = model.GetLogLikelihood();
    }
    QV_EXPECT_NEAR(runLogL[0] - runLogL[1], weight * logL, kEstimate);
  }
}

// The summed score of a pass is the derivative of the pass's ln L: central finite
// differences of ln L in each parameter, at a point away from the maximum, and the
// objective itself against a direct sum ln(Δ/(σ√(2π)) Σ_q φ_q p_q) over the records.
TEST(MmlModel, ScoreIsTheDerivativeOfTheObjective) {
  const std::vector<double> at{0.3, -0.4, 0.2, 0.7};
  const auto pass = [&](const std::vector<double>& theta, bool chunks, std::vector<double>* gradient) {
    auto db = MakeDatabase();
    auto spec = MakeSpec(*db, 0.3);
    spec->MaxIterations = 1;
    spec->SkipVariance = 1;
    TestMml model(std::move(spec), chunks);
    model.start = theta;
    EXPECT_EQ(model.Run(), 0) << StatusText(model);
    if (gradient != nullptr)
      for (int j = 0; j < 4; ++j) gradient->push_back(model.GetGradientSum().At(j, 0));
    return model.GetLogLikelihood();
  };
  for (const bool chunks : {false, true}) {
    SCOPED_TRACE(chunks ? "chunks" : "records");
    std::vector<double> g;
    const double logL = pass(at, chunks, &g);
    ASSERT_EQ(g.size(), 4u);
    for (int j = 0; j < 4; ++j) {
      const double fd = test::CentralDifference(
          [&](double v) {
            std::vector<double> t = at;
            t[static_cast<std::size_t>(j)] = v;
            return pass(t, chunks, nullptr);
          },
          at[static_cast<std::size_t>(j)], 1e-5);
      EXPECT_NEAR(g[static_cast<std::size_t>(j)], fd, 1e-6 * (1.0 + std::abs(fd))) << "parameter " << j;
    }
    // The objective by a direct sum over the records of the run.
    auto db = MakeDatabase();
    auto spec = MakeSpec(*db, 0.3);
    const CQuadrecord* slot = db->GetQuadratureSlot(db->GetCurrentSlot(0));
    ASSERT_NE(slot, nullptr);
    double direct = 0.0;
    const double spacing = kRange / (kPoints - 1);
    for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
      if (db->GetValue(r, kX1) == kMissing) continue;
      const double mu = at[0] + at[1] * db->GetValue(r, kX1) + at[2] * db->GetValue(r, kX2);
      double sum = 0.0;
      for (int q = 0; q < kPoints; ++q) {
        const double t = slot->GetPoint(q);
        sum += std::exp(-(t - mu) * (t - mu) / (2 * at[3] * at[3])) * db->GetValue(r, slot->GetColumns()[q]);
      }
      direct += db->GetValue(r, kWeight) * std::log(spacing / (at[3] * std::sqrt(2 * std::numbers::pi)) * sum);
    }
    QV_EXPECT_NEAR(logL, direct, kEstimate);
  }
}

// ln L and L add the same numbers; a ln L that is not finite is refused like an L that
// is not positive.
TEST(MmlModel, LogFormAccumulationMatchesTheLikelihoodForm) {
  const double g[2] = {0.5, -1.5};
  const double h[4] = {0.25, -0.75, -0.75, 2.25};
  ChunkSums fromL;
  ChunkSums fromLog;
  fromL.Reset(2, PassKind::kIteration, 0);
  fromLog.Reset(2, PassKind::kIteration, 0);
  EXPECT_EQ(StatModel::AccumulateRecord(fromL, 0.125, 2.0, g, h), 0);
  EXPECT_EQ(StatModel::AccumulateRecordLog(fromLog, std::log(0.125), 2.0, g, h), 0);
  EXPECT_EQ(fromL.logLikelihood, fromLog.logLikelihood);
  EXPECT_EQ(fromL.gradient, fromLog.gradient);
  EXPECT_EQ(fromL.hessian, fromLog.hessian);
  EXPECT_EQ(fromLog.records, 1);
  for (const double bad : {-HUGE_VAL, HUGE_VAL, std::nan("")})
    EXPECT_EQ(StatModel::AccumulateRecordLog(fromLog, bad, 1.0, g, h), StatModel::kLikelihoodNotPositiveCode);
  EXPECT_EQ(fromLog.records, 1);
}

// A step that carries σ below zero is reflected; σ = 0 ends the run.
TEST(MmlModel, ReflectsANegativeSigmaAndRefusesZero) {
  auto db = MakeDatabase();
  TestMml model(MakeSpec(*db, 0.3), true);
  ASSERT_TRUE(db->FindMatchingQuadrature(*model.GetModelSpec()));
  ASSERT_EQ(model.InitEstimation(), 0);
  model.Theta().At(3, 0) = -0.7;
  EXPECT_EQ(model.BeginIteration(), 0);
  EXPECT_EQ(model.Theta().At(3, 0), 0.7);
  model.Theta().At(3, 0) = 0.0;
  EXPECT_EQ(model.BeginIteration(), MmlModel::kSigmaNotPositiveCode);
  EXPECT_EQ(StatusText(model), "Residual standard deviation is not positive");
}

// Plausible values: names made unique from the root, labels "label_i", and each value
// M + sqrt(V) e + sqrt(E) z_i with the z_i drawn first and one e per value and record,
// in record order; records without a posterior get missing values.
TEST(MmlModel, GeneratesPlausibleValuesByTheDrawRule) {
  const Reference ref = LoadReference();
  auto db = MakeDatabase();
  TestMml model(MakeSpec(*db, ref.s), true);
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  model.SetRandomSeed(777);
  ASSERT_EQ(model.GeneratePlausibleValues(5, "plsvals", "PV"), 0);
  EXPECT_EQ(model.StatModel::GetResultTable().GetRow(1).GetCell(0)->GetText(), "Plausible values successfully created.");
  const std::vector<std::string> names{"PLSVALS", "PLSVALS0", "PLSVALS1", "PLSVALS2", "PLSVALS3"};
  std::vector<int> pv;
  for (int i = 0; i < 5; ++i) {
    const int index = db->FindVariable(names[static_cast<std::size_t>(i)]);
    ASSERT_GE(index, 0) << names[static_cast<std::size_t>(i)];
    EXPECT_EQ(db->GetVariable(index)->GetLabel(), "PV_" + std::to_string(i));
    pv.push_back(index);
  }
  const int m = db->FindVariable("~PSTM");
  const int v = db->FindVariable("~PSTV");
  const int e = db->FindVariable("~PSTSE2");
  ASSERT_GE(m, 0);
  ASSERT_GE(v, 0);
  ASSERT_GE(e, 0);

  RandomSource random(777);
  std::vector<double> z;
  for (int i = 0; i < 5; ++i) z.push_back(InverseNormalTable(random.Unit()));
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    for (int i = 0; i < 5; ++i) {
      const double draw = InverseNormalTable(random.Unit());
      const double value = db->GetValue(r, pv[static_cast<std::size_t>(i)]);
      if (db->GetValue(r, m) == kMissing) {
        EXPECT_EQ(value, kMissing) << "record " << r;
        continue;
      }
      const double expected = db->GetValue(r, m) + std::sqrt(db->GetValue(r, v)) * draw +
                              std::sqrt(db->GetValue(r, e)) * z[static_cast<std::size_t>(i)];
      QV_EXPECT_NEAR(value, expected, kEstimate);
    }
  }
  // The record with X1 missing has no posterior, so no plausible values.
  EXPECT_EQ(db->GetValue(db->GetRecordCount() - 1, m), kMissing);
  EXPECT_EQ(db->GetValue(db->GetRecordCount() - 1, pv[0]), kMissing);
  // Records with a posterior: the posterior of the normal product (see MmlKernelTest).
  const double sigma2 = model.GetSigma2();
  const double tau2 = sigma2 + ref.s * ref.s;
  for (std::int64_t r = 0; r + 1 < db->GetRecordCount(); ++r) {
    const double mu = model.GetCoefficient(0, 0) + model.GetCoefficient(1, 0) * db->GetValue(r, kX1) +
                      model.GetCoefficient(2, 0) * db->GetValue(r, kX2);
    QV_EXPECT_NEAR(db->GetValue(r, m), mu + sigma2 * (db->GetValue(r, kZ) - mu) / tau2, kEstimate);
    QV_EXPECT_NEAR(db->GetValue(r, v), sigma2 * ref.s * ref.s / tau2, kEstimate);
  }
}

// Without a grid there is nothing to integrate over: the set-up refuses the model and
// the run fails with the set-up's code and text.

// The procedure draws from its own generator, seeded from what the caller gives it: the
// values are the same whichever thread makes them, and a seed of the calling thread's
// default generator changes nothing.
TEST(MmlModel, PlausibleValuesForOneSeedAreTheSameOnAnyThread) {
  const Reference ref = LoadReference();
  auto generate = [&ref](bool otherThread, std::uint64_t threadSeed) {
    auto db = MakeDatabase();
    TestMml model(MakeSpec(*db, ref.s), true);
    EXPECT_EQ(model.Run(), 0) << StatusText(model);
    model.SetRandomSeed(4242);
    auto draw = [&] {
      SeedRandom(threadSeed);  // the thread's default generator: not the procedure's
      EXPECT_EQ(model.GeneratePlausibleValues(3, "pv", "PV"), 0);
    };
    if (otherThread) {
      std::thread worker(draw);
      worker.join();
    } else {
      draw();
    }
    std::vector<double> values;
    for (const char* name : {"PV", "PV0", "PV1"}) {
      const int index = db->FindVariable(name);
      EXPECT_GE(index, 0) << name;
      if (index < 0) continue;
      for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) values.push_back(db->GetValue(r, index));
    }
    return values;
  };
  const std::vector<double> here = generate(false, 1);
  const std::vector<double> there = generate(true, 99);
  ASSERT_EQ(here.size(), there.size());
  ASSERT_FALSE(here.empty());
  EXPECT_EQ(here, there);
  // Another seed gives other values.
  auto db = MakeDatabase();
  TestMml model(MakeSpec(*db, ref.s), true);
  ASSERT_EQ(model.Run(), 0);
  model.SetRandomSeed(4243);
  ASSERT_EQ(model.GeneratePlausibleValues(1, "pv", "PV"), 0);
  EXPECT_NE(db->GetValue(0, db->FindVariable("PV")), here[0]);
}
TEST(MmlModel, RefusesAModelWithoutQuadrature) {
  auto db = MakeDatabase();
  auto spec = MakeSpec(*db, 0.3);
  spec->Quadrecords.clear();
  TestMml model(std::move(spec), true);
  EXPECT_EQ(model.Run(), MmlModel::kRecordNotUsableCode);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_EQ(model.GetRunState(), 1);
  EXPECT_EQ(StatusText(model), std::string(msg::kNoQuadrature));
  EXPECT_FALSE(model.HasResults());
}

// List-form reading: model variables, then the design variables, of each record with
// all values present; x gets the constant first.
TEST(MmlModel, ReadsModelRecordsInListForm) {
  auto db = MakeDatabase();
  TestMml model(MakeSpec(*db, 0.3), true);
  ASSERT_TRUE(db->FindMatchingQuadrature(*model.GetModelSpec()));
  ASSERT_EQ(model.InitEstimation(), 0);
  db->Rewind();
  Matrix row;
  std::int64_t read = 0;
  while (model.ReadNextModelRecord(true, row) == 0) {
    const std::int64_t r = read++;
    ASSERT_LT(r, db->GetRecordCount() - 1);
    const double* x = model.CurrentX();
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[1], db->GetValue(r, kX1));
    EXPECT_EQ(x[2], db->GetValue(r, kX2));
    EXPECT_EQ(model.Stratum(), db->GetValue(r, kStratum));
    EXPECT_EQ(model.Psu(), db->GetValue(r, kPsu));
    EXPECT_EQ(model.Weight(), db->GetValue(r, kWeight));
  }
  EXPECT_EQ(read, db->GetRecordCount() - 1);  // the record with X1 missing is skipped
}

TEST(MmlModel, PlausibleValueFailures) {
  auto db = MakeDatabase(6);
  TestMml model(MakeSpec(*db, 0.3), true);
  ASSERT_EQ(model.Run(), 0) << StatusText(model);
  const int before = db->GetFreeDoubleSlots();
  EXPECT_EQ(model.GeneratePlausibleValues(before + 1, "pv", "PV"), -2);
  EXPECT_EQ(model.StatModel::GetResultTable().GetRow(0).GetCell(0)->GetText(), "Generate Plausible Values");
  EXPECT_EQ(model.StatModel::GetResultTable().GetRow(1).GetCell(0)->GetText(),
            "No room in database. Try closing and reopening the database");
  model.failPosteriors = true;
  EXPECT_EQ(model.GeneratePlausibleValues(1, "pv", "PV"), -1);
  EXPECT_EQ(model.StatModel::GetResultTable().GetRow(1).GetCell(0)->GetText(),
            "Failed to create plausible values.  Rerun model and try again.");
  EXPECT_LT(db->FindVariable("PV"), 0);  // no plausible-value variable is created
}

}  // namespace
}  // namespace qv
