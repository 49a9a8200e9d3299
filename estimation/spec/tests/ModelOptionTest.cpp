// Procedure options: bounds and clamping, conversions between kinds, copying and
// extending, and their saved form.
#include <cfloat>
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/spec/ModelOption.h"
#include "estimation/spec/ModelSpec.h"
#include "platform/Archive.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Both bounds are inclusive and an outside value moves to the nearer one: 12 in 1..10 is held as
// 10, -3 as 1, and -5.0 in 0..1 as 0.0. A bad index is not clamped: with four options, index 4
// throws.
TEST(SpecOptions, ValuesAreClampedIntoTheirBounds) {
  ModelSpec spec(nullptr);
  spec.SetOptionCount(4);
  spec.SetIntOption(0, 12, "count", 1, 10);
  spec.SetIntOption(1, -3, "count", 1, 10);
  spec.SetRealOption(2, -5.0, "share", 0.0, 1.0);
  spec.SetRealOption(3, 0.25, "share", 0.0, 1.0);
  EXPECT_EQ(spec.GetOption(0).GetInt(), 10);
  EXPECT_EQ(spec.GetOption(1).GetInt(), 1);
  EXPECT_EQ(spec.GetOption(2).GetReal(), 0.0);
  EXPECT_EQ(spec.GetOption(3).GetReal(), 0.25);
  EXPECT_EQ(spec.GetOptionDescriptions()[2], "share");
  EXPECT_THROW(spec.GetOption(4), std::out_of_range);
}

// Reals convert to integers by cutting toward zero, so -2.9 gives -2, and to text with six
// decimals. Text converts through its leading number, so "3.5 apples" gives 3.5 and then 3, and
// empty text gives zero and false.
TEST(SpecOptions, EveryKindConvertsToEveryView) {
  struct Case {
    const char* name;
    ModelOption option;
    bool asBool;
    int asInt;
    double asReal;
    std::string asText;
  };
  auto real = [](double v) { ModelOption o; o.SetReal(v); return o; };
  auto integer = [](int v) { ModelOption o; o.SetInt(v); return o; };
  auto text = [](const char* v) { ModelOption o; o.SetText(v); return o; };
  auto yesNo = [](bool v) { ModelOption o; o.SetBool(v); return o; };
  const Case cases[] = {
      {"real 2.9", real(2.9), true, 2, 2.9, "2.900000"},
      {"real -2.9", real(-2.9), true, -2, -2.9, "-2.900000"},
      {"real 0", real(0.0), false, 0, 0.0, "0.000000"},
      {"int 7", integer(7), true, 7, 7.0, "7"},
      {"text number", text("3.5 apples"), true, 3, 3.5, "3.5 apples"},
      {"empty text", text(""), false, 0, 0.0, ""},
      {"yes", yesNo(true), true, 1, 1.0, "Yes"},
      {"no", yesNo(false), false, 0, 0.0, "No"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.option.GetBool(), c.asBool);
    EXPECT_EQ(c.option.GetInt(), c.asInt);
    EXPECT_EQ(c.option.GetReal(), c.asReal);
    EXPECT_EQ(c.option.GetText(), c.asText);
  }
  // An option that was never given bounds reports the full int range, so integers set into it are
  // not clamped.
  const ModelOption fresh;
  EXPECT_EQ(fresh.GetKind(), ModelOption::kText);
  int lo = 0, hi = 0;
  fresh.GetIntRange(lo, hi);
  EXPECT_EQ(lo, INT_MIN);
  EXPECT_EQ(hi, INT_MAX);
}

// The integer held is an index into the labels, so value 2 shows "C". The bounds 0..2 match the
// three labels.
TEST(SpecOptions, ChoiceShowsItsLabelAndSavesIt) {
  ModelSpec spec(nullptr);
  spec.SetOptionCount(1);
  spec.SetIntOption(0, 2, "pick", 0, 2);
  spec.SetOptionChoices(0, {"A", "B", "C"});
  EXPECT_EQ(spec.GetOption(0).GetText(), "C");
  std::vector<std::string> labels;
  int count = 0;
  ASSERT_TRUE(spec.GetOptionChoices(0, labels, count));
  EXPECT_EQ(count, 3);
  Bytes bytes;
  {
    ArchiveWriter out(bytes);
    spec.GetOption(0).Store(out);
    out.Flush();
  }
  // The last of the five little-endian 32-bit integers is the label count, 3. Each label follows
  // as one length byte and its characters, without a terminator.
  const Bytes expected = {1, 0, 0, 0,  0, 0, 0, 0,  2, 0, 0, 0,  2, 0, 0, 0,  3, 0, 0, 0,
                          1, 'A', 1, 'B', 1, 'C'};
  EXPECT_EQ(bytes, expected);
}

