#include "ui/rules/shell/BrowserItemRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {
namespace {

using Record = BrowserItemRecord;
using Bytes = std::vector<std::uint8_t>;

// The bytes of a record written out by hand from its layout: kind, two unused bytes, id,
// subtest id, then the name and NULs up to 76 bytes.
Bytes HandMadeRecord(std::uint16_t kind, std::uint32_t id, std::uint32_t subtest, const std::string& name) {
  Bytes bytes = {static_cast<std::uint8_t>(kind & 0xFF), static_cast<std::uint8_t>(kind >> 8), 0, 0};
  for (std::uint32_t v : {id, subtest}) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
  }
  for (char c : name) bytes.push_back(static_cast<std::uint8_t>(c));
  bytes.resize(76, 0);
  return bytes;
}

Bytes Count(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>((n >> 8) & 0xFF),
          static_cast<std::uint8_t>((n >> 16) & 0xFF), static_cast<std::uint8_t>(n >> 24)};
}

Bytes Join(std::vector<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(BrowserItemRecord, IsWrittenAsItsSeventySixLittleEndianBytes) {
  // A subtest: packed id (test 3, subtest 2) = 3 * 32768 + 2.
  const Record subtest{Record::kSubtest, 3 * 32768 + 2, 2, "Literacy"};
  EXPECT_EQ(EncodeBrowserItem(subtest), HandMadeRecord(32, 98306, 2, "Literacy"));
  const Record negative{Record::kItemVariable, -2, 0, "R01   Item one"};
  EXPECT_EQ(EncodeBrowserItem(negative), HandMadeRecord(8, 0xFFFFFFFEu, 0, "R01   Item one"));
}

TEST(BrowserItemRecord, ReadsBackWhatItWroteAndCutsLongNamesToSixtyThreeCharacters) {
  const std::string long64(64, 'N');
  const std::vector<std::pair<Record, std::string>> cases = {
      {{Record::kUserVariable, 0, 0, "SES"}, "SES"},
      {{Record::kDesignVariable, 41, 0, "WT"}, "WT"},
      {{Record::kSystemVariable, 7, 0, ""}, ""},
      {{Record::kTest, 32768, 0, "Reading"}, "Reading"},
      {{Record::kSubtest, 32769, 1, long64}, std::string(63, 'N')},
  };
  for (const auto& [record, name] : cases) {
    SCOPED_TRACE(record.name);
    const std::optional<Record> back = DecodeBrowserItem(EncodeBrowserItem(record));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->kind, record.kind);
    EXPECT_EQ(back->id, record.id);
    EXPECT_EQ(back->subtestId, record.subtestId);
    EXPECT_EQ(back->name, name);
  }
}

TEST(BrowserItemRecord, ADragBlockIsItsCountThenItsRecords) {
  const std::vector<Record> records = {{Record::kUserVariable, 4, 0, "SEX"}, {Record::kUserVariable, 9, 0, "SES"}};
  const Bytes block = EncodeDragBlock(records);
  EXPECT_EQ(block, Join({Count(2), HandMadeRecord(1, 4, 0, "SEX"), HandMadeRecord(1, 9, 0, "SES")}));
  const auto back = DecodeDragBlock(block);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, records);
}

TEST(BrowserItemRecord, AShortOrGarbledBlockIsRefused) {
  const Bytes good = HandMadeRecord(1, 4, 0, "SEX");
  // Sixty-four characters fill the name's field with no room for its NUL.
  const Bytes noNul = HandMadeRecord(1, 4, 0, std::string(64, 'X'));
  const Bytes nulAtTheEnd = HandMadeRecord(1, 4, 0, std::string(63, 'X'));
  struct Case {
    const char* what;
    Bytes block;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, false},
      {"part of a count", {1, 0, 0}, false},
      {"a count of none", Count(0), false},
      {"a count without its record", Count(1), false},
      {"two counted, one there", Join({Count(2), good}), false},
      {"a record cut short", Join({Count(1), Bytes(good.begin(), good.end() - 1)}), false},
      {"a byte past the records", Join({Count(1), good, {0}}), false},
      {"a huge count", Join({Count(0xFFFFFFFFu), good}), false},
      {"kind none", Join({Count(1), HandMadeRecord(0, 4, 0, "SEX")}), false},
      {"two kinds at once", Join({Count(1), HandMadeRecord(3, 4, 0, "SEX")}), false},
      {"an unknown kind", Join({Count(1), HandMadeRecord(64, 4, 0, "SEX")}), false},
      {"a name without its NUL", Join({Count(1), noNul}), false},
      {"a name of sixty-three characters", Join({Count(1), nulAtTheEnd}), true},
      {"one good record", Join({Count(1), good}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeDragBlock(c.block).has_value(), c.accepted);
  }
}

TEST(BrowserItemRecord, AListTakesAKindThatSharesABitWithItsMaskAndOtherwiseSaysWhatItTakes) {
  struct Case {
    int mask;
    std::uint16_t kind;
    bool accepted;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {15, Record::kUserVariable, true, "Drop A Variable (not test)"},
      {15, Record::kItemVariable, true, "Drop A Variable (not test)"},
      {15, Record::kTest, false, "Drop A Variable (not test)"},
      {15, Record::kSubtest, false, "Drop A Variable (not test)"},
      {32, Record::kSubtest, true, "Drop A Subtest Only"},
      {32, Record::kTest, false, "Drop A Subtest Only"},
      {32, Record::kDesignVariable, false, "Drop A Subtest Only"},
      {48, Record::kTest, true, "Drop A Test or Sub-test"},
      {48, Record::kSubtest, true, "Drop A Test or Sub-test"},
      {48, Record::kSystemVariable, false, "Drop A Test or Sub-test"},
      {0, Record::kUserVariable, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask << " kind " << c.kind);
    EXPECT_EQ(AcceptsKind(c.mask, c.kind), c.accepted);
    EXPECT_EQ(DropRefusalText(c.mask), c.refusal);
  }
}

}  // namespace
}  // namespace qv
