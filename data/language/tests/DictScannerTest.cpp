#include "data/language/DictScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "data/language/ParseLog.h"
#include "tests/support/LanguageTestSupport.h"

namespace qv {
namespace {

using test::LogMessages;
using test::LogText;
using test::TextInput;

struct Token {
  int code;
  std::string text;
  bool operator==(const Token&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Token& t) { return out << t.code << ":'" << t.text << "'"; }

// Every token up to the end of input (the end itself not included).
std::vector<Token> Tokens(DictScanner& scanner) {
  std::vector<Token> tokens;
  std::string text;
  std::string message;
  for (int guard = 0; guard < 10000; ++guard) {
    const int code = scanner.NextToken(text, message);
    if (code == -2) return tokens;
    tokens.push_back({code, text});
  }
  ADD_FAILURE() << "no end of input";
  return tokens;
}

// A location as "line:column", so that a failed comparison reads plainly.
std::string Place(const SourceLocation& at) { return std::to_string(at.line) + ":" + std::to_string(at.column); }

struct ScanCase {
  const char* input;
  std::vector<Token> tokens;
};

TEST(DictScanner, CutsInputIntoTokens) {
  const ScanCase cases[] = {
      {"ID=5", {{1, "ID"}, {1026, "="}, {512, "5"}}},
      {"LENGTH=-3", {{8, "LENGTH"}, {1026, "="}, {1028, "-"}, {512, "3"}}},
      {"abc", {{128, "ABC"}}},
      {"Test", {{0, "TEST"}}},
      // The run stops at the '-': "1.5E" is neither integer nor real, so it is a word.
      {"1.5E-3", {{128, "1.5E"}, {1028, "-"}, {512, "3"}}},
      {".5 5. 007 1e5", {{1024, ".5"}, {1024, "5."}, {512, "007"}, {1024, "1e5"}}},
      {"3PL 3pn grl", {{29, "3PL"}, {30, "3PN"}, {33, "GRL"}}},
      {"a,b+c", {{128, "A"}, {1030, ","}, {128, "B"}, {1029, "+"}, {128, "C"}}},
      {"\"x, y = z\" ,", {{256, "x, y = z"}, {1030, ","}}},
      {"\"\"", {{256, ""}}},
      {"V_1 x.y", {{128, "V_1"}, {128, "X.Y"}}},
      // Hexadecimal and out-of-range numbers are not numbers of the language.
      {"0x10 1e999", {{128, "0X10"}, {128, "1E999"}}},
      // An integer too large for an int is still a number, a real one.
      {"99999999999", {{1024, "99999999999"}}},
      // Characters that cannot be printed separate tokens like blanks.
      {"A\x01" "B\xC3\xA9" "C", {{128, "A"}, {128, "B"}, {128, "C"}}},
      {"  \t\r\n\n  ", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto input = TextInput(c.input);
    DictScanner scanner(input.get(), nullptr);
    EXPECT_EQ(Tokens(scanner), c.tokens) << c.input;
  }
}

TEST(DictScanner, ReportsUnreadableTokensAndUnterminatedStrings) {
  struct Case {
    const char* input;
    std::vector<Token> tokens;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"A (x) B", {{128, "A"}, {-1, "(x)"}, {128, "B"}}, {"Unrecognized token: (x) on line 1"}},
      {"A\n\"abc\nB", {{128, "A"}, {-1, "abc"}, {128, "B"}}, {"String abc not terminated at end of line."}},
      {"\"abc", {{-1, "abc"}}, {"String abc not terminated at end of file."}},
  };
  for (const auto& c : cases) {
    ParseLog log;
    auto input = TextInput(c.input);
    DictScanner scanner(input.get(), &log);
    EXPECT_EQ(Tokens(scanner), c.tokens) << c.input;
    EXPECT_EQ(LogMessages(log), c.messages) << c.input;
    EXPECT_EQ(log.GetMessageCount(), static_cast<int>(c.messages.size()));
  }
}

TEST(DictScanner, ScannerMessageFollowsTheLineItConcerns) {
  ParseLog log;
  auto input = TextInput("A\n(\nB\n");
  DictScanner scanner(input.get(), &log);
  Tokens(scanner);
  EXPECT_EQ(LogText(log), "<1 A\n<2 (\nUnrecognized token: ( on line 2\n<3 B\n");
}

TEST(DictScanner, SpaceMarkTellsASignFromASignedNumber) {
  auto input = TextInput("-5 - 5");
  DictScanner scanner(input.get(), nullptr);
  std::string text;
  std::string message;
  EXPECT_EQ(scanner.NextToken(text, message), 1028);
  EXPECT_EQ(scanner.NextToken(text, message, true), 512);
  EXPECT_EQ(text, "5");
  EXPECT_EQ(scanner.NextToken(text, message, true), 1031);  // the blank before the '-'
  EXPECT_EQ(text, "   ");
  EXPECT_EQ(scanner.NextToken(text, message), 1028);
  EXPECT_EQ(scanner.NextToken(text, message, true), 1031);
  EXPECT_EQ(scanner.NextToken(text, message, true), 512);  // the mark did not consume the 5
  EXPECT_EQ(scanner.NextToken(text, message, true), -2);
}

TEST(DictScanner, ListsEveryLineOnceWithItsNumber) {
  struct Case {
    const char* input;
    const char* listing;
    int lines;
  };
  const Case cases[] = {
      {"A\nB\nC\n", "<1 A\n<2 B\n<3 C\n", 3},
      {"A\nB", "<1 A\n<2 B\n", 2},  // the last line has no line feed
      {"\n\nA", "<1 \n<2 \n<3 A\n", 3},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    ParseLog log;
    auto input = TextInput(c.input);
    DictScanner scanner(input.get(), &log);
    Tokens(scanner);
    EXPECT_EQ(LogText(log), c.listing) << c.input;
    EXPECT_EQ(scanner.GetLineNumber(), c.lines) << c.input;
    EXPECT_EQ(log.GetMessageCount(), 0);
  }
}

TEST(DictScanner, LongLineIsReadInPiecesButCountedOnce) {
  const std::string word(600, 'W');
  ParseLog log;
  auto input = TextInput(word + "\nB\n");
  DictScanner scanner(input.get(), &log);
  const auto tokens = Tokens(scanner);
  // The word runs on across the cut between the pieces.
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0], (Token{128, word}));
  EXPECT_EQ(tokens[1], (Token{128, "B"}));
  EXPECT_EQ(scanner.GetLineNumber(), 2);
  EXPECT_EQ(LogText(log), "<1 " + std::string(511, 'W') + "\n" + std::string(89, 'W') + "\n<2 B\n");
}

// Words, numbers and quoted texts are kept whole however long they are: two names that
// differ only after their first thousand characters stay two names.
TEST(DictScanner, LongTokensAreKeptWhole) {
  const std::string stem(1500, 'Q');
  const std::string text = std::string(3000, 's') + "t";
  const std::string digits(2000, '7');
  auto input = TextInput(stem + "A " + stem + "B \"" + text + "\" " + digits + ".5 Z");
  DictScanner scanner(input.get(), nullptr);
  const auto tokens = Tokens(scanner);
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[0], (Token{128, stem + "A"}));
  EXPECT_EQ(tokens[1], (Token{128, stem + "B"}));
  EXPECT_EQ(tokens[2], (Token{256, text}));
  EXPECT_EQ(tokens[3].text, digits + ".5");
  EXPECT_EQ(tokens[4], (Token{128, "Z"}));
}

