/*
 * Drives a weighted tally whose cells are keyed by k doubles. Add counts an observation and
 * returns the number of distinct cells so far, or -1 when it refuses; MakeVector then freezes the
 * cells into ascending key order, which index reads and FindCell rely on. The later tests store a
 * tally to bytes, patch or cut them at hand-computed offsets, and load them again. A refused load
 * must leave the receiving tally as it was, so several of these tests give it a different k first
 * and read that back afterwards.
 */
#include "data/database/Varcoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "numerics/Matrix.h"
#include "platform/Archive.h"

namespace qv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

int Add(Varcoder& t, std::vector<double> key, double w = 1.0) { return t.Add(key.data(), w); }
int Find(Varcoder& t, std::vector<double> key) { return t.FindCell(key.data()); }

// The buffer is filled with -12345.0 first, so a position that GetCellKey leaves untouched shows
// up in a comparison. An out-of-range index hands back the filler unchanged.
std::vector<double> CellKey(const Varcoder& t, int i) {
  std::vector<double> key(static_cast<std::size_t>(t.KeyLength()), -12345.0);
  t.GetCellKey(i, key.data());
  return key;
}

// --- Filling and reading ------------------------------------------------------------------

TEST(Varcoder, WithoutKeyValuesEverythingGoesToTheTotal) {
  // With k = 0 there is no key to supply, so null pointers and a stray double are all accepted and
  // land in cell 0: 2.0 + 0.5 + 1.5 = 4.0.
  Varcoder t(100, 0);
  EXPECT_EQ(t.Add(static_cast<const double*>(nullptr), 2.0), 1);
  EXPECT_EQ(t.Add(7.0, 0.5), 1);
  EXPECT_EQ(t.Add(static_cast<const Matrix*>(nullptr), 1.5), 1);
  t.MakeVector();
  EXPECT_EQ(t.CellCount(), 1);
  EXPECT_EQ(t.CellFrequency(0), 3);
  EXPECT_EQ(t.CellWeight(0), 4.0);
  EXPECT_EQ(t.CellFrequency(1), 0);
  EXPECT_EQ(t.TotalFrequency(), 3);
  EXPECT_EQ(t.TotalWeight(), 4.0);
  EXPECT_EQ(t.MinCellFrequency(), 3);
  // The value looked up plays no part when k is 0.
  EXPECT_EQ(t.FindCell(3.0), 0);
  std::vector<double> distinct;
  EXPECT_EQ(t.GetDistinctValues(0, distinct), 1);
  EXPECT_EQ(distinct, std::vector<double>{0.0});
}

TEST(Varcoder, CellsRunInAscendingKeyOrderAfterFreezing) {
  Varcoder t(100, 2);
  EXPECT_EQ(Add(t, {1, 2}), 1);
  EXPECT_EQ(Add(t, {1, 3}), 2);
  EXPECT_EQ(Add(t, {2, 0}), 3);
  // A repeated key raises its cell's count but not the number of cells, so the result stays 3.
  EXPECT_EQ(Add(t, {1, 2}), 3);
  EXPECT_EQ(Find(t, {1, 2}), -1);  // not frozen yet
  EXPECT_EQ(t.CellFrequency(0), 0);
  t.MakeVector();
  ASSERT_EQ(t.CellCount(), 3);
  EXPECT_EQ(CellKey(t, 0), (std::vector<double>{1, 2}));
  EXPECT_EQ(CellKey(t, 1), (std::vector<double>{1, 3}));
  EXPECT_EQ(CellKey(t, 2), (std::vector<double>{2, 0}));
  EXPECT_EQ(t.CellFrequency(0), 2);
  EXPECT_EQ(t.CellWeight(0), 2.0);
  EXPECT_EQ(Find(t, {2, 0}), 2);
  EXPECT_EQ(Find(t, {3, 3}), -1);
  EXPECT_EQ(t.MinCellFrequency(), 1);
  // Out-of-range indexes read as empty and copy nothing.
  EXPECT_EQ(t.CellFrequency(3), 0);
  EXPECT_EQ(t.CellWeight(-1), 0.0);
  EXPECT_EQ(CellKey(t, 3), (std::vector<double>{-12345.0, -12345.0}));
}

