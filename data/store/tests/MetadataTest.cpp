/*
 * Checks a dataset's dictionary: variables with a type, width and byte offset in the record, plus
 * the list of value-label formats. Most tests lay out a small record through Fill, then add, drop,
 * replace or rename variables and check the index, offset and message that result. A dropped
 * variable of a storage type stays in the table as a placeholder, so later indexes and offsets
 * hold and a new variable of the same type can take its slot. A refused insert or add returns -1
 * and leaves a message, which tests clear before they expect no error. Two longer tests compare
 * the name index and a loaded label list with an independent plain reading.
 */
#include "data/store/Metadata.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "data/store/AttributeValue.h"
#include "platform/Archive.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

// The text AddVariable leaves when neither a placeholder of the type nor enough reserve is there.
// It is compared character by character, so the blanks beside the line breaks count.
// InsertVariable reports lack of room with a shorter text.
constexpr const char* kReserveMessage =
    "Cannot add new variable.\nSave and reopen dataset. \nMaybe try increasing the New "
    "Variable Reserve \nfrom the data menu.";

// Sets name and type only; width and record offset are given by InsertVariable. The result is a
// unique_ptr because InsertVariable takes one by reference and empties it on success.
std::unique_ptr<CVariable> Built(const char* name, char type) {
  auto v = std::make_unique<CVariable>();
  v->SetName(name);
  v->SetType(type);
  return v;
}

// A dictionary of the given (name, type) variables laid out as an importer does, with
// `reserve` free bytes per record.
void Fill(CMetadata& m, std::initializer_list<std::pair<const char*, char>> vars, int reserve) {
  // A failed ASSERT returns from this helper only, so the calling test would go on with a shorter
  // dictionary and no reserve set.
  for (const auto& [name, type] : vars) {
    auto v = Built(name, type);
    ASSERT_GE(m.InsertVariable(v, true), 0);
  }
  // Set after the inserts, so that it counts from the finished record: 21 used bytes and a reserve
  // of 16 give 37 allocated bytes.
  m.SetNewVariableReserve(reserve);
}

TEST(CVariable, DefaultsAndDefaultPrintFormats) {
  CVariable v;
  EXPECT_EQ(v.GetType(), 'B');
  EXPECT_EQ(v.GetKind(), 0);
  EXPECT_EQ(v.GetWidth(), 0);
  EXPECT_EQ(v.GetFormatIndex(), -1);
  EXPECT_EQ(v.GetDesignFlags(), 0);
  EXPECT_EQ(v.GetKindName(), "USER");

  const std::pair<char, const char*> defaults[] = {
      {'B', "%d"}, {'I', "%d"}, {'F', "%f"}, {'D', "%f"}, {'d', "%s"}, {'X', "%s"}};
  // One variable passes through all the types without a format being set, so the default has to
  // follow the current type.
  for (const auto& [type, format] : defaults) {
    v.SetType(type);
    EXPECT_EQ(v.GetPrintFormat(), format) << type;
  }
}

TEST(CVariable, KindNames) {
  // The two UNKNOWN rows cover a code in the gap between 1 and 101 and one below zero.
  const std::pair<int, const char*> kinds[] = {
      {0, "USER"},      {1, "SYSTEM"},    {101, "ITEM3PL"}, {102, "ITEM3PN"}, {103, "ITEMPCL"},
      {104, "ITEMPCN"}, {105, "ITEMGRN"}, {106, "ITEMGRL"}, {2, "UNKNOWN"},   {-1, "UNKNOWN"}};
  for (const auto& [kind, name] : kinds) EXPECT_EQ(VariableKindName(kind), name) << kind;
}

TEST(CVariable, PrintFormatMustBeOneNumericConversion) {
  // A format must consume exactly one number. "%f %f" and "%*d" would read a second argument, "%s"
  // and "%n" expect a pointer, "%%" and "abc" consume nothing, and "%5" is unfinished. Plain text
  // and "%%" around a single conversion are accepted.
  const std::pair<const char*, bool> cases[] = {
      {"%8.2f", true},  {"%d", true},      {"%-5i", true},  {"%12.6lf", true},
      {"%e", true},     {"%G", true},      {"Value: %6.1f%%", true},
      {"", true},  // the type's default
      {"%s", false},    {"%n", false},     {"%f %f", false}, {"abc", false},
      {"%%", false},    {"%#d", false},    {"%*d", false},  {"%x", false},
      {"%5", false},    {"%99999f", false}};
  for (const auto& [format, accepted] : cases) {
    CVariable v;
    v.SetType('F');
    // A known format goes in first, so that a refused one can be seen to leave it in place, while
    // an accepted empty one takes it away and brings back "%f".
    ASSERT_EQ(v.SetPrintFormat("%9.3f"), 1);
    EXPECT_EQ(v.SetPrintFormat(format), accepted ? 1 : 0) << format;
    EXPECT_EQ(v.GetPrintFormat(), accepted ? (*format ? format : "%f") : "%9.3f") << format;
  }
}

