/*
 * Checks how parsed dictionary text becomes tests, formats and variables in a database, and which
 * messages a faulty dictionary gives. Text goes through the parser to a sequence list, which a
 * builder then applies to an in-memory target while writing problems to a log; the tests compare
 * both the target and the log with expected values. Reading adds to the target directly, while
 * updating hands back changed variables for the caller to apply. The update tests therefore first
 * read a small dictionary, whose test and two variables they then refer to. One test runs a real
 * database on a dictionary file instead, and a few call the builder's checks and factories without
 * any text.
 */
#include "data/database/DictionaryBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/database/EADDatabase.h"
#include "data/items/Item.h"
#include "data/items/PolytomousItems.h"
#include "data/language/DictionaryParser.h"
#include "data/store/Metadata.h"
#include "tests/support/LanguageTestSupport.h"

namespace qv {
namespace {

using test::LogMessages;
using test::TextInput;
using test::WithFolder;

// The database side of the actions: a variable dictionary and a map of tests.
class FakeDatabase : public DictionaryTarget {
 public:
  CMetadata& GetMetadata() override { return metadata; }
  CTest* FindTest(int id) override { return tests.Find(id); }
  // Follows the contract the builder relies on: the result is the id of the stored test, or 0 when
  // the id is taken and replacing is not allowed. On refusal the caller's pointer is left
  // untouched. On success it is moved from, which is why the id is read before the move.
  int AddTest(std::unique_ptr<CTest>& test, bool replace) override {
    const int id = test->GetId();
    if (tests.Find(id) != nullptr && !replace) return 0;
    tests.SetAt(static_cast<std::uint32_t>(id), std::move(test));
    return id;
  }

  CMetadata metadata;
  CTestMap tests;
};

// Dictionaries name their data file relative to their folder, which holds data.dat.
class DictionaryBuilderTest : public ::testing::Test {
 protected:
  // The dictionaries here place variables as far as column 13 although this line has ten digits,
  // so the tests need the file to exist, not to hold matching records.
  void SetUp() override { folder_.Add("data.dat", "1234567890\n"); }

  // Turns text into sequences and hands their ownership to the caller, since the parser dies on
  // return. The parser must report nothing: a syntax slip in a test's text would otherwise pass
  // for a problem found by the builder.
  std::unique_ptr<CSequenceList> Parse(const std::string& text) {
    CDictionaryParser parser;
    // FILE clauses give bare names such as data.dat, so without this folder the parser could not
    // tie them to the scratch copy.
    parser.SetBaseFolder(folder_.path());
    auto input = TextInput(text);
    parser.Parse(input.get(), nullptr);
    EXPECT_TRUE(parser.IsClean()) << test::LogText(*parser.GetLog());
    return parser.DetachSequenceList();
  }

  // Reads the dictionary into the database; the messages of the actions.
  std::vector<std::string> Read(const std::string& text, bool expectSuccess) {
    return Read(text, expectSuccess, database_);
  }
  // Runs parser and builder on a database of the caller's choice, for tests that need a fresh one
  // per dictionary. The sequence list is held in a local so that it outlives the builder's work on
  // it.
  std::vector<std::string> Read(const std::string& text, bool expectSuccess, FakeDatabase& database) {
    auto list = Parse(text);
    ParseLog log;
    DictionaryBuilder builder(&database, &log);
    EXPECT_EQ(builder.ReadSequences(*list), expectSuccess) << text;
    // The error count follows messages, not lines of text. A message may span two lines, as the
    // one for a file that cannot be opened does, and then gives two strings in the returned vector
    // but counts once.
    EXPECT_EQ(builder.GetErrorCount(), log.GetMessageCount());
    return Messages(log);
  }

  // Each action's message is written as "\n...\n" and a line feed: one text per
  // message, without those line feeds.
  static std::vector<std::string> Messages(const ParseLog& log) {
    std::vector<std::string> messages;
    for (const auto& line : LogMessages(log)) {
      // The line feeds around a message show up as empty entries; dropping them lets the tests
      // list just the visible text.
      if (!line.empty()) messages.push_back(line);
    }
    return messages;
  }

