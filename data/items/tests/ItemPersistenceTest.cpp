// Items as the dictionary, the dataset file and the copy operations see them: parameters
// set by keyword, their descriptions and warnings, their saved bytes, creation by class
// name, and copies.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "data/store/AttributeValue.h"
#include "data/language/Keywords.h"
#include "data/items/Item.h"
#include "data/items/PolytomousItems.h"
#include "platform/Archive.h"
#include "platform/ClassRegistry.h"

namespace qv {
namespace {

namespace kw = dict;
using Bytes = std::vector<std::uint8_t>;

// Little-endian bytes assembled by hand, independently of the archive writer.
struct ByteBuilder {
  Bytes bytes;
  // The argument's type alone decides how many bytes are appended, so the named wrappers below fix
  // the width: I32(2) appends 02 00 00 00, while I16(2) appends 02 00. Calling Raw directly with a
  // plain literal would silently pick int or double.
  template <typename T>
  ByteBuilder& Raw(T v) {
    std::uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));  // the host is little-endian, as the files are
    bytes.insert(bytes.end(), b, b + sizeof(T));
    return *this;
  }
  ByteBuilder& I32(std::int32_t v) { return Raw(v); }
  ByteBuilder& I16(std::int16_t v) { return Raw(v); }
  ByteBuilder& U8(std::uint8_t v) { return Raw(v); }
  ByteBuilder& F32(float v) { return Raw(v); }
  ByteBuilder& Text(const std::string& s) {  // short archive string: length byte, characters
    // The cast keeps the low eight bits, so this form holds for strings of up to 255 characters;
    // one of 256 would get length 0. Text("%d") appends 02 25 64, and an empty string is the
    // single byte 00.
    U8(static_cast<std::uint8_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  // The variable record of a one-byte item named `name` at record offset 0, no label,
  // columns 0-0, no design role, no format, the default print format.
  ByteBuilder& VariableRecord(const std::string& name, int kind) {
    // For a one-letter name this comes to 2 + 1 + 4 + 4 + 1 + 4 + 1 + 4 + 1 + 4 + 3 = 29 bytes,
    // the offset at which the item part starts. InconsistentRecordsAreRefused patches bytes by
    // that number, so a change of layout here has to be carried over there.
    return Text(name).Text("").I32(0).I32(0).U8('B').I32(kind).U8(1).I32(0).U8(0).I32(-1).Text("%d");
  }
  // The item part: categories, points, minimum, range, onTest, onSubtest, omitted code.
  ByteBuilder& ItemPart(int categories, int points, float minimum, float range, int onTest,
                        int onSubtest, int omitted) {
    // Seven four-byte fields, 28 bytes in all. Minimum and range are single precision here, so the
    // -4 and 8 passed by the cases are converted to float before their bytes are taken.
    return I32(categories).I32(points).F32(minimum).F32(range).I32(onTest).I32(onSubtest).I32(omitted);
  }
};

// Runs Serialize with a writer and returns what it wrote. The inner scope ends the writer's life
// before the vector is returned, so the result cannot depend on anything the writer does at its
// destruction.
Bytes Saved(const item& it) {
  Bytes bytes;
  {
    ArchiveWriter out(bytes);
    it.Serialize(out);
  }
  return bytes;
}

// Names, ids, width and a filled grid, so that every field of the item part is set.
template <typename T>
T& Placed(T& it, const std::string& name) {
  // The same object is returned by reference, with its own type T, so &Placed(pl, "A") in a case
  // table is the address of the caller's local variable and stays valid as long as that variable
  // does.
  it.SetName(name);
  it.SetWidth(1);
  it.SetOnTest(3);
  it.SetOnSubtest(4);
  // The grid of the item part comes from this call: 34, -4 and 8 are what the saved bytes then
  // show as points, minimum and range. Without it a newly made 3PL item has 0 points.
  it.FillProbabilityTable(34, -4.0f, 8.0f);
  return it;
}

// The attributes made by these helpers share the name "x", so a statement is told apart by its tag
// alone.
AttributeValue Number(int tag, double x) {
  AttributeValue v("x", tag);
  v.SetDouble(x);
  return v;
}

// Kept apart from Number because the kind of value matters: the omitted code accepts an integer,
// while the same keyword with a double leaves the field as it was.
AttributeValue Integer(int tag, int x) {
  AttributeValue v("x", tag);
  v.SetInt(x);
  return v;
}

AttributeValue Text(int tag, const std::string& text) {
  AttributeValue v("x", tag);
  v.SetString(text);
  return v;
}

// ---- Saved form ------------------------------------------------------------------------

TEST(ItemArchive, EachModelSavesTheDocumentedBytes) {
  // These values, like the other parameters except 1.7f, are exact in binary, and 1.7f is the same
  // float on both sides, so the saved bytes can be compared for equality without any tolerance.
  const std::vector<float> two = {0.5f, -0.25f};
  // The constructor takes a, b, c, the omitted code and the scale, but the record puts the scale
  // first: 1.7, 1.25, -0.5, 0.25 follow the item part.
  item3pl pl(1.25f, -0.5f, 0.25f, 8, 1.7f);
  item3pn pn(0.75f, 0.125f, 0.0f, 9);
  itempcl pcl(1.0f, 0.0f, two, 2, 8, 1.5f);
  itemgrn grn(1.0f, 0.0f, two, 2, 8);
  itemgrl grl(1.0f, 0.0f, two, 2, 8, 1.25f);

  // The expected categories follow the model: 2 for the 3PL and 3PN items, and steps + 1 for the
  // others, so two steps give 3. The step count is a two-byte integer, unlike the four-byte counts
  // of the item part, and the place of the scale is what separates the three layouts with steps.
  struct Case {
    const char* what;
    const item* it;
    Bytes expected;
  } cases[] = {
      {"3PL", &Placed(pl, "A"),
       ByteBuilder{}.VariableRecord("A", 101).ItemPart(2, 34, -4, 8, 3, 4, 8)
           .F32(1.7f).F32(1.25f).F32(-0.5f).F32(0.25f).bytes},
      {"3PN", &Placed(pn, "B"),
       ByteBuilder{}.VariableRecord("B", 102).ItemPart(2, 34, -4, 8, 3, 4, 9)
           .F32(0.75f).F32(0.125f).F32(0.0f).bytes},
      {"PCL: scale before the steps", &Placed(pcl, "C"),
       ByteBuilder{}.VariableRecord("C", 103).ItemPart(3, 34, -4, 8, 3, 4, 8)
           .F32(1.0f).F32(0.0f).I16(2).F32(1.5f).F32(0.5f).F32(-0.25f).bytes},
      {"GRN: no scale", &Placed(grn, "D"),
       ByteBuilder{}.VariableRecord("D", 105).ItemPart(3, 34, -4, 8, 3, 4, 8)
           .F32(1.0f).F32(0.0f).I16(2).F32(0.5f).F32(-0.25f).bytes},
      {"GRL: scale after the steps", &Placed(grl, "E"),
       ByteBuilder{}.VariableRecord("E", 106).ItemPart(3, 34, -4, 8, 3, 4, 8)
           .F32(1.0f).F32(0.0f).I16(2).F32(0.5f).F32(-0.25f).F32(1.25f).bytes},
  };
  for (const Case& c : cases) EXPECT_EQ(Saved(*c.it), c.expected) << c.what;
}

// Every class read back gives the same item (the table excepted, which is not saved),
// and saves the same bytes again.
TEST(ItemArchive, EveryClassRoundTrips) {
  // The count passed to a constructor decides how many of these four steps are used: 3 for grl, 2
  // for graded. The items therefore differ in record length as well as in model.
  const std::vector<float> steps = {1.5f, 0.25f, -0.5f, -1.75f};
  item3pl pl(1.25f, -0.5f, 0.25f, 8, 1.7f);
  item3pn pn(0.75f, 0.125f, 0.1f, 9);
  itempcl pcl(1.0f, 0.5f, steps, 4, 7, 1.5f);
  itemgrn grn(1.5f, -0.25f, steps, 4, 8);
  itemgrl grl(0.875f, 0.0f, steps, 3, 6, 1.25f);
  item base(2, 8);
  itemgr graded(1.0f, 0.0f, steps, 2, 8);
  // Label, format index and print format are set on this one item, so the variable record is also
  // read back with values other than the defaults; the remaining items cover the defaults.
  pl.SetLabel("first item");
  pl.SetDesignFlags(0);
  pl.SetFormatIndex(2);
  pl.SetPrintFormat("%4.1f");

  struct Case {
    item* original;
    // Serialize fills an object that already exists and does not choose its class, so each case
    // names how to make an empty object of the right one.
    std::function<std::unique_ptr<item>()> make;
  } cases[] = {
      {&Placed(pl, "PL"), [] { return std::make_unique<item3pl>(); }},
      {&Placed(pn, "PN"), [] { return std::make_unique<item3pn>(); }},
      {&Placed(pcl, "PCL"), [] { return std::make_unique<itempcl>(); }},
      {&Placed(grn, "GRN"), [] { return std::make_unique<itemgrn>(); }},
      {&Placed(grl, "GRL"), [] { return std::make_unique<itemgrl>(); }},
      {&Placed(base, "BASE"), [] { return std::make_unique<item>(); }},
      {&Placed(graded, "GR"), [] { return std::make_unique<itemgr>(); }},
  };
  for (const Case& c : cases) {
    const Bytes bytes = Saved(*c.original);
    const auto copy = c.make();
    ArchiveReader in(bytes);
    copy->Serialize(in);
    // Reading has to consume exactly what writing produced. A field read too narrow, or not at
    // all, would leave bytes over and put whatever follows the record in a file out of step.
    EXPECT_TRUE(in.AtEnd()) << c.original->GetName();
    EXPECT_EQ(copy->GetName(), c.original->GetName());
    EXPECT_EQ(copy->GetLabel(), c.original->GetLabel());
    EXPECT_EQ(copy->GetKind(), c.original->GetKind());
    EXPECT_EQ(copy->GetFormatIndex(), c.original->GetFormatIndex());
    EXPECT_EQ(copy->GetPrintFormat(), c.original->GetPrintFormat());
    EXPECT_EQ(copy->GetCategories(), c.original->GetCategories());
    EXPECT_EQ(copy->GetOmittedCode(), c.original->GetOmittedCode());
    EXPECT_EQ(copy->GetOnTest(), 3);
    EXPECT_EQ(copy->GetOnSubtest(), 4);
    EXPECT_EQ(copy->GetPoints(), 34);
    EXPECT_EQ(copy->GetMinimum(), -4.0f);
    EXPECT_EQ(copy->GetRange(), 8.0f);
    EXPECT_EQ(copy->GetA(), c.original->GetA());
    EXPECT_EQ(copy->GetB(), c.original->GetB());
    EXPECT_EQ(copy->GetC(), c.original->GetC());
    EXPECT_EQ(copy->Describe(), c.original->Describe());
    EXPECT_EQ(copy->GetProbabilityTable().GetSize(), 0) << "the table is not saved";
    // Probability works from the parameters, so it agrees with the original even though the copy's
    // table is empty at this point.
    EXPECT_EQ(copy->Probability(1, 0.5f), c.original->Probability(1, 0.5f));
    // Saving again covers fields that have no getter comparison above, such as the width, and the
    // scale of the GRL item, which its description leaves out.
    EXPECT_EQ(Saved(*copy), bytes) << c.original->GetName();
  }
}

TEST(ItemArchive, InconsistentRecordsAreRefused) {
  const std::vector<float> two = {0.5f, -0.25f};
  itempcl pcl(1.0f, 0.0f, two, 2, 8, 1.7f);
  pcl.SetName("A");
  // The record is 79 bytes: 65 up to the step count, 2 for the count, 4 for the scale and 8 for
  // two steps. Each case below changes a copy, so the changes do not add up.
  const Bytes good = Saved(pcl);
  // Offsets in the record: the variable record of "A" is 29 bytes, the item part 28;
  // the PCL step count follows ipa and ipb.
  constexpr std::size_t kCategories = 29;
  // 29 + 28 + 8 = 65, the low byte of the two-byte step count.
  constexpr std::size_t kSteps = 29 + 28 + 8;
  // These two checks tie the offsets to the real layout. If a field moved, the test would stop
  // here instead of patching unrelated bytes and seeing them refused for the wrong reason.
  ASSERT_EQ(good[kCategories], 3);
  ASSERT_EQ(good[kSteps], 2);

  // An ArchiveError alone counts as a refusal; another exception type leaves the lambda and fails
  // the test. A new object is made for each attempt, so a partly read record cannot influence the
  // next one.
  const auto refused = [](const Bytes& bytes, const std::function<std::unique_ptr<item>()>& make) {
    ArchiveReader in(bytes);
    auto it = make();
    try {
      it->Serialize(in);
    } catch (const ArchiveError&) {
      return true;
    }
    return false;
  };
  const auto pclMaker = [] { return std::make_unique<itempcl>(); };

  Bytes manySteps = good;
  manySteps[kSteps] = 11;
  // Twelve categories agree with eleven steps, which leaves the limit of ten steps as the rule
  // being broken.
  manySteps[kCategories] = 12;
  EXPECT_TRUE(refused(manySteps, pclMaker)) << "more than ten steps";
  Bytes negativeSteps = good;
  // FF FF read as a signed two-byte integer is -1. The record has to be refused before that number
  // is used as a length.
  negativeSteps[kSteps] = 0xFF;
  negativeSteps[kSteps + 1] = 0xFF;
  EXPECT_TRUE(refused(negativeSteps, pclMaker)) << "a negative step count";
  Bytes mismatch = good;
  mismatch[kCategories] = 4;
  EXPECT_TRUE(refused(mismatch, pclMaker)) << "categories other than steps + 1";
  Bytes hugeCategories = good;
  // This is the high byte of the little-endian category count, so 03 00 00 00 becomes 03 00 00 7F,
  // or 2130706435. The base item reads no steps that the count could be checked against.
  hugeCategories[kCategories + 3] = 0x7F;
  EXPECT_TRUE(refused(hugeCategories, [] { return std::make_unique<item>(); })) << "base item";
  // With two steps a GRL record is also 79 bytes long, so this PCL record would fit to the last
  // byte and its scale would be taken for a step. The kind code, 103 against 106, is one thing
  // that tells them apart.
  EXPECT_TRUE(refused(good, [] { return std::make_unique<itemgrl>(); })) << "another model's record";
  // A 3PL record holds one float more than a 3PN item reads, so running out of bytes would not
  // expose the mismatch; the scale would simply be taken for ipa.
  EXPECT_TRUE(refused(Saved(item3pl(1, 0, 0, 8, 1.7f)), [] { return std::make_unique<item3pn>(); }));
  // Tries the lengths 0 to 78. The full length is left out because it is valid.
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_TRUE(refused(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)), pclMaker))
        << "record cut after " << n << " bytes";
  }
  // The control for the cases above: the unchanged record loads, so the refusals come from the
  // changes and not from the helper or the maker.
  EXPECT_FALSE(refused(good, pclMaker));
}