TEST(CVariable, CopyTakesEveryFieldAndTheEffectivePrintFormat) {
  CVariable a;
  // The numeric fields all get different values, so that a copy which mixes up two of them shows.
  a.SetName("AGE");
  a.SetLabel("Age in years");
  a.SetStartColumn(10);
  a.SetEndColumn(12);
  a.SetType('D');
  a.SetKind(1);
  a.SetWidth(8);
  a.SetRecordOffset(24);
  a.SetDesignFlags(0x02);
  a.SetFormatIndex(3);

  const CVariable b(a);
  EXPECT_EQ(b.GetName(), "AGE");
  EXPECT_EQ(b.GetLabel(), "Age in years");
  EXPECT_EQ(b.GetStartColumn(), 10);
  EXPECT_EQ(b.GetEndColumn(), 12);
  EXPECT_EQ(b.GetType(), 'D');
  EXPECT_EQ(b.GetKind(), 1);
  EXPECT_EQ(b.GetWidth(), 8);
  EXPECT_EQ(b.GetRecordOffset(), 24);
  EXPECT_EQ(b.GetDesignFlags(), 0x02);
  EXPECT_EQ(b.GetFormatIndex(), 3);
  EXPECT_EQ(b.GetPrintFormat(), "%f");

  // The empty format became explicit: it stays "%f" when the type changes.
  CVariable c(b);
  // A variable still on its default would turn to "%d" here.
  c.SetType('B');
  EXPECT_EQ(c.GetPrintFormat(), "%f");
}

TEST(CVariable, SetPropertyAppliesDictionaryClauses) {
  // Each row names a clause and the whole state expected after it, so fields the clause should
  // leave alone are checked too.
  struct Case {
    int tag;
    const char* text;  // null: the value holds an integer, no text
    // True does not mean that something changed: tags 10 and 38 without text return true and leave
    // the variable as it was, while 27 without text returns false.
    bool result;
    const char* label;
    int flags;
    const char* format;
    const char* name;
  };
  // Tag 10 sets the label, 27 the design flags, 38 the print format and 128 the name; 11 is
  // refused. For 27 a word does as well as a letter: "Cluster" gives 0x08 and "R" gives 0x10.
  const Case cases[] = {
      {10, "Sex of student", true, "Sex of student", 0x40, "%d", "V"},
      {10, nullptr, true, "old", 0x40, "%d", "V"},
      {27, "Cluster", true, "old", 0x08, "%d", "V"},
      {27, "R", true, "old", 0x10, "%d", "V"},
      {27, "S", true, "old", 0x04, "%d", "V"},
      {27, "Weight", true, "old", 0x02, "%d", "V"},
      {27, "X", false, "old", 0x40, "%d", "V"},
      {27, nullptr, false, "old", 0x40, "%d", "V"},
      {38, "%6.2f", true, "old", 0x40, "%6.2f", "V"},
      {38, "%s%s", false, "old", 0x40, "%d", "V"},
      {38, nullptr, true, "old", 0x40, "%d", "V"},
      {128, "NEWNAME", true, "old", 0x40, "%d", "NEWNAME"},
      {11, "B", false, "old", 0x40, "%d", "V"},
  };
  for (const Case& c : cases) {
    CVariable v;
    v.SetName("V");
    v.SetLabel("old");
    // A bit that none of the letters sets, to tell replacing from merging: "R" must give 0x10,
    // where merging would give 0x50.
    v.SetDesignFlags(0x40);
    AttributeValue a("clause", c.tag);
    if (c.text) a.SetString(c.text);
    else a.SetInt(1);
    EXPECT_EQ(v.SetProperty(a), c.result) << c.tag;
    EXPECT_EQ(v.GetLabel(), c.label) << c.tag;
    // Every design letter replaces the whole flag byte.
    EXPECT_EQ(v.GetDesignFlags(), c.flags) << c.tag;
    EXPECT_EQ(v.GetPrintFormat(), c.format) << c.tag;
    EXPECT_EQ(v.GetName(), c.name) << c.tag;
  }
}

// Case and trailing blanks count in a lookup. An index outside the table gives null or an empty
// name, on both sides of the range.
TEST(CMetadata, FindsNamesExactly) {
  CMetadata m;
  Fill(m, {{"AGE", 'B'}, {"WT", 'D'}}, 0);
  EXPECT_EQ(m.FindVariable("AGE"), 0);
  EXPECT_EQ(m.FindVariable("age"), -1);
  EXPECT_EQ(m.FindVariable("AGE "), -1);
  EXPECT_EQ(m.GetVariableByName("WT"), m.GetVariable(1));
  EXPECT_EQ(m.GetVariableByName("wt"), nullptr);
  EXPECT_EQ(m.GetVariable(2), nullptr);
  EXPECT_EQ(m.GetVariable(-1), nullptr);
  EXPECT_EQ(m.GetVariableName(2), "");
  EXPECT_EQ(m.GetVariableName(-1), "");
}

TEST(CMetadata, BuildingAppendsAtTheEndOfTheRecord) {
  CMetadata m;
  Fill(m, {{"A", 'B'}, {"B", 'F'}, {"C", 'D'}, {"T", 'd'}, {"S", 'X'}}, 16);
  // Offset and width of each variable. Offsets are running sums without alignment: 1 byte for 'B'
  // puts the float at 1, its 4 bytes put the double at 5, and so on to 21. 'X' takes no bytes, so
  // the record still ends at 21.
  const std::pair<int, int> layout[] = {{0, 1}, {1, 4}, {5, 8}, {13, 8}, {21, 0}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(m.GetVariable(i)->GetRecordOffset(), layout[i].first) << i;
    EXPECT_EQ(m.GetVariable(i)->GetWidth(), layout[i].second) << i;
  }
  EXPECT_EQ(m.GetRecordLength(), 21);
  EXPECT_EQ(m.GetAllocatedRecordLength(), 37);
  EXPECT_EQ(m.GetFreeReserve(), 16);
}

