/*
 * Checks the id-keyed map and the test and subtest objects kept in it, from lookup and naming to
 * the exact bytes of a saved archive. Objects are built in memory, handed to their owner as unique
 * pointers, and read back through finders, visitors or the archive classes. One order runs through
 * the expectations: buckets go by key, and within a bucket the newest entry comes first.
 * Descriptions and archives follow it too, so a change to it alters saved files. The last test
 * covers a separate map from an id to a pair of strings.
 */
#include "data/items/Test.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "data/store/AttributeValue.h"
#include "data/language/ParseLog.h"
#include "tests/support/LanguageTestSupport.h"
#include "platform/Archive.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian pieces of a hand-written archive.
void Put(Bytes& b, std::initializer_list<int> bytes) {
  for (const int x : bytes) b.push_back(static_cast<std::uint8_t>(x));
}
// Lowest byte first: 17 becomes 11 00 00 00 in hex. The top byte needs no mask because v is
// unsigned and 32 bits wide.
void PutInt32(Bytes& b, std::uint32_t v) { Put(b, {int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}); }

// Keeps the order of the visit and does not sort, so comparing the result checks bucket and chain
// order as well as content.
std::vector<std::uint32_t> Keys(const IdBucketMap<CSubtest>& map) {
  std::vector<std::uint32_t> keys;
  map.ForEach([&](std::uint32_t key, const CSubtest&) { keys.push_back(key); });
  return keys;
}

std::unique_ptr<CSubtest> Subtest(int id, std::string_view name = "S") {
  auto s = std::make_unique<CSubtest>();
  s->SetId(id);
  s->SetName(name);
  return s;
}

// Sixteen neighbouring keys share a bucket, and the buckets wrap after 17 * 16 = 272 keys: 271 /
// 16 = 16 gives the last bucket, 272 / 16 = 17 gives bucket 0 again. The largest key lands in
// bucket 15 and shows that the division is unsigned.
TEST(IdBucketMap, BucketIsKeyOver16Modulo17) {
  const std::pair<std::uint32_t, std::size_t> cases[] = {
      {0, 0}, {15, 0}, {16, 1}, {17, 1}, {271, 16}, {272, 0}, {0xFFFFFFFFu, 0x0FFFFFFFu % 17}};
  for (const auto& [key, bucket] : cases) EXPECT_EQ(IdBucketMap<int>::BucketOf(key), bucket) << key;
}

TEST(IdBucketMap, IteratesBucketByBucketNewestFirst) {
  CTest test;
  for (const int id : {1, 2, 16, 17, 272, 0, 33}) test.SetSubtest(Subtest(id));
  // Buckets: 0 holds 1, 2, 272, 0 (in that order of adding); 1 holds 16, 17; 2 holds 33.
  EXPECT_EQ(Keys(test.Subtests()), (std::vector<std::uint32_t>{0, 272, 2, 1, 17, 16, 33}));

  // Storing under a key present replaces the object where it stands.
  test.SetSubtest(Subtest(2, "Replaced"));
  EXPECT_EQ(Keys(test.Subtests()), (std::vector<std::uint32_t>{0, 272, 2, 1, 17, 16, 33}));
  EXPECT_EQ(test.FindSubtest(2)->GetName(), "Replaced");
  EXPECT_EQ(test.Subtests().GetCount(), 7);

  // The position interface visits the same order.
  std::vector<std::uint32_t> visited;
  // GetNextAssoc fills key and pointer for the current entry and moves the position on; the
  // position tests false once the last entry has been handed out, which ends the loop.
  auto position = test.Subtests().GetStartPosition();
  while (position) {
    std::uint32_t key = 0;
    CSubtest* subtest = nullptr;
    test.Subtests().GetNextAssoc(position, key, subtest);
    ASSERT_NE(subtest, nullptr);
    visited.push_back(key);
  }
  EXPECT_EQ(visited, Keys(test.Subtests()));

  EXPECT_TRUE(test.Subtests().RemoveKey(272));
  EXPECT_FALSE(test.Subtests().RemoveKey(272));
  EXPECT_EQ(Keys(test.Subtests()), (std::vector<std::uint32_t>{0, 2, 1, 17, 16, 33}));
}

// GetName has a side effect: on an unnamed test it builds a name from the id and stores it. That
// is why NameIs fails before the call and succeeds after it, and why the later change of id to 8
// no longer alters the name.
TEST(CTest, UnnamedTestIsNamedByItsId) {
  CTest test;
  test.SetId(7);
  EXPECT_FALSE(test.NameIs("Test 7"));  // the stored name is still empty
  EXPECT_EQ(test.GetName(), "Test 7");
  EXPECT_TRUE(test.NameIs("Test 7"));
  test.SetId(8);
  EXPECT_EQ(test.GetName(), "Test 7");
}

