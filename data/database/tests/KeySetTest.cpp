/*
 * Drives a keyed set through its two states: chains that take insertions and a sorted vector that
 * gives access by index. Insert fills the chains, MakeVector turns them into the vector, and an
 * accepted insertion turns the vector back into chains; a load through Serialize yields the vector
 * directly. The tests watch pointers, indices, counts and bucket numbers across these switches,
 * also with two threads, with copies that fail and with damaged stored bytes. The last tests cover
 * a small array of distinct values with a fixed capacity, which is sorted before it is searched.
 */
#include "data/database/KeySet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "numerics/Exceptions.h"
#include "platform/Archive.h"

namespace qv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The list is copied to a vector because SetValues takes a pointer and a length. Key({}) therefore
// passes length 0 with a pointer that may be null.
CCellKey Key(std::initializer_list<double> values) {
  CCellKey key;
  const std::vector<double> v(values);
  key.SetValues(v.data(), static_cast<int>(v.size()));
  return key;
}

// Copies the values out, so that a whole key can be compared with a vector literal in one check.
std::vector<double> Values(const CCellKey& key) {
  return {key.GetValues(), key.GetValues() + key.GetLength()};
}

// A key with only the plain hash, as the stratum codes and graph names have: its vector
// is searched linearly below 20 elements and by bisection from 20 (cell keys, which carry
// a mixed hash of their own, are found through an index over the vector instead).
struct PlainKey {
  int key = 0;
  // The hash is the signed key itself, so a test can choose any hash, negative ones included, by
  // choosing the key.
  std::int32_t GetHash() const { return key; }
  bool IsLess(const PlainKey& o) const { return key < o.key; }
  bool IsGreater(const PlainKey& o) const { return key > o.key; }
  bool IsEqual(const PlainKey& o) const { return key == o.key; }
};

// A set filled by insertion and frozen, holding the keys 0, 2, 4, ... (2n - 2), inserted
// in a scrambled order.
void FillEven(TKeySet<CCellKey>& set, int n) {
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  // The fixed seed repeats the same insertion order on every run with a given standard library, so
  // a failure can be reproduced.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  // A failed ASSERT returns from this helper only, before MakeVector, and the calling test goes
  // on. The lookup test therefore checks the mode and the count before it relies on the filling.
  for (int i : order) ASSERT_NE(set.Insert(Key({2.0 * i})), nullptr);
  set.MakeVector();
}

// --- Lookups in both modes -------------------------------------------------------------

class KeySetArrayLookup : public ::testing::TestWithParam<int> {};

TEST_P(KeySetArrayLookup, FindsEveryElementAtItsSortedIndexAndNothingElse) {
  const int n = GetParam();
  TKeySet<CCellKey> set;
  FillEven(set, n);
  ASSERT_FALSE(set.IsHashMode());
  ASSERT_EQ(set.GetCount(), n);
  for (int i = 0; i < n; ++i) {
    // -7 is neither a valid index nor the -1 of a miss, so a Find that leaves the index unwritten
    // fails the check below.
    int index = -7;
    const CCellKey* found = set.Find(Key({2.0 * i}), &index);
    ASSERT_NE(found, nullptr) << "key " << 2 * i;
    EXPECT_EQ(index, i);
    EXPECT_EQ(found->GetValues()[0], 2.0 * i);
    // Same address, not just same value: Find hands out the element inside the vector rather than
    // a copy.
    EXPECT_EQ(set.GetAt(i), found);
    // Odd keys fall between elements; -1 and 2n lie outside.
    EXPECT_EQ(set.Find(Key({2.0 * i + 1}), &index), nullptr);
    // The index still holds i from the hit above, so a miss has to overwrite it: for i = 3, key 6
    // sets 3 and key 7 must set -1.
    EXPECT_EQ(index, -1);
  }
  EXPECT_EQ(set.FindElement(Key({-1.0})), nullptr);
  EXPECT_EQ(set.FindElement(Key({2.0 * n})), nullptr);
}

