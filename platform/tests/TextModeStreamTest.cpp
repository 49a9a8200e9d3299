/*
 * Checks that the stream turns line feeds into pairs of carriage return and line feed on their way
 * to a target stream, with the same result for single characters and whole blocks.
 */
#include "platform/TextModeStream.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qv {
namespace {

TEST(CrLfOStream, EveryLineBreakBecomesCrLf) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"a\tb\t\n", "a\tb\t\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"no break", "no break"},
      {"\n<TR>\n", "\r\n<TR>\r\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream target;
    {
      CrLfOStream out(target);
      out << c.in;
      out.flush();
    }
    EXPECT_EQ(target.str(), c.out) << "input: " << c.in;
  }
}

TEST(CrLfOStream, SingleCharactersAndLongRunsAgree) {
  std::ostringstream byChar, byBlock;
  std::string text;
  // Index 0 and each 37th after it is a line break, 136 in all, so the output has 5136 characters.
  for (int i = 0; i < 5000; ++i) text += (i % 37 == 0) ? '\n' : static_cast<char>('a' + i % 26);
  {
    CrLfOStream a(byChar);
    for (char c : text) a.put(c);
    CrLfOStream b(byBlock);
    // No flush follows: the output must have reached both targets by the time the scope ends.
    b.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  EXPECT_EQ(byChar.str(), byBlock.str());
  std::string expected;
  for (char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(byBlock.str(), expected);
}

}  // namespace
}  // namespace qv
