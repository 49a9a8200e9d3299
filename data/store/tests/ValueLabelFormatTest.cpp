/*
 * These tests pin down a table that maps double values to label strings and lists its entries in a
 * fixed bucket order. The bucket comes from the integer part of a value and decides only where an
 * entry is listed; finding an entry depends on the exact number. Most tests fill a table through
 * SetLabel, then check single values with Lookup and the whole sequence through ForEach. The later
 * ones send the table through ArchiveWriter and ArchiveReader and expect the same order back, so
 * listing order is part of the saved form.
 */
#include "data/store/ValueLabelFormat.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Archive.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Comparing the returned vector checks membership and order at once. Keep NaN out of tables
// compared this way: NaN is unequal to itself, so two identical listings would differ.
std::vector<double> ValuesInOrder(const ValueLabelFormat& f) {
  std::vector<double> out;
  f.ForEach([&out](double v, const std::string&) { out.push_back(v); });
  return out;
}

TEST(ValueLabelFormat, SetLabelKeepsOrReplacesAnExistingLabel) {
  ValueLabelFormat f("Sex");
  EXPECT_TRUE(f.SetLabel(1, "male", false));
  EXPECT_FALSE(f.SetLabel(1, "MALE", false));
  // ASSERT stops the test here on null; the next line dereferences the pointer.
  ASSERT_NE(f.Lookup(1), nullptr);
  EXPECT_EQ(*f.Lookup(1), "male");

  EXPECT_TRUE(f.SetLabel(1, "Male", true));
  EXPECT_EQ(*f.Lookup(1), "Male");
  EXPECT_EQ(f.GetCount(), 1u);
}

TEST(ValueLabelFormat, ValuesOfOneBucketAreToldApartExactly) {
  ValueLabelFormat f;
  // Both values truncate to 1, and 1 >> 4 is 0, so they share bucket 0. Without this precondition
  // the test could pass on the bucket alone, with no comparison of the values.
  ASSERT_EQ(ValueLabelFormat::BucketOf(1.0), ValueLabelFormat::BucketOf(1.5));
  f.SetLabel(1.0, "one", false);
  f.SetLabel(1.5, "one and a half", false);
  EXPECT_EQ(*f.Lookup(1.0), "one");
  EXPECT_EQ(*f.Lookup(1.5), "one and a half");
  EXPECT_EQ(f.Lookup(1.25), nullptr);
}

