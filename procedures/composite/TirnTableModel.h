#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/Matrix.h"
#include "procedures/composite/VeskTableModel.h"

namespace qv {

class RobustFreqsModel;

// Names and texts of the level tables, kept byte for byte.
namespace tirn_texts {
inline constexpr std::int16_t kTypeCode = 10;
inline constexpr std::string_view kLongName = "TIRN Table";
inline constexpr std::string_view kShortName = "TIRN TAB";

inline constexpr int kFlipCommand = 726;
inline constexpr std::string_view kFlip = "&Flip Table";

// Levels need their bounds in order.
inline constexpr std::string_view kCutScoresOrder = "Cut scores must be sorted in ascending order. %f is out of order.";

inline constexpr std::string_view kMeanBase = "~BTM";
inline constexpr std::string_view kVarianceBase = "~BTV";
inline constexpr std::string_view kSe2Base = "~BE2";
inline constexpr std::string_view kLevelBase = "~BTW";
inline constexpr std::string_view kLevelVarianceBase = "~BTWSe";
inline constexpr char kKeptInLabel[] = "Posterior pct in %8.3f";        // cut point
inline constexpr char kKeptAboveLabel[] = "Posterior pct above %8.3f";  // last cut point

inline constexpr char kPercentIn[] = "Percent in %8.3f";
inline constexpr char kPercentAbove[] = "Percent above %8.3f";
inline constexpr std::string_view kVarianceParts = "Variance Parts";
inline constexpr char kPart1In[] = "Part1 for pct in %8.3f";
inline constexpr char kPart2In[] = "Part2 for pct in %8.3f";
inline constexpr char kPart1Above[] = "Part1 for pct above %8.3f";
inline constexpr char kPart2Above[] = "Part2 for pct above %8.3f";
inline constexpr std::string_view kPartFormat = "%12.8g";

inline constexpr std::string_view kFlipFailed = "Unable to flip table. Please report this error on ";
inline constexpr std::string_view kSupportAddress = "the QV support web page";
inline constexpr std::string_view kEllipsis = "...";
inline constexpr std::string_view kProficiencyCategory = "Proficiency Category";
inline constexpr std::string_view kWeightedCount = "Wgtd N";
inline constexpr std::string_view kPercent = "Percent";
inline constexpr std::string_view kSe = "se";
inline constexpr std::string_view kFlipSeFormat = "%10.4f";

inline constexpr char kStdErrPercentIn[] = "Std. Err Percent in %8.3f";
inline constexpr char kStdErrPercentAbove[] = "Std. Err Percent above %8.3f";
inline constexpr char kColPercentIn[] = "COL Percent in %8.3f";
inline constexpr char kColPercentAbove[] = "COL Percent above %8.3f";
inline constexpr std::string_view kRowNumber = "TIRNTab row: %d";
inline constexpr std::string_view kColNumber = "TIRNTab COL: %d";
}  // namespace tirn_texts

// The TIRN table: for each cell of the classification variables, the proportion of the
// population in each performance level of the composite ability (below the first cut
// point, between consecutive ones, at or above the last), with an error variance made of
// a design-based sampling part and a measurement part. Each record's level
// probabilities and their variances (cuttable::LevelProportions) are averaged within
// the cells by an inner robust descriptive statistics run that shares this run's status.
//
// The flip turns the table around: Q(g, k) = π(g) p(g, k) / P(k), the share of cell g
// among the population of level k, with π(g) the population share of cell g (a robust
// frequencies run, made on first use and kept) and P(k) = Σ π(g) p(g, k). Its variance
// is the delta method over the level proportions of level k and the cell shares.
//
// The variance parts are shown as they are: both are variances of proportions, which no
// reporting scale changes.
class TirnTableModel : public VeskTableModel {
 public:
  explicit TirnTableModel(std::unique_ptr<ModelSpec> spec);
  ~TirnTableModel() override;

  Table& GetResultTable() override;
  void WriteEstimates(std::ostream& out) override;
  void WriteMissingEstimates(std::ostream& out) override;
  Table& GetCommandResult(int id) override;
  Table& BuildEstimatesTable() override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  void PrepareSpecification() override;
  void DropPosteriorVariables() override;
  void BuildExtraResults() override;

  int LevelCount() const { return CutCount() + 1; }
  // Cells x levels.
  const Matrix& GetLevelProportions() const { return levelProportions_; }
  const Matrix& GetLevelVariances() const { return levelVariances_; }
  // Per cell, levels x 2: sampling and measurement part (with the option only).
  const std::vector<Matrix>& GetVarianceParts() const { return varianceParts_; }
  const Matrix& GetStackedLevelProportions() const { return stackedLevelProportions_; }
  const std::vector<int>& GetLevelProportionVariables() const { return levelProportionVariables_; }
  const std::vector<int>& GetLevelVarianceVariables() const { return levelVarianceVariables_; }

  // Computes the flip (and on first use the cell shares). False when it cannot be made.
  bool ComputeFlip();
  const Matrix& GetFlippedProportions() const { return flippedProportions_; }
  const Matrix& GetFlippedVariances() const { return flippedVariances_; }
  const Matrix& GetMarginalLevelProportions() const { return marginalLevelProportions_; }
  const std::vector<double>& GetCellShares() const { return cellShares_; }
  const Matrix& GetCellShareCovariance() const { return cellShareCovariance_; }

 protected:
  // Label of level k: "... in" with c_k for k < K, "... above" with c_(K-1) for k = K.
  std::string LevelText(const char* inForm, const char* aboveForm, int k) const;
  Table& FlipTable();
  // The inner averaging's outcome for the summary.
  bool levelTablesBuilt_ = false;

 private:
  bool ComputeCellShares();

  std::vector<int> levelProportionVariables_;
  std::vector<int> levelVarianceVariables_;
  Matrix levelProportions_;
  Matrix levelVariances_;
  bool reportVarianceParts_ = false;
  std::vector<Matrix> varianceParts_;
  Matrix stackedLevelProportions_;
  std::unique_ptr<RobustFreqsModel> cellShareProcedure_;
  bool cellSharesTried_ = false;
  std::vector<double> cellShares_;
  Matrix cellShareCovariance_;
  Matrix marginalLevelProportions_;
  bool levelMarginsReady_ = false;
  Matrix flippedProportions_;
  Matrix flippedVariances_;
};

}  // namespace qv