TEST(CMetadata, DroppedDoubleIsReusedByTheNextDouble) {
  CMetadata m;
  Fill(m, {{"A", 'B'}, {"X", 'D'}, {"C", 'F'}}, 0);
  // Kept from before the drop, to show that taking over the slot neither moves it nor lengthens
  // the record.
  const int used = m.GetRecordLength();
  const int offset = m.GetVariable(1)->GetRecordOffset();

  m.DropVariable("X");
  EXPECT_EQ(m.GetVariableName(1), "~DropD");
  EXPECT_EQ(m.GetVariableKind(1), 1);
  EXPECT_EQ(m.FindVariable("X"), -1);
  // The reserve is 0, so this one slot can only be the placeholder.
  EXPECT_EQ(m.GetFreeDoubleSlots(), 1);

  // The result is the placeholder's index 1, not 3, the next index at the end. Without reserve the
  // add has no other way to succeed.
  EXPECT_EQ(m.AddVariable("Y", "why", 'D', 0), 1);
  EXPECT_EQ(m.GetVariableName(1), "Y");
  EXPECT_EQ(m.GetVariable(1)->GetLabel(), "why");
  EXPECT_EQ(m.GetVariable(1)->GetRecordOffset(), offset);
  EXPECT_EQ(m.GetVariable(1)->GetWidth(), 8);
  // The drop had set the kind to 1; the new variable must not inherit it.
  EXPECT_EQ(m.GetVariableKind(1), 0);
  EXPECT_EQ(m.GetRecordLength(), used);
  EXPECT_EQ(m.GetVariableCount(), 3);
}

TEST(CMetadata, AVariableOfAnotherTypeDoesNotTakeAPlaceholder) {
  CMetadata m;
  Fill(m, {{"X", 'D'}}, 1);
  m.DropVariableAt(0);
  // The 8 free bytes of the placeholder are not split up. The one-byte variable uses the single
  // reserve byte at offset 8 instead, which makes the record 9 bytes long.
  EXPECT_EQ(m.AddVariable("B1", "", 'B', 0), 1);
  EXPECT_EQ(m.GetVariable(1)->GetRecordOffset(), 8);
  EXPECT_EQ(m.GetRecordLength(), 9);
  EXPECT_EQ(m.GetVariableName(0), "~DropD");
}

TEST(CMetadata, PlaceholdersAreReusedLowestIndexFirst) {
  CMetadata m;
  Fill(m, {{"P", 'F'}, {"Q", 'F'}, {"R", 'F'}}, 0);
  // Dropped from the back, so that reuse in the order of dropping would give index 2 first.
  m.DropVariable("R");
  m.DropVariable("Q");
  EXPECT_EQ(m.GetVariableName(1), "~DropF");
  EXPECT_EQ(m.GetVariableName(2), "~DropF");
  EXPECT_EQ(m.AddVariable("NEW1", "", 'F', 0), 1);
  EXPECT_EQ(m.AddVariable("NEW2", "", 'F', 0), 2);
  // Both placeholders are used up and the reserve is 0.
  EXPECT_EQ(m.AddVariable("NEW3", "", 'F', 0), -1);
  EXPECT_EQ(m.GetLastError(), kReserveMessage);
}

TEST(CMetadata, ReserveDecidesWhatFits) {
  CMetadata m;
  // One byte short of a double. The float and the byte added later use 5 of the 7 bytes, which
  // leaves 2.
  Fill(m, {{"A", 'B'}}, 7);
  EXPECT_EQ(m.AddVariable("D1", "", 'D', 0), -1);
  EXPECT_EQ(m.GetLastError(), kReserveMessage);
  EXPECT_EQ(m.GetVariableCount(), 1);

  // Removes the message of the refused double, so that HasError below speaks only for the two adds
  // that follow.
  m.ClearLastError();
  EXPECT_EQ(m.AddVariable("F1", "", 'F', 0), 1);
  EXPECT_EQ(m.AddVariable("B1", "", 'B', 0), 2);
  EXPECT_FALSE(m.HasError());
  EXPECT_EQ(m.GetFreeReserve(), 2);
  EXPECT_EQ(m.GetVariable(1)->GetRecordOffset(), 1);
  EXPECT_EQ(m.GetVariable(2)->GetRecordOffset(), 5);
}

TEST(CMetadata, ExistingNamesAreRefused) {
  CMetadata m;
  // The large reserve leaves the name as the only reason for a refusal.
  Fill(m, {{"AGE", 'B'}, {"W", 'D'}}, 100);
  EXPECT_EQ(m.AddVariable("AGE", "", 'B', 0), -1);
  EXPECT_EQ(m.GetLastError(), "Variable AGE already exists.");

  // With a placeholder of the type the clash is found before the slot is taken.
  m.DropVariable("W");
  EXPECT_EQ(m.AddVariable("AGE", "", 'D', 0), -1);
  EXPECT_EQ(m.GetVariableName(1), "~DropD");

  // The reserve check comes first when no placeholder is there.
  CMetadata full;
  // Both reasons for a refusal hold here, no room and a name in use; the message tells which check
  // ran first.
  Fill(full, {{"AGE", 'B'}}, 0);
  EXPECT_EQ(full.AddVariable("AGE", "", 'B', 0), -1);
  EXPECT_EQ(full.GetLastError(), kReserveMessage);
}

TEST(CMetadata, OnlyTheThreeStorageTypesCanBeAdded) {
  CMetadata m;
  Fill(m, {}, 100);
  // A 'd' variable can be put in by a building insert, but AddVariable refuses it even with 100
  // bytes free.
  EXPECT_EQ(m.AddVariable("Q", "", 'd', 0), -1);
  EXPECT_TRUE(m.HasError());
  EXPECT_EQ(m.GetVariableCount(), 0);
}