// Blanks are ignored wherever they stand, but the rest must match in full: a mere beginning such
// as "Reading" is not enough.
TEST(CTest, NameComparisonIgnoresBlanksAndCase) {
  CTest test;
  test.SetName("Reading Literacy");
  EXPECT_TRUE(test.NameIs("readingliteracy"));
  EXPECT_TRUE(test.NameIs(" READING  LITERACY "));
  EXPECT_FALSE(test.NameIs("Reading"));
}

TEST(CTest, FreeSubtestIdIsTheSmallestFromOneTo999) {
  CTest test;
  EXPECT_EQ(test.GetFreeSubtestId(), 1);
  // Ids 0 and 1000 lie outside the searched range and do not count, so the first gap is 3. With 1
  // to 999 all taken the answer is -1.
  for (const int id : {0, 1, 2, 4, 1000}) test.SetSubtest(Subtest(id));
  EXPECT_EQ(test.GetFreeSubtestId(), 3);
  CTest full;
  for (int id = 1; id <= 999; ++id) full.SetSubtest(Subtest(id));
  EXPECT_EQ(full.GetFreeSubtestId(), -1);
}

TEST(CTest, AppliesDictionaryStatements) {
  CTest test;
  AttributeValue id("ID", 1);
  id.SetInt(12);
  AttributeValue scale("SCALE", 2);
  scale.SetDouble(50);
  AttributeValue location("LOCATION", 3);
  location.SetDouble(250);
  AttributeValue cuts("CUTSCORES", 4);
  cuts.SetDoubles({-1, 0, 1.5});
  AttributeValue weight("WEIGHT", 28);
  weight.SetDouble(9);
  for (const AttributeValue* v : {&id, &scale, &location, &cuts, &weight}) EXPECT_TRUE(test.SetProperty(*v));
  EXPECT_EQ(test.GetId(), 12);
  EXPECT_EQ(test.GetScale(), 50.0f);
  EXPECT_EQ(test.GetLocation(), 250.0f);
  EXPECT_EQ(test.GetCutscores(), (std::vector<double>{-1, 0, 1.5}));
}

TEST(CTest, FindsSubtestsByIdAndName) {
  CTest test;
  test.SetSubtest(Subtest(1, "Algebra"));
  test.SetSubtest(Subtest(2, "Geo metry"));
  EXPECT_EQ(test.FindSubtest(2)->GetName(), "Geo metry");
  EXPECT_EQ(test.FindSubtest(3), nullptr);
  EXPECT_EQ(test.FindSubtestByName("GEOMETRY")->GetId(), 2);
  EXPECT_EQ(test.FindSubtestByName("Calculus"), nullptr);
}

TEST(CTest, CheckReportsMissingSubtestsAndFarCutScores) {
  struct Case {
    std::vector<double> cutscores;
    bool withSubtest;
    std::vector<std::string> lines;
    bool result;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {{}, false, {"<TMath", " has zero Subtests"}, true},
      {{3, -5}, true, {"<TMath"}, false},
      // Location 0 and scale 1: within five units of 0 is fine.
      {{-5.5, 5.0, 7.9, nan}, true,
       {"<TMath", " m_cutscores[0] has value -5,", " m_cutscores[2] has value 7,",
        " m_cutscores[3] has value " + std::to_string(INT_MIN) + ","},
       true},
  };
  for (const auto& c : cases) {
    CTest test;
    test.SetName("Math");
    AttributeValue cuts("CUTSCORES", 4);
    cuts.SetDoubles(c.cutscores);
    test.SetProperty(cuts);
    if (c.withSubtest) test.SetSubtest(Subtest(1));
    ParseLog log;
    EXPECT_EQ(test.Check(log), c.result);
    EXPECT_EQ(test::LogMessages(log), c.lines);
  }
}

TEST(CTest, DescriptionListsFieldsCutScoresAndSubtests) {
  CTest test;
  test.SetName("Math");
  test.SetId(1);
  test.SetScale(50);
  test.SetLocation(250.5f);
  AttributeValue cuts("CUTSCORES", 4);
  cuts.SetDoubles({-1, 2.25});
  test.SetProperty(cuts);
  EXPECT_EQ(test.GetDescription(),
            "test = \"Math\" id = 1 scale=50.000000 location=250.500000 Cutscores = -1.000000,2.250000");
  // Each subtest adds a line break, a tab and its own description, so the expected text is built
  // from the subtests and does not depend on their format.
  test.SetSubtest(Subtest(1, "A"));
  test.SetSubtest(Subtest(2, "B"));
  // Subtests in map order: 2 was added last to bucket 0.
  EXPECT_EQ(test.GetDescription(),
            "test = \"Math\" id = 1 scale=50.000000 location=250.500000 Cutscores = -1.000000,2.250000\n\t" +
                test.FindSubtest(2)->GetDescription() + "\n\t" + test.FindSubtest(1)->GetDescription());
}

