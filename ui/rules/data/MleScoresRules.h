#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "ui/rules/browser/TestTreeRules.h"

namespace qv {

class Prompter;

// The "Add MLE Scores to Database" dialog apart from its widgets: the names of the score
// and standard-error variables and the settings of the maximum-likelihood scoring.
class MleScoresRules {
 public:
  static constexpr std::size_t kNameLimit = 10;
  static constexpr double kCriterionLow = 1e-10;
  static constexpr double kCriterionHigh = 0.5;
  static constexpr int kIterationsLow = 3;
  static constexpr int kIterationsHigh = 2000;
  static constexpr int kResponsesLow = 2;
  static constexpr int kResponsesHigh = 2147483647;

  struct Fields {
    std::string scoreName = "MLEScor";
    std::string seName = "MLEScrSE";
    std::string criterion = "0.0001";
    std::string maxIterations = "20";
    std::string minResponses = "3";
    bool robustSe = true;
  };

  // OK: the range checks in field order; then every blank and tab leaves both names,
  // which must both be left with something. The choice, or nothing after the message.
  static std::optional<MleScoresChoice> Accept(const Fields& fields, Prompter& prompter);
};

}  // namespace qv