// ---- Creation by class name --------------------------------------------------------------

TEST(ItemClasses, CreatedByClassNameWithTheirDefaults) {
  const auto pl = ClassRegistry::CreateObject<CVariable>("item3pl");
  // The smart pointer returned by the registry owns the object and p3 merely borrows it, so pl has
  // to stay alive while p3 is in use.
  const auto* p3 = dynamic_cast<item3pl*>(pl.get());
  ASSERT_NE(p3, nullptr);
  // -99 marks a parameter that has not been set. It lies outside the accepted ranges, so CheckText
  // reports an item whose ipa and ipb never arrived.
  EXPECT_EQ(p3->GetA(), -99.0);
  EXPECT_EQ(p3->GetB(), -99.0);
  EXPECT_EQ(p3->GetC(), 0.0);
  EXPECT_EQ(p3->GetScale(), 1.7f);
  EXPECT_EQ(p3->GetOmittedCode(), 8);
  EXPECT_EQ(p3->GetCategories(), 2);
  EXPECT_EQ(p3->GetKind(), kKindItem3pl);
  EXPECT_EQ(p3->GetPoints(), 0);

  const auto pcl = ClassRegistry::CreateObject<CVariable>("itempcl");
  const auto* pc = dynamic_cast<itempcl*>(pcl.get());
  ASSERT_NE(pc, nullptr);
  // One category is steps + 1 with no steps yet; the number grows as IPD statements arrive.
  EXPECT_EQ(pc->GetCategories(), 1);
  EXPECT_EQ(pc->GetSteps(), 0);
  EXPECT_EQ(pc->GetScale(), 1.7f);
  EXPECT_EQ(pc->GetKind(), kKindItemPcl);
  for (const float d : pc->GetIpd()) EXPECT_EQ(d, -99.0f);

  const auto grl = ClassRegistry::CreateObject<CVariable>("itemgrl");
  ASSERT_NE(dynamic_cast<itemgrl*>(grl.get()), nullptr);
  // A dynamic_cast to a reference throws when the type is wrong, so the pointer check before it
  // has to come first and be an ASSERT.
  EXPECT_EQ(dynamic_cast<itemgrl&>(*grl).GetScale(), 1.7f);
  EXPECT_EQ(grl->GetKind(), kKindItemGrl);
  EXPECT_NE(dynamic_cast<item3pn*>(ClassRegistry::CreateObject<CVariable>("item3pn").get()), nullptr);
  EXPECT_NE(dynamic_cast<itemgr*>(ClassRegistry::CreateObject<CVariable>("itemgr").get()), nullptr);
  const auto base = ClassRegistry::CreateObject<CVariable>("item");
  ASSERT_NE(dynamic_cast<item*>(base.get()), nullptr);
  EXPECT_EQ(dynamic_cast<item&>(*base).GetCategories(), 2);
  EXPECT_EQ(dynamic_cast<item&>(*base).GetOmittedCode(), 0);

  // The normal graded item has no class name of its own.
  EXPECT_EQ(ClassRegistry::CreateObject<CVariable>("itemgrn"), nullptr);
  // The addresses are compared: an itemgrn reports the very class record of itemgr. Its runtime
  // class therefore cannot identify it, while its kind code can.
  EXPECT_EQ(&itemgrn().GetRuntimeClass(), &itemgr::kRuntimeClass);
  EXPECT_STREQ(itemgrl().GetRuntimeClass().className, "itemgrl");
  EXPECT_TRUE(itemgrl().GetRuntimeClass().IsDerivedFrom(item::kRuntimeClass));
  EXPECT_FALSE(item3pl().GetRuntimeClass().IsDerivedFrom(itemgr::kRuntimeClass));
  // Items are variables: no other root makes them.
  EXPECT_EQ(ClassRegistry::CreateObject<CObject>("item3pl"), nullptr);
}

