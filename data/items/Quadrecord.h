#pragma once

#include <chrono>
#include <cstdint>

#include "data/store/IndexList.h"
#include "platform/ClassRegistry.h"

namespace qv {

class ArchiveReader;
class ArchiveWriter;

// The quadrature grid over the latent ability of one subtest: `points` points from
// `minimum` to `minimum` + `range`, both ends included (point i at minimum + i * range /
// (points - 1)), and, once the analysis database has built them, the dataset columns
// that hold each record's likelihood at each point (entry i of the column list for
// point i).
//
// A grid has 2 to 1000 points (1000 being the capacity of the column list); a record
// read from a file is held to that. Quadrature weights are not part of it: procedures
// weight the points by their prior densities.
class CQuadrecord : public CObject {
 public:
  static constexpr int kMinPoints = 2;
  static constexpr int kMaxPoints = IndexList::kCapacity;
  static constexpr int kDefaultPoints = 34;
  static constexpr double kDefaultMinimum = -4.0;
  static constexpr double kDefaultRange = 8.0;
  static const RuntimeClass kRuntimeClass;

  // 34 points from -4.0 over a range of 8.0, weight 1, ids 0, no columns, created now.
  CQuadrecord();
  CQuadrecord(const CQuadrecord& other) = default;
  // Copies the grid, weight, ids, creation time and the whole column list.
  CQuadrecord& operator=(const CQuadrecord& other) = default;
  ~CQuadrecord() override = default;

  const RuntimeClass& GetRuntimeClass() const override { return kRuntimeClass; }

  // Saved form, little-endian, no class tag: points (int32), minimum and range
  // (float64), testId and subtestId (int32), then `points` column indices (int32; -1
  // beyond the list's count). Loading sets the column count to `points`; it refuses a
  // point count outside 2 .. 1000 and a short record (ArchiveError). Weight and
  // creation time are not saved and keep their values.
  void Serialize(ArchiveWriter& out) const;
  void Serialize(ArchiveReader& in);

  // The index of the interval of width range / points that holds x: (x - minimum) *
  // points / range truncated toward zero, held to 0 .. points - 1. 0 for a zero (or
  // not finite) range and for NaN.
  int GetPointIndex(double x) const;
  // Grid point i: minimum + i * range / (points - 1).
  double GetPoint(int i) const;

  int GetPoints() const { return points_; }
  double GetMinimum() const { return minimum_; }
  double GetRange() const { return range_; }
  // Sets the grid; false (nothing changes) for a point count outside 2 .. 1000.
  bool SetGrid(int points, double minimum, double range);
  double GetWeight() const { return weight_; }
  void SetWeight(double weight) { weight_ = weight; }
  int GetTestId() const { return testId_; }
  // The database writes -1 to mark a record stale, so that no specification matches it.
  void SetTestId(int id) { testId_ = id; }
  int GetSubtestId() const { return subtestId_; }
  void SetSubtestId(int id) { subtestId_ = id; }
  IndexList& GetColumns() { return columns_; }
  const IndexList& GetColumns() const { return columns_; }
  // When the record was made; the database drops the oldest when it needs room.
  std::chrono::steady_clock::time_point GetCreated() const { return created_; }

 private:
  std::int32_t points_ = kDefaultPoints;
  double minimum_ = kDefaultMinimum;
  double range_ = kDefaultRange;
  double weight_ = 1.0;
  std::int32_t testId_ = 0;
  std::int32_t subtestId_ = 0;
  IndexList columns_;
  std::chrono::steady_clock::time_point created_;
};

}  // namespace qv
