/*
 * Feeds short dictionary texts to CDictionaryParser and compares two results with expected text:
 * the tree of sequences it built and the messages it logged. Most tests pass a table of cases to
 * Check, which runs ParseDictionary with a new parser per case, so nothing carries over from one
 * input to the next. Tests about line numbers or the order of log lines call ParseDictionary
 * themselves and look at the whole log text, where messages stand between the listed source lines.
 * The list and log ownership test drives a parser directly, because there the state kept between
 * two Parse calls is what counts. The expected strings are exact, down to blanks, so a changed
 * message wording in the parser has to be changed here too.
 */
#include "data/language/DictionaryParser.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/LanguageTestSupport.h"

namespace qv {
namespace {

using test::Describe;
using test::LogMessages;
using test::LogText;
using test::TextInput;

// Owns the tree and the log once they are detached, so both outlive the parser, which is local to
// ParseDictionary.
struct Parsed {
  std::unique_ptr<CSequenceList> list;
  std::unique_ptr<ParseLog> log;
};

// Parse is expected to return 1 even for faulty text: syntax errors show up in the log and in what
// is absent from the tree, not in the return value. Passing a null list makes the parser build its
// own, which is what allows DetachSequenceList to hand one over. With the default empty base
// folder, a relative data file name stays as written.
Parsed ParseDictionary(const std::string& text, const std::filesystem::path& base = {}) {
  CDictionaryParser parser;
  parser.SetBaseFolder(base);
  auto input = TextInput(text);
  EXPECT_EQ(parser.Parse(input.get(), nullptr), 1);
  Parsed parsed{parser.DetachSequenceList(), parser.DetachLog()};
  EXPECT_NE(parsed.list, nullptr);
  EXPECT_NE(parsed.log, nullptr);
  return parsed;
}

// One input with its expected outcome. In the tree text, "x.dat#36{LRECL@37=80}" is a sequence
// named x.dat of type 36 with one entry, LRECL, of type 37 and value 80. An entry can hold a
// sequence in turn, as in "3PL@12=3PL#29{...}", and top-level sequences are joined by " | ".
// Entries stand in the order of their names as text, not in input order: "ID = 1 CUTSCORES = 1"
// gives CUTSCORES first.
struct Case {
  std::string input;
  std::string tree;
  // In the order they were logged; an empty list demands a parse without messages.
  std::vector<std::string> messages;
};

// The checks do not stop at a failure, so one run reports all cases that differ, each labelled
// with its input. Comparing the log's own counter with the number of messages works because these
// messages take one line each; the limit message, tested below, does not.
void Check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto parsed = ParseDictionary(c.input);
    EXPECT_EQ(Describe(*parsed.list), c.tree) << c.input;
    EXPECT_EQ(LogMessages(*parsed.log), c.messages) << c.input;
    EXPECT_EQ(parsed.log->GetMessageCount(), static_cast<int>(c.messages.size())) << c.input;
  }
}

// Ends the top-level "Got <word>" message when the word is a keyword. Other tokens get just a full
// stop there, as in "Got 12.", so the constant brings its own full stop.
const std::string kReserved = ".  Reserved words and symbols cannot be used as Variable names.";

