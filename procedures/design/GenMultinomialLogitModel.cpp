/*
 * Fits a multinomial logit whose linear predictors are divided by exp(z'gamma) when the By list
 * holds variance predictors; category 0 is the reference with predictor 0. The parameters run as
 * one block of q coefficients for each category from 1 up, then the v variance parameters, and the
 * start values, scores, labels, tests and tables here rely on that order. InitEstimation codes the
 * categories and sizes the vector, SetStartValues ties each gathered row to its category, and
 * EvaluateRow then serves both the chunked pass and the record-by-record path. Rows with too
 * extreme predictors are only flagged during a pass; they leave the data before the next iteration
 * or around the variance step.
 */
#include "procedures/design/GenMultinomialLogitModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NormalDistribution.h"
#include "numerics/Table.h"
#include "procedures/common/ProcedureTables.h"
#include "procedures/design/BinaryResponseModel.h"

namespace qv {

namespace texts = procedure_texts;
namespace own = multinomial_logit_texts;

namespace {

std::string Cut(std::string text) {
  if (text.size() > kMaxLabelLength) text.resize(kMaxLabelLength);
  return text;
}

std::string Format(const char* form, const std::string& a) {
  std::string out(form);
  const std::size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, a);
  return out;
}

// The second search starts behind the inserted text, so a category name that itself contains "%s"
// is not taken for the second placeholder.
std::string Format(const char* form, const std::string& a, const std::string& b) {
  std::string out(form);
  std::size_t at = out.find("%s");
  if (at == std::string::npos) return out;
  out.replace(at, 2, a);
  at = out.find("%s", at + a.size());
  if (at != std::string::npos) out.replace(at, 2, b);
  return out;
}

// Empty when the specification has no database, so callers can use the result without a check.
std::string DisplayName(const ModelSpec& spec, int variable) {
  const CEADDatabase* db = spec.GetDatabase();
  return db != nullptr ? db->GetVariableDisplayName(variable) : std::string();
}

// One row of estimates: label, estimate (marked with its index), standard error, t, p.
void WriteEstimateRow(Table& table, int row, const std::string& label, int i, const Matrix& b, const Matrix& v,
                      double df) {
  TableRow& line = table.GetRow(row);
  const double estimate = b.At(i, 0);
  const double se = std::sqrt(v.At(i, i));
  const double t = estimate / se;
  line.GetCell(0)->SetText(label);
  line.GetCell(1)->SetDouble(estimate);
  line.GetCell(2)->SetDouble(se);
  line.GetCell(3)->SetDouble(t);
  line.GetCell(4)->SetDouble(2.0 * TailT(t, df));
  // The row's style first: setting a style clears the estimate mark.
  line.SetKind(5);
  line.GetCell(1)->SetEstimateIndex(true, i);
}

}  // namespace

// Keeps the predictors within plus or minus the bound B, and returns true when a record must be
// excluded because one of them still falls below -B. Predictors already within B are left
// untouched. Probabilities depend only on differences, so a common shift changes nothing: (0,
// 1.5B) becomes (-0.75B, 0.75B) and is kept, while (0, 3B) becomes (-1.5B, 1.5B), then (-2B, B),
// and is excluded.
bool RecentreLinearPredictors(int categories, double* eta) {
  double largest = 0.0;
  // The scan starts at 1 because eta[0] is the reference, which EvaluateRow sets to 0.
  for (int k = 1; k < categories; ++k) largest = std::max(largest, std::fabs(eta[k]));
  if (!(largest > kLinearPredictorBound)) return false;
  double mean = 0.0;
  for (int k = 0; k < categories; ++k) mean += eta[k];
  mean /= categories;
  double top = -999999999999.0;
  for (int k = 0; k < categories; ++k) {
    eta[k] -= mean;
    top = std::max(top, eta[k]);
  }
  if (top > kLinearPredictorBound) {
    const double shift = top - kLinearPredictorBound;
    for (int k = 0; k < categories; ++k) eta[k] -= shift;
  }
  for (int k = 0; k < categories; ++k) {
    if (eta[k] < -kLinearPredictorBound) return true;
  }
  return false;
}

