#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace qv {

// One test of a parameter against another parameter or against a value. The t-test
// dialogs set the indices (and, for a test against a value, secondName); the
// procedure's test operations set the values, difference, standard error, statistic,
// degrees of freedom, kind and names, and call PValue.
class TestStatistic {
 public:
  // Kinds of test.
  static constexpr std::int32_t kStudentT = 0;
  static constexpr std::int32_t kNormal = 1;
  static constexpr std::int32_t kKnownConstant = 2;  // also tested by Student's t

  TestStatistic() = default;
  virtual ~TestStatistic() = default;

  // which = 1 replaces firstName, any other value secondName; std::nullopt clears it.
  void SetParameterName(int which, std::optional<std::string> text);

  // Computes, stores and returns the two-sided p value: kinds 0 and 2 by
  // 2 * TailT(statistic, degreesOfFreedom); kind 1 sets degreesOfFreedom to 0 and uses
  // 2 * NormalCdf(-|statistic|); any other kind leaves pValue as it was.
  double PValue();

  std::int16_t firstIndex = 0;
  std::int16_t secondIndex = 0;   // -1: the first parameter is tested against a value
  double firstValue = 0.0;
  double secondValue = 0.0;       // the second estimate, or the value tested against
  double difference = 0.0;        // firstValue - secondValue
  double standardError = 0.0;     // of the difference
  double statistic = 0.0;         // difference / standardError
  // NaN until PValue has computed it, so that an unfilled record never reads as a
  // significant result.
  double pValue = std::numeric_limits<double>::quiet_NaN();
  std::optional<std::string> firstName;
  std::optional<std::string> secondName;
  double degreesOfFreedom = 0.0;
  std::int32_t kind = kStudentT;
};

}  // namespace qv