  test::ScratchFolder folder_;
  // Shared by the reads and updates within one test. The framework builds a new fixture object for
  // each test, so nothing carries over from one test to the next.
  FakeDatabase database_;
};

// The order matters: tests and formats come before the variables that name them, because
// references are looked up when the variable is built. The variables mix the ways to give columns
// (a range, a start with LENGTH, and OFFSET with LENGTH), and the five items use one model each.
const char* const kDictionary = R"(
FILE = "data.dat" LRECL = 80
TEST "Mathematics" ID = 1 SCALE = 50 LOCATION = 250 CUTSCORES = -1, 0.5
  SUBTEST "Algebra" ID = 1 SCALE = 10 LOCATION = 100 WEIGHT = 0.4
  SUBTEST "Geometry" ID = 2 CUTSCORES = 1
FORMAT YESNO 0 = "No" 1 = "Yes"
VARIABLES STUDENT 1-4 TYPE = D LABEL = "Student id"
W 5 LENGTH = 3 TYPE = R DESIGN = WEIGHT_ROLE F = "%8.3f"
SEX OFFSET = 8 LENGTH = 1 TYPE = B FORMAT = yesno
I1 9-9 TYPE = B ONTEST = 1 ONSUBTEST = 1 IRM = 3PL SCALE = 1.0 IPA = 1.2 IPB = -0.5 IPC = 0.2
I2 10-10 TYPE = B ONTEST = 1 ONSUBTEST = 1 IRM = 3PN IPA = 0.8 IPB = 0.1 IPC = 0.15 OMITTED = 9
I3 11-11 TYPE = B ONTEST = 1 ONSUBTEST = 2 IRM = PCL IPA = 1 IPB = 0.3 IPD1 = -0.4 IPD2 = 0.4
I4 12-12 TYPE = B ONTEST = 1 ONSUBTEST = 2 IRM = GRN IPA = 1.1 IPB = 0 IPD1 = -1 IPD2 = 0 IPD3 = 1
I5 13-13 TYPE = B ONTEST = 1 ONSUBTEST = 2 IRM = GRL SCALE = 1 IPA = 0.9 IPB = 0.2 IPD1 = 0.5 OMITTED = 7
)";

TEST_F(DictionaryBuilderTest, BuildsTestsFormatsVariablesAndEveryItemModel) {
  EXPECT_TRUE(Read(kDictionary, true).empty());
  const CMetadata& m = database_.metadata;
  // The dictionary names the file without a folder, so this full path shows that the parser's base
  // folder was put in front.
  EXPECT_EQ(m.GetDataFilePath(), folder_.path() / "data.dat");
  EXPECT_EQ(m.GetRecordWidth(), 80);

  // The test and its subtests.
  CTest* test = database_.FindTest(1);
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->GetName(), "Mathematics");
  EXPECT_EQ(test->GetScale(), 50.0f);
  EXPECT_EQ(test->GetLocation(), 250.0f);
  EXPECT_EQ(test->GetCutscores(), (std::vector<double>{-1, 0.5}));
  ASSERT_EQ(test->Subtests().GetCount(), 2);
  const CSubtest* algebra = test->FindSubtest(1);
  const CSubtest* geometry = test->FindSubtest(2);
  ASSERT_NE(algebra, nullptr);
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(algebra->GetName(), "Algebra");
  EXPECT_EQ(algebra->GetTestId(), 1);
  EXPECT_EQ(algebra->GetScale(), 10.0f);
  EXPECT_EQ(algebra->GetLocation(), 100.0f);
  EXPECT_EQ(algebra->GetWeight(), 0.4f);
  EXPECT_EQ(geometry->GetName(), "Geometry");
  EXPECT_EQ(geometry->GetCutscores(), (std::vector<double>{1}));

  // The format.
  ASSERT_EQ(m.GetFormatCount(), 1);
  const ValueLabelFormat* yesno = m.GetFormat(0);
  EXPECT_EQ(yesno->GetName(), "YESNO");
  ASSERT_NE(yesno->Lookup(0), nullptr);
  EXPECT_EQ(*yesno->Lookup(0), "No");
  EXPECT_EQ(*yesno->Lookup(1), "Yes");

