/*
 * Fits an ordered probit by maximum likelihood: category j has the probability that a standard
 * normal value falls between tau_(j-1) - x'b and tau_j - x'b, with tau_0 fixed at 0. Theta holds
 * the free thresholds first, then the coefficients. PrepareSpecification counts the categories and
 * sizes theta, InitEstimation checks the codes, SetStartValues fills theta, and BeginIteration
 * shortens steps that put the thresholds out of order. The per-record slots and EvaluateRecords
 * share EvaluateRow and FillDerivatives, so a change to the formulas reaches both.
 */
#include "procedures/design/OrderedProbitModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Exceptions.h"
#include "numerics/Table.h"
#include "procedures/common/LinkFunctions.h"
#include "procedures/common/ProcedureTables.h"
#include "procedures/design/BinaryResponseModel.h"
#include "procedures/design/LeastSquaresModel.h"

namespace qv {

namespace texts = procedure_texts;
namespace own = ordered_probit_texts;

namespace {

constexpr double kLogSqrtTwoPi = 0.91893853320467274178;
// At d = -ln 2, exp(d) is one half; LogOneMinusExp changes formula there.
constexpr double kLn2 = 0.69314718055994530942;
constexpr double kSqrtHalf = 0.70710678118654752440;

// Kept as a logarithm because the density itself underflows far out: at t = 40 this is about
// -800.9, while exp of that is 0 in a double.
double LogNormalPdf(double t) { return -0.5 * t * t - kLogSqrtTwoPi; }

// ln(1 - exp(d)) for d <= 0, accurate at both ends: expm1 near 0, log1p far below.
double LogOneMinusExp(double d) { return d > -kLn2 ? std::log(-std::expm1(d)) : std::log1p(-std::exp(d)); }

}  // namespace

// The first category has no lower bound and the last no upper one; the bound and ratio that do not
// apply stay 0. An inner category needs upperBound above lowerBound, since equal bounds have
// probability 0 and a logarithm of minus infinity.
OrderedRecordTerms EvaluateOrderedRecord(int j, int categories, double upperBound, double lowerBound) {
  OrderedRecordTerms t{};
  if (j == 0) {
    // L = Phi(a); phi(a) / Phi(a) is the inverse Mills ratio.
    t.upper = upperBound;
    t.logLikelihood = LogNormalCdf(upperBound);
    t.upperRatio = NormalMillsRatio(upperBound);
    return t;
  }
  if (j == categories - 1) {
    // L = 1 - Phi(b) = Phi(-b), and phi(b) / Phi(-b) the Mills ratio at -b.
    t.lower = lowerBound;
    t.logLikelihood = LogNormalCdf(-lowerBound);
    t.lowerRatio = NormalMillsRatio(-lowerBound);
    return t;
  }
  const double a = upperBound;
  const double b = lowerBound;
  t.upper = a;
  t.lower = b;
  // For b = 9 and a = 10 both Phi values round to 1 and their difference to 0, while the upper
  // tails, about 1e-19 and 8e-24, still subtract correctly.
  if (b >= 0.0) {
    // Both bounds in the upper tail: L = Phi(-b) - Phi(-a), from the logarithms of the
    // two upper tails.
    const double high = LogNormalCdf(-b);
    t.logLikelihood = high + LogOneMinusExp(LogNormalCdf(-a) - high);
  } else if (a <= 0.0) {
    // The mirror case in the lower tail: Phi(a) is the larger term and is factored out, ln L = ln
    // Phi(a) + ln(1 - Phi(b) / Phi(a)), which keeps the argument of LogOneMinusExp at or below 0.
    const double high = LogNormalCdf(a);
    t.logLikelihood = high + LogOneMinusExp(LogNormalCdf(b) - high);
  } else {
    // b < 0 < a: the two halves on either side of 0, both positive, so nothing cancels.
    t.logLikelihood = std::log(0.5 * (std::erf(a * kSqrtHalf) + std::erf(-b * kSqrtHalf)));
  }
  // The ratio phi / L is taken as a difference of logarithms, because both terms can underflow to
  // 0 while their quotient stays finite.
  t.upperRatio = std::exp(LogNormalPdf(a) - t.logLikelihood);
  t.lowerRatio = std::exp(LogNormalPdf(b) - t.logLikelihood);
  return t;
}

OrderedProbitModel::OrderedProbitModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : StatModel(std::move(spec), status), tally_(std::make_unique<Varcoder>()) {
  AddCommand(texts::kTTestsCommand, texts::kTTests);
  AddCommand(texts::kWaldTestCommand, texts::kWaldTest);
  ModelSpec* s = GetModelSpec();
  if (s != nullptr) {
    s->TypeCode = own::kTypeCode;
    s->SetLongName(own::kLongName);
    s->SetShortName(own::kShortName);
  }
  // Provisional: InitEstimation turns the test off again when the model has no slopes.
  SetAdjustedWald(true);
}

OrderedProbitModel::~OrderedProbitModel() = default;

void OrderedProbitModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x4D;
  launch.DependentList = 0x8B;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0x1;
  launch.CutScores = 0;
  launch.OptimizationSettings = 0x1;
  launch.StartValuesButton = 0;
  launch.ByList = 0;
  launch.ReplicateList = 0;
  launch.TooFewCasesChoice = 0;
}

