#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class ChartCellTable;
class ModelSpec;
class StatModel;
class Table;
class Varcoder;

// Texts the regression-type procedures share, kept byte for byte.
namespace procedure_texts {
inline constexpr std::string_view kConstant = "Constant";
inline constexpr std::string_view kParameterName = "Parameter Name";
inline constexpr std::string_view kEstimate = "Estimate";
inline constexpr std::string_view kStandardError = "Standard Error";
inline constexpr std::string_view kPValue = "p > |t|";
inline constexpr std::string_view kNoValue = "--";
// printf form with the dependent variable's display name.
inline constexpr char kDependentVariable[] = "Dependent Variable: %s";
// The label of the one cell of a run without classification variables.
inline constexpr std::string_view kAllCells = "All";
// The note under a latent-ability procedure's table written from a batch command file,
// whose SCALE and LOCATION are read but not applied.
inline constexpr std::string_view kThetaMetricNote =
    "Estimates are on the ability (theta) metric: SCALE and LOCATION are not applied.";
inline constexpr std::string_view kNoParameters =
    "The model you requested has no parameters to estimate. At least include a constant.";

// Context commands of the design-based procedures.
inline constexpr int kPredictedValueCommand = 701;
inline constexpr int kTTestsCommand = 708;
inline constexpr int kWaldTestCommand = 725;
inline constexpr std::string_view kPredictedValue = "&Predicted Value";
inline constexpr std::string_view kTTests = "&T-Tests";
inline constexpr std::string_view kWaldTest = "&Wald test for multiple parameters";
}  // namespace procedure_texts

// Labels are cut to the 255 characters a label buffer holds.
inline constexpr std::size_t kMaxLabelLength = 255;

// The label of parameter i of a regression-type model: "Constant" for the constant,
// else the display name (label, else name) of the independent variable it multiplies.
std::string RegressionParameterLabel(const ModelSpec& spec, int i);
// The display name of the dependent variable (the first listed), "" when none is listed.
std::string DependentDisplayName(const ModelSpec& spec);

// Replaces the one "%s" of a form with the text (the text is never read as a format).
std::string FillText(std::string_view form, std::string_view text);

// The frame every procedure result table starts with: the table reset and given kind 5,
// row 0 the title (row kind 1), row 1 the run report. Returns the next row (2).
int BeginResultTable(StatModel& model, Table& table);
// The first cells of a row that belongs to cell `cell` of a cross-classification: the
// cell's value of each classification variable of the specification, as the database
// prints it, or "All" in the first cell when the specification classifies by nothing.
void WriteCellKeyLabels(Table& table, int row, const ModelSpec& spec, const Varcoder& tally, int cell);
// The classification dimensions of a chart table. Dimension `firstDimension` + i stands
// for the specification's model variable `firstVariable` + i and column i of the tally
// that coded the cells: named with the variable's display name, its categories the
// tally's distinct values in ascending order, labelled as the database prints them (no
// tally: no categories; no database: empty names and labels).
class ChartCategories {
 public:
  ChartCategories(ChartCellTable& chart, int firstDimension, const ModelSpec& spec, int firstVariable, int count,
                  const Varcoder* tally);
  // Writes the category index of each classification value of `key` (one value per
  // variable) to indexes[firstDimension + i].
  void Locate(const double* key, int* indexes) const;

 private:
  int firstDimension_;
  std::vector<std::vector<double>> values_;
};
// A description row (row kind 2) with one text.
void WriteDescriptionRow(Table& table, int row, std::string_view text);
// A column-heading row (row kind 3).
void WriteHeadingRow(Table& table, int row, std::initializer_list<std::string_view> headings);
// One row per parameter, from `row` on: the label (NewParameterLabel), the estimate
// (marked as that estimate's index for the T-Tests and Wald dialogs), its standard error
// sqrt(V_ii), t = estimate / standard error and p = 2 TailT(t, df) with the model's
// design degrees of freedom. Numbers keep the cells' default format. Returns the row
// after the last.
int WriteEstimateRows(Table& table, int row, StatModel& model);
// A body row of a label, a number and `dashes` cells of "--" after it.
void WriteBodyRow(Table& table, int row, std::string_view label, double value, int dashes);
// Under the estimates of a model whose run found its outcome separated, a remark row
// (row kind 7) with the warning as the run's warnings hold it; nothing otherwise.
// Returns the row after it.
int WriteSeparationRemark(Table& table, int row, const StatModel& model);

}  // namespace qv