// The pointer is emptied only when the dictionary takes the variable. After a refusal the caller
// still holds it and can rename it and try again.
TEST(CMetadata, InsertVariableKeepsOwnershipWithTheCallerOnFailure) {
  CMetadata m;
  Fill(m, {{"A", 'B'}}, 4);
  auto clash = Built("A", 'F');
  EXPECT_EQ(m.InsertVariable(clash, false), -1);
  ASSERT_NE(clash, nullptr);
  EXPECT_EQ(m.GetLastError(), "Variable A already exists.");

  // Needs 8 bytes where 4 are free.
  auto tooWide = Built("WIDE", 'D');
  EXPECT_EQ(m.InsertVariable(tooWide, false), -1);
  ASSERT_NE(tooWide, nullptr);
  EXPECT_EQ(m.GetLastError(), "Cannot add new variable.\nSave and reopen dataset.");

  auto fits = Built("FITS", 'F');
  // Taken before the call, since the pointer is null afterwards. It shows that the dictionary
  // keeps this very object and not a copy.
  CVariable* raw = fits.get();
  EXPECT_EQ(m.InsertVariable(fits, false), 1);
  EXPECT_EQ(fits, nullptr);
  EXPECT_EQ(m.GetVariable(1), raw);
  EXPECT_EQ(raw->GetRecordOffset(), 1);
}

TEST(CMetadata, InsertVariableReusesAPlaceholderUnlessBuilding) {
  CMetadata m;
  Fill(m, {{"A", 'D'}, {"B", 'B'}}, 0);
  m.DropVariable("A");
  auto reuse = Built("R", 'D');
  // With no reserve, the insert works only by taking over slot 0 and its offset.
  EXPECT_EQ(m.InsertVariable(reuse, false), 0);
  EXPECT_EQ(m.GetVariable(0)->GetRecordOffset(), 0);

  m.DropVariable("R");
  auto appended = Built("S", 'D');
  // A building insert passes over the matching placeholder and needs no reserve: it goes to offset
  // 9, after the 8-byte slot and the one-byte B.
  EXPECT_EQ(m.InsertVariable(appended, true), 2);
  EXPECT_EQ(m.GetVariable(2)->GetRecordOffset(), 9);
  EXPECT_EQ(m.GetVariableName(0), "~DropD");
}

TEST(CMetadata, TheTableHoldsAtMost5000Variables) {
  CMetadata m;
  // One byte per variable, so the record length ends up equal to the number of variables.
  for (int i = 0; i < CMetadata::kMaxVariables; ++i) {
    auto v = Built(("V" + std::to_string(i)).c_str(), 'B');
    ASSERT_EQ(m.InsertVariable(v, true), i);
  }
  // Gives room in the record, so that the refusals below come from the size of the table alone.
  m.SetNewVariableReserve(100);
  auto extra = Built("EXTRA", 'B');
  EXPECT_EQ(m.InsertVariable(extra, true), -1);
  EXPECT_NE(extra, nullptr);
  EXPECT_TRUE(m.HasError());
  m.ClearLastError();
  EXPECT_EQ(m.AddVariable("EXTRA", "", 'B', 0), -1);
  EXPECT_TRUE(m.HasError());
  EXPECT_EQ(m.GetVariableCount(), CMetadata::kMaxVariables);
  EXPECT_EQ(m.GetRecordLength(), CMetadata::kMaxVariables);

  // A placeholder still makes room in a full table.
  m.DropVariable("V17");
  // Takes over entry 17, so the table does not grow past its limit.
  EXPECT_EQ(m.AddVariable("EXTRA", "", 'B', 0), 17);
}

TEST(CMetadata, DeleteLeavesAPlaceholderThatCanBeReplaced) {
  CMetadata m;
  Fill(m, {{"A", 'B'}, {"X", 'D'}, {"C", 'F'}}, 0);
  // Set so that the search below can show the flag is gone after the deletion.
  m.GetVariable(1)->SetDesignFlags(0x02);
  // Deletion does not close the gap. The entry keeps its offset of 1 and C stays at index 2, so
  // indexes held elsewhere remain valid.
  m.DeleteVariableAt(1);
  ASSERT_NE(m.GetVariable(1), nullptr);
  EXPECT_EQ(m.GetVariableCount(), 3);
  EXPECT_EQ(m.GetVariableName(1), "~DropD");
  EXPECT_EQ(m.GetVariable(1)->GetRecordOffset(), 1);
  EXPECT_EQ(m.FindFirstVariableWithFlags(0x02), -1);
  EXPECT_EQ(m.FindVariable("C"), 2);

  auto rebuilt = Built("X", 'D');
  // Gives the new variable the offset of the slot it is going into, right after the one-byte A.
  rebuilt->SetRecordOffset(1);
  const auto old = m.ReplaceVariableAt(1, rebuilt);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->GetName(), "~DropD");
  EXPECT_EQ(m.GetVariableName(1), "X");

  auto outside = Built("Z", 'B');
  // Index 3 is one past the end: nothing comes out, and the caller keeps the variable it offered.
  EXPECT_EQ(m.ReplaceVariableAt(3, outside), nullptr);
  EXPECT_NE(outside, nullptr);
}