// Follows theta's order: with two thresholds, indexes 0 and 1 are labelled 1 and 2, and index 2
// becomes coefficient 0 of the regression labels.
std::string OrderedProbitModel::NewParameterLabel(int i) {
  if (i >= 0 && i < thresholds_) {
    char text[32];
    std::snprintf(text, sizeof text, own::kThresholdLabel, i + 1);
    return text;
  }
  return RegressionParameterLabel(*GetModelSpec(), i - thresholds_);
}

void OrderedProbitModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  PrepareRegressionSpecification(spec);
  // A new tally for every run, so that a second run of the same object counts only its
  // own records.
  tally_ = std::make_unique<Varcoder>();
  tally_->Init(1, 0);
  tally_->SetMinCategorySize(1);
  // Cleared before the early returns below, so that counts from a previous run cannot survive;
  // InitEstimation then refuses to go on with zero categories.
  categories_ = 0;
  thresholds_ = 0;
  codingResult_ = 0;
  CEADDatabase* db = spec.GetDatabase();
  if (db == nullptr || spec.ModelVariables.GetCount() == 0) return;
  IndexList dependent;
  dependent.Add(spec.ModelVariables.GetAt(0));
  int cells = 0;
  if (db->CodeCategories(dependent, cells, *tally_, spec) != 0) {
    // Only remembered here, since this method returns nothing; InitEstimation hands it to the run.
    codingResult_ = -1;
    return;
  }
  categories_ = cells;
  // K categories have K - 1 cut points, and the lowest is fixed at 0, which leaves K - 2 to
  // estimate. Four categories and three regressors give 2 thresholds and a TermCount of 5.
  thresholds_ = categories_ > 2 ? categories_ - 2 : 0;
  spec.TermCount = RegressionLayout::Of(spec).regressors + thresholds_;
}

std::int16_t OrderedProbitModel::InitEstimation() {
  StatModel::InitEstimation();
  layout_ = RegressionLayout::Of(*GetModelSpec());
  if (layout_.listed == 0) {
    SetAbortStatus(texts::kNoParameters);
    return 1;
  }
  // The database holds the reason; the run makes it the status.
  if (codingResult_ != 0) return codingResult_;
  if (categories_ < 3) {
    SetAbortStatus(own::kTooFewCategories);
    return -1;
  }
  // The codes must be exactly 0 to K - 1, because EvaluateRow uses the code itself to pick
  // thresholds. Codes 0, 1 and 3 make K = 3, and the search stops at the absent 2.
  for (int c = 0; c < categories_; ++c) {
    if (tally_->FindCell(static_cast<double>(c)) < 0) {
      char text[256];
      std::snprintf(text, sizeof text, own::kCategoryGap, categories_, categories_ - 1, c);
      SetAbortStatus(text);
      return -1;
    }
  }
  previous_ = Matrix(GetParameterCount(), 1);
  x_ = Matrix(layout_.regressors > 0 ? layout_.regressors : 1, 1);
  SetAdjustedWald(!SlopeIndexes().empty());
  return 0;
}

