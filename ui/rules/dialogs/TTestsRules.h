#pragma once

#include <array>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "numerics/Table.h"
#include "numerics/TestStatistic.h"
#include "ui/rules/dialogs/TableGridRules.h"

namespace qv {

class Prompter;
class StatModel;

// What the Compare to dialog hands back: the outside value, its standard error and
// degrees of freedom, how it is tested (TestStatistic kinds) and its label.
struct CompareToChoice {
  std::string label;
  int kind = TestStatistic::kKnownConstant;
  double value = 0.0;
  double standardError = 0.0;
  double degreesOfFreedom = 1.0;
};

// The Compare to dialog's rules: which fields a kind shows and what OK accepts.
class CompareToRules {
 public:
  static constexpr std::size_t kLabelLimit = 80;
  static constexpr double kValueLow = -9999999999.9;
  static constexpr double kValueHigh = 9999999999.9;
  static constexpr double kStandardErrorHigh = 99999999.0;
  static constexpr double kDfLow = 1.0;
  static constexpr double kDfHigh = 1e18;

  // The standard error pair shows for an estimate (kinds 0 and 1), the degrees of
  // freedom pair for an estimate with small df (kind 0) only.
  static bool ShowsStandardError(int kind) { return kind == TestStatistic::kStudentT || kind == TestStatistic::kNormal; }
  static bool ShowsDegreesOfFreedom(int kind) { return kind == TestStatistic::kStudentT; }

  // The texts of the fields as OK reads them, each range-checked in the dialog's order
  // (value, standard error, degrees of freedom): a field out of range or not a number
  // says "Please enter a number between <low> and <high>." and nothing is accepted; an
  // estimate without a positive standard error says so. The label is cut to 80
  // characters.
  static std::optional<CompareToChoice> Accept(std::string_view label, int kind, std::string_view value,
                                               std::string_view standardError, std::string_view degreesOfFreedom,
                                               Prompter& prompter);
};

// The T-Tests dialog's rules on a completed run: the grid of the run's result table,
// the comparisons made so far (in the order added, never shortened), the alpha and its
// adjustment for multiple comparisons, and the result table OK writes.
class TTestsRules {
 public:
  struct Services {
    Prompter& prompter;
    // Writes a table to the run's output channel with the banner after it, and shows
    // the channel (reporting its own failures).
    std::function<void(Table&)> writeTable = {};
  };

  static constexpr double kInitialAlpha = 0.05;
  static constexpr double kAlphaLow = 1e-6;
  static constexpr double kAlphaHigh = 0.99999;

  TTestsRules(StatModel& run, Services services);
  TTestsRules(const TTestsRules&) = delete;
  TTestsRules& operator=(const TTestsRules&) = delete;

  // The grid of the run's result table. A click on an estimate cell with another cell
  // selected compares the two (the selection stays); otherwise it selects or clears
  // the cell.
  TableGridRules& Grid() { return *grid_; }

  // Adds the comparison of estimates a and b; a pair already listed, in either order,
  // says "This test is already in the output list" (unless `quiet`) and adds nothing.
  // True when added.
  bool AddComparison(int a, int b, bool quiet = false);
  // Every pair of the grid's estimate cells, row by row: for each estimate j, each one
  // before it i, the comparison j - i; pairs already listed are skipped silently.
  void CompareAll();
  // "Compare to...": the selected estimate, or the message "You must first select an
  // active cell in the table." and nothing.
  std::optional<int> BeginCompareTo();
  // The selected estimate against an outside value. Never checked for duplicates.
  void CompareTo(int estimate, const CompareToChoice& choice);

  // A text typed into the alpha edit: a number strictly between 0 and 1 becomes the
  // alpha; any other text is ignored. True when the alpha was taken.
  bool SetAlphaText(std::string_view text);
  void ToggleBonferroni() { bonferroni_ = !bonferroni_; }
  bool IsBonferroni() const { return bonferroni_; }
  double GetAlpha() const { return alpha_; }
  // 1 - (1 - alpha)^(1/m) for m comparisons with the adjustment, else the alpha.
  double GetTestAlpha() const;
  static double AdjustedAlpha(double alpha, int comparisons);
  // "%d Comparisons" while the adjustment is on; empty (and the edit hidden) while off.
  std::string GetCountText() const;

  int GetComparisonCount() const { return static_cast<int>(comparisons_.size()); }
  const TestStatistic& GetComparison(int k) const { return *comparisons_[static_cast<std::size_t>(k)]; }
  // p at most the alpha in force (a p that could not be computed is never significant).
  bool IsSignificant(int k) const;
  // The nine texts of the list's row k.
  std::array<std::string, 9> GetListTexts(int k) const;

  // The table OK writes: the run's title, "TTest Results", the completion note with the
  // alpha, the headings and one row per comparison (kind 6 when significant).
  Table BuildResultTable() const;
  // OK: the alpha text is checked first ("Please enter a number between 1e-06 and
  // 0.99999.", and the dialog stays open), so that results are never written twice; then,
  // with any comparison, the table goes to the run's channel. True when the dialog may
  // close.
  bool Accept(std::string_view alphaText);

 private:
  class EstimateGrid;

  StatModel& run_;
  Services services_;
  std::unique_ptr<TableGridRules> grid_;
  std::vector<std::unique_ptr<TestStatistic>> comparisons_;
  bool bonferroni_ = false;
  double alpha_ = kInitialAlpha;
};

// The completion time of a run as the result tables write it ("%A, %B %d, %Y. %I:%M:%S %p").
std::string FormatRunCompletionTime(std::time_t when);

}  // namespace qv
