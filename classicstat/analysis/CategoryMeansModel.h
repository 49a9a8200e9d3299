#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "classicstat/analysis/CategoryCollapseMap.h"
#include "numerics/Matrix.h"
#include "procedures/design/RobustDescriptivesModel.h"

namespace qv {

class AnalysisItem;

// The mean matching score of the records that gave each response of an item, with the
// Taylor-series covariance of those means: robust descriptives of the matching score
// (the one analysed variable) grouped by the item's response (the listed grouping
// variable, which holds valid codes and the omit code). It keeps the item's collapse map
// and the statistics of collapsed category groups that the collapse rules decide on.
class CategoryMeansModel : public RobustDescriptivesModel {
 public:
  explicit CategoryMeansModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~CategoryMeansModel() override;

  void SetItem(const AnalysisItem* item) { item_ = item; }
  // Clears the marks of the records the item cannot use, then the base set-up.
  std::int16_t InitEstimation() override;
  std::int16_t Run() override;

  // After a run: the item's valid codes, one group each.
  void SetCodes(std::vector<int> codes);
  // Codes no usable record gave join the group of the lowest code that was given; the
  // group count.
  int DropUnusedCodes();
  double GetCategoryMean(int group) const;
  double GetCategoryMeanVariance(int group) const;
  double GetCategoryMeanCovariance(int a, int b) const;
  // (m_a - m_b) / sqrt(Var m_a + Var m_b - 2 Cov).
  double GetMeanDifferenceZ(int a, int b) const;
  void MergeCategories(int a, int b);
  int GetGroupCount() const { return map_.GetGroupCount(); }
  CategoryCollapseMap& GetCollapseMap() { return map_; }
  const CategoryCollapseMap& GetCollapseMap() const { return map_; }

  // Mean matching score of the code at that position of the codes and its standard
  // error; 0 and 0 when no usable record gave it.
  double GetCodeMean(int position, double* se) const;
  // Weighted count of a code (0 when no record gave it).
  double GetCodeWeight(int code) const;
  int GetOmitCount() const;
  int GetN() const;
  int GetWeightedN() const;

 private:
  // The response group of the base holding the value, -1 when none.
  int FindResponseGroup(double value) const;
  // Weights, means and variance indexes of the codes in `group`.
  void Members(int group, std::vector<int>& members) const;

  const AnalysisItem* item_ = nullptr;
  CategoryCollapseMap map_;
  // Per code position: its response group (-1 absent), weighted count and mean.
  std::vector<int> codeGroup_;
  std::vector<double> codeWeight_;
  std::vector<double> codeMean_;
  // Copies of the run's results.
  Matrix variance_;
  std::vector<double> keys_;
  std::vector<double> weights_;
  std::vector<double> means_;
  std::vector<std::int64_t> records_;
};

}  // namespace qv
