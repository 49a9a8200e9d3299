/*
 * Scores respondents on one subtest, keeps its reporting-scale settings, and supplies the matrix
 * steps used in maximising a likelihood. A subtest holds dataset indices rather than items, so
 * each scoring call looks the items up in the dataset it is given and sums over those found. The
 * characteristic curve and the score-to-theta search go through the expected score, while the
 * estimate for one record works from response probabilities and their derivatives. The maximum
 * score is kept between calls, so a change to the item list must mark it unknown. Saved forms
 * carry no field names, so reading must follow the order of writing exactly.
 */
#include "data/items/Subtest.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <utility>

#include "data/store/AttributeValue.h"
#include "data/store/Dataset.h"
#include "data/items/Item.h"
#include "data/language/Keywords.h"
#include "data/items/ItemMessages.h"
#include "data/items/Quadrecord.h"
#include "numerics/Exceptions.h"
#include "numerics/NumberFormat.h"
#include "platform/Archive.h"

namespace qv {

namespace msg = item_messages;
namespace kw = dict;

namespace {

// The item at a list entry, or null when the entry is not an item of the dataset.
const item* ItemAt(const CMetadata& database, int index) {
  // The cast gives null for a null pointer as well as for a variable of another class, so callers
  // need only one test.
  return dynamic_cast<const item*>(database.GetVariable(index));
}

// Drops the space character only; a tab stays. Letters are changed by range, not by locale, so
// "Non Verbal" becomes "nonverbal" and bytes outside A to Z pass unchanged.
std::string WithoutBlanksLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == ' ') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// A cut score as the whole number its check line shows: truncated toward zero, held to
// the range of an int; NaN shows as the lowest int.
int WholeNumber(double v) {
  // NaN comes first because it fails both range comparisons. The ranges come before the cast
  // because converting an out-of-range double to int is undefined. 99.9 gives 99 and -2.7 gives
  // -2.
  if (std::isnan(v)) return INT_MIN;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

// Each record's items and responses, gathered once per estimate into storage that is
// reused, so that scoring many records allocates nothing after the first.
struct ScoredItem {
  // Borrowed from the dataset and used only within the estimate that gathered it.
  const item* model;
  int response;
};

// One list per thread, so estimates on different threads do not disturb each other. Clearing it
// keeps its capacity, which is what saves the allocations.
std::vector<ScoredItem>& ScratchItems() {
  thread_local std::vector<ScoredItem> scratch;
  return scratch;
}

}  // namespace

// ---- Definition -------------------------------------------------------------------------

CSubtest::CSubtest() : name_(msg::kSubtestDefaultName) {}

// The delegated constructor leaves an empty item list, so the appending CopyFrom yields exactly
// the other's items here.
CSubtest::CSubtest(const CSubtest& other) : CSubtest() { CopyFrom(other); }

CSubtest::~CSubtest() = default;

void CSubtest::Serialize(ArchiveWriter& out) const {
  out.WriteInt32(id_);
  out.WriteFloat32(location_);
  out.WriteString(name_);
  out.WriteFloat32(scale_);
  out.WriteInt32(testId_);
  out.WriteFloat32(weight_);
  out.WriteInt32(static_cast<std::int32_t>(cutscores_.size()));
  for (const double v : cutscores_) out.WriteFloat64(v);
  out.WriteCount(static_cast<std::uint32_t>(items_.size()));
  for (const int index : items_) out.WriteInt32(index);
}

// Fields are replaced as they are read, so an ArchiveError partway leaves the earlier ones already
// changed.
void CSubtest::Serialize(ArchiveReader& in) {
  id_ = in.ReadInt32();
  location_ = in.ReadFloat32();
  name_ = in.ReadString();
  scale_ = in.ReadFloat32();
  testId_ = in.ReadInt32();
  weight_ = in.ReadFloat32();
  const std::int32_t cutscoreCount = in.ReadInt32();
  // Must precede the unsigned conversion below, where -1 would turn into an enormous count.
  if (cutscoreCount < 0) throw ArchiveError(msg::kBadCutscoreCount, in.Position());
  in.RequireElements(static_cast<std::uint64_t>(cutscoreCount), 8, "cut scores");
  // Filled aside and moved in afterwards, so the old cut scores survive a failure while reading
  // the new ones.
  std::vector<double> cutscores(static_cast<std::size_t>(cutscoreCount));
  for (double& v : cutscores) v = in.ReadFloat64();
  cutscores_ = std::move(cutscores);
  const std::uint32_t itemCount = in.ReadCount();
  in.RequireElements(itemCount, 4, "subtest items");
  items_.reserve(items_.size() + itemCount);
  for (std::uint32_t i = 0; i < itemCount; ++i) items_.push_back(in.ReadInt32());
  maxScoreKnown_ = false;
}

// A list of {3} that copies from {5, 6} ends as {3, 5, 6}. The self test matters because inserting
// a vector's own range into itself is undefined.
void CSubtest::CopyFrom(const CSubtest& other) {
  if (&other == this) return;
  scale_ = other.scale_;
  location_ = other.location_;
  cutscores_ = other.cutscores_;
  name_ = other.name_;
  testId_ = other.testId_;
  weight_ = other.weight_;
  id_ = other.id_;
  items_.insert(items_.end(), other.items_.begin(), other.items_.end());
  maxScoreKnown_ = false;
}

bool CSubtest::NameIs(std::string_view text) const {
  return WithoutBlanksLower(name_) == WithoutBlanksLower(text);
}

bool CSubtest::SetProperty(const AttributeValue& token) {
  switch (token.GetTag()) {
    case kw::kId:
      token.GetInt(id_);
      break;
    case kw::kScale:
      token.GetFloat(scale_);
      break;
    case kw::kLocation:
      token.GetFloat(location_);
      break;
    case kw::kWeight:
      token.GetFloat(weight_);
      break;
    case kw::kCutscores: {
      std::vector<double> values;
      // The parsed list replaces the old one only on a result of 1; otherwise the cut scores stay
      // as they were.
      if (token.GetDoubles(values) == 1) cutscores_ = std::move(values);
      break;
    }
    default:
      break;
  }
  return true;
}

void CSubtest::AddItem(int variableIndex) {
  items_.push_back(variableIndex);
  maxScoreKnown_ = false;
}

bool CSubtest::RemoveItem(int variableIndex) {
  // When nothing was erased the list is the same, so the kept maximum score remains valid.
  if (std::erase(items_, variableIndex) == 0) return false;
  maxScoreKnown_ = false;
  return true;
}

std::vector<std::string> CSubtest::CheckLines() const {
  std::vector<std::string> lines;
  lines.push_back(std::string(msg::kSubtestCheckHeader) + name_);
  // With location 50 and scale 10 the limits are 0 and 100. A cut score of exactly 100 passes and
  // 101 gets a line. The arithmetic is in double because the cut scores are.
  const double high = static_cast<double>(location_) + 5.0 * static_cast<double>(scale_);
  const double low = static_cast<double>(location_) - 5.0 * static_cast<double>(scale_);
  for (std::size_t k = 0; k < cutscores_.size(); ++k) {
    const double v = cutscores_[k];
    const std::string line =
        FormatMessage(msg::kSubtestCutscore, {static_cast<int>(k), WholeNumber(v)});
    if (v > high || std::isnan(v)) lines.push_back(line);
    if (v < low) lines.push_back(line);
  }
  return lines;
}

std::string CSubtest::GetDescription() const {
  std::string out = FormatMessage(msg::kSubtestDescription, {name_, id_, scale_, location_, weight_});
  if (!cutscores_.empty()) {
    out += msg::kCutscoresLabel;
    for (std::size_t k = 0; k < cutscores_.size(); ++k) {
      if (k > 0) out += ',';
      out += FormatMessage(msg::kCutscoreValue, {cutscores_[k]});
    }
  }
  return out;
}

// ---- Scoring --------------------------------------------------------------------------

int CSubtest::GetMaxScore(const CMetadata& database) {
  // The kept sum is tied to the item list, not to the dataset argument: later calls return it
  // without looking at the dataset again. Items with 2, 2 and 4 categories give 1 + 1 + 3 = 5.
  if (!maxScoreKnown_) {
    int sum = 0;
    for (const int index : items_) {
      if (const item* it = ItemAt(database, index)) sum += it->GetCategories() - 1;
    }
    maxScore_ = sum;
    maxScoreKnown_ = true;
  }
  return maxScore_;
}

double CSubtest::ExpectedScore(const CMetadata& database, double theta) const {
  double sum = 0.0;
  for (const int index : items_) {
    if (const item* it = ItemAt(database, index)) sum += it->ExpectedScore(theta);
  }
  return sum;
}

void CSubtest::GetTccCurve(const CMetadata& database, int n, double minimum, double range,
                           std::span<double> out) const {
  // Negative n is raised to 0 before the conversion, which would otherwise make it huge.
  const std::size_t count = std::min(out.size(), static_cast<std::size_t>(std::max(n, 0)));
  // The spacing follows n even when the span is shorter: n 5, minimum -2 and range 4 give a step
  // of 1, and a span of 3 receives the values at -2, -1 and 0. A single point sits at the minimum,
  // without a division by zero.
  const double step = n > 1 ? range / (n - 1) : 0.0;
  double theta = minimum;
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = ExpectedScore(database, theta);
    theta += step;
  }
}