TEST(CMetadata, DropOfAnUnknownNameOrIndexDoesNothing) {
  CMetadata m;
  Fill(m, {{"A", 'B'}, {"T", 'd'}}, 0);
  m.DropVariable("NONE");
  // Index 2 is one past the end and -1 is what a failed FindVariable returns; both are ignored.
  m.DropVariableAt(2);
  m.DropVariableAt(-1);
  EXPECT_EQ(m.GetVariableName(0), "A");
  // A type without a placeholder name keeps its name.
  m.DropVariableAt(1);
  EXPECT_EQ(m.GetVariableName(1), "T");
  // The drop still shows in the kind, which becomes 1 as for a placeholder.
  EXPECT_EQ(m.GetVariableKind(1), 1);
}

TEST(CMetadata, UniqueNamesCountUpFromZero) {
  CMetadata m;
  Fill(m, {{"WT", 'D'}, {"WT0", 'D'}}, 0);
  std::string out;
  // The base is put in capitals first. WT and WT0 are taken, so the result is WT1; a free base
  // such as AGE gets no number.
  m.MakeUniqueVariableName("wt", out);
  EXPECT_EQ(out, "WT1");
  EXPECT_EQ(m.MakeUniqueVariableName("age"), "AGE");
}

// The counter goes on from the name made last, so that thousands of variables named
// after one base cost one lookup each; a name given up is found again first.
TEST(CMetadata, UniqueNamesGoOnFromTheLastOneAndFindFreedNamesAgain) {
  CMetadata m;
  Fill(m, {{"X", 'D'}}, 0);
  constexpr int kNames = 3000;
  for (int k = 0; k < kNames; ++k) {
    auto v = Built("X", 'D');
    // X is taken, so the insert fails and v stays with the caller, to be renamed and inserted in
    // the same round. X itself holds index 0, which puts the name with number k at index k + 1.
    ASSERT_EQ(m.InsertVariable(v, true), -1);
    m.ClearLastError();
    v->SetName(m.MakeUniqueVariableName("x"));
    ASSERT_EQ(v->GetName(), "X" + std::to_string(k));
    ASSERT_EQ(m.InsertVariable(v, true), k + 1);
  }
  // A name made but not taken is made again.
  EXPECT_EQ(m.MakeUniqueVariableName("x"), "X" + std::to_string(kNames));
  EXPECT_EQ(m.MakeUniqueVariableName("X"), "X" + std::to_string(kNames));
  // Names given up by a rename, a drop or a deletion come back lowest first.
  ASSERT_EQ(m.SetVariableName(m.FindVariable("X17"), "Y"), 1);
  EXPECT_EQ(m.MakeUniqueVariableName("x"), "X17");
  // Takes the name back through the variable's own setter; the dictionary must notice, or X17
  // would be offered again.
  m.GetVariableByName("Y")->SetName("X17");
  EXPECT_EQ(m.MakeUniqueVariableName("x"), "X" + std::to_string(kNames));
  m.DropVariable("X5");
  EXPECT_EQ(m.MakeUniqueVariableName("x"), "X5");
  // X5 is still free, so a result of X2 shows that the lowest freed name wins, not the one freed
  // first.
  m.DeleteVariableAt(m.FindVariable("X2"));
  EXPECT_EQ(m.MakeUniqueVariableName("x"), "X2");
  // Another base has a counter of its own: X290 to X299 and X2910 to X2999 are taken.
  EXPECT_EQ(m.MakeUniqueVariableName("x29"), "X29100");
  // The request for x29 has not moved the counter of X, and X2 is still free.
  EXPECT_EQ(m.MakeUniqueVariableName("x"), "X2");
}

