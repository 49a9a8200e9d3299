/*
 * Checks three small building blocks: a list that owns its elements, the packing of two ids into
 * one 32-bit key, and comparators in the form qsort and bsearch take. The list tests fill it with
 * objects that write their name to a shared log when destroyed, so the log shows which elements
 * were deleted and in what order, while the list's own order is read back as names. The packing
 * tests cover both ends of the accepted range and the pairs just beyond it. The comparator tests
 * check results pair by pair, and for doubles also by a real sort followed by searches in the
 * sorted array.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "data/store/Comparators.h"
#include "data/store/OwnedPtrList.h"
#include "data/store/PackedIds.h"

namespace qv {
namespace {

// A stand-in for a procedure: it has a ready flag and a specification, and records its
// destruction.
struct FakeSpec {};

class FakeRun {
 public:
  FakeRun(std::string name, std::vector<std::string>* deleted, bool ready = false, const FakeSpec* spec = nullptr)
      : name_(std::move(name)), deleted_(deleted), ready_(ready), spec_(spec) {}
  virtual ~FakeRun() { deleted_->push_back(name_); }
  bool GetReady() const { return ready_; }
  const FakeSpec* GetSpec() const { return spec_; }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  // Borrowed, and written to in the destructor, so the log must outlive every run that points to
  // it.
  std::vector<std::string>* deleted_;
  bool ready_;
  const FakeSpec* spec_;
};

std::vector<std::string> Names(const OwnedPtrList<FakeRun>& list) {
  std::vector<std::string> names;
  for (const FakeRun* run : list) names.push_back(run->Name());
  return names;
}

class OwnedPtrListTest : public ::testing::Test {
 protected:
  // Elements added here are not ready and have a null specification; tests that need either build
  // their elements themselves.
  void Fill(OwnedPtrList<FakeRun>& list, std::initializer_list<const char*> names) {
    for (const char* name : names) list.AddTail(std::make_unique<FakeRun>(name, &deleted));
  }
  // As a fixture member it outlives the lists local to a test body, whose destructors still append
  // to it.
  std::vector<std::string> deleted;
};

TEST_F(OwnedPtrListTest, GetsByPositionAndMovesToHead) {
  OwnedPtrList<FakeRun> list;
  Fill(list, {"A", "B", "C", "D"});
  EXPECT_EQ(list.GetCount(), 4u);
  EXPECT_EQ(list.GetAt(2)->Name(), "C");
  EXPECT_EQ(list.GetAt(4), nullptr);
  EXPECT_TRUE(list.MoveToHead(2));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"C", "A", "B", "D"}));
  // Positions refer to the current order: after the first move the list is C, A, B, D, so 3 now
  // means D.
  EXPECT_TRUE(list.MoveToHead(3));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"D", "C", "A", "B"}));
  EXPECT_FALSE(list.MoveToHead(4));
  EXPECT_TRUE(deleted.empty());
}

TEST_F(OwnedPtrListTest, DeletesAtPositionByKeyAndAll) {
  // FakeSpec has no members, so only their addresses tell these three keys apart.
  const FakeSpec specB;
  const FakeSpec specC;
  const FakeSpec other;
  {
    OwnedPtrList<FakeRun> list;
    list.AddTail(std::make_unique<FakeRun>("A", &deleted));
    list.AddTail(std::make_unique<FakeRun>("B", &deleted, false, &specB));
    list.AddTail(std::make_unique<FakeRun>("C", &deleted, false, &specC));
    list.AddTail(std::make_unique<FakeRun>("C2", &deleted, false, &specC));
    list.AddTail(std::make_unique<FakeRun>("E", &deleted));

    list.DeleteByKey(&other);
    EXPECT_TRUE(deleted.empty());
    list.DeleteByKey(&specC);  // only the first with that key
    EXPECT_EQ(deleted, (std::vector<std::string>{"C"}));
    EXPECT_TRUE(list.DeleteAt(0));
    // B, C2 and E remain, so position 3 is one past the end.
    EXPECT_FALSE(list.DeleteAt(3));
    EXPECT_EQ(Names(list), (std::vector<std::string>{"B", "C2", "E"}));
    EXPECT_EQ(deleted, (std::vector<std::string>{"C", "A"}));
    list.DeleteAll();
    EXPECT_TRUE(list.IsEmpty());
    // C and A from before, plus B, C2 and E.
    EXPECT_EQ(deleted.size(), 5u);
    Fill(list, {"F"});
  }
  // The list's destructor deletes what it still holds.
  EXPECT_EQ(deleted.back(), "F");
}

TEST_F(OwnedPtrListTest, RemovesTheFirstReadyElementWithoutDeletingIt) {
  OwnedPtrList<FakeRun> list;
  list.AddTail(std::make_unique<FakeRun>("A", &deleted, false));
  list.AddTail(std::make_unique<FakeRun>("B", &deleted, true));
  list.AddTail(std::make_unique<FakeRun>("C", &deleted, true));
  std::unique_ptr<FakeRun> ready = list.RemoveFirstMatching();
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->Name(), "B");
  EXPECT_TRUE(deleted.empty());
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "C"}));
  // The returned pointer is a temporary, so C is destroyed at the end of this statement; the log
  // is not checked after this point.
  EXPECT_EQ(list.RemoveFirstMatching()->Name(), "C");
  EXPECT_EQ(list.RemoveFirstMatching(), nullptr);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A"}));
}

// Handing the elements of one list to another leaves each with one owner: every element
// is deleted exactly once.
TEST_F(OwnedPtrListTest, CopyFromHandsElementsOver) {
  {
    OwnedPtrList<FakeRun> first;
    OwnedPtrList<FakeRun> second;
    Fill(first, {"A"});
    Fill(second, {"B", "C"});
    EXPECT_EQ(&first.CopyFrom(second), &first);
    EXPECT_EQ(Names(first), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(second.IsEmpty());
    // Handing a list to itself must neither lose nor double its elements.
    first.CopyFrom(first);
    EXPECT_EQ(first.GetCount(), 3u);
  }
  // Sorted because only the set of deletions matters here, not their order; a double deletion
  // would still show as an extra name.
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<std::string>{"A", "B", "C"}));
}

TEST(PackedIdTest, PacksAndUnpacks) {
  // 3 * 32768 + 2 = 98306.
  EXPECT_EQ(PackId(3, 2), 98306u);
  EXPECT_EQ(PackedIdMajor(98306), 3u);
  EXPECT_EQ(PackedIdMinor(98306), 2u);
  struct Case {
    std::int64_t major;
    std::int64_t minor;
  };
  // The largest pair gives 131071 * 32768 + 32767 = 4294967295, the highest 32-bit unsigned value.
  for (const Case c : {Case{0, 0}, Case{0, 32767}, Case{131071, 0}, Case{131071, 32767}, Case{77, 1234}}) {
    const std::uint32_t packed = PackId(c.major, c.minor);
    EXPECT_EQ(packed, static_cast<std::uint32_t>(c.major * 32768 + c.minor));
    EXPECT_EQ(PackedIdMajor(packed), static_cast<std::uint32_t>(c.major));
    EXPECT_EQ(PackedIdMinor(packed), static_cast<std::uint32_t>(c.minor));
  }
}

// Pairs that would share a key with another pair are refused.
TEST(PackedIdTest, RefusesIdsOutsideTheRange) {
  struct Case {
    std::int64_t major;
    std::int64_t minor;
  };
  // Packed without a check, each would land on a valid pair's key: (0, 32768) on that of (1, 0),
  // (1, -1) on (0, 32767), (131072, 0) wraps to (0, 0), (-1, 0) to (131071, 0), and (1 << 24, 5)
  // to (0, 5).
  for (const Case c : {Case{0, 32768}, Case{1, -1}, Case{131072, 0}, Case{-1, 0}, Case{1 << 24, 5}}) {
    EXPECT_FALSE(IsPackableId(c.major, c.minor));
    EXPECT_THROW(PackId(c.major, c.minor), PackedIdError) << c.major << "/" << c.minor;
  }
}

TEST(ComparatorTest, ComparesInts) {
  // With both extremes present, a comparator that subtracts would overflow, as in max - (-1).
  const int values[] = {std::numeric_limits<int>::min(), -1, 0, 1, std::numeric_limits<int>::max()};
  for (int a : values) {
    for (int b : values) {
      const int expected = a < b ? -1 : (a > b ? 1 : 0);
      EXPECT_EQ(CompareInt(&a, &b), expected) << a << " " << b;
    }
  }
}

// A total order: qsort sorts NaN to the end and bsearch finds every value, NaN too.
TEST(ComparatorTest, DoublesSortWithNaNLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {3.0, nan, -inf, 0.0, -0.0, inf, nan, -2.5, 1e-300, 3.0};
  std::qsort(values.data(), values.size(), sizeof(double), &CompareDouble);
  // The two NaNs are cut off because NaN is unequal to itself and would fail the vector
  // comparison. The two zeros compare equal, so their relative order is left open.
  const std::vector<double> numbers(values.begin(), values.end() - 2);
  EXPECT_EQ(numbers, (std::vector<double>{-inf, -2.5, 0.0, 0.0, 1e-300, 3.0, 3.0, inf}));
  EXPECT_TRUE(std::isnan(values[8]) && std::isnan(values[9]));

  for (double key : {-inf, -2.5, 0.0, 1e-300, 3.0, inf, nan}) {
    const void* found = std::bsearch(&key, values.data(), values.size(), sizeof(double), &CompareDouble);
    ASSERT_NE(found, nullptr) << key;
    // Uses the comparator instead of ==, which would be false for the NaN key.
    EXPECT_EQ(CompareDoubleValues(*static_cast<const double*>(found), key), 0);
  }
  const double absent = 2.0;
  EXPECT_EQ(std::bsearch(&absent, values.data(), values.size(), sizeof(double), &CompareDouble), nullptr);

  EXPECT_EQ(CompareDoubleValues(nan, nan), 0);
  EXPECT_EQ(CompareDoubleValues(nan, inf), 1);
  EXPECT_EQ(CompareDoubleValues(-inf, nan), -1);
  EXPECT_EQ(CompareDoubleValues(-0.0, 0.0), 0);
  EXPECT_EQ(CompareDoubleValues(1.0, 2.0), -1);
}

}  // namespace
}  // namespace qv