// ---- Dictionary statements ------------------------------------------------------------

TEST(ItemParameters, KeywordsReachTheirFields) {
  item3pl pl;
  // The return value says whether the keyword was recognised, not whether a value was stored.
  EXPECT_TRUE(pl.SetParameter(Number(kw::kScale, 1.0)));
  EXPECT_TRUE(pl.SetParameter(Number(kw::kIpa, 1.25)));
  EXPECT_TRUE(pl.SetParameter(Number(kw::kIpb, -0.5)));
  EXPECT_TRUE(pl.SetParameter(Number(kw::kIpc, 0.25)));
  EXPECT_TRUE(pl.SetParameter(Integer(kw::kOmitted, 9)));
  EXPECT_EQ(pl.GetScale(), 1.0f);
  EXPECT_EQ(pl.GetA(), 1.25);
  EXPECT_EQ(pl.GetB(), -0.5);
  EXPECT_EQ(pl.GetC(), 0.25);
  EXPECT_EQ(pl.GetOmittedCode(), 9);
  // A handled keyword with a value of the wrong kind changes nothing but is handled.
  EXPECT_TRUE(pl.SetParameter(Text(kw::kIpa, "high")));
  EXPECT_TRUE(pl.SetParameter(Number(kw::kOmitted, 3.0)));
  EXPECT_EQ(pl.GetA(), 1.25);
  EXPECT_EQ(pl.GetOmittedCode(), 9);
  // Other keywords go on to the variable.
  EXPECT_TRUE(pl.SetParameter(Text(10, "Reading item 1")));
  EXPECT_EQ(pl.GetLabel(), "Reading item 1");
  // Step keywords belong to the models with steps. The 3PL item passes this one on, the variable
  // does not know it either, and so the result is false.
  EXPECT_FALSE(pl.SetParameter(Number(kw::kIpd1, 1.0)));

  // The normal ogive has no scaling constant: SCALE is not its keyword.
  item3pn pn;
  EXPECT_FALSE(pn.SetParameter(Number(kw::kScale, 2.0)));
  EXPECT_TRUE(pn.SetParameter(Number(kw::kIpc, 0.125)));
  EXPECT_EQ(pn.GetC(), 0.125);
  itemgrn grn;
  EXPECT_FALSE(grn.SetParameter(Number(kw::kScale, 2.0)));
  itemgrl grl;
  EXPECT_TRUE(grl.SetParameter(Number(kw::kScale, 2.0)));
  EXPECT_EQ(grl.GetScale(), 2.0f);
}