// Fills prob with the category probabilities and returns the log probability of category c, which
// must lie in 0 .. categories - 1. With eta = (0, ln 3) the largest is category 1, rest is 1/3 and
// the sum 4/3, so prob is (0.25, 0.75); for c = 0 the result is 0 - 1.0986 - 0.2877 = -1.3863,
// which is ln 0.25.
double MultinomialLogProbability(int categories, int c, const double* eta, double* prob) {
  int largest = 0;
  for (int k = 1; k < categories; ++k) {
    if (eta[k] > eta[largest]) largest = k;
  }
  const double top = eta[largest];
  // The largest term is 1; the others add `rest`, so ln of the sum is log1p(rest), exact
  // however small the other terms are, and never an overflow.
  double rest = 0.0;
  for (int k = 0; k < categories; ++k) {
    prob[k] = k == largest ? 1.0 : std::exp(eta[k] - top);
    if (k != largest) rest += prob[k];
  }
  const double sum = 1.0 + rest;
  for (int k = 0; k < categories; ++k) prob[k] /= sum;
  return eta[c] - top - std::log1p(rest);
}

// Codes the first model variable into a fresh tally and copies the cell keys to values, so that
// values[c] is the value of category c. Returns 0 on success, 1 with fewer than two categories and
// -1 when the coding fails; in the last two cases values stays empty.
int CodeMultinomialCategories(ModelSpec& spec, std::unique_ptr<Varcoder>& tally, std::vector<double>& values) {
  tally = std::make_unique<Varcoder>();
  tally->Init(1, 0);
  tally->SetMinCategorySize(1);
  values.clear();
  IndexList dependent;
  dependent.Add(spec.ModelVariables.GetAt(0));
  int cells = 0;
  if (spec.GetDatabase()->CodeCategories(dependent, cells, *tally, spec) != 0) return -1;
  if (cells < 2) return 1;
  values.resize(static_cast<std::size_t>(cells));
  for (int c = 0; c < cells; ++c) tally->GetCellKey(c, &values[static_cast<std::size_t>(c)]);
  return 0;
}

// Leaves the constants out of the overall test unless they are the only parameters. With 3
// categories, q = 2, v = 1 and a constant there are 5 parameters; the constants sit at 0 and 2, so
// 1, 3 and 4 are tested. With q = 1 and v = 0 both parameters are constants and both are tested.
std::vector<int> MultinomialWaldTestIndexes(int categories, int q, int v, bool constant) {
  const int coefficients = (categories > 0 ? categories - 1 : 0) * q;
  const int n = coefficients + v;
  const bool constantsOnly = categories > 0 && categories - 1 == n;
  std::vector<int> indexes;
  for (int i = 0; i < n; ++i) {
    // The test i < coefficients comes before i % q: with q = 0 there are no coefficients, so the
    // division by zero is never reached.
    const bool isConstant = constant && i < coefficients && i % q == 0;
    if (isConstant && !constantsOnly) continue;
    indexes.push_back(i);
  }
  return indexes;
}

// Writes from `row` on and returns the next free row, so the caller can continue below. The
// reference category gets no rows. The conditions on n keep the loops inside b when it holds fewer
// estimates than the layout calls for.
int WriteMultinomialEstimates(Table& table, int row, const ModelSpec& spec, const std::vector<double>& categoryValues,
                              int q, const Matrix& b, const Matrix& v, double df) {
  WriteHeadingRow(table, row++,
                  {texts::kParameterName, texts::kEstimate, texts::kStandardError, binary_response_texts::kTStatistic,
                   texts::kPValue});
  const int n = b.GetRowCount();
  const int categories = static_cast<int>(categoryValues.size());
  const int coefficients = (categories > 0 ? categories - 1 : 0) * q;
  for (int k = 1; k < categories && coefficients <= n; ++k) {
    const std::string category =
        spec.GetDatabase()->FormatValue(spec.ModelVariables.GetAt(0), categoryValues[static_cast<std::size_t>(k)]);
    WriteDescriptionRow(table, row++, Format(own::kCategoryRow, category));
    for (int j = 0; j < q; ++j) {
      const int i = (k - 1) * q + j;
      WriteEstimateRow(table, row++, RegressionParameterLabel(spec, j), i, b, v, df);
    }
  }
  WriteDescriptionRow(table, row++, own::kVarianceRow);
  const int variance = spec.ByVariables.GetCount();
  for (int t = 0; t < variance && coefficients + t < n; ++t) {
    WriteEstimateRow(table, row++, Cut(DisplayName(spec, spec.ByVariables.GetAt(t))), coefficients + t, b, v, df);
  }
  return row;
}

