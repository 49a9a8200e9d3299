#pragma once

#include <memory>
#include <vector>

#include "data/database/EADDatabase.h"
#include "data/items/Quadrecord.h"
#include "tests/support/DatabaseTestSupport.h"

namespace qv::test {

// Variable indexes of MakeCalibrationDatabase.
inline constexpr int kQ1 = 0, kQ2 = 1, kQ3 = 2, kWeight = 3, kPost0 = 4;

// Six records of three byte items and a weight, with posterior weights at three
// quadrature points (P0 .. P2):
//   Q1 codes 0, 1, 8 (omitted), 9 (not presented): two categories;
//   Q2 codes 0, 1, 2, 9: three categories;
//   Q3 codes 0 and 9: one category.
inline std::unique_ptr<CEADDatabase> MakeCalibrationDatabase() {
  const double M = kMissingValue;
  return MakeFixtureDatabase(
      "Calibration",
      {{"Q1", "", 'B'}, {"Q2", "", 'B'}, {"Q3", "", 'B'}, {"W"}, {"P0"}, {"P1"}, {"P2"}},
      {
          {0, 0, 0, 1.0, 0.2, 0.5, 0.3},
          {1, 1, 9, 2.0, 0.1, 0.3, 0.6},
          {8, 2, 0, 0.5, 0.6, 0.3, 0.1},
          {9, 9, 0, 1.0, 0.3, 0.3, 0.4},
          {1, 2, 9, 1.5, 0.0, 0.2, 0.8},
          {M, 1, 0, 1.0, 0.5, 0.5, 0.0},
      });
}

inline CQuadrecord CalibrationGrid() {
  CQuadrecord grid;
  grid.SetGrid(3, -1.0, 2.0);
  for (int i = 0; i < 3; ++i) grid.GetColumns().Add(kPost0 + i);
  return grid;
}

}  // namespace qv::test
