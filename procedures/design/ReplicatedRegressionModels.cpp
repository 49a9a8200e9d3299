/*
 * Estimates regression, logit, probit and multinomial logit models once per weight column and
 * stores the coefficients so that the replication base can turn them into a variance. The shared
 * path prepares the term count, forms one parameter group, and has EstimateColumns fill
 * estimates_, which ColumnEstimates then hands out. Logit, probit and multinomial fits build an
 * inner procedure per column; the linear regression solves its columns from cross-products summed
 * in the pass over the records. FreeEstimation must clear these stored results before an object is
 * run again, since labels, fit statistics and category codes are kept between calls.
 */
#include "procedures/design/ReplicatedRegressionModels.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NumberFormat.h"
#include "numerics/Table.h"
#include "procedures/common/ProcedureTables.h"
#include "procedures/common/RegressionRow.h"
#include "procedures/design/GenMultinomialLogitModel.h"
#include "procedures/design/RegressionModel.h"

namespace qv {

namespace {

namespace texts = replicated_models_texts;
namespace rtexts = replication_texts;

}  // namespace

ReplicatedModelFit::ReplicatedModelFit(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status, std::int16_t typeCode,
                                       std::int16_t innerType, std::string_view longName, std::string_view shortName)
    : ReplicationModel(std::move(spec), status, typeCode, innerType, longName, shortName) {
  // The test and both commands are registered here, so the four derived models share them and pass
  // on little more than codes and names.
  SetWaldTest();
  AddCommand(procedure_texts::kTTestsCommand, procedure_texts::kTTests);
  AddCommand(procedure_texts::kWaldTestCommand, procedure_texts::kWaldTest);
}

ReplicatedModelFit::~ReplicatedModelFit() = default;

void ReplicatedModelFit::GetParamInputSpec(ParamInputSpec& launch) {
  ReplicationModel::GetParamInputSpec(launch);
  launch.ConstantOption = 0x1;
  // The linear regression is solved directly from sums and has no iterations to tune, so it alone
  // gets 0.
  launch.OptimizationSettings = GetInnerType() == texts::kRegressionInnerType ? 0 : 0x1;
}

// The data row: the listed variables and the constant; one parameter fewer than its width.
void ReplicatedModelFit::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  const int width = spec.ModelVariables.GetCount() + (spec.NoConstant == 0 ? 1 : 0);
  // The count is stored in 16 bits, so it is capped at 32767 before the cast to keep a longer list
  // from wrapping.
  spec.ParameterCount = static_cast<std::int16_t>(std::min(width, 32767));
  // With a dependent, three regressors and a constant the width is 5 and the model has 4 terms.
  // The lower bound keeps an empty list without a constant at 0 instead of -1.
  spec.TermCount = std::max(width - 1, 0);
}

// Dropping reference_ sends NewParameterLabel back to the specification's own labels until the
// next first fit.
void ReplicatedModelFit::FreeEstimation() {
  reference_.reset();
  estimates_.clear();
  ReplicationModel::FreeEstimation();
}

// One group holds the whole parameter vector. Its size is read from TermCount, so
// PrepareSpecification has to come first.
std::int16_t ReplicatedModelFit::FormGroups() {
  SetGroupLayout(1, GetModelSpec()->TermCount);
  return 0;
}

std::string ReplicatedModelFit::GroupName(int) const { return std::string(rtexts::kAll); }

