#include "classicstat/analysis/DifModel.h"

#include "classicstat/analysis/AnalysisItem.h"
#include "classicstat/analysis/AnalysisTexts.h"
#include "estimation/spec/ModelSpec.h"

namespace qv {

DifModel::DifModel(std::unique_ptr<ModelSpec> spec, int matchingVariable)
    : GenMantelHaenszelModel(std::move(spec)), matchingVariable_(matchingVariable) {
  // Every target category takes part however few records gave it.
  if (GetModelSpec() != nullptr) GetModelSpec()->TooFewCasesAction = 1;
}

DifModel::~DifModel() = default;

void DifModel::SetCompareToModal(bool flag) {
  ModelSpec* spec = GetModelSpec();
  if (spec != nullptr && spec->GetOptionCount() > 1) spec->GetOption(1).SetInt(flag ? 1 : 0);
}

void DifModel::PrepareSpecification() {
  GenMantelHaenszelModel::PrepareSpecification();
  GetModelSpec()->TypeCode = analysis_texts::kDifType;
}

int DifModel::OmitCategory() const {
  if (!includeOmits_) return -1;
  for (int j = 0; j < GetCategoryCount(); ++j) {
    if (GetCategoryValue(j) == omitCode_) return j;
  }
  return -1;
}

double DifModel::GetCategoryScore(int j) const {
  const double value = GetCategoryValue(j);
  if (j == OmitCategory()) return 0.0;
  const int categories = item_ != nullptr ? item_->GetCategoryCount() : GetCategoryCount();
  return value >= 0.0 && value < categories ? value : 0.0;
}

double DifModel::GetFirstCategoryCount(const double* counts) const {
  const int omit = OmitCategory();
  return counts[0] + (omit > 0 ? counts[omit] : 0.0);
}

}  // namespace qv