  // Plain variables: columns kept from 0, types and widths, the other clauses.
  ASSERT_EQ(m.GetVariableCount(), 8);
  struct Plain {
    const char* name;
    char type;
    int width;
    int first;
    int last;
  };
  // Columns are written from 1 but kept from 0 with an inclusive end: W starts at 5 with LENGTH 3,
  // so it covers 5 to 7 and is kept as 4 to 6. OFFSET also counts from 1, so SEX at 8 is kept as
  // 7. Width is the storage size, not the number of columns: STUDENT takes four columns but is
  // stored in 8 bytes as type D, and the dictionary's R becomes F with 4 bytes.
  const Plain plains[] = {{"STUDENT", 'D', 8, 0, 3}, {"W", 'F', 4, 4, 6}, {"SEX", 'B', 1, 7, 7}};
  for (int i = 0; i < 3; ++i) {
    const CVariable* v = m.GetVariable(i);
    EXPECT_EQ(v->GetName(), plains[i].name);
    EXPECT_EQ(v->GetKind(), 0);
    EXPECT_EQ(v->GetType(), plains[i].type) << plains[i].name;
    EXPECT_EQ(v->GetWidth(), plains[i].width) << plains[i].name;
    EXPECT_EQ(v->GetStartColumn(), plains[i].first) << plains[i].name;
    EXPECT_EQ(v->GetEndColumn(), plains[i].last) << plains[i].name;
  }
  EXPECT_EQ(m.GetVariable(0)->GetLabel(), "Student id");
  EXPECT_EQ(m.GetVariable(1)->GetDesignFlags(), design_flags::kWeight);
  EXPECT_EQ(m.GetVariable(1)->GetPrintFormat(), "%8.3f");
  EXPECT_EQ(m.GetVariable(2)->GetFormatIndex(), 0);  // "yesno" names YESNO, case aside
  EXPECT_EQ(m.GetVariable(0)->GetFormatIndex(), -1);

  // The items: class, membership, parameters.
  const auto* i1 = dynamic_cast<const item3pl*>(m.GetVariable(3));
  const auto* i2 = dynamic_cast<const item3pn*>(m.GetVariable(4));
  const auto* i3 = dynamic_cast<const itempcl*>(m.GetVariable(5));
  const auto* i4 = dynamic_cast<const itemgrn*>(m.GetVariable(6));
  const auto* i5 = dynamic_cast<const itemgrl*>(m.GetVariable(7));
  // Stops the test if an item was built as another class, since a failed cast gives null and the
  // pointers are used below.
  ASSERT_TRUE(i1 && i2 && i3 && i4 && i5);
  // The class codes in dictionary order: 3PL 101, 3PN 102, PCL 103, GRN 105 and GRL 106. There is
  // no item class for 104.
  const int kinds[] = {101, 102, 103, 105, 106};
  const int subtests[] = {1, 1, 2, 2, 2};
  for (int i = 0; i < 5; ++i) {
    const auto* it = dynamic_cast<const item*>(m.GetVariable(3 + i));
    EXPECT_EQ(it->GetKind(), kinds[i]);
    EXPECT_EQ(it->GetOnTest(), 1);
    EXPECT_EQ(it->GetOnSubtest(), subtests[i]);
    EXPECT_EQ(it->GetType(), 'B');
    // The items sit in columns 9 to 13, which are kept as 8 to 12.
    EXPECT_EQ(it->GetStartColumn(), 8 + i);
  }
  EXPECT_FLOAT_EQ(i1->GetA(), 1.2f);
  EXPECT_FLOAT_EQ(i1->GetB(), -0.5f);
  EXPECT_FLOAT_EQ(i1->GetC(), 0.2f);
  EXPECT_EQ(i1->GetScale(), 1.0f);
  // I1 has no OMITTED clause, so it gets the default code 8; I2 and I5 override it with 9 and 7.
  EXPECT_EQ(i1->GetOmittedCode(), 8);
  EXPECT_FLOAT_EQ(i2->GetC(), 0.15f);
  EXPECT_EQ(i2->GetOmittedCode(), 9);
  // The number of steps comes from the IPD clauses given. I3 has IPD1 and IPD2, hence two steps,
  // and with them one category more than steps.
  EXPECT_EQ(i3->GetSteps(), 2);
  EXPECT_EQ(i3->GetCategories(), 3);
  EXPECT_FLOAT_EQ(i3->GetIpd()[0], -0.4f);
  EXPECT_FLOAT_EQ(i3->GetScale(), 1.7f);  // no SCALE: the logistic default
  EXPECT_EQ(i4->GetSteps(), 3);
  EXPECT_FLOAT_EQ(i4->GetA(), 1.1f);
  EXPECT_EQ(i5->GetSteps(), 1);
  EXPECT_EQ(i5->GetScale(), 1.0f);
  EXPECT_EQ(i5->GetOmittedCode(), 7);
}