GenMultinomialLogitModel::GenMultinomialLogitModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : StatModel(std::move(spec), status), tally_(std::make_unique<Varcoder>()) {
  SetAdjustedWald(true);
  tally_->Init(1, 0);
  tally_->SetMinCategorySize(1);
  ModelSpec* s = GetModelSpec();
  if (s != nullptr) {
    s->TypeCode = own::kTypeCode;
    s->SetLongName(own::kLongName);
    s->SetShortName(own::kShortName);
  }
  AddCommand(texts::kTTestsCommand, texts::kTTests);
  AddCommand(texts::kWaldTestCommand, texts::kWaldTest);
}

GenMultinomialLogitModel::~GenMultinomialLogitModel() = default;

// The By list carries the predictors of the variance part, which is why it gets its own caption
// and the same setting as the independent list.
void GenMultinomialLogitModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x4D;
  launch.DependentList = 0x8B;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0x1;
  launch.CutScores = 0;
  launch.OptimizationSettings = 0x1;
  launch.StartValuesButton = 0;
  launch.ByList = 0x4D;
  launch.ByCaption = std::string(own::kVariancePredictors);
  launch.ReplicateList = 0;
  launch.TooFewCasesChoice = 0;
}

void GenMultinomialLogitModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  PrepareRegressionSpecification(spec);
  hasVariancePredictors_ = spec.ByVariables.GetCount() != 0;
}

// The By variables must come last: EvaluateRow finds them at offset layout_.listed of a gathered
// row, directly behind the columns the layout counts.
void GenMultinomialLogitModel::GatherColumns(std::vector<int>& columns) const {
  StatModel::GatherColumns(columns);
  const IndexList& by = GetModelSpec()->ByVariables;
  for (int i = 0; i < by.GetCount(); ++i) columns.push_back(by.GetAt(i));
}

// Returns 0 when estimation can start, 1 when there is nothing to estimate and -1 when the
// categories cannot be coded. The parameter count needs the number of categories, so the coding
// comes first.
std::int16_t GenMultinomialLogitModel::InitEstimation() {
  StatModel::InitEstimation();
  ModelSpec& spec = *GetModelSpec();
  layout_ = RegressionLayout::Of(spec);
  q_ = layout_.regressors;
  v_ = spec.ByVariables.GetCount();
  categories_ = 0;
  categoryValues_.clear();
  // Every run starts from an empty tally and no excluded record, so that a simulation
  // that runs the same object on many files counts each file alone.
  excludedCount_ = 0;
  if (layout_.listed == 0) {
    SetAbortStatus(texts::kNoParameters);
    return 1;
  }
  // The database holds the reason of a coding failure; the run makes it the status.
  const int coded = CodeMultinomialCategories(spec, tally_, categoryValues_);
  if (coded == 1) SetAbortStatus(own::kTooFewCategories);
  if (coded != 0) return -1;
  categories_ = static_cast<int>(categoryValues_.size());
  // For example, 4 categories with 3 regressors and 2 variance predictors give 3 * 3 + 2 = 11
  // parameters.
  const int n = (categories_ - 1) * q_ + v_;
  spec.TermCount = n;
  SetParameterCount(n);
  if (n == 0) {
    SetAbortStatus(texts::kNoParameters);
    return 1;
  }
  const auto uk = static_cast<std::size_t>(categories_);
  // These buffers serve ReadRecord and the calls that follow it; the chunked pass brings its own
  // work space.
  x_.assign(static_cast<std::size_t>(std::max(q_, 1)), 0.0);
  eta_.assign(uk, 0.0);
  prob_.assign(uk, 0.0);
  g_.assign(static_cast<std::size_t>(n), 0.0);
  return 0;
}

void GenMultinomialLogitModel::FreeEstimation() {
  // Swapping with an empty vector gives the per-row memory back, which clear() need not do. The
  // category values and the counts stay, because the labels and the result table still read them.
  std::vector<int>().swap(rowCategory_);
  std::vector<std::uint8_t>().swap(excludedRows_);
  x_.clear();
  eta_.clear();
  prob_.clear();
  g_.clear();
  StatModel::FreeEstimation();
}