void OrderedProbitModel::FreeEstimation() {
  previous_ = Matrix();
  x_ = Matrix();
  StatModel::FreeEstimation();
}

// The layout is derived from the specification rather than read from layout_, so the answer does
// not depend on InitEstimation having run; thresholds_ must already be set. Two thresholds and
// three regressors including the constant give indexes 3 and 4.
std::vector<int> OrderedProbitModel::SlopeIndexes() const {
  std::vector<int> slopes;
  const RegressionLayout layout = RegressionLayout::Of(*GetModelSpec());
  for (int r = layout.constant ? 1 : 0; r < layout.regressors; ++r) slopes.push_back(thresholds_ + r);
  return slopes;
}

bool OrderedProbitModel::ThresholdsInOrder(const Matrix& theta) const {
  if (thresholds_ == 0) return true;
  // The first free threshold is compared with tau_0 = 0. Equal neighbours count as in order.
  if (theta.At(0, 0) < 0.0) return false;
  for (int i = 1; i < thresholds_; ++i) {
    if (theta.At(i - 1, 0) > theta.At(i, 0)) return false;
  }
  return true;
}

void OrderedProbitModel::SetStartValues() {
  const ModelSpec& spec = *GetModelSpec();
  Matrix& theta = Theta();
  const int n = GetParameterCount();
  if (spec.GivesEveryStartValue(n)) {
    for (int i = 0; i < n; ++i) theta.At(i, 0) = spec.StartValues[static_cast<std::size_t>(i)];
    // Halving toward starting values out of order would never end in order.
    if (!ThresholdsInOrder(theta)) SetAbortStatus(own::kStartValuesOutOfOrder);
    return;
  }
  // 1, 2, 3 and so on lie in order above the fixed 0, as BeginIteration expects of the starting
  // values.
  for (int i = 0; i < thresholds_; ++i) theta.At(i, 0) = static_cast<double>(i + 1);
  if (layout_.regressors == 0) return;
  // The coefficients start at an unweighted least-squares fit of the category codes on
  // the regressors over the run's records.
  auto fitSpec = std::make_unique<ModelSpec>(spec.GetDatabase());
  // The marks are copied so that the fit reads the same records as this run.
  fitSpec->ValidMarks = spec.ValidMarks;
  fitSpec->FilterMarks = spec.FilterMarks;
  fitSpec->SelectionText = spec.SelectionText;
  // Keeping the variable order and the constant setting makes coefficient r of the fit belong to
  // theta[thresholds_ + r].
  for (int v = 0; v < spec.ModelVariables.GetCount(); ++v) fitSpec->ModelVariables.Add(spec.ModelVariables.GetAt(v));
  fitSpec->DependentCount = 1;
  fitSpec->NoConstant = spec.NoConstant;
  fitSpec->SkipVariance = 1;
  PrepareRegressionSpecification(*fitSpec);
  LeastSquaresModel fit(std::move(fitSpec));
  try {
    fit.Run();
  } catch (const CExceptionMatrix&) {
    // Collinear predictors leave no least-squares fit: the coefficients start at 0, and
    // the run's first pass names the predictors.
    return;
  }
  Matrix b;
  fit.GetEstimates(b);
  for (int r = 0; r < layout_.regressors; ++r) theta.At(thresholds_ + r, 0) = b.At(r, 0);
}