TEST(CTest, CopyHasTheFieldsButNoSubtests) {
  auto source = std::make_unique<CTest>();
  source->SetId(7);
  source->SetScale(2);
  source->SetLocation(3);
  AttributeValue cuts("CUTSCORES", 4);
  cuts.SetDoubles({0.5});
  source->SetProperty(cuts);
  source->SetSubtest(Subtest(1, "Kept"));
  {
    // The source was never named, so the copy forms "Test 7" from the copied id. The block
    // destroys the copy before the source is looked at again, which shows that the copy took no
    // share in the subtest.
    CTest copy(*source);
    EXPECT_EQ(copy.GetName(), "Test 7");
    EXPECT_EQ(copy.GetId(), 7);
    EXPECT_EQ(copy.GetScale(), 2.0f);
    EXPECT_EQ(copy.GetLocation(), 3.0f);
    EXPECT_EQ(copy.GetCutscores(), (std::vector<double>{0.5}));
    EXPECT_TRUE(copy.Subtests().IsEmpty());
  }
  ASSERT_NE(source->FindSubtest(1), nullptr);
  EXPECT_EQ(source->FindSubtest(1)->GetName(), "Kept");
}

// One test with id 1, named "A", scale 1, location 0.5, one cut score 2.0, holding the
// subtest 3 ("B"); and a test 17 without anything: the map writes 1 (bucket 0) first.
TEST(CTestMap, ArchiveFollowsMapOrder) {
  CTestMap map;
  // Added first but written second: 17 / 16 puts it in bucket 1, and bucket order outranks the
  // order of adding.
  auto second = std::make_unique<CTest>();
  second->SetId(17);
  map.SetAt(17, std::move(second));
  auto first = std::make_unique<CTest>();
  first->SetId(1);
  first->SetName("A");
  first->SetLocation(0.5f);
  AttributeValue cuts("CUTSCORES", 4);
  cuts.SetDoubles({2.0});
  first->SetProperty(cuts);
  auto subtest = Subtest(3, "B");
  subtest->SetTestId(1);
  first->SetSubtest(std::move(subtest));
  map.SetAt(1, std::move(first));

  Bytes expected;
  // Counts of map entries take two bytes, keys and ids four. Each entry is its key followed by the
  // object, which writes its own id again, so 3 appears twice for the subtest. A test writes its
  // subtests before its own fields.
  Put(expected, {0x02, 0x00});             // two tests
  PutInt32(expected, 1);                    // key
  Put(expected, {0x01, 0x00});             // one subtest
  PutInt32(expected, 3);                    // its key
  PutInt32(expected, 3);                    // subtest id
  Put(expected, {0, 0, 0, 0});             // location 0.0f
  Put(expected, {0x01, 'B'});               // name
  Put(expected, {0x00, 0x00, 0x80, 0x3F}); // scale 1.0f
  PutInt32(expected, 1);                    // test id
  Put(expected, {0x00, 0x00, 0x80, 0x3F}); // weight 1.0f
  PutInt32(expected, 0);                    // no cut scores
  Put(expected, {0x00, 0x00});             // no items
  PutInt32(expected, 1);                    // test id
  Put(expected, {0x00, 0x00, 0x00, 0x3F}); // location 0.5f
  Put(expected, {0x01, 'A'});               // name
  Put(expected, {0x00, 0x00, 0x80, 0x3F}); // scale 1.0f
  PutInt32(expected, 1);                    // one cut score
  Put(expected, {0, 0, 0, 0, 0, 0, 0, 0x40});  // 2.0
  PutInt32(expected, 17);                   // key of the second test
  Put(expected, {0x00, 0x00});             // no subtests
  PutInt32(expected, 17);                   // id
  Put(expected, {0, 0, 0, 0});             // location
  // Saving must not go through GetName, which would store "Test 17" in the object and put that
  // name in the archive.
  Put(expected, {0x00});                    // empty name: an unnamed test is saved unnamed
  Put(expected, {0x00, 0x00, 0x80, 0x3F}); // scale
  PutInt32(expected, 0);                    // no cut scores

  Bytes written;
  {
    ArchiveWriter out(written);
    map.Serialize(out);
  }
  EXPECT_EQ(written, expected);

  CTestMap loaded;
  ArchiveReader in(written);
  loaded.Serialize(in);
  // Reading has to use up exactly the bytes that were written; a field skipped or read at the
  // wrong width would leave some over.
  EXPECT_TRUE(in.AtEnd());
  ASSERT_EQ(loaded.GetCount(), 2);
  CTest* a = loaded.Find(1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetName(), "A");
  EXPECT_EQ(a->GetLocation(), 0.5f);
  EXPECT_EQ(a->GetCutscores(), (std::vector<double>{2.0}));
  ASSERT_NE(a->FindSubtest(3), nullptr);
  EXPECT_EQ(a->FindSubtest(3)->GetName(), "B");
  EXPECT_EQ(a->FindSubtest(3)->GetTestId(), 1);
  EXPECT_NE(loaded.Find(17), nullptr);
}