TEST_P(KeySetArrayLookup, PlainKeysAreFoundByLinearSearchOrBisection) {
  const int n = GetParam();
  TKeySet<PlainKey> set;
  // Keys go in from the largest down, so the ascending indices expected below can't come from
  // insertion order.
  for (int i = n - 1; i >= 0; --i) ASSERT_NE(set.Insert(PlainKey{2 * i}), nullptr);
  set.MakeVector();
  for (int i = 0; i < n; ++i) {
    int index = -7;
    const PlainKey* found = set.Find(PlainKey{2 * i}, &index);
    ASSERT_NE(found, nullptr) << "key " << 2 * i;
    EXPECT_EQ(found->key, 2 * i);
    EXPECT_EQ(index, i);
    EXPECT_EQ(set.Find(PlainKey{2 * i + 1}, &index), nullptr);
    EXPECT_EQ(index, -1);
  }
  EXPECT_EQ(set.FindElement(PlainKey{-1}), nullptr);
}

// 19, 20 and 21 straddle the length at which plain keys change from linear search to bisection; 1
// and 2 are the shortest vectors, where the bounds of a bisection are easiest to get wrong. Both
// parameterized tests above run with each size.
INSTANTIATE_TEST_SUITE_P(Sizes, KeySetArrayLookup, ::testing::Values(1, 2, 19, 20, 21, 64, 1000));

TEST(KeySet, EmptySetFindsNothing) {
  TKeySet<CCellKey> set;
  int index = 5;
  EXPECT_EQ(set.Find(Key({1.0}), &index), nullptr);
  EXPECT_EQ(index, -1);
  CCellKey out;
  // FindCopy reports a miss as 0 and a hit as 1, unlike Find, which answers with a pointer.
  EXPECT_EQ(set.FindCopy(Key({1.0}), out), 0);
  EXPECT_EQ(set.GetAt(0), nullptr);
}

TEST(KeySet, HashModeFindReportsNoIndex) {
  TKeySet<CCellKey> set;
  ASSERT_NE(set.Insert(Key({3.0, 1.0})), nullptr);
  ASSERT_TRUE(set.IsHashMode());
  int index = 5;
  EXPECT_NE(set.Find(Key({3.0, 1.0}), &index), nullptr);
  // A hit in hash mode also gives -1, so a caller must judge success by the pointer and not by the
  // index.
  EXPECT_EQ(index, -1);
  EXPECT_EQ(set.GetAt(0), nullptr);  // no vector in hash mode
}

TEST(KeySet, FindCopyCopiesKeyAndPayload) {
  TKeySet<CCellKey> set;
  // Insert returns the element held by the set, so observations added through this pointer are
  // seen by later lookups.
  CCellKey* cell = set.Insert(Key({4.0, 5.0}));
  cell->AddObservation(2.5);
  cell->AddObservation(1.0);
  CCellKey out;
  ASSERT_EQ(set.FindCopy(Key({4.0, 5.0}), out), 1);
  EXPECT_EQ(Values(out), (std::vector<double>{4.0, 5.0}));
  EXPECT_EQ(out.GetCount(), 2);
  // 2.5 + 1.0 = 3.5 is exact in binary, so plain equality is enough.
  EXPECT_EQ(out.GetWeight(), 3.5);
  EXPECT_EQ(out.GetHash(), cell->GetHash());
}

TEST(KeySet, DuplicateInsertReturnsNullAndChangesNothing) {
  TKeySet<CCellKey> set;
  // The changed flag is clear after a load; a refused insertion must not set it.
  std::vector<std::uint8_t> bytes;
  {
    TKeySet<CCellKey> source;
    source.Insert(Key({1.0}));
    source.Insert(Key({2.0}));
    ArchiveWriter out(bytes);
    // The source is stored while still in hash mode; no MakeVector is needed first. The archive's
    // type decides whether Serialize stores or loads.
    source.Serialize(out);
  }
  ArchiveReader in(bytes);
  set.Serialize(in);
  ASSERT_FALSE(set.IsChanged());
  EXPECT_EQ(set.Insert(Key({2.0})), nullptr);
  EXPECT_EQ(set.GetCount(), 2);
  EXPECT_FALSE(set.IsChanged());
  EXPECT_FALSE(set.IsHashMode());  // a refused key leaves the vector in place
  // The counterpart to the refusal: a new key raises the count and sets the flag, which shows that
  // the flag does work after a load.
  EXPECT_NE(set.Insert(Key({3.0})), nullptr);
  EXPECT_EQ(set.GetCount(), 3);
  EXPECT_TRUE(set.IsChanged());
}

