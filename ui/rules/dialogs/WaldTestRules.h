#pragma once

#include <optional>
#include <vector>

#include "numerics/Table.h"
#include "ui/rules/dialogs/TableGridRules.h"

namespace qv {

class Prompter;
class StatModel;

// What the Wald Test dialog leaves for its caller: the chosen estimates (row by row, as
// the grid shows them) and the adjusted Wald test of their all being zero.
struct WaldTestOutcome {
  std::vector<int> parameters;
  double denominatorDf = 0.0;  // df2 = d - q + 1
  double f = 0.0;
  double p = 0.0;
};

// The Wald Test dialog's rules on a completed run: a grid of the run's result table in
// which any number of estimate cells can be chosen; OK tests the chosen estimates.
class WaldTestRules {
 public:
  explicit WaldTestRules(StatModel& run);

  ParameterGridRules& Grid() { return grid_; }

  // OK: with any estimate chosen, the run's adjusted Wald test of them. A test the run
  // cannot compute (too many estimates for the design's degrees of freedom, a singular
  // covariance block) shows the run's "Unable to compute Wald test." and leaves no
  // result, so that nothing is written as if it had been tested. The dialog closes
  // either way.
  void Accept(Prompter& prompter);
  // The result of OK; nothing before OK, after Cancel or when nothing was tested.
  const std::optional<WaldTestOutcome>& GetOutcome() const { return outcome_; }

  // The table the run list writes for a test: "Adjusted Wald Test for Estimates All
  // Equal Zero", the run's title, the completion note with F and p, then "Estimate |
  // Restriction" and one "<label> | equals 0" row per tested estimate.
  static Table BuildResultTable(StatModel& run, const WaldTestOutcome& outcome);

 private:
  StatModel& run_;
  ParameterGridRules grid_;
  std::optional<WaldTestOutcome> outcome_;
};

}  // namespace qv