// Works on a copy of the specification, so the weight, design and start values of one fit do not
// leak into the next. On a null return, code tells the caller why: 2 when no model could be built,
// else the inner run's own code.
std::unique_ptr<StatModel> ReplicatedModelFit::Fit(int column, const Matrix* start, std::int16_t& code) {
  const ModelSpec& spec = *GetModelSpec();
  auto copy = std::make_unique<ModelSpec>(spec);
  copy->TypeCode = GetInnerType();
  // Just the inner estimates are used; the standard errors come from how they vary over the
  // replicates.
  copy->SkipVariance = 1;
  const int listed = spec.ReplicateWeights.GetCount();
  // Columns below the number of listed replicate weights are replicates; the column after them is
  // the overall weight. With 80 replicate weights, columns 0 to 79 are replicates and column 80 is
  // the full sample.
  copy->WeightVariable = column < listed ? spec.ReplicateWeights[column] : spec.WeightVariable;
  copy->DesignFlags = ModelSpec::kDesignWeight;
  copy->StrataVariable = -1;
  // The replicate weights already carry the design, so the inner fit sees one plain weight and
  // neither strata, clusters nor a replicate list.
  copy->ClusterVariable = -1;
  copy->ReplicateWeights.Clear();
  if (start != nullptr) {
    copy->StartValues.assign(start->Data(), start->Data() + start->GetRowCount());
    // Each start value needs its flag as well, so both vectors get one entry per parameter.
    copy->StartValueGiven.assign(static_cast<std::size_t>(start->GetRowCount()), 1);
  }
  // The inner model is given this run's status block, so what it records there lands in the outer
  // run's status.
  std::unique_ptr<qvBaseModel> built = ModelFactory().CreateModelForSpec(std::move(copy), &GetStatusBlock());
  auto* inner = dynamic_cast<StatModel*>(built.get());
  if (inner == nullptr) {
    code = 2;
    SetAbortStatus(procedure_messages::kNoSpecification);
    return nullptr;
  }
  // Ownership moves to the StatModel pointer only after the cast has succeeded. On the failure
  // path above, built still owns the object and deletes it.
  built.release();
  std::unique_ptr<StatModel> model(inner);
  model->SetThreadCount(GetThreadCount());
  code = model->Run();
  if (code != 0) return nullptr;
  if (model->IsSeparated()) {
    // Separated in one fit, the model cannot be trusted in any: the whole run says so,
    // rather than that the iterations ran out.
    MarkSeparated();
  } else if (!model->IsConverged()) {
    // Many replicates may fail to converge, so the text is looked up first and added once.
    if (GetWarnings().find(rtexts::kNotConverged) == std::string::npos) AddWarning(rtexts::kNotConverged);
    SetConverged(0);
    SetIteration(spec.MaxIterations);
  }
  return model;
}

// Ignores the sums: this version works from whole inner fits. The first fitted column supplies the
// start values for the later ones and stays alive as reference_ for the labels.
std::int16_t ReplicatedModelFit::EstimateColumns(const double*) {
  const int columns = ColumnCount();
  estimates_.assign(static_cast<std::size_t>(columns), {});
  const std::vector<int> order = EstimatedColumns();
  Matrix start;
  bool first = true;
  bool converged = true;
  for (int c : order) {
    // An abort is noticed between fits; columns not reached keep an empty estimate vector.
    if (GetAbortCode() != 0) return 0;
    std::int16_t code = 0;
    std::unique_ptr<StatModel> inner = Fit(c, first ? nullptr : &start, code);
    if (inner == nullptr) return code != 0 ? code : 2;
    converged = converged && inner->IsConverged();
    Matrix theta;
    inner->GetEstimates(theta);
    // Estimates are combined by position over the columns, so a fit with a different number of
    // parameters would pair unlike coefficients. The run stops instead.
    if (theta.GetRowCount() != GetParameterCount()) {
      SetAbortStatus(rtexts::kNotAllEstimated);
      return 2;
    }
    estimates_[static_cast<std::size_t>(c)].assign(theta.Data(), theta.Data() + theta.GetRowCount());
    if (first) {
      // The start stays that of the first fit and is not updated, so one replicate's result does
      // not depend on the replicate fitted before it.
      start.Assign(theta);
      reference_ = std::move(inner);
      first = false;
    }
  }
  // Whatever the fits did with the run's iteration count, the converged flag says
  // whether every fit converged.
  SetConverged(converged ? 1 : 0);
  return 0;
}

// Copies what EstimateColumns stored, so the set and the sums are not needed. The model has a
// single group, hence the one presence flag.
void ReplicatedModelFit::ColumnEstimates(int, const double*, int column, double* theta, std::uint8_t* present) const {
  const std::vector<double>& e = estimates_[static_cast<std::size_t>(column)];
  std::copy(e.begin(), e.end(), theta);
  present[0] = 1;
}

std::string ReplicatedModelFit::NewParameterLabel(int i) {
  // The linear regression fits no inner model, so reference_ stays null there and its labels come
  // from the specification.
  if (reference_ != nullptr) return reference_->NewParameterLabel(i);
  return RegressionParameterLabel(*GetModelSpec(), i);
}

