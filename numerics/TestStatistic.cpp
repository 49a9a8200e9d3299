/*
 * Turns a filled-in test record's statistic into a two-sided p value and stores parameter names.
 */
#include "numerics/TestStatistic.h"

#include <cmath>
#include <utility>

#include "numerics/NormalDistribution.h"

namespace qv {

void TestStatistic::SetParameterName(int which, std::optional<std::string> text) {
  (which == 1 ? firstName : secondName) = std::move(text);
}

double TestStatistic::PValue() {
  switch (kind) {
    case kStudentT:
    case kKnownConstant:
      pValue = 2.0 * TailT(statistic, degreesOfFreedom);  // TailT is at most 0.5
      break;
    case kNormal:
      degreesOfFreedom = 0.0;
      // The negated magnitude selects the lower tail, so 1.96 and -1.96 both give about 0.05.
      pValue = 2.0 * NormalCdf(-std::fabs(statistic));
      break;
    default:
      break;
  }
  return pValue;
}

}  // namespace qv
