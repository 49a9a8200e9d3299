/*
 * Checks the quadrature record: its grid of points, its list of column indexes, its saved bytes
 * and its creation by class name. Saved turns a record into bytes and At picks single fields out
 * of them by offset, so the layout is tested apart from the reading code. Loading is then tested
 * with whole, altered and shortened records. The remaining tests cover the mapping from a value to
 * a point index and back, and assignment.
 */
#include "data/items/Quadrecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/Archive.h"
#include "platform/ClassRegistry.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Saved(const CQuadrecord& q) {
  Bytes bytes;
  {
    ArchiveWriter out(bytes);
    q.Serialize(out);
  }
  return bytes;
}

// Copies the bytes out instead of casting the pointer, because fields such as the double at offset
// 4 are not aligned. The caller must keep offset + sizeof(T) within the vector; nothing here
// checks it.
template <typename T>
T At(const Bytes& bytes, std::size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof(T));
  return v;
}

TEST(Quadrecord, DefaultRecordSavesItsGridAndEmptyColumns) {
  const CQuadrecord q;
  EXPECT_EQ(q.GetPoints(), 34);
  EXPECT_EQ(q.GetMinimum(), -4.0);
  EXPECT_EQ(q.GetRange(), 8.0);
  EXPECT_EQ(q.GetWeight(), 1.0);
  EXPECT_EQ(q.GetTestId(), 0);
  EXPECT_EQ(q.GetSubtestId(), 0);
  EXPECT_EQ(q.GetColumns().GetCount(), 0);

  const Bytes bytes = Saved(q);
  ASSERT_EQ(bytes.size(), 164u);  // 4 + 8 + 8 + 4 + 4, then 34 four-byte columns
  EXPECT_EQ(At<std::int32_t>(bytes, 0), 34);
  EXPECT_EQ(At<double>(bytes, 4), -4.0);
  EXPECT_EQ(At<double>(bytes, 12), 8.0);
  EXPECT_EQ(At<std::int32_t>(bytes, 20), 0);
  EXPECT_EQ(At<std::int32_t>(bytes, 24), 0);
  // The list is empty, yet one entry is saved for each of the 34 points, with -1 for a missing
  // column. The last entry starts at 28 + 4 * 33 = 160 and ends the record at 164.
  for (std::size_t i = 0; i < 34; ++i) EXPECT_EQ(At<std::int32_t>(bytes, 28 + 4 * i), -1) << i;
  // Exactly these bytes, little-endian: 34 = 22 00 00 00, -4.0 = 00 .. 00 10 C0.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12),
            (Bytes{0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0xC0}));
}