std::string ReplicatedModelFit::Description() const {
  return FillText(procedure_texts::kDependentVariable, DependentDisplayName(*GetModelSpec()));
}

Table& ReplicatedModelFit::GetResultTable() {
  // Each writer takes the next free row and most return the one after it, so the calls must keep
  // this order for the rows to follow one another.
  Table& table = StatModel::GetResultTable();
  int row = BeginResultTable(*this, table);
  WriteRunReport(table, 1);
  WriteDescriptionRow(table, row++, Description());
  WriteHeadingRow(table, row++,
                  {procedure_texts::kParameterName, procedure_texts::kEstimate, procedure_texts::kStandardError,
                   texts::kTStatistic, procedure_texts::kPValue});
  row = WriteEstimateRows(table, row, *this);
  row = WriteSeparationRemark(table, row, *this);
  WriteClosingRows(table, row);
  return table;
}

// --- Regression ---------------------------------------------------------------------------

ReplicatedRegressionModel::ReplicatedRegressionModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : ReplicatedModelFit(std::move(spec), status, texts::kRegressionTypeCode, texts::kRegressionInnerType,
                         texts::kRegressionLongName, texts::kRegressionShortName) {}

void ReplicatedRegressionModel::FreeEstimation() {
  rSquares_.clear();
  meanSquareErrors_.clear();
  // The negative marker makes the getters compute both statistics afresh after the next run.
  rSquare_ = meanSquareError_ = texts::kNotComputed;
  ReplicatedModelFit::FreeEstimation();
}

// One sum per slot and weight column, laid out slot by slot. Four parameters give an augmented row
// of 6 and 21 slots, so 10 weight columns need 210 sums.
std::size_t ReplicatedRegressionModel::SumsSize(int columns) const {
  return Slots() * static_cast<std::size_t>(columns);
}

// Each record's augmented row a = (1, regressors, dependent) gives the products a_i a_j
// (i <= j) once; every weight column then adds w a_i a_j in contiguous runs.
void ReplicatedRegressionModel::AddRows(std::int64_t first, std::int64_t last, const double* weights, int columns,
                                        double* sums) const {
  const GatheredRecords& gathered = Gathered();
  const ModelSpec& spec = *GetModelSpec();
  const int a = AugmentedLength();
  const int listed = gathered.columnCount;
  const bool constant = spec.NoConstant == 0;
  const auto uc = static_cast<std::size_t>(columns);
  std::vector<double> row(static_cast<std::size_t>(a));
  std::vector<double> products(Slots());
  for (std::int64_t r = first; r < last; ++r, weights += columns) {
    const double* x = gathered.Row(r);
    int k = 0;
    // This leading 1 is there even when the model has no constant, because its products give Σw
    // and Σwy for the fit statistics. A model constant adds a second 1, so parameter i sits at
    // position i + 1 in both cases.
    row[static_cast<std::size_t>(k++)] = 1.0;
    if (constant) row[static_cast<std::size_t>(k++)] = 1.0;
    for (int j = 1; j < listed; ++j) row[static_cast<std::size_t>(k++)] = x[j];
    // The dependent comes first in the gathered record but last here, at a - 1. With 4 listed
    // variables and a constant, a is 6 and k ends at 5.
    row[static_cast<std::size_t>(k)] = x[0];
    std::size_t slot = 0;
    for (int i = 0; i < a; ++i) {
      for (int j = i; j < a; ++j) products[slot++] = row[static_cast<std::size_t>(i)] * row[static_cast<std::size_t>(j)];
    }
    for (std::size_t s = 0; s < slot; ++s) {
      // The columns of one slot lie side by side, so the inner loop runs over adjacent sums and
      // weights.
      double* out = sums + s * uc;
      const double v = products[s];
      for (std::size_t c = 0; c < uc; ++c) out[c] += weights[c] * v;
    }
  }
}

