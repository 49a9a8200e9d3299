#pragma once

#include <memory>

#include "procedures/design/GenMantelHaenszelModel.h"

namespace qv {

class AnalysisItem;

// Differential functioning of one item for one grouping variable: the generalized
// Mantel-Haenszel procedure on the item's scored responses. The specification lists
// the item's DIF target column (the score of each usable response, or the omit code for
// an omit when omits are included; see AnalysisItem::WriteDifTargets), then the
// grouping variable, and stratifies by the matching variable of its "By" list.
//
// What it changes in the base: the score of a target category for the standardized mean
// difference is taken from the category's value (the omit category scores 0), so a
// score that no record of the analysis gave does not shift the scores of those above
// it; and the base response of the odds ratio (the wrong answer) is the first target
// category together with the omit category.
class DifModel : public GenMantelHaenszelModel {
 public:
  DifModel(std::unique_ptr<ModelSpec> spec, int matchingVariable);
  ~DifModel() override;

  void SetItem(const AnalysisItem* item) { item_ = item; }
  void SetOmitTreatment(int omitCode, bool include) {
    omitCode_ = omitCode;
    includeOmits_ = include;
  }
  void SetCompareToModal(bool flag);
  // The stratifier the records are matched on, -1 for the raw score.
  int GetMatchingVariable() const { return matchingVariable_; }

  void PrepareSpecification() override;
  double GetCategoryScore(int j) const override;
  double GetFirstCategoryCount(const double* counts) const override;

 private:
  // The target category of the omit code, -1 when omits are not a category.
  int OmitCategory() const;

  const AnalysisItem* item_ = nullptr;
  int omitCode_ = 8;
  bool includeOmits_ = false;
  int matchingVariable_ = -1;
};

}  // namespace qv
