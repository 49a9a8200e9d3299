#include "data/language/ParseTree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qv {
namespace {

std::unique_ptr<AttributeValue> Text(const char* name, int tag, const char* text) {
  auto v = std::make_unique<AttributeValue>(name, tag);
  v->SetString(text);
  return v;
}

std::vector<std::string> Names(const CSequence& sequence) {
  std::vector<std::string> names;
  CSequence::Position position = sequence.GetStartPosition();
  while (position) names.push_back(sequence.GetNextComponent(position)->GetName());
  return names;
}

// Buckets by h = h * 33 + c over the bytes, mod 17: "D" 68 -> 0, "AB" 65 * 33 + 66 =
// 2211 -> 1, "A" 65 -> 14, "R" 82 -> 14, "B" 66 -> 15, "C" 67 -> 16.
TEST(CSequence, IteratesInHashOrderNewestFirstWithinABucket) {
  EXPECT_EQ(CSequence::BucketOf("D"), 0u);
  EXPECT_EQ(CSequence::BucketOf("AB"), 1u);
  EXPECT_EQ(CSequence::BucketOf("A"), 14u);
  EXPECT_EQ(CSequence::BucketOf("R"), 14u);

  DictNode node("N", 7);
  for (const char* name : {"A", "B", "C", "D", "R", "AB"}) node.SetAt(Text(name, 1, name));
  EXPECT_EQ(node.GetCount(), 6);
  EXPECT_EQ(Names(node), (std::vector<std::string>{"D", "AB", "R", "A", "B", "C"}));

  // A name stored again replaces its component where it stands.
  node.SetAt(Text("A", 2, "again"));
  EXPECT_EQ(node.GetCount(), 6);
  EXPECT_EQ(Names(node), (std::vector<std::string>{"D", "AB", "R", "A", "B", "C"}));
  std::string text;
  ASSERT_NE(node.Lookup("A"), nullptr);
  node.Lookup("A")->GetString(text);
  EXPECT_EQ(text, "again");
  EXPECT_EQ(node.Lookup("a"), nullptr);

  // FindChild gives the first of its tag in iteration order.
  node.SetAt(Text("C", 2, "c"));
  EXPECT_EQ(node.FindChild(2)->GetName(), "A");
  EXPECT_EQ(node.FindChild(9), nullptr);

  auto taken = node.RemoveAll();
  EXPECT_EQ(node.GetCount(), 0);
  EXPECT_FALSE(node.GetStartPosition());
  ASSERT_EQ(taken.size(), 6u);
  EXPECT_EQ(taken.front()->GetName(), "D");
  EXPECT_EQ(taken.back()->GetName(), "C");
}

// A long sequence (a batch step of many PROCs) keeps the same order and the same
// replacing and finding by name as a short one. The order expected is worked out here
// from the rule itself: the hash h = h * 33 + c mod 17, buckets ascending, the newest
// first within a bucket.
TEST(CSequence, ALongSequenceKeepsTheOrderAndFindsEveryName) {
  auto bucket = [](const std::string& name) {
    std::uint32_t h = 0;
    for (const char c : name) h = h * 33 + static_cast<unsigned char>(c);
    return h % 17;
  };
  for (const int count : {15, 16, 17, 300}) {
    SCOPED_TRACE(count);
    DictNode node("Batch0", -1);
    std::vector<std::string> stored;
    for (int i = 0; i < count; ++i) {
      stored.push_back("PROC" + std::to_string(i));
      node.SetAt(Text(stored.back().c_str(), 1, "first"));
    }
    // Stored again: replaced where it stands, the count unchanged.
    node.SetAt(Text("PROC3", 2, "again"));
    EXPECT_EQ(node.GetCount(), count);

    std::vector<std::string> expected;
    for (std::uint32_t b = 0; b < 17; ++b) {
      for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
        if (bucket(*it) == b) expected.push_back(*it);
      }
    }
    EXPECT_EQ(Names(node), expected);

    for (const std::string& name : stored) {
      const AttributeValue* found = node.Lookup(name);
      ASSERT_NE(found, nullptr) << name;
      std::string text;
      found->GetString(text);
      EXPECT_EQ(text, name == "PROC3" ? "again" : "first") << name;
    }
    EXPECT_EQ(node.Lookup("PROC" + std::to_string(count)), nullptr);
    EXPECT_EQ(node.Lookup("proc1"), nullptr);
    EXPECT_EQ(node.FindChild(2)->GetName(), "PROC3");

    // Emptied, the sequence forgets every name it held.
    EXPECT_EQ(node.RemoveAll().size(), static_cast<std::size_t>(count));
    EXPECT_EQ(node.Lookup("PROC1"), nullptr);
    node.SetAt(Text("PROC1", 3, "new"));
    EXPECT_EQ(node.GetCount(), 1);
    EXPECT_EQ(Names(node), (std::vector<std::string>{"PROC1"}));
  }
}