TEST_F(DictionaryBuilderTest, EveryProblemIsOneMessage) {
  const std::string file = "FILE \"data.dat\"\n";
  const std::string test = "TEST \"T\" ID = 1 SUBTEST \"S\" ID = 1\n";
  struct Case {
    std::string text;
    std::vector<std::string> messages;
  };
  // Each dictionary breaks one rule. Limits are tried just past the edge: LRECL 1024001 is one
  // byte too long, and a variable of three columns from 2147483647 would end at 2147483649, beyond
  // a 32-bit int. An unknown subtest gives the same message as an unknown test, and an item placed
  // before its test fails because the test does not exist yet when the item is checked.
  const Case cases[] = {
      {"V 1-1 TYPE = B", {"You must specify the path and name of the file containing the data: FILE=<name>"}},
      {"FILE \"nosuch.dat\" V 1-1 TYPE = B",
       {"Unable to open file $D/nosuch.dat.  ", "Please be sure the file exists and is not in use by another program."}},
      {"FILE \"data.dat\" LRECL = 1024001", {"Fixed length records may not exceed 1024000 bytes per record"}},
      {file + "V 5 LENGTH = 0 TYPE = B", {"Variable V: Variable must be in more than zero columns"}},
      {file + "V 5-3 TYPE = B", {"Variable V: Column end is before column start"}},
      {file + "V TYPE = B", {"Variable V: You must indicate the beginning column position"}},
      {file + "V 2147483647 LENGTH = 3 TYPE = B", {"Variable V: Column position is out of range"}},
      {file + "V 1-1", {"Variable V: Must specify storage type of variable (B,R,or D)"}},
      {file + "V 1-1 TYPE = X", {"Variable V: Valid storage types include {B,R,or D}"}},
      {file + test + "I 1-1 TYPE = D ONTEST = 1 ONSUBTEST = 1 IRM = 3PL IPA = 1 IPB = 0 IPC = 0",
       {"Variable I is a test item.  All test items must be stored in a single column, with a storage type of B "}},
      // A FORMAT sequence cannot follow a variable directly (FORMAT is one of its
      // clauses); here the test ends the variable.
      {file + "V 1-1 TYPE = B FORMAT = YN " + test + "FORMAT YN 1 = \"Y\"",
       {"Variable V: Unknown format YN.  Make sure that the format is defined before the variable"}},
      {file + "I 1-1 TYPE = B ONTEST = 1 ONSUBTEST = 1 IRM = 3PL IPA = 1 IPB = 0 IPC = 0\n" + test,
       {"Variable I: Must identify the id of an existing test.  Make sure that the test is defined before the "
        "variable"}},
      {file + test + "I 1-1 TYPE = B ONTEST = 1 ONSUBTEST = 2 IRM = GRN IPA = 1 IPB = 0 IPD1 = 0",
       {"Variable I: Must identify the id of an existing test.  Make sure that the test is defined before the "
        "variable"}},
      {file + "TEST \"T\" ID = 1 SUBTEST \"Zero\" ID = 0",
       {"Subtest Zero: All subtests require a numeric (integer) id greater than zero(you can just make one up)"}},
      {file + "TEST \"T\" ID = 1 SUBTEST \"Negative\" ID = -2",
       {"Subtest Negative: All subtests require a numeric (integer) id greater than zero(you can just make one "
        "up)"}},
      {file + "TEST \"First\" ID = 1 TEST \"Second\" ID = 1", {"Test Second: Another test already has the id 1"}},
      {file + "V 1-1 TYPE = B V 2-2 TYPE = B", {"Variable V already exists."}},
  };
  for (const auto& c : cases) {
    // A new database per case keeps the cases apart. With a shared one, test 1 from an earlier
    // case would satisfy the item that is meant to come before its test, and its id would clash
    // with later tests.
    FakeDatabase database;
    std::vector<std::string> expected;
    // The message about the missing file contains the full path, and the scratch folder is known
    // only at run time, so the placeholder is filled in here.
    for (const auto& m : c.messages) expected.push_back(WithFolder(m, folder_.path()));
    EXPECT_EQ(Read(c.text, false, database), expected) << c.text;
  }
}