// Keys that compare equal share one element, whichever form they arrive in.
struct SameKeyCase {
  const char* what;
  std::vector<double> a;
  std::vector<double> b;
};

// GoogleTest finds this overload by the argument's namespace and uses it in failure messages;
// without it the struct would be shown as raw bytes.
void PrintTo(const SameKeyCase& c, std::ostream* os) { *os << c.what; }

class KeySetSameKey : public ::testing::TestWithParam<SameKeyCase> {};

TEST_P(KeySetSameKey, BothFormsFindOneElementInEitherMode) {
  const SameKeyCase& c = GetParam();
  CCellKey a;
  a.SetValues(c.a.data(), static_cast<int>(c.a.size()));
  CCellKey b;
  b.SetValues(c.b.data(), static_cast<int>(c.b.size()));
  EXPECT_TRUE(a.IsEqual(b));
  // Equal keys need equal hashes: the hash picks the bucket, so a differing one could send the
  // second form to another chain, where the first would not be met and both would be stored.
  EXPECT_EQ(a.GetHash(), b.GetHash());

  TKeySet<CCellKey> set;
  // Enough other keys that the two could land in different buckets.
  for (int i = 1; i <= 300; ++i) set.Insert(Key({static_cast<double>(i), 0.5}));
  ASSERT_NE(set.Insert(a), nullptr);
  EXPECT_EQ(set.Insert(b), nullptr);
  EXPECT_NE(set.FindElement(b), nullptr);
  set.MakeVector();
  EXPECT_NE(set.FindElement(b), nullptr);
  // 300 fillers plus one shared element. The fillers have 0.5 as their second value, so none of
  // them equals a case key.
  EXPECT_EQ(set.GetCount(), 301);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeySetSameKey,
    ::testing::Values(SameKeyCase{"signed zeros", {-0.0, 1.0}, {0.0, 1.0}},
                      SameKeyCase{"NaN is missing", {kNaN, 2.0}, {DBL_MAX, 2.0}},
                      SameKeyCase{"negative NaN is missing", {-kNaN, 2.0}, {DBL_MAX, 2.0}}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "signed zeros"
      // becomes "signed_zeros".
      std::string name = info.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST(CellKey, HashFoldsBothHalvesOfEveryValue) {
  // 1.0 is 0x3FF00000'00000000, 3.0 is 0x40080000'00000000, and the smallest subnormal
  // is 0x00000000'00000001: the hash XORs all six halves.
  EXPECT_EQ(Key({1.0}).GetHash(), 0x3FF00000);
  // The low halves are zero here, so the result is 0x7FF80000.
  EXPECT_EQ(Key({1.0, 3.0}).GetHash(), 0x3FF00000 ^ 0x40080000);
  // The subnormal adds only its low half, 1, giving 0x7FF80001. A hash built from the high halves
  // alone would miss it.
  EXPECT_EQ(Key({1.0, 3.0, 4.9406564584124654e-324}).GetHash(), (0x3FF00000 ^ 0x40080000) | 1);
  // -1.0 is 0xBFF00000'00000000: its high half is negative and the hash its magnitude.
  EXPECT_EQ(Key({-1.0}).GetHash(), -static_cast<std::int32_t>(0xBFF00000u));
  // With no values nothing is folded in and the hash is 0.
  EXPECT_EQ(Key({}).GetHash(), 0);
}

// A key whose hash is the most negative int, which has no magnitude as an int, must
// still land in a bucket of the table. (1.0 and -1.0 fold to the sign bit alone, so a
// cell key of the two carries that hash in its saved form.)
TEST(KeySet, MostNegativeHashLandsInAValidBucket) {
  // 0x3FF00000 ^ 0xBFF00000 = 0x80000000. Negating that as a 32-bit int overflows, so the
  // magnitude step can't make it positive.
  EXPECT_EQ(Key({1.0, -1.0}).GetHash(), INT32_MIN);
  // A signed remainder keeps the sign: INT32_MIN % 7 is -2 and INT32_MIN % 1000 is -648, both
  // outside a table. The powers of two and 1 divide it evenly and would hide such an error, so
  // both kinds of count are tried.
  for (int buckets : {1, 7, 128, 1000, 2048}) {
    TKeySet<PlainKey> set;
    set.SetBucketCount(buckets);
    ASSERT_NE(set.Insert(PlainKey{INT32_MIN}), nullptr);
    ASSERT_NE(set.Insert(PlainKey{INT32_MAX}), nullptr);
    ASSERT_NE(set.Insert(PlainKey{0}), nullptr);
    EXPECT_NE(set.FindElement(PlainKey{INT32_MIN}), nullptr);
    EXPECT_NE(set.FindElement(PlainKey{INT32_MAX}), nullptr);
    set.MakeVector();
    // PlainKey compares with < rather than by subtraction, which would overflow between INT32_MIN
    // and INT32_MAX and could spoil this order.
    EXPECT_EQ(set.GetAt(0)->key, INT32_MIN);
  }
  TKeySet<CCellKey> cells;
  ASSERT_NE(cells.Insert(Key({1.0, -1.0})), nullptr);
  EXPECT_NE(cells.FindElement(Key({1.0, -1.0})), nullptr);
}

// --- Modes, order and bucket counts ---------------------------------------------------------

TEST(KeySet, MakeVectorOrdersCellKeysLexicographically) {
  TKeySet<CCellKey> set;
  // Three keys share the first value 1.0, so their order rests on the second: -0.5, then 2.0, then
  // 3.0.
  for (auto k : {Key({2.0, 0.0}), Key({1.0, 3.0}), Key({1.0, 2.0}), Key({-5.0, 9.0}), Key({1.0, -0.5})}) {
    set.Insert(k);
  }
  set.MakeVector();
  ASSERT_EQ(set.GetCount(), 5);
  const std::vector<std::vector<double>> expected = {{-5.0, 9.0}, {1.0, -0.5}, {1.0, 2.0}, {1.0, 3.0}, {2.0, 0.0}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Values(*set.GetAt(i)), expected[static_cast<std::size_t>(i)]) << i;
}

TEST(KeySet, MakeVectorOnAnArraySetChangesNothing) {
  TKeySet<CCellKey> set;
  FillEven(set, 30);
  // The address is kept to show that a second MakeVector does not rebuild the vector, so pointers
  // into it stay good.
  const CCellKey* first = set.GetAt(0);
  EXPECT_EQ(set.MakeVector(), 0);
  EXPECT_EQ(set.GetAt(0), first);
  TKeySet<CCellKey> empty;
  EXPECT_EQ(empty.MakeVector(), 0);
  EXPECT_FALSE(empty.IsHashMode());
  EXPECT_EQ(empty.GetCount(), 0);
}

TEST(KeySet, InsertAfterFreezingReturnsToHashModeWithEveryElement) {
  TKeySet<CCellKey> set;
  FillEven(set, 50);
  ASSERT_NE(set.Insert(Key({1.0})), nullptr);
  EXPECT_TRUE(set.IsHashMode());
  EXPECT_EQ(set.GetCount(), 51);
  for (int i = 0; i < 50; ++i) EXPECT_NE(set.FindElement(Key({2.0 * i})), nullptr) << i;
  set.MakeVector();
  // 1.0 falls between 0 and 2, so it takes index 1 once the set is sorted again.
  EXPECT_EQ(Values(*set.GetAt(1)), std::vector<double>{1.0});
}

// An element carrying its key as a member, whose order runs from the largest value down,
// as the stratum and PSU sets do.
class DescendingKey {
 public:
  DescendingKey() = default;
  // v * 7 must be non-negative and fit 32 bits, because converting a double outside that range to
  // unsigned is undefined. For example, 2.0 hashes to 14.
  explicit DescendingKey(double v) : value_(v), hash_(static_cast<std::uint32_t>(v * 7)) {}
  std::uint32_t GetHash() const { return hash_; }
  // The operands are swapped to reverse the order: 3.0 is "less" than 2.0 because 2.0 < 3.0 holds,
  // and so it comes first.
  bool IsLess(const DescendingKey& o) const { return o.value_ < value_; }
  bool IsGreater(const DescendingKey& o) const { return o.value_ > value_; }
  // Derived from the two order tests, so equality can't disagree with the sorting.
  bool IsEqual(const DescendingKey& o) const { return !IsLess(o) && !IsGreater(o); }
  double Value() const { return value_; }

 private:
  double value_ = 0;
  std::uint32_t hash_ = 0;
};

struct CodedRecord {
  DescendingKey key;
  int payload = 0;
  // The record has no hash or comparison of its own; the key type given as the set's second
  // argument supplies them.
  const DescendingKey& GetKey() const { return key; }
};

TEST(KeySet, MemberKeysOrderByTheirOwnIsLess) {
  TKeySet<CodedRecord, DescendingKey> set;
  for (double code : {2.0, 1.0, 3.0}) set.Insert(CodedRecord{DescendingKey(code), static_cast<int>(code) * 10});
  set.MakeVector();
  ASSERT_EQ(set.GetCount(), 3);
  EXPECT_EQ(set.GetAt(0)->key.Value(), 3.0);
  EXPECT_EQ(set.GetAt(1)->key.Value(), 2.0);
  EXPECT_EQ(set.GetAt(2)->key.Value(), 1.0);
  int index = -1;
  // The search takes a bare key, without a record around it. The smallest code sits last, at index
  // 2.
  const CodedRecord* r = set.Find(DescendingKey(1.0), &index);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->payload, 10);
  EXPECT_EQ(index, 2);
}

// A set loaded with n elements and 128 buckets switches to max(128, 128, n / 10) buckets
// at its first insertion.
struct GrowthCase {
  int loaded;
  int storedBuckets;
  // Worked out from the rule above: 5000 elements give 500; 1000 give only 100, so 128 wins; a
  // stored count of 2048 outweighs both and is kept.
  int expectedBuckets;
};

void PrintTo(const GrowthCase& c, std::ostream* os) {
  *os << c.loaded << " elements, " << c.storedBuckets << " buckets stored";
}

class KeySetGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(KeySetGrowth, FirstInsertionAfterLoadSizesTheTable) {
  const GrowthCase& c = GetParam();
  std::vector<std::uint8_t> bytes;
  {
    TKeySet<CCellKey> source;
    source.SetBucketCount(c.storedBuckets);
    for (int i = 0; i < c.loaded; ++i) source.Insert(Key({static_cast<double>(i)}));
    ArchiveWriter out(bytes);
    source.Serialize(out);
  }
  TKeySet<CCellKey> set;
  ArchiveReader in(bytes);
  set.Serialize(in);
  ASSERT_EQ(set.GetCount(), c.loaded);
  // Loading takes over the stored count as it is; the table is resized only when an insertion
  // leaves the vector.
  EXPECT_EQ(set.GetBucketCount(), c.storedBuckets);
  // -1.0 is not among the loaded keys 0, 1, 2, ..., so it is accepted. A key already present would
  // be refused and leave the vector and its bucket count alone.
  set.Insert(Key({-1.0}));
  EXPECT_EQ(set.GetBucketCount(), c.expectedBuckets);
  // Each loaded element must be reachable through the resized table, not just counted.
  for (int i = 0; i < c.loaded; ++i) ASSERT_NE(set.FindElement(Key({static_cast<double>(i)})), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeySetGrowth,
                         ::testing::Values(GrowthCase{5000, 128, 500}, GrowthCase{1000, 128, 128},
                                           GrowthCase{1000, 2048, 2048}, GrowthCase{0, 128, 128}));

// --- Concurrency -------------------------------------------------------------------------

TEST(KeySet, ConcurrentInsertionsOfOverlappingKeysLeaveOneElementEach) {
  TKeySet<CCellKey> set;
  constexpr int kKeys = 2000;
  // Both threads offer all 2000 keys, one starting at 0 and the other at 1000 and wrapping round,
  // so each key is offered twice. The loser of each pair gets null, which is expected and ignored
  // here.
  auto insertAll = [&set](int offset) {
    for (int i = 0; i < kKeys; ++i) set.Insert(Key({static_cast<double>((i + offset) % kKeys)}));
  };
  std::thread a(insertAll, 0);
  std::thread b(insertAll, kKeys / 2);
  // Both threads must have ended before the set is counted, sorted and read.
  a.join();
  b.join();
  EXPECT_EQ(set.GetCount(), kKeys);
  set.MakeVector();
  for (int i = 0; i < kKeys; ++i) ASSERT_EQ(set.GetAt(i)->GetValues()[0], static_cast<double>(i));
}

// --- Allocation failures ----------------------------------------------------------------

// An element whose copy fails on demand, standing in for memory running out.
struct FailingElement {
  // Shared by all elements, since the set makes its own copies and a test can't reach them one by
  // one. A positive number is how many more copies succeed; at 0 the next one throws.
  static inline int copiesLeft = -1;  // -1: never fail
  int key = 0;
  std::uint32_t GetHash() const { return static_cast<std::uint32_t>(key); }
  bool IsLess(const FailingElement& o) const { return key < o.key; }
  bool IsGreater(const FailingElement& o) const { return key > o.key; }
  bool IsEqual(const FailingElement& o) const { return key == o.key; }
  void CopyFrom(const FailingElement& o) {
    // The check precedes the assignment, so a failing copy leaves the target's key as it was. A
    // value of -1 passes both tests and is not counted down.
    if (copiesLeft == 0) throw std::bad_alloc();
    if (copiesLeft > 0) --copiesLeft;
    key = o.key;
  }
};

class KeySetAllocationFailure : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early; otherwise the static counter would make copies
  // fail in the next test.
  void TearDown() override { FailingElement::copiesLeft = -1; }
  static std::string MessageOf(const std::function<void()>& f) {
    try {
      // Only ZOKAException is caught, so a std::bad_alloc that the set failed to translate would
      // escape and fail the test. If nothing is thrown, the returned text matches no expected
      // message.
      f();
    } catch (const ZOKAException& e) {
      return e.GetMessage();
    }
    return "(nothing thrown)";
  }
};

TEST_F(KeySetAllocationFailure, FailedInsertionKeepsTheSet) {
  TKeySet<FailingElement> set;
  set.Insert(FailingElement{.key = 1});
  FailingElement::copiesLeft = 0;
  EXPECT_EQ(MessageOf([&] { set.Insert(FailingElement{.key = 2}); }), "TKeySet::HashInsert mem alloc failure");
  FailingElement::copiesLeft = -1;
  EXPECT_EQ(set.GetCount(), 1);
  EXPECT_EQ(set.FindElement(FailingElement{.key = 2}), nullptr);
  EXPECT_NE(set.Insert(FailingElement{.key = 2}), nullptr);  // the lock was released
}

TEST_F(KeySetAllocationFailure, FailedSwitchToHashModeKeepsTheVector) {
  TKeySet<FailingElement> set;
  for (int k = 0; k < 30; ++k) set.Insert(FailingElement{.key = k});
  set.MakeVector();
  FailingElement::copiesLeft = 10;  // fails while the vector is copied into chains
  // Ten copies succeed and the eleventh throws, so the chains are half built. The vector must stay
  // whole until they are complete.
  EXPECT_EQ(MessageOf([&] { set.Insert(FailingElement{.key = 99}); }), "TKeySet::HashInsert mem alloc failure");
  FailingElement::copiesLeft = -1;
  EXPECT_FALSE(set.IsHashMode());
  EXPECT_EQ(set.GetCount(), 30);
  int index = -1;
  EXPECT_NE(set.Find(FailingElement{.key = 17}, &index), nullptr);
  // An index of 17 proves that the vector answered, as hash mode would give -1.
  EXPECT_EQ(index, 17);
}

TEST_F(KeySetAllocationFailure, FailedMakeVectorKeepsTheChains) {
  TKeySet<FailingElement> set;
  for (int k = 0; k < 30; ++k) set.Insert(FailingElement{.key = k});
  FailingElement::copiesLeft = 5;
  // Five copies succeed and the sixth throws. The chains may be released only after the whole
  // vector exists, which the lookups of all 30 keys below confirm.
  EXPECT_EQ(MessageOf([&] { set.MakeVector(); }), "TKeySet::MakeVector mem alloc failure");
  FailingElement::copiesLeft = -1;
  EXPECT_TRUE(set.IsHashMode());
  for (int k = 0; k < 30; ++k) EXPECT_NE(set.FindElement(FailingElement{.key = k}), nullptr);
}

// --- Saved form --------------------------------------------------------------------------

std::vector<std::uint8_t> Store(TKeySet<CCellKey>& set) {
  std::vector<std::uint8_t> bytes;
  ArchiveWriter out(bytes);
  set.Serialize(out);
  return bytes;
}

void PutInt32(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t v) {
  // Shifting the unsigned form writes the low byte first whatever the machine's byte order: 12345
  // (0x3039) becomes 39 30 00 00, and -3 becomes FD FF FF FF. The caller must leave four bytes
  // from the position given.
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(u >> (8 * i));
}

TEST(KeySetSavedForm, LayoutIsCountBucketsThenElements) {
  TKeySet<CCellKey> set;
  CCellKey* c = set.Insert(Key({2.0}));
  // The observation goes to 2.0, which is stored second, so the element compared below has count 0
  // and weight 0.0.
  c->AddObservation(1.5);
  // Inserted last but stored first: the saved form is sorted even when the set is still in hash
  // mode.
  set.Insert(Key({1.0}));
  const std::vector<std::uint8_t> bytes = Store(set);
  // 8 bytes of header, then per element 4 + 4 + 4 + 8 + 8.
  ASSERT_EQ(bytes.size(), 8u + 2 * 28u);
  // Both numbers are little-endian; 128 is the bucket count of a set on which none was set.
  const std::vector<std::uint8_t> header = {2, 0, 0, 0, 128, 0, 0, 0};
  EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
  // First element: k 1, hash 0x3FF00000, count 0, weight 0.0, value 1.0.
  const std::vector<std::uint8_t> first = {1, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0, 0, 0xF0, 0x3F};
  EXPECT_TRUE(std::equal(first.begin(), first.end(), bytes.begin() + 8));
}

TEST(KeySetSavedForm, StoreLoadStoreIsByteStable) {
  TKeySet<CCellKey> set;
  std::mt19937 gen(3);
  std::uniform_int_distribution<int> v(-20, 20);
  for (int i = 0; i < 400; ++i) {
    CCellKey* c = set.Insert(Key({static_cast<double>(v(gen)), v(gen) * 0.25, -0.0}));
    // The random pairs can repeat, and Insert then returns null. Accepted cells get differing
    // counts and weights, so a swapped payload would show in the bytes.
    if (c != nullptr) c->SetCell(i, i * 0.5);
  }
  const auto first = Store(set);
  TKeySet<CCellKey> loaded;
  ArchiveReader in(first);
  loaded.Serialize(in);
  // The load must consume exactly what was stored, with nothing left over.
  EXPECT_TRUE(in.AtEnd());
  // The first form came from chains and this one from a vector, so equality also shows that the
  // mode leaves no trace in the bytes.
  EXPECT_EQ(Store(loaded), first);
}

TEST(KeySetSavedForm, AWrongStoredHashDoesNotHideTheElement) {
  TKeySet<CCellKey> set;
  for (int i = 0; i < 40; ++i) set.Insert(Key({static_cast<double>(i)}));
  auto bytes = Store(set);
  // Element 25 starts after the header and 25 elements of 28 bytes; its hash follows k.
  PutInt32(bytes, 8 + 25 * 28 + 4, 12345);
  TKeySet<CCellKey> loaded;
  ArchiveReader in(bytes);
  loaded.Serialize(in);
  // The load works the hash out again from the values, so the stored 12345 is not used.
  EXPECT_EQ(loaded.FindElement(Key({25.0}))->GetHash(), Key({25.0}).GetHash());
  loaded.Insert(Key({100.0}));  // hash mode: the element is placed by its hash
  EXPECT_NE(loaded.FindElement(Key({25.0})), nullptr);
  // The duplicate is recognised only because the element sits in the bucket of its true hash.
  EXPECT_EQ(loaded.Insert(Key({25.0})), nullptr);
}

struct BadFormCase {
  const char* what;
  // The count is at 0 and the buckets at 4. Element 1 starts at 8 + 28 = 36 with its key length,
  // its cell count is at 44, and the high half of its value is at 36 + 20 + 4 = 60.
  std::size_t offset;  // where the int32 is overwritten
  std::int32_t value;
};

void PrintTo(const BadFormCase& c, std::ostream* os) { *os << c.what; }

class KeySetBadForm : public ::testing::TestWithParam<BadFormCase> {};

TEST_P(KeySetBadForm, IsRefusedAndTheSetKeepsItsContent) {
  const BadFormCase& c = GetParam();
  TKeySet<CCellKey> source;
  for (int i = 0; i < 3; ++i) source.Insert(Key({static_cast<double>(i)}));
  auto bytes = Store(source);
  PutInt32(bytes, c.offset, c.value);

  TKeySet<CCellKey> set;
  set.Insert(Key({7.0}));
  set.MakeVector();
  ArchiveReader in(bytes);
  // Some errors lie in element 1, after element 0 has been read, so the load must not replace the
  // old content until the whole form has passed.
  EXPECT_THROW(set.Serialize(in), ArchiveError);
  ASSERT_EQ(set.GetCount(), 1);
  EXPECT_EQ(set.GetAt(0)->GetValues()[0], 7.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeySetBadForm,
    ::testing::Values(BadFormCase{"count_beyond_bytes", 0, 1'000'000'000},
                      BadFormCase{"negative_count", 0, -1},
                      BadFormCase{"zero_buckets", 4, 0},
                      BadFormCase{"huge_buckets", 4, INT32_MAX},
                      BadFormCase{"element_key_length_beyond_bytes", 8 + 28, 1'000'000},
                      BadFormCase{"negative_key_length", 8 + 28, -3},
                      BadFormCase{"negative_cell_count", 8 + 28 + 8, -1},
                      // Element 1's value 1.0 becomes 2.0: keys 0, 2, 2 repeat.
                      BadFormCase{"repeated_key", 8 + 28 + 20 + 4, 0x40000000},
                      // Element 1's value becomes -2.0: out of order.
                      BadFormCase{"out_of_order", 8 + 28 + 20 + 4, static_cast<std::int32_t>(0xC0000000u)}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(KeySetSavedForm, TruncatedFormThrowsAtEveryCut) {
  TKeySet<CCellKey> source;
  // Two values make an element 36 bytes, so the form has 8 + 3 * 36 = 116 bytes and the cuts run
  // from 0 to 115.
  for (int i = 0; i < 3; ++i) source.Insert(Key({static_cast<double>(i), 1.0}));
  const auto bytes = Store(source);
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    TKeySet<CCellKey> set;
    ArchiveReader in(std::span<const std::uint8_t>(bytes.data(), cut));
    EXPECT_THROW(set.Serialize(in), ArchiveError) << "cut at " << cut;
    // A cut at 44 leaves element 0 complete, yet it must not appear in the set.
    EXPECT_EQ(set.GetCount(), 0);
  }
}

// --- Small sorted arrays ----------------------------------------------------------------------

TEST(SortedValueArray, HoldsDistinctValuesUpToItsCapacity) {
  CSortedValueArray a(16);
  // Add returns the new count: 15.0 gives 1, and 0.0, the last, gives 16.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.Add(15.0 - i), i + 1);
  EXPECT_EQ(a.Add(100.0), -1);
  EXPECT_EQ(a.Add(3.0), -1);  // full: refused even though present
  EXPECT_EQ(a.GetCount(), 16);
  // Sort comes after the last Add and before the first lookup by index; the values went in from 15
  // down to 0.
  a.Sort();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(a.GetAt(i), static_cast<double>(i));
    EXPECT_EQ(a.Find(static_cast<double>(i)), i);
  }
  // Misses between two elements, below the first and above the last all give -1.
  EXPECT_EQ(a.Find(2.5), -1);
  EXPECT_EQ(a.Find(-1.0), -1);
  EXPECT_EQ(a.Find(16.0), -1);
}

TEST(SortedValueArray, RepeatedValuesAreKeptOnce) {
  CSortedValueArray a(4);
  EXPECT_EQ(a.Add(1.0), 1);
  // A repeat returns the unchanged count while there is room, so -1 is left to mean that the array
  // is full.
  EXPECT_EQ(a.Add(1.0), 1);
  EXPECT_EQ(a.Add(0.0), 2);
  EXPECT_EQ(a.Add(-0.0), 2);  // equal to 0.0
  // NaN is unequal to itself under ==, so a plain comparison would store it twice. It counts as
  // one value here and sorts after the numbers, at index 2.
  EXPECT_EQ(a.Add(kNaN), 3);
  EXPECT_EQ(a.Add(kNaN), 3);
  a.Sort();
  EXPECT_EQ(a.GetAt(0), 0.0);
  EXPECT_EQ(a.GetAt(1), 1.0);
  EXPECT_TRUE(std::isnan(a.GetAt(2)));
  EXPECT_EQ(a.Find(kNaN), 2);
  EXPECT_EQ(a.Find(-0.0), 0);
  // An array built without a capacity has no room, so even its first value is refused.
  CSortedValueArray none;
  EXPECT_EQ(none.Add(1.0), -1);
  EXPECT_EQ(none.Find(1.0), -1);
}

}  // namespace
}  // namespace qv