namespace {

// Solves the symmetric system m b = v (n x n, row-major) by Gaussian elimination with
// partial pivoting; false when it is singular.
bool SolveNormalEquations(std::vector<double> m, std::vector<double> v, int n, std::vector<double>& b) {
  // The matrix and right side are taken by value because elimination overwrites them; the caller
  // still needs its own v afterwards to compute the fitted sum of squares.
  const auto un = static_cast<std::size_t>(n);
  for (std::size_t col = 0; col < un; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < un; ++r) {
      if (std::fabs(m[r * un + col]) > std::fabs(m[pivot * un + col])) pivot = r;
    }
    // Written as a negation so that a NaN pivot is refused along with a zero one.
    if (!(std::fabs(m[pivot * un + col]) > 0.0)) return false;
    if (pivot != col) {
      for (std::size_t c = 0; c < un; ++c) std::swap(m[col * un + c], m[pivot * un + c]);
      std::swap(v[col], v[pivot]);
    }
    for (std::size_t r = col + 1; r < un; ++r) {
      const double f = m[r * un + col] / m[col * un + col];
      if (f == 0.0) continue;
      for (std::size_t c = col; c < un; ++c) m[r * un + c] -= f * m[col * un + c];
      v[r] -= f * v[col];
    }
  }
  b.assign(un, 0.0);
  // Back substitution runs from the last unknown up, as each b[i] needs the ones after it.
  for (std::size_t i = un; i-- > 0;) {
    double s = v[i];
    for (std::size_t c = i + 1; c < un; ++c) s -= m[i * un + c] * b[c];
    b[i] = s / m[i * un + i];
  }
  return true;
}

}  // namespace

// Each weight column's fit from its sums: no inner procedure, no further pass.
std::int16_t ReplicatedRegressionModel::EstimateColumns(const double* sums) {
  const int columns = ColumnCount();
  const int p = GetParameterCount();
  const int a = AugmentedLength();
  const auto uc = static_cast<std::size_t>(columns);
  estimates_.assign(uc, {});
  rSquares_.assign(uc, 0.0);
  meanSquareErrors_.assign(uc, 0.0);
  const std::vector<int> order = EstimatedColumns();
  // Slot of (i, j), i <= j, in the upper triangle of the augmented row.
  auto slot = [a](int i, int j) {
    // Must match the order in which AddRows fills its products. For a = 4, row 0 takes slots 0 to
    // 3 and row 1 slots 4 to 6, so (1, 2) gives 4 - 0 + 1 = 5 and (3, 3) gives 12 - 3 + 0 = 9.
    return static_cast<std::size_t>(i * a - i * (i - 1) / 2 + (j - i));
  };
  std::vector<double> m(static_cast<std::size_t>(p) * static_cast<std::size_t>(p));
  std::vector<double> v(static_cast<std::size_t>(p));
  std::vector<double> b;
  for (int column : order) {
    // Only i <= j is stored, so the indexes are sorted before the lookup.
    auto sum = [&](int i, int j) { return sums[slot(std::min(i, j), std::max(i, j)) * uc + static_cast<std::size_t>(column)]; };
    for (int i = 0; i < p; ++i) {
      for (int j = 0; j < p; ++j) m[static_cast<std::size_t>(i * p + j)] = sum(1 + i, 1 + j);
      v[static_cast<std::size_t>(i)] = sum(1 + i, a - 1);
    }
    // One singular column stops the whole run. A column whose weights are all zero leaves m all
    // zero and ends here too, ahead of the divisions by w.
    if (!SolveNormalEquations(m, v, p, b)) {
      SetAbortStatus(rtexts::kNotAllEstimated);
      return 2;
    }
    const double w = sum(0, 0);
    const double wy = sum(0, a - 1);
    const double wyy = sum(a - 1, a - 1);
    double fitted = 0.0;
    for (int i = 0; i < p; ++i) fitted += b[static_cast<std::size_t>(i)] * v[static_cast<std::size_t>(i)];
    // At the least-squares solution Σw e^2 equals Σw y^2 - b'X'Wy, so no second pass over the
    // records is needed. With unit weights, x = -1, 0, 1 and y = 1, 2, 6: b = (3, 2.5), v = (9,
    // 5), fitted is 39.5 and the squared errors 41 - 39.5 = 1.5.
    const double squaredErrors = wyy - fitted;
    const double scatter = wyy - wy * wy / w;
    const auto u = static_cast<std::size_t>(column);
    // The divisor is the sum of weights, not degrees of freedom. In the example above this gives
    // 1.5 / 3 = 0.5, and with a scatter of 41 - 81 / 3 = 14 the R-square is about 0.893.
    meanSquareErrors_[u] = squaredErrors / w;
    // A dependent that does not vary has no scatter to explain; its R-square is set to 0 instead
    // of dividing by zero.
    rSquares_[u] = scatter > 0.0 ? 1.0 - squaredErrors / scatter : 0.0;
    estimates_[u] = b;
  }
  return 0;
}

