#include "numerics/DensityGrid.h"

#include "numerics/Exceptions.h"

namespace qv {
namespace {

constexpr const char* kTooFewPoints = "A density grid needs at least two points";

}  // namespace

CDensityGrid::CDensityGrid() : points(1, 1), values(1, 1), covariance(1, 1) {}

void CDensityGrid::Init(int n, double start, double range) {
  if (n < 2) throw QvException(kTooFewPoints);
  values.Resize(n, 1);
  points.Resize(n, 1);
  covariance.Resize(n, n);
  count = n;
  this->start = start;
  this->range = range;
  for (int i = 0; i < n; ++i) points.At(i, 0) = start + i * range / (n - 1);
}

}  // namespace qv