// The name index must agree with the names themselves however they change: through
// the dictionary, through a variable it hands out, by a copy or a dictionary clause,
// and when variables come and go. Each step of a long pseudo-random sequence over a
// few names (so that names meet often) is checked against a plain scan.
TEST(CMetadata, NameIndexFollowsEveryWayANameChanges) {
  CMetadata m;
  // The placeholder names are in the list, so that variables given such a name directly meet those
  // that a drop renamed.
  const std::vector<std::string> names = {"A", "B", "C", "D", "E", "~DropB", "~DropD", "~DropF"};
  // The plain scan that FindVariable is measured against. It returns the lowest index, which
  // matters because several entries can share a name, as two dropped floats are both "~DropF".
  const auto scan = [&m](const std::string& name) {
    for (int i = 0; i < m.GetVariableCount(); ++i) {
      if (m.GetVariableName(i) == name) return i;
    }
    return -1;
  };
  // The fixed seed makes a failing step come up again at the same number when the test is repeated
  // with the same library.
  std::mt19937 random(12345);
  const auto pick = [&random](std::size_t n) {
    return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random));
  };
  const char types[] = {'B', 'F', 'D'};
  // Keeps the variable alive until the next replacement. It is renamed after it has left, and that
  // must not reach the dictionary's index.
  std::unique_ptr<CVariable> outside;  // a variable the dictionary gave back
  // Far more than the steps can use: 3000 variables of at most 8 bytes need 24,000 bytes. They
  // also stay below the table limit of 5000.
  m.SetNewVariableReserve(1 << 20);
  for (int step = 0; step < 3000; ++step) {
    const std::string& name = names[pick(names.size())];
    const int count = m.GetVariableCount();
    const int slot = count > 0 ? static_cast<int>(pick(static_cast<std::size_t>(count))) : -1;
    int operation = static_cast<int>(pick(10));
    // An empty dictionary has no slot to work on, so the step becomes an insert and the -1 in slot
    // is never used.
    if (count == 0) operation = 0;
    switch (operation) {
      case 0: {  // building insert (refused when the name is taken)
        auto v = Built(name.c_str(), types[pick(3)]);
        m.InsertVariable(v, true);
        break;
      }
      case 1:  // an add that may take over a placeholder
        m.AddVariable(name, "", types[pick(3)], 0);
        break;
      case 2:  // the variable's own setter
        m.GetVariable(slot)->SetName(name);
        break;
      case 3:
        m.SetVariableName(slot, name);
        break;
      case 4:
        // The extra letter gives names such as AX, which the unique names asked for after each
        // step then run into.
        m.RenameVariable(slot, name + "x");
        break;
      case 5:
        m.DropVariableAt(slot);
        break;
      case 6:
        m.DeleteVariableAt(slot);
        break;
      case 7: {  // a replacement; the variable that comes out no longer counts
        // Has the type of the variable it replaces, so the width of the slot still fits.
        auto v = Built(name.c_str(), m.GetVariable(slot)->GetType());
        outside = m.ReplaceVariableAt(slot, v);
        ASSERT_NE(outside, nullptr);
        outside->SetName("OUTSIDE");
        break;
      }
      case 8: {  // a copy over a variable in place
        // The source is a local that ends with this case; only the variable in the table goes on
        // carrying the name.
        CVariable source;
        source.SetName(name);
        source.SetType(m.GetVariable(slot)->GetType());
        m.GetVariable(slot)->CopyFrom(source);
        break;
      }
      default: {  // the dictionary's name clause
        AttributeValue clause("NAME", 128);
        clause.SetString(name);
        m.GetVariable(slot)->SetProperty(clause);
        break;
      }
    }
    // Refusals are expected in this sequence and are not checked.
    m.ClearLastError();
    // Names in use and names not in use are both looked up, so an entry left behind in the index
    // shows as well as one that is lacking.
    std::vector<std::string> checked = names;
    for (const std::string& n : names) checked.push_back(m.MakeUniqueVariableName(n + "x"));
    for (int i = 0; i < m.GetVariableCount(); ++i) checked.push_back(m.GetVariableName(i));
    checked.push_back("OUTSIDE");
    for (const std::string& n : checked) ASSERT_EQ(m.FindVariable(n), scan(n)) << "step " << step << ", " << n;
    ASSERT_EQ(m.FindVariable("OUTSIDE"), -1);
  }
  int doubles = 0;
  for (int i = 0; i < m.GetVariableCount(); ++i) doubles += m.GetVariableName(i) == "~DropD" ? 1 : 0;
  // A free double slot is either 8 whole bytes of the reserve or an entry named "~DropD", by
  // whatever route it got that name.
  EXPECT_EQ(m.GetFreeDoubleSlots(), m.GetFreeReserve() / 8 + doubles);
}

// The saved value-label formats of the reader faults: 40,000 labels whose codes all have
// an integer part below 16. Every entry of the saved form, read here on its own, must be
// found, and listed in the order of the saved form (all lie in one bucket).
TEST(CMetadata, LoadsManyLabelsOfOneBucketInTheirSavedOrder) {
  const std::string file =
      test::ReadFileBytes(test::TestDataPath("reader-faults/dataset_load/timeout-saved-format-40000-labels"));
  // Guards the begin() + 1 below, which needs at least one byte.
  ASSERT_FALSE(file.empty());
  // The first byte chose the fuzz target's way in; the rest is the saved form.
  const std::vector<std::uint8_t> saved(file.begin() + 1, file.end());
  std::vector<std::pair<double, std::string>> entries;
  {
    // Reads the counts and pairs without ValueLabelFormat, so that the expected entries do not
    // come from the code under test.
    ArchiveReader in(saved);
    ASSERT_EQ(in.ReadCount(), 1u);
    const std::uint32_t n = in.ReadCount();
    for (std::uint32_t k = 0; k < n; ++k) {
      // Read in a statement of its own: the order in which arguments are evaluated is not fixed,
      // so two reads in one call could swap value and label.
      const double value = in.ReadFloat64();
      entries.emplace_back(value, in.ReadString());
    }
  }
  ASSERT_EQ(entries.size(), 40000u);
  CMetadata m;
  // A second reader, starting again at the first byte of the same data.
  ArchiveReader in(saved);
  m.LoadFormats(in);
  EXPECT_TRUE(in.AtEnd());
  ASSERT_EQ(m.GetFormatCount(), 1);
  const ValueLabelFormat& format = *m.GetFormat(0);
  EXPECT_EQ(format.GetCount(), entries.size());
  for (const auto& [value, label] : entries) {
    // The comparison of order below means something only if the labels really share a bucket.
    ASSERT_TRUE(ValueLabelFormat::BucketOf(value) == 0) << value;
    const std::string* found = format.Lookup(value);
    ASSERT_NE(found, nullptr) << value;
    ASSERT_EQ(*found, label) << value;
  }
  // Compared position by position, since the lookups above would pass in any order.
  const std::vector<ValueLabelFormat::Entry> listed = format.Entries();
  ASSERT_EQ(listed.size(), entries.size());
  for (std::size_t k = 0; k < listed.size(); ++k) {
    ASSERT_EQ(listed[k].value, entries[k].first) << k;
    ASSERT_EQ(listed[k].label, entries[k].second) << k;
  }
}