// Where every token begins, as "TEXT@line:column" with the column the byte within its
// line, both counted from 1; the places are worked out by hand from the inputs.
TEST(DictScanner, TokensKnowTheLineAndColumnTheyBeginAt) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> places;
    std::string end;  // where the end of input is reported
  };
  const Case cases[] = {
      {"blank lines and indentation", "\n\n  A B\n", {"A@3:3", "B@3:5"}, "3:0"},
      {"CR LF line ends", "A\r\n\r\n B\r\nC", {"A@1:1", "B@3:2", "C@4:1"}, "4:0"},
      {"a lone CR ends no line", "A\rB", {"A@1:1", "B@1:3"}, "1:0"},
      {"a line of blanks", "A\n   \n\tB", {"A@1:1", "B@3:2"}, "3:0"},
      // A tab and a character that cannot be printed count one byte each; a quoted text
      // begins at its opening quote.
      {"tabs, unprintables and strings", "\tA\x01=\"x y\" 5", {"A@1:2", "=@1:4", "x y@1:5", "5@1:11"}, "1:0"},
      // Columns count on across the pieces a long line is read in (511 bytes each).
      {"beyond the first piece", std::string(600, ' ') + "A\nB", {"A@1:601", "B@2:1"}, "2:0"},
      {"in the third piece of a later line", "X\n" + std::string(1100, ' ') + "Y", {"X@1:1", "Y@2:1101"}, "2:0"},
      {"a word across the cut between pieces", std::string(509, ' ') + "ABCD E\nF",
       {"ABCD@1:510", "E@1:515", "F@2:1"}, "2:0"},
      // The unterminated string leaves its line feed unread; the next token is on line 2.
      {"after an unterminated string", "\"abc\nB", {"abc@1:1", "B@2:1"}, "2:0"},
      {"an empty input", "", {}, "0:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto input = TextInput(c.input);
    DictScanner scanner(input.get(), nullptr);
    std::vector<std::string> places;
    std::string text;
    std::string message;
    for (int guard = 0; guard < 100; ++guard) {
      if (scanner.NextToken(text, message) == -2) break;
      const SourceLocation& at = scanner.GetTokenLocation();
      places.push_back(text + "@" + Place(at));
    }
    EXPECT_EQ(places, c.places);
    EXPECT_EQ(Place(scanner.GetTokenLocation()), c.end);
  }
}