// Together with the refusal of 1024001 above, this fixes the limit as inclusive.
TEST_F(DictionaryBuilderTest, LongestRecordIsAccepted) {
  EXPECT_TRUE(Read("FILE \"data.dat\" LRECL = 1024000", true).empty());
  EXPECT_EQ(database_.metadata.GetRecordWidth(), 1024000);
}

TEST_F(DictionaryBuilderTest, AfterAProblemLaterVariablesAreCheckedButNotAdded) {
  // V0 is added before the first problem. V1 fails on its type, V2 is valid but is held back
  // because of V1, and V3 is still checked, so its unknown format is reported in the same run.
  const auto messages = Read(
      "FILE \"data.dat\" V0 1-1 TYPE = B V1 2-2 TYPE = X V2 3-3 TYPE = B V3 4-4 TYPE = B FORMAT = NONE", false);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Variable V1: Valid storage types include {B,R,or D}",
                          "Variable V3: Unknown format NONE.  Make sure that the format is defined before the variable"}));
  ASSERT_EQ(database_.metadata.GetVariableCount(), 1);
  EXPECT_EQ(database_.metadata.GetVariableName(0), "V0");
}

// At the variable limit the reading stops with the limit's message, once: the
// variables after it are neither checked nor reported one by one.
TEST_F(DictionaryBuilderTest, StopsAtTheVariableLimit) {
  // Leaves room for exactly two more variables, so that A and B fit and C is the first to be
  // refused. Names starting with P cannot clash with those in the dictionary.
  for (int i = 0; i < CMetadata::kMaxVariables - 2; ++i) {
    auto v = std::make_unique<CVariable>();
    v->SetName("P" + std::to_string(i));
    ASSERT_EQ(database_.metadata.InsertVariable(v, true), i);
  }
  // C also has an invalid type. Since that type is not reported, the expected messages show that
  // the limit is tested before the variable's own clauses and that D is not reached.
  const auto messages =
      Read("FILE \"data.dat\" A 1-1 TYPE = B B 2-2 TYPE = B C 3-3 TYPE = X D 4-4 TYPE = B", false);
  EXPECT_EQ(messages, (std::vector<std::string>{"Cannot add new variable.",
                                                "The dataset already holds the largest number of variables."}));
  EXPECT_EQ(database_.metadata.GetVariableCount(), CMetadata::kMaxVariables);
  // B took the last free index, so the variables accepted before the stop remain in the target.
  EXPECT_EQ(database_.metadata.GetVariableName(CMetadata::kMaxVariables - 1), "B");
}

