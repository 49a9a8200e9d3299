#pragma once

// Pieces that the tests' model specifications share: a quadrature record and the full
// sample design.

#include "data/items/Quadrecord.h"
#include "estimation/spec/ModelSpec.h"

namespace qv::test {

// The quadrature record of `points` points from `minimum` over `range`, on subtest
// `subtestId` of test `testId`.
inline CQuadrecord GridRecord(int points, double minimum, double range, int testId = 1, int subtestId = 1) {
  CQuadrecord q;
  q.SetGrid(points, minimum, range);
  q.SetTestId(testId);
  q.SetSubtestId(subtestId);
  return q;
}

// The full design of a run: its strata, clusters (PSUs) and weights, each a variable
// index, all three in use.
inline void SetFullDesign(ModelSpec& spec, int stratum, int psu, int weight) {
  spec.StrataVariable = stratum;
  spec.ClusterVariable = psu;
  spec.WeightVariable = weight;
  spec.DesignFlags = ModelSpec::kDesignWeight | ModelSpec::kDesignStrata | ModelSpec::kDesignCluster;
}

}  // namespace qv::test
