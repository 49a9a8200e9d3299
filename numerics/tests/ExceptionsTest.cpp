/*
 * Checks how the exception classes shorten, keep and copy out their message text, and that a
 * handler for their common root catches them. Text meets two limits: the maximum length of its
 * class when the exception is built, and the caller's buffer size when it is copied out.
 */
#include "numerics/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qv {
namespace {

TEST(Exceptions, MatrixMessageIsCutToTheBufferWithTheRestZeroed) {
  const CExceptionMatrix e("GaussJ-Singular Matrix-2: The data will not support estimation of this model",
                           CExceptionMatrix::kSingular);
  char buffer[16];
  std::memset(buffer, 'X', sizeof buffer);
  unsigned help = 77;
  EXPECT_TRUE(e.GetErrorMessage(buffer, 10, &help));
  // Of the 10 bytes offered, 9 hold text and the last holds the terminator.
  EXPECT_STREQ(buffer, "GaussJ-Si");
  for (int i = 9; i < 10; ++i) EXPECT_EQ(buffer[i], '\0');
  EXPECT_EQ(buffer[10], 'X');  // nothing written past the given size
  // The help argument is left alone: 77 was put there before the call.
  EXPECT_EQ(help, 77u);
  // kSingular has the value 0, so a zero code does not mean that there was no error.
  EXPECT_EQ(e.GetCode(), 0);

  char big[200];
  std::memset(big, 'X', sizeof big);
  e.GetErrorMessage(big, sizeof big);
  EXPECT_EQ(std::string(big), e.Message());
  // Starting at the terminator, the whole remainder of the 200 bytes must be zero.
  for (std::size_t i = e.Message().size(); i < sizeof big; ++i) ASSERT_EQ(big[i], '\0');
}

TEST(Exceptions, MessagesAreLimitedToTheirClassLengths) {
  const std::string longText(400, 'm');
  const QvException q(longText);
  EXPECT_EQ(q.Message().size(), 255u);
  const ZOKAException z(longText);
  EXPECT_EQ(std::strlen(z.GetMessage()), 198u);

  char small[10];
  q.GetErrorMessage(small, sizeof small);
  EXPECT_EQ(std::string(small), std::string(9, 'm'));
  char large[1000];
  q.GetErrorMessage(large, sizeof large);
  EXPECT_EQ(std::string(large), std::string(255, 'm'));

  const QvException shortOne("Bad x in routine betai");
  // The buffer still holds the 255 characters of the copy before, so a missing terminator would
  // show.
  shortOne.GetErrorMessage(large, sizeof large);
  EXPECT_STREQ(large, "Bad x in routine betai");
}

// Every exception of the system reaches a catcher of the common root, the way the run
// worker catches them, with its text intact.
TEST(Exceptions, AllShareTheRootTheRunWorkerCatches) {
  auto caught = [](auto&& thrower) -> std::string {
    try {
      thrower();
    } catch (const Exception& e) {
      // Large enough for the longest QvException text, 255 characters, and its terminator.
      char buffer[256];
      e.GetErrorMessage(buffer, sizeof buffer);
      return buffer;
    }
    return "nothing caught";
  };
  EXPECT_EQ(caught([] { throw CExceptionMatrix("tqli Cannot factor matrix", 4); }),
            "tqli Cannot factor matrix");
  EXPECT_EQ(caught([] { throw QvException("Unable to invert D2 matrix"); }),
            "Unable to invert D2 matrix");
  EXPECT_EQ(caught([] { throw ZOKAException("TKeySet::HashInsert mem alloc failure"); }),
            "TKeySet::HashInsert mem alloc failure");
  EXPECT_EQ(caught([] { FatalError("PRODUCT ... Row/Col Sizes Mismatch"); }),
            "PRODUCT ... Row/Col Sizes Mismatch");
}

TEST(Exceptions, FatalErrorThrowsInsteadOfEndingTheProcess) {
  // This line is what fails if FatalError returns normally; the block below only compares the
  // text.
  EXPECT_THROW(FatalError("memory allocation error"), FatalErrorException);
  try {
    FatalError("Invalid codecount in starting values");
  } catch (const FatalErrorException& e) {
    EXPECT_STREQ(e.what(), "Invalid codecount in starting values");
  }
}

}  // namespace
}  // namespace qv
