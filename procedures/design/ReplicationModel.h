#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/run/StatModel.h"
#include "procedures/design/ReplicatePresenceIndex.h"

namespace qv {

// Texts of the replicated procedures, kept byte for byte.
namespace replication_texts {
inline constexpr std::string_view kEstimating = "Estimating...";
// The one group of a run that groups by nothing.
inline constexpr std::string_view kAll = "All";
inline constexpr std::string_view kNotAllEstimated = "Not all statistics could be estimated from all replicates";
inline constexpr std::string_view kNotConverged = "Models not converged. Maximum iterations reached";
inline constexpr std::string_view kNotConvergedReport =
    "\nCAUTION: MODEL NOT CONVERGED.  Maximum number of iterations hit";
inline constexpr char kUsingReplicates[] = "\n Using %d replicate weights";                 // int
inline constexpr char kCenteredOn[] = "\n Estimates centered on overall weight:\t%s";     // text
// Refusals and warnings of this system's own (no replicate weight, bad replicate weights,
// a group that a replicate leaves without weight).
inline constexpr std::string_view kNoReplicateWeights = "No replicate weights are given";
inline constexpr std::string_view kNoPositiveReplicate =
    "No replicate weight is positive on any valid record";
inline constexpr char kReplicateMissing[] =
    "Replicate weight %s is missing on valid record %s: set it, or leave the record out";  // name, record
inline constexpr char kReplicateNegative[] =
    "Replicate weight %s is negative on valid record %s: replicate weights cannot be negative";
inline constexpr char kGroupAbsent[] =
    "%s has no positive weight in replicate(s) %s: it is counted as absent there";  // group, names

// Replication methods (the page's radio buttons, in order).
inline constexpr int kMethodJk2 = 0;
inline constexpr int kMethodJk1 = 0x20;
inline constexpr int kMethodBrr = 0x40;
inline constexpr int kMethodFay = 0x80;
}  // namespace replication_texts

// A form with two "%s" filled with two texts, each in its own slot: a "%" in either text
// is never taken for a slot.
std::string FillPair(std::string_view form, std::string_view first, std::string_view second);

// The base of the replicated procedures: the statistics of an ordinary design-based
// procedure (the inner type) with standard errors from replicate weights.
//
// The estimates are computed once per replicate weight, and once on the overall weight
// when the specification names one (the full sample); their spread around the overall
// estimate, scaled by the replication method's factor, is the variance:
//   V = f Σ_r (θ_r - θ̂)(θ_r - θ̂)',  f = 1 (JK2), (R-1)/R (JK1), 1/R (BRR),
//   1/(R (1-k)^2) (Fay with factor k),
// θ̂ the full-sample estimate, else the mean of the replicate estimates.
//
// The records are read once. The run gathers the valid records' analysis columns, then
// makes one pass in which every record hands its value to every replicate: the replicate
// weights of a block of records are read into a small buffer (records x replicates) and
// the derived procedure adds the block into per-replicate sums, so R replicates cost one
// pass, not R. The pass runs in fixed chunks on threads and the chunk sums are added in
// chunk order: the numbers do not depend on the thread count.
//
// Estimates come in groups of K values (a group of the descriptive statistics, a row of
// a crosstab; a model is one group of all its parameters). A replicate in which a
// group has no positive weight does not have that group: it is left out of that
// group's combination and variance, and a warning names the group and the replicates.
// For grouped procedures the replicates that moved each group are kept in a presence
// index: the factor of the block of groups g and h uses m, the number of replicates that
// moved both, in place of R, and t-tests between parameters use the number of replicates
// that moved either group as degrees of freedom. With an overall weight, a replicate
// moves a group when one of the group's records has a replicate weight other than its
// overall weight (decided from the weights, never from estimates that rounding may or
// may not make equal); without one, when its estimates of the group differ from the
// centre.
//
// Replicate weights must be set and not negative on every valid record; a run that finds
// one missing or negative is refused with the variable's name. A replicate weight that is
// not positive on any valid record is dropped (not counted in R).
class ReplicationModel : public StatModel {
 public:
  // Names the procedure in the specification: its type code and long and short names.
  ReplicationModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status, std::int16_t typeCode,
                   std::int16_t innerType, std::string_view longName, std::string_view shortName);
  ~ReplicationModel() override;

  // The launch page every replicated procedure shares: independent and dependent lists,
  // the replicate-weight list, and nothing else; a procedure changes what differs.
  void GetParamInputSpec(ParamInputSpec& launch) override;

  std::int16_t Run() override;
  // A replicated run opens no trace file.
  void BeginRun() override {}
  void ShowInitialStatus() override;
  Table& WriteSpecification(Table& table, int row) override { return WriteRunReport(table, row); }
  std::int16_t Gradient(Matrix&) override { return 0; }
  void SetStartValues() override {}
  double GetTestDegreesOfFreedom(int a, int b) const override;
  void FreeEstimation() override;

  // The replication factor of the specification's method for m replicates (m > 0).
  static double ReplicationFactor(int method, double fayFactor, int m);

  // R: the replicates that took part in the last run.
  int GetReplicateCount() const { return replicateCount_; }
  bool HasFullSample() const { return hasFullSample_; }
  std::int16_t GetInnerType() const { return innerType_; }
  // The replicated run description into cell 0 of the row (row kind 2).
  Table& WriteRunReport(Table& table, int row);
  // Replicates in list order that took part (indexes into the replicate-weight list).
  const std::vector<int>& ActiveReplicates() const { return active_; }
  ReplicatePresenceIndex& PresenceIndex() { return presence_; }
  int GetGroupCount() const { return groups_; }
  int GetValuesPerGroup() const { return valuesPerGroup_; }