// A copied plain number loses its source's bounds, so 1000 and 5.0 are held as given although the
// source allowed at most 10 and 1.0.
TEST(SpecOptions, CopyingWidensPlainRangesButKeepsChoices) {
  ModelSpec source(nullptr);
  source.SetOptionCount(3);
  source.SetIntOption(0, 4, "count", 1, 10);
  source.SetIntOption(1, 1, "pick", 0, 2);
  source.SetOptionChoices(1, {"A", "B", "C"});
  source.SetRealOption(2, 0.5, "share", 0.0, 1.0);
  ModelSpec copy(source);
  ASSERT_EQ(copy.GetOptionCount(), 3);
  EXPECT_EQ(copy.GetOption(0).GetInt(), 4);
  EXPECT_EQ(copy.GetOptionDescriptions()[0], "count");
  copy.GetOption(0).SetInt(1000);
  EXPECT_EQ(copy.GetOption(0).GetInt(), 1000);
  // A choice keeps its bounds because its value must pick one of the three labels, so 7 is clamped
  // to 2.
  copy.GetOption(1).SetInt(7);
  EXPECT_EQ(copy.GetOption(1).GetInt(), 2);
  copy.GetOption(2).SetReal(5.0);
  EXPECT_EQ(copy.GetOption(2).GetReal(), 5.0);
}

TEST(SpecOptions, ExtendingAddsEmptyTextOptions) {
  ModelSpec spec(nullptr);
  spec.SetOptionCount(3);
  spec.SetYesNoOption(0, true, "a");
  spec.SetTextOption(1, "root", "b");
  spec.SetRealOption(2, 1.5, "c", 0.0, 2.0);
  // The result is the old count, 3, which is also the index of the first option added. Options
  // already there keep their kind, value and position.
  EXPECT_EQ(spec.ExtendOptions(2), 3);
  ASSERT_EQ(spec.GetOptionCount(), 5);
  EXPECT_TRUE(spec.GetOption(0).GetBool());
  EXPECT_EQ(spec.GetOption(1).GetText(), "root");
  EXPECT_EQ(spec.GetOption(2).GetReal(), 1.5);
  for (int i : {3, 4}) {
    EXPECT_EQ(spec.GetOption(i).GetKind(), ModelOption::kText);
    EXPECT_EQ(spec.GetOption(i).GetText(), "");
    EXPECT_EQ(spec.GetOptionDescriptions()[static_cast<std::size_t>(i)], "");
  }
}

// Text ends at its line break in the saved form. If the bytes after the break were stored too, the
// reader would take them for the start of the next option, so the yes/no option behind the text
// must come back intact.
TEST(SpecOptions, SavedFormRoundTripsAndALineBreakCannotSpillOver) {
  ModelSpec spec(nullptr);
  spec.SetOptionCount(5);
  spec.SetRealOption(0, 0.75, "real", 0.5, 1.0);
  spec.SetIntOption(1, 3, "int", 1, 9);
  spec.SetTextOption(2, "first line\n\x03\0\0\0 not an option", "text");
  spec.SetYesNoOption(3, true, "flag");
  spec.SetIntOption(4, 1, "pick", 0, 1);
  spec.SetOptionChoices(4, {"No", "Yes"});
  Bytes bytes;
  {
    ArchiveWriter out(bytes);
    spec.WriteOptions(out);
    out.Flush();
  }
  ModelSpec back(nullptr);
  ArchiveReader in(bytes);
  back.ReadOptions(in);
  // Reading must use up exactly what was written, or whatever is stored after the options would be
  // read from the wrong position.
  EXPECT_TRUE(in.AtEnd());
  ASSERT_EQ(back.GetOptionCount(), 5);
  EXPECT_EQ(back.GetOption(0).GetReal(), 0.75);
  double lo = 0, hi = 0;
  // Unlike copying, saving carries the bounds of a plain number along with its value.
  back.GetOption(0).GetRealRange(lo, hi);
  EXPECT_EQ(lo, 0.5);
  EXPECT_EQ(hi, 1.0);
  EXPECT_EQ(back.GetOption(1).GetInt(), 3);
  EXPECT_EQ(back.GetOption(2).GetText(), "first line");
  EXPECT_EQ(back.GetOption(3).GetKind(), ModelOption::kYesNo);
  EXPECT_TRUE(back.GetOption(3).GetBool());
  EXPECT_EQ(back.GetOption(4).GetText(), "Yes");
  EXPECT_EQ(back.GetOptionDescriptions()[4], "pick");

  // Every proper prefix is tried, from no bytes at all to one byte short, so a cut at any position
  // has to raise ArchiveError instead of giving a partial list.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    ModelSpec partial(nullptr);
    ArchiveReader shortIn(cut);
    EXPECT_THROW(partial.ReadOptions(shortIn), ArchiveError) << n;
  }
}

}  // namespace
}  // namespace qv
