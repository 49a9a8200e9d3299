#include "classicstat/analysis/CategoryMeansModel.h"

#include <cfloat>
#include <cmath>

#include "classicstat/analysis/AnalysisItem.h"
#include "estimation/spec/ModelSpec.h"

namespace qv {

CategoryMeansModel::CategoryMeansModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : RobustDescriptivesModel(std::move(spec), status) {}

CategoryMeansModel::~CategoryMeansModel() = default;

std::int16_t CategoryMeansModel::InitEstimation() {
  ModelSpec& spec = *GetModelSpec();
  if (item_ != nullptr && spec.GetDatabase() != nullptr) item_->MarkUsableRecords(*spec.GetDatabase(), spec.ValidMarks, -1);
  return RobustDescriptivesModel::InitEstimation();
}

std::int16_t CategoryMeansModel::Run() {
  keys_.clear();
  weights_.clear();
  means_.clear();
  records_.clear();
  const std::int16_t rc = RobustDescriptivesModel::Run();
  if (rc != 0) return rc;
  const int groups = RobustDescriptivesModel::GetGroupCount();
  GetVarianceMatrix(variance_);
  for (int g = 0; g < groups; ++g) {
    const double* key = GetGroupKey(g);
    keys_.push_back(key != nullptr ? key[0] : DBL_MAX);
    weights_.push_back(GetGroupWeight(g));
    means_.push_back(GetTheta().At(g, 0));
    records_.push_back(GetGroupRecords(g));
  }
  return rc;
}

int CategoryMeansModel::FindResponseGroup(double value) const {
  for (std::size_t g = 0; g < keys_.size(); ++g) {
    if (keys_[g] == value) return static_cast<int>(g);
  }
  return -1;
}

void CategoryMeansModel::SetCodes(std::vector<int> codes) {
  map_.Reset(std::move(codes));
  const std::vector<int>& sorted = map_.GetCodes();
  codeGroup_.assign(sorted.size(), -1);
  codeWeight_.assign(sorted.size(), 0.0);
  codeMean_.assign(sorted.size(), 0.0);
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const int g = FindResponseGroup(sorted[i]);
    if (g < 0) continue;
    codeGroup_[i] = g;
    codeWeight_[i] = weights_[static_cast<std::size_t>(g)];
    codeMean_[i] = means_[static_cast<std::size_t>(g)];
  }
}

int CategoryMeansModel::DropUnusedCodes() {
  std::vector<int> collected;
  bool firstUsed = false;
  const std::vector<int>& codes = map_.GetCodes();
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codeGroup_[i] < 0) {
      collected.push_back(codes[i]);
    } else if (!firstUsed) {
      collected.push_back(codes[i]);
      firstUsed = true;
    }
  }
  if (collected.size() > 1) map_.Merge(collected);
  return map_.GetGroupCount();
}

void CategoryMeansModel::Members(int group, std::vector<int>& members) const {
  members.clear();
  const std::vector<int>& codes = map_.GetCodes();
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (map_.GetGroup(codes[i]) == group && codeGroup_[i] >= 0) members.push_back(static_cast<int>(i));
  }
}

double CategoryMeansModel::GetCategoryMean(int group) const {
  std::vector<int> members;
  Members(group, members);
  double w = 0.0;
  double sum = 0.0;
  for (const int c : members) {
    w += codeWeight_[static_cast<std::size_t>(c)];
    sum += codeWeight_[static_cast<std::size_t>(c)] * codeMean_[static_cast<std::size_t>(c)];
  }
  return sum / w;
}

double CategoryMeansModel::GetCategoryMeanCovariance(int a, int b) const {
  std::vector<int> ma;
  std::vector<int> mb;
  Members(a, ma);
  Members(b, mb);
  double wa = 0.0;
  double wb = 0.0;
  for (const int c : ma) wa += codeWeight_[static_cast<std::size_t>(c)];
  for (const int c : mb) wb += codeWeight_[static_cast<std::size_t>(c)];
  double sum = 0.0;
  for (const int c : ma) {
    for (const int d : mb) {
      sum += codeWeight_[static_cast<std::size_t>(c)] * codeWeight_[static_cast<std::size_t>(d)] *
             variance_.At(codeGroup_[static_cast<std::size_t>(c)], codeGroup_[static_cast<std::size_t>(d)]);
    }
  }
  return sum / (wa * wb);
}

double CategoryMeansModel::GetCategoryMeanVariance(int group) const { return GetCategoryMeanCovariance(group, group); }

double CategoryMeansModel::GetMeanDifferenceZ(int a, int b) const {
  const double v = GetCategoryMeanVariance(a) + GetCategoryMeanVariance(b) - 2.0 * GetCategoryMeanCovariance(a, b);
  return (GetCategoryMean(a) - GetCategoryMean(b)) / std::sqrt(v);
}

void CategoryMeansModel::MergeCategories(int a, int b) {
  std::vector<int> codes = map_.GetCodesOfGroup(a);
  const std::vector<int> more = map_.GetCodesOfGroup(b);
  codes.insert(codes.end(), more.begin(), more.end());
  map_.Merge(codes);
}

double CategoryMeansModel::GetCodeMean(int position, double* se) const {
  const auto i = static_cast<std::size_t>(position);
  if (position < 0 || i >= codeGroup_.size() || codeGroup_[i] < 0) {
    if (se != nullptr) *se = 0.0;
    return 0.0;
  }
  const int g = codeGroup_[i];
  if (se != nullptr) *se = std::sqrt(variance_.At(g, g));
  return codeMean_[i];
}

double CategoryMeansModel::GetCodeWeight(int code) const {
  const int g = FindResponseGroup(code);
  return g >= 0 ? weights_[static_cast<std::size_t>(g)] : 0.0;
}

int CategoryMeansModel::GetOmitCount() const {
  if (item_ == nullptr) return 0;
  const int g = FindResponseGroup(item_->GetOmitCode());
  return g >= 0 ? static_cast<int>(records_[static_cast<std::size_t>(g)]) : 0;
}

int CategoryMeansModel::GetN() const {
  std::int64_t n = 0;
  for (const std::int64_t r : records_) n += r;
  return static_cast<int>(n);
}

int CategoryMeansModel::GetWeightedN() const {
  double w = 0.0;
  for (const double x : weights_) w += x;
  return static_cast<int>(std::trunc(w));
}

}  // namespace qv
