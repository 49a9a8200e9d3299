#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "numerics/NormalDistribution.h"
#include "procedures/common/LinkFunctions.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

// Values of R (pnorm and plogis in log form) far into both tails.
constexpr test::Tolerance kLinkValue{1e-14, 0.0};
// Two forms of one function meeting at a point.
constexpr test::Tolerance kSeam{1e-14, 0.0};

TEST(LinkFunctions, MatchRInBothTails) {
  const auto rows = test::ReadReferenceTable(test::TestDataPath("procedures/reference/links.txt"));
  ASSERT_GE(rows.size(), 10u);
  for (const auto& r : rows) {
    SCOPED_TRACE(r[0]);
    const double t = r[0];
    QV_EXPECT_NEAR(LogNormalCdf(t), r[1], kLinkValue);
    QV_EXPECT_NEAR(NormalMillsRatio(t), r[2], kLinkValue);
    QV_EXPECT_NEAR(LogSigmoid(t), r[3], kLinkValue);
    QV_EXPECT_NEAR(Sigmoid(t), r[4], kLinkValue);
  }
}

TEST(LinkFunctions, MillsRatioIsContinuousWhereItsFormChanges) {
  // Either side of -30 the ratio comes from a different form; the two meet.
  const double below = NormalMillsRatio(std::nextafter(-30.0, -31.0));
  const double at = NormalMillsRatio(-30.0);
  QV_EXPECT_NEAR(below, at, kSeam);
  QV_EXPECT_NEAR(LogNormalCdf(std::nextafter(-30.0, -31.0)), LogNormalCdf(-30.0), kSeam);
}

struct TermsCase {
  double eta;
  bool success;
};
// Readable test names: the linear predictor and the response.
void PrintTo(const TermsCase& c, std::ostream* out) {
  *out << "eta " << c.eta << (c.success ? " success" : " failure");
}

class RecordTerms : public ::testing::TestWithParam<TermsCase> {};

// The textbook forms, where they hold, against the tail-safe ones.
constexpr test::Tolerance kClose{1e-13, 1e-300};

TEST_P(RecordTerms, AreFiniteAndAgreeWithPlainFormulasWhereThoseHold) {
  const TermsCase c = GetParam();
  const BinaryRecordTerms logit = LogitLink::Evaluate(c.eta, c.success);
  const BinaryRecordTerms probit = ProbitLink::Evaluate(c.eta, c.success);
  for (const BinaryRecordTerms& terms : {logit, probit}) {
    EXPECT_TRUE(std::isfinite(terms.logLikelihood));
    EXPECT_TRUE(std::isfinite(terms.score));
    EXPECT_TRUE(std::isfinite(terms.information));
    EXPECT_GE(terms.information, 0.0);
    EXPECT_LE(terms.logLikelihood, 0.0);
  }
  if (std::fabs(c.eta) < 5.0) {
    // In the middle the textbook forms are exact enough to compare with.
    const double p = 1.0 / (1.0 + std::exp(-c.eta));
    const double s = c.success ? 1.0 : 0.0;
    QV_EXPECT_NEAR(logit.logLikelihood, std::log(c.success ? p : 1.0 - p), kClose);
    QV_EXPECT_NEAR(logit.score, s - p, kClose);
    QV_EXPECT_NEAR(logit.information, std::exp(c.eta) / ((1.0 + std::exp(c.eta)) * (1.0 + std::exp(c.eta))), kClose);
    const double phi = NormalPdf(c.eta);
    const double cdf = NormalCdf(c.eta);
    const double q = c.success ? 1.0 : -1.0;
    QV_EXPECT_NEAR(probit.logLikelihood, std::log(NormalCdf(q * c.eta)), kClose);
    QV_EXPECT_NEAR(probit.score, q * phi / NormalCdf(q * c.eta), kClose);
    QV_EXPECT_NEAR(probit.information, phi * phi / (cdf * (1.0 - cdf)), kClose);
  }
}

INSTANTIATE_TEST_SUITE_P(Predictors, RecordTerms,
                         ::testing::Values(TermsCase{0.0, true}, TermsCase{0.0, false}, TermsCase{1.3, true},
                                           TermsCase{-2.2, false}, TermsCase{-7.5, true}, TermsCase{9.0, false},
                                           TermsCase{-800.0, true}, TermsCase{800.0, false},
                                           TermsCase{800.0, true}, TermsCase{-1e6, true}));

TEST(LinkFunctions, HandValuesOfTheProbit) {
  // y = 1 at eta = 0: L = 0.5 and the score factor phi(0) / Phi(0) = 2 / sqrt(2 pi); the
  // information weight there is phi(0)^2 / 0.25 = 2 / pi.
  const BinaryRecordTerms terms = ProbitLink::Evaluate(0.0, true);
  QV_EXPECT_NEAR(terms.logLikelihood, std::log(0.5), test::tol::kLinearAlgebra);
  QV_EXPECT_NEAR(terms.score, 2.0 / std::sqrt(2.0 * std::numbers::pi), test::tol::kLinearAlgebra);
  QV_EXPECT_NEAR(terms.information, 2.0 / std::numbers::pi, test::tol::kLinearAlgebra);
}

}  // namespace
}  // namespace qv