TEST(Quadrecord, LoadingReadsOneColumnPerPoint) {
  CQuadrecord q;
  ASSERT_TRUE(q.SetGrid(5, -2.0, 4.0));
  q.SetTestId(3);
  q.SetSubtestId(1);
  // Three columns for five points: saving has to fill the last two places with -1, and loading
  // brings them back as real entries, so the count goes from 3 to 5.
  for (const int column : {10, 11, 12}) q.GetColumns().Add(column);
  Bytes bytes = Saved(q);
  ASSERT_EQ(bytes.size(), 28u + 5 * 4);
  bytes.push_back(0x7F);  // what follows the record is not read

  CQuadrecord loaded;
  // Set before loading to show that Serialize leaves the weight alone, since the record does not
  // contain it.
  loaded.SetWeight(0.25);
  ArchiveReader in(bytes);
  loaded.Serialize(in);
  EXPECT_EQ(in.Position(), bytes.size() - 1);
  EXPECT_EQ(loaded.GetPoints(), 5);
  EXPECT_EQ(loaded.GetMinimum(), -2.0);
  EXPECT_EQ(loaded.GetRange(), 4.0);
  EXPECT_EQ(loaded.GetTestId(), 3);
  EXPECT_EQ(loaded.GetSubtestId(), 1);
  EXPECT_EQ(loaded.GetWeight(), 0.25) << "not saved";
  const IndexList& columns = loaded.GetColumns();
  EXPECT_EQ(columns.GetCount(), 5);
  const int expected[] = {10, 11, 12, -1, -1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(columns[i], expected[i]);
  // An index just past the end gives -1, the same value as a missing column.
  EXPECT_EQ(columns[5], -1);
}

// More than 1000 points would overrun the column list, fewer than 2 divide by zero.
TEST(Quadrecord, GridsOutsideTwoToAThousandPointsAreRefused) {
  const Bytes good = Saved(CQuadrecord());
  for (const std::int32_t points : {-1, 0, 1, 1001, std::numeric_limits<std::int32_t>::max()}) {
    Bytes bad = good;
    // The point count is the first field, so overwriting four bytes at offset 0 changes nothing
    // else in the record.
    std::memcpy(bad.data(), &points, 4);
    CQuadrecord q;
    ArchiveReader in(bad);
    EXPECT_THROW(q.Serialize(in), ArchiveError) << points;
    EXPECT_EQ(q.GetPoints(), 34) << "a refused record changes nothing";
  }
  CQuadrecord q;
  EXPECT_FALSE(q.SetGrid(1, 0, 1));
  EXPECT_FALSE(q.SetGrid(1001, 0, 1));
  EXPECT_TRUE(q.SetGrid(1000, 0, 1));
  EXPECT_TRUE(q.SetGrid(2, 0, 1));

  // A thousand points round-trip; a record cut short anywhere is refused.
  ASSERT_TRUE(q.SetGrid(1000, -5.0, 10.0));
  // Add returns the position of the new entry, so i serves as both the column and the expected
  // position. The list has to hold a full thousand.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(q.GetColumns().Add(i), i);
  const Bytes full = Saved(q);
  CQuadrecord copy;
  ArchiveReader in(full);
  copy.Serialize(in);
  EXPECT_EQ(copy.GetColumns(), q.GetColumns());
  for (std::size_t n = 0; n < good.size(); ++n) {
    CQuadrecord cut;
    // The reader sees the first n bytes through a span without copying them, so good must outlive
    // it.
    ArchiveReader r(std::span<const std::uint8_t>(good.data(), n));
    EXPECT_THROW(cut.Serialize(r), ArchiveError) << n;
  }
}

TEST(Quadrecord, PointIndex) {
  CQuadrecord q;  // 34 points from -4 over 8: intervals of width 8 / 34
  struct Case {
    double x;
    int index;
  } cases[] = {
      {-4.0, 0},  {4.0, 33},     {-100.0, 0}, {100.0, 33}, {0.0, 17},
      {-3.9, 0},  {3.99, 33},    {-4.0 + 8.0 / 34 * 5.5, 5},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 33},
  };
  for (const Case& c : cases) EXPECT_EQ(q.GetPointIndex(c.x), c.index) << c.x;
  ASSERT_TRUE(q.SetGrid(10, 1.0, 0.0));
  EXPECT_EQ(q.GetPointIndex(1.0), 0) << "zero range";
  EXPECT_EQ(q.GetPointIndex(5.0), 0) << "zero range";
}

TEST(Quadrecord, GridPointsIncludeBothEnds) {
  const CQuadrecord q;
  EXPECT_EQ(q.GetPoint(0), -4.0);
  EXPECT_EQ(q.GetPoint(33), 4.0);
  // Points are spaced 8 / 33 apart because both ends are included, while GetPointIndex uses
  // intervals of 8 / 34. The two widths must not be interchanged.
  EXPECT_DOUBLE_EQ(q.GetPoint(1), -4.0 + 8.0 / 33);
  CQuadrecord flat;
  ASSERT_TRUE(flat.SetGrid(3, 2.0, 0.0));
  EXPECT_EQ(flat.GetPoint(2), 2.0);
}

TEST(Quadrecord, AssignmentCopiesTheColumns) {
  CQuadrecord source;
  ASSERT_TRUE(source.SetGrid(7, -3.0, 6.0));
  source.SetWeight(0.5);
  source.SetTestId(2);
  source.SetSubtestId(5);
  for (const int column : {40, 41, 42, 43}) source.GetColumns().Add(column);
  CQuadrecord copy;
  copy = source;
  EXPECT_EQ(copy.GetPoints(), 7);
  EXPECT_EQ(copy.GetMinimum(), -3.0);
  EXPECT_EQ(copy.GetRange(), 6.0);
  EXPECT_EQ(copy.GetWeight(), 0.5);
  EXPECT_EQ(copy.GetTestId(), 2);
  EXPECT_EQ(copy.GetSubtestId(), 5);
  // The creation stamp is copied along with the rest, so an assigned record counts as being as old
  // as its source.
  EXPECT_EQ(copy.GetCreated(), source.GetCreated());
  EXPECT_EQ(copy.GetColumns().GetCount(), 4);
  EXPECT_EQ(copy.GetColumns(), source.GetColumns());
}

TEST(Quadrecord, CreatedByClassName) {
  const auto object = ClassRegistry::CreateObject<CObject>("CQuadrecord");
  const auto* q = dynamic_cast<CQuadrecord*>(object.get());
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->GetPoints(), 34);
  EXPECT_TRUE(q->IsKindOf(CQuadrecord::kRuntimeClass));
  EXPECT_STREQ(q->GetRuntimeClass().className, "CQuadrecord");
  // Newer records are younger.
  const CQuadrecord later;
  // Equality is allowed because two records made in quick succession may carry the same stamp.
  EXPECT_GE(later.GetCreated(), q->GetCreated());
}

}  // namespace
}  // namespace qv