TEST(ItemParameters, StepsMayArriveInAnyOrder) {
  itempcl pcl;
  // Step keywords have consecutive tags, so kIpd1 + 2 is the third step. Setting it raises the
  // step count to 3 and the categories to 4, and the two steps skipped over stay at -99 until
  // their own statements come.
  EXPECT_TRUE(pcl.SetParameter(Number(kw::kIpd1 + 2, 0.75)));  // IPD3 alone
  EXPECT_EQ(pcl.GetSteps(), 3);
  EXPECT_EQ(pcl.GetCategories(), 4);
  auto d = pcl.GetIpd();
  EXPECT_EQ(d[0], -99.0f);
  EXPECT_EQ(d[1], -99.0f);
  EXPECT_EQ(d[2], 0.75f);
  EXPECT_TRUE(pcl.SetParameter(Number(kw::kIpd1, 0.5)));  // a lower step keeps m
  EXPECT_EQ(pcl.GetSteps(), 3);
  EXPECT_EQ(pcl.GetIpd()[0], 0.5f);
  // The highest step seen so far decides the count: it goes from 3 straight to 10, the most an
  // item can hold, which gives 11 categories.
  EXPECT_TRUE(pcl.SetParameter(Number(kw::kIpd10, -1.0)));
  EXPECT_EQ(pcl.GetSteps(), 10);
  EXPECT_EQ(pcl.GetCategories(), 11);
  itemgrl grl;
  EXPECT_TRUE(grl.SetParameter(Number(kw::kIpd1 + 1, 0.25)));
  EXPECT_EQ(grl.GetCategories(), 3);
}