// Finds the category of each gathered row by binary search, which needs categoryValues_ in
// ascending order, and resets the exclusion flags. The match is exact: with categories 1, 2, 5 the
// value 5 gives index 2, while 3 lands on 5, differs from it and leaves -1. One such row makes the
// result false, and the evaluation then refuses to run, so -1 is never used as an index.
bool GenMultinomialLogitModel::AssignRowCategories() {
  const GatheredRecords& gathered = Gathered();
  const auto rows = static_cast<std::size_t>(gathered.rowCount);
  rowCategory_.assign(rows, -1);
  excludedRows_.assign(rows, 0);
  bool all = true;
  for (std::size_t r = 0; r < rows; ++r) {
    const double y = gathered.Row(static_cast<std::int64_t>(r))[0];
    const auto at = std::lower_bound(categoryValues_.begin(), categoryValues_.end(), y);
    if (at != categoryValues_.end() && *at == y) {
      rowCategory_[r] = static_cast<int>(at - categoryValues_.begin());
    } else {
      all = false;
    }
  }
  return all;
}

// Needs the gathered records, since it also assigns their categories. A full set of given start
// values takes precedence; otherwise all slopes and variance parameters start at 0.
void GenMultinomialLogitModel::SetStartValues() {
  categoriesFound_ = AssignRowCategories();
  Matrix& theta = Theta();
  theta.SetAll(0.0);
  const ModelSpec& spec = *GetModelSpec();
  const int n = GetParameterCount();
  if (spec.GivesEveryStartValue(n)) {
    for (int i = 0; i < n; ++i) theta.At(i, 0) = spec.StartValues[static_cast<std::size_t>(i)];
    return;
  }
  if (!layout_.constant) return;
  // The constants start at the log ratio of the category weights, which reproduces the weighted
  // shares while all other parameters are 0. Weights of 50, 100 and 25 give ln 2 = 0.693 and ln
  // 0.5 = -0.693.
  const double reference = tally_->CellWeight(0);
  for (int k = 1; k < categories_; ++k) theta.At((k - 1) * q_, 0) = std::log(tally_->CellWeight(k) / reference);
}

// Unmarks the flagged rows in the specification's valid records, so they stay out of later
// gathering, and adds them to the excluded count. The flags refer to the present row numbers, so
// this must happen before the records are gathered again.
void GenMultinomialLogitModel::DropExcludedRecords(bool gatherAgain) {
  const GatheredRecords& gathered = Gathered();
  BitVector& marks = GetModelSpec()->ValidMarks;
  int dropped = 0;
  for (std::size_t r = 0; r < excludedRows_.size(); ++r) {
    if (excludedRows_[r] == 0) continue;
    ++dropped;
    const auto record = static_cast<std::size_t>(gathered.records[r]);
    if (record < marks.GetSize()) marks.Set(record, false);
  }
  if (dropped == 0) return;
  excludedCount_ += dropped;
  // The rows stay as they are here, so the flags must be cleared by hand, or a later call would
  // count the same records twice.
  if (!gatherAgain) {
    std::fill(excludedRows_.begin(), excludedRows_.end(), 0);
    return;
  }
  GatherRecords();
  // Gathering renumbers the rows, so categories and flags are rebuilt. The assignment stands first
  // in the condition so that it runs even when categoriesFound_ is already false; a failure found
  // earlier is kept.
  categoriesFound_ = AssignRowCategories() && categoriesFound_;
}

// Flags set by the previous pass take effect here, between passes, because removing rows during a
// pass would shift the row numbers it works with.
std::int16_t GenMultinomialLogitModel::BeginIteration() {
  DropExcludedRecords(true);
  return 0;
}

std::int16_t GenMultinomialLogitModel::RobustVariance() {
  // The variance leaves out the records the last pass excluded; a record the variance
  // pass itself excludes adds a zero score.
  DropExcludedRecords(true);
  const std::int16_t rc = StatModel::RobustVariance();
  // Only counts and unmarks the records the variance pass excluded, without gathering again, so
  // the gathered rows remain those the variance was computed from.
  DropExcludedRecords(false);
  return rc;
}