 protected:
  // Columns of the pass: the listed replicate weights, then the overall weight when the
  // specification names one.
  int ColumnCount() const { return columns_; }
  int FullSampleColumn() const { return hasFullSample_ ? columns_ - 1 : -1; }
  // The columns estimated in a run, in order: the overall weight's first when the
  // specification names one, then the active replicates'.
  std::vector<int> EstimatedColumns() const;
  // The columns whose statistics stand for the whole sample: the overall weight's alone,
  // else every active replicate's (their mean is taken).
  std::vector<int> SummaryColumns() const;

  // Numbers the distinct keys of the gathered rows, a row's key being its `width` values
  // from column `first`, in ascending key order (the first value most significant):
  // each row's number into `number`, the keys in that order into `keys` (`width` values
  // each). Returns the number of distinct keys.
  int NumberKeys(int first, int width, std::vector<int>& number, std::vector<double>& keys) const;

  // For procedures that list their own variables (no constant, no design lists): the
  // parameter count of the list and the given term count.
  void PrepareListedSpecification(int termCount);
  // The display name (label, else name) of the variable at position `listPosition` of
  // the specification's list, "" when there is none.
  std::string DisplayName(int listPosition) const;
  // A value of the variable at position `listPosition` as the database prints it.
  std::string ListedValueText(int listPosition, double value) const;
  // The names of the replicate weights of weight columns `columns`, joined by ", ".
  std::string ReplicateNames(const std::vector<int>& columns) const;
  // "name=value" of `count` listed variables from position `first`, joined by ", ":
  // the text of a group's key (`key` null: the values left empty).
  std::string KeyText(int first, const double* key, int count) const;

  // The derived procedure's part of the run, in call order:
  // Forms its groups from the gathered records and calls SetGroupLayout; 0 or a failure
  // code (the status set).
  virtual std::int16_t FormGroups() = 0;
  // Doubles of the sums of one chunk for `columns` weight columns.
  virtual std::size_t SumsSize(int columns) const = 0;
  // Adds gathered rows [first, last) into `sums`; `weights` holds the rows' weights,
  // row by row, `columns` per row (ColumnCount()). Called on several threads at once on
  // different sums.
  virtual void AddRows(std::int64_t first, std::int64_t last, const double* weights, int columns,
                       double* sums) const = 0;
  // After the pass, before the combination: estimates that the pass does not give (the
  // models fitted by inner procedures). 0 or a failure code (the status set).
  virtual std::int16_t EstimateColumns(const double* sums) { (void)sums; return 0; }
  // From the summed sums: the p estimates of estimate set `set` for weight column c, and
  // per group whether the column has it (some positive weight).
  virtual void ColumnEstimates(int set, const double* sums, int column, double* theta,
                               std::uint8_t* present) const = 0;
  // After the combination and variance of set 0: anything else (row proportions, group
  // statistics). 0 or a failure code.
  virtual std::int16_t AfterVariance(const double* sums) { (void)sums; return 0; }
  // The name of group g for the absent-group warning.
  virtual std::string GroupName(int g) const = 0;
  // Whether the factor of a block uses the replicates that moved its groups (the grouped
  // procedures) or R.
  virtual bool ScalesByPresence() const { return true; }
  // The group of gathered row r (0 .. groups - 1), read by the pass to see which
  // replicates change the weights of which groups. Called on several threads at once.
  // Default: the one group of a model.
  virtual int GroupOfRow(std::int64_t r) const { (void)r; return 0; }

  void SetGroupLayout(int groups, int valuesPerGroup);
  // The run description ends with the adjusted Wald test (the replicated models).
  void SetWaldTest() { waldTest_ = true; }
  // The matched combination and replicate variance of estimate set `set` into `theta`
  // (p x 1) and `variance` (p x p). Marks the presence index when `mark` is set; the
  // factors use its counts (taken on the first request).
  void CombineAndVary(int set, const double* sums, Matrix& theta, Matrix& variance, bool mark);
  // Per group: the number of active replicates that have it.
  const std::vector<int>& GroupReplicateCounts() const { return groupReplicates_; }
  // Whether active replicate e (position in ActiveReplicates) has group g.
  bool ReplicateHasGroup(int e, int g) const;

 private:
  // The pass's code for replicate weights it refuses (the reason in refusal_).
  static constexpr std::int16_t kRefused = 3;
  std::int16_t Pass(std::vector<double>& sums);
  void WarnAbsentGroups();

  std::int16_t innerType_;
  bool hasFullSample_ = false;
  int columns_ = 0;
  int replicateCount_ = 0;
  int groups_ = 0;
  int valuesPerGroup_ = 0;
  std::vector<int> replicateVariables_;  // variable index of each pass column
  std::vector<int> active_;              // active replicate columns, list order
  std::vector<std::uint8_t> presentFlags_;  // active replicates x groups
  // With an overall weight, groups x listed replicates: some record of the group has a
  // replicate weight other than its overall weight.
  std::vector<std::uint8_t> weightMoved_;
  std::vector<int> groupReplicates_;
  mutable ReplicatePresenceIndex presence_;
  std::string refusal_;
  bool waldTest_ = false;
};

}  // namespace qv
