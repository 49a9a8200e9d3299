/*
 * Checks that seeded random sources repeat their draws, that the default source is separate for
 * each thread, and that uniform, normal and digit draws follow their distributions. The
 * distribution tests draw from a locally seeded source, check each value's range, gather sums or
 * counts, and compare these with theory through the two sampling helpers. A source advances with
 * each draw, so the seed and the order and number of calls determine the sample.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <thread>
#include <vector>

#include "numerics/Random.h"

namespace qv {
namespace {

constexpr int kDraws = 1000000;

// |observed - expected| within five standard errors: with fixed seeds these tests are
// deterministic, and the margin catches a biased generator, not bad luck.
void ExpectWithinSampling(double observed, double expected, double standardError,
                          const char* what) {
  // A NaN statistic fails too, because the comparison is then false.
  EXPECT_LE(std::fabs(observed - expected), 5.0 * standardError)
      << what << ": observed " << observed << ", expected " << expected << " +- " << standardError;
}

// Treats the count as binomial, with mean np and standard deviation sqrt(np(1 - p)). For a digit,
// p = 0.1 and n = 1000000 give 100000 with deviation 300, so 1500 either way is accepted.
void ExpectCountWithinSampling(long count, double probability, long n, const char* what) {
  const double expected = probability * n;
  ExpectWithinSampling(static_cast<double>(count), expected,
                       std::sqrt(n * probability * (1.0 - probability)), what);
}

TEST(RandomSource, SameSeedReproducesTheDraws) {
  RandomSource a(20240917);
  RandomSource b(20240917);
  RandomSource c(20240918);
  bool differs = false;
  for (int i = 0; i < 1000; ++i) {
    // Kept in a variable because a second call would advance the stream. Both sources must make
    // the same calls in the same order to stay in step.
    const double u = a.Unit();
    EXPECT_EQ(u, b.Unit());
    EXPECT_EQ(a.Normal(), b.Normal());
    EXPECT_EQ(a.Value(), b.Value());
    EXPECT_EQ(a.SignedValue(), b.SignedValue());
    differs = differs || u != c.Unit();
  }
  EXPECT_TRUE(differs);

  a.Seed(5);
  const double first = a.Unit();
  a.Seed(5);
  EXPECT_EQ(a.Unit(), first);
}

TEST(RandomSource, DefaultSourceIsSeededPerThread) {
  SeedRandom(99);
  std::vector<double> mine;
  for (int i = 0; i < 5; ++i) mine.push_back(RandomUnit());

  // Another thread starts from the default seed and does not disturb this thread's
  // stream.
  std::vector<double> other;
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i) other.push_back(RandomUnit());
  });
  // The join must come before other is read: it makes the worker's writes visible here and rules
  // out a data race.
  worker.join();
  // A default-constructed source has the default seed, so it replays what the worker should have
  // drawn; the seed 99 set above applies to this thread alone.
  RandomSource fresh;
  for (double u : other) EXPECT_EQ(u, fresh.Unit());

  SeedRandom(99);
  for (double u : mine) EXPECT_EQ(RandomUnit(), u);
}

TEST(RandomSource, UniformDrawsHaveTheMomentsOfTheUnitInterval) {
  RandomSource source(1);
  double sum = 0.0;
  double sumSquares = 0.0;
  for (int i = 0; i < kDraws; ++i) {
    const double u = source.Unit();
    // Assertions stop at the first bad draw instead of reporting up to a million failures.
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    // 53 random bits: every draw is a multiple of 2^-53.
    ASSERT_EQ(std::ldexp(u, 53), std::floor(std::ldexp(u, 53)));
    sum += u;
    sumSquares += u * u;
  }
  const double mean = sum / kDraws;
  ExpectWithinSampling(mean, 0.5, std::sqrt(1.0 / 12.0 / kDraws), "uniform mean");
  // Var(U²) = 1/5 - 1/9.
  ExpectWithinSampling(sumSquares / kDraws, 1.0 / 3.0, std::sqrt((0.2 - 1.0 / 9.0) / kDraws),
                       "uniform second moment");
}

TEST(RandomSource, NormalDrawsHaveNormalMomentsAndTails) {
  RandomSource source(2);
  double sum = 0.0;
  double sumSquares = 0.0;
  long beyond2 = 0, beyond3 = 0, beyond4 = 0, positive = 0;
  for (int i = 0; i < kDraws; ++i) {
    const double z = source.Normal();
    ASSERT_TRUE(std::isfinite(z));
    sum += z;
    sumSquares += z * z;
    // Each comparison adds 0 or 1. The counts are nested: a draw beyond 4 is also counted beyond 2
    // and 3.
    beyond2 += std::fabs(z) > 2.0;
    beyond3 += std::fabs(z) > 3.0;
    beyond4 += std::fabs(z) > 4.0;
    positive += z > 0.0;
  }
  ExpectWithinSampling(sum / kDraws, 0.0, std::sqrt(1.0 / kDraws), "normal mean");
  // Var(Z²) = 2.
  ExpectWithinSampling(sumSquares / kDraws, 1.0, std::sqrt(2.0 / kDraws), "normal variance");
  // P(|Z| > k) = 2 pnorm(-k), from R.
  ExpectCountWithinSampling(beyond2, 0.045500263896358424, kDraws, "|z| > 2");
  ExpectCountWithinSampling(beyond3, 0.0026997960632601892, kDraws, "|z| > 3");
  // Only about 63 draws are expected here, with a deviation near 8, so counts from 24 to 103 pass.
  ExpectCountWithinSampling(beyond4, 6.3342483666239849e-05, kDraws, "|z| > 4");
  ExpectCountWithinSampling(positive, 0.5, kDraws, "z > 0");
}

TEST(RandomSource, DigitsAreUniform) {
  RandomSource source(3);
  std::array<long, 10> counts{};
  for (int i = 0; i < kDraws; ++i) {
    const double v = source.Value();
    ASSERT_EQ(v, std::floor(v));
    ASSERT_GE(v, 0.0);
    ASSERT_LE(v, 9.0);
    // The checks above must come first, since they keep the index within the ten slots.
    ++counts[static_cast<int>(v)];
  }
  for (long count : counts) ExpectCountWithinSampling(count, 0.1, kDraws, "digit");
}

TEST(RandomSource, SignedValuesCoverMinus19To19WithZeroTwiceAsLikely) {
  RandomSource source(4);
  std::array<long, 39> counts{};
  for (int i = 0; i < kDraws; ++i) {
    const double v = source.SignedValue();
    ASSERT_EQ(v, std::floor(v));
    ASSERT_GE(v, -19.0);
    ASSERT_LE(v, 19.0);
    // -0.0 == 0.0 is true, so only signbit can tell a negative zero, such as a minus sign applied
    // to 0 would give.
    ASSERT_FALSE(v == 0.0 && std::signbit(v));  // no negative zero
    // The offset 19 maps -19 to slot 0, zero to slot 19 and 19 to slot 38.
    ++counts[static_cast<int>(v) + 19];
  }
  for (int v = -19; v <= 19; ++v) {
    // The probabilities sum to 1: 38 non-zero values at 1/40 and zero at 1/20, as if a magnitude
    // from 0 to 19 got a random sign and both zeros fell together.
    ExpectCountWithinSampling(counts[v + 19], v == 0 ? 1.0 / 20.0 : 1.0 / 40.0, kDraws,
                              "signed value");
  }
}

}  // namespace
}  // namespace qv