std::int16_t OrderedProbitModel::BeginIteration() {
  Matrix& theta = Theta();
  // Before the first pass the estimates are the starting values, which are in order.
  if (GetIteration() > 0) {
    int halvings = 0;
    const int n = GetParameterCount();
    while (!ThresholdsInOrder(theta)) {
      if (++halvings > kMaxHalvings) {
        // The step has shrunk to nothing; the previous estimates, which are in order,
        // stay.
        theta.Assign(previous_);
        break;
      }
      // The coefficients are pulled back together with the thresholds, so the step keeps its
      // direction and loses half its length. From thresholds (1, 2), a step to (3, 2.5) becomes
      // (2, 2.25), which is in order after one halving.
      for (int i = 0; i < n; ++i) {
        const double p = previous_.At(i, 0);
        theta.At(i, 0) = p + (theta.At(i, 0) - p) / 2.0;
      }
    }
  }
  // Saved only once the order is settled, because the next iteration halves toward this point and
  // may fall back on it.
  previous_.Assign(theta);
  return 0;
}

// The regressors go into the caller's x, not x_, so chunks do not share work space.
// FillDerivatives needs that same x afterwards for the same row.
OrderedRecordTerms OrderedProbitModel::EvaluateRow(const double* row, double* x) const {
  const double* theta = GetTheta().Data();
  const int m = thresholds_;
  // The code is stored as a double; adding 0.5 before truncating rounds it to the nearest
  // category.
  const int j = static_cast<int>(row[0] + 0.5);
  layout_.Regressors(row, x);
  const double eta = LinearPredictor(x, theta + m, layout_.regressors);
  // tau_0 = 0, tau_i = mu_i = theta[i - 1].
  auto tau = [&](int i) { return i == 0 ? 0.0 : theta[i - 1]; };
  // The 0 for an end category is a filler that EvaluateOrderedRecord does not read. With four
  // categories, thresholds 1 and 2 and eta = 0.5, category 2 gets the bounds 1.5 and 0.5.
  const double upper = j < categories_ - 1 ? tau(j) - eta : 0.0;
  const double lower = j > 0 ? tau(j - 1) - eta : 0.0;
  return EvaluateOrderedRecord(j, categories_, upper, lower);
}

