/*
 * Pools the results of M analyses, one per plausible value, into a mean vector and a variance
 * matrix, and builds the inner specifications those analyses run on. PlausibleValuesShareRecords
 * tells a caller whether one run over all plausible values can replace the M single ones, which
 * decides between the two specification builders. The collected estimates then go to
 * CombinePlausibleValues in one call. Nothing is kept between calls.
 */
#include "procedures/pv/PlausibleValueCombination.h"

#include "data/database/EADDatabase.h"
#include "data/store/Dataset.h"
#include "estimation/spec/ModelSpec.h"

namespace qv {

void CombinePlausibleValues(const std::vector<Matrix>& estimates, const Matrix& firstVariance, Matrix& mean,
                            Matrix& between, Matrix& variance) {
  const int m = static_cast<int>(estimates.size());
  const int p = m > 0 ? estimates.front().GetRowCount() : 0;
  mean = Matrix(p, 1);
  between = Matrix(p, p);
  variance = Matrix(p, p);
  if (m == 0) return;
  // For one parameter with estimates 10, 12 and 14 the mean is 12, the deviations are -2, 0 and 2,
  // between is 8 / 2 = 4, and variance is firstVariance plus (1 + 1/3) * 4, about 5.33 more.
  for (const Matrix& q : estimates) {
    for (int i = 0; i < p; ++i) mean.At(i, 0) += q.At(i, 0);
  }
  for (int i = 0; i < p; ++i) mean.At(i, 0) /= m;
  std::vector<double> d(static_cast<std::size_t>(p));
  for (const Matrix& q : estimates) {
    for (int i = 0; i < p; ++i) d[static_cast<std::size_t>(i)] = q.At(i, 0) - mean.At(i, 0);
    for (int i = 0; i < p; ++i) {
      for (int j = 0; j < p; ++j) between.At(i, j) += d[static_cast<std::size_t>(i)] * d[static_cast<std::size_t>(j)];
    }
  }
  const double divisor = m > 1 ? static_cast<double>(m - 1) : 0.0;
  const double inflation = 1.0 + 1.0 / m;
  for (int i = 0; i < p; ++i) {
    for (int j = 0; j < p; ++j) {
      between.At(i, j) /= divisor;
      variance.At(i, j) = firstVariance.At(i, j) + inflation * between.At(i, j);
    }
  }
}

std::unique_ptr<ModelSpec> MakePlausibleValueSpec(const ModelSpec& outer, int plausibleValueCount, int v) {
  auto spec = std::make_unique<ModelSpec>(outer);
  const IndexList& listed = outer.ModelVariables;
  spec->ModelVariables.Clear();
  spec->ModelVariables.Add(listed.GetAt(v));
  // With the list 7, 8, 9, 3, 4 and three plausible values, v = 1 gives the list 8, 3, 4.
  for (int i = plausibleValueCount; i < listed.GetCount(); ++i) spec->ModelVariables.Add(listed.GetAt(i));
  spec->DependentCount = 1;
  spec->SkipVariance = v > 0 ? 1 : 0;
  return spec;
}

std::unique_ptr<ModelSpec> MakeAllPlausibleValuesSpec(const ModelSpec& outer, int plausibleValueCount) {
  auto spec = std::make_unique<ModelSpec>(outer);
  spec->DependentCount = plausibleValueCount;
  spec->SkipVariance = 0;
  return spec;
}

bool PlausibleValuesShareRecords(const ModelSpec& spec, int plausibleValueCount) {
  CEADDatabase* db = spec.GetDatabase();
  if (db == nullptr || plausibleValueCount > spec.ModelVariables.GetCount()) return false;
  std::vector<int> columns;
  for (int v = 0; v < plausibleValueCount; ++v) columns.push_back(spec.ModelVariables.GetAt(v));
  const std::int64_t records = db->GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    // A record passes with none or all of the plausible values missing; the first partial record
    // settles the answer.
    int missing = 0;
    for (int c : columns) missing += db->GetValue(r, c) == kMissingValue ? 1 : 0;
    if (missing != 0 && missing != plausibleValueCount) return false;
  }
  return true;
}

}  // namespace qv