// Against an independent reference: std::map keyed by the values, accumulating count and
// weight in the same order, gives the cells in ascending lexicographic order.
struct RandomTallyCase {
  // Must be at least 1, because the distinct-value check reads the last position of each key.
  int k;
  // Must be at least 1 too, as the level distribution runs from 0 to levels - 1.
  int levels;  // values per key position
  int records;
  unsigned seed;
};

void PrintTo(const RandomTallyCase& c, std::ostream* os) {
  *os << "k " << c.k << ", " << c.levels << " levels, " << c.records << " records";
}

class VarcoderAgainstMap : public ::testing::TestWithParam<RandomTallyCase> {};

TEST_P(VarcoderAgainstMap, CellsCountsAndWeightsMatch) {
  const RandomTallyCase& c = GetParam();
  std::mt19937 gen(c.seed);
  std::uniform_int_distribution<int> level(0, c.levels - 1);
  std::uniform_real_distribution<double> weight(0.1, 3.0);
  std::map<std::vector<double>, std::pair<int, double>> reference;
  Varcoder t(100, c.k);
  for (int r = 0; r < c.records; ++r) {
    std::vector<double> key(static_cast<std::size_t>(c.k));
    // Multiples of 0.5 are exact in binary, so keys can be compared with ==: level 4 gives -1.0
    // and level 5 gives 0.5.
    for (double& v : key) v = level(gen) * 1.5 - 7.0;  // negative, zero and fractional values
    const double w = weight(gen);
    // Looking the key up inserts a zeroed cell when it is new. This has to precede the Add check,
    // since reference.size() must already include the key.
    auto& cell = reference[key];
    cell.first += 1;
    cell.second += w;
    ASSERT_EQ(t.Add(key.data(), w), static_cast<int>(reference.size()));
    if (r == c.records / 2) t.MakeVector();  // freezing midway changes nothing for the result
  }
  // Needed even after the midway freeze: a new key seen since then has dropped the indexes.
  t.MakeVector();
  ASSERT_EQ(t.CellCount(), static_cast<int>(reference.size()));
  std::int64_t total = 0;
  int least = INT_MAX;
  int i = 0;
  for (const auto& [key, cell] : reference) {
    EXPECT_EQ(CellKey(t, i), key) << "cell " << i;
    EXPECT_EQ(t.CellFrequency(i), cell.first) << "cell " << i;
    // Exact equality holds for the floating-point sums only because both sides added the same
    // weights in the same order.
    EXPECT_EQ(t.CellWeight(i), cell.second) << "cell " << i;
    // The map's key is const, so the lookup is given a copy of its own.
    std::vector<double> probe = key;
    EXPECT_EQ(t.FindCell(probe.data()), i);
    total += cell.first;
    least = std::min(least, cell.first);
    ++i;
  }
  EXPECT_EQ(t.TotalFrequency(), total);
  EXPECT_EQ(t.MinCellFrequency(), least);
  // Distinct values of the last position.
  std::vector<double> expected;
  // The map sorts by whole key, so for k above 1 the last values arrive unsorted and with repeats.
  // They need sorting before std::unique, which removes only adjacent duplicates.
  for (const auto& entry : reference) expected.push_back(entry.first.back());
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  std::vector<double> distinct;
  EXPECT_EQ(t.GetDistinctValues(c.k - 1, distinct), static_cast<int>(expected.size()));
  EXPECT_EQ(distinct, expected);
}

// Levels to the power k bounds the number of cells: 1,000, 1,600, 216, 243 and 3. Records far
// outnumber them, so most adds hit an existing cell.
INSTANTIATE_TEST_SUITE_P(Cases, VarcoderAgainstMap,
                         ::testing::Values(RandomTallyCase{1, 1000, 20000, 1}, RandomTallyCase{2, 40, 20000, 2},
                                           RandomTallyCase{3, 6, 5000, 3}, RandomTallyCase{5, 3, 3000, 4},
                                           RandomTallyCase{1, 3, 50, 5}));