TEST(CMetadata, RenameCleansTheName) {
  CMetadata m;
  Fill(m, {{"A", 'B'}, {"B", 'B'}}, 0);
  // Outer blanks go, inner ones become underscores and letters become capitals.
  EXPECT_EQ(m.RenameVariable(0, "  my var  "), 1);
  EXPECT_EQ(m.GetVariableName(0), "MY_VAR");
  // Clashes only after cleaning, when it becomes MY_VAR. The next two fail because the name is
  // blank and because the index is outside the table; none of them changes B.
  EXPECT_EQ(m.RenameVariable(1, "my var"), 0);
  EXPECT_EQ(m.RenameVariable(1, "   "), 0);
  EXPECT_EQ(m.RenameVariable(5, "NEW"), 0);
  EXPECT_EQ(m.GetVariableName(1), "B");
  // SetVariableName stores the text as it is.
  EXPECT_EQ(m.SetVariableName(1, "lower case"), 1);
  EXPECT_EQ(m.GetVariableName(1), "lower case");
  EXPECT_EQ(m.SetVariableName(2, "X"), 0);
}

TEST(CMetadata, DisplayNameFallsBackToTheName) {
  CMetadata m;
  Fill(m, {{"A", 'B'}, {"B", 'B'}}, 0);
  m.GetVariable(1)->SetLabel("Bee");
  EXPECT_EQ(m.GetVariableDisplayName(0), "A");
  // The label is used when there is one, otherwise the name.
  EXPECT_EQ(m.GetVariableDisplayName(1), "Bee");
  EXPECT_EQ(m.GetVariableDisplayName(2), "");
}

TEST(CMetadata, FormatValueUsesLabelsThenTheTypeFormat) {
  CMetadata m;
  Fill(m, {{"B", 'B'}, {"F", 'F'}, {"D", 'D'}}, 0);
  // A 'B' value is padded to three places by FormatValue, so 3 gets two blanks and -12 none.
  // FormatIntValue does not pad.
  EXPECT_EQ(m.FormatValue(0, 3), "  3");
  EXPECT_EQ(m.FormatValue(0, -12), "-12");
  EXPECT_EQ(m.FormatValue(1, 3), "3.000000");
  EXPECT_EQ(m.FormatValue(2, -0.5), "-0.500000");
  EXPECT_EQ(m.FormatIntValue(0, 7), "7");

  auto yesNo = std::make_unique<ValueLabelFormat>("YesNo");
  yesNo->SetLabel(1, "Yes", false);
  const int index = m.AppendFormat(std::move(yesNo));
  // The variable refers to its format by index in the list, so that index has to stay the same for
  // as long as it is used.
  EXPECT_EQ(m.SetVariableFormat(0, index), 1);
  EXPECT_TRUE(m.HasFormat(0));
  EXPECT_FALSE(m.HasFormat(1));
  EXPECT_EQ(m.GetVariableFormat(0), m.GetFormat(index));
  EXPECT_EQ(m.GetVariableFormat(1), nullptr);
  EXPECT_EQ(m.FormatValue(0, 1), "Yes");
  // Labels match the exact value only. This one misses the label for 1 and is printed as a whole
  // number.
  EXPECT_EQ(m.FormatValue(0, 1.0000001), "  1");
  EXPECT_EQ(m.FormatIntValue(0, 1), "Yes");
}

TEST(CMetadata, DesignFlagsAreFoundAndCleared) {
  CMetadata m;
  Fill(m, {{"A", 'B'}, {"W", 'D'}, {"R1", 'D'}, {"R2", 'D'}}, 0);
  m.GetVariable(1)->SetDesignFlags(0x02);
  m.GetVariable(2)->SetDesignFlags(0x10 | 0x40);
  m.GetVariable(3)->SetDesignFlags(0x10);
  // One matching bit is enough: the mask 0x06 finds W, which has only 0x02.
  EXPECT_EQ(m.FindFirstVariableWithFlags(0x02 | 0x04), 1);
  EXPECT_EQ(m.FindFirstVariableWithFlags(0x10), 2);
  EXPECT_EQ(m.FindFirstVariableWithFlags(0x08), -1);
  // The mask picks the variables, and their whole flag byte is then cleared: index 2 goes from
  // 0x50 to 0, losing 0x40 as well. W has no bit in common and keeps 0x02.
  m.ClearDesignFlags(0x10);
  EXPECT_EQ(m.GetVariable(2)->GetDesignFlags(), 0);
  EXPECT_EQ(m.GetVariable(3)->GetDesignFlags(), 0);
  EXPECT_EQ(m.GetVariable(1)->GetDesignFlags(), 0x02);
}

