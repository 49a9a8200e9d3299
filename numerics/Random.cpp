#include "numerics/Random.h"

#include "numerics/NormalDistribution.h"

namespace qv {
namespace {

constexpr double kTwoToMinus53 = 1.0 / 9007199254740992.0;  // 2^-53
constexpr std::uint64_t kLow52Bits = (std::uint64_t{1} << 52) - 1;

}  // namespace

double RandomSource::Unit() { return static_cast<double>(engine_() >> 11) * kTwoToMinus53; }

double RandomSource::Value() {
  // The top 53 bits scaled to 0..9: every digit has probability 1/10 to within 2^-53.
  return static_cast<double>(((engine_() >> 11) * 10) >> 53);
}

double RandomSource::SignedValue() {
  const auto magnitude = static_cast<double>(((engine_() >> 11) * 20) >> 53);
  const bool negative = (engine_() & 1) == 0;
  return negative && magnitude != 0.0 ? -magnitude : magnitude;
}

double RandomSource::Normal() {
  const std::uint64_t bits = engine_();
  // (k + 1/2) 2^-53 for k below 2^52 lies strictly inside (0, 1/2), so the quantile is
  // finite; the top bit chooses the half.
  const double u = (static_cast<double>(bits & kLow52Bits) + 0.5) * kTwoToMinus53;
  const double x = InverseNormal(u);
  return (bits >> 63) != 0 ? -x : x;
}

RandomSource& DefaultRandomSource() {
  thread_local RandomSource source;
  return source;
}

void SeedRandom(std::uint64_t seed) { DefaultRandomSource().Seed(seed); }

double RandomUnit() { return DefaultRandomSource().Unit(); }

double RandomValue() { return DefaultRandomSource().Value(); }

double RandomSignedValue() { return DefaultRandomSource().SignedValue(); }

double RandomNormal() { return DefaultRandomSource().Normal(); }

}  // namespace qv
