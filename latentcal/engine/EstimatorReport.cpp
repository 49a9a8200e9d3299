// The estimates report of a calibration, its run header, and the line of estimates a
// simulation writes per data set with the description of its columns.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "data/database/EADDatabase.h"
#include "latentcal/engine/EngineMessages.h"
#include "latentcal/engine/IRTModelEstimator.h"
#include "latentcal/engine/PopulationStructure.h"
#include "latentcal/model/IRTTestSpec.h"
#include "numerics/Table.h"

namespace qv {

namespace msg = calibration_messages;

namespace {

std::string FormatCompletionTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[128];
  const std::string format(msg::kTimeFormat);
  const std::size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &local);
  return std::string(buffer, n);
}

void SetText(Table& table, int row, int column, std::string_view text) {
  table.GetRow(row).GetCell(column)->SetText(text);
}

void SetNumber(Table& table, int row, int column, double value, std::string_view format) {
  TableCell* cell = table.GetRow(row).GetCell(column);
  cell->SetDouble(value);
  cell->SetFormat(format);
}

// A whole number, printed as one.
void SetCount(Table& table, int row, int column, std::int32_t value) {
  TableCell* cell = table.GetRow(row).GetCell(column);
  cell->SetInt(value);
  cell->SetFormat(msg::kCountCellFormat);
}

}  // namespace

std::string IRTModelEstimator::DesignVariableName(int index) const {
  return spec_->GetDatabase()->GetVariableDisplayName(index);
}

int IRTModelEstimator::WriteRunHeader(int row) {
  Table& table = ResultTable();
  CEADDatabase& database = *spec_->GetDatabase();
  std::string first = FormatText(msg::kCompleted, {FormatCompletionTime(GetCompletionTime())});
  const std::string source = database.GetSourcePath().string();
  if (!source.empty()) first += FormatText(msg::kDataset, {source});
  const std::string control = spec_->GetFilePath().string();
  if (!control.empty()) first += FormatText(msg::kControlFile, {control});
  SetText(table, row, 0, first);
  table.GetRow(row).SetKind(kNoteRow);
  SetText(table, row + 1, 0,
          FormatText(msg::kLikelihoods, {-2.0 * logLikelihood_, logLikelihood_, previousLogLikelihood_,
                                         static_cast<std::int64_t>(iterations_)}));
  std::string design = FormatText(msg::kObservations, {static_cast<std::int64_t>(CountValidRecords())});
  if (spec_->GetStrataVariable() >= 0) {
    design += FormatText(msg::kStrataVariable, {DesignVariableName(spec_->GetStrataVariable())});
  }
  if (spec_->GetClusterVariable() >= 0) {
    design += FormatText(msg::kClusterVariable, {DesignVariableName(spec_->GetClusterVariable())});
  }
  if (spec_->GetWeightVariable() >= 0) {
    design += FormatText(msg::kWeightVariable, {DesignVariableName(spec_->GetWeightVariable())});
  }
  design += FormatText(msg::kSelection, {selectionText_.empty() ? msg::kAllRecords : std::string_view(selectionText_)});
  SetText(table, row + 1, 1, design);
  table.GetRow(row + 1).SetKind(kNoteRow);
  return row + 2;
}

Table& IRTModelEstimator::GetResultTable() {
  Table& table = ResultTable();
  table.Reset();
  table.SetKind(kBodyRow);
  std::string title(msg::kReportTitle);
  if (!spec_->title.empty()) title.append(msg::kTitleSeparator).append(spec_->title);
  SetText(table, 0, 0, title);
  table.GetRow(0).SetKind(kHeadingRow);
  int row = WriteRunHeader(1);
  if ((scoreProductKept_ || inverseInformationKept_) && !inversionSucceeded_) {
    SetText(table, row, 0, msg::kPseudoInverse);
    table.GetRow(row).SetKind(kRemarkRow);
    ++row;
  }
  const IRTItemList& items = spec_->GetItems();
  const int K = items.MaxParameterCount();
  const bool diagnostics = spec_->calculateDiagnostics != 0;
  // The item rows run to the iteration column, or to the two fit columns after it.
  const int lastColumn = 2 * K + 3 + (diagnostics ? 2 : 0);
  int column = 0;
  for (std::string_view heading : {msg::kItemVarName, msg::kItemModel, msg::kValidCases}) {
    SetText(table, row, column++, heading);
  }
  for (int k = 0; k < K; ++k) {
    SetText(table, row, column++, msg::kParam);
    SetText(table, row, column++, msg::kSE);
  }
  SetText(table, row, column++, msg::kIterations);
  if (diagnostics) {
    SetText(table, row, column++, msg::kF);
    SetText(table, row, column++, msg::kPOfF);
  }
  table.GetRow(row).SetKind(kLabelRow);
  ++row;
  int index = 0;
  const auto error = [&](int i) {
    return i < variance_.GetRowCount() && i < variance_.GetColumnCount() ? std::sqrt(variance_.At(i, i)) : 0.0;
  };
  for (int j = 0; j < items.GetCount(); ++j, ++row) {
    const IRTItemSpec& item = *items.At(j);
    SetText(table, row, 0, item.GetName());
    SetText(table, row, 1, item.GetModelName());
    SetCount(table, row, 2, static_cast<std::int32_t>(item.CountMarkedRecords()));
    const IRTParameterSet& set = item.GetParameters();
    column = 3;
    for (int k = 0; set.IsSetUp() && k < set.GetCount(); ++k) {
      SetNumber(table, row, column++, set.GetValue(k), msg::kEstimateFormat);
      if (set.IsFixed(k)) {
        SetText(table, row, column++, msg::kFixed);
      } else {
        SetNumber(table, row, column++, error(index++), msg::kEstimateFormat);
      }
    }
    while (column <= 2 * K + 2) SetText(table, row, column++, msg::kNone);
    SetCount(table, row, column++, item.GetIterationCount());
  }
  const int used = lastColumn;
  column = 0;
  for (std::string_view text : {msg::kDichotomousLegend, msg::kParameters, msg::kNone, msg::kA, msg::kSeA, msg::kB,
                                msg::kSeB, msg::kC, msg::kSeC}) {
    SetText(table, row, column++, text);
  }
  while (column <= used) SetText(table, row, column++, msg::kNone);
  table.GetRow(row++).SetKind(kNoteRow);
  column = 0;
  for (std::string_view text : {msg::kPolytomousLegend, msg::kParameters, msg::kNone, msg::kA, msg::kSeA}) {
    SetText(table, row, column++, text);
  }
  for (int k = 1; k < K; ++k) {
    SetText(table, row, column++, msg::kD);
    SetText(table, row, column++, msg::kSeD);
  }
  while (column <= used) SetText(table, row, column++, msg::kNone);
  table.GetRow(row++).SetKind(kNoteRow);
  if (population_) population_->WriteReport(table, row, variance_, GetItemParameterCount());
  return table;
}

