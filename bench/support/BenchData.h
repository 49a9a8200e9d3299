#pragma once

// Fixture builders shared by the benchmarks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/database/EADDatabase.h"

namespace qv {
class CQuadrecord;
class RandomSource;
}  // namespace qv

namespace qv::bench {

// One variable of a benchmark database: its name and storage type ('B', 'F' or 'D').
struct VariableShape {
  std::string name;
  char type = 'D';
};

// A database of the given variables, in that order, with `records` records allocated
// (every value missing) and no reserve for new variables.
std::unique_ptr<CEADDatabase> MakeDatabase(const std::vector<VariableShape>& variables,
                                           std::int64_t records);

// "X1" .. "Xk" for prefix 'X' and count k.
std::vector<std::string> NumberedNames(char prefix, int count);

// Predictor j (0-based) of record i in the regression benchmarks: sin(0.37 i (j + 1) + j),
// spread over [-1, 1] and nearly uncorrelated between predictors. The R scripts under
// bench/ build the same values.
double Predictor(std::int64_t i, int j);

// The survey design of the regression benchmarks: PSUs of 1,000 consecutive records, two
// PSUs to a stratum, weight 1 + (i mod 7) / 7. Fills the three columns of every record.
void FillDesign(CEADDatabase& db, int stratumColumn, int psuColumn, int weightColumn);

// Rasch responses to `subtests` subtests of `items` items each (the same item
// difficulties in every subtest, drawn from the seed), read from a dictionary and data
// file as a user's would be: G (record mod 4, the cell) in column 1, then with `design`
// a stratum STR (ten), a PSU (500 consecutive records each) and a weight W (1 to 3), then
// the items I<s>_<j>. Abilities 0.1 G - 0.15 plus a part shared by the subtests
// (correlation rho) and a part of each subtest's own.
std::unique_ptr<CEADDatabase> MakeSubtestDatabase(const std::string& name, int records, int subtests, int items,
                                                  double rho, std::uint64_t seed, bool design);

// A deterministic uniform draw for record i: the fractional part of (i + 0.5) α for an
// irrational α, which the R scripts under bench/ compute to the same bits.
double GoldenUniform(std::int64_t i, double alpha);

// The point likelihoods, on `points` equally spaced points of [minimum, minimum + range],
// of record i's answers to 20 logistic items (slope 1.7 (0.6 + 0.05 j), location
// -2 + 4 j / 19), item j answered right when GoldenUniform(i, frac(√p_j)) is below its
// probability at θ (p_j the j-th prime).
std::vector<double> GoldenPointLikelihoods(std::int64_t i, double theta, int points, double minimum, double range);

// Logistic items (slope 1.7 a_j with a_j = 0.6 + U, location b_j = 4 U - 2, drawn from
// `random` in that order) answered by simulated examinees: Answer draws a record's
// responses at θ from `random` and writes their point likelihoods on the quadrature
// slot's points into the slot's columns and the posterior mean into `latent`.
class SimulatedItems {
 public:
  SimulatedItems(const CQuadrecord& slot, int items, RandomSource& random);
  void Answer(CEADDatabase& db, std::int64_t record, double theta, int latent, RandomSource& random);

 private:
  const CQuadrecord& slot_;
  std::vector<double> a_, b_, points_, logP_;
};

}  // namespace qv::bench
