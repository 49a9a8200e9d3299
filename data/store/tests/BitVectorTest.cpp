/*
 * Checks a packed bit array through its public calls, from sizing and byte layout to range limits
 * and copying. Each test sizes its own vector before setting bits, because indexes at or past the
 * size are refused. The last test compares thousands of random writes with a plain flag array,
 * then checks that copies match it.
 */
#include "data/store/BitVector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace qv {
namespace {

TEST(BitVectorTest, SizesAndClears) {
  BitVector v;
  EXPECT_EQ(v.GetSize(), 0u);
  EXPECT_EQ(v.SetSize(0), 0u);
  // With size 0 even index 0 is out of range, so it reads as false.
  EXPECT_FALSE(v.Test(0));
  EXPECT_EQ(v.SetSize(9), 9u);
  EXPECT_EQ(v.GetSize(), 9u);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_FALSE(v.Test(i));
  v.Set(8, true);
  // Sizing again starts from clear bits.
  EXPECT_EQ(v.SetSize(9), 9u);
  EXPECT_FALSE(v.Test(8));
  v.Clear();
  EXPECT_EQ(v.GetSize(), 0u);
  EXPECT_EQ(v.Bytes(), nullptr);
}

// The most significant bit of a byte comes first.
TEST(BitVectorTest, PacksBitsFromTheHighEnd) {
  BitVector v;
  v.SetSize(8);
  EXPECT_TRUE(v.Set(0, true));
  EXPECT_EQ(v.Bytes()[0], 0x80);
  v.Set(7, true);
  EXPECT_EQ(v.Bytes()[0], 0x81);
  EXPECT_FALSE(v.Set(0, false));
  EXPECT_EQ(v.Bytes()[0], 0x01);

  BitVector nine;
  nine.SetSize(9);
  nine.Set(8, true);
  // Index 8 is bit 0 of byte 8 / 8 = 1, so byte 0 stays clear.
  EXPECT_EQ(nine.Bytes()[0], 0x00);
  EXPECT_EQ(nine.Bytes()[1], 0x80);
}

TEST(BitVectorTest, IndexesOutsideTheSizeChangeNothing) {
  BitVector v;
  v.SetSize(8);
  v.Set(3, true);
  EXPECT_FALSE(v.Set(8, true));
  EXPECT_FALSE(v.Test(8));
  const int minusOne = -1;
  // The cast wraps -1 to the largest size_t, which must fail the range check.
  EXPECT_FALSE(v.Test(static_cast<std::size_t>(minusOne)));
  EXPECT_FALSE(v.Set(static_cast<std::size_t>(minusOne), true));
  // Only index 3 is set: 0x80 >> 3 = 0x10.
  EXPECT_EQ(v.Bytes()[0], 0x10);
  EXPECT_EQ(v.Count(), 1u);
}

// Random marks against a plain vector of flags; copies and assignments keep every bit.
TEST(BitVectorTest, AgreesWithPlainFlagsAndCopiesKeepThem) {
  // 1003 = 125 * 8 + 3, so the last byte is only partly used.
  constexpr std::size_t kSize = 1003;
  std::vector<bool> flags(kSize, false);
  BitVector v;
  ASSERT_EQ(v.SetSize(kSize), kSize);
  // The fixed seed repeats the same writes on every run.
  std::mt19937 random(7);
  for (int step = 0; step < 5000; ++step) {
    const std::size_t i = random() % kSize;
    const bool value = (random() & 1) != 0;
    flags[i] = value;
    v.Set(i, value);
  }
  std::size_t expectedCount = 0;
  for (std::size_t i = 0; i < kSize; ++i) {
    ASSERT_EQ(v.Test(i), flags[i]) << i;
    expectedCount += flags[i];
  }
  EXPECT_EQ(v.Count(), expectedCount);

  const BitVector copy(v);
  BitVector assigned;
  // A smaller size first makes Assign replace existing bits.
  assigned.SetSize(3);
  assigned.Assign(v);
  for (const BitVector* other : {&copy, static_cast<const BitVector*>(&assigned)}) {
    EXPECT_EQ(other->GetSize(), kSize);
    EXPECT_EQ(other->Count(), expectedCount);
    for (std::size_t i = 0; i < kSize; ++i) ASSERT_EQ(other->Test(i), flags[i]) << i;
  }
  // The copy owns its bits.
  v.Set(0, !flags[0]);
  EXPECT_EQ(copy.Test(0), flags[0]);
  v.Assign(v);
  EXPECT_EQ(v.GetSize(), kSize);
}

}  // namespace
}  // namespace qv