// Returns the unweighted log likelihood of row r and writes its score to g; x, eta and prob are
// work space of the caller. An excluded row returns 0 with a zero score and leaves prob unset. The
// row's category must have been found beforehand.
double GenMultinomialLogitModel::EvaluateRow(std::int64_t r, double* x, double* eta, double* prob, double* g,
                                             bool& excluded) const {
  const GatheredRecords& gathered = Gathered();
  const double* row = gathered.Row(r);
  const double* theta = GetTheta().Data();
  const int categories = categories_;
  const int q = q_;
  const int n = (categories - 1) * q + v_;
  const int c = rowCategory_[static_cast<std::size_t>(r)];
  layout_.Regressors(row, x);
  const double* z = row + layout_.listed;
  const double* gamma = theta + (categories - 1) * q;
  double scale = 1.0;
  // The variance part enters as exp(-z'gamma), so a positive z'gamma shrinks every predictor
  // toward 0 and the probabilities toward equality.
  if (hasVariancePredictors_) scale = std::exp(-LinearPredictor(z, gamma, v_));
  eta[0] = 0.0;
  for (int k = 1; k < categories; ++k) eta[k] = scale * LinearPredictor(x, theta + (k - 1) * q, q);
  excluded = RecentreLinearPredictors(categories, eta);
  if (excluded) {
    for (int i = 0; i < n; ++i) g[i] = 0.0;
    return 0.0;
  }
  const double logLikelihood = MultinomialLogProbability(categories, c, eta, prob);
  for (int k = 1; k < categories; ++k) {
    // The score of block k is (observed - P_k) times the scale times x. With c = 1, P = (0.5, 0.3,
    // 0.2) and scale 0.5, block 1 gets 0.35 x and block 2 gets -0.1 x.
    const double d = ((k == c ? 1.0 : 0.0) - prob[k]) * scale;
    double* block = g + (k - 1) * q;
    for (int j = 0; j < q; ++j) block[j] = d * x[j];
  }
  if (v_ > 0) {
    // d eta_k / d gamma = -eta_k z, and the shifts of the recentring cancel out of
    // eta_c - sum_k P_k eta_k.
    double expected = 0.0;
    for (int k = 0; k < categories; ++k) expected += prob[k] * eta[k];
    // For eta = (0, ln 3), P = (0.25, 0.75) and c = 1 the expected value is 0.824, so the factor
    // is -(1.0986 - 0.824) = -0.2747.
    const double factor = -(eta[c] - expected);
    double* block = g + (categories - 1) * q;
    for (int i = 0; i < v_; ++i) block[i] = factor * z[i];
  }
  return logLikelihood;
}

// Adds rows first up to, but not including, last to the sums, and stops with a nonzero code when a
// category is missing or the accumulation fails.
std::int16_t GenMultinomialLogitModel::EvaluateRecords(std::int64_t first, std::int64_t last,
                                                       ChunkSums& sums) const {
  if (!categoriesFound_) return 1;
  const GatheredRecords& gathered = Gathered();
  const int n = GetParameterCount();
  const auto un = static_cast<std::size_t>(n);
  const auto uk = static_cast<std::size_t>(categories_);
  const bool iteration = sums.kind == PassKind::kIteration;
  // One allocation holds x, eta, prob, g and, in iteration passes only, the n x n matrix h. With q
  // = 2, 3 categories and n = 5 that is 2 + 6 + 5 + 25 = 38 numbers, or 13 without h. Being local,
  // it keeps this const method from touching the member buffers.
  std::vector<double> work(static_cast<std::size_t>(std::max(q_, 1)) + 2 * uk + un + (iteration ? un * un : 0));
  double* x = work.data();
  double* eta = x + std::max(q_, 1);
  double* prob = eta + uk;
  double* g = prob + uk;
  double* h = iteration ? g + n : nullptr;
  const double* weight = gathered.weight.data();
  for (std::int64_t r = first; r < last; ++r) {
    bool excluded = false;
    const double logLikelihood = EvaluateRow(r, x, eta, prob, g, excluded);
    // The flag has one byte per row, so chunks over different rows write to different elements.
    if (excluded) excludedRows_[static_cast<std::size_t>(r)] = 1;
    if (h != nullptr) {
      // The outer product of the score, as the base's information slot forms it.
      for (int i = 0; i < n; ++i) {
        double* hi = h + static_cast<std::ptrdiff_t>(i) * n;
        // Only the upper triangle, diagonal included, is filled; the entries below it keep their
        // initial zeros.
        for (int j = i; j < n; ++j) hi[j] = g[i] * g[j];
      }
    }
    const std::int16_t rc = AccumulateRecordLog(sums, logLikelihood, weight[static_cast<std::size_t>(r)], g, h);
    if (rc != 0) return rc;
  }
  return 0;
}

