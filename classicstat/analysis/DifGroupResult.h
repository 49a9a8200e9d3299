#pragma once

#include <cfloat>
#include <vector>

namespace qv {

// The DIF results of one item for one grouping variable: per compared (focal) group its
// reference, statistics and counts, and the proportions of the item's valid codes.
struct DifGroupResult {
  struct Group {
    double focal = DBL_MAX;
    // DBL_MAX: the reference is all other groups.
    double reference = DBL_MAX;
    double chiSquare = 0.0;
    double chiSquareP = 1.0;
    double f = 0.0;
    double fP = 1.0;
    double deltaDif = 0.0;
    double smd = 0.0;
    int n = 0;
    double weightedN = 0.0;
    std::vector<double> codePercents;
  };

  // Proportion of code position c among group i's code proportions (NaN when they sum
  // to 0).
  double GetCodeProportion(int i, int c) const;

  int codeStart = 0;
  int codeCount = 0;
  int totalN = 0;
  double totalWeightedN = 0.0;
  std::vector<Group> groups;
};

}  // namespace qv