struct BucketCase {
  double value;
  std::size_t bucket;  // worked by hand from: trunc, low 32 bits, >> 4, % 17
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BucketCase. A failing case then prints as "300 -> 1" instead of raw bytes.
void PrintTo(const BucketCase& c, std::ostream* os) { *os << c.value << " -> " << c.bucket; }

class ValueLabelBucket : public ::testing::TestWithParam<BucketCase> {};

TEST_P(ValueLabelBucket, FollowsTheIntegerPart) {
  EXPECT_EQ(ValueLabelFormat::BucketOf(GetParam().value), GetParam().bucket);
}

// For -1, 2^4 is -1 modulo 17, so 2^28 = (2^4)^7 leaves 16, and one less gives 15. For 2^32 + 32
// the low 32 bits are 32, and 32 >> 4 = 2.
INSTANTIATE_TEST_SUITE_P(
    Values, ValueLabelBucket,
    ::testing::Values(BucketCase{0.0, 0}, BucketCase{15.9, 0}, BucketCase{16.0, 1},
                      BucketCase{300.0, 1},    // 300 >> 4 = 18, 18 % 17 = 1
                      BucketCase{272.0, 0},    // 17 % 17
                      BucketCase{-0.5, 0},     // truncates to 0
                      BucketCase{-1.0, 15},    // 0xFFFFFFFF >> 4 = 2^28 - 1, which is 15 mod 17
                      BucketCase{4294967296.0 + 32.0, 2},  // only the low 32 bits count
                      // No integer part that fits 64 bits: bucket 0.
                      BucketCase{DBL_MAX, 0}, BucketCase{-DBL_MAX, 0},
                      BucketCase{static_cast<double>(FLT_MAX), 0},
                      BucketCase{std::numeric_limits<double>::infinity(), 0},
                      BucketCase{std::numeric_limits<double>::quiet_NaN(), 0}));

TEST(ValueLabelFormat, MissingAndNotANumberValuesCanCarryLabels) {
  ValueLabelFormat f;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(f.SetLabel(DBL_MAX, "missing", false));
  EXPECT_TRUE(f.SetLabel(nan, "undefined", false));
  // A plain == never matches NaN, so it would enter a second NaN here and return true.
  EXPECT_FALSE(f.SetLabel(nan, "again", false));
  EXPECT_EQ(*f.Lookup(DBL_MAX), "missing");
  EXPECT_EQ(*f.Lookup(nan), "undefined");
  EXPECT_EQ(f.GetCount(), 2u);
  f.RemoveLabel(nan);
  EXPECT_EQ(f.Lookup(nan), nullptr);
}

TEST(ValueLabelFormat, IteratesBucketByBucketNewestFirst) {
  ValueLabelFormat f;
  // Buckets: 5 and 3 -> 0; 20 and 300 -> 1; -1 -> 15.
  for (double v : {5.0, 20.0, 3.0, -1.0, 300.0}) f.SetLabel(v, "x", false);
  // Buckets are listed in ascending order. Bucket 0 received 5 and then 3, so it reads 3, 5;
  // bucket 1 received 20 and then 300, so it reads 300, 20.
  EXPECT_EQ(ValuesInOrder(f), (std::vector<double>{3, 5, 300, 20, -1}));

  // Replacing a label moves the entry to the head of its bucket.
  f.SetLabel(5.0, "y", true);
  EXPECT_EQ(ValuesInOrder(f), (std::vector<double>{5, 3, 300, 20, -1}));
  f.RemoveLabel(300.0);
  EXPECT_EQ(ValuesInOrder(f), (std::vector<double>{5, 3, 20, -1}));
}

// Codes whose integer parts lie below 16 all share bucket 0 of the listing order; they
// must still be found one by one, without walking that bucket, and listed newest first.
// 100,000 of them would take minutes to enter through a walk of the bucket.
TEST(ValueLabelFormat, ManyCodesOfOneBucketAreFoundAndListedInOrder) {
  constexpr int kCodes = 100000;
  // Dividing by 2^14 is exact in a double, so every k gives its own value and the same k gives the
  // same value again.
  const auto code = [](int k) { return static_cast<double>(k) / 16384.0; };  // 0 to below 12.3
  ValueLabelFormat f("Many");
  for (int k = 0; k < kCodes; ++k) {
    ASSERT_EQ(ValueLabelFormat::BucketOf(code(k)), 0u);
    ASSERT_TRUE(f.SetLabel(code(k), std::to_string(k), false));
  }
  EXPECT_EQ(f.GetCount(), static_cast<std::size_t>(kCodes));
  for (int k = 0; k < kCodes; k += 7) {
    const std::string* label = f.Lookup(code(k));
    ASSERT_NE(label, nullptr) << k;
    ASSERT_EQ(*label, std::to_string(k));
  }
  // Half of code(1) lies between two entered codes of the same bucket, so a match by nearness or
  // by bucket would show. 16.0 belongs to bucket 1, which is empty.
  EXPECT_EQ(f.Lookup(code(1) / 2), nullptr);
  EXPECT_EQ(f.Lookup(16.0), nullptr);
  // Every second code goes; a new label moves its code to the head of the bucket.
  for (int k = 0; k < kCodes; k += 2) f.RemoveLabel(code(k));
  // Of the remaining codes this one is the oldest and would be listed last, so the move to the
  // head is plain to see.
  ASSERT_TRUE(f.SetLabel(code(1), "first", true));
  std::vector<double> expected = {code(1)};
  // The odd codes are left: 99999, 99997 and so on down to 3. The loop stops above 1 because
  // code(1) already stands at the front.
  for (int k = kCodes - 1; k > 1; k -= 2) expected.push_back(code(k));
  EXPECT_EQ(ValuesInOrder(f), expected);
  // The saved form keeps that order, and loads back to it.
  Bytes bytes;
  {
    ArchiveWriter w(bytes);
    f.Save(w);
  }
  ValueLabelFormat loaded;
  ArchiveReader r(bytes);
  loaded.Load(r);
  // Entries are saved newest first. Entering them at the head in the order they are read would
  // reverse each bucket, and this comparison would fail.
  EXPECT_EQ(ValuesInOrder(loaded), expected);
  EXPECT_EQ(*loaded.Lookup(code(1)), "first");
  const ValueLabelFormat copy(loaded);
  EXPECT_EQ(ValuesInOrder(copy), expected);
  EXPECT_EQ(*copy.Lookup(code(kCodes - 1)), std::to_string(kCodes - 1));
}

// The lookup compares values as numbers: 0 and -0 are one code, as are all NaNs.
TEST(ValueLabelFormat, ZeroAndNegativeZeroAreOneCode) {
  ValueLabelFormat f;
  EXPECT_TRUE(f.SetLabel(0.0, "zero", false));
  EXPECT_FALSE(f.SetLabel(-0.0, "minus zero", false));
  ASSERT_NE(f.Lookup(-0.0), nullptr);
  EXPECT_EQ(*f.Lookup(-0.0), "zero");
  // Negation flips the sign bit, so this NaN has other bits than the one entered below. A lookup
  // by raw bytes would miss it.
  const double otherNan = -std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(f.SetLabel(std::numeric_limits<double>::quiet_NaN(), "nan", false));
  ASSERT_NE(f.Lookup(otherNan), nullptr);
  EXPECT_EQ(f.GetCount(), 2u);
  // Removing through -0.0 must take out the entry made with 0.0; only the NaN entry is left.
  f.RemoveLabel(-0.0);
  EXPECT_EQ(f.Lookup(0.0), nullptr);
  EXPECT_EQ(f.GetCount(), 1u);
}

TEST(ValueLabelFormat, NamesMatchIgnoringBlanksAndCase) {
  ValueLabelFormat f("Yes No");
  EXPECT_TRUE(f.NameEquals("YESNO"));
  // Blanks between letters are ignored too, not just those at the ends.
  EXPECT_TRUE(f.NameEquals(" y e s n o "));
  EXPECT_FALSE(f.NameEquals("YesNo2"));
  EXPECT_FALSE(f.NameEquals("Yes"));
  EXPECT_TRUE(ValueLabelFormat("").NameEquals("   "));
}

TEST(ValueLabelFormat, CopyHasTheSameEntriesInTheSameOrder) {
  ValueLabelFormat f("Grades");
  for (double v : {5.0, 20.0, 3.0, -1.0, 300.0}) f.SetLabel(v, "v" + std::to_string(v), false);
  const ValueLabelFormat copy(f);
  EXPECT_EQ(copy.GetName(), "Grades");
  EXPECT_EQ(ValuesInOrder(copy), ValuesInOrder(f));
  EXPECT_EQ(*copy.Lookup(-1.0), *f.Lookup(-1.0));
}

TEST(ValueLabelFormat, AssignmentOverwritesSharedValuesAndKeepsOwnOnes) {
  ValueLabelFormat target("Old");
  target.SetLabel(1, "one", false);
  target.SetLabel(9, "nine", false);
  ValueLabelFormat source("New");
  source.SetLabel(1, "ONE", false);
  source.SetLabel(2, "TWO", false);

  // Assignment merges instead of replacing: {1, 9} assigned from {1, 2} ends as {1, 2, 9}, with
  // the source's label for 1. The target is therefore not equal to its source afterwards, unlike
  // with the copy constructor.
  target = source;
  EXPECT_EQ(target.GetName(), "New");
  EXPECT_EQ(*target.Lookup(1), "ONE");
  EXPECT_EQ(*target.Lookup(2), "TWO");
  EXPECT_EQ(*target.Lookup(9), "nine");
  EXPECT_EQ(target.GetCount(), 3u);
}

TEST(ValueLabelFormat, SavedFormIsCountEntriesThenName) {
  ValueLabelFormat f("F");
  f.SetLabel(1.0, "a", false);
  Bytes bytes;
  {
    ArchiveWriter w(bytes);
    f.Save(w);
  }
  // Count 1 (uint16), 1.0 as little-endian IEEE double, "a", then the name "F".
  const Bytes expected = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,
                          0x01, 'a',  0x01, 'F'};
  // Each string is preceded by its length, here one byte. The total is 2 + 8 + 2 + 2 = 14 bytes,
  // and any change to the saved layout fails here.
  EXPECT_EQ(bytes, expected);
}

