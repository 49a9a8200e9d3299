#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "ui/rules/browser/TestTreeRules.h"

namespace qv {

class Prompter;

// The "Approximate Score Conversion Table" dialog apart from its widgets: the bounds of
// the scale scores of a subtest's conversion table, the output channel of the table, and
// whether a score variable is added (with its name and label).
class ScoreConversionRules {
 public:
  static constexpr std::size_t kNameLimit = 9;
  static constexpr std::size_t kLabelLimit = 100;
  static constexpr double kScoreLow = -10.0;
  static constexpr double kScoreHigh = 10.0;
  static constexpr int kResponsesLow = 0;
  static constexpr int kResponsesHigh = 100;

  // What the fields hold, as text where the user types numbers.
  struct Fields {
    bool addScores = false;
    std::string name;
    std::string label;
    std::string minimumScore = "-4";
    std::string maximumScore = "4";
    std::string minimumResponses = "0";
    // The channel the output drop-down has selected (-1: none).
    int channel = 1;
  };

  // The name and label fields are only open while scores are to be added.
  static bool NamesEnabled(const Fields& fields) { return fields.addScores; }

  // OK: the fields' range checks in field order, then the bounds' order. The choice, or
  // nothing after the message (the dialog stays open).
  static std::optional<ConversionChoice> Accept(const Fields& fields, Prompter& prompter);
};

}  // namespace qv
