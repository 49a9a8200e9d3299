/*
 * Fills the parts that the procedures' result tables and charts have in common. The row writers
 * are told their row number, and BeginResultTable, WriteEstimateRows and WriteSeparationRemark
 * return the next free row, so a caller chains them by passing that number on. Texts and numbers
 * come from the model, the specification and its database. ChartCategories keeps the category
 * values it labelled a chart with, so that keys looked up later get indexes in the same order.
 */
#include "procedures/common/ProcedureTables.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/run/StatModel.h"
#include "estimation/spec/ChartCellTable.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Matrix.h"
#include "numerics/NormalDistribution.h"
#include "numerics/Table.h"
#include "procedures/common/RegressionRow.h"

namespace qv {

namespace {

std::string Cut(std::string text) {
  if (text.size() > kMaxLabelLength) text.resize(kMaxLabelLength);
  return text;
}

std::string DisplayName(const ModelSpec& spec, int variable) {
  const CEADDatabase* db = spec.GetDatabase();
  return db != nullptr ? db->GetVariableDisplayName(variable) : std::string();
}

}  // namespace

std::string RegressionParameterLabel(const ModelSpec& spec, int i) {
  const RegressionLayout layout = RegressionLayout::Of(spec);
  // A negative position stands for the constant; one at or beyond the listed variables belongs to
  // a parameter that gets an empty label.
  const int position = layout.ListPosition(i);
  if (position < 0) return std::string(procedure_texts::kConstant);
  if (position >= layout.listed) return {};
  return Cut(DisplayName(spec, spec.ModelVariables.GetAt(position)));
}

std::string DependentDisplayName(const ModelSpec& spec) {
  if (spec.ModelVariables.GetCount() == 0) return {};
  return DisplayName(spec, spec.ModelVariables.GetAt(0));
}

std::string FillText(std::string_view form, std::string_view text) {
  std::string out(form);
  // Only the first %s is replaced and the inserted text is not searched, so a name such as 50%s
  // stays as it is. A form without the mark comes back unchanged.
  const std::size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, text);
  return out;
}

void WriteCellKeyLabels(Table& table, int row, const ModelSpec& spec, const Varcoder& tally, int cell) {
  const int g = spec.ModelVariables.GetCount();
  TableRow& line = table.GetRow(row);
  if (g == 0) {
    line.GetCell(0)->SetText(procedure_texts::kAllCells);
    return;
  }
  CEADDatabase* db = spec.GetDatabase();
  // Entry j belongs to classification variable j, so the tally must have been built over the same
  // variables in the same order.
  std::vector<double> key(static_cast<std::size_t>(g));
  tally.GetCellKey(cell, key.data());
  for (int j = 0; j < g; ++j)
    line.GetCell(j)->SetText(db->FormatValue(spec.ModelVariables[j], key[static_cast<std::size_t>(j)]));
}

int BeginResultTable(StatModel& model, Table& table) {
  table.Reset();
  table.SetKind(5);
  table.GetRow(0).GetCell(0)->SetText(model.GetTitle());
  table.GetRow(0).SetKind(1);
  model.WriteRunReport(table, 1);
  return 2;
}

ChartCategories::ChartCategories(ChartCellTable& chart, int firstDimension, const ModelSpec& spec, int firstVariable,
                                 int count, const Varcoder* tally)
    : firstDimension_(firstDimension), values_(static_cast<std::size_t>(std::max(count, 0))) {
  const CEADDatabase* db = spec.GetDatabase();
  for (int i = 0; i < count; ++i) {
    std::vector<double>& values = values_[static_cast<std::size_t>(i)];
    // Without a tally values stays empty, which gives the dimension 0 categories.
    if (tally != nullptr) tally->GetDistinctValues(i, values);
    const int variable = spec.ModelVariables.GetAt(firstVariable + i);
    ChartDimension& dimension = chart.GetDimension(firstDimension + i);
    dimension.SetName(db != nullptr ? db->GetVariableDisplayName(variable) : std::string());
    dimension.SetCategoryCount(static_cast<int>(values.size()));
    for (std::size_t c = 0; c < values.size(); ++c)
      dimension.SetCategoryLabel(static_cast<int>(c), db != nullptr ? db->FormatValue(variable, values[c]) : std::string());
  }
}

void ChartCategories::Locate(const double* key, int* indexes) const {
  for (std::size_t i = 0; i < values_.size(); ++i) {
    const std::vector<double>& values = values_[i];
    // Compares exactly, so key must hold values as the tally coded them. With values 1, 2, 5 a 5
    // gives index 2; a 3 is not found and gives 3, one past the last category.
    const auto at = std::find(values.begin(), values.end(), key[i]);
    // Entries below firstDimension_ are left untouched for the caller to fill.
    indexes[static_cast<std::size_t>(firstDimension_) + i] = static_cast<int>(at - values.begin());
  }
}

void WriteDescriptionRow(Table& table, int row, std::string_view text) {
  table.GetRow(row).GetCell(0)->SetText(text);
  table.GetRow(row).SetKind(2);
}

void WriteHeadingRow(Table& table, int row, std::initializer_list<std::string_view> headings) {
  int column = 0;
  for (std::string_view heading : headings) table.GetRow(row).GetCell(column++)->SetText(heading);
  table.GetRow(row).SetKind(3);
}

void WriteBodyRow(Table& table, int row, std::string_view label, double value, int dashes) {
  TableRow& line = table.GetRow(row);
  line.GetCell(0)->SetText(label);
  line.GetCell(1)->SetDouble(value);
  // Three dashes fill columns 2 to 4, which matches the five columns of an estimate row.
  for (int j = 0; j < dashes; ++j) line.GetCell(2 + j)->SetText(procedure_texts::kNoValue);
  line.SetKind(5);
}

int WriteSeparationRemark(Table& table, int row, const StatModel& model) {
  // An unchanged row number tells the caller that the next writer may use this row.
  if (!model.IsSeparated()) return row;
  std::string text(procedure_messages::kWarningPrefix);
  text += statmodel_messages::kSeparation;
  table.GetRow(row).GetCell(0)->SetText(text);
  table.GetRow(row).SetKind(kRemarkRow);
  return row + 1;
}

int WriteEstimateRows(Table& table, int row, StatModel& model) {
  Matrix b;
  Matrix v;
  model.GetEstimates(b);
  model.GetVarianceMatrix(v);
  const double df = model.GetDegreesOfFreedom();
  // i and row advance together but differ by the starting row: 3 parameters from row 4 on fill
  // rows 4 to 6, and 7 is returned.
  for (int i = 0; i < b.GetRowCount(); ++i, ++row) {
    TableRow& line = table.GetRow(row);
    const double estimate = b.At(i, 0);
    const double se = std::sqrt(v.At(i, i));
    // An estimate of 1.5 with variance 0.25 has standard error 0.5 and t = 3.
    const double t = estimate / se;
    line.GetCell(0)->SetText(model.NewParameterLabel(i));
    line.GetCell(1)->SetDouble(estimate);
    line.GetCell(2)->SetDouble(se);
    line.GetCell(3)->SetDouble(t);
    line.GetCell(4)->SetDouble(2.0 * TailT(t, df));
    // The row's style first: setting a style clears the estimate mark.
    line.SetKind(5);
    line.GetCell(1)->SetEstimateIndex(true, i);
  }
  return row;
}

}  // namespace qv
