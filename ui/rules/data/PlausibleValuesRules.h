#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

class MmlModel;
class Prompter;

// The "Plausible Values" dialog apart from its widgets: it draws plausible values of the
// ability of every record from a completed MML run's posteriors into new variables named
// after a root name. The draws come from the run's own generator, restarted from the
// seed the dialog shows, so one seed always gives the same values; a record without a
// posterior gets missing values.
class PlausibleValuesRules {
 public:
  static constexpr std::size_t kRootLimit = 7;
  static constexpr std::size_t kLabelLimit = 40;
  static constexpr int kCountLow = 1;
  static constexpr int kCountHigh = 50;

  struct Fields {
    std::string rootName = "plsvals";
    // No count is offered: one must be typed.
    std::string count = "0";
    std::string label = "Plausible Value";
    std::string seed;
  };

  // The outcome of OK.
  enum class Outcome {
    kStay,       // a field was refused: the dialog stays open on it
    kGenerated,  // the values were added
    kNoRoom,     // the reserve ran out; what fitted stays and the dialog closes
    kFailed,     // the posteriors could not be formed; the dialog closes
  };

  // The run stays the caller's; the seed field starts from `seed` (the windows give the
  // current time in seconds).
  PlausibleValuesRules(MmlModel& run, Prompter& prompter, std::uint32_t seed);

  // "test, subtest" of the run's ability.
  std::string Description() const;
  // The fields as the dialog opens.
  const Fields& StartFields() const { return start_; }

  // OK: the range checks in field order, then, under the wait cursor, the draws. A
  // root name of blanks only is refused too: the variables need a name to be found by.
  Outcome Accept(const Fields& fields);

 private:
  MmlModel& run_;
  Prompter& prompter_;
  Fields start_;
};

}  // namespace qv
