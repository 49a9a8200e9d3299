/*
 * Checks the expression language in two layers: the parser and evaluator by themselves, over a
 * small fixed table of names, and then the evaluator bound to a data set of six or a thousand
 * records. Table-driven suites feed a text to a fresh evaluator and compare value, error code and
 * error offset, while the single tests look at what carries over between calls, such as a compiled
 * text, the error state and the random sequence. The data set tests build their records first,
 * parse or pass a text, then evaluate by record, by block or into a target column. DBL_MAX stands
 * for a missing value throughout and is compared exactly.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/store/Dataset.h"
#include "data/language/DatasetExpression.h"
#include "data/language/ExpressionParser.h"
#include "numerics/Random.h"

namespace qv {
namespace {

// Missing is an ordinary finite double, so it survives exact comparison. It is distinct from the
// infinity and NaN that logarithms can yield: log 0 is minus infinity, while log of a missing
// value is DBL_MAX.
constexpr double kMissing = DBL_MAX;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An evaluator over a fixed table of names: a = 2, b missing, c = -3.5, n = 10.
class TableExpression : public ExpressionParser {
 public:
  // Filled before the name is looked up, so unknown names are recorded too. The tests use its size
  // to show that evaluating again binds nothing.
  std::vector<std::string> bound;  // every name bound, in order

 protected:
  // The comparison is exact and the table is in lower case, so a text such as "A * N" can give 20
  // because the name arrives here already folded. The index returned is the slot later passed to
  // GetVariableValue; -1 makes the parser report error 5, variable not found.
  int LookUpName(std::string_view name) override {
    bound.emplace_back(name);
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (name == kNames[i]) return static_cast<int>(i);
    }
    return -1;
  }
  double GetVariableValue(int slot) override { return kValues[slot]; }
  // The 0.0 branch does not decide what not_missing(b) gives: the cases below expect a missing
  // argument to make the whole call missing, so the visible result for a present value is 1.
  double NotMissing(double value) override { return value == kMissing ? 0.0 : 1.0; }

 private:
  static constexpr const char* kNames[] = {"a", "b", "c", "n"};
  // Runs parallel to kNames, so both arrays must keep the same length and order: slot 2 is "c" and
  // reads -3.5.
  static constexpr double kValues[] = {2.0, kMissing, -3.5, 10.0};
};

struct ValueCase {
  const char* text;
  double value;
  bool relational = false;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ExpressionValue : public ::testing::TestWithParam<ValueCase> {};

// Signs bind to their operand before a power is taken, and powers group from the right: 2^-2^2 is
// 2^((-2)^2), that is 2^4 = 16, and -2^2 is 4. A missing, infinite or NaN result is still a
// success, so the error code must be 0 in every case here.
TEST_P(ExpressionValue, EvaluatesAsTheLanguageDefines) {
  const ValueCase& c = GetParam();
  TableExpression e;
  const double v = e.Evaluate(c.text);
  EXPECT_EQ(e.GetErrorCode(), 0) << e.GetErrorText() << " at " << e.GetErrorPosition();
  // NaN compares unequal to itself, so the equality check below would fail even on a correct
  // result.
  if (std::isnan(c.value)) {
    EXPECT_TRUE(std::isnan(v)) << v;
  } else {
    EXPECT_EQ(v, c.value);
  }
  EXPECT_EQ(e.IsRelational(), c.relational);
}

// Values worked by hand from the precedence rules.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, ExpressionValue,
    ::testing::Values(ValueCase{"1 + 2 * 3", 7}, ValueCase{"(1 + 2) * 3", 9}, ValueCase{"10 - 4 - 3", 3},
                      ValueCase{"100 / 10 / 5", 2}, ValueCase{"2 * 3 % 4", 2}, ValueCase{"-2^2", 4},
                      ValueCase{"2^3^2", 512}, ValueCase{"2^-1", 0.5}, ValueCase{"2^-2^2", 16},
                      ValueCase{"2^2 * 3", 12}, ValueCase{"2 * -3", -6}, ValueCase{"2 * -3^2", 18},
                      ValueCase{"1 - -2", 3}, ValueCase{"+4 + +1", 5}, ValueCase{"7 % 3", 1}, ValueCase{"-7 % 3", -1},
                      ValueCase{"7 % -3", 1}, ValueCase{"7.9 % 3.9", 1}, ValueCase{"((((1))))", 1},
                      ValueCase{"\t1\r\n+\n2 ", 3}));

// An exponent takes a sign directly after its e and then digits, so 3e2-1 reads as 300 - 1 = 299.
// Numbers out of range are no errors: 1e999 becomes infinity and 1e-999 becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ExpressionValue,
    ::testing::Values(ValueCase{"1e-5", 1e-5}, ValueCase{"2.5E+2", 250}, ValueCase{"3e2-1", 299},
                      ValueCase{".5", 0.5}, ValueCase{"1.", 1}, ValueCase{"007", 7}, ValueCase{"1e999", kInf},
                      ValueCase{"1e-999", 0}));

// Chained relations group from the right, unlike in C. 1 < 2 < 3 is 1 < (2 < 3), that is 1 < 1,
// hence 0; 3 > 2 = 1 is 3 > (2 = 1), that is 3 > 0, hence 1. The relational flag is set even where
// the outermost operator is a product, as in (a > 1) * (n = 10).
INSTANTIATE_TEST_SUITE_P(
    Relations, ExpressionValue,
    ::testing::Values(ValueCase{"1 < 2 < 3", 0, true}, ValueCase{"3 > 2 = 1", 1, true},
                      ValueCase{"1 + 1 = 2", 1, true}, ValueCase{"2 <> 3", 1, true}, ValueCase{"2 <= 2", 1, true},
                      ValueCase{"3 >= 4", 0, true}, ValueCase{"a<5", 1, true}, ValueCase{"n>=10", 1, true},
                      ValueCase{"(a > 1) * (n = 10)", 1, true}, ValueCase{"a > 1 + 1", 0, true}));

// A missing operand wins over everything else, so b / 0 and b % 0 are missing without a division
// error, and b ^ 0 is missing, not 1. A function applies to the operand right after it, so
// Not_Missing a * 5 is (not_missing a) * 5 = 5.
INSTANTIATE_TEST_SUITE_P(
    NamesFunctionsAndMissing, ExpressionValue,
    ::testing::Values(ValueCase{"a + n", 12}, ValueCase{"A * N", 20}, ValueCase{"c * 2", -7},
                      ValueCase{"-log 1", 0}, ValueCase{"log10(1000)", 3}, ValueCase{"LOG10 n", 1},
                      ValueCase{"log 0", -kInf}, ValueCase{"log(-1)", kNaN},
                      ValueCase{"not_missing(a)", 1}, ValueCase{"Not_Missing a * 5", 5},
                      ValueCase{"a + b", kMissing}, ValueCase{"b - a", kMissing}, ValueCase{"-b", kMissing},
                      ValueCase{"b ^ 0", kMissing}, ValueCase{"not_missing(b)", kMissing},
                      ValueCase{"log b", kMissing}, ValueCase{"rand(b)", kMissing},
                      ValueCase{"b / 0", kMissing}, ValueCase{"b % 0", kMissing},
                      ValueCase{"b > 1", kMissing, true}, ValueCase{"a > 1", 1, true},
                      ValueCase{"(b = 1) = 0", kMissing, true}));

// Natural logarithms against their closed forms.
TEST(Expression, LogarithmsMatchClosedForms) {
  TableExpression e;
  // The comparison allows a few units in the last place, because the library logarithm and the
  // quotient of two logarithms may round differently from the constants.
  EXPECT_DOUBLE_EQ(e.Evaluate("log(n)"), 2.302585092994045684);
  EXPECT_DOUBLE_EQ(e.Evaluate("log(100) / log(n)"), 2.0);
  EXPECT_DOUBLE_EQ(e.Evaluate("log10 .001"), -3.0);
}

// The position is a zero-based character offset into the text. The text is a std::string, not a
// literal pointer, because the nesting cases are assembled at run time.
struct ErrorCase {
  std::string text;
  int code;
  std::size_t position;
};

// Cut to 40 characters because the nesting texts run to some 600, which would swamp a failure
// message.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << '"' << c.text.substr(0, 40) << '"'; }

class ExpressionError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ExpressionError, IsReportedWithItsPosition) {
  const ErrorCase& c = GetParam();
  TableExpression e;
  const double v = e.Evaluate(c.text);
  EXPECT_EQ(e.GetErrorCode(), c.code) << e.GetErrorText();
  EXPECT_EQ(e.GetErrorPosition(), c.position);
  // An empty or blank text yields 0.0, while every other error tested here yields missing, so a
  // caller cannot tell a blank text from a true zero by the value alone.
  EXPECT_EQ(v, c.code == ExpressionParser::kNoExpression ? 0.0 : kMissing);
}

// For an unclosed parenthesis the offset is that of the opening one, so "(1 + 2" reports 0; for a
// surplus one it is the closing one, so "1 + 2)" reports 5. A malformed number ends where it stops
// making sense and the rest is left over: "1e" is the number 1 followed by a stray e at offset 1.
INSTANTIATE_TEST_SUITE_P(
    Syntax, ExpressionError,
    ::testing::Values(ErrorCase{"", 3, 0}, ErrorCase{"   ", 3, 3}, ErrorCase{"(1 + 2", 2, 0},
                      ErrorCase{"(1 + (2 * 3)", 2, 0}, ErrorCase{"1 + 2)", 2, 5}, ErrorCase{"1 +", 1, 3},
                      ErrorCase{"1 + * 2", 1, 4}, ErrorCase{"zz + 1", 5, 0}, ErrorCase{"a + Nope", 5, 4},
                      // text left over after a complete expression
                      ErrorCase{"a b", 1, 2}, ErrorCase{"a & b", 1, 2}, ErrorCase{"n >= 10 and a = 2", 1, 8},
                      // characters and numbers the language does not know
                      ErrorCase{"#", 1, 0}, ErrorCase{"a + $", 1, 4}, ErrorCase{"12abc", 1, 2},
                      ErrorCase{"1.2.3", 1, 3}, ErrorCase{"1e", 1, 1}, ErrorCase{"1e+", 1, 1}, ErrorCase{".", 1, 0},
                      ErrorCase{"0x10", 1, 1},
                      // forms the grammar does not take
                      ErrorCase{"2 ** 3", 1, 3}, ErrorCase{"--2", 1, 1}, ErrorCase{"log log 2", 1, 4},
                      ErrorCase{"log -2", 1, 4}, ErrorCase{"()", 1, 1}, ErrorCase{"1 < < 2", 1, 4},
                      ErrorCase{"a = ", 1, 4}));

// The offset is that of the operator, and the first failing one is kept: in the last case a - 2 is
// 0, so the slash at 5 is reported and not the later one. The remainder works on integer parts, so
// 1 % 0.5 divides by zero.
INSTANTIATE_TEST_SUITE_P(
    Evaluation, ExpressionError,
    ::testing::Values(ErrorCase{"1 / 0", 6, 2}, ErrorCase{"a / (n - 10)", 6, 2}, ErrorCase{"1 % 0.5", 6, 2},
                      ErrorCase{"(1/0) * b", 6, 2}, ErrorCase{"1 + 2/(a-2) + 3/0", 6, 5}));

// Both texts go 300 levels deep, past the limit, and report a plain syntax error at the first
// operand beyond it. A parenthesis uses one character per level, giving offset kMaxNesting + 1; a
// power uses two, "2^", giving twice that.
INSTANTIATE_TEST_SUITE_P(
    Nesting, ExpressionError,
    ::testing::Values(ErrorCase{std::string(300, '(') + "1" + std::string(300, ')'), 1,
                                ExpressionParser::kMaxNesting + 1},
                      ErrorCase{[] {
                                  // Powers group from the right, so each further ^2 opens another
                                  // level even though no parenthesis is written.
                                  std::string chain = "2";
                                  for (int i = 0; i < 300; ++i) chain += "^2";
                                  return chain;
                                }(),
                                1, 2 * (ExpressionParser::kMaxNesting + 1)}));

TEST(Expression, ErrorTextsAreTheTable) {
  const char* texts[] = {"No Syntax Error",     "Syntax Error",       "Unbalanced Parentheses", "No Expression Present",
                         "Equal Sign Expected", "Variable Not Found", "Divide By Zero",         "Missing Value"};
  // The codes are indexes into this table, which is why the error cases above can use plain
  // numbers. A code past the end gives an empty text.
  for (int code = 0; code < 8; ++code) EXPECT_EQ(ExpressionParser::ErrorText(code), texts[code]);
  EXPECT_EQ(ExpressionParser::ErrorText(8), "");
  TableExpression e;
  e.Evaluate("(1");
  EXPECT_EQ(e.GetErrorText(), "Unbalanced Parentheses");
  // Clears the code left by the unclosed parenthesis, and the text follows the code.
  e.Reset();
  EXPECT_EQ(e.GetErrorCode(), 0);
  EXPECT_EQ(e.GetErrorText(), "No Syntax Error");
}

// Exactly kMaxNesting levels must pass; together with the nesting cases above this pins the limit
// from both sides.
TEST(Expression, DeepButBoundedNestingStillWorks) {
  TableExpression e;
  const int depth = ExpressionParser::kMaxNesting;
  EXPECT_EQ(e.Evaluate(std::string(static_cast<std::size_t>(depth), '(') + "a" +
                       std::string(static_cast<std::size_t>(depth), ')')),
            2.0);
  EXPECT_EQ(e.GetErrorCode(), 0);
}

TEST(Expression, NoLengthLimitOnTextsOrNames) {
  TableExpression e;
  std::string sum = "1";
  // A chain of additions does not deepen the nesting, so 4000 of them pass although 300
  // parentheses do not. The sum is 1 + 4000 = 4001.
  for (int i = 0; i < 4000; ++i) sum += "+1";
  EXPECT_EQ(e.Evaluate(sum), 4001.0);
  const std::string longName(500, 'q');
  e.Evaluate("1 + " + longName);
  EXPECT_EQ(e.GetErrorCode(), ExpressionParser::kVariableNotFound);
  // The lookup must get all 500 characters, since a shortened name could match a different
  // variable.
  EXPECT_EQ(e.bound.back(), longName);
}

TEST(Expression, CompiledOnceEvaluatedManyTimes) {
  TableExpression e;
  ASSERT_TRUE(e.Compile("a * n + c"));
  EXPECT_EQ(e.bound, (std::vector<std::string>{"a", "n", "c"}));
  // 2 * 10 - 3.5 = 16.5. Names are resolved to slots when compiling, so repeated evaluation reads
  // values by slot.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(e.EvaluateCompiled(), 16.5);
  EXPECT_EQ(e.bound.size(), 3u);  // no name bound again
  // A failed compile discards the program compiled before it. Evaluating afterwards gives missing
  // and keeps the syntax error, instead of quietly returning 16.5 again.
  EXPECT_FALSE(e.Compile("a +"));
  EXPECT_EQ(e.EvaluateCompiled(), kMissing);
  EXPECT_EQ(e.GetErrorCode(), ExpressionParser::kSyntaxError);
}

TEST(Expression, MakingAnEvaluatorLeavesTheSharedGeneratorAlone) {
  SeedRandom(5);
  const double expected = RandomUnit();
  // Seeding again rewinds the shared generator. If making the evaluator or drawing through rand
  // used it, the next shared draw would no longer equal the first one.
  SeedRandom(5);
  TableExpression e;
  e.Evaluate("rand(1)");
  EXPECT_EQ(RandomUnit(), expected);
}

TEST(Expression, RandDrawsFromItsOwnSeededGenerator) {
  TableExpression first;
  TableExpression second;
  first.SeedRandom(42);
  second.SeedRandom(42);
  // The argument does not change the draw, so rand(1) and rand 0 follow the same sequence.
  // Compiling after seeding must not use up a draw, or the first evaluation would be one step
  // ahead of the reference.
  ASSERT_TRUE(first.Compile("rand(1)"));
  ASSERT_TRUE(second.Compile("rand 0"));
  RandomSource reference(42);
  for (int i = 0; i < 100; ++i) {
    const double expected = reference.Unit();
    const double x = first.EvaluateCompiled();
    EXPECT_EQ(x, expected);
    // Draws on the thread's shared generator, or a reseed of it, do not disturb the
    // expression's sequence.
    SeedRandom(static_cast<std::uint64_t>(i));
    RandomUnit();
    EXPECT_EQ(second.EvaluateCompiled(), expected);
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 1.0);
  }
}

// --- Over a dataset ------------------------------------------------------------------------------

// Records of AGE (B), SEX (B), SCORE (F), W (D), and the targets TB (B), TF (F), TD (D).
class PeopleData {
 public:
  struct Row {
    double age, sex, score, w;
  };
  // The insertion order fixes the column numbers used below and in later tests: AGE is 0, SEX 1,
  // SCORE 2, W 3, and the targets TB, TF and TD are 4, 5 and 6. Records are allocated after the
  // variables are in place, and the targets get no values here.
  explicit PeopleData(const std::vector<Row>& rows) {
    for (const auto& [name, type] : std::vector<std::pair<const char*, char>>{
             {"AGE", 'B'}, {"SEX", 'B'}, {"SCORE", 'F'}, {"W", 'D'}, {"TB", 'B'}, {"TF", 'F'}, {"TD", 'D'}}) {
      auto v = std::make_unique<CVariable>();
      v->SetName(name);
      v->SetType(type);
      EXPECT_GE(data.InsertVariable(v, true), 0);
    }
    data.AllocateRecords(data.SetNewVariableReserve(0), static_cast<std::int64_t>(rows.size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const auto i = static_cast<std::int64_t>(r);
      data.SetValue(i, 0, rows[r].age);
      data.SetValue(i, 1, rows[r].sex);
      data.SetValue(i, 2, rows[r].score);
      data.SetValue(i, 3, rows[r].w);
    }
  }
  CDataset data;
};

// Record 2 lacks a score and record 3 an age, record 4 has weight 0 for division and logarithm
// cases, and record 5 a negative weight. Changing a value shifts the expected results of many
// tests below.
const std::vector<PeopleData::Row> kPeople = {
    {12, 1, 250.5, 1.5},      {9, 2, 180.25, 2.0}, {15, 1, kMissing, 0.5},
    {kMissing, 2, 301, 3.0},  {10, 1, 199.75, 0},  {40, 2, 260, -1.25},
};

TEST(DatasetExpression, FilterIsTrueWhereTheConditionHolds) {
  PeopleData p(kPeople);
  DatasetExpression e(&p.data);
  // Records 0 and 4 are 10 or older and of sex 1; record 2 has a missing score, which
  // does not matter to this filter; record 3's missing age makes it false.
  const std::string filter = "(age >= 10) * (sex = 1)";
  ASSERT_TRUE(e.Parse(filter));
  EXPECT_TRUE(e.IsRelational());
  const std::vector<bool> expected = {true, false, true, false, true, false};
  for (std::int64_t r = 0; r < 6; ++r) {
    // The text is passed on every call, but an unchanged text is not compiled again.
    EXPECT_EQ(e.IsTrueForRecord(filter, r), expected[static_cast<std::size_t>(r)]) << "record " << r;
    EXPECT_EQ(e.GetCurrentRecord(), r);
  }
  // A missing value makes the condition missing, and so false.
  EXPECT_EQ(e.EvaluateRecord(3), kMissing);
  // A different text replaces the compiled filter. Record 2 has no score, so the comparison is
  // missing and counts as false.
  EXPECT_FALSE(e.IsTrueForRecord("score > 200", 2));
  EXPECT_TRUE(e.IsTrueForRecord("score > 200", 3));
  // Division by zero in a record makes that record false.
  EXPECT_FALSE(e.IsTrueForRecord("1 / w", 4));
  EXPECT_EQ(e.GetErrorCode(), ExpressionParser::kDivideByZero);
  // 1 / -1.25 is -0.8, and a negative value is true like any other nonzero one. The division error
  // from record 4 does not stick.
  EXPECT_TRUE(e.IsTrueForRecord("1 / w", 5));
}

TEST(DatasetExpression, NamesBindByUpperCasedNameOnly) {
  PeopleData p(kPeople);
  DatasetExpression e(&p.data);
  // With no record chosen yet, evaluation reads record 0: age 12 plus sex 1 is 13.
  EXPECT_EQ(e.Evaluate("Age + sEx"), 13.0);  // record 0
  EXPECT_EQ(e.Evaluate("score"), 250.5);
  EXPECT_FALSE(e.Parse("age + height"));
  EXPECT_EQ(e.GetErrorCode(), ExpressionParser::kVariableNotFound);
  EXPECT_EQ(e.GetErrorPosition(), 6u);
  EXPECT_EQ(e.GetErrorText(), "Variable Not Found");
}

TEST(DatasetExpression, ParseAcceptsDivisionByZeroButNotSyntaxErrors) {
  PeopleData p(kPeople);
  DatasetExpression e(&p.data);
  // Parse also tries the expression on record 0, where sex - 1 is 0. The text is still accepted,
  // since other records may divide well, so callers must go by the return value and not by the
  // error code.
  EXPECT_TRUE(e.Parse("age / (sex - 1)"));  // record 0 has sex 1
  EXPECT_EQ(e.GetErrorCode(), ExpressionParser::kDivideByZero);
  EXPECT_FALSE(e.IsRelational());
  EXPECT_FALSE(e.Parse(""));
  EXPECT_EQ(e.GetErrorCode(), ExpressionParser::kNoExpression);
  EXPECT_FALSE(e.Parse("age >= 10 and sex = 1"));
  EXPECT_EQ(e.GetErrorCode(), ExpressionParser::kSyntaxError);
  EXPECT_EQ(e.GetErrorPosition(), 10u);
  // A name that is no variable is refused even when a division by zero follows it.
  EXPECT_FALSE(e.Parse("height / 0"));
  EXPECT_EQ(e.GetErrorCode(), ExpressionParser::kVariableNotFound);
}

TEST(DatasetExpression, WithoutRecordsParseOnlyChecksTheText) {
  CDataset empty;
  auto v = std::make_unique<CVariable>();
  v->SetName("X");
  v->SetType('D');
  empty.InsertVariable(v, true);
  DatasetExpression e(&empty);
  EXPECT_TRUE(e.Parse("x > 1"));
  EXPECT_TRUE(e.IsRelational());
  EXPECT_FALSE(e.Parse("y > 1"));
  // Operands that are constants show the zero even with no record to read, and the text is
  // accepted all the same.
  EXPECT_TRUE(e.Parse("1 / 0"));
  EXPECT_EQ(e.GetErrorCode(), ExpressionParser::kDivideByZero);
  // Record 0 does not exist here, so x reads as missing and the condition is false.
  EXPECT_FALSE(e.IsTrueForRecord("x > 1", 0));
}

TEST(DatasetExpression, RecordsOutsideTheDatasetReadAsMissing) {
  PeopleData p(kPeople);
  DatasetExpression e(&p.data);
  ASSERT_TRUE(e.Parse("age + 1"));
  // Six records are numbered 0 to 5, so -1 and 6 lie just outside. Their variables read as
  // missing, which the addition passes on.
  EXPECT_EQ(e.EvaluateRecord(-1), kMissing);
  EXPECT_EQ(e.EvaluateRecord(6), kMissing);
  EXPECT_EQ(e.EvaluateRecord(5), 41.0);
}

// A dataset evaluator that counts how often names are bound.
class CountingExpression : public DatasetExpression {
 public:
  using DatasetExpression::DatasetExpression;
  int lookups = 0;

 protected:
  int LookUpName(std::string_view name) override {
    // Counts before delegating to the base class, so failed lookups would count as well.
    ++lookups;
    return DatasetExpression::LookUpName(name);
  }
};

TEST(DatasetExpression, AFilterIsCompiledOncePerText) {
  PeopleData p(kPeople);
  CountingExpression e(&p.data);
  const std::string filter = "(age >= 10) * (sex = 1) * (score > 100)";
  int trueCount = 0;
  for (std::int64_t r = 0; r < 6; ++r) trueCount += e.IsTrueForRecord(filter, r) ? 1 : 0;
  // Records 0 and 4 pass. Record 2 meets the age and sex conditions, but its missing score makes
  // the product missing.
  EXPECT_EQ(trueCount, 2);
  // Three names over six records make three lookups, not eighteen. The next text adds one and the
  // computed column three more, hence 4 and then 7.
  EXPECT_EQ(e.lookups, 3);
  e.IsTrueForRecord("age > 1", 0);
  EXPECT_EQ(e.lookups, 4);
  e.ComputeIntoVariable("TD", "age * sex + score");
  EXPECT_EQ(e.lookups, 7);  // once for the whole column
}

struct StoreCase {
  const char* target;
  const char* text;
  std::vector<double> expected;  // per record of kPeople, as read back
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.target << " = " << c.text; }

class DatasetComputeInto : public ::testing::TestWithParam<StoreCase> {};

// The value read back shows the target's type: -15 / 4 = -3.75 comes back from TB as -3, and
// results in TF are rounded to float, so their expected values are cast. Infinity and NaN are
// stored as missing, as log(w) shows for weights 0 and -1.25.
TEST_P(DatasetComputeInto, StoresEachRecordByTheTargetType) {
  const StoreCase& c = GetParam();
  PeopleData p(kPeople);
  DatasetExpression e(&p.data);
  ASSERT_EQ(e.ComputeIntoVariable(c.target, c.text), 1);
  const int target = p.data.FindVariable(c.target);
  for (std::int64_t r = 0; r < 6; ++r) {
    EXPECT_EQ(p.data.GetValue(r, target), c.expected[static_cast<std::size_t>(r)]) << "record " << r;
  }
}

// A byte holds -127..126 and a float up to FLT_MAX: values beyond are stored missing,
// never wrapped (age * 10 for age 40 is 400, not 144); a byte takes the integer part.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatasetComputeInto,
    ::testing::Values(StoreCase{"TB", "age * 10", {120, 90, kMissing, kMissing, 100, kMissing}},
                      StoreCase{"TB", "-age / 4", {-3, -2, -3, kMissing, -2, -10}},
                      StoreCase{"TB", "age > 11", {1, 0, 1, kMissing, 0, 1}},
                      StoreCase{"TD", "score * w", {375.75, 360.5, kMissing, 903, 0, -325}},
                      StoreCase{"TD", "log(w)", {std::log(1.5), std::log(2.0), std::log(0.5), std::log(3.0), kMissing, kMissing}},
                      StoreCase{"TD", "1 / w", {1 / 1.5, 0.5, 2, 1 / 3.0, kMissing, -0.8}},
                      StoreCase{"TF", "score * 1.5e36", {kMissing, static_cast<float>(180.25 * 1.5e36), kMissing, kMissing, static_cast<float>(199.75 * 1.5e36), kMissing}},
                      StoreCase{"TF", "w / 3", {static_cast<float>(0.5), static_cast<float>(2.0 / 3), static_cast<float>(0.5 / 3), 1, 0, static_cast<float>(-1.25 / 3)}}));

// The block path must give, record by record, exactly what evaluating one record at a
// time gives: over 1,000 records (several blocks and a partial one) with missing values,
// zeros and negative values in every variable.
class DatasetBlockEvaluation : public ::testing::TestWithParam<const char*> {};

TEST_P(DatasetBlockEvaluation, AgreesWithRecordByRecordEvaluation) {
  std::vector<PeopleData::Row> rows;
  std::mt19937 gen(11);
  std::uniform_int_distribution<int> pick(-3, 12);
  // Draws run from -3 to 12 and 12 is turned into missing, so about one value in sixteen is
  // missing. With scale 3, ages run from -9 to 33, which fits a byte.
  auto value = [&](double scale) { const int v = pick(gen); return v == 12 ? kMissing : v * scale; };
  for (int r = 0; r < 1000; ++r) rows.push_back({value(3), value(1), value(25.5), value(0.5)});
  PeopleData p(rows);
  DatasetExpression e(&p.data);
  ASSERT_TRUE(e.Parse(GetParam())) << e.GetErrorText();
  std::vector<double> block(1003);
  // The buffer needs one slot per requested record, including those outside the data set: 2 + 1000
  // + 1 = 1003. Slot i holds record i - 2, so slot 0 is record -2.
  e.EvaluateRecords(-2, 1003, block.data());  // two records before the file and one after
  for (std::int64_t i = 0; i < 1003; ++i) {
    const double single = e.EvaluateRecord(i - 2);
    const double fromBlock = block[static_cast<std::size_t>(i)];
    // Logarithms of negative scores or weights give NaN, which has to be matched by kind and not
    // by equality.
    if (std::isnan(single)) {
      EXPECT_TRUE(std::isnan(fromBlock)) << "record " << i - 2;
    } else {
      EXPECT_EQ(fromBlock, single) << "record " << i - 2;
    }
  }
}

// The texts cover what a block could get wrong: a constant with no variable, a variable used
// twice, chained relations, left-to-right subtraction, and a divisor that is zero in some records
// of a block, as age - 3 is when age is 3.
INSTANTIATE_TEST_SUITE_P(Expressions, DatasetBlockEvaluation,
                         ::testing::Values("(age >= 10) * (sex = 1) * (score > 100)", "age / sex + w % 2",
                                           "-age^2 - 2^-w * score", "log(score) - log10 w", "not_missing(age) + sex",
                                           "1 < w < score", "age * -sex", "10 / (age - 3)", "3", "w - w",
                                           "(age <> 0) = (sex <= 1)", "2 - age - sex - w"));

TEST(DatasetExpression, BlockEvaluationReportsDivisionByZero) {
  PeopleData p(kPeople);
  DatasetExpression e(&p.data);
  ASSERT_TRUE(e.Parse("10 / w"));
  double values[6];
  e.EvaluateRecords(0, 6, values);
  // A zero divisor spoils its own record alone: record 5 is still computed as 10 / -1.25 = -8. The
  // error stays readable after the whole block.
  EXPECT_EQ(values[4], kMissing);
  EXPECT_EQ(values[5], -8.0);
  EXPECT_EQ(e.GetErrorCode(), ExpressionParser::kDivideByZero);
  EXPECT_EQ(e.GetErrorPosition(), 3u);
  // Records 0 to 3 have nonzero weights, so this call ends with code 0; the error state describes
  // the latest call and does not accumulate.
  e.EvaluateRecords(0, 4, values);
  EXPECT_EQ(e.GetErrorCode(), 0);
  EXPECT_EQ(values[0], 10 / 1.5);
  EXPECT_TRUE(DatasetExpression::IsTrue(values[0]));
  EXPECT_FALSE(DatasetExpression::IsTrue(0.0));
  EXPECT_FALSE(DatasetExpression::IsTrue(kMissing));
  ASSERT_FALSE(e.Parse("10 / "));
  // After a failed parse the block is filled with missing, so values from the previous call do not
  // linger in the buffer, and the syntax error is kept.
  e.EvaluateRecords(0, 6, values);
  EXPECT_EQ(values[3], kMissing);
  EXPECT_EQ(e.GetErrorCode(), ExpressionParser::kSyntaxError);
}

TEST(DatasetExpression, ComputeNeedsAnExistingTarget) {
  PeopleData p(kPeople);
  DatasetExpression e(&p.data);
  // A return of 0 means nothing was computed. Unlike names inside the expression, the target is
  // not folded to upper case, so "tb" does not find TB.
  EXPECT_EQ(e.ComputeIntoVariable("NEW", "age"), 0);
  EXPECT_EQ(e.ComputeIntoVariable("tb", "age"), 0);  // the target's name is exact
  // An evaluator without a data set can be made, but it has no targets and no variable names to
  // bind.
  DatasetExpression none(nullptr);
  EXPECT_EQ(none.ComputeIntoVariable("TB", "1"), 0);
  EXPECT_FALSE(none.Parse("x"));
}

TEST(DatasetExpression, ComputedRandomColumnsRepeatWithTheSeed) {
  PeopleData p(kPeople);
  DatasetExpression e(&p.data);
  e.SeedRandom(7);
  ASSERT_EQ(e.ComputeIntoVariable("TD", "rand(age)"), 1);
  // Seeded alike, the reference must yield the column's values in record order, which also
  // requires that computing a column makes one draw per record with a known age and none
  // beforehand.
  RandomSource reference(7);
  for (std::int64_t r = 0; r < 6; ++r) {
    // Record 3's age is missing: no draw is made for it.
    const double expected = r == 3 ? kMissing : reference.Unit();
    EXPECT_EQ(p.data.GetValue(r, 6), expected) << "record " << r;
  }
}

}  // namespace
}  // namespace qv
