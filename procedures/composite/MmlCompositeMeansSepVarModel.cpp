/*
 * Composite means where each cell has a residual variance of its own in place of one common value.
 * Parameters come in two blocks of cellCount_, first the cell means and then the cells' residual
 * parameters. The shared state is one residual matrix per cell: TakeComponentResults fills its
 * diagonal, StoreCorrelation its off-diagonal entries, and Combine turns the matrices into
 * composite variances and a covariance of the means. CombineComponents then uses the same matrices
 * as priors for the records' composite posteriors, so it has to run after Combine.
 */
#include "procedures/composite/MmlCompositeMeansSepVarModel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Table.h"
#include "procedures/mml/MmlCorrelationModel.h"
#include "procedures/mml/MmlTableSepVarModel.h"

namespace qv {

namespace texts = mmlcomposite_texts;

namespace {

// Supplies the residual correlation for a pair of cells as the mean of the two cells' values. It
// keeps only a reference, so the list of matrices must outlive it.
class CellCorrelations : public composite::CorrelationSource {
 public:
  explicit CellCorrelations(const std::vector<Matrix>& r) : r_(r) {}
  double Correlation(int k, int l, int a, int b) const override {
    const double ra = r_[static_cast<std::size_t>(a)].At(k, l);
    const double rb = r_[static_cast<std::size_t>(b)].At(k, l);
    // Both values are checked before averaging, because the marker would blend into a plausible
    // number: -2 and 0.6 average to -0.7, which passes for a correlation.
    if (!composite::IsEstimatedCorrelation(ra) || !composite::IsEstimatedCorrelation(rb)) return composite::kNotEstimated;
    return 0.5 * (ra + rb);
  }