// A dataset holds at most 5,000 variables, so the variable sequence past them ends the
// reading with the limit's message, at its line; the rest of the file is not read (its
// lines are not even listed in the log).
TEST(CDictionaryParser, StopsAtTheVariableLimit) {
  // Has to equal the parser's own limit; the counts and the line number 5003 below are derived
  // from it.
  constexpr int kLimit = 5000;
  // The limit must hold both when VARIABLES opens the variables and when they start with a bare
  // name.
  for (const bool header : {false, true}) {
    SCOPED_TRACE(header ? "VARIABLES before the first" : "names only");
    std::string text = "FILE \"x.dat\"\nFORMAT YESNO 1 = \"Yes\"\n";
    // The thousand variables too many tell a stop from a refusal of single variables: if reading
    // went on, there would be a message for more than the first of them.
    for (int i = 0; i < kLimit + 1000; ++i) {
      text += (i == 0 && header ? "VARIABLES V" : "V") + std::to_string(i) + " 1-1 TYPE = B\n";
    }
    const auto parsed = ParseDictionary(text);
    // The file sequence, the format and the variables that fit.
    ASSERT_EQ(parsed.list->GetCount(), 2 + kLimit);
    // The first variable is on line 3: the one past the limit is on line 5003.
    EXPECT_EQ(LogMessages(*parsed.log),
              (std::vector<std::string>{"Error at line 5003. Cannot add new variable.",
                                        "The dataset already holds the largest number of variables."}));
    // LogMessages yields two entries for the limit, but the log counts them as one message, so the
    // two figures differ here.
    EXPECT_EQ(parsed.log->GetMessageCount(), 1);
    // The "<" and the blank after the number match only the start of a listed line, not digits
    // inside a name such as V5004.
    EXPECT_EQ(LogText(*parsed.log).find("<5004 "), std::string::npos);
  }
  // Exactly at the limit: no message.
  std::string text = "FILE \"x.dat\"\n";
  // V0 to V4999 are exactly 5000 variables; the FILE sequence makes the count 5001.
  for (int i = 0; i < kLimit; ++i) text += "V" + std::to_string(i) + " 1-1 TYPE = B\n";
  const auto parsed = ParseDictionary(text);
  EXPECT_EQ(parsed.list->GetCount(), 1 + kLimit);
  EXPECT_EQ(parsed.log->GetMessageCount(), 0);
}

// A million variable lines: the reading stops at the limit instead of building a
// million sequences.
TEST(CDictionaryParser, AMillionVariableLinesStopAtTheLimit) {
  std::string text = "FILE \"x.dat\"\n";
  // The longest line, "V999999 1-1 TYPE = B" with its line feed, has 21 bytes, so a million lines
  // stay below this size and the text grows without being copied again.
  text.reserve(24'000'000);
  for (int i = 0; i < 1'000'000; ++i) text.append("V").append(std::to_string(i)).append(" 1-1 TYPE = B\n");
  const auto parsed = ParseDictionary(text);
  EXPECT_EQ(parsed.list->GetCount(), 5001);
  EXPECT_EQ(parsed.log->GetMessageCount(), 1);
}