void IRTModelEstimator::WriteEstimates(std::ostream& out) {
  out << FormatText(msg::kIterationsField, {static_cast<std::int64_t>(iterations_)});
  const IRTItemList& items = spec_->GetItems();
  for (int j = 0; j < items.GetCount(); ++j) {
    const IRTParameterSet& set = items.At(j)->GetParameters();
    for (int k = 0; set.IsSetUp() && k < set.GetCount(); ++k) {
      if (!set.IsFixed(k)) WriteFixed(out, set.GetValue(k));
    }
  }
  if (population_) population_->WriteEstimates(out);
  for (int i = 0; i < variance_.GetRowCount(); ++i) {
    for (int k = 0; k <= i; ++k) WriteFixed(out, variance_.At(i, k));
  }
  out << '\n';
}

int IRTModelEstimator::DescribeOutputLine(Table& table, int row) {
  const IRTItemList& items = spec_->GetItems();
  for (int j = 0; j < items.GetCount(); ++j) row = items.At(j)->FillParameterNames(table, row);
  if (population_) row = population_->DescribeOutput(table, row + 1);
  SetText(table, row++, 0, msg::kVarianceNote);
  SetText(table, row, 0, msg::kRowItemNumber);
  SetText(table, row, 1, msg::kColItemNumber);
  SetText(table, row++, 2, msg::kVarianceParameterName);
  // The free item parameters in parameter-vector order: (item, parameter index).
  std::vector<std::pair<int, int>> free;
  for (int j = 0; j < items.GetCount(); ++j) {
    const IRTParameterSet& set = items.At(j)->GetParameters();
    for (int k = 0; set.IsSetUp() && k < set.GetCount(); ++k) {
      if (!set.IsFixed(k)) free.emplace_back(j, k);
    }
  }
  for (std::size_t a = 0; a < free.size(); ++a) {
    for (std::size_t b = 0; b <= a; ++b, ++row) {
      const auto [i, k] = free[a];
      const auto [j, l] = free[b];
      SetText(table, row, 0, FormatText(msg::kRowItem, {static_cast<std::int64_t>(i)}));
      SetText(table, row, 1, FormatText(msg::kColumnItem, {static_cast<std::int64_t>(j)}));
      SetText(table, row, 2,
              FormatText(msg::kItemCovariance, {static_cast<std::int64_t>(i), static_cast<std::int64_t>(k),
                                                static_cast<std::int64_t>(j), static_cast<std::int64_t>(l)}));
    }
  }
  SetText(table, row++, 0, msg::kPopulationVariances);
  const int populationCount = population_ ? population_->GetParameterCount() : 0;
  for (int p = 0; p < populationCount; ++p) {
    for (const auto& [j, l] : free) {
      SetText(table, row, 0, msg::kPopItem);
      SetText(table, row, 1, FormatText(msg::kColumnItem, {static_cast<std::int64_t>(j)}));
      SetText(table, row++, 2,
              FormatText(msg::kPopItemCovariance,
                         {static_cast<std::int64_t>(p), static_cast<std::int64_t>(j), static_cast<std::int64_t>(l)}));
    }
    for (int q = 0; q <= p; ++q) {
      SetText(table, row, 0, msg::kPopParameter);
      SetText(table, row, 1, msg::kPopParameter);
      SetText(table, row++, 2, FormatText(msg::kPopCovariance, {static_cast<std::int64_t>(p), static_cast<std::int64_t>(q)}));
    }
  }
  return row;
}

}  // namespace qv