// Evaluates the current row and stores the results that RecordLogLikelihood, Likelihood and
// Gradient hand out, so it must run before them for each record. For an excluded row they give 0,
// 1 and a zero vector.
std::int16_t GenMultinomialLogitModel::ReadRecord() {
  if (!categoriesFound_) return 1;
  const std::int64_t r = CurrentRow();
  bool excluded = false;
  logLikelihood_ = EvaluateRow(r, x_.data(), eta_.data(), prob_.data(), g_.data(), excluded);
  if (excluded) excludedRows_[static_cast<std::size_t>(r)] = 1;
  return 0;
}

std::int16_t GenMultinomialLogitModel::RecordLogLikelihood(double& logLikelihood) {
  logLikelihood = logLikelihood_;
  return 0;
}

std::int16_t GenMultinomialLogitModel::Likelihood(double& likelihood) {
  likelihood = std::exp(logLikelihood_);
  return 0;
}

// g must have room for all parameters, since the whole stored score is copied.
std::int16_t GenMultinomialLogitModel::Gradient(Matrix& g) {
  std::copy(g_.begin(), g_.end(), g.Data());
  return 0;
}

int GenMultinomialLogitModel::GetWaldTestSize() const { return static_cast<int>(WaldTestIndexes().size()); }

std::vector<int> GenMultinomialLogitModel::WaldTestIndexes() const {
  return MultinomialWaldTestIndexes(categories_, q_, v_, GetModelSpec()->NoConstant == 0);
}

// The numerator degrees of freedom are the number of tested parameters, the same count
// GetWaldTestSize reports.
void GenMultinomialLogitModel::AdjustedWaldTest(double& f, double& p, double& numeratorDf, double& denominatorDf) {
  const std::vector<int> indexes = WaldTestIndexes();
  numeratorDf = static_cast<double>(indexes.size());
  WaldTestForParameters(indexes, denominatorDf, f, p);
}

// Turns a parameter index back into category and regressor. With 3 categories and q = 2, index 3
// is block 1, regressor 1, so it is named after category 2; index 4 is the first variance
// parameter. Indexes outside the layout get the base label.
std::string GenMultinomialLogitModel::NewParameterLabel(int i) {
  const ModelSpec& spec = *GetModelSpec();
  if (i < 0 || (q_ <= 0 && v_ <= 0)) return StatModel::NewParameterLabel(i);
  const int coefficients = (categories_ > 0 ? categories_ - 1 : 0) * q_;
  if (i >= coefficients) {
    // The variance parameters follow all coefficient blocks, whatever their count.
    const int t = i - coefficients;
    if (t >= v_) return StatModel::NewParameterLabel(i);
    return Cut(Format(own::kVarianceLabel, DisplayName(spec, spec.ByVariables.GetAt(t))));
  }
  // With q_ = 0 every index has already left through the variance branch, so this never divides by
  // zero.
  const int block = i / q_;
  const int j = i % q_;
  const std::string category =
      spec.GetDatabase()->FormatValue(spec.ModelVariables.GetAt(0), categoryValues_[static_cast<std::size_t>(block + 1)]);
  const std::string name = RegressionParameterLabel(spec, j);
  return Cut(Format(own::kCategoryLabel, category, name));
}

Table& GenMultinomialLogitModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  int row = BeginResultTable(*this, table);
  const ModelSpec& spec = *GetModelSpec();
  WriteDescriptionRow(table, row++, FillText(texts::kDependentVariable, DependentDisplayName(spec)));
  // The remark appears only when records were excluded, and the count covers the iterations as
  // well as the variance step.
  if (excludedCount_ >= 1) {
    char text[256];
    std::snprintf(text, sizeof text, own::kExcludedRecords, excludedCount_);
    WriteDescriptionRow(table, row++, text);
  }
  Matrix b;
  Matrix v;
  GetEstimates(b);
  GetVarianceMatrix(v);
  row = WriteMultinomialEstimates(table, row, spec, categoryValues_, q_, b, v, GetDegreesOfFreedom());
  WriteSeparationRemark(table, row, *this);
  return table;
}

}  // namespace qv