// Sums over the summary columns and divides only when there are several, so a single column's
// values pass through unchanged. Without stored fits both statistics become 0.
void ReplicatedRegressionModel::CombineFitStatistics() {
  rSquare_ = meanSquareError_ = 0.0;
  if (rSquares_.empty()) return;
  const std::vector<int> columns = SummaryColumns();
  for (int c : columns) {
    rSquare_ += rSquares_[static_cast<std::size_t>(c)];
    meanSquareError_ += meanSquareErrors_[static_cast<std::size_t>(c)];
  }
  if (columns.size() > 1) {
    rSquare_ /= static_cast<double>(columns.size());
    meanSquareError_ /= static_cast<double>(columns.size());
  }
}

double ReplicatedRegressionModel::GetRSquare() {
  // The test looks at the mean square error because the R-square can itself be negative: without a
  // constant, the errors may exceed the scatter about the mean.
  if (meanSquareError_ < 0.0) CombineFitStatistics();
  return rSquare_;
}

double ReplicatedRegressionModel::GetMeanSquareError() {
  if (meanSquareError_ < 0.0) CombineFitStatistics();
  return meanSquareError_;
}

std::string ReplicatedRegressionModel::Description() const {
  // GetRSquare fills its cached value on first use and is therefore not const.
  auto* self = const_cast<ReplicatedRegressionModel*>(this);
  // The R-square goes in first, so that a "%" in the name is never read as a conversion.
  std::string description(regression_texts::kDescription);
  // The 5 is the length of "%6.3f". The description text must contain that conversion, as replace
  // throws when find comes back empty-handed.
  description.replace(description.find("%6.3f"), 5, FormatDouble("%6.3f", self->GetRSquare()));
  return FillText(description, DependentDisplayName(*GetModelSpec()));
}

void ReplicatedRegressionModel::WriteClosingRows(Table& table, int row) {
  WriteBodyRow(table, row, texts::kRootMeanSquareError, std::sqrt(GetMeanSquareError()), 3);
}

// --- Logit and probit --------------------------------------------------------------------

ReplicatedLogitModel::ReplicatedLogitModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : ReplicatedModelFit(std::move(spec), status, texts::kLogitTypeCode, texts::kLogitInnerType,
                         texts::kLogitLongName, texts::kLogitShortName) {}

// Like the logit, it supplies codes and names alone; fitting, labels and the table come from the
// shared base.
ReplicatedProbitModel::ReplicatedProbitModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : ReplicatedModelFit(std::move(spec), status, texts::kProbitTypeCode, texts::kProbitInnerType,
                         texts::kProbitLongName, texts::kProbitShortName) {}

// --- Generalized multinomial logit -------------------------------------------------------

ReplicatedMNLogitModel::ReplicatedMNLogitModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : ReplicatedModelFit(std::move(spec), status, texts::kMultinomialTypeCode, texts::kMultinomialInnerType,
                         texts::kMultinomialLongName, texts::kMultinomialShortName) {}

// Defined here, where Varcoder.h is included, because the header only declares Varcoder and its
// unique_ptr needs the full type to delete it.
ReplicatedMNLogitModel::~ReplicatedMNLogitModel() = default;

void ReplicatedMNLogitModel::GetParamInputSpec(ParamInputSpec& launch) {
  ReplicatedModelFit::GetParamInputSpec(launch);
  launch.IndependentList = 0x4D;
  launch.ByList = 0x4D;
  launch.ByCaption = std::string(multinomial_logit_texts::kVariancePredictors);
}

void ReplicatedMNLogitModel::FreeEstimation() {
  // Every run codes its categories afresh, so that a simulation running this object on
  // many files counts each file alone.
  tally_.reset();
  categoryValues_.clear();
  ReplicatedModelFit::FreeEstimation();
}