// A dictionary file of a million variable lines is refused at the limit with its
// message, without reading the rest.
TEST_F(DictionaryBuilderTest, AMillionVariableLinesAreRefusedAtTheLimit) {
  std::string text = "FILE = \"data.dat\"\nVARIABLES\n";
  // A line takes at most 21 bytes, for example V999999 followed by its 14 bytes of clauses and
  // line feed, so a million lines fit in the reserved space without regrowing the string.
  text.reserve(24'000'000);
  for (int i = 0; i < 1'000'000; ++i) text.append("V").append(std::to_string(i)).append(" 1-1 TYPE = B\n");
  const std::filesystem::path dictionary = folder_.Add("million.dct", text);
  CEADDatabase database;
  std::unique_ptr<ParseLog> log;
  EXPECT_EQ(database.ReadDictionary(dictionary, log), 0);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->GetMessageCount(), 1);
  EXPECT_EQ(LogMessages(*log), (std::vector<std::string>{"Error at line 5003. Cannot add new variable.",
                                                        "The dataset already holds the largest number of variables."}));
  // Unlike the builder used alone, a failed read of a whole dictionary leaves no variables behind,
  // not even those accepted before the limit.
  EXPECT_EQ(database.GetVariableCount(), 0);
}

TEST_F(DictionaryBuilderTest, ChecksOfHandMadeSequences) {
  // Sequences the parser never yields, but another producer might.
  ParseLog log;
  DictionaryBuilder builder(&database_, &log);
  // Has no ID attribute, so no test can be built; the builder returns null and logs a message.
  DictNode noId("T", 0);
  EXPECT_EQ(builder.BuildTest(noId), nullptr);
  // Has a start column but neither an end nor a length. It also lacks a type, yet one message is
  // expected, because the check returns at the first problem it finds.
  DictNode noEnd("V", 7);
  auto offset = std::make_unique<AttributeValue>("OFFSET", 9);
  offset->SetInt(3);
  noEnd.SetAt(std::move(offset));
  CVariable variable;
  EXPECT_FALSE(builder.CheckColumnsAndType(noEnd, variable));
  EXPECT_EQ(Messages(log),
            (std::vector<std::string>{
                "Test T: All tests require a numeric (integer) id (you can just make one up)",
                "Variable V: Must specify end column position (eg., 1-1)"}));
  // Both calls went through the same builder, which counts problems across its methods.
  EXPECT_EQ(builder.GetErrorCount(), 2);
}

// Covers the parameters an item has before any clause sets them. The expected numbers are whole,
// so comparing them exactly is sound whether they are held as float or double.
TEST_F(DictionaryBuilderTest, FactoriesMakeTheClassOfACode) {
  struct Case {
    int code;
    int kind;
    double a;
    double b;
    double c;
  };
  const Case cases[] = {{101, 101, -99, -99, 0}, {102, 102, -99, -99, 0}, {103, 103, -99, -99, 0},
                        {105, 105, -99, -99, 0}, {106, 106, -99, -99, 0}};
  for (const auto& c : cases) {
    auto v = DictionaryBuilder::CreateVariableOfClass(c.code);
    const auto* it = dynamic_cast<const item*>(v.get());
    ASSERT_NE(it, nullptr) << c.code;
    EXPECT_EQ(it->GetKind(), c.kind);
    EXPECT_EQ(it->GetA(), c.a);
    EXPECT_EQ(it->GetB(), c.b);
    EXPECT_EQ(it->GetC(), c.c);
    EXPECT_EQ(it->GetOmittedCode(), 8);
  }
  // The cast to a reference throws if the class is wrong, so a mistake fails the test instead of
  // reading through a null pointer. The temporary object lives until the end of the statement,
  // long enough for the call.
  EXPECT_FLOAT_EQ(dynamic_cast<item3pl&>(*DictionaryBuilder::CreateVariableOfClass(101)).GetScale(), 1.7f);
  EXPECT_FLOAT_EQ(dynamic_cast<itempcl&>(*DictionaryBuilder::CreateVariableOfClass(103)).GetScale(), 1.7f);
  EXPECT_FLOAT_EQ(dynamic_cast<itemgrl&>(*DictionaryBuilder::CreateVariableOfClass(106)).GetScale(), 1.7f);
  // Codes outside the item classes, including the gap at 104, still give an object: a plain
  // variable of kind 0 rather than null.
  for (const int code : {0, 1, 104, 107, -1}) {
    auto v = DictionaryBuilder::CreateVariableOfClass(code);
    EXPECT_EQ(dynamic_cast<item*>(v.get()), nullptr) << code;
    EXPECT_EQ(v->GetKind(), 0) << code;
  }
}

