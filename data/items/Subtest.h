#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/Matrix.h"

namespace qv {

class ArchiveReader;
class ArchiveWriter;
class AttributeValue;
class CDataset;
class CMetadata;
class item;

// One scale of a test: an ordered list of item variables (their dataset indices), a
// name and id, the linear transformation of its reporting scale (scale and location),
// its weight in composites, and cut scores on the reporting scale; and the scoring of
// respondents on it.
//
// The scoring operations take the dataset that holds the item variables (the analysis
// database). List entries that are not items there are passed over.
class CSubtest {
 public:
  // Name "No Name", id and test id -1, scale 1, location 0, weight 1, no cut scores,
  // no items.
  CSubtest();
  // The defaults, then CopyFrom.
  CSubtest(const CSubtest& other);
  CSubtest& operator=(const CSubtest&) = delete;
  virtual ~CSubtest();

  // Saved form: id, location, name, scale, testId, weight, the cut-score count and the
  // cut scores (doubles), the item count (archive count) and the item indices. Loading
  // appends the indices to the list; it throws ArchiveError for a short record or a
  // negative cut-score count.
  virtual void Serialize(ArchiveWriter& out) const;
  virtual void Serialize(ArchiveReader& in);

  // Copies scale, location, cut scores, name, test id, weight and id, then appends the
  // other's items to this list.
  void CopyFrom(const CSubtest& other);

  std::string GetName() const { return name_; }
  void SetName(std::string_view name) { name_ = name; }
  // True when the name equals the text once every blank is removed from both, ignoring
  // case.
  bool NameIs(std::string_view text) const;
  // Applies one dictionary statement: ID, SCALE, LOCATION, WEIGHT, CUTSCORES (a list
  // of numbers replacing the cut scores); other tags are ignored. Always true.
  bool SetProperty(const AttributeValue& token);

  int GetId() const { return id_; }
  void SetId(int id) { id_ = id; }
  int GetTestId() const { return testId_; }
  void SetTestId(int id) { testId_ = id; }
  float GetScale() const { return scale_; }
  void SetScale(float scale) { scale_ = scale; }
  float GetLocation() const { return location_; }
  void SetLocation(float location) { location_ = location; }
  float GetWeight() const { return weight_; }
  void SetWeight(float weight) { weight_ = weight; }

  int GetCutscoreCount() const { return static_cast<int>(cutscores_.size()); }
  const std::vector<double>& GetCutscores() const { return cutscores_; }
  void SetCutscores(std::vector<double> values) { cutscores_ = std::move(values); }

  // The item list, in order. AddItem appends without testing for repeats.
  void AddItem(int variableIndex);
  // Takes every entry of the variable out of the list; true when there was one.
  bool RemoveItem(int variableIndex);
  int GetItemCount() const { return static_cast<int>(items_.size()); }
  int GetItem(int position) const { return items_[static_cast<std::size_t>(position)]; }
  const std::vector<int>& GetItems() const { return items_; }

  // Writes "<S" followed by the name, then one line per cut score that lies more than
  // five scale units from the location (or is NaN), each through log.Write(text).
  // True when a cut-score line was written.
  template <class Log>
  bool Check(Log& log) const {
    const std::vector<std::string> lines = CheckLines();
    for (const std::string& line : lines) log.Write(line);
    return lines.size() > 1;
  }
  // The lines Check writes.
  std::vector<std::string> CheckLines() const;
  // subtest= "name" id = .. scale=.. location=.. weight=.., then the cut scores.
  std::string GetDescription() const;

  // ---- Scoring ----------------------------------------------------------------------

  // The highest raw score: the sum over the items of (categories - 1). Computed on the
  // first call and kept until the item list changes.
  int GetMaxScore(const CMetadata& database);
  // The test characteristic curve at theta: the sum of the items' expected scores.
  double ExpectedScore(const CMetadata& database, double theta) const;
  // At the n points minimum + i * range / (n - 1) (accumulated in double precision),
  // the expected score and the test information (minus the sum of the items' expected
  // second derivatives). Fills min(n, out.size()) values.
  void GetTccCurve(const CMetadata& database, int n, double minimum, double range,
                   std::span<double> out) const;
  void GetInformationCurve(const CMetadata& database, int n, double minimum, double range,
                           std::span<double> out) const;
  // The theta whose expected score is x within the tolerance, found by walking out from
  // 0 in steps of 0.5 and then halving the step at each crossing; high (low) when the
  // walk reaches that bound short of (beyond) the score. 0 when the tolerance is
  // 9999999.9 or more. The walk ends when the step falls below single-precision
  // resolution at theta (the expected score is evaluated at theta as a float, so no
  // finer theta exists), giving the theta reached; DBL_MAX when the expected score is
  // NaN or the walk has not ended after kMaxScorePasses passes.
  static constexpr int kMaxScorePasses = 10000;
  double ThetaForScore(const CMetadata& database, double x, double tolerance, double low,
                       double high) const;
  // ThetaForScore of the raw scores 1 .. GetMaxScore - 1; count receives their number
  // (0 when the maximum score is 1 or less).
  std::vector<double> GetScoreToThetaTable(const CMetadata& database, int& count,
                                           double tolerance, double low, double high);