TEST(ValueLabelFormat, SaveAndLoadKeepNameEntriesAndOrder) {
  ValueLabelFormat f("Region");
  for (double v : {5.0, 20.0, 3.0, -1.0, 300.0, 1.5, DBL_MAX}) {
    f.SetLabel(v, "label " + std::to_string(v), false);
  }
  Bytes bytes;
  {
    ArchiveWriter w(bytes);
    f.Save(w);
  }
  ValueLabelFormat loaded;
  // Unlike assignment, Load drops what the table held before, so this entry must be gone
  // afterwards.
  loaded.SetLabel(77, "stale", false);
  ArchiveReader r(bytes);
  loaded.Load(r);
  // Load must consume exactly what Save wrote, or whatever follows in the same archive would be
  // read from the wrong place.
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(loaded.GetName(), "Region");
  EXPECT_EQ(ValuesInOrder(loaded), ValuesInOrder(f));
  EXPECT_EQ(loaded.Lookup(77), nullptr);
  EXPECT_EQ(*loaded.Lookup(DBL_MAX), *f.Lookup(DBL_MAX));
}

TEST(ValueLabelFormat, LoadingAValueTwiceKeepsTheLaterLabel) {
  Bytes bytes;
  {
    ArchiveWriter w(bytes);
    // The bytes are written by hand because a table holds a value only once, so Save cannot
    // produce a duplicate. Two entries are announced, yet the loaded count is 1.
    w.WriteCount(2);
    w.WriteFloat64(4.0);
    w.WriteString("first");
    w.WriteFloat64(4.0);
    w.WriteString("second");
    w.WriteString("Dup");
  }
  ValueLabelFormat f;
  ArchiveReader r(bytes);
  f.Load(r);
  EXPECT_EQ(f.GetCount(), 1u);
  EXPECT_EQ(*f.Lookup(4.0), "second");
}

TEST(ValueLabelFormat, ATruncatedOrOversizedFormIsRefused) {
  Bytes bytes;
  {
    ArchiveWriter w(bytes);
    // Two entries are promised but one follows, so Load runs out of bytes at the second value.
    w.WriteCount(2);
    w.WriteFloat64(4.0);
    w.WriteString("only one");
  }
  ValueLabelFormat f;
  ArchiveReader truncated(bytes);
  EXPECT_THROW(f.Load(truncated), ArchiveError);

  // A count far beyond what the bytes can hold is refused before anything is entered.
  const Bytes huge = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  // Six bytes cannot hold even one entry, whose value alone takes eight.
  ArchiveReader oversized(huge);
  EXPECT_THROW(f.Load(oversized), ArchiveError);
}

}  // namespace
}  // namespace qv