 private:
  const std::vector<Matrix>& r_;
};

}  // namespace

MmlCompositeMeansSepVarModel::MmlCompositeMeansSepVarModel(std::unique_ptr<ModelSpec> spec, bool computePosteriors,
                                                           RunStatusBlock* status)
    : MmlCompositeMeansModel(std::move(spec), computePosteriors, status) {
  // The base constructor has already passed on its own type code and names, so they are replaced
  // here, after it has run.
  if (ModelSpec* s = GetModelSpec()) {
    s->TypeCode = texts::kSepVarTypeCode;
    s->SetLongName(texts::kSepVarLongName);
    s->SetShortName(texts::kSepVarShortName);
  }
}

MmlCompositeMeansSepVarModel::~MmlCompositeMeansSepVarModel() = default;

std::int16_t MmlCompositeMeansSepVarModel::InitEstimation() {
  const std::int16_t rc = MmlCompositeMeansModel::InitEstimation();
  if (rc != 0) return rc;
  // The base class has just sized everything for cells + 1 parameters, so the counts and the
  // estimate matrix are set again: 6 cells give 12 parameters here, not 7.
  const int p = 2 * cellCount_;
  SetParameterCount(p);
  GetModelSpec()->TermCount = p;
  componentEstimates_ = Matrix(componentCount_, p);
  Matrix start(componentCount_, componentCount_);
  // Starting from the marker makes a pair that is never stored read as not estimated, and not as a
  // correlation of zero.
  start.SetAll(composite::kNotEstimated);
  cellResidualMatrices_.assign(static_cast<std::size_t>(cellCount_), start);
  return 0;
}

void MmlCompositeMeansSepVarModel::FreeEstimation() {
  cellResidualMatrices_.clear();
  MmlCompositeMeansModel::FreeEstimation();
}

std::unique_ptr<MmlMeansModel> MmlCompositeMeansSepVarModel::MakeComponent(std::unique_ptr<ModelSpec> spec) {
  return std::make_unique<MmlTableSepVarModel>(std::move(spec), cellTally_.get(), &GetStatusBlock());
}

void MmlCompositeMeansSepVarModel::TakeComponentResults(int k, MmlMeansModel& component) {
  // The cast holds because MakeComponent above creates this type. A subclass that makes another
  // kind of component must override this method as well.
  auto& table = static_cast<MmlTableSepVarModel&>(component);
  for (int a = 0; a < cellCount_; ++a) cellResidualMatrices_[static_cast<std::size_t>(a)].At(k, k) = table.GetCellVariance(a);
  for (int a = 0; a < 2 * cellCount_; ++a) componentEstimates_.At(k, a) = component.GetCoefficient(a, 0);
  component.GetVarianceMatrix(componentVariances_[static_cast<std::size_t>(k)]);
  residualMatrix_.At(k, k) = composite::kMissing;  // no single residual variance here
}

std::unique_ptr<MmlCorrelationModel> MmlCompositeMeansSepVarModel::MakeCorrelation(std::unique_ptr<ModelSpec> spec,
                                                                                   int j, int i,
                                                                                   RunStatusBlock* status) {
  const int cells = cellCount_;
  Matrix m1(cells, 1), m2(cells, 1), sd1(cells, 1), sd2(cells, 1);
  for (int a = 0; a < cells; ++a) {
    m1.At(a, 0) = componentEstimates_.At(j, a);
    m2.At(a, 0) = componentEstimates_.At(i, a);
    // The second block starts at column `cells`: with 6 cells, cell 2 has its mean in column 2 and
    // its residual parameter in column 8.
    sd1.At(a, 0) = componentEstimates_.At(j, cells + a);
    sd2.At(a, 0) = componentEstimates_.At(i, cells + a);
  }
  return std::make_unique<MmlCorrelationSepVarModel>(std::move(spec), sd1, sd2, cellTally_.get(), m1, m2, status);
}

// One correlation is estimated per pair and copied into each cell's matrix, in both triangles so
// that the matrices stay symmetric. The marker for a failed estimate travels the same way, and the
// base call keeps the common matrix in step.
void MmlCompositeMeansSepVarModel::StoreCorrelation(int j, int i, double rho) {
  for (Matrix& r : cellResidualMatrices_) {
    r.At(j, i) = rho;
    r.At(i, j) = rho;
  }
  MmlCompositeMeansModel::StoreCorrelation(j, i, rho);
}

void MmlCompositeMeansSepVarModel::Combine() {
  const int cells = cellCount_;
  const int p = 2 * cells;
  Matrix& theta = Theta();
  Matrix& variance = Variance();
  theta.Resize(p, 1);
  variance.Resize(p, p);
  // The zeros remain for the residual parameters, and for the means too when their covariance
  // cannot be formed. covarianceKnown_ is what tells those zeros from real values.
  variance.SetAll(0.0);
  const std::vector<double> means = composite::CombineEstimates(compositeWeights_, componentEstimates_, cells);
  for (int a = 0; a < cells; ++a) {
    theta.At(a, 0) = means[static_cast<std::size_t>(a)];
    double residual = composite::kMissing;
    // A residual variance is not a weighted sum of the components' variances. With weights 0.5 and
    // 0.5, variances of 1 and a correlation of 0.6 it is 0.25 + 0.25 + 2 · 0.25 · 0.6 = 0.8. When
    // it cannot be formed, the missing marker is stored in theta, and only a non-positive result
    // adds a warning for the cell.
    const composite::Outcome outcome =
        composite::CompositeResidualVariance(compositeWeights_, cellResidualMatrices_[static_cast<std::size_t>(a)], residual);
    theta.At(cells + a, 0) = residual;
    if (outcome == composite::Outcome::kNotPositive)
      AddWarning(composite::FormatText(texts::kCellResidualNotPositive, CellDescription(a)));
  }
  Matrix covariance;
  covarianceKnown_ = composite::CombineCovariance(compositeWeights_, componentVariances_, cells,
                                                  CellCorrelations(cellResidualMatrices_), covariance) ==
                     composite::Outcome::kOk;
  if (covarianceKnown_) {
    for (int a = 0; a < cells; ++a)
      for (int b = 0; b < cells; ++b) variance.At(a, b) = covariance.At(a, b);
  }
}

std::string MmlCompositeMeansSepVarModel::NewParameterLabel(int i) {
  const bool mean = i < cellCount_;
  std::string text(mean ? texts::kMeanLabel : texts::kSdLabel);
  text += ": ";
  // An index in the second block is shifted back to its cell: with 6 cells, parameter 8 describes
  // cell 2.
  text += CellDescription(mean ? i : i - cellCount_);
  if (text.size() > 255) text.resize(255);
  return text;
}

Table& MmlCompositeMeansSepVarModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  // The heading row is 2 here, one above the default, so the body starts at row 4.
  int row = WriteResultFrame(table, {texts::kMean, texts::kStandardError, texts::kStandardDeviation}, 2);
  const int first = std::max(ClassificationCount(), 1);
  const Matrix& theta = GetTheta();
  if (cellTally_ == nullptr || theta.GetRowCount() < 2 * cellCount_) return table;
  for (int c = 0; c < cellCount_; ++c, ++row) {
    WriteCellRow(table, row, c, first);
    // WriteCellRow fills the columns up to first + 2, so the standard deviation goes into first +
    // 3. A residual variance of 0.64 with S = 50 is shown as 40.
    const double residual = theta.At(cellCount_ + c, 0);
    if (composite::Known(residual))
      table.GetRow(row).GetCell(first + 3)->SetDouble(compositeScale_ * std::sqrt(residual));
  }
  return table;
}

