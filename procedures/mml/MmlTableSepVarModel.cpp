/*
 * Fits a table of normal ability distributions in which each cell has a mean and a standard
 * deviation of its own, leaving the estimation to MmlMeansModel and adding the identity, the
 * labels and the result table. With n cells, θ holds the means at 0 to n-1 and the deviations at n
 * to 2n-1, and the labels and the table index it by that layout.
 */
#include "procedures/mml/MmlTableSepVarModel.h"

#include <algorithm>

#include "estimation/spec/ModelSpec.h"
#include "numerics/Table.h"

namespace qv {

namespace texts = mmlsepvar_texts;

MmlTableSepVarModel::MmlTableSepVarModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : MmlMeansModel(std::move(spec), nullptr, status, true) {
  if (ModelSpec* s = GetModelSpec()) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
  }
}

MmlTableSepVarModel::MmlTableSepVarModel(std::unique_ptr<ModelSpec> spec, Varcoder* cellTally,
                                         RunStatusBlock* status)
    : MmlMeansModel(std::move(spec), cellTally, status, true) {
  if (ModelSpec* s = GetModelSpec()) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kComponentLongName);
    s->SetShortName(texts::kShortName);
  }
}

// The missing marker is returned as it is, because its square would no longer compare equal to it.
double MmlTableSepVarModel::GetCellVariance(int c) const {
  const double sigma = GetCellSigma(c);
  return sigma == MmlKernel::kMissing ? sigma : sigma * sigma;
}

// With 3 cells, parameter 1 is the mean of cell 1 and parameter 4 the deviation of cell 1.
std::string MmlTableSepVarModel::NewParameterLabel(int i) {
  const int n = CellCount();
  std::string text(i < n ? texts::kMeanPrefix : texts::kSigmaPrefix);
  text += CellDescription(i < n ? i : i - n);
  if (text.size() > 255) text.resize(255);
  return text;
}

Table& MmlTableSepVarModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  double scale = 1.0, location = 0.0;
  GetReportingScale(scale, location);
  int row = WriteTableFrame(table, {texts::kMean, texts::kMeanError, texts::kStandardDeviation});
  const int first = std::max(GetModelSpec()->ModelVariables.GetCount(), 1);
  const Matrix& theta = GetTheta();
  const int n = CellCount();
  // Without a tally or a full set of estimates the caller gets the frame alone.
  if (GetCellTally() == nullptr || theta.GetRowCount() < 2 * n) return table;
  for (int c = 0; c < n; ++c, ++row) {
    WriteCellLabels(table, row, c);
    TableRow& line = table.GetRow(row);
    line.GetCell(first)->SetDouble(GetCellTally()->CellWeight(c));
    line.GetCell(first)->SetFormat(mmlmeans_texts::kCountFormat);
    // Only the mean takes the location: with scale 50 and location 250, a mean of 0.5 shows as 275
    // and a deviation of 1.2 as 60.
    line.GetCell(first + 1)->SetDouble(scale * theta.At(c, 0) + location);
    line.GetCell(first + 1)->SetEstimateIndex(true, c);
    line.GetCell(first + 2)->SetDouble(scale * StandardError(c));
    line.GetCell(first + 3)->SetDouble(scale * theta.At(n + c, 0));
  }
  WriteLogLikelihoodNote(table, row);
  return table;
}

}  // namespace qv
