/*
 * Exercises a grid of evenly spaced points and the value and covariance matrices sized to match
 * it. Grids are initialised more than once, which covers reshaping as well as a refused call that
 * must leave the earlier grid in place.
 */
#include <gtest/gtest.h>

#include "numerics/DensityGrid.h"
#include "numerics/Exceptions.h"

namespace qv {
namespace {

TEST(DensityGrid, NewGridHasNoPointsAndUnitMatrices) {
  const CDensityGrid grid;
  // The count is 0 although the matrices are 1 x 1, so a matrix size cannot stand in for it.
  EXPECT_EQ(grid.GetCount(), 0);
  for (const Matrix* m : {&grid.GetPoints(), &grid.GetValues(), &grid.GetCovariance()}) {
    EXPECT_EQ(m->GetRowCount(), 1);
    EXPECT_EQ(m->GetColumnCount(), 1);
    EXPECT_EQ(m->At(0, 0), 0.0);
  }
}

TEST(DensityGrid, InitSpacesThePointsEvenlyAndShapesTheMatrices) {
  CDensityGrid grid;
  grid.Init(5, -4.0, 8.0);
  EXPECT_EQ(grid.GetCount(), 5);
  ASSERT_EQ(grid.GetPoints().GetRowCount(), 5);
  ASSERT_EQ(grid.GetPoints().GetColumnCount(), 1);
  // The arguments are count, start and total width: 8 / (5 - 1) gives a step of 2 from -4.
  const double expected[] = {-4, -2, 0, 2, 4};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(grid.GetPoints().At(i, 0), expected[i]);
  EXPECT_EQ(grid.GetValues().GetRowCount(), 5);
  EXPECT_EQ(grid.GetValues().GetColumnCount(), 1);
  EXPECT_EQ(grid.GetCovariance().GetRowCount(), 5);
  EXPECT_EQ(grid.GetCovariance().GetColumnCount(), 5);

  // The matrices are the grid's own, filled in place.
  grid.GetValues().At(2, 0) = 0.4;
  EXPECT_EQ(grid.GetValues().At(2, 0), 0.4);

  grid.Init(3, 0.0, 1.0);
  EXPECT_EQ(grid.GetCount(), 3);
  EXPECT_EQ(grid.GetPoints().At(1, 0), 0.5);
  EXPECT_EQ(grid.GetPoints().At(2, 0), 1.0);
  EXPECT_EQ(grid.GetCovariance().GetRowCount(), 3);
}

TEST(DensityGrid, FewerThanTwoPointsAreRefused) {
  CDensityGrid grid;
  grid.Init(4, 0.0, 3.0);
  for (int n : {1, 0, -2}) {
    EXPECT_THROW(grid.Init(n, 1.0, 2.0), QvException) << n;
    EXPECT_EQ(grid.GetCount(), 4);
    EXPECT_EQ(grid.GetPoints().At(3, 0), 3.0);
  }
}

}  // namespace
}  // namespace qv
