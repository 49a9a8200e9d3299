/*
 * Counts PSUs and strata within each category of a classification and derives degrees of freedom
 * from them, for one category or for a pair. Collect files the design key of a valid record in the
 * tally of its category, then stores a strata count and a df per category. The getters read those
 * results, while the pair methods also look up one category's keys in another's tally, so the
 * tallies are kept after Collect.
 */
#include "estimation/run/DesignHelper.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/run/DesignRecords.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Exceptions.h"

namespace qv {

CDesignHelper::CDesignHelper(ModelSpec& spec, Varcoder& categoryTally, const IndexList& categories,
                             int cellLimit)
    : spec_(spec), categoryTally_(categoryTally) {
  for (int i = 0; i < categories.GetCount(); ++i) Add(categories[i]);
  categoryCount_ = categoryTally.CellCount();
  designTallies_.reserve(static_cast<std::size_t>(categoryCount_));
  // The extra cell is left out at INT_MAX, where adding 1 would overflow.
  const int limit = cellLimit < INT_MAX ? cellLimit + 1 : cellLimit;
  for (int c = 0; c < categoryCount_; ++c) designTallies_.push_back(std::make_unique<Varcoder>(limit));
  df_.assign(static_cast<std::size_t>(categoryCount_), 0);
  strata_.assign(static_cast<std::size_t>(categoryCount_), 0);
  if (spec.ClusterVariable >= 0) {
    hasCluster_ = 1;
    ++designVariableCount_;
  }
  if (spec.StrataVariable >= 0) {
    hasStrata_ = 1;
    ++designVariableCount_;
  }
}

CDesignHelper::~CDesignHelper() = default;

int CDesignHelper::Collect() {
  // Cleared first, so that a missing database or an exception part way leaves GetDf and
  // GetStrataCount answering -1 even after an earlier successful pass.
  collected_ = false;
  if (designVariableCount_ == 0) {
    for (int c = 0; c < categoryCount_; ++c) {
      // With no design the category tally already holds the record counts, so neither the database
      // nor the design tallies are needed.
      df_[static_cast<std::size_t>(c)] = categoryTally_.CellFrequency(c) - 1;
      strata_[static_cast<std::size_t>(c)] = 1;
    }
    collected_ = true;
    return 0;
  }

  CEADDatabase* db = spec_.GetDatabase();
  if (db == nullptr) return -1;
  // Without marks every record is valid, as in the run loop's record pass.
  const BitVector& valid = spec_.ValidMarks;
  const bool marked = valid.GetSize() != 0;
  for (auto& tally : designTallies_) tally->Init(designVariableCount_, -1);

  const int strataColumn = spec_.StrataVariable;
  const int clusterColumn = spec_.ClusterVariable;
  const int categoryVariables = GetCount();
  // Never empty, so that a tally of no category variables is still given a key.
  std::vector<double> categoryKey(static_cast<std::size_t>(std::max(categoryVariables, 1)), 0.0);
  double designKey[2] = {0.0, 0.0};
  const int weightColumn = spec_.WeightVariable;
  db->Rewind();
  // The marks may cover fewer records than the database holds; records past their end are not
  // counted.
  const std::int64_t n = marked ? std::min<std::int64_t>(db->GetRecordCount(), static_cast<std::int64_t>(valid.GetSize()))
                                : db->GetRecordCount();
  for (std::int64_t r = 0; r < n; ++r) {
    if (marked && !valid.Test(static_cast<std::size_t>(r))) continue;
    const double stratum = strataColumn >= 0 ? db->GetValue(r, strataColumn) : 1.0;
    const double psu = clusterColumn >= 0 ? db->GetValue(r, clusterColumn) : static_cast<double>(r + 1);
    // As in the design records: a NaN code would be a key no other code equals, so it
    // is refused rather than counted as a PSU or stratum of its own. (The dataset stores
    // NaN as missing, so this guards other sources of values.)
    if (std::isnan(stratum) || std::isnan(psu)) throw QvException(design_messages::kInvalidCode);
    const double weight = spec_.HasWeight() ? db->GetValue(r, weightColumn) : 1.0;
    for (int j = 0; j < categoryVariables; ++j) {
      categoryKey[static_cast<std::size_t>(j)] = db->GetValue(r, GetAt(j));
    }
    const int c = categoryTally_.FindCell(categoryKey.data());
    if (!IsCategory(c)) continue;
    int k = 0;
    // The key is packed from the front: with a cluster variable alone the PSU is designKey[0]. Its
    // length then equals the designVariableCount_ given to Init.
    if (hasStrata_ != 0) designKey[k++] = stratum;
    if (hasCluster_ != 0) designKey[k++] = psu;
    designTallies_[static_cast<std::size_t>(c)]->Add(designKey, weight);
  }
  for (auto& tally : designTallies_) tally->MakeVector();

  for (int c = 0; c < categoryCount_; ++c) {
    const auto i = static_cast<std::size_t>(c);
    strata_[i] = CountStrata(c);
    const Varcoder& tally = *designTallies_[i];
    // With clusters a PSU counts once however many records it has; without them the units come
    // from the tally's total, since distinct keys would count strata.
    const int units = hasCluster_ != 0 ? KeyCount(c) : static_cast<int>(tally.TotalFrequency());
    df_[i] = units - strata_[i];
  }
  collected_ = true;
  return 0;
}

// Does not check c; the callers make sure that it is a category.
int CDesignHelper::KeyCount(int c) const {
  return designTallies_[static_cast<std::size_t>(c)]->GetCells().GetCount();
}

int CDesignHelper::CountStrata(int c) const {
  if (!IsCategory(c)) return 0;
  if (hasStrata_ == 0) return 1;
  if (hasCluster_ == 0) return KeyCount(c);
  // Keys are (stratum, PSU) in ascending order, so a stratum's PSUs are adjacent.
  const Varcoder& tally = *designTallies_[static_cast<std::size_t>(c)];
  const int cells = KeyCount(c);
  int counted = 0;
  int run = 0;
  double previous = 0.0;
  double key[2];
  for (int i = 0; i < cells; ++i) {
    tally.GetCellKey(i, key);
    // The test of i keeps a first stratum coded 0 from matching the initial value of previous.
    if (i > 0 && key[0] == previous) {
      ++run;
    } else {
      run = 1;
    }
    // Reached once per stratum, at its second PSU. Keys (1,1) (1,2) (2,5) (3,1) (3,4) (3,9) count
    // strata 1 and 3, so the result is 2.
    if (run == 2) ++counted;
    previous = key[0];
  }
  return counted;
}

int CDesignHelper::GetDf(int c) const {
  if (!collected_ || !IsCategory(c)) return -1;
  return df_[static_cast<std::size_t>(c)];
}

int CDesignHelper::GetStrataCount(int c) const {
  if (!collected_ || !IsCategory(c)) return -1;
  return strata_[static_cast<std::size_t>(c)];
}

int CDesignHelper::GetCommonDf(int i, int j) const {
  if (!collected_ || !IsCategory(i) || !IsCategory(j)) return -1;
  if (i == j) return GetDf(i);
  if (hasCluster_ == 0) return 0;
  // For two categories observed in the same 5 PSUs of one stratum, the dfs are 4 and 4 and the
  // shared PSUs 5, so the common df is 4 and GetPairDf gives 4 + 4 - 4 = 4.
  return std::min({GetDf(i), GetDf(j), CountSharedPsus(i, j)});
}

int CDesignHelper::CountSharedPsus(int i, int j) const {
  // Without design variables Collect returns before the design tallies are set up, so they must
  // not be read here.
  if (!collected_ || designVariableCount_ == 0 || !IsCategory(i) || !IsCategory(j)) return 0;
  const Varcoder& from = *designTallies_[static_cast<std::size_t>(i)];
  Varcoder& in = *designTallies_[static_cast<std::size_t>(j)];
  const int cells = KeyCount(i);
  int shared = 0;
  double key[2];
  for (int k = 0; k < cells; ++k) {
    from.GetCellKey(k, key);
    if (in.FindCell(key) >= 0) ++shared;
  }
  return shared;
}

int CDesignHelper::GetPairDf(int i, int j) const {
  if (!collected_ || !IsCategory(i) || !IsCategory(j)) return -1;
  int df = GetDf(i) + GetDf(j) - GetCommonDf(i, j);
  // Here the keys are strata, and a stratum present in both categories was subtracted twice. With
  // 10 and 8 records in 3 strata each, 2 of them shared, 7 + 5 + 2 = 14, which is 18 records less
  // 4 distinct strata.
  if (hasStrata_ != 0 && hasCluster_ == 0) df += CountSharedPsus(i, j);
  return df;
}

}  // namespace qv