// The copy must get the source's class and model parameters although it is returned as a pointer
// to the base class.
TEST_F(DictionaryBuilderTest, CopyOfAClassKeepsTheModel) {
  item3pl source(1.5f, -0.25f, 0.1f, 9, 1.0f);
  source.SetName("ITEM");
  source.SetLabel("An item");
  auto copy = DictionaryBuilder::CopyVariableOfClass(source);
  const auto* model = dynamic_cast<const item3pl*>(copy.get());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->GetName(), "ITEM");
  EXPECT_EQ(model->GetLabel(), "An item");
  EXPECT_FLOAT_EQ(model->GetA(), 1.5f);
  EXPECT_FLOAT_EQ(model->GetB(), -0.25f);
  EXPECT_FLOAT_EQ(model->GetC(), 0.1f);
  EXPECT_EQ(model->GetOmittedCode(), 9);
  EXPECT_EQ(model->GetScale(), 1.0f);

  const float steps[] = {-0.5f, 0.5f};
  itemgrl graded(1.2f, 0.1f, steps, 2, 8, 1.0f);
  auto gradedCopy = DictionaryBuilder::CopyVariableOfClass(graded);
  const auto* g = dynamic_cast<const itemgrl*>(gradedCopy.get());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetSteps(), 2);
  // Looks at the second step, 0.5, so a copy that kept just the first one would fail.
  EXPECT_FLOAT_EQ(g->GetIpd()[1], 0.5f);

  // A plain variable that carries an item class code becomes an object of that class.
  CVariable plain;
  plain.SetName("P");
  plain.SetKind(101);
  auto promoted = DictionaryBuilder::CopyVariableOfClass(plain);
  ASSERT_NE(dynamic_cast<item3pl*>(promoted.get()), nullptr);
  EXPECT_EQ(promoted->GetName(), "P");

  // Its kind is left at the default, so the copy stays a plain variable and keeps its own type.
  CVariable user;
  user.SetName("U");
  user.SetType('D');
  auto userCopy = DictionaryBuilder::CopyVariableOfClass(user);
  EXPECT_EQ(dynamic_cast<item*>(userCopy.get()), nullptr);
  EXPECT_EQ(userCopy->GetType(), 'D');
}

class DictionaryUpdateTest : public DictionaryBuilderTest {
 protected:
  void SetUp() override {
    DictionaryBuilderTest::SetUp();
    ASSERT_TRUE(Read("FILE \"data.dat\" TEST \"T\" ID = 1 SUBTEST \"S\" ID = 1 "
                     "V 1-1 TYPE = B LABEL = \"old\" "
                     "I 2-2 TYPE = B ONTEST = 1 ONSUBTEST = 1 IRM = 3PL IPA = 1 IPB = 0 IPC = 0.1",
                     true)
                    .empty());
  }

  // Applies the text to the variables already in the database and returns the outcome. The message
  // list is overwritten on each call, so one vector can serve several updates in a test.
  DictionaryBuilder::Update Update(const std::string& text, std::vector<std::string>& messages) {
    auto list = Parse(text);
    ParseLog log;
    DictionaryBuilder builder(&database_, &log);
    auto update = builder.UpdateSequences(*list);
    messages = Messages(log);
    return update;
  }
};