TEST(ItemParameters, ConstructorsHoldAtMostTenSteps) {
  // Both the count and the array exceed the limit here, and the constructor cuts the count to ten
  // without an error. Loading a record with more than ten steps is treated differently and is
  // refused.
  const std::vector<float> twelve(12, 0.5f);
  const itempcl pcl(1.0f, 0.0f, twelve, 12, 8, 1.7f);
  EXPECT_EQ(pcl.GetSteps(), 10);
  EXPECT_EQ(pcl.GetCategories(), 11);
  const std::vector<float> one = {0.25f};
  const itemgrn grn(1.0f, 0.0f, one, 3, 8);  // the array lacks steps 2 and 3
  EXPECT_EQ(grn.GetSteps(), 3);
  EXPECT_EQ(grn.GetIpd()[0], 0.25f);
  EXPECT_EQ(grn.GetIpd()[1], -99.0f);
  // With an empty array and a count of 2 there is nothing to copy, so the first step has to stay
  // at -99 instead of being read from past the end.
  const itemgrl none(1.0f, 0.0f, {}, 2, 8, 1.7f);
  EXPECT_EQ(none.GetIpd()[0], -99.0f);
}

// ---- Texts ----------------------------------------------------------------------------------

TEST(ItemTexts, DescriptionsName) {
  const std::vector<float> two = {0.5f, -0.25f};
  item3pl pl(1.25f, -0.5f, 0.25f, 8, 1.7f);
  item3pn pn(0.75f, 0.125f, 0.0f, 8);
  itempcl pcl(1.0f, 0.0f, two, 2, 9, 1.7f);
  itemgrl grl(1.0f, 0.0f, two, 2, 8, 1.7f);
  itemgrn grn(2.0f, -1.5f, two, 2, 8);
  // The spacing and order are part of the expected text and differ by model: the 3PL and 3PN texts
  // put ontest after the parameters, the others put it first, after two blanks. GRL leaves out its
  // scale, so equal descriptions do not prove equal scales.
  struct Case {
    item* it;
    const char* name;
    const char* expected;
  } cases[] = {
      {&pl, "ITEM1",
       "ITEM1 IRM=3pl ipa=1.250000 ipb=-0.500000 ipc=0.250000  scale=1.700000 ontest = 1 "
       "onsubtest = 2 omitted=8"},
      {&pn, "ITEM2",
       "ITEM2 IRM=3pn ipa=0.750000 ipb=0.125000 ipc=0.000000 ontest = 1 onsubtest = 2 omitted=8"},
      {&pcl, "ITEM3",
       "ITEM3  ontest = 1 onsubtest = 2 IRM=PCL ipa=1.000000 ipb=0.000000 scale=1.700000 "
       "omitted = 9 IPD1 = 0.500000 IPD2 = -0.250000"},
      {&grl, "ITEM4",
       "ITEM4  ontest = 1 onsubtest = 2 IRM=GRL ipa=1.000000 ipb=0.000000 omitted=8 IPD1 = "
       "0.500000 IPD2 = -0.250000"},
      {&grn, "ITEM5",
       "ITEM5  ontest = 1 onsubtest = 2 IRM=GRN ipa=2.000000 ipb=-1.500000 omitted=8 IPD1 = "
       "0.500000 IPD2 = -0.250000"},
  };
  for (const Case& c : cases) {
    c.it->SetName(c.name);
    c.it->SetOnTest(1);
    c.it->SetOnSubtest(2);
    EXPECT_EQ(c.it->Describe(), c.expected);
  }
  // The two base classes have no parameters to show and do not even give the name: item returns
  // two line feeds, itemgr an empty string.
  EXPECT_EQ(item().Describe(), "\n\n");
  EXPECT_EQ(itemgr().Describe(), "");
}