// Builds into the same table object that GetResultTable uses, so each call replaces what the other
// wrote. Copy the first table if both are needed.
Table& MmlCompositeMeansSepVarModel::BuildCorrelationTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  table.SetKind(5);
  table.GetColumn(0).SetKind(3);
  table.GetRow(0).SetKind(1);
  table.GetRow(0).GetCell(0)->SetText(GetTitle());
  table.GetRow(1).SetKind(1);
  table.GetRow(1).GetCell(0)->SetText(texts::kCorrelationTitleSepVar);
  WriteRunReport(table, 2);
  const int n = componentCount_;
  int row = 3;
  for (int a = 0; a < cellCount_; ++a) {
    table.GetRow(row).SetKind(1);
    table.GetRow(row).GetCell(0)->SetText(NewParameterLabel(a));
    TableRow& header = table.GetRow(row + 1);
    header.SetKind(3);
    header.GetCell(0)->SetText(texts::kCorrelationHeading);
    for (int k = 0; k < n; ++k) header.GetCell(k + 1)->SetText(ComponentCaption(k));
    const Matrix& r = cellResidualMatrices_[static_cast<std::size_t>(a)];
    for (int j = 0; j < n; ++j) {
      TableRow& line = table.GetRow(row + 2 + j);
      line.GetCell(0)->SetText(ComponentCaption(j));
      for (int k = 0; k < n; ++k) line.GetCell(k + 1)->SetDouble(r.At(k, j));
    }
    // A block is a title, a heading, n component rows and an empty row. With 3 components the
    // first block starts at row 3 and the next at row 9.
    row += n + 3;
  }
  return table;
}

