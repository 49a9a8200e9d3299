/*
 * Keeps an evenly spaced grid from minimum_ to minimum_ + range_ with a column number for each
 * point, and saves and loads it. The point count drives both index conversions and the number of
 * columns stored; loading and SetGrid hold it to the same limits.
 */
#include "data/items/Quadrecord.h"

#include <cmath>

#include "data/items/ItemMessages.h"
#include "platform/Archive.h"

namespace qv {

constinit const RuntimeClass CQuadrecord::kRuntimeClass{"CQuadrecord", 0, nullptr};

CQuadrecord::CQuadrecord() : created_(std::chrono::steady_clock::now()) {}

void CQuadrecord::Serialize(ArchiveWriter& out) const {
  out.WriteInt32(points_);
  out.WriteFloat64(minimum_);
  out.WriteFloat64(range_);
  out.WriteInt32(testId_);
  out.WriteInt32(subtestId_);
  // No separate length is written: points_, saved first, tells the reader how many columns follow.
  for (int i = 0; i < points_; ++i) out.WriteInt32(columns_[i]);
}

void CQuadrecord::Serialize(ArchiveReader& in) {
  // Read into locals first: a refused record leaves this one as it was.
  const std::int32_t points = in.ReadInt32();
  if (points < kMinPoints || points > kMaxPoints) {
    throw ArchiveError(item_messages::kBadGridPoints, in.Position());
  }
  const double minimum = in.ReadFloat64();
  const double range = in.ReadFloat64();
  const std::int32_t testId = in.ReadInt32();
  const std::int32_t subtestId = in.ReadInt32();
  in.RequireElements(static_cast<std::uint64_t>(points), 4, "quadrature point columns");
  IndexList columns;
  for (int i = 0; i < points; ++i) columns.Add(in.ReadInt32());
  points_ = points;
  minimum_ = minimum;
  range_ = range;
  testId_ = testId;
  subtestId_ = subtestId;
  columns_ = columns;
}

int CQuadrecord::GetPointIndex(double x) const {
  if (range_ == 0.0 || !std::isfinite(range_)) return 0;
  // Cuts the range into points_ equal cells: with 5 points from -4 over 8, x = 0 gives 2.5, hence
  // index 2.
  const double position = (x - minimum_) * points_ / range_;
  if (!(position > 0.0)) return 0;  // below the grid, and NaN
  if (position >= points_) return points_ - 1;
  return static_cast<int>(position);
}

// Both ends are grid points, so the spacing is range_ / (points_ - 1): in that grid, point 2 is -4
// + 16 / 4 = 0.
double CQuadrecord::GetPoint(int i) const { return minimum_ + i * range_ / (points_ - 1); }

// A refused count changes nothing; columns_ is left alone either way.
bool CQuadrecord::SetGrid(int points, double minimum, double range) {
  if (points < kMinPoints || points > kMaxPoints) return false;
  points_ = points;
  minimum_ = minimum;
  range_ = range;
  return true;
}

namespace {

[[maybe_unused]] const bool kRegistered = ClassRegistry::RegisterClass<CQuadrecord, CObject>();

}  // namespace

}  // namespace qv
