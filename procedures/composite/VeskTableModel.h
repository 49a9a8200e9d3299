#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/Matrix.h"
#include "procedures/composite/MmlCompositeMeansSepVarModel.h"

namespace qv {

// Names and texts of the cut-point tables, kept byte for byte.
namespace vesk_texts {
inline constexpr std::int16_t kTypeCode = 6;
inline constexpr std::string_view kLongName = "VESK Table";
inline constexpr std::string_view kShortName = "VESK TAB";

inline constexpr int kPosteriorsCommand = 703;
inline constexpr int kRegressionResultsCommand = 706;
inline constexpr std::string_view kPosteriors = "P&osteriors";
inline constexpr std::string_view kRegressionResults = "Regression Results";

// Options, in their order.
inline constexpr int kKeepOption = 0;
inline constexpr int kRootOption = 1;
inline constexpr int kMaxAcrossOption = 2;
inline constexpr int kVariancePartsOption = 3;
inline constexpr std::string_view kKeepLabel = "Save posterior proportions?";
inline constexpr std::string_view kRootLabel = "Root name for saved posterior proportions";
inline constexpr std::string_view kRootDefault = "POST";
inline constexpr std::string_view kMaxAcrossLabel = "Present: Max categories across";
inline constexpr int kMaxAcrossDefault = 5;
inline constexpr int kMaxAcrossMinimum = 2;
inline constexpr int kMaxAcrossMaximum = 100;
inline constexpr std::string_view kVariancePartsLabel = "Report variance component breakdown?";
inline constexpr std::size_t kRootLength = 5;

// Temporary and kept variables.
inline constexpr std::string_view kMeanBase = "~CTM";
inline constexpr std::string_view kVarianceBase = "~CTV";
inline constexpr std::string_view kSe2Base = "~CE2";
inline constexpr std::string_view kCutBase = "~CTS";
inline constexpr std::string_view kCutVarianceBase = "~CTSSe";
inline constexpr std::string_view kCutLabel = "cuts";
inline constexpr std::string_view kKeptValueSuffix = "_pct";
inline constexpr std::string_view kKeptVarianceSuffix = "_var";
inline constexpr char kKeptAboveLabel[] = "Posterior pct above %8.3f";  // cut point
inline constexpr std::string_view kKeptVarianceLabelSuffix = " (se^2)";

// Command 703.
inline constexpr std::string_view kCopyMeanBase = "CPstM";
inline constexpr std::string_view kCopyVarianceBase = "CPstV";
inline constexpr std::string_view kCopySe2Base = "CPstSe2";
inline constexpr std::string_view kCopyMeanLabel = "Posterior mean";
inline constexpr std::string_view kCopyVarianceLabel = "Posterior variance";
inline constexpr std::string_view kCopySe2Label = "Posterior sampling variance";
inline constexpr std::string_view kCouldNotAdd = "Could not add values to data base";
inline constexpr std::string_view kAddedPosteriors = "Added 3 variables describing posterior distribution";
inline constexpr std::string_view kCopyMeanLine = "%s -- the mean of the posterior distribution";
inline constexpr std::string_view kCopyVarianceLine = "%s -- the variance of the posterior distribution";
inline constexpr std::string_view kCopySe2Line = "%s -- the sampling variance ofthe mean of the posterior distribution";

// Tables.
inline constexpr char kPercentAbove[] = "Percent above %8.3f";            // cut point
inline constexpr char kStdErrPercentAbove[] = "Std Err percent above %8.3f";  // cut point
inline constexpr std::string_view kStandardErrorHeading = "(Standard Error)";
inline constexpr std::string_view kCutFormat = "%8.3f";

// Failures reported instead of tables built from nothing.
inline constexpr std::string_view kPosteriorNotWritten = "The composite posterior of the records could not be written";
inline constexpr std::string_view kNoCutScores = "The table needs at least one cut score";
inline constexpr std::string_view kGroupAveragesFailed = "The group averages of the record proportions could not be computed";
}  // namespace vesk_texts

// The VESK table: for each cell of the classification variables, the proportion of the
// population whose composite ability lies above each cut point. The separate-variances
// composite estimates the components and every record's composite posterior; each
// record's posterior becomes a proportion above every cut point and its variance over
// the uncertainty of the posterior mean (cuttable::ProportionsAbove), stored in
// temporary variables; an inner robust descriptive statistics run averages them within
// the cells. The error variance of a cell's proportion is the design-based variance of
// that average plus the cell's average record variance.
//
// The cut points are entered on the composite reporting scale; during a run they stand
// on the internal scale of the posterior means ((c - location) / scale) and afterwards
// they are put back exactly as entered. Cells of the inner run are matched with the
// composite's cells by their key values; a failed inner run fails the table.
class VeskTableModel : public MmlCompositeMeansSepVarModel {
 public:
  explicit VeskTableModel(std::unique_ptr<ModelSpec> spec);
  ~VeskTableModel() override;