int MmlCompositeMeansSepVarModel::CombineComponents(const std::string& meanName, std::string_view label, char type,
                                                    int kind, const std::string& se2Name,
                                                    const std::string& varianceName) {
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int n = componentCount_;
  const int cells = cellCount_;
  if (db == nullptr || cellTally_ == nullptr || n == 0 || static_cast<int>(posteriorMeanNames_.size()) != n) return -1;
  const Matrix& theta = GetTheta();
  if (theta.GetRowCount() < 2 * cells) return -1;
  Matrix v;
  GetVarianceMatrix(v);

  // The prior of every cell.
  std::vector<composite::CellPosterior> priors(static_cast<std::size_t>(cells));
  for (int a = 0; a < cells; ++a) {
    std::vector<double> mu(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) mu[static_cast<std::size_t>(k)] = componentEstimates_.At(k, a);
    // The result is not checked here: a cell whose prior cannot be formed stays unusable, and its
    // records are left out at the Combine call below.
    priors[static_cast<std::size_t>(a)].Prepare(compositeWeights_, cellResidualMatrices_[static_cast<std::size_t>(a)], mu);
  }
  // The component posteriors: mean, variance, sampling variance of each.
  std::vector<int> columns;
  // The columns are stored in threes, so component k has its mean at 3k, its variance at 3k + 1
  // and its sampling variance at 3k + 2. All of them are looked up before a new variable is added,
  // so a missing one ends the call with the database unchanged.
  for (int k = 0; k < n; ++k) {
    for (const std::string* name : {&posteriorMeanNames_[static_cast<std::size_t>(k)],
                                    &posteriorVarianceNames_[static_cast<std::size_t>(k)],
                                    &posteriorSe2Names_[static_cast<std::size_t>(k)]}) {
      const int index = name->empty() ? -1 : db->FindVariable(*name);
      if (index < 0) return -1;
      columns.push_back(index);
    }
  }
  int out[3] = {-1, -1, -1};
  // The order is mean, variance, sampling variance, which differs from the parameter list. The
  // writes to out[0], out[1] and out[2] depend on it.
  const std::string* names[3] = {&meanName, &varianceName, &se2Name};
  for (int o = 0; o < 3; ++o) {
    out[o] = db->AddNewVariable(*names[o], label, type, kind, true);
    if (out[o] < 0) {
      const std::string error = db->GetLastError();
      if (!error.empty()) {
        SetAbortStatus(error);
        db->ClearLastError();
      }
      return -1;
    }
  }
  const int g = spec.ModelVariables.GetCount();
  std::vector<double> key(static_cast<std::size_t>(std::max(g, 1)));
  std::vector<double> m(static_cast<std::size_t>(n)), var(static_cast<std::size_t>(n));
  const BitVector* valid = spec.HasMarks() ? &spec.ValidMarks : nullptr;
  const std::int64_t records = db->GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    if (valid != nullptr && !valid->Test(static_cast<std::size_t>(r))) continue;
    bool present = true;
    for (int j = 0; j < g && present; ++j) {
      key[static_cast<std::size_t>(j)] = db->GetValue(r, spec.ModelVariables[j]);
      present = composite::Known(key[static_cast<std::size_t>(j)]);
    }
    // A record needs all three values of each component, although only the means and variances
    // enter the combination.
    for (std::size_t c = 0; c < columns.size() && present; ++c) present = composite::Known(db->GetValue(r, columns[c]));
    if (!present) continue;
    // Without classification variables there is no key to look up, and each record belongs to cell
    // 0.
    const int a = g == 0 ? 0 : cellTally_->FindCell(key.data());
    if (a < 0 || a >= cells) continue;
    for (int k = 0; k < n; ++k) {
      m[static_cast<std::size_t>(k)] = db->GetValue(r, columns[static_cast<std::size_t>(3 * k)]);
      var[static_cast<std::size_t>(k)] = db->GetValue(r, columns[static_cast<std::size_t>(3 * k + 1)]);
    }
    double mean = 0.0, variance = 0.0;
    if (!priors[static_cast<std::size_t>(a)].Combine(m.data(), var.data(), mean, variance)) continue;
    db->SetValue(r, out[0], mean);
    db->SetValue(r, out[1], variance);
    const double residual = theta.At(cells + a, 0);
    // The mean and variance are kept even when this third value cannot be formed. A known residual
    // is positive, so the division is defined. With a residual of 0.8, a posterior variance of 0.2
    // and v = 0.01, the share is 0.25 and the stored value 3 · 0.01 · 0.0625 = 0.001875.
    if (covarianceKnown_ && composite::Known(residual)) {
      const double share = variance / residual;
      db->SetValue(r, out[2], 3.0 * v.At(a, a) * share * share);
    }
  }
  return 0;
}

}  // namespace qv