TEST_F(DictionaryUpdateTest, SameStorageReplacesAndNewStorageConverts) {
  std::vector<std::string> messages;
  // Neither variable changes its storage type, so both come back as replacements that keep the
  // existing record offset. Clauses left out, such as the columns, are taken from the existing
  // variable.
  auto update = Update("V LABEL = \"new\" I IRM = 3PL IPA = 2 IPB = 1 IPC = 0.2 ONTEST = 1 ONSUBTEST = 1", messages);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(update.succeeded);
  EXPECT_TRUE(update.conversions.empty());
  ASSERT_EQ(update.replacements.size(), 2u);
  const CVariable& v = *update.replacements[0];
  EXPECT_EQ(v.GetLabel(), "new");
  EXPECT_EQ(v.GetRecordOffset(), database_.metadata.GetVariable(0)->GetRecordOffset());
  EXPECT_EQ(v.GetStartColumn(), 0);  // the columns are the existing variable's
  const auto* it = dynamic_cast<const item3pl*>(update.replacements[1].get());
  ASSERT_NE(it, nullptr);
  EXPECT_FLOAT_EQ(it->GetA(), 2.0f);
  EXPECT_FLOAT_EQ(it->GetC(), 0.2f);
  EXPECT_EQ(it->GetStartColumn(), 1);
  EXPECT_EQ(it->GetRecordOffset(), database_.metadata.GetVariable(1)->GetRecordOffset());

  // Going from B to D raises the width from 1 byte to 8, so the value no longer fits its old
  // place: the variable is listed as a conversion, with record offset -1. Its label is still "old"
  // because the first update returned its variables without storing them in the database.
  update = Update("V TYPE = D", messages);
  EXPECT_TRUE(update.succeeded);
  ASSERT_EQ(update.conversions.size(), 1u);
  EXPECT_EQ(update.conversions[0]->GetType(), 'D');
  EXPECT_EQ(update.conversions[0]->GetWidth(), 8);
  EXPECT_EQ(update.conversions[0]->GetRecordOffset(), -1);
  EXPECT_EQ(update.conversions[0]->GetLabel(), "old");
}

TEST_F(DictionaryUpdateTest, PlainVariableBecomesAnItemOfItsModel) {
  std::vector<std::string> messages;
  // No TYPE is given, so the existing single column of type B is what lets V qualify as an item.
  // The one IPD clause yields one step, and the label carries over although the object's class
  // changes.
  auto update = Update("V IRM = GRN IPA = 1 IPB = 0 IPD1 = 0.5 ONTEST = 1 ONSUBTEST = 1", messages);
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(update.replacements.size(), 1u);
  const auto* it = dynamic_cast<const itemgrn*>(update.replacements[0].get());
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(it->GetKind(), 105);
  EXPECT_EQ(it->GetLabel(), "old");
  EXPECT_EQ(it->GetSteps(), 1);
  EXPECT_EQ(it->GetOnTest(), 1);
}

TEST_F(DictionaryUpdateTest, ProblemsFailTheUpdate) {
  struct Case {
    std::string text;
    std::vector<std::string> messages;
  };
  // The storage message for an update speaks of 3 or fewer columns, where the one for reading
  // speaks of a single column, so the two expected texts are not interchangeable.
  const Case cases[] = {
      {"NOSUCH TYPE = B", {"Variable NOSUCH: Cannot find the variable to update"}},
      {"I TYPE = R",
       {"Variable I is a test item.  All test items must be stored 3 or fewer columns, with a storage type of B "}},
      {"I IRM = 3PL IPA = 1 IPB = 0 IPC = 0 ONTEST = 9 ONSUBTEST = 1",
       {"Variable I: Must identify the id of an existing test.  Make sure that the test is defined before the "
        "variable"}},
      {"V FORMAT = NONE", {"Variable V: Unknown format NONE.  Make sure that the format is defined before the variable"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> messages;
    const auto update = Update(c.text, messages);
    EXPECT_FALSE(update.succeeded) << c.text;
    EXPECT_EQ(messages, c.messages) << c.text;
  }
}

// When reading, a second test with a used id is an error; in an update it takes the place of the
// first. Unlike changed variables, the new test is stored in the database at once.
TEST_F(DictionaryUpdateTest, TestOfTheSameIdIsReplaced) {
  std::vector<std::string> messages;
  const auto update = Update("TEST \"Renamed\" ID = 1 SUBTEST \"S2\" ID = 2", messages);
  EXPECT_TRUE(update.succeeded);
  EXPECT_TRUE(messages.empty());
  ASSERT_NE(database_.FindTest(1), nullptr);
  EXPECT_EQ(database_.FindTest(1)->GetName(), "Renamed");
  // The old test is replaced as a whole, not merged: subtest 1 is gone and just the new subtest 2
  // can be found.
  EXPECT_EQ(database_.FindSubtest(1, 1), nullptr);
  EXPECT_NE(database_.FindSubtest(1, 2), nullptr);
}

}  // namespace
}  // namespace qv
