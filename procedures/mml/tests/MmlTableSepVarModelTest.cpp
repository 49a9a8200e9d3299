#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "procedures/mml/MmlTableSepVarModel.h"
#include "procedures/mml/tests/MmlMeansFixture.h"

namespace qv {
namespace {

using namespace test;

// Estimates (six means, six standard deviations), ln L and the sandwich variance
// against R's optim of the same objective with svytotal's design variance.
TEST(MmlTableSepVarModel, RunMatchesTheOptimReference) {
  auto db = MakeMeansDatabase();
  MmlTableSepVarModel model(MakeMeansSpec(*db, {kACol, kBCol}));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  EXPECT_TRUE(model.IsConverged());
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 23);
  const MeansReference ref = LoadMeansReference("sepvar_ab");
  const Matrix& theta = model.GetTheta();
  ASSERT_EQ(theta.GetRowCount(), 12);
  for (int j = 0; j < 12; ++j) QV_EXPECT_NEAR(theta.At(j, 0), ref.theta[static_cast<std::size_t>(j)], kOptimEstimate);
  QV_EXPECT_NEAR(model.GetLogLikelihood(), ref.logLikelihood, (Tolerance{1e-10, 0.0}));
  Matrix v;
  model.GetVarianceMatrix(v);
  for (int a = 0; a < 12; ++a)
    for (int b = 0; b < 12; ++b)
      QV_EXPECT_NEAR(v.At(a, b), ref.variance[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)],
                     (Tolerance{1e-5, 1e-9}));
  EXPECT_EQ(model.GetSigma2(), MmlKernel::kMissing);  // no single σ
  for (int c = 0; c < 6; ++c)
    QV_EXPECT_NEAR(model.GetCellVariance(c), ref.theta[static_cast<std::size_t>(6 + c)] * ref.theta[static_cast<std::size_t>(6 + c)],
                   kOptimEstimate);
}

// Starting values with negative standard deviations are the same model (σ enters as σ²):
// they are turned positive at the start of the pass and the run reaches R's fit.
class NegativeStart : public MmlTableSepVarModel {
 public:
  using MmlTableSepVarModel::MmlTableSepVarModel;
  void SetStartValues() override {
    MmlTableSepVarModel::SetStartValues();
    for (int c = 0; c < CellCount(); c += 2) Theta().At(CellCount() + c, 0) = -1.0;
  }
};

TEST(MmlTableSepVarModel, NegativeSigmasAreReflected) {
  auto db = MakeMeansDatabase();
  NegativeStart model(MakeMeansSpec(*db, {kACol, kBCol}));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  const MeansReference ref = LoadMeansReference("sepvar_ab");
  for (int j = 0; j < 12; ++j) QV_EXPECT_NEAR(model.GetTheta().At(j, 0), ref.theta[static_cast<std::size_t>(j)], kOptimEstimate);
}

TEST(MmlTableSepVarModel, PosteriorsUseTheCellsOwnSigma) {
  auto db = MakeMeansDatabase();
  MmlTableSepVarModel model(MakeMeansSpec(*db, {kACol, kBCol}));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  ASSERT_EQ(model.CreatePosteriorVariables("M", "V", "E", 'D', 1), 0);
  const int m = db->FindVariable("M"), v = db->FindVariable("V"), e = db->FindVariable("E");
  const auto ref = LoadPosteriors("sepvar_ab");
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    SCOPED_TRACE(r);
    const auto& row = ref[static_cast<std::size_t>(r)];
    QV_EXPECT_NEAR(db->GetValue(r, m), row[0], (Tolerance{1e-6, 1e-8}));
    QV_EXPECT_NEAR(db->GetValue(r, v), row[1], (Tolerance{1e-6, 1e-8}));
    QV_EXPECT_NEAR(db->GetValue(r, e), row[2], (Tolerance{1e-5, 1e-10}));
  }
}

// Separate variances need 15 records per cell under either choice: "Abort" ends the run
// with the minimum of 15 in its text.
TEST(MmlTableSepVarModel, CellsUnderFifteenAbortTheRun) {
  auto db = MakeMeansDatabase();
  MmlTableSepVarModel model(MakeMeansSpec(*db, {kACol, kCCol}, 0));
  EXPECT_NE(model.Run(), 0);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_EQ(StatusOf(model),
            "Run aborted.  At least one category had 15 or fewer observations.  The model is unlikely to converge");
}

TEST(MmlTableSepVarModel, ParameterLabelsNameTheCell) {
  auto db = MakeMeansDatabase();
  MmlTableSepVarModel model(MakeMeansSpec(*db, {kACol, kBCol}));
  ASSERT_EQ(model.Run(), 0) << StatusOf(model);
  struct Case {
    int index;
    const char* label;
  };
  auto value = [&](int variable, double x) { return db->FormatValue(variable, x); };
  for (const Case& c : {Case{0, "Mean. A=1, B=1"}, Case{5, "Mean. A=2, B=3"}, Case{6, "Std. Dev. A=1, B=1"},
                        Case{10, "Std. Dev. A=2, B=2"}}) {
    // The values as the database formats them (no value labels here).
    std::string expected = c.label;
    for (const char* digit : {"1", "2", "3"}) {
      for (std::size_t at = expected.find(std::string("=") + digit); at != std::string::npos;
           at = expected.find(std::string("=") + digit, at + 2)) {
        const std::string formatted = value(kACol, std::stod(digit));
        expected.replace(at + 1, 1, formatted);
        at += formatted.size() - 1;
      }
    }
    EXPECT_EQ(model.NewParameterLabel(c.index), expected);
  }
}

}  // namespace
}  // namespace qv