void CSubtest::GetInformationCurve(const CMetadata& database, int n, double minimum, double range,
                                   std::span<double> out) const {
  const std::size_t count = std::min(out.size(), static_cast<std::size_t>(std::max(n, 0)));
  const double step = n > 1 ? range / (n - 1) : 0.0;
  double theta = minimum;
  for (std::size_t i = 0; i < count; ++i) {
    double sum = 0.0;
    for (const int index : items_) {
      if (const item* it = ItemAt(database, index)) sum += it->ExpectedSecondDerivative(theta);
    }
    // Expected second derivatives of a log-likelihood are normally negative, so the sign change
    // yields positive information.
    out[i] = -sum;
    theta += step;
  }
}

// Relies on the expected score rising with theta: a score that is too low moves theta up. If the
// target lies between 0.75 and 0.875, the walk visits 0, 0.5, 1, then 0.75 and 0.875 as the step
// shrinks to 0.25 and 0.125.
double CSubtest::ThetaForScore(const CMetadata& database, double x, double tolerance, double low,
                               double high) const {
  if (tolerance >= 9999999.9) return 0.0;
  enum class Direction { kFirst, kUp, kDown };
  Direction direction = Direction::kFirst;
  double theta = 0.0;
  double step = 0.5;
  for (int pass = 0; pass < kMaxScorePasses; ++pass) {
    const double f = ExpectedScore(database, theta) - x;
    if (std::isnan(f)) return DBL_MAX;
    // The bounds are tested before the tolerance, so a walk that has passed a bound returns the
    // bound itself and not the overshot theta.
    if (theta >= high && f <= 0) return high;
    if (theta <= low && f >= 0) return low;
    if (std::fabs(f) <= tolerance) return theta;
    switch (direction) {
      case Direction::kFirst:
        direction = f < 0 ? Direction::kUp : Direction::kDown;
        theta += direction == Direction::kUp ? step : -step;
        // Goes straight to the next pass: the first move only picks the side, and the step is
        // still 0.5.
        continue;
      case Direction::kUp:
        if (f < 0) {
          theta += step;
        } else {
          // Crossing the target halves the step before turning round, so theta lands midway
          // between the last two points and is not sent back to the previous one.
          step /= 2;
          theta -= step;
          direction = Direction::kDown;
        }
        break;
      case Direction::kDown:
        if (f > 0) {
          theta -= step;
        } else {
          step /= 2;
          theta += step;
          direction = Direction::kUp;
        }
        break;
    }
    // The expected score sees theta in single precision: a finer step changes nothing.
    if (step < FLT_EPSILON * std::max(1.0, std::fabs(theta))) return theta;
  }
  return DBL_MAX;
}