TEST(CTestMap, LoadingKeepsTheSavedOrderWithinABucket) {
  // Ids 1, 2 and 3 share bucket 0 and each test holds two subtests of one bucket: a
  // reader that added entries at the head would reverse every chain on each load.
  CTestMap map;
  for (const int id : {1, 2, 3}) {
    auto test = std::make_unique<CTest>();
    test->SetId(id);
    for (const int sub : {4, 5}) {
      auto subtest = std::make_unique<CSubtest>();
      subtest->SetId(sub);
      test->SetSubtest(std::move(subtest));
    }
    map.SetAt(static_cast<std::uint32_t>(id), std::move(test));
  }
  Bytes written;
  {
    ArchiveWriter out(written);
    map.Serialize(out);
  }
  CTestMap loaded;
  ArchiveReader in(written);
  loaded.Serialize(in);
  std::vector<std::uint32_t> order;
  loaded.ForEach([&](std::uint32_t key, const CTest&) { order.push_back(key); });
  // Newest first, as saved.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{3, 2, 1}));

  Bytes again;
  {
    ArchiveWriter out(again);
    loaded.Serialize(out);
  }
  // The key list above covers only the outer map. Equal bytes also prove that subtests 4 and 5,
  // which share a bucket inside each test, kept their order.
  EXPECT_EQ(again, written);
}

TEST(CTestMap, DamagedArchivesAreRefused) {
  // One test with key 1, no subtests and id 1, ending where the location should follow. The other
  // two add location, empty name and scale, then a cut score count that cannot be met: -1 as a
  // signed number, and 1000000 with no data behind it.
  Bytes truncated;
  Put(truncated, {0x01, 0x00});
  PutInt32(truncated, 1);
  Put(truncated, {0x00, 0x00});
  PutInt32(truncated, 1);
  Bytes negativeCuts = truncated;
  Put(negativeCuts, {0, 0, 0, 0, 0x00, 0, 0, 0x80, 0x3F});
  PutInt32(negativeCuts, 0xFFFFFFFFu);
  Bytes tooManyCuts = truncated;
  Put(tooManyCuts, {0, 0, 0, 0, 0x00, 0, 0, 0x80, 0x3F});
  PutInt32(tooManyCuts, 1000000);
  for (const Bytes* bytes : {&truncated, &negativeCuts, &tooManyCuts}) {
    CTestMap map;
    ArchiveReader in(*bytes);
    EXPECT_THROW(map.Serialize(in), ArchiveError);
  }
}

// A failed Lookup leaves both output strings as they were. Storing under id 5 again replaces the
// pair, so the count stays 2, and removing an id that is already gone does nothing.
TEST(CIdStringMap, StoresPairsById) {
  CIdStringMap map;
  std::string first = "untouched";
  std::string second = "untouched";
  EXPECT_FALSE(map.Lookup(5, first, second));
  EXPECT_EQ(first, "untouched");

  map.SetAt(5, "irt.so", "ShowFit");
  map.SetAt(22, "ia.so", "Report");
  map.SetAt(5, "irt.so", "ShowPlot");
  EXPECT_EQ(map.GetCount(), 2);
  EXPECT_TRUE(map.Lookup(5, first, second));
  EXPECT_EQ(first, "irt.so");
  EXPECT_EQ(second, "ShowPlot");
  map.RemoveKey(5);
  map.RemoveKey(5);
  EXPECT_FALSE(map.Lookup(5, first, second));
  EXPECT_TRUE(map.Lookup(22, first, second));
  EXPECT_EQ(second, "Report");
}

}  // namespace
}  // namespace qv
