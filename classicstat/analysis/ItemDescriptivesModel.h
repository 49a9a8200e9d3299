#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "numerics/Matrix.h"
#include "procedures/design/RobustDescriptivesModel.h"

namespace qv {

class AnalysisItem;
class AnalysisSpec;

// The design-based statistics of one item: every record becomes a vector of indicator
// and score columns, whose weighted means (with their Taylor-series standard errors)
// and weighted covariance give the option percents, percent correct or average score,
// and the biserial and polyserial correlations with the matching score.
//
// Columns (K valid codes of an MC item, n categories of a CR item):
//   MC: 0..K-1 option indicators, K omit, K+1 matching score, K+2 adjusted matching
//       score (with the adjusted-score flag);
//   CR: 0 category 0, k = 1..n-1 category at least k, n omit, n+1 item score,
//       n+2 matching score, n+3 adjusted matching score (with the flag).
// The specification lists the item's response column and "~RawScore"; the run also
// gathers the total possible points and the criterion (DIF stratifier) when set.
class ItemDescriptivesModel : public RobustDescriptivesModel {
 public:
  explicit ItemDescriptivesModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~ItemDescriptivesModel() override;

  void Configure(const AnalysisItem& item, const AnalysisSpec& spec);
  void SetTotalPointsVariable(int index) { totalPoints_ = index; }

  std::int16_t Run() override;
  std::int16_t InitEstimation() override;
  void PrepareSpecification() override;
  void GatherColumns(std::vector<int>& columns) const override;

  int GetColumnCount() const;
  int GetOmitColumn() const { return categories_; }
  // For an MC item the place of a CR item's score column holds the matching score.
  int GetScoreColumn() const { return categories_ + 1; }
  int GetMatchingColumn() const { return cr_ ? categories_ + 2 : categories_ + 1; }
  bool HasAdjustedColumn() const { return adjusted_; }

  double GetColumnMean(int column, double* se) const;
  double GetOptionPercent(int code, double* se) const;
  double GetScoreMean(double* se) const { return GetColumnMean(GetScoreColumn(), se); }
  double GetScoreSD() const;
  double GetCorrelation(int column, bool adjusted) const;
  double GetColumnBiserial(int column, bool adjusted) const;
  double GetOptionBiserial(int code, bool adjusted) const;
  double GetPolyserial(bool adjusted) const;

 protected:
  int ValueCount() const override { return GetColumnCount(); }
  int GroupColumn() const override;
  void RowValues(std::int64_t r, const double* row, int group, double* out) const override;

 private:
  double S(int a, int b) const { return covariance_.At(a, b); }

  const AnalysisItem* item_ = nullptr;
  int key_ = -1;
  int omit_ = 8;
  int options_ = 0;
  bool cr_ = false;
  int codeStart_ = 0;
  bool adjusted_ = false;
  bool proportion_ = false;
  int totalPoints_ = -1;
  int criterion_ = -1;
  // Categories of a CR item (options of an MC item) and each valid code's column.
  int categories_ = 0;
  std::vector<int> categoryOfCode_;
  // The run's results.
  std::vector<double> means_;
  Matrix variance_;
  Matrix covariance_;
};

}  // namespace qv