std::vector<double> CSubtest::GetScoreToThetaTable(const CMetadata& database, int& count,
                                                   double tolerance, double low, double high) {
  const int maxScore = GetMaxScore(database);
  // Raw scores 0 and the maximum are left out. A maximum of 5 gives four entries, with score s at
  // position s - 1.
  count = maxScore > 1 ? maxScore - 1 : 0;
  std::vector<double> table(static_cast<std::size_t>(count));
  for (int s = 1; s <= count; ++s) {
    table[static_cast<std::size_t>(s - 1)] = ThetaForScore(database, s, tolerance, low, high);
  }
  return table;
}

// Each pass evaluates the log-likelihood and its derivatives at the current theta, then either
// accepts that point and takes a Newton step from it, or backs up towards the last accepted point.
// The start value matters, because theta is read on entry and not reset.
double CSubtest::EstimateTheta(std::int64_t record, Matrix& theta, Matrix& g, Matrix& H,
                               double& se, int seMode, CDataset& database, double criterion,
                               int maxIterations, int minItems) const {
  // 1 x 1 work matrices; a caller's empty matrix starts at 0.
  if (theta.GetSize() < 1) theta.Resize(1, 1);
  if (g.GetSize() < 1) g.Resize(1, 1);
  if (H.GetSize() < 1) H.Resize(1, 1);

  std::vector<ScoredItem>& scored = ScratchItems();
  scored.clear();
  // Summed afresh here because this method is const and cannot fill the kept maximum score.
  int maxScore = 0;
  for (const int index : items_) {
    const item* it = ItemAt(database, index);
    if (it == nullptr) continue;
    maxScore += it->GetCategories() - 1;
    // The signed conversion turns a byte of 255 into response -1. Such a code adds nothing to the
    // raw score unless it is the item's omitted code.
    scored.push_back({it, static_cast<std::int8_t>(database.GetByte(record, index))});
  }

  // Far below ordinary log-likelihoods, so the first pass normally accepts its point and records a
  // very large change. Convergence therefore needs at least a second pass.
  double previous = -9999999999.9;
  // No criterion that enters the loop reaches this value, so a first pass that accepts nothing
  // cannot count as converged.
  double change = 99999.9;
  double step = 0.0;
  double sumOfSquares = 0.0;
  double score = 0.0;
  int counted = 0;
  int iteration = 0;
  bool converged = false;
  if (criterion < 99999.9) {
    while (iteration < maxIterations) {
      double gradient = 0.0;
      double hessian = 0.0;
      double logL = 0.0;
      sumOfSquares = 0.0;
      const double t = theta.At(0, 0);
      const float tf = static_cast<float>(t);
      for (const ScoredItem& s : scored) {
        const double p = s.model->Probability(s.response, tf);
        // A probability of 0 adds the smallest normal double in place of its logarithm;
        // a NaN probability gives a NaN logarithm, and the item is not counted.
        const double lp = p <= 0 ? DBL_MIN : std::log(p);
        // The raw score and the item count depend on the responses, not on theta, so one pass
        // settles them.
        if (iteration == 0) {
          if (lp < 1.0) ++counted;
          if (s.response == s.model->GetOmittedCode()) {
            // An omitted answer is credited with the item's C value in place of a category number.
            score += s.model->GetC();
          } else if (s.response >= 0 && s.response < s.model->GetCategories()) {
            score += s.response;
          }
        }
        logL += lp;
        const double d1 = s.model->DLogP(s.response, t);
        if (seMode == 1) sumOfSquares += d1 * d1;
        gradient += d1;
        hessian += s.model->D2LogP(s.response, t);
      }
      g.At(0, 0) = gradient;
      H.At(0, 0) = hessian;
      // An all-lowest or all-highest pattern has no finite maximum, so it stops before any step.
      // An empty list stops here too, with score 0. The theta matrix still holds the start value;
      // only the return value says there is no estimate.
      if (iteration == 0 && (score == 0 || score == maxScore || counted < minItems)) {
        se = DBL_MAX;
        return DBL_MAX;
      }
      // The log-likelihood sees theta in single precision: once the steps fall below
      // that resolution it no longer changes. An unchanged value is taken as a step with
      // change 0 (converged), not as a fall, which would halve back for ever with the
      // last change kept and end the record without an estimate.
      if (logL >= previous) {
        // The Newton step -g / H (the steepest-ascent step on -H in one dimension,
        // without its 0/0 at a stationary point).
        step = -gradient / hessian;
        theta.At(0, 0) = t + step;
        change = logL - previous;
        previous = logL;
      } else {
        // Back halfway along the last step; the change keeps its value.
        step /= 2;
        // From an accepted theta of 0 and a step of 2, successive falls try 1 and then 0.5. The
        // comparison value is still that of the accepted point.
        theta.At(0, 0) = t - step;
      }
      ++iteration;
      if (!(change > criterion)) {
        converged = true;
        break;
      }
    }
  }

  // Convergence on the very last permitted pass still counts, hence the second condition.
  if (iteration == maxIterations && !converged) {
    theta.At(0, 0) = DBL_MAX;
    se = DBL_MAX;
  } else {
    // H belongs to the last point evaluated, while theta has already moved one step further. When
    // the iterations are skipped, H is whatever the caller passed in.
    const double h = H.At(0, 0);
    se = DBL_MAX;
    if (seMode == 1) {
      const double n = static_cast<double>(items_.size());
      // With 10 list entries, a sum of squares of 5 and H of -5, this is sqrt(10 / 9 * 5 / 25),
      // about 0.47.
      if (n > 1 && h != 0) se = std::sqrt((n / (n - 1)) * sumOfSquares / (h * h));
    } else if (h < 0) {
      // Only a negative second derivative marks a maximum; H of -4 gives 0.5.
      se = std::sqrt(-1.0 / h);
    }
  }
  // A zero second derivative makes the step infinite or NaN. Both end up as DBL_MAX, so callers
  // have a single value to test.
  if (!std::isfinite(theta.At(0, 0))) theta.At(0, 0) = DBL_MAX;
  if (!std::isfinite(se)) se = DBL_MAX;
  return theta.At(0, 0);
}

