// The kit's own formats: which file is which, and delimited text read and written by
// hand-worked cases.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dataferry/kit/KitAbi.h"
#include "dataferry/kit/KitTable.h"

namespace qv::kit {
namespace {

TEST(KitFormat, KnowsEachFileByItsExtensionOrName) {
  const std::vector<std::pair<std::string, KitFormat>> paths = {
      {"/d/a.sav", KitFormat::kSav},   {"/d/a.ZSAV", KitFormat::kZsav},       {"a.por", KitFormat::kPor},
      {"a.dta", KitFormat::kDta},      {"a.xpt", KitFormat::kXpt},            {"a.tpt", KitFormat::kXpt},
      {"a.sas7bdat", KitFormat::kSas7bdat}, {"a.csv", KitFormat::kCsv},       {"a.tsv", KitFormat::kTsv},
      {"a.txt", KitFormat::kUnknown},  {"/d.sav/file", KitFormat::kUnknown},  {"noextension", KitFormat::kUnknown},
  };
  for (const auto& [path, format] : paths) EXPECT_EQ(FormatFromPath(path), format) << path;
  EXPECT_EQ(FormatFromName("DTA"), KitFormat::kDta);
  EXPECT_EQ(FormatFromName("spss"), KitFormat::kUnknown);
  // Read: all eight; written: five.
  for (KitFormat f : {KitFormat::kSav, KitFormat::kPor, KitFormat::kDta, KitFormat::kXpt, KitFormat::kCsv}) {
    EXPECT_TRUE(CanWrite(f)) << FormatName(f);
  }
  for (KitFormat f : {KitFormat::kZsav, KitFormat::kSas7bdat, KitFormat::kTsv, KitFormat::kUnknown}) {
    EXPECT_FALSE(CanWrite(f)) << FormatName(f);
  }
}

TEST(KitDelimited, ReadsNumbersTextAndMissingFields) {
  KitTable table;
  ASSERT_EQ(ReadDelimited("\xEF\xBB\xBF" "a;b;c\r\n1;x;\r\n-2.5e3;\"y;z\";NA\r\n.;w; 7 \r\n", ';', table), "");
  ASSERT_EQ(table.columns.size(), 3u);
  ASSERT_EQ(table.rows, 3);
  EXPECT_EQ(table.columns[0].name, "a");
  EXPECT_FALSE(table.columns[0].isText);
  EXPECT_EQ(table.columns[0].numbers, (std::vector<double>{1, -2500, kKitMissingValue}));
  EXPECT_TRUE(table.columns[1].isText);
  EXPECT_EQ(table.columns[1].texts, (std::vector<std::string>{"x", "y;z", "w"}));
  EXPECT_EQ(table.columns[2].numbers, (std::vector<double>{kKitMissingValue, kKitMissingValue, 7}));
}

TEST(KitDelimited, SaysWhereARecordIsWrong) {
  KitTable table;
  EXPECT_EQ(ReadDelimited("a,b\n1,2\n3\n", ',', table), "line 3: 1 fields, 2 names");
  EXPECT_EQ(ReadDelimited("a,b\n1,\"open\n", ',', table), "line 2: unclosed quote");
  // An empty file is a table without variables.
  EXPECT_EQ(ReadDelimited("", ',', table), "");
  EXPECT_TRUE(table.columns.empty());
}

TEST(KitDelimited, WritesEveryDoubleSoThatItReadsBackExactly) {
  KitTable table;
  table.rows = 4;
  KitColumn x;
  x.name = "x,1";
  x.numbers = {0.1, 1.0 / 3, kKitMissingValue, -1e300};
  KitColumn y;
  y.name = "y";
  y.numbers = {16777217, 0.5, 3.0, kKitMissingValue};
  table.columns = {x, y};
  const std::string text = WriteDelimited(table, ',');
  EXPECT_EQ(text, "\"x,1\",y\n0.1,16777217\n0.3333333333333333,0.5\n,3\n-1e+300,\n");
  KitTable back;
  ASSERT_EQ(ReadDelimited(text, ',', back), "");
  ASSERT_EQ(back.columns.size(), 2u);
  EXPECT_EQ(back.columns[0].name, "x,1");
  EXPECT_EQ(back.columns[0].numbers, x.numbers);
  EXPECT_EQ(back.columns[1].numbers, y.numbers);
}

TEST(KitDelimited, AMissingValueAloneOnItsLineIsNotLost) {
  KitTable table;
  table.rows = 3;
  KitColumn x;
  x.name = "x";
  x.numbers = {1, kKitMissingValue, 2};
  table.columns = {x};
  const std::string text = WriteDelimited(table, ',');
  EXPECT_EQ(text, "x\n1\nNA\n2\n");
  KitTable back;
  ASSERT_EQ(ReadDelimited(text, ',', back), "");
  ASSERT_EQ(back.rows, 3);
  EXPECT_EQ(back.columns[0].numbers, x.numbers);
}

}  // namespace
}  // namespace qv::kit