  Table& GetResultTable() override;
  void WriteEstimates(std::ostream& out) override;
  void WriteMissingEstimates(std::ostream& out) override;
  Table& GetCommandResult(int id) override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  Table& BuildEstimatesTable() override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  void PrepareSpecification() override;
  void DropPosteriorVariables() override;
  void BuildExtraResults() override;

  // Cells x cut points; empty before a run.
  const Matrix& GetCutProportions() const { return cutProportions_; }
  const Matrix& GetCutVariances() const { return cutVariances_; }
  // The composite posterior temporaries: mean, variance, sampling variance.
  const std::vector<int>& GetPosteriorVariables() const { return posteriorVariables_; }
  int CutCount() const;
  // Cut point k on the reporting scale (as entered).
  double ReportingCut(int k) const;

 protected:
  // Per record: the posterior mean, variance and sampling variance give the record's
  // values p and its variances q (as many as the lists hold).
  using RecordRule = std::function<void(double m, double v, double s2, double* p, double* q)>;

  // Writes the composite posterior into new temporaries from the three bases unless
  // they exist. False (the run failed with the reason as its status) when it cannot.
  bool EnsurePosteriorVariables(std::string_view meanBase, std::string_view varianceBase, std::string_view se2Base);
  // `count` pairs of temporaries from the two bases. False when one cannot be added
  // (the database's text becomes the status).
  bool CreatePairVariables(std::string_view valueBase, std::string_view varianceBase, int count,
                           std::vector<int>& values, std::vector<int>& variances);
  // Marks the valid records again; false when the run is to end (database error or abort).
  bool MarkRecordsAgain();
  // Fills the pair temporaries of every selected record with a complete posterior.
  void FillRecordValues(const std::vector<int>& values, const std::vector<int>& variances, const RecordRule& rule);
  // The inner descriptive run on the pairs: per cell (rows, composite order) and value
  // j, means(c, j) the weighted mean of the values, sampling(c, j) its design-based
  // variance and measurement(c, j) the weighted mean of its record variances. Cells the
  // inner run has not seen hold the missing value. False (the run failed) when the
  // inner run failed.
  bool AverageInCells(const std::vector<int>& values, const std::vector<int>& variances, RunStatusBlock* status,
                      Matrix& means, Matrix& sampling, Matrix& measurement);
  // A new specification on the same database with this one's selection and design
  // variables, for the inner runs.
  std::unique_ptr<ModelSpec> NewDesignSpecification() const;
  // Keeps (option 0) or drops the pair temporaries and empties the lists; label(k) is
  // the label of kept pair k.
  void ReleasePairVariables(std::vector<int>& values, std::vector<int>& variances,
                            const std::function<std::string(int)>& label);
  // Puts the cut points back on the reporting scale (once per conversion).
  void RestoreCutPoints();
  void DropPosteriorTemporaries();
  // The result table frame: title, run report and the heading row; returns the first
  // body row.
  int WriteTableFrame(Table& table, const std::vector<std::string>& valueHeadings);
  // One row per cell from `row` on (the first of row kind 5): the cell's labels, its
  // weighted count, then for k < pairs estimate(c, k) and standardError(c, k), each left
  // empty where it is not known. Returns the row after the last.
  int WriteCellRows(Table& table, int row, int pairs, const std::function<double(int, int)>& estimate,
                    const std::function<double(int, int)>& standardError);
  // "name=value" pairs of cell c joined by ", " ("" without classification variables).
  std::string CellLabel(int c) const;
  Table& PosteriorsTable();
  const std::vector<double>& InternalCuts() const { return internalCuts_; }
  // The cut points as entered, whichever scale the specification holds them on now.
  const std::vector<double>& EnteredCuts() const { return cutsInternal_ ? reportingCuts_ : GetModelSpec()->CutPoints; }

  std::vector<int> posteriorVariables_;

 private:
  std::vector<int> cutProportionVariables_;
  std::vector<int> cutVarianceVariables_;
  Matrix cutProportions_;
  Matrix cutVariances_;
  std::vector<double> reportingCuts_;
  std::vector<double> internalCuts_;
  bool cutsInternal_ = false;
};

namespace vesk {
// A number, and not the missing value that marks what could not be formed.
bool Known(double x);
// sqrt(variance), or the missing value for an unknown or negative variance.
double StandardErrorOf(double variance);
// Appends "%12.6f " of x, or of the placeholder when x is not a number.
void PutValue(std::ostream& out, double x);
std::string FormatCut(const char* form, double cut);
}  // namespace vesk

}  // namespace qv
