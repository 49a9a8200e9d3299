#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "numerics/Matrix.h"

namespace qv {

class ModelSpec;

// Texts both plausible-value procedures use.
namespace plausible_value_texts {
// Refused before any inner run: the between variance divides by M - 1.
inline constexpr std::string_view kTooFewPlausibleValues =
    "At least two plausible values (dependent variables) are needed";
// A group that one plausible value's run has and another's lacks (records missing on
// one plausible value only); text, then the plausible value's number (from 0).
inline constexpr char kGroupMismatch[] =
    "The groups of plausible value %d differ from those of plausible value 0";  // int
}  // namespace plausible_value_texts

// The combination of M per-plausible-value estimates Q_v (each P x 1):
//   Q̄ = (1/M) Σ Q_v,
//   B = (Σ Q_v Q_v' - M Q̄ Q̄') / (M - 1),
//   V = U_1 + (1 + 1/M) B,
// with U_1 the sampling variance of the first plausible value's run only (the other
// runs do not compute theirs). B is formed from deviations from Q̄, which is the same
// sum written so that it does not lose digits when the Q_v are large and close.
// Needs M >= 2 and every Q_v and U_1 sized P.
void CombinePlausibleValues(const std::vector<Matrix>& estimates, const Matrix& firstVariance, Matrix& mean,
                            Matrix& between, Matrix& variance);

// The specification of the inner run for plausible value v: a copy of `outer` whose
// variable list is the v-th dependent variable followed by the variables listed after
// the M dependents, with one dependent variable, and the variance skipped for v > 0.
std::unique_ptr<ModelSpec> MakePlausibleValueSpec(const ModelSpec& outer, int plausibleValueCount, int v);

// The specification of one inner run over all M plausible values at once: a copy of
// `outer` with its list as it stands (the M dependents, then the other variables).
std::unique_ptr<ModelSpec> MakeAllPlausibleValuesSpec(const ModelSpec& outer, int plausibleValueCount);

// True when no record of the database holds some of the M plausible values (the first M
// listed variables) but lacks others: then every plausible value's run has the same
// valid records.
bool PlausibleValuesShareRecords(const ModelSpec& spec, int plausibleValueCount);

}  // namespace qv