// The number of parameters depends on the categories found in the data, so the TermCount set in
// PrepareSpecification is replaced here, after coding.
std::int16_t ReplicatedMNLogitModel::FormGroups() {
  ModelSpec& spec = *GetModelSpec();
  const int coded = CodeMultinomialCategories(spec, tally_, categoryValues_);
  if (coded == 1) SetAbortStatus(multinomial_logit_texts::kTooFewCategories);
  // A coding failure leaves its reason in the database: that text is the status.
  if (coded != 0) {
    TakeDatabaseError(spec.GetDatabase());
    return 2;
  }
  const int q = RegressionLayout::Of(spec).regressors;
  // Three categories, 4 coefficients per block and 2 By variables give 2 * 4 + 2 = 10 parameters.
  const int n = (GetCategoryCount() - 1) * q + spec.ByVariables.GetCount();
  spec.TermCount = n;
  SetGroupLayout(1, n);
  return 0;
}

std::size_t ReplicatedMNLogitModel::SumsSize(int columns) const {
  return categoryValues_.size() * static_cast<std::size_t>(columns);
}

void ReplicatedMNLogitModel::AddRows(std::int64_t first, std::int64_t last, const double* weights, int columns,
                                     double* sums) const {
  const GatheredRecords& gathered = Gathered();
  const auto uc = static_cast<std::size_t>(columns);
  for (std::int64_t r = first; r < last; ++r, weights += columns) {
    const double y = gathered.Row(r)[0];
    // The binary search relies on categoryValues_ being in ascending order. With values 1, 2, 5, a
    // y of 5 has index 2 and adds to the sums from 2 * columns on; a value that was not coded is
    // skipped.
    const auto at = std::lower_bound(categoryValues_.begin(), categoryValues_.end(), y);
    if (at == categoryValues_.end() || *at != y) continue;
    double* out = sums + static_cast<std::size_t>(at - categoryValues_.begin()) * uc;
    for (std::size_t c = 0; c < uc; ++c) out[c] += weights[c];
  }
}

// Checks the category sums before handing over to the shared column fits, which do not read them.
std::int16_t ReplicatedMNLogitModel::EstimateColumns(const double* sums) {
  const auto uc = static_cast<std::size_t>(ColumnCount());
  bool fits = true;
  for (std::size_t k = 0; k < categoryValues_.size(); ++k) {
    std::vector<int> absent;
    // Goes through every category before stopping, so one run reports each category that lacks
    // weight along with its replicates.
    for (int c : ActiveReplicates()) {
      if (!(sums[k * uc + static_cast<std::size_t>(c)] > 0.0)) absent.push_back(c);
    }
    if (absent.empty()) continue;
    fits = false;
    AddWarning(FillPair(texts::kCategoryAbsent, ListedValueText(0, categoryValues_[k]), ReplicateNames(absent)));
  }
  if (!fits) {
    SetAbortStatus(rtexts::kNotAllEstimated);
    return 2;
  }
  return ReplicatedModelFit::EstimateColumns(sums);
}

void ReplicatedMNLogitModel::AdjustedWaldTest(double& f, double& p, double& numeratorDf, double& denominatorDf) {
  const ModelSpec& spec = *GetModelSpec();
  const std::vector<int> indexes =
      MultinomialWaldTestIndexes(GetCategoryCount(), RegressionLayout::Of(spec).regressors,
                                 spec.ByVariables.GetCount(), spec.NoConstant == 0);
  // The numerator degrees of freedom are the number of coefficients tested. The call below takes
  // its outputs in a different order from this method's parameters.
  numeratorDf = static_cast<double>(indexes.size());
  WaldTestForParameters(indexes, denominatorDf, f, p);
}

Table& ReplicatedMNLogitModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  int row = BeginResultTable(*this, table);
  WriteRunReport(table, 1);
  const ModelSpec& spec = *GetModelSpec();
  WriteDescriptionRow(table, row++, Description());
  Matrix b;
  Matrix v;
  GetEstimates(b);
  GetVarianceMatrix(v);
  // The estimates are written by category from the full vector and variance matrix, so this table
  // does not use the shared estimate rows or the closing-rows hook.
  row = WriteMultinomialEstimates(table, row, spec, categoryValues_, RegressionLayout::Of(spec).regressors, b, v,
                                  GetDegreesOfFreedom());
  WriteSeparationRemark(table, row, *this);
  return table;
}

}  // namespace qv