  // The maximum-likelihood theta of one record by Newton steps, halving back along the
  // last step whenever the log-likelihood fell. theta (1 x 1) holds the start value on
  // entry and the estimate on return; g and H (1 x 1) end holding the first and second
  // derivatives of the log-likelihood at the last iterate evaluated. Returns the
  // estimate, or DBL_MAX when there is none: every answer at the bottom or the top of
  // the scale, fewer than minItems items, no convergence within maxIterations, or a
  // result that is not a finite number. se gets sqrt(-1 / H), or with seMode 1 the
  // sandwich form sqrt(n / (n - 1) * sum of squared item scores / H^2) over the n
  // items of the list (DBL_MAX for a single item), or DBL_MAX. A criterion of 99999.9
  // or more skips the iterations and keeps the start value.
  double EstimateTheta(std::int64_t record, Matrix& theta, Matrix& g, Matrix& H, double& se,
                       int seMode, CDataset& database, double criterion, int maxIterations,
                       int minItems) const;

 private:
  std::vector<int> items_;
  bool maxScoreKnown_ = false;
  int maxScore_ = 0;
  std::string name_;
  float scale_ = 1.0f;
  float location_ = 0.0f;
  std::vector<double> cutscores_;
  float weight_ = 1.0f;
  int testId_ = -1;
  int id_ = -1;
};

// The settings of one subtest in a model specification, from which the specification
// builds its quadrature record.
class CSubtestSettings {
 public:
  static constexpr int kDefaultPoints = 34;
  static constexpr double kDefaultMinimum = -4.0;
  static constexpr double kDefaultRange = 8.0;

  // Ids -1, scale 1, location 0, weight 1, the default grid, no name.
  CSubtestSettings() = default;
  // The subtest's ids, scale, location, weight and name, and the default grid.
  explicit CSubtestSettings(const CSubtest& subtest);

  // location, name, minimum, points, range, scale, subtestId, testId, weight. Loading
  // refuses a grid of fewer than 2 or more than 1000 points.
  void Store(ArchiveWriter& out) const;
  void Load(ArchiveReader& in);

  int testId = -1;
  int subtestId = -1;
  double scale = 1.0;
  double location = 0.0;
  double weight = 1.0;
  double minimum = kDefaultMinimum;
  double range = kDefaultRange;
  int points = kDefaultPoints;
  std::string name;
};

// Newton and steepest-ascent steps, and a matrix inverse that regularises a matrix it
// cannot invert. Holds no data.
class CNewtonStep {
 public:
  virtual ~CNewtonStep() = default;

  // out = RobustInverse(H, 0) * g, times lambda when lambda is not 0. H keeps its last
  // regularised form. -1 (out untouched) when g's row count differs from H's column
  // count, else 0. Passes on the exception of RobustInverse.
  std::int16_t NewtonStep(Matrix& out, const Matrix& g, Matrix& H, double lambda);
  // out = w * g * (g'g) / (g'Hg). -1 (out untouched) when g's row count differs from
  // H's column count (or g is not a column, or H not square), else 0.
  std::int16_t SteepestStep(Matrix& out, const Matrix& g, const Matrix& H, double w);
  // The inverse of M (Cholesky first, Gauss-Jordan when that fails). When neither
  // inverts it, M is replaced in place by (M + s I) / s, s the largest row sum of
  // absolute values over the lower triangle with the diagonal (1 when that is 0, as for
  // a zero matrix), and inverted again; after the attempt at depth 11 fails, throws
  // QvException "Unable to invert D2 matrix". M keeps its last regularised form.
  Matrix RobustInverse(Matrix& M, int depth);
};

}  // namespace qv