TEST(ItemTexts, CheckTextListsEachParameterOutOfRange) {
  // Two of the three steps lie outside -10 to 10. The limits themselves are accepted for ipb, as
  // the cases with -10 and 10 show. For ipc, 0 is accepted, but 1 is reported.
  const std::vector<float> steps = {0.5f, 11.0f, -10.5f};
  struct Case {
    std::unique_ptr<item> it;
    std::string expected;
  };
  // A case owns its item through a unique_ptr and so cannot be copied, which is why the loop takes
  // the cases by reference. The GRL case passes a count of 1, so the two bad steps behind the
  // first are not part of the item and go unreported.
  Case cases[] = {
      {std::make_unique<item3pl>(1.0f, 0.0f, 0.2f, 8, 1.7f), ""},
      {std::make_unique<item3pl>(),
       "ITEM3PL's IPA value is less than 0 - -99.000000. \n"
       "ITEM3PL's IPB value is unexpected - -99.000000. \n"},
      {std::make_unique<item3pl>(0.5f, 10.5f, 1.0f, 8, 1.7f),
       "ITEM3PL's IPB value is unexpected - 10.500000. \n"
       "ITEM3PL's IPC value is unexpected - 1.000000. \n"},
      {std::make_unique<item3pn>(),
       "ITEM3PN's IPA value is less than 0 - -99.000000 \n"
       "ITEM3PN's IPB value is unexpected - -99.000000 \n"},
      {std::make_unique<item3pn>(1.0f, -10.0f, -0.25f, 8),
       "ITEM3PN's IPC value is unexpected - -0.250000 \n"},
      {std::make_unique<itempcl>(1.0f, 0.0f, steps, 3, 8, 1.7f),
       "ITEMPCL's IPD value is unexpected 11.000000 \n"
       "ITEMPCL's IPD value is unexpected -10.500000 \n"},
      {std::make_unique<itemgrl>(-1.0f, 10.0f, steps, 1, 8, 1.7f),
       "ITEMGR_'s IPA value is less than 0 - -1.000000 \n"},
      {std::make_unique<itemgrn>(), "ITEMGR_'s IPA value is less than 0 - -99.000000 \n"
                                    "ITEMGR_'s IPB value is unexpected - -99.000000 \n"},
      {std::make_unique<item>(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.it->CheckText(), c.expected) << c.it->GetKind();

  // A NaN parameter fails every range test.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Comparisons with NaN are false, so a test written as "report if below or above" would let it
  // through; the check has to ask whether the value is inside the range. The texts are matched up
  // to the number because NaN is not printed alike on all platforms.
  const std::string text = item3pl(nan, nan, nan, 8, 1.7f).CheckText();
  EXPECT_NE(text.find("ITEM3PL's IPA value is less than 0 - "), std::string::npos);
  EXPECT_NE(text.find("ITEM3PL's IPB value is unexpected - "), std::string::npos);
  EXPECT_NE(text.find("ITEM3PL's IPC value is unexpected - "), std::string::npos);
}

// ---- Copies ----------------------------------------------------------------------------------

TEST(ItemCopies, CopiesCarryTheModelTheGridAndTheTable) {
  item3pl pl(1.25f, -0.5f, 0.25f, 9, 1.5f);
  // Placed returns the item itself, so the label is set on pl before it is copied. The filled
  // table matters too: unlike the saved form, a copy has to carry it.
  Placed(pl, "PL").SetLabel("label");
  const item3pl copy(pl);
  EXPECT_EQ(copy.Describe(), pl.Describe());
  EXPECT_EQ(copy.GetLabel(), "label");
  EXPECT_TRUE(copy.GetProbabilityTable().Equals(pl.GetProbabilityTable()));
  EXPECT_EQ(copy.GetKind(), kKindItem3pl);

  item3pl assigned;
  assigned = pl;
  EXPECT_EQ(assigned.Describe(), pl.Describe());
  EXPECT_EQ(assigned.TableLikelihood(8, 12), pl.TableLikelihood(8, 12));
  // The reference is a second name for the same object, so source and target share one address. An
  // assignment that cleared its target before reading the source would lose the parameters here.
  const item3pl& same = assigned;
  assigned = same;  // self-assignment changes nothing
  EXPECT_EQ(assigned.Describe(), pl.Describe());

  item3pn pn(0.75f, 0.125f, 0.1f, 7);
  Placed(pn, "PN");
  item3pn other;
  // The description contains the name and the test and subtest ids as well as the parameters, so
  // equality shows that CopyModelPart brings those along too.
  other.CopyModelPart(pn);
  EXPECT_EQ(other.Describe(), pn.Describe());
  EXPECT_EQ(other.GetKind(), kKindItem3pn);

  const std::vector<float> steps = {0.5f, -0.25f, 1.0f};
  itempcl pcl(1.0f, 0.5f, steps, 3, 8, 1.25f);
  Placed(pcl, "PCL");
  const itempcl pclCopy(pcl);
  EXPECT_EQ(pclCopy.Describe(), pcl.Describe());
  EXPECT_EQ(pclCopy.GetIpd(), pcl.GetIpd());
  EXPECT_EQ(pclCopy.GetScale(), 1.25f);
  EXPECT_TRUE(pclCopy.GetProbabilityTable().Equals(pcl.GetProbabilityTable()));
}

TEST(ItemCopies, GradedAssignSetsItsOwnClassCode) {
  const std::vector<float> steps = {0.5f, -0.25f};
  itemgrn normal(1.5f, 0.25f, steps, 2, 8);
  Placed(normal, "N");
  itemgrl logistic;
  // Assign takes parameters, steps and name from another graded model, but the kind code stays
  // that of the target. If 105 were copied into a logistic item, its saved record would carry the
  // wrong model's code.
  logistic.Assign(normal);
  EXPECT_EQ(logistic.GetKind(), kKindItemGrl);
  EXPECT_EQ(logistic.GetA(), 1.5);
  EXPECT_EQ(logistic.GetIpd(), normal.GetIpd());
  EXPECT_EQ(logistic.GetName(), "N");

  // The opposite direction, with an omitted code of 6 in place of the usual 8, so that a value
  // left at its default would be noticed.
  itemgrl source(0.5f, -1.0f, steps, 2, 6, 1.7f);
  itemgrn target;
  target.Assign(source);
  EXPECT_EQ(target.GetKind(), kKindItemGrn);
  EXPECT_EQ(target.GetOmittedCode(), 6);
  EXPECT_EQ(target.GetB(), -1.0);
  const itemgrn copy(normal);
  EXPECT_EQ(copy.Describe(), normal.Describe());
  EXPECT_EQ(copy.GetKind(), kKindItemGrn);
}

}  // namespace
}  // namespace qv