// The '=' after FILE is optional, but LRECL takes an integer, not digits in quotes. A failed FILE
// sequence is dropped whole, and the token it failed on is then read again at the top level. That
// is why 12 and 80 each turn up in a second message.
TEST(CDictionaryParser, DataFileSequence) {
  Check({
      {"FILE \"x.dat\" LRECL = 80", "x.dat#36{LRECL@37=80}", {}},
      {"file = \"x.dat\"", "x.dat#36{}", {}},
      {"FILE 12",
       "",
       {"Error at line 1 parsing FILE sequence . FILE name expected. Received: 12",
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got 12."}},
      {"FILE \"x.dat\" LRECL = \"80\"",
       "",
       {"Near line 1, error parsing LRECL. Expected an integer. Received 80.",
        "Error at line 1 parsing FILE sequence x.dat. Problem parsing LRECL component.",
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got 80."}},
  });
}

TEST(CDictionaryParser, DataFileResolvesAgainstTheDictionarysFolder) {
  // The temporary Parsed lives until the end of the full expression, so its list is still there
  // while Describe reads it. The relative name is appended to the base folder; the absolute one in
  // the next check ignores the folder.
  EXPECT_EQ(Describe(*ParseDictionary("FILE \"data/x.dat\"", "/surveys/2024").list),
            "/surveys/2024/data/x.dat#36{}");
  EXPECT_EQ(Describe(*ParseDictionary("FILE \"/abs/x.dat\"", "/surveys/2024").list), "/abs/x.dat#36{}");
}

// The list of 64 cut scores is the longest the parser accepts. It is built in a loop so that the
// same text plus ", 65" can serve as the first list that is too long.
TEST(CDictionaryParser, TestAndSubtestSequences) {
  std::string cutscores = "TEST \"T\" ID = 1 CUTSCORES = 1";
  for (int i = 2; i <= 64; ++i) cutscores += ", " + std::to_string(i);
  std::string expectedCutscores = "T#0{CUTSCORES@4=1";
  for (int i = 2; i <= 64; ++i) expectedCutscores += "," + std::to_string(i);
  expectedCutscores += ";ID@1=1}";

  // An error in a subtest also costs the test around it, so these trees are empty. After a
  // top-level message the parser skips tokens silently until one can start a sequence: "TEST Math
  // ID = 1" reports ID, but not the '=' or the 1 behind it. A plain word can start a variable,
  // which is how MATH and X become variables without entries. A sign must touch its number: "-1.5"
  // is a value, while "- 1.5" fails at the '-'.
  Check({
      {"TEST \"Math\" ID = 1 SUBTEST \"Algebra\" ID = 1 SCALE = 50 SUBTEST \"Geometry\" ID = 2",
       "Math#0{Algebra@5=Algebra#5{ID@1=1;SCALE@2=50};Geometry@5=Geometry#5{ID@1=2};ID@1=1}",
       {}},
      {"TEST = \"T\" ID = 3 CUTSCORES = -1, 0, 1.5 LOCATION = 250 SCALE = -1.5 WEIGHT = 2",
       "T#0{CUTSCORES@4=-1,0,1.5;ID@1=3;LOCATION@3=250;SCALE@2=-1.5;WEIGHT@28=2}",
       {}},
      {cutscores, expectedCutscores, {}},
      {cutscores + ", 65",
       "",
       {" Maximum number of values 64  exceeded in list of floats.",
        "Error at line 1 parsing TEST sequence T. ",
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got ,."}},
      {"TEST \"Math\" SCALE = 1", "", {"Error at line 1 parsing TEST sequence Math. 'ID' component missing."}},
      {"TEST \"Math\" ID = 1 ID = 2", "", {"Error at line 1 parsing TEST sequence Math. Error redefining ID"}},
      {"SUBTEST \"A\" ID = 1",
       "",
       {"Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got SUBTEST" + kReserved}},
      // A test name must be a string; the word then starts a variable.
      {"TEST Math ID = 1",
       "MATH#7{}",
       {"Error at line 1 parsing TEST sequence . Expected a string naming the test. Got MATH",
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got ID" + kReserved}},
      {"TEST \"T\" ID = 1 SUBTEST \"S\" SCALE = 2",
       "",
       {"Error at line 1 parsing SUBTEST sequence S. 'ID' component missing.",
        "Error at line 1 parsing TEST sequence T. "}},
      {"TEST \"T\" ID = 1 SUBTEST 5",
       "",
       {"Error at line 1 parsing SUBTEST sequence . Expected a string naming the test. Got 5",
        "Error at line 1 parsing TEST sequence T. ",
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got 5."}},
      {"TEST \"T\" ID = 1 SUBTEST \"S\" ID = 1 ID = 2",
       "",
       {"Error at line 1 parsing SUBTEST sequence S. Error redefining ID",
        "Error at line 1 parsing TEST sequence T. "}},
      {"TEST \"T\" ID = 1 SCALE = - 1.5",
       "",
       {"Near line 1, error parsing SCALE. Expected a number. Received -.",
        "Error at line 1 parsing TEST sequence T. ",
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got -."}},
      {"TEST \"T\" ID = 1 CUTSCORES 1",
       "",
       {"Error parsing CUTSCORES. Expected '='.", "Error at line 1 parsing TEST sequence T. ",
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got 1."}},
      {"TEST \"T\" ID = 1 CUTSCORES = 1, X",
       "X#7{}",
       {"Expected float, received X", "Error at line 1 parsing TEST sequence T. "}},
  });
}

TEST(CDictionaryParser, FormatSequences) {
  // The number before '=' becomes the entry's name: whole numbers are written plainly, 2.5 as
  // 2.50000000. So +1 and 1 are the same entry, and the later label replaces the earlier one
  // without a message, unlike a repeated ID in a TEST. A bad first pair ends the format, and its
  // word Y is read again as a variable. A bad later pair also loses the format, but neither B nor
  // the pair after it reaches the top level.
  Check({
      {"FORMAT YESNO 0 = \"No\" 1 = \"Yes\" -9 = \"Missing\"", "YESNO#6{-9@6=\"Missing\";0@6=\"No\";1@6=\"Yes\"}", {}},
      {"FORMAT YESNO 1 = \"Yes\" 2.5 = \"Half\"", "YESNO#6{1@6=\"Yes\";2.50000000@6=\"Half\"}", {}},
      {"format = yn +1 = \"Y\" 1 = \"Again\"", "YN#6{1@6=\"Again\"}", {}},
      {"FORMAT \"YN\" 1 = \"Y\"",
       "",
       {"FORMAT sequence starting at line 1 name missing. Got YN.",
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got YN."}},
      // A format without values; the name after it starts a variable.
      {"FORMAT YN V1 1-1",
       "V1#7{END@1025=1;OFFSET@9=1}",
       {"Error at line 1 parsing FORMAT sequence YN. Expected <value> = <string> "}},
      {"FORMAT YN 1 = Y",
       "Y#7{}",
       {"Near line 1, error parsing . Expected a string. Received Y.",
        "Error at line 1 parsing FORMAT sequence YN. Expected <value> = <string> "}},
      {"FORMAT YN 1 = \"A\" 2 = B 3 = \"C\"",
       "",
       {"Near line 1, error parsing . Expected a string. Received B.", "Error at line 1 parsing FORMAT sequence YN. "}},
      // A sign set apart from its number ends the format.
      {"FORMAT YN 1 = \"A\" - 2 = \"B\"",
       "YN#6{1@6=\"A\"}",
       {"Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got -."}},
  });
}

TEST(CDictionaryParser, VariableSequences) {
  // The location is kept as it was written: "12-14" gives OFFSET 12 and END 14, while "12 LENGTH =
  // 3" gives OFFSET 12 and LENGTH 3 for the same columns. Unquoted names are turned to upper case
  // (v1, b, w), quoted text is not. A faulty location or clause drops the variable, whereas a
  // token that cannot begin a clause, such as ';', merely ends it. In "TYPE = F", F is a keyword,
  // so after failing as a value it is read as a clause of its own and meets the end of input where
  // '=' should be.
  Check({
      {"V1 12-14 TYPE = B", "V1#7{END@1025=14;OFFSET@9=12;TYPE@11=\"B\"}", {}},
      {"VARIABLES v1 12 - 14 type = b", "V1#7{END@1025=14;OFFSET@9=12;TYPE@11=\"B\"}", {}},
      {"V1 12 LENGTH = 3", "V1#7{LENGTH@8=3;OFFSET@9=12}", {}},
      {"V1 OFFSET = 12 LENGTH = 3 TYPE = B", "V1#7{LENGTH@8=3;OFFSET@9=12;TYPE@11=\"B\"}", {}},
      {"V1 1-2 FORMAT = YN TYPE = R DESIGN = w LABEL = \"Label, with = signs\" F = \"%5.2f\" OMITTED = -8",
       "V1#7{DESIGN@27=\"W\";END@1025=2;F@38=\"%5.2f\";FORMAT@6=\"YN\";LABEL@10=\"Label, with = signs\";"
       "OFFSET@9=1;OMITTED@26=-8;TYPE@11=\"R\"}",
       {}},
      {"V1", "V1#7{}", {}},
      {"V1 12 TYPE = B",
       "B#7{}",
       {"Error at line 1. Expected '-' or 'LENGTH', got TYPE",
        "Error near line 1 parsing VARIABLE sequence V1. Error in <OFFSET-LENGTH> information.",
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got TYPE" + kReserved}},
      {"V1 12- LABEL = \"x\"",
       "",
       {"Error at line 1. Expected integer, got LABEL",
        "Error near line 1 parsing VARIABLE sequence V1. Error in <OFFSET-LENGTH> information.",
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got LABEL" + kReserved}},
      {"V1 12 LENGTH 3",
       "",
       {"Near line 1, error parsing LENGTH. Expected '='. Received 3.", "Error at line 1. Expected integer, got 3",
        "Error near line 1 parsing VARIABLE sequence V1. Error in <OFFSET-LENGTH> information.",
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got 3."}},
      {"V1 OFFSET = 1 LABEL = \"x\"",
       "",
       {"Error at line 1. Expected 'LENGTH', got LABEL",
        "Error near line 1 parsing VARIABLE sequence V1. Error in <OFFSET-LENGTH> information.",
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got LABEL" + kReserved}},
      {"V1 OFFSET 1 LENGTH = 1",
       "",
       {"Near line 1, error parsing OFFSET. Expected '='. Received 1.", "Error at line 1. Expected integer, got 1",
        "Error near line 1 parsing VARIABLE sequence V1. Error in <OFFSET-LENGTH> information.",
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got 1."}},
      {"TYPE 1-1",
       "",
       {"Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got TYPE" + kReserved}},
      // A keyword cannot be a value either.
      {"V1 1-1 TYPE = F",
       "",
       {"Near line 1, error parsing TYPE. Expected a name. Received F.",
        "Error near line 1 parsing VARIABLE sequence V1. ",
        "Near line 1, error parsing F. Expected '='. Received .",
        "Error near line 1 parsing VARIABLE sequence V1. "}},
      {"V1 1-1 TYPE = B TYPE = D", "", {"Error near line 1 parsing VARIABLE sequence V1. Multiple definitions for TYPE"}},
      {"V1 1-1 LABEL = X",
       "X#7{}",
       {"Near line 1, error parsing LABEL. Expected a string. Received X.",
        "Error near line 1 parsing VARIABLE sequence V1. "}},
      {"V1 1-1 OMITTED = - 9",
       "",
       {"Near line 1, error parsing OMITTED. Expected an integer. Received -.",
        "Error near line 1 parsing VARIABLE sequence V1. ",
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got -."}},
      {"V1 1-1 ONTEST = 1.5",
       "",
       {"Near line 1, error parsing ONTEST. Expected an integer. Received 1.5.",
        "Error near line 1 parsing VARIABLE sequence V1. ",
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got 1.5."}},
      {"VARIABLES 5",
       "",
       {"Error near line 1 parsing VARIABLE sequence . Expected variable sequence to start with a <name>.",
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got 5."}},
      // A token the scanner cannot read ends the variable, which is kept.
      {"V1 1-1 TYPE = B ;",
       "V1#7{END@1025=1;OFFSET@9=1;TYPE@11=\"B\"}",
       {"Unrecognized token: ; on line 1",
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got ;."}},
  });
}

TEST(CDictionaryParser, ItemModels) {
  // Ends in "IRM = " so that each case supplies the model and its parameters.
  const std::string item = "I 1-1 TYPE = B ONTEST = 1 ONSUBTEST = 2 IRM = ";
  // The model becomes a sequence of its own inside the variable, in an entry of type 12 named
  // after the model. SCALE and OMITTED written after the model go into the model, not the
  // variable. A word the model does not take, such as ONTEST in the first case, ends it and
  // continues the variable. The IPD numbers need not be consecutive: GRN accepts IPD1 followed
  // directly by IPD10.
  Check({
      {"ITEM1 1-1 TYPE = B IRM = 3PL IPA = 1.2 IPB = -0.5 IPC = 0.2 ONTEST = 1 ONSUBTEST = 1",
       "ITEM1#7{3PL@12=3PL#29{IPA@13=1.2;IPB@14=-0.5;IPC@15=0.2};END@1025=1;OFFSET@9=1;ONSUBTEST@35=1;"
       "ONTEST@34=1;TYPE@11=\"B\"}",
       {}},
      {item + "3pl SCALE = 1.0 IPA = 1 IPB = 0 IPC = 0.25 OMITTED = 9",
       "I#7{3PL@12=3PL#29{IPA@13=1;IPB@14=0;IPC@15=0.25;OMITTED@26=9;SCALE@2=1};END@1025=1;OFFSET@9=1;"
       "ONSUBTEST@35=2;ONTEST@34=1;TYPE@11=\"B\"}",
       {}},
      {item + "3PN IPA = 1 IPB = 0 IPC = 0",
       "I#7{3PN@12=3PN#30{IPA@13=1;IPB@14=0;IPC@15=0};END@1025=1;OFFSET@9=1;ONSUBTEST@35=2;ONTEST@34=1;"
       "TYPE@11=\"B\"}",
       {}},
      {item + "PCL SCALE = 1.7 IPA = 1 IPB = 0 IPD1 = -0.5 IPD2 = 0.5",
       "I#7{END@1025=1;OFFSET@9=1;ONSUBTEST@35=2;ONTEST@34=1;"
       "PCL@12=PCL#31{IPA@13=1;IPB@14=0;IPD1@16=-0.5;IPD2@17=0.5;SCALE@2=1.7};TYPE@11=\"B\"}",
       {}},
      {item + "GRN IPA = 1 IPB = 0 IPD1 = 0.3 IPD10 = 2",
       "I#7{END@1025=1;GRN@12=GRN#32{IPA@13=1;IPB@14=0;IPD1@16=0.3;IPD10@25=2};OFFSET@9=1;ONSUBTEST@35=2;"
       "ONTEST@34=1;TYPE@11=\"B\"}",
       {}},
      {item + "GRL SCALE = 1 IPA = 1 IPB = 0 IPD1 = 0.3 OMITTED = 7",
       "I#7{END@1025=1;GRL@12=GRL#33{IPA@13=1;IPB@14=0;IPD1@16=0.3;OMITTED@26=7;SCALE@2=1};OFFSET@9=1;"
       "ONSUBTEST@35=2;ONTEST@34=1;TYPE@11=\"B\"}",
       {}},
  });
}

TEST(CDictionaryParser, ItemModelErrors) {
  // Each item names its test and subtest before IRM, so a failed model also leaves the
  // three membership clauses incomplete.
  const std::string item = "I 1-1 TYPE = B ONTEST = 1 ONSUBTEST = 1 IRM = ";
  // Ends in a blank because the variable's message has no detail of its own here; the reason
  // stands in the model's message before it.
  const std::string vh = "Error near line 1 parsing VARIABLE sequence I. ";
  // Logged when the variable ends, hence after the clause errors but before any top-level message
  // about the token that follows.
  const std::string incomplete = vh + "Requires all or none of 'ONTEST', 'ONSUBTEST', 'IRM'.";
  // The models differ in what they refuse: 3PL takes no IPD1, 3PN no SCALE, and PCL, GRN and GRL
  // no IPC. When a required value is missing, the message names all three, not the one left out.
  // The wording differs as well: GRN and GRL say "Error at line", the others "Error near line".
  // The last case has a valid model and fails just because ONTEST and ONSUBTEST are absent.
  Check({
      {"I 1-1 TYPE = B IRM = 3PL IPA = 1 IPB = 0 ONTEST = 1 ONSUBTEST = 1",
       "",
       {"Error near line 1 parsing IRM 3PL. Missing IPA, IPB, or IPC value (all 3 required).", vh, incomplete}},
      {item + "3PN IPA = 1 IPC = 0",
       "",
       {"Error near line 1 parsing IRM 3PN. Missing IPA, IPB, or IPC value (all 3 required).", vh, incomplete}},
      {item + "PCL IPA = 1 IPB = 0",
       "",
       {"Error near line 1 parsing IRM PCL. Missing IPA, IPB, or IPD1 value (all 3 required).", vh, incomplete}},
      {item + "GRN IPA = 1 IPD1 = 0",
       "",
       {"Error at line 1 parsing IRM GRN. Missing IPA, IPB, or IPD1 value (all 3 required).", vh, incomplete}},
      {item + "GRL IPB = 1 IPD1 = 0",
       "",
       {"Error at line 1 parsing IRM GRL. Missing IPA, IPB, or IPD1 value (all 3 required).", vh, incomplete}},
      {item + "PCL IPA = 1 IPB = 0 IPD1 = 0.5 IPC = 0.1",
       "",
       {"IPC value illegal for PCL.", "Error near line 1 parsing IRM PCL.  Problem with entry IPC", vh, incomplete}},
      {item + "3PL IPA = 1 IPB = 0 IPC = 0 IPD1 = 1",
       "",
       {"IPD1 values illegal for 3PL.", "Error near line 1 parsing IRM 3PL.  Problem with entry IPD1", vh,
        incomplete}},
      {item + "3PN SCALE = 1 IPA = 1 IPB = 0 IPC = 0",
       "",
       {"SCALE values illegal for 3PN.", "Error near line 1 parsing IRM 3PN.  Problem with entry SCALE", vh,
        incomplete}},
      {item + "GRN IPC = 0 IPA = 1 IPB = 0 IPD1 = 0",
       "",
       {"IPC value illegal for GRN.", "Error at line 1 parsing IRM GRN.  Problem with entry IPC", vh, incomplete}},
      // The token after a clause is read also when the clause failed.
      {item + "GRL IPA = 1 IPB = 0 IPD1 = 0 IPC = X",
       "",
       {"IPC value illegal for GRL.", "Near line 1, error parsing IPC. Expected a number. Received X.",
        "Error at line 1 parsing IRM GRL.  Problem with entry IPC", vh, incomplete}},
      {item + "3PL IPA = 1 IPB = 0 IPC = 0 OMITTED = 1.5",
       "",
       {"Near line 1, error parsing OMITTED. Expected an integer. Received 1.5.",
        "Error near line 1 parsing IRM 3PL.  Problem with entry OMITTED", vh, incomplete}},
      // A repeated word fails the model but reading goes on; in PCL it ends the model at
      // once and the word is read again at the top level.
      {item + "3PL IPA = 1 IPA = 2 IPB = 0 IPC = 0",
       "",
       {"Error near line 1 parsing IRM 3PL. Error redefining IPA", vh, incomplete}},
      {item + "PCL IPA = 1 IPA = 2 IPB = 0 IPD1 = 0",
       "",
       {"Error near line 1 parsing IRM PCL. Error redefining IPA", vh, incomplete,
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got IPA" + kReserved}},
      {item + "4PL IPA = 1",
       "4PL#7{}",
       {"Error near line 1. In 'IRM', expected one of '3PL', '3PN', 'PCL', 'GRL', or 'GRN'. Got 4PL.", vh,
        incomplete,
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got IPA" + kReserved}},
      {"I 1-1 ONTEST = 1 ONSUBTEST = 1 IRM 3PL IPA = 1 IPB = 0 IPC = 0",
       "",
       {"Error near line 1. In 'IRM', '=' expected. Got 3PL", vh, incomplete,
        "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got 3PL" + kReserved}},
      {"I 1-1 TYPE = B IRM = 3PL IPA = 1 IPB = 0 IPC = 0", "", {incomplete}},
  });
}

TEST(CDictionaryParser, ErrorInOneVariableLeavesTheOthers) {
  // After "V2 2" the parser needs '-' or LENGTH, so TYPE makes it give up V2. TYPE cannot start a
  // sequence and is reported, '=' is skipped, and B starts a variable, which V3 on the next line
  // ends. The tree therefore still has three sequences, with B in place of V2.
  const auto parsed = ParseDictionary("V1 1-1 TYPE = B\nV2 2 TYPE = B\nV3 3-3 TYPE = B\n");
  EXPECT_EQ(Describe(*parsed.list),
            "V1#7{END@1025=1;OFFSET@9=1;TYPE@11=\"B\"} | B#7{} | V3#7{END@1025=3;OFFSET@9=3;TYPE@11=\"B\"}");
  // Each message follows the line being read when it was written.
  EXPECT_EQ(LogText(*parsed.log),
            "<1 V1 1-1 TYPE = B\n"
            "<2 V2 2 TYPE = B\n"
            "Error at line 2. Expected '-' or 'LENGTH', got TYPE\n"
            "Error near line 2 parsing VARIABLE sequence V2. Error in <OFFSET-LENGTH> information.\n"
            "Error at line 2. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got TYPE" +
                kReserved + "\n<3 V3 3-3 TYPE = B\n");
}

TEST(CDictionaryParser, LineNumberIsWhereThePreviousTokenEnded) {
  // The message about the string on line 3 names line 2, where ID's value ended.
  const auto parsed = ParseDictionary("TEST \"T\"\nID = 1\n\"stray\"\n");
  // The test was complete when the stray string came, so the string ends it without spoiling it.
  EXPECT_EQ(Describe(*parsed.list), "T#0{ID@1=1}");
  EXPECT_EQ(LogText(*parsed.log),
            "<1 TEST \"T\"\n<2 ID = 1\n<3 \"stray\"\n"
            "Error at line 2. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got stray.\n");
}

TEST(CDictionaryParser, UnterminatedStringEndsItsVariable) {
  // The scanner hands over the broken string as an unreadable token with the text abc, so LABEL
  // gets no string and V1 is dropped. Reading resumes on the next line, which leaves V2 whole.
  const auto parsed = ParseDictionary("V1 1-1 LABEL = \"abc\nV2 2-2\n");
  EXPECT_EQ(Describe(*parsed.list), "V2#7{END@1025=2;OFFSET@9=2}");
  // One broken string leads to four messages: from the scanner, the LABEL clause, the variable and
  // the top level, in that order.
  EXPECT_EQ(LogText(*parsed.log),
            "<1 V1 1-1 LABEL = \"abc\n"
            "String abc not terminated at end of line.\n"
            "Near line 1, error parsing LABEL. Expected a string. Received abc.\n"
            "Error near line 1 parsing VARIABLE sequence V1. \n"
            "Error at line 1. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got abc.\n"
            "<2 V2 2-2\n");
}

TEST(CDictionaryParser, AppendsToAGivenListAndKeepsItsOwnOtherwise) {
  // Declared outside the block below so that it outlives the parser; reading it afterwards shows
  // that the parser does not destroy a list it was given.
  CSequenceList given;
  {
    CDictionaryParser parser;
    auto first = TextInput("A 1-1");
    auto second = TextInput("B 2-2");
    parser.Parse(first.get(), &given);
    parser.Parse(second.get(), nullptr);  // goes on with the list in use
    EXPECT_EQ(parser.GetSequenceList(), &given);
    EXPECT_EQ(parser.DetachSequenceList(), nullptr);  // not the parser's to hand over
  }
  EXPECT_EQ(Describe(given), "A#7{END@1025=1;OFFSET@9=1} | B#7{END@1025=2;OFFSET@9=2}");

  // This parser is never given a list, so it creates its own and may hand it over.
  CDictionaryParser parser;
  auto input = TextInput("C 3-3");
  parser.Parse(input.get(), nullptr);
  EXPECT_TRUE(parser.IsClean());
  auto own = parser.DetachSequenceList();
  auto log = parser.DetachLog();
  ASSERT_NE(own, nullptr);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(own->GetCount(), 1);
  // What was handed over is the caller's alone: the next parse starts a new list and log.
  EXPECT_EQ(parser.GetSequenceList(), nullptr);
  EXPECT_EQ(parser.GetLog(), nullptr);
  // The '?' brings two messages, the scanner's for the unreadable token and the parser's at the
  // top level; D is then parsed normally.
  auto again = TextInput("? D 4-4");
  parser.Parse(again.get(), nullptr);
  ASSERT_NE(parser.GetLog(), nullptr);
  EXPECT_EQ(parser.GetLog()->GetMessageCount(), 2);
  EXPECT_EQ(Describe(*parser.GetSequenceList()), "D#7{END@1025=4;OFFSET@9=4}");
  // The detached log and list still hold what the first parse left, although the second one logged
  // two messages and added D.
  EXPECT_EQ(log->GetMessageCount(), 0);
  EXPECT_EQ(own->GetCount(), 1);

  // Reset returns the log the parser goes on with and leaves it without a list, even though the
  // last parse had built one.
  ParseLog* fresh = parser.Reset();
  EXPECT_EQ(parser.GetLog(), fresh);
  EXPECT_EQ(parser.GetSequenceList(), nullptr);
}

TEST(CDictionaryParser, DumpWritesTheTree) {
  const auto parsed = ParseDictionary("TEST \"T\" ID = 4");
  std::ostringstream out;
  // The function passed in turns a type code into its keyword, which is where the "(ID)" after
  // type 1 comes from.
  parsed.list->Dump(out, DictionaryKeywordText);
  EXPECT_EQ(out.str(),
            "\n============= BEGIN SEQUENCE T ============== "
            "\n-- Entry -- Name: ID, Type: 1 (ID) Value(s): 4"
            "\n============= END SEQUENCE T ================\n");
}

}  // namespace
}  // namespace qv