TEST(DictScanner, ANewInputStartsCountingPlacesAgain) {
  auto first = TextInput("A\n" + std::string(600, ' ') + "B");
  DictScanner scanner(first.get(), nullptr);
  Tokens(scanner);
  auto second = TextInput("  C");
  scanner.SetInput(second.get());
  std::string text;
  std::string message;
  EXPECT_EQ(Place(scanner.GetTokenLocation()), "0:0");  // nothing read yet
  ASSERT_EQ(scanner.NextToken(text, message), 128);
  EXPECT_EQ(Place(scanner.GetTokenLocation()), "1:3");
}

// A scanner whose log was taken away still counts a long line once, and its columns on.
TEST(DictScanner, WithoutALogLinesAndColumnsAreCountedAlike) {
  auto input = TextInput(std::string(600, ' ') + "A\nB");
  DictScanner scanner;
  scanner.SetLog(nullptr);
  ASSERT_EQ(scanner.SetInput(input.get()), 1);
  std::string text;
  std::string message;
  ASSERT_EQ(scanner.NextToken(text, message), 128);
  EXPECT_EQ(Place(scanner.GetTokenLocation()), "1:601");
  ASSERT_EQ(scanner.NextToken(text, message), 128);
  EXPECT_EQ(Place(scanner.GetTokenLocation()), "2:1");
  EXPECT_EQ(scanner.GetLineNumber(), 2);
}

TEST(DictScanner, KeywordTableBelongsToTheScanner) {
  DictScanner dictionary;
  DictScanner batch(BatchKeywords());
  EXPECT_EQ(dictionary.KeywordText(38), "F");
  EXPECT_EQ(dictionary.KeywordText(39), "");
  EXPECT_EQ(dictionary.KeywordText(-1), "");
  EXPECT_EQ(batch.KeywordText(45), "FILE");
  EXPECT_EQ(batch.KeywordText(46), "VARCOMP");
  EXPECT_EQ(batch.KeywordText(47), "");

  // The same words scan to each table's own codes, side by side.
  auto first = TextInput("FILE IRM USE");
  auto second = TextInput("FILE IRM USE");
  DictScanner a(first.get(), nullptr);
  DictScanner b(second.get(), nullptr, BatchKeywords());
  EXPECT_EQ(Tokens(a), (std::vector<Token>{{36, "FILE"}, {12, "IRM"}, {128, "USE"}}));
  EXPECT_EQ(Tokens(b), (std::vector<Token>{{45, "FILE"}, {128, "IRM"}, {0, "USE"}}));
}

TEST(DictScanner, SetInputStartsANewListing) {
  ParseLog log;
  DictScanner scanner;
  scanner.SetLog(&log);
  EXPECT_EQ(scanner.SetInput(nullptr), 0);
  auto empty = TextInput("");
  EXPECT_EQ(scanner.SetInput(empty.get()), 0);
  auto first = TextInput("A");  // no line feed at the end
  EXPECT_EQ(scanner.SetInput(first.get()), 1);
  Tokens(scanner);
  auto second = TextInput("B\n");
  EXPECT_EQ(scanner.SetInput(second.get()), 1);
  Tokens(scanner);
  EXPECT_EQ(LogText(log), "<1 A\n<1 B\n");
}

}  // namespace
}  // namespace qv