// Writes the score into g and minus the second derivatives into h, either of which may be null.
// Only the upper triangle of h, stored row by row as n x n, is meaningful; Hessian mirrors it for
// callers that need the full matrix.
void OrderedProbitModel::FillDerivatives(int j, const OrderedRecordTerms& t, const double* x, double* g,
                                         double* h) const {
  const int m = thresholds_;
  const int k = layout_.regressors;
  const int n = m + k;
  const double ru = t.upperRatio;
  const double rl = t.lowerRatio;
  const bool hasUpper = j < categories_ - 1;
  const bool hasLower = j > 0;
  // The upper bound a moves with mu_j (a free threshold for 1 <= j <= m), the lower
  // bound b with mu_(j-1) (free for j >= 2); both move with -x.
  const int upperIndex = hasUpper && j >= 1 ? j - 1 : -1;
  // With four categories (m = 2), category 0 touches no threshold, category 1 only theta[0] from
  // above, category 2 theta[1] above and theta[0] below, and category 3 only theta[1] below.
  const int lowerIndex = hasLower && j >= 2 ? j - 2 : -1;
  if (g != nullptr) {
    for (int i = 0; i < n; ++i) g[i] = 0.0;
    if (upperIndex >= 0) g[upperIndex] = ru;
    if (lowerIndex >= 0) g[lowerIndex] = -rl;
    // Raising x'b lowers both bounds: the falling upper bound costs ru and the falling lower bound
    // gains rl.
    const double slope = rl - ru;
    for (int r = 0; r < k; ++r) g[m + r] = slope * x[r];
  }
  if (h == nullptr) return;
  // Minus the second derivatives of ln L in a and b: d2 ln L / da2 = -a ru - ru^2,
  // d2 ln L / db2 = b rl - rl^2, d2 ln L / da db = ru rl.
  const double iaa = hasUpper ? ru * (t.upper + ru) : 0.0;
  const double ibb = hasLower ? rl * (rl - t.lower) : 0.0;
  // An end category has one ratio equal to 0, so the cross term vanishes there without a separate
  // test.
  const double iab = -ru * rl;
  for (int i = 0; i < n; ++i) {
    double* hi = h + static_cast<std::ptrdiff_t>(i) * n;
    for (int c = i; c < n; ++c) hi[c] = 0.0;
  }
  if (upperIndex >= 0) h[upperIndex * n + upperIndex] = iaa;
  if (lowerIndex >= 0) h[lowerIndex * n + lowerIndex] = ibb;
  // lowerIndex is upperIndex - 1 here, so the entry lies above the diagonal.
  if (upperIndex >= 0 && lowerIndex >= 0) h[lowerIndex * n + upperIndex] = iab;
  // A threshold moves one bound, a coefficient moves both by -x; the chain rule therefore adds the
  // bound's own term and the cross term and turns the sign.
  const double upperSlope = -(iaa + iab);
  const double lowerSlope = -(ibb + iab);
  // Both bounds move together with x'b, so all three terms enter. For bounds 0.5 and -0.5 the
  // ratios are about 0.919, iaa and ibb about 1.305, iab about -0.845, and the total about 0.919.
  const double both = iaa + ibb + 2.0 * iab;
  for (int r = 0; r < k; ++r) {
    if (upperIndex >= 0) h[upperIndex * n + m + r] = upperSlope * x[r];
    if (lowerIndex >= 0) h[lowerIndex * n + m + r] = lowerSlope * x[r];
    const double bx = both * x[r];
    // Points at column m of row m + r, so s counts regressors; starting at s = r stays in the
    // upper triangle.
    double* hr = h + static_cast<std::ptrdiff_t>(m + r) * n + m;
    for (int s = r; s < k; ++s) hr[s] = bx * x[s];
  }
}

// Must come before the four slots below: they take the category, the terms and the regressors of
// the record last read here.
std::int16_t OrderedProbitModel::ReadRecord() {
  const double* row = Gathered().Row(CurrentRow());
  category_ = static_cast<int>(row[0] + 0.5);
  terms_ = EvaluateRow(row, x_.Data());
  return 0;
}

std::int16_t OrderedProbitModel::RecordLogLikelihood(double& logLikelihood) {
  logLikelihood = terms_.logLikelihood;
  return 0;
}

std::int16_t OrderedProbitModel::Likelihood(double& likelihood) {
  // Can underflow to 0 for a very unlikely record, where RecordLogLikelihood still gives a finite
  // value.
  likelihood = std::exp(terms_.logLikelihood);
  return 0;
}

std::int16_t OrderedProbitModel::Gradient(Matrix& g) {
  FillDerivatives(category_, terms_, x_.Data(), g.Data(), nullptr);
  return 0;
}

std::int16_t OrderedProbitModel::Hessian(Matrix& h, const Matrix&) {
  FillDerivatives(category_, terms_, x_.Data(), nullptr, h.Data());
  const int n = GetParameterCount();
  // FillDerivatives leaves the lower triangle untouched, so it is copied from the upper one.
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) h.At(i, j) = h.At(j, i);
  }
  return 0;
}