// A negative zero is stored as plain zero and a NaN of either sign as DBL_MAX. The five adds
// therefore make two cells: two observations with zero, and three that share the DBL_MAX key.
TEST(Varcoder, SignedZerosAndNaNFallIntoOneCellEach) {
  Varcoder t(100, 2);
  Add(t, {0.0, 1.0});
  Add(t, {-0.0, 1.0});
  Add(t, {kNaN, 1.0});
  Add(t, {DBL_MAX, 1.0});
  Add(t, {-kNaN, 1.0});
  t.MakeVector();
  ASSERT_EQ(t.CellCount(), 2);
  EXPECT_EQ(CellKey(t, 0), (std::vector<double>{0.0, 1.0}));
  // The sign bit needs its own check because 0.0 == -0.0, so comparing keys cannot tell them
  // apart.
  EXPECT_FALSE(std::signbit(CellKey(t, 0)[0]));
  EXPECT_EQ(t.CellFrequency(0), 2);
  EXPECT_EQ(CellKey(t, 1), (std::vector<double>{DBL_MAX, 1.0}));  // NaN keys are missing
  EXPECT_EQ(t.CellFrequency(1), 3);
  EXPECT_EQ(Find(t, {-0.0, 1.0}), 0);
  EXPECT_EQ(Find(t, {kNaN, 1.0}), 1);
}

TEST(Varcoder, CellLimitRefusesNewKeysOnly) {
  Varcoder t;
  // The arguments are the key length and then the cell limit, here one value and two cells.
  t.Init(1, 2);
  EXPECT_EQ(t.Add(1.0, 1.0), 1);
  EXPECT_EQ(t.Add(2.0, 1.0), 2);
  EXPECT_EQ(t.Add(1.0, 1.0), 2);
  EXPECT_EQ(t.Add(2.0, 4.0), 2);
  // A third distinct key would exceed the limit. The repeats above still counted when the tally
  // was already full.
  EXPECT_EQ(t.Add(3.0, 1.0), -1);
  t.MakeVector();
  ASSERT_EQ(t.CellCount(), 2);
  EXPECT_EQ(t.CellFrequency(0), 2);
  EXPECT_EQ(t.CellWeight(1), 5.0);
  EXPECT_EQ(t.TotalFrequency(), 4);  // the refused observation is not counted
}

TEST(Varcoder, ConstructorLimitHoldsUntilInitAndTheTwoArgumentFormHasNone) {
  Varcoder limited(1);
  limited.Init(1, 1);
  EXPECT_EQ(limited.Add(1.0, 1.0), 1);
  EXPECT_EQ(limited.Add(2.0, 1.0), -1);
  Varcoder unlimited(1, 1);  // the first argument does not limit the cells
  // A limit of -1 means none, so the fifty distinct keys below are all taken despite the 1 passed
  // first.
  EXPECT_EQ(unlimited.GetCellLimit(), -1);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(unlimited.Add(static_cast<double>(i), 1.0), i + 1);
  EXPECT_EQ(unlimited.GetMinCategorySize(), 5);
}

struct BucketCase {
  int cellLimit;
  int buckets;
};

void PrintTo(const BucketCase& c, std::ostream* os) { *os << "cell limit " << c.cellLimit; }

class VarcoderInitBuckets : public ::testing::TestWithParam<BucketCase> {};

// The expected sizes fit a tenth of the limit, held between 1,024 and 1,048,576: 50,000 gives
// 5,000, 100 is raised to the lower bound and 20,000,000 is lowered to the upper. A limit of -1
// gets a fixed 2,048.
TEST_P(VarcoderInitBuckets, SizesTheTableFromTheCellLimit) {
  Varcoder t;
  // Set to something other than 5 beforehand, so that reading 5 afterwards proves Init resets it.
  t.SetMinCategorySize(1);
  t.Init(2, GetParam().cellLimit);
  EXPECT_EQ(t.GetCells().GetBucketCount(), GetParam().buckets);
  EXPECT_EQ(t.GetMinCategorySize(), 5);
  EXPECT_TRUE(t.IsInitialised());
}