TEST(CMetadata, IteratesThroughItsCursor) {
  CMetadata m;
  EXPECT_EQ(m.GetFirstVariable(), nullptr);
  Fill(m, {{"A", 'B'}, {"B", 'F'}, {"C", 'D'}}, 0);
  std::vector<std::string> names;
  // The position is kept in the dictionary, not in the caller, so a second walk started inside
  // this loop would disturb it.
  for (CVariable* v = m.GetFirstVariable(); v != nullptr; v = m.GetNextVariable()) {
    names.push_back(v->GetName());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(m.GetNextVariable(), nullptr);
}

TEST(CMetadata, FreeDoubleSlotsCountReserveAndPlaceholders) {
  CMetadata m;
  Fill(m, {{"A", 'D'}, {"B", 'D'}, {"C", 'F'}}, 20);
  // 20 bytes hold two whole doubles; the 4 left over do not count.
  EXPECT_EQ(m.GetFreeDoubleSlots(), 2);
  m.DropVariable("A");
  m.DropVariable("B");
  m.DropVariable("C");  // a float placeholder is no room for a double
  EXPECT_EQ(m.GetFreeDoubleSlots(), 4);
}

TEST(CMetadata, ReserveIsNeverNegativeAndNeverOverflows) {
  CMetadata m;
  Fill(m, {{"A", 'D'}}, 0);
  // The result is the allocated length: a negative reserve counts as 0, which leaves the 8 bytes
  // in use.
  EXPECT_EQ(m.SetNewVariableReserve(-5), 8);
  // 8 + INT_MAX does not fit an int, so the length stops at INT_MAX and the free reserve is what
  // remains above the 8 used bytes.
  EXPECT_EQ(m.SetNewVariableReserve(INT_MAX), INT_MAX);
  EXPECT_EQ(m.GetFreeReserve(), INT_MAX - 8);
}

TEST(CMetadata, FormatsAreFoundIgnoringBlanksAndCase) {
  CMetadata m;
  EXPECT_EQ(m.FindOrAddFormat("Yes No"), 0);
  EXPECT_EQ(m.FindOrAddFormat("YESNO"), 0);
  EXPECT_EQ(m.FindOrAddFormat("Grades"), 1);
  EXPECT_EQ(m.GetFormatCount(), 2);
  EXPECT_EQ(m.FindFormat("yes no"), 0);
  EXPECT_EQ(m.FindFormat("Other"), -1);
  EXPECT_EQ(m.GetFormatByName("Yes No"), m.GetFormat(0));
  // GetFormatByName needs the exact name, unlike FindFormat and FindOrAddFormat.
  EXPECT_EQ(m.GetFormatByName("YESNO"), nullptr);
  EXPECT_EQ(m.GetFormat(2), nullptr);
  EXPECT_EQ(m.GetFormat(-1), nullptr);

  EXPECT_EQ(m.MakeUniqueFormatName("Sex"), "SexFmt");
  // Equal to "SexFmt" once blanks and case are ignored. With "SexFmt0" taken as well, the next
  // free name ends in 1.
  m.AppendFormat(std::make_unique<ValueLabelFormat>("SEX FMT"));
  m.AppendFormat(std::make_unique<ValueLabelFormat>("SexFmt0"));
  EXPECT_EQ(m.MakeUniqueFormatName("Sex"), "SexFmt1");

  m.DeleteAllFormats();
  EXPECT_EQ(m.GetFormatCount(), 0);
}

// Stands in for a list or combo box and records what it is given.
class RecordingControl : public FormatChoiceControl {
 public:
  void ResetContent() override { items.clear(); }
  void AddItem(const std::string& text, int itemData) override { items.emplace_back(text, itemData); }
  // Starts with an old item, so that a fill which does not reset the control first shows up in the
  // comparison.
  std::vector<std::pair<std::string, int>> items{{"stale", 9}};
};

TEST(CMetadata, FillsAChoiceControlWithFormatNamesAndIndexes) {
  CMetadata m;
  m.FindOrAddFormat("First");
  m.FindOrAddFormat("Second");
  RecordingControl list;
  EXPECT_EQ(m.FillFormatListBox(list), 1);
  // Each item carries the index of its format, so a choice leads back to the format without a
  // search by name.
  const std::vector<std::pair<std::string, int>> expected{{"First", 0}, {"Second", 1}};
  EXPECT_EQ(list.items, expected);
  RecordingControl combo;
  EXPECT_EQ(m.FillFormatComboBox(combo), 1);
  EXPECT_EQ(combo.items, expected);
}

TEST(CMetadata, FormatListSurvivesSaveAndLoadWithItsIndexes) {
  CMetadata m;
  const int a = m.FindOrAddFormat("A");
  const int b = m.FindOrAddFormat("B");
  // The two formats get different numbers of labels, so that labels loaded into the wrong one
  // show.
  m.GetFormat(a)->SetLabel(1, "one", false);
  m.GetFormat(b)->SetLabel(2, "two", false);
  m.GetFormat(b)->SetLabel(3, "three", false);
  std::vector<std::uint8_t> bytes;
  {
    ArchiveWriter w(bytes);
    m.SaveFormats(w);
  }
  CMetadata loaded;
  // Loading replaces the list and does not add to it: this format must be gone, or the count would
  // be 3 and the indexes would shift.
  loaded.FindOrAddFormat("stale");
  ArchiveReader r(bytes);
  loaded.LoadFormats(r);
  EXPECT_TRUE(r.AtEnd());
  ASSERT_EQ(loaded.GetFormatCount(), 2);
  EXPECT_EQ(loaded.GetFormat(0)->GetName(), "A");
  EXPECT_EQ(loaded.GetFormat(1)->GetName(), "B");
  EXPECT_EQ(*loaded.GetFormat(1)->Lookup(3), "three");
  EXPECT_EQ(loaded.GetFormat(0)->GetCount(), 1u);
}

TEST(CMetadata, SourceAndRecordWidth) {
  CMetadata m;
  EXPECT_EQ(m.GetSourceKind(), 0);
  // The record width is -1 until one is set.
  EXPECT_EQ(m.GetRecordWidth(), -1);
  m.SetSource("/data/survey.tpt", kSourceSasTransport);
  m.SetDataFilePath("/data/survey.tpt");
  m.SetRecordWidth(40);
  EXPECT_EQ(m.GetSourceKind(), 2);
  EXPECT_EQ(m.GetSourcePath(), "/data/survey.tpt");
  EXPECT_EQ(m.GetDataFilePath(), "/data/survey.tpt");
  EXPECT_EQ(m.GetRecordWidth(), 40);
}

}  // namespace
}  // namespace qv