TEST(CSequenceList, KeepsAppendOrderAndFindsByNameAndId) {
  CSequenceList list;
  list.Append(std::make_unique<DictNode>("T", 0));
  list.Append(std::make_unique<DictNode>("V1", 7));
  list.Append(std::make_unique<DictNode>("V2", 7));
  EXPECT_EQ(list.GetCount(), 3);
  std::vector<std::string> names;
  CSequenceList::Position position = list.GetHeadPosition();
  while (const DictNode* node = list.GetNext(position)) names.push_back(node->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"T", "V1", "V2"}));
  EXPECT_EQ(list.FindById(7)->GetName(), "V1");
  EXPECT_EQ(list.FindByName("V2")->GetId(), 7);
  EXPECT_EQ(list.FindByName("v2"), nullptr);
  EXPECT_EQ(list.FindById(36), nullptr);
}

TEST(DictNode, NestedNodesDumpInsideTheirComponent) {
  auto model = std::make_unique<DictNode>("3PL", 29);
  auto ipa = std::make_unique<AttributeValue>("IPA", 13);
  ipa->SetDouble(1.5);
  model->SetAt(std::move(ipa));
  DictNode variable("I", 7);
  variable.SetAt(MakeNestedComponent("3PL", 12, std::move(model)));
  ASSERT_NE(NestedNode(*variable.Lookup("3PL")), nullptr);
  EXPECT_EQ(NestedNode(*variable.Lookup("3PL"))->GetId(), 29);

  std::ostringstream out;
  variable.Dump(out, nullptr);
  EXPECT_EQ(out.str(),
            "\n============= BEGIN SEQUENCE I ============== "
            "\n-- Entry -- Name: 3PL, Type: 12 () is a sequence...."
            "\n============= BEGIN SEQUENCE 3PL ============== "
            "\n-- Entry -- Name: IPA, Type: 13 () Value(s): 1.5000"
            "\n============= END SEQUENCE 3PL ================\n"
            "\n============= END SEQUENCE I ================\n");
}

TEST(DictNode, ANestedComponentStandsWhereItsNodeBegins) {
  auto node = std::make_unique<DictNode>("PROC", 9);
  node->SetLocation({4, 3});
  node->SetAt(Text("SELECT", 33, "A > 1"));
  node->Lookup("SELECT")->SetLocation({5, 7});
  const auto component = MakeNestedComponent("PROC0", 9, std::move(node));
  EXPECT_EQ(component->GetLocation(), (SourceLocation{4, 3}));
  const DictNode* nested = NestedNode(*component);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->GetLocation(), (SourceLocation{4, 3}));

  // The location belongs to where the value was written, not to what it holds.
  AttributeValue* select = nested->Lookup("SELECT");
  select->SetInt(3);
  select->Clear();
  EXPECT_EQ(select->GetLocation(), (SourceLocation{5, 7}));

  // Locations stay out of the listing: a located tree lists as an unlocated one.
  auto plain = std::make_unique<DictNode>("PROC", 9);
  plain->SetAt(std::make_unique<AttributeValue>("SELECT", 33));
  const auto unlocated = MakeNestedComponent("PROC0", 9, std::move(plain));
  std::ostringstream located;
  std::ostringstream bare;
  component->Dump(located, nullptr);
  unlocated->Dump(bare, nullptr);
  EXPECT_EQ(located.str(), bare.str());
}

TEST(DictNode, MadeByCodeItsPlaceIsUnknown) {
  const DictNode node("T", 0);
  EXPECT_FALSE(node.GetLocation().IsKnown());
  EXPECT_FALSE(AttributeValue("X", 1).GetLocation().IsKnown());
}

}  // namespace
}  // namespace qv