// ---- Settings ---------------------------------------------------------------------------

CSubtestSettings::CSubtestSettings(const CSubtest& subtest)
    : testId(subtest.GetTestId()),
      subtestId(subtest.GetId()),
      scale(subtest.GetScale()),
      location(subtest.GetLocation()),
      weight(subtest.GetWeight()),
      name(subtest.GetName()) {}

void CSubtestSettings::Store(ArchiveWriter& out) const {
  out.WriteFloat64(location);
  out.WriteString(name);
  out.WriteFloat64(minimum);
  out.WriteInt32(points);
  out.WriteFloat64(range);
  out.WriteFloat64(scale);
  out.WriteInt32(subtestId);
  out.WriteInt32(testId);
  out.WriteFloat64(weight);
}

void CSubtestSettings::Load(ArchiveReader& in) {
  location = in.ReadFloat64();
  name = in.ReadString();
  minimum = in.ReadFloat64();
  const int n = in.ReadInt32();
  // Checked before the field is set. Two points are the least that define a spacing, since the
  // range is divided by points - 1.
  if (n < CQuadrecord::kMinPoints || n > CQuadrecord::kMaxPoints) {
    throw ArchiveError(msg::kBadGridPoints, in.Position());
  }
  points = n;
  range = in.ReadFloat64();
  scale = in.ReadFloat64();
  subtestId = in.ReadInt32();
  testId = in.ReadInt32();
  weight = in.ReadFloat64();
}

