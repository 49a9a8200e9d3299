/*
 * Exercises a tagged attribute value by setting it, then reading it back through the getter of its
 * own kind, through getters of other kinds, or as dumped text. Getters are expected to return 1
 * and fill their argument, or return 0 and leave it untouched. A small keyword lookup and a nested
 * object that counts its destructions supply what the dump and ownership tests need from outside.
 * Every test builds its own values, so they can run in any order.
 */
#include "data/store/AttributeValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace qv {
namespace {

// Codes not listed give empty text, which the dump of tag 99 needs to show its empty parentheses.
std::string_view TestKeywords(int code) {
  switch (code) {
    case 12: return "IRM";
    case 10: return "LABEL";
    default: return "";
  }
}

TEST(AttributeValue, StartsEmptyAndUntagged) {
  const AttributeValue a;
  EXPECT_EQ(a.GetName(), "");
  EXPECT_EQ(a.GetTag(), -1);
  EXPECT_EQ(a.GetKind(), AttributeValue::kNone);
  EXPECT_EQ(a.GetCount(), 0);
  EXPECT_EQ(a.GetData(), nullptr);
}

TEST(AttributeValue, NumericConstructorsNameTheValue) {
  EXPECT_EQ(AttributeValue(-42, 3).GetName(), "-42");
  // A double is named with eight decimals, so 1.0 / 3.0 below becomes 0.33333333 and the name
  // holds less than the full value.
  EXPECT_EQ(AttributeValue(0.5, 3).GetName(), "0.50000000");
  EXPECT_EQ(AttributeValue(-2.25, 3).GetName(), "-2.25000000");
  AttributeValue a("x", 1);
  a.SetNameFromDouble(1.0 / 3.0);
  EXPECT_EQ(a.GetName(), "0.33333333");
  a.SetNameFromInt(7);
  EXPECT_EQ(a.GetName(), "7");
}

TEST(AttributeValue, SingleValueGettersNeedACountOfOne) {
  AttributeValue a("N", 12);
  EXPECT_EQ(a.SetInts({1, 2, 3}), 1);
  // The 99 shows that a refused read writes nothing, not even the first of the three values.
  int single = 99;
  EXPECT_EQ(a.GetInt(single), 0);
  EXPECT_EQ(single, 99);
  std::vector<int> all;
  EXPECT_EQ(a.GetInts(all), 1);
  EXPECT_EQ(all, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(a.GetCount(), 3);

  // Replacing the three integers brings the count back to 1, which lets the single-value getter
  // succeed.
  a.SetInt(5);
  long asLong = 0;
  EXPECT_EQ(a.GetInt(asLong), 1);
  EXPECT_EQ(asLong, 5);
}

TEST(AttributeValue, GettersOfAnotherKindLeaveTheirArgumentAlone) {
  AttributeValue a;
  a.SetInt(4);
  std::string text = "unchanged";
  double number = -1;
  float single = -1;
  std::vector<std::string> texts{"keep"};
  AttributeObject* object = nullptr;
  EXPECT_EQ(a.GetString(text), 0);
  EXPECT_EQ(a.GetDouble(number), 0);
  EXPECT_EQ(a.GetFloat(single), 0);
  EXPECT_EQ(a.GetStrings(texts), 0);
  EXPECT_EQ(a.GetObject(object), 0);
  EXPECT_EQ(text, "unchanged");
  EXPECT_EQ(number, -1);
  EXPECT_EQ(single, -1);
  EXPECT_EQ(texts, std::vector<std::string>{"keep"});
  EXPECT_EQ(object, nullptr);
}

TEST(AttributeValue, SettingAValueReplacesTheOldOne) {
  AttributeValue a;
  a.SetDoubles({1.0, 2.0});
  EXPECT_EQ(a.SetString("text"), AttributeValue::kText);
  EXPECT_EQ(a.GetKind(), AttributeValue::kText);
  EXPECT_EQ(a.GetCount(), 1);
  std::vector<double> numbers;
  EXPECT_EQ(a.GetDoubles(numbers), 0);
  std::string text;
  EXPECT_EQ(a.GetString(text), 1);
  EXPECT_EQ(text, "text");
  // For text, the raw data pointer leads to zero-terminated characters, not to a string object.
  EXPECT_STREQ(static_cast<const char*>(a.GetData()), "text");

  a.Clear();
  EXPECT_EQ(a.GetKind(), AttributeValue::kNone);
  EXPECT_EQ(a.GetCount(), 0);
  EXPECT_EQ(a.GetString(text), 0);
}

TEST(AttributeValue, FloatIsTheNumberRoundedToSingle) {
  AttributeValue a;
  a.SetDouble(0.1);
  float f = 0;
  EXPECT_EQ(a.GetFloat(f), 1);
  EXPECT_EQ(f, 0.1f);
  // 1e300 is far above the largest float, about 3.4e38. The getter still returns 1, so callers
  // have to look for infinity themselves.
  a.SetDouble(1e300);
  EXPECT_EQ(a.GetFloat(f), 1);
  EXPECT_EQ(f, std::numeric_limits<float>::infinity());
}

// Counts its destructions, to show that an owned object is deleted exactly once.
class CountedObject : public AttributeObject {
 public:
  // The counter is held by reference and must outlive the object, so tests declare it before the
  // value that owns the object.
  explicit CountedObject(int& deaths) : deaths_(deaths) {}
  ~CountedObject() override { ++deaths_; }
  void Dump(std::ostream& out, KeywordTextFunction keywordText) const override {
    // Looking up code 10 here proves that the outer dump hands its keyword function on to the
    // nested object.
    out << "<inner " << keywordText(10) << ">";
  }

 private:
  int& deaths_;
};

TEST(AttributeValue, OwnsItsNestedObject) {
  int deaths = 0;
  {
    AttributeValue a("SUB", 5);
    a.SetObject(std::make_unique<CountedObject>(deaths));
    AttributeObject* object = nullptr;
    EXPECT_EQ(a.GetObject(object), 1);
    EXPECT_NE(object, nullptr);
    EXPECT_EQ(a.GetKind(), AttributeValue::kObject);
    EXPECT_EQ(deaths, 0);
    // Replacing the value deletes the first object at once, so the pointer fetched above dangles
    // from here on. The second object dies with the value at the end of the block, giving 2.
    a.SetString("replaced");
    EXPECT_EQ(deaths, 1);
    a.SetObject(std::make_unique<CountedObject>(deaths));
  }
  EXPECT_EQ(deaths, 2);
}

// An expected number counts only when the flag before it is true.
struct NameCase {
  const char* name;
  bool isInt;
  int intValue;
  bool isDouble;
  double doubleValue;
};

// GoogleTest finds this by argument type and prints the name of a failing case instead of its raw
// bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class AttributeNumericName : public ::testing::TestWithParam<NameCase> {};

TEST_P(AttributeNumericName, ConvertsOnlyWholeNumbers) {
  const NameCase& c = GetParam();
  const AttributeValue a(c.name, 0);
  int i = -12345;
  double d = -12345;
  EXPECT_EQ(a.NameToInt(i), c.isInt);
  EXPECT_EQ(a.NameToDouble(d), c.isDouble);
  if (c.isInt) {
    EXPECT_EQ(i, c.intValue);
  }
  if (c.isDouble) {
    EXPECT_EQ(d, c.doubleValue);
  }
  // The free functions follow the same rules.
  EXPECT_EQ(ParseInt(c.name, i), c.isInt);
  EXPECT_EQ(ParseDouble(c.name, d), c.isDouble);
}

// The whole text must be a number: spaces, trailing letters, hexadecimal and infinity are refused.
// 99999999999 overflows a 32-bit int but fits a double, while 1e999 fits neither.
INSTANTIATE_TEST_SUITE_P(
    Names, AttributeNumericName,
    ::testing::Values(NameCase{"12", true, 12, true, 12.0},
                      NameCase{"12a", false, 0, false, 0},
                      NameCase{" 12", false, 0, false, 0},
                      NameCase{"", false, 0, false, 0},
                      NameCase{".5", false, 0, true, 0.5},
                      NameCase{"5.", false, 0, true, 5.0},
                      NameCase{"+7", true, 7, true, 7.0},
                      NameCase{"-3", true, -3, true, -3.0},
                      NameCase{"+-3", false, 0, false, 0},
                      NameCase{"-", false, 0, false, 0},
                      NameCase{"1e5", false, 0, true, 1e5},
                      NameCase{"007", true, 7, true, 7.0},
                      NameCase{"99999999999", false, 0, true, 99999999999.0},
                      NameCase{"1e999", false, 0, false, 0},
                      NameCase{"-inf", false, 0, false, 0},
                      NameCase{"0x10", false, 0, false, 0}));

TEST(AttributeValue, DumpsIntegersWithTheirKeyword) {
  AttributeValue a("N", 12);
  a.SetInts({1, 2, 3});
  std::ostringstream out;
  a.Dump(out, TestKeywords);
  // From the second value on, each integer is followed by two spaces; strings get one and doubles
  // none.
  EXPECT_EQ(out.str(), "\n-- Entry -- Name: N, Type: 12 (IRM) Value(s): 1, 2  , 3  ");
}

TEST(AttributeValue, DumpsEveryKind) {
  struct Case {
    // Lambdas without captures convert to this plain function pointer.
    void (*set)(AttributeValue&);
    const char* tail;
  };
  const Case cases[] = {
      {[](AttributeValue& a) { a.SetString("Age in years"); }, "Value: \"Age in years\" "},
      {[](AttributeValue& a) { a.SetDoubles({1.5, -2.0}); }, "Value(s): 1.5000, -2.0000"},
      {[](AttributeValue& a) { a.SetStrings({"A", "B", "C"}); }, "Value(s): A, B , C "},
      {[](AttributeValue&) {}, ""},
  };
  for (const Case& c : cases) {
    AttributeValue a("V", 10);
    c.set(a);
    std::ostringstream out;
    a.Dump(out, TestKeywords);
    EXPECT_EQ(out.str(), std::string("\n-- Entry -- Name: V, Type: 10 (LABEL) ") + c.tail);
  }

  int deaths = 0;
  AttributeValue nested("S", 99);
  nested.SetObject(std::make_unique<CountedObject>(deaths));
  std::ostringstream out;
  nested.Dump(out, TestKeywords);
  EXPECT_EQ(out.str(), "\n-- Entry -- Name: S, Type: 99 () is a sequence....<inner LABEL>");
}

}  // namespace
}  // namespace qv
