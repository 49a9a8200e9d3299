/*
 * Parses lists of FILE entries with optional WEIGHT and DCT clauses and compares the resulting
 * sequence list, written out as text, with the expected one, together with the exact log messages.
 * The fixture provides real files in a scratch folder and a data set with one variable, since the
 * parser checks both. Most cases run through one helper, which sets the base folder before
 * parsing, because relative names are resolved against it.
 */
#include "data/language/FileListParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/store/Metadata.h"
#include "tests/support/LanguageTestSupport.h"

namespace qv {
namespace {

using test::Describe;
using test::LogMessages;
using test::TextInput;
using test::WithFolder;

// The list's folder holds run1.dat and run.dct; the data set has a variable W.
class CFileListParserTest : public ::testing::Test {
 protected:
  // The parser tries to open the files it is given, so both must exist on disk before any case
  // runs.
  void SetUp() override {
    folder_.Add("run1.dat");
    folder_.Add("run.dct");
    auto weight = std::make_unique<CVariable>();
    weight->SetName("W");
    weight->SetType('F');
    ASSERT_GE(dataset_.InsertVariable(weight, true), 0);
  }

  struct Case {
    std::string input;
    // An entry is written as name#id{clause@id="value"} and entries are joined by " | ". Empty
    // braces mean that the entry was kept without clauses; an empty string means no entry at all.
    std::string tree;  // "$D" stands for the folder
    std::vector<std::string> messages;
  };

  // A new parser per case keeps messages and entries from leaking into the next one. Parse returns
  // 1 even for faulty input, so problems show in the list and the log, and both must match
  // exactly, order included.
  void Check(const std::vector<Case>& cases, const CMetadata* dataset) {
    for (const auto& c : cases) {
      CFileListParser parser(dataset);
      parser.SetBaseFolder(folder_.path());
      auto input = TextInput(c.input);
      EXPECT_EQ(parser.Parse(input.get(), nullptr), 1);
      // The list is taken out of the parser, while the log is still read from it below.
      auto list = parser.DetachSequenceList();
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(Describe(*list), WithFolder(c.tree, folder_.path())) << c.input;
      std::vector<std::string> messages;
      for (const auto& m : c.messages) messages.push_back(WithFolder(m, folder_.path()));
      EXPECT_EQ(LogMessages(*parser.GetLog()), messages) << c.input;
    }
  }

  test::ScratchFolder folder_;
  CMetadata dataset_;
};

// Keywords match in either case and an unquoted variable name is folded to upper case, so w is
// stored as W. An empty input is a valid, empty list.
TEST_F(CFileListParserTest, EntriesAndTheirClauses) {
  Check(
      {
          {"FILE \"run1.dat\" WEIGHT = w DCT = \"run.dct\"",
           "$D/run1.dat#36{DCT@128=\"$D/run.dct\";WEIGHT@28=\"W\"}",
           {}},
          {"file = \"run1.dat\"\nFILE \"run1.dat\" dct = \"run.dct\"",
           "$D/run1.dat#36{} | $D/run1.dat#36{DCT@128=\"$D/run.dct\"}",
           {}},
          {"", "", {}},
      },
      &dataset_);
}

// A clause with an unusable value is dropped and its entry kept, as with an unknown weight
// variable. A clause without its equal sign drops the whole entry, and the value left behind is
// then reported again where a FILE entry was expected. An entry whose own file cannot be opened is
// dropped too.
TEST_F(CFileListParserTest, ProblemsDropTheClauseOrTheEntry) {
  Check(
      {
          {"FILE \"nosuch.dat\"",
           "",
           {"Checking input file: Cannot open file $D/nosuch.dat",
            "Error at line 1 parsing FILE sequence . Could not open file to read: $D/nosuch.dat"}},
          {"FILE \"run1.dat\" WEIGHT = NOSUCH",
           "$D/run1.dat#36{}",
           {"Error at line 1 parsing FILE sequence . Weight variable not found on data set: NOSUCH"}},
          {"FILE \"run1.dat\" WEIGHT \"W\"",
           "",
           {"Near line 1, error parsing WEIGHT. Expected '='. Received W.",
            "Error at line 1 parsing FILE sequence $D/run1.dat. Problem parsing WEIGHT component.",
            "Error at line 1. FILE entry expected. Got W."}},
          {"FILE \"run1.dat\" DCT = \"nosuch.dct\"",
           "$D/run1.dat#36{}",
           {"Checking input file: Cannot open file $D/nosuch.dct",
            "Error at line 1 parsing FILE sequence . Cannot read DCT file: $D/nosuch.dct"}},
          {"FILE \"run1.dat\" DCT \"run.dct\"",
           "",
           {"Near line 1, error parsing DCT. Expected '='. Received run.dct.",
            "Error at line 1 parsing FILE sequence $D/run1.dat. Problem parsing DCT component.",
            "Error at line 1. FILE entry expected. Got run.dct."}},
          {"FILE run1.dat",
           "",
           {"Error at line 1 parsing FILE sequence . FILE name expected. Received: RUN1.DAT",
            "Error at line 1. FILE entry expected. Got RUN1.DAT."}},
          // A stray word is reported once and skipped up to the next entry.
          {"FILE \"run1.dat\" JUNK MORE \"x\" FILE \"run1.dat\"",
           "$D/run1.dat#36{} | $D/run1.dat#36{}",
           {"Error at line 1. FILE entry expected. Got JUNK."}},
          // WEIGHT after DCT is no part of the entry.
          {"FILE \"run1.dat\" DCT = \"run.dct\" WEIGHT = W",
           "$D/run1.dat#36{DCT@128=\"$D/run.dct\"}",
           {"Error at line 1. FILE entry expected. Got WEIGHT."}},
      },
      &dataset_);
}

// The parser accepts a null data set. The weight clause is then reported and dropped, and the file
// entry stays.
TEST_F(CFileListParserTest, WeightWithoutADataSetIsAnErrorNotACrash) {
  Check({{"FILE \"run1.dat\" WEIGHT = W",
          "$D/run1.dat#36{}",
          {"Error at line 1 parsing FILE sequence . No data set to find the weight variable in: W"}}},
        nullptr);
}

TEST_F(CFileListParserTest, AbsolutePathsStayAsWritten) {
  const std::string absolute = (folder_.path() / "run1.dat").string();
  CFileListParser parser(&dataset_);
  // This folder is deliberately not the file's own: joining it to the absolute name would give a
  // path that cannot be opened, and the log would not be clean.
  parser.SetBaseFolder("/elsewhere");
  auto input = TextInput("FILE \"" + absolute + "\"");
  parser.Parse(input.get(), nullptr);
  EXPECT_TRUE(parser.IsClean());
  ASSERT_EQ(parser.GetSequenceList()->GetCount(), 1);
  EXPECT_EQ(parser.GetSequenceList()->FindById(36)->GetName(), absolute);
}

}  // namespace
}  // namespace qv