// ---- Steps ------------------------------------------------------------------------------

std::int16_t CNewtonStep::NewtonStep(Matrix& out, const Matrix& g, Matrix& H, double lambda) {
  if (g.GetRowCount() != H.GetColumnCount()) return -1;
  Matrix inverse = RobustInverse(H, 0);
  out.Assign(inverse.Multiply(g));
  if (lambda != 0) out.MultiplyScalarInPlace(lambda);
  return 0;
}

std::int16_t CNewtonStep::SteepestStep(Matrix& out, const Matrix& g, const Matrix& H, double w) {
  const int n = g.GetRowCount();
  if (n != H.GetColumnCount()) return -1;
  // g'Hg needs a column g and a square H as well.
  if (H.GetRowCount() != n || g.GetColumnCount() != 1) return -1;
  double gg = 0.0;
  double gHg = 0.0;
  for (int i = 0; i < n; ++i) {
    const double gi = g.At(i, 0);
    gg += gi * gi;
    double row = 0.0;
    for (int j = 0; j < n; ++j) row += H.At(i, j) * g.At(j, 0);
    gHg += gi * row;
  }
  out.Assign(g);
  // In one dimension with w 1 this equals g / H: g of 2 and H of 4 give 2 * 4 / 16 = 0.5. g'Hg
  // must not be 0, as it is for a zero gradient.
  out.MultiplyScalarInPlace(w * gg / gHg);
  return 0;
}

Matrix CNewtonStep::RobustInverse(Matrix& M, int depth) {
  // Restores M after a failed attempt, so that the scaling below starts from the values that were
  // passed in.
  const Matrix kept(M);
  try {
    Matrix inverse;
    inverse.Assign(M.Inverse(true));
    return inverse;
  } catch (const CExceptionMatrix&) {
    M.Assign(kept);
  }
  // Tested after the attempt, so a call at depth 0 makes up to twelve attempts, at depths 0 to 11.
  if (depth > 10) throw QvException(msg::kCannotInvert);
  const int rows = M.GetRowCount();
  const int cols = M.GetColumnCount();
  double s = 0.0;
  for (int i = 0; i < rows; ++i) {
    double sum = 0.0;
    for (int j = 0; j <= i && j < cols; ++j) sum += std::fabs(M.At(i, j));
    s = std::max(s, sum);
  }
  // A zero matrix has no scale to regularise by: it becomes the identity.
  if (s == 0.0) s = 1.0;
  // Rows (1, 1) and (1, 1) give s = 2 and become (1.5, 0.5) and (0.5, 1.5), which can be inverted.
  // The result is then the inverse of this changed matrix, not of the one first passed. Dividing
  // by s keeps the entries from growing over repeated attempts.
  for (int i = 0; i < std::min(rows, cols); ++i) M.At(i, i) += s;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) M.At(i, j) /= s;
  }
  return RobustInverse(M, depth + 1);
}

}  // namespace qv
