#include "classicstat/analysis/ItemDescriptivesModel.h"

#include <cmath>
#include <limits>

#include "classicstat/analysis/AnalysisItem.h"
#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/analysis/AnalysisTexts.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/NormalDistribution.h"

namespace qv {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

ItemDescriptivesModel::ItemDescriptivesModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : RobustDescriptivesModel(std::move(spec), status) {}

ItemDescriptivesModel::~ItemDescriptivesModel() = default;

void ItemDescriptivesModel::Configure(const AnalysisItem& item, const AnalysisSpec& spec) {
  item_ = &item;
  key_ = item.GetCorrectCode();
  omit_ = item.GetOmitCode();
  options_ = item.GetCodeCount();
  codeStart_ = item.GetCodeStart();
  cr_ = !item.IsMC();
  adjusted_ = spec.options.adjPolyserial || spec.options.adjDistractorPolyserial;
  proportion_ = spec.options.pctAsRaw;
  criterion_ = spec.GetDifStratifier().index;
  categories_ = cr_ ? item.GetCategoryCount() : options_;
}

int ItemDescriptivesModel::GetColumnCount() const {
  return (cr_ ? categories_ + 3 : categories_ + 2) + (adjusted_ ? 1 : 0);
}

int ItemDescriptivesModel::GroupColumn() const { return GetModelSpec()->ModelVariables.GetCount(); }

void ItemDescriptivesModel::PrepareSpecification() {
  RobustDescriptivesModel::PrepareSpecification();
  ModelSpec& spec = *GetModelSpec();
  spec.TypeCode = analysis_texts::kItemDescriptivesType;
  spec.Quadrecords.clear();
  spec.NoConstant = 1;
  spec.ParameterCount = static_cast<std::int16_t>(GetColumnCount());
}

void ItemDescriptivesModel::GatherColumns(std::vector<int>& columns) const {
  const ModelSpec& spec = *GetModelSpec();
  columns.push_back(spec.ModelVariables.GetAt(0));
  columns.push_back(spec.ModelVariables.GetAt(1));
  columns.push_back(totalPoints_ >= 0 ? totalPoints_ : spec.ModelVariables.GetAt(1));
  columns.push_back(criterion_ >= 0 ? criterion_ : spec.ModelVariables.GetAt(1));
}

std::int16_t ItemDescriptivesModel::InitEstimation() {
  ModelSpec& spec = *GetModelSpec();
  if (item_ != nullptr) {
    if (spec.GetDatabase() != nullptr) item_->MarkUsableRecords(*spec.GetDatabase(), spec.ValidMarks, criterion_);
    categories_ = cr_ ? item_->GetCategoryCount() : options_;
    // The columns of the valid codes, read on the pass's threads.
    categoryOfCode_.assign(static_cast<std::size_t>(options_), 0);
    for (int i = 0; i < options_; ++i) {
      categoryOfCode_[static_cast<std::size_t>(i)] = cr_ ? item_->GetCategoryIndex(codeStart_ + i) : i;
    }
  }
  return RobustDescriptivesModel::InitEstimation();
}

std::int16_t ItemDescriptivesModel::Run() {
  means_.clear();
  const std::int16_t rc = RobustDescriptivesModel::Run();
  if (rc != 0) return rc;
  const int p = GetColumnCount();
  for (int c = 0; c < p; ++c) means_.push_back(GetTheta().At(c, 0));
  GetVarianceMatrix(variance_);
  GetCovariance(covariance_);
  return rc;
}

void ItemDescriptivesModel::RowValues(std::int64_t, const double* row, int, double* out) const {
  const double x = row[0];
  const int columns = GetColumnCount();
  for (int c = 0; c < columns; ++c) out[c] = 0.0;
  double s = 0.0;
  const bool valid = x >= codeStart_ && x < codeStart_ + options_ && x != omit_;
  if (!valid) {
    out[categories_] = 1.0;
  } else {
    const int position = static_cast<int>(x) - codeStart_;
    if (cr_) {
      const int d = categoryOfCode_[static_cast<std::size_t>(position)];
      out[0] = d == 0 ? 1.0 : 0.0;
      for (int k = 1; k < categories_; ++k) out[k] = d >= k ? 1.0 : 0.0;
      out[categories_ + 1] = d;
      s = d;
    } else {
      out[position] = 1.0;
      s = x == key_ ? 1.0 : 0.0;
    }
  }
  const int matching = GetMatchingColumn();
  if (criterion_ >= 0) {
    out[matching] = row[3];
    if (adjusted_) out[matching + 1] = row[3];
  } else {
    out[matching] = row[1];
    if (adjusted_) out[matching + 1] = row[1] - (proportion_ ? s / row[2] : s);
  }
}

double ItemDescriptivesModel::GetColumnMean(int column, double* se) const {
  if (column < 0 || static_cast<std::size_t>(column) >= means_.size()) {
    if (se != nullptr) *se = kNaN;
    return kNaN;
  }
  if (se != nullptr) *se = std::sqrt(variance_.At(column, column));
  return means_[static_cast<std::size_t>(column)];
}

double ItemDescriptivesModel::GetOptionPercent(int code, double* se) const {
  if (code == omit_) return GetColumnMean(GetOmitColumn(), se);
  if (item_ == nullptr) return GetColumnMean(code - codeStart_, se);
  return GetColumnMean(item_->GetCategoryIndex(code), se);
}

double ItemDescriptivesModel::GetScoreSD() const {
  if (means_.empty()) return kNaN;
  return std::sqrt(S(GetScoreColumn(), GetScoreColumn()));
}

double ItemDescriptivesModel::GetCorrelation(int a, bool adjusted) const {
  const int m = GetMatchingColumn() + (adjusted ? 1 : 0);
  if (means_.empty() || a < 0 || a >= GetColumnCount() || (adjusted && !adjusted_)) return kNaN;
  return S(a, m) / std::sqrt(S(a, a) * S(m, m));
}

double ItemDescriptivesModel::GetColumnBiserial(int a, bool adjusted) const {
  const double r = GetCorrelation(a, adjusted);
  const double p = GetColumnMean(a, nullptr);
  return r * std::sqrt(S(a, a)) / NormalPdf(InverseNormal(p));
}

double ItemDescriptivesModel::GetOptionBiserial(int code, bool adjusted) const {
  return GetColumnBiserial(code - codeStart_, adjusted);
}

double ItemDescriptivesModel::GetPolyserial(bool adjusted) const {
  if (!cr_ || means_.empty()) return kNaN;
  const int y = GetScoreColumn();
  const int n = categories_;
  // An omitted response scores 0, so it joins category 0 below the first threshold.
  double density = 0.0;
  for (int k = 1; k < n; ++k) {
    const double tau = k == 1 ? InverseNormal(means_[0] + means_[static_cast<std::size_t>(GetOmitColumn())])
                              : InverseNormal(1.0 - means_[static_cast<std::size_t>(k)]);
    density += NormalPdf(tau);
  }
  return GetCorrelation(y, adjusted) * std::sqrt(S(y, y)) / density;
}

}  // namespace qv