std::int16_t OrderedProbitModel::EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const {
  const GatheredRecords& gathered = Gathered();
  const int n = GetParameterCount();
  const int k = layout_.regressors;
  const auto un = static_cast<std::size_t>(n);
  const bool iteration = sums.kind == PassKind::kIteration;
  // One allocation per call, cut into x, g and, for an iteration pass, h: k = 3 and n = 5 take 3 +
  // 5 + 25 = 33 doubles. Other passes leave h null, which skips the second derivatives.
  std::vector<double> work(static_cast<std::size_t>(k > 0 ? k : 1) + un + (iteration ? un * un : 0));
  double* x = work.data();
  double* g = x + (k > 0 ? k : 1);
  double* h = iteration ? g + n : nullptr;
  const double* weight = gathered.weight.data();
  for (std::int64_t r = first; r < last; ++r) {
    const double* row = gathered.Row(r);
    const OrderedRecordTerms t = EvaluateRow(row, x);
    FillDerivatives(static_cast<int>(row[0] + 0.5), t, x, g, h);
    const std::int16_t rc = AccumulateRecordLog(sums, t.logLikelihood, weight[static_cast<std::size_t>(r)], g, h);
    // A refused record ends the chunk at once, leaving its sums incomplete.
    if (rc != 0) return rc;
  }
  return 0;
}

// Tells whether the last step looks like separation: it widens the interval of some record by a
// clear margin and narrows practically none. Along such a direction the likelihood keeps rising
// and no finite estimate is reached.
bool OrderedProbitModel::StepRunsAway() const {
  const Matrix& step = GetLastStep();
  const int m = thresholds_;
  const int k = layout_.regressors;
  // Without a step covering every parameter there is nothing to judge.
  if (step.GetRowCount() != m + k) return false;
  const double* d = step.Data();
  // The change of tau_i; tau_0 stays 0.
  auto tau = [&](int i) { return i == 0 ? 0.0 : d[i - 1]; };
  const GatheredRecords& gathered = Gathered();
  std::vector<double> x(static_cast<std::size_t>(k > 0 ? k : 1));
  double widest = 0.0;
  double narrowest = 0.0;
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    // A record without weight is no part of the fit.
    if (!(gathered.weight[static_cast<std::size_t>(r)] > 0.0)) continue;
    const double* row = gathered.Row(r);
    const int j = static_cast<int>(row[0] + 0.5);
    layout_.Regressors(row, x.data());
    const double eta = LinearPredictor(x.data(), d + m, k);
    // Outward: the upper bound up, the lower bound down.
    if (j < categories_ - 1) {
      const double up = tau(j) - eta;
      widest = std::max(widest, up);
      narrowest = std::min(narrowest, up);
    }
    if (j > 0) {
      // The sign is turned so that outward is positive for both bounds: a lower bound that drops
      // by 2 counts as +2.
      const double down = eta - tau(j - 1);
      widest = std::max(widest, down);
      narrowest = std::min(narrowest, down);
    }
  }
  // The inward limit scales with the widest outward move, so rounding noise in a long step does
  // not hide the pattern. narrowest starts at 0 and is therefore never positive.
  return widest >= kRunawayMargin && narrowest >= -kRunawayTolerance * widest;
}

void OrderedProbitModel::AdjustedWaldTest(double& f, double& p, double& numeratorDf, double& denominatorDf) {
  const std::vector<int> slopes = SlopeIndexes();
  if (slopes.empty()) {
    f = numeratorDf = denominatorDf = 0.0;
    // No p-value can be negative, so -1 marks a test that was not made.
    p = -1.0;
    return;
  }
  numeratorDf = static_cast<double>(slopes.size());
  WaldTestForParameters(slopes, denominatorDf, f, p);
}

Table& OrderedProbitModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  // Each writer continues at the row the previous one left, so the order of these calls is the
  // order of the table.
  int row = BeginResultTable(*this, table);
  WriteDescriptionRow(table, row++, FillText(texts::kDependentVariable, DependentDisplayName(*GetModelSpec())));
  WriteHeadingRow(table, row++,
                  {texts::kParameterName, texts::kEstimate, texts::kStandardError, binary_response_texts::kTStatistic,
                   texts::kPValue});
  row = WriteEstimateRows(table, row, *this);
  WriteSeparationRemark(table, row, *this);
  return table;
}

}  // namespace qv
