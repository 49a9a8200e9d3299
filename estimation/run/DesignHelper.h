#pragma once

#include <memory>
#include <vector>

#include "data/store/IndexList.h"

namespace qv {

class ModelSpec;
class Varcoder;

// Design degrees of freedom per category of a cross-classification, for comparisons
// between groups. The list holds the category variables, in order. One pass over the
// run's valid records files each record's design key -- (stratum, PSU), or whichever of
// the two the design names -- under its category; a category's degrees of freedom are
// then its PSUs less its strata, counting only strata with at least two PSUs in that
// category (a stratum with a single PSU contributes no between-PSU variation).
//
//   no design variables: df = records - 1;
//   cluster variable:    df = distinct (stratum, PSU) keys - strata with 2+ PSUs
//                        (every record in one stratum without a strata variable);
//   strata only:         df = records - strata (each record is its own PSU).
class CDesignHelper : public IndexList {
 public:
  // Copies the category variables, takes the category count from the tally (not owned,
  // frozen) and makes one design tally per category with the cell limit + 1. The design
  // is read from the specification (not owned), which must outlive the helper.
  CDesignHelper(ModelSpec& spec, Varcoder& categoryTally, const IndexList& categories, int cellLimit);
  CDesignHelper(const CDesignHelper&) = delete;
  CDesignHelper& operator=(const CDesignHelper&) = delete;
  ~CDesignHelper() override;

  // Counts every category's PSUs and strata over the specification's valid records
  // (every record when the specification has no valid marks). Returns 0; -1 (nothing
  // collected) when the specification has no database. A stratum or PSU code that is
  // NaN throws QvException, as the design records refuse it.
  int Collect();

  // The strata of category c that count for its degrees of freedom: 1 without a strata
  // variable; the strata present without a cluster variable; otherwise the strata with
  // two or more PSUs in the category. 0 before Collect or outside the categories.
  int CountStrata(int c) const;
  // Degrees of freedom of category c; -1 before Collect or outside the categories.
  int GetDf(int c) const;
  // Strata counted for category c by Collect; -1 before Collect or outside.
  int GetStrataCount(int c) const;
  // -1 before Collect; df_i when i = j; 0 without a cluster variable; otherwise the
  // smallest of df_i, df_j and the PSUs the two categories share.
  int GetCommonDf(int i, int j) const;
  // Design keys of category i that also occur in category j; 0 before Collect, without
  // design variables or outside the categories.
  int CountSharedPsus(int i, int j) const;
  // Degrees of freedom for comparing categories i and j: df_i + df_j - GetCommonDf(i, j),
  // plus the shared keys when there are strata but no cluster variable; -1 before
  // Collect or outside the categories.
  int GetPairDf(int i, int j) const;

  int GetDesignVariableCount() const { return designVariableCount_; }
  bool HasCluster() const { return hasCluster_ != 0; }
  bool HasStrata() const { return hasStrata_ != 0; }
  int GetCategoryCount() const { return categoryCount_; }
  bool IsCollected() const { return collected_; }

 private:
  bool IsCategory(int c) const { return c >= 0 && c < categoryCount_; }
  // The number of distinct design keys filed under category c.
  int KeyCount(int c) const;

  int designVariableCount_ = 0;
  unsigned char hasCluster_ = 0;
  unsigned char hasStrata_ = 0;
  std::vector<int> df_;
  std::vector<int> strata_;
  ModelSpec& spec_;
  int categoryCount_ = 0;
  Varcoder& categoryTally_;
  std::vector<std::unique_ptr<Varcoder>> designTallies_;
  bool collected_ = false;
};

}  // namespace qv
