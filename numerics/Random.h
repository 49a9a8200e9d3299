#pragma once

#include <cstdint>
#include <random>

namespace qv {

// A seedable source of random numbers: the 64-bit Mersenne Twister (std::mt19937_64,
// whose output for a given seed the C++ standard fixes, so a seed reproduces its
// draws on every platform).
//
// A procedure or thread that needs its own reproducible stream owns a RandomSource.
// The free functions below draw from the calling thread's default source (one per
// thread, seeded with kDefaultSeed when the thread first draws), so a seed set with
// SeedRandom governs the draws made afterwards on the same thread and no other
// thread can disturb them.
class RandomSource {
 public:
  static constexpr std::uint64_t kDefaultSeed = 5489u;

  RandomSource() : engine_(kDefaultSeed) {}
  explicit RandomSource(std::uint64_t seed) : engine_(seed) {}

  // Restarts the stream from a seed.
  void Seed(std::uint64_t seed) { engine_.seed(seed); }

  // A uniform number in [0, 1) with 53 random bits (every multiple of 2^-53).
  double Unit();
  // A uniform whole number 0 to 9, as a double.
  double Value();
  // A whole number -19 to 19, as a double: a uniform magnitude 0 to 19 from one draw
  // and its sign from a second (negative when that draw is even), so 0 comes up twice
  // as often as any other value.
  double SignedValue();
  // A standard normal deviate: the accurate normal quantile of a uniform number in
  // (0, 1/2) with 52 random bits, its sign from a further bit; symmetric, never
  // infinite, |x| below 8.3.
  double Normal();

 private:
  std::mt19937_64 engine_;
};

// The calling thread's default source.
RandomSource& DefaultRandomSource();

// Seeds the calling thread's default source.
void SeedRandom(std::uint64_t seed);

// Draws from the calling thread's default source (see RandomSource).
double RandomUnit();
double RandomValue();
double RandomSignedValue();
double RandomNormal();

}  // namespace qv