INSTANTIATE_TEST_SUITE_P(Cases, VarcoderInitBuckets,
                         ::testing::Values(BucketCase{50'000, 5'000}, BucketCase{100, 1'024}, BucketCase{0, 1'024},
                                           BucketCase{20'000'000, 1'048'576}, BucketCase{-1, 2'048}));

TEST(Varcoder, AddingAfterFreezingKeepsOrDropsTheIndexes) {
  Varcoder t(100, 1);
  // Added out of order on purpose; once frozen, 1.0, 2.0 and 3.0 have indexes 0, 1 and 2.
  for (double v : {3.0, 1.0, 2.0}) t.Add(v, 1.0);
  t.MakeVector();
  // An existing key keeps the vector.
  EXPECT_EQ(t.Add(2.0, 1.0), 3);
  EXPECT_EQ(t.CellFrequency(1), 2);
  EXPECT_EQ(t.FindCell(3.0), 2);
  // A new key drops it until the next freeze.
  EXPECT_EQ(t.Add(0.0, 1.0), 4);
  // The flag stays true although the indexes are gone, so it does not tell whether index reads
  // will work. Until the next MakeVector they give 0 and lookups give -1.
  EXPECT_TRUE(t.IsVectorMade());
  EXPECT_EQ(t.CellFrequency(1), 0);
  EXPECT_EQ(t.FindCell(3.0), -1);
  EXPECT_EQ(t.TotalFrequency(), 5);  // sums work in either mode
  EXPECT_EQ(t.MinCellFrequency(), 1);
  t.MakeVector();
  // The new key 0.0 sorts first and shifts the others up by one: 3.0 moves from index 2 to 3, and
  // 2.0 from 1 to 2. Indexes must not be kept across a freeze.
  EXPECT_EQ(t.FindCell(3.0), 3);
  EXPECT_EQ(t.CellFrequency(2), 2);
}

TEST(Varcoder, KeyFormsAndTheScratchKey) {
  Varcoder t(100, 2);
  Matrix key(2, 1);
  key.At(0, 0) = 4.0;
  key.At(1, 0) = 5.0;
  // Adding through a matrix also leaves its values in the scratch key, which the null add on the
  // next line reuses.
  EXPECT_EQ(t.Add(&key, 1.0), 1);
  EXPECT_EQ(t.Add(static_cast<const double*>(nullptr), 2.0), 1);  // same key again
  std::vector<double> other = {1.0, 1.0};
  EXPECT_EQ(t.FindCell(other.data()), -1);                        // the lookup sets the scratch key
  EXPECT_EQ(t.Add(static_cast<const double*>(nullptr), 1.0), 2);  // and Add(null) uses it
  // Unlike a null double pointer, a null matrix does not fall back on the scratch key when k is
  // above 0.
  EXPECT_EQ(t.Add(static_cast<const Matrix*>(nullptr), 1.0), -1);
  Matrix shortKey(1, 1);
  EXPECT_EQ(t.Add(&shortKey, 1.0), -1);
  EXPECT_EQ(t.Add(1.0, 1.0), -1);  // one double for a two-value key
  t.MakeVector();
  EXPECT_EQ(t.FindCell(&key), 1);
  // {1, 1} sorts before {4, 5}, so the matrix key is cell 1, with weight 1.0 + 2.0.
  EXPECT_EQ(t.CellWeight(1), 3.0);
  EXPECT_EQ(t.FindCell(static_cast<const Matrix*>(nullptr)), -1);
  EXPECT_EQ(t.FindCell(4.0), -1);

  Varcoder fresh(100, 1);
  EXPECT_EQ(fresh.Add(static_cast<const double*>(nullptr), 1.0), -1);  // no key yet
}

// Freezing with no observations yields a single placeholder cell with count 0 and DBL_MAX as its
// key value. CellCount alone therefore cannot show that a tally is empty; TotalFrequency can.
TEST(Varcoder, EmptyTallyStillHasOneCell) {
  Varcoder t(100, 2);
  t.MakeVector();
  EXPECT_EQ(t.CellCount(), 1);
  EXPECT_EQ(t.CellFrequency(0), 0);
  // The placeholder does not count towards the minimum, which stays at its starting value.
  EXPECT_EQ(t.MinCellFrequency(), INT_MAX);
  EXPECT_EQ(t.TotalFrequency(), 0);
  std::vector<double> distinct;
  EXPECT_EQ(t.GetDistinctValues(0, distinct), 1);
  EXPECT_EQ(distinct, std::vector<double>{DBL_MAX});
  // Position 2 is past the end for k = 2. The vector still holds a value from the call before, so
  // finding it empty shows that it was cleared.
  EXPECT_EQ(t.GetDistinctValues(2, distinct), 0);
  EXPECT_TRUE(distinct.empty());
}

TEST(Varcoder, InitWithAnotherKeyLengthStartsEmpty) {
  Varcoder t(100, 2);
  Add(t, {1, 2});
  t.Init(2, -1);  // same length: the cells stay
  EXPECT_EQ(t.TotalFrequency(), 1);
  t.Init(3, -1);
  EXPECT_EQ(t.TotalFrequency(), 0);
  EXPECT_EQ(Add(t, {1, 2, 3}), 1);
}

// --- Saved forms --------------------------------------------------------------------------

std::vector<std::uint8_t> Store(Varcoder& t) {
  std::vector<std::uint8_t> bytes;
  ArchiveWriter out(bytes);
  EXPECT_EQ(t.Serialize(out), 0);
  return bytes;
}

// Both tallies must be frozen, or index reads would compare zeros with zeros. A failing ASSERT
// leaves only this helper, and the calling test carries on.
void ExpectSameTally(Varcoder& a, Varcoder& b) {
  ASSERT_EQ(a.KeyLength(), b.KeyLength());
  EXPECT_EQ(a.GetCellLimit(), b.GetCellLimit());
  EXPECT_EQ(a.GetMinCategorySize(), b.GetMinCategorySize());
  EXPECT_EQ(a.IsInitialised(), b.IsInitialised());
  ASSERT_EQ(a.CellCount(), b.CellCount());
  for (int i = 0; i < a.CellCount(); ++i) {
    EXPECT_EQ(CellKey(a, i), CellKey(b, i));
    EXPECT_EQ(a.CellFrequency(i), b.CellFrequency(i));
    EXPECT_EQ(a.CellWeight(i), b.CellWeight(i));
  }
}

struct RoundTripCase {
  // Doubles as the test name suffix, so it must be unique and hold only letters, digits and
  // underscores.
  const char* what;
  int k;
  int cellLimit;
  int minCategorySize;
  // A size for the data, not the exact number of cells: 30 with k = 1 makes 90 adds over 31
  // distinct keys.
  int cells;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.what; }

class VarcoderRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(VarcoderRoundTrip, LoadGivesTheSameTallyAndStoresTheSameBytes) {
  const RoundTripCase& c = GetParam();
  Varcoder t;
  t.Init(c.k, c.cellLimit);
  // Must follow Init, which would set the minimum category size back to 5.
  t.SetMinCategorySize(c.minCategorySize);
  std::vector<double> key(static_cast<std::size_t>(c.k));
  for (int i = 0; i < c.cells * 3; ++i) {
    // With cells = 30, i = 11 and j = 0 this gives 33 % 31 = 2. The weights are multiples of 0.25,
    // so their sums are exact in whatever order they are added.
    for (int j = 0; j < c.k; ++j) key[static_cast<std::size_t>(j)] = (i * (j + 3)) % (c.cells + 1) - 2.5 * j;
    t.Add(key.data(), 0.25 * (i % 7) + 1.0);
  }
  const auto bytes = Store(t);
  // A key length of 7 matches none of the cases, so a correct k can only have come from the bytes.
  Varcoder loaded(3, 7);
  ArchiveReader in(bytes);
  ASSERT_EQ(loaded.Serialize(in), 0);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_TRUE(loaded.IsVectorMade());
  ExpectSameTally(t, loaded);
  EXPECT_EQ(loaded.TotalWeight(), t.TotalWeight());
  EXPECT_EQ(Store(loaded), bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, VarcoderRoundTrip,
                         ::testing::Values(RoundTripCase{"total_only", 0, -1, 5, 4},
                                           RoundTripCase{"one_key", 1, -1, 1, 30},
                                           RoundTripCase{"three_keys_limited", 3, 40'000, 12, 50},
                                           RoundTripCase{"empty", 2, -1, 5, 0}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(VarcoderSavedForm, HeaderIsMarkerMagicAndFields) {
  Varcoder t(100, 1);
  t.Add(2.0, 1.0);
  const auto bytes = Store(t);
  // Four 0xFF bytes read as -1, which cannot be a key length, the field the older form opens with.
  // The 20 is the length of the text that follows.
  std::vector<std::uint8_t> expected = {0xFF, 0xFF, 0xFF, 0xFF, 20};
  for (char ch : std::string("QVVarcoderXXXXX00.01")) expected.push_back(static_cast<std::uint8_t>(ch));
  // vector made 1, initialised 1, k 1, minimum category size 5, cell limit -1.
  for (std::int32_t v : {1, 1, 1, 5, -1}) {
    // Lowest byte first, so 5 becomes 05 00 00 00. The cast to unsigned makes -1 come out as four
    // 0xFF bytes.
    for (int b = 0; b < 4; ++b) expected.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * b)));
  }
  ASSERT_GE(bytes.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
}

TEST(VarcoderSavedForm, WrongMagicIsRefusedAndTheTallyKept) {
  Varcoder source(100, 1);
  source.Add(9.0, 1.0);
  auto bytes = Store(source);
  // The marker takes bytes 0 to 3 and the length byte 4, so the text's last character is at 24.
  bytes[4 + 20] = '2';  // "...00.02"
  Varcoder t(100, 2);
  Add(t, {1, 1}, 3.0);
  t.MakeVector();
  ArchiveReader in(bytes);
  // An unknown version is reported by return value, whereas damaged content throws ArchiveError.
  EXPECT_EQ(t.Serialize(in), -1);
  EXPECT_EQ(t.KeyLength(), 2);
  EXPECT_EQ(t.CellWeight(0), 3.0);
}

TEST(VarcoderSavedForm, AWrongStoredHashDoesNotSplitACell) {
  Varcoder source(100, 1);
  for (int i = 0; i < 30; ++i) source.Add(static_cast<double>(i), 1.0);
  auto bytes = Store(source);
  // After the header (4 + 21 + 20), the total and scratch keys (20 and 28 bytes) and the
  // set's header (8), cell 12 begins 12 * 28 bytes in; its hash follows its k.
  const std::size_t hashAt = 4 + 21 + 20 + 20 + 28 + 8 + 12 * 28 + 4;
  for (int b = 0; b < 4; ++b) bytes[hashAt + static_cast<std::size_t>(b)] ^= 0x5A;
  Varcoder t;
  ArchiveReader in(bytes);
  ASSERT_EQ(t.Serialize(in), 0);
  t.Add(100.0, 1.0);  // a new key: the cells go back into a hash table
  // The answer is 31, the 30 stored cells plus the key 100.0. Were the stored hash trusted, 12.0
  // could miss its cell and open a 32nd.
  EXPECT_EQ(t.Add(12.0, 1.0), 31);
  t.MakeVector();
  EXPECT_EQ(t.CellFrequency(t.FindCell(12.0)), 2);
}

TEST(VarcoderSavedForm, CellsOfAnotherKeyLengthAreRefused) {
  Varcoder source(100, 2);
  Add(source, {1, 2});
  auto bytes = Store(source);
  // Patch k (after marker, magic, vector made and initialised) from 2 to 1.
  bytes[4 + 21 + 8] = 1;
  Varcoder t(100, 3);
  ArchiveReader in(bytes);
  // The header now says 1 while the stored cell still carries k = 2, and that mismatch is what
  // gets refused.
  EXPECT_THROW(t.Serialize(in), ArchiveError);
  EXPECT_EQ(t.KeyLength(), 3);
}

TEST(VarcoderSavedForm, KeyLengthBeyondAnyDatasetIsRefused) {
  Varcoder empty(100, 1);
  // One past the limit, a very large value and a negative one.
  for (std::int32_t k : {Varcoder::kMaxKeyLength + 1, 0x3B000000, -1}) {
    auto bytes = Store(empty);
    const std::size_t kAt = 4 + 21 + 8;
    for (int b = 0; b < 4; ++b) bytes[kAt + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(k) >> (8 * b));
    Varcoder t(100, 2);
    ArchiveReader in(bytes);
    EXPECT_THROW(t.Serialize(in), ArchiveError) << k;
    EXPECT_EQ(t.KeyLength(), 2);
  }
}

TEST(VarcoderSavedForm, HugeCellCountIsRefusedBeforeAllocating) {
  Varcoder source(100, 1);
  source.Add(1.0, 1.0);
  auto bytes = Store(source);
  const std::size_t countAt = 4 + 21 + 20 + 20 + 28;
  // This is the count's highest byte, so a count of 1 becomes 0x7F000001, or 2,130,706,433.
  bytes[countAt + 3] = 0x7F;  // about 2.1e9 cells in a few dozen bytes
  Varcoder t;
  ArchiveReader in(bytes);
  EXPECT_THROW(t.Serialize(in), ArchiveError);
}

TEST(VarcoderSavedForm, TruncatedFormThrowsAndKeepsTheTally) {
  Varcoder source(100, 2);
  Add(source, {1, 2});
  Add(source, {3, 4});
  const auto bytes = Store(source);
  // Tries each proper prefix, the empty one included. Since none of them alters t, a load must not
  // replace anything before it has read the whole form.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    Varcoder t(100, 1);
    t.Add(5.0, 1.0);
    ArchiveReader in(std::span<const std::uint8_t>(bytes.data(), cut));
    EXPECT_THROW(t.Serialize(in), ArchiveError) << "cut at " << cut;
    EXPECT_EQ(t.KeyLength(), 1);
    EXPECT_EQ(t.TotalFrequency(), 1);
  }
}

// The older untagged form, written byte by byte here: int32 k, int32 unused, int32
// minimum category size, int32 cell limit, int32 n, then 1,024 entries of 144 bytes
// (int32 unused, int32 count, float64 weight, 16 float64 values).
class OlderForm {
 public:
  OlderForm(std::int32_t k, std::int32_t minCategorySize, std::int32_t cellLimit, std::int32_t n) {
    // The unused field gets 77 rather than 0, so a reader that took it for one of its neighbours
    // would give visibly wrong results.
    for (std::int32_t v : {k, 77, minCategorySize, cellLimit, n}) Int32(v);
    // Entries not set later stay zero. The form is 20 + 1,024 * 144 = 147,476 bytes long whatever
    // n says.
    bytes_.resize(bytes_.size() + 1024 * 144, 0);
  }
  // Nothing is checked here: e must be below 1,024 and values may hold at most 16 numbers, as a
  // 17th would run into the next entry. Entry 2 starts at 20 + 288 = 308, with its count at 312,
  // weight at 316 and values from 324.
  void SetEntry(int e, std::int32_t count, double weight, std::vector<double> values) {
    std::size_t at = 20 + static_cast<std::size_t>(e) * 144;
    Put(at + 4, static_cast<std::uint32_t>(count), 4);
    Put(at + 8, std::bit_cast<std::uint64_t>(weight), 8);
    for (std::size_t j = 0; j < values.size(); ++j) Put(at + 16 + 8 * j, std::bit_cast<std::uint64_t>(values[j]), 8);
  }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  void Int32(std::int32_t v) {
    for (int b = 0; b < 4; ++b) bytes_.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * b)));
  }
  // Overwrites bytes in place, so the constructor must already have sized the block. n may be at
  // most 8, which keeps the shift below 64.
  void Put(std::size_t at, std::uint64_t v, int n) {
    for (int b = 0; b < n; ++b) bytes_[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(v >> (8 * b));
  }
  std::vector<std::uint8_t> bytes_;
};

// The entries are deliberately unsorted, and loading orders them: entry 2, whose -0.0 turns into
// 0.0, becomes cell 0, and entry 0 becomes cell 2.
TEST(VarcoderOlderForm, CellsComeFromTheFirstNEntries) {
  OlderForm form(2, 3, 500, 3);
  form.SetEntry(0, 4, 4.5, {2.0, 1.0, 99.0});  // values beyond k are ignored
  form.SetEntry(1, 2, 2.0, {1.0, 7.0});
  form.SetEntry(2, 6, 0.5, {-0.0, 1.0});
  form.SetEntry(3, 9, 9.0, {5.0, 5.0});  // beyond n
  Varcoder t(100, 1);
  ArchiveReader in(form.Bytes());
  ASSERT_EQ(t.Serialize(in), 0);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(t.KeyLength(), 2);
  EXPECT_EQ(t.GetMinCategorySize(), 3);
  EXPECT_EQ(t.GetCellLimit(), 500);
  ASSERT_EQ(t.CellCount(), 3);
  EXPECT_EQ(CellKey(t, 0), (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(t.CellFrequency(0), 6);
  EXPECT_EQ(t.CellWeight(0), 0.5);
  EXPECT_EQ(CellKey(t, 1), (std::vector<double>{1.0, 7.0}));
  EXPECT_EQ(CellKey(t, 2), (std::vector<double>{2.0, 1.0}));
  EXPECT_EQ(t.CellWeight(2), 4.5);
  EXPECT_EQ(t.TotalFrequency(), 12);
  // A loaded tally tallies on.
  EXPECT_EQ(Add(t, {1.0, 7.0}), 3);
  EXPECT_EQ(t.CellFrequency(1), 3);
}

TEST(VarcoderOlderForm, WithoutKeyValuesTheTotalIsEntryZero) {
  // n is 0, yet entry 0 must still be read, because without key values it holds the total.
  OlderForm form(0, 5, -1, 0);
  form.SetEntry(0, 11, 13.5, {});
  Varcoder t;
  ArchiveReader in(form.Bytes());
  ASSERT_EQ(t.Serialize(in), 0);
  EXPECT_EQ(t.CellCount(), 1);
  EXPECT_EQ(t.CellFrequency(0), 11);
  EXPECT_EQ(t.CellWeight(0), 13.5);
}

struct OlderBadCase {
  const char* what;
  std::int32_t k;
  std::int32_t n;
  std::size_t keep;  // bytes kept; 0 keeps all
};

void PrintTo(const OlderBadCase& c, std::ostream* os) { *os << c.what; }

class VarcoderOlderBadForm : public ::testing::TestWithParam<OlderBadCase> {};

TEST_P(VarcoderOlderBadForm, IsRefusedAndTheTallyKept) {
  const OlderBadCase& c = GetParam();
  OlderForm form(c.k, 5, -1, c.n);
  // Bytes() returns a reference, but auto makes a copy, so the resize below leaves the form itself
  // intact.
  auto bytes = form.Bytes();
  if (c.keep != 0) bytes.resize(c.keep);
  Varcoder t(100, 1);
  t.Add(5.0, 2.0);
  ArchiveReader in(bytes);
  EXPECT_THROW(t.Serialize(in), ArchiveError);
  EXPECT_EQ(t.KeyLength(), 1);
  EXPECT_EQ(t.TotalWeight(), 2.0);
}

// 17 and 1,025 are each one past what the layout can hold. Keeping 12 bytes leaves three of the
// five header fields, and the last case drops only entry 1,023: the full block is required even
// though n is 1.
INSTANTIATE_TEST_SUITE_P(Cases, VarcoderOlderBadForm,
                         ::testing::Values(OlderBadCase{"too_many_values", 17, 1, 0},
                                           OlderBadCase{"too_many_cells", 1, 1025, 0},
                                           OlderBadCase{"negative_cells", 1, -1, 0},
                                           OlderBadCase{"header_cut", 1, 1, 12},
                                           OlderBadCase{"block_cut", 1, 1, 20 + 1023 * 144}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace qv
