/*
 * Drives the choice of an export's data file and control file through scripted dialog answers,
 * then compares the stored paths with what was offered and which messages were shown. The dialog
 * tests build an ExportChoice, queue paths in the chooser, and call SelectDataFile or
 * SelectControlFile. Answers must be queued before the call, because an empty queue counts as a
 * cancel. The paths lie in a scratch folder on the real disk, since choosing a file also checks
 * that it can be written.
 */
#include "ui/rules/data/ExportDataRules.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Answers with the scripted paths in turn (nothing: cancelled) and remembers what each
// question offered.
class OfferRecordingChooser : public FileChooser {
 public:
  // The defaulted equality lets a test compare whole offers, or a list of them, in one
  // expectation.
  struct Offer {
    std::string title;
    std::string extension;
    std::string name;
    bool operator==(const Offer&) const = default;
  };
  std::vector<Offer> offers;
  // Used from the front, one per question. An empty optional and an exhausted queue both come back
  // as a cancel, so a test that wants a cancel can simply queue nothing.
  std::deque<std::optional<fs::path>> answers;

  std::optional<fs::path> ChooseSaveFile(std::string_view title, std::string_view extension,
                                         std::string_view name) override {
    // Recorded before the queue is looked at, so a cancelled question still shows up in offers.
    // The views are copied into strings because the record is read after the call has returned.
    offers.push_back({std::string(title), std::string(extension), std::string(name)});
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

constexpr const char* kTitle = "Identify file where data will be written";

// The order of the members matters: rules is built from prompter and chooser, and members are
// initialised in the order they are declared, so both must stay above it.
struct ExportChoice {
  test::ScratchFolder folder{"qv-export-choice"};
  test::ShellPrompter prompter;
  OfferRecordingChooser chooser;
  ExportDataRules rules{prompter, chooser};
};

TEST(ExportDataChoice, StartsAsPlainTextWithoutPaths) {
  ExportChoice c;
  EXPECT_EQ(c.rules.GetFormat(), ExportDataRules::kPlainText);
  EXPECT_TRUE(c.rules.GetDataFilePath().empty());
  EXPECT_TRUE(c.rules.GetControlFilePath().empty());
  EXPECT_FALSE(c.rules.IsControlFileEnabled());
}

// The control file is proposed from the data file with the format's extension once; a later
// change of format leaves it.
struct ProposalCase {
  int format;
  const char* control;
};

// Each case gets its own ExportChoice, so no path carries over from one format to the next.
class ControlProposal : public ::testing::TestWithParam<ProposalCase> {};

TEST_P(ControlProposal, FollowsTheFormatWhenTheDataFileIsFirstChosen) {
  ExportChoice c;
  c.rules.SetFormat(GetParam().format);
  c.chooser.answers = {c.folder / "out.csv"};
  c.rules.SelectDataFile();
  EXPECT_EQ(c.rules.GetDataFilePath(), c.folder / "out.csv");
  EXPECT_EQ(c.rules.GetControlFilePath(), c.folder / GetParam().control);
  EXPECT_TRUE(c.rules.IsControlFileEnabled());
  // With no data file chosen yet the name offered is the pattern "*.csv"; the second question
  // below offers "out.csv" instead.
  EXPECT_EQ(c.chooser.offers, (std::vector<OfferRecordingChooser::Offer>{{kTitle, "csv", "*.csv"}}));
  // Switches to a format that is sure to differ: SAS goes to SPSS, the other two go to SAS. In the
  // plain text case a control file proposed anew would become out.sas, so finding out.txt still
  // there shows that the path was kept.
  c.rules.SetFormat(GetParam().format == ExportDataRules::kSas ? ExportDataRules::kSpss : ExportDataRules::kSas);
  EXPECT_EQ(c.rules.GetControlFilePath(), c.folder / GetParam().control);
  // Choosing the data file again offers its name and leaves the control file.
  c.chooser.answers = {c.folder / "again.csv"};
  c.rules.SelectDataFile();
  EXPECT_EQ(c.chooser.offers.back(), (OfferRecordingChooser::Offer{kTitle, "csv", "out.csv"}));
  EXPECT_EQ(c.rules.GetDataFilePath(), c.folder / "again.csv");
  EXPECT_EQ(c.rules.GetControlFilePath(), c.folder / GetParam().control);
  EXPECT_TRUE(c.prompter.messages.empty());
  // Nothing was left on disk by the choosing.
  EXPECT_TRUE(fs::is_empty(c.folder.path()));
}

INSTANTIATE_TEST_SUITE_P(Formats, ControlProposal,
                         ::testing::Values(ProposalCase{ExportDataRules::kSas, "out.sas"},
                                           ProposalCase{ExportDataRules::kSpss, "out.sps"},
                                           ProposalCase{ExportDataRules::kPlainText, "out.txt"}));

// Covers a cancel both before any file is chosen and after. The second half queues one answer for
// three questions, so the last two find the queue empty.
TEST(ExportDataChoice, CancelledChooserKeepsWhatWasThere) {
  ExportChoice c;
  c.rules.SelectDataFile();
  EXPECT_TRUE(c.rules.GetDataFilePath().empty());
  EXPECT_TRUE(c.rules.GetControlFilePath().empty());
  EXPECT_FALSE(c.rules.IsControlFileEnabled());

  c.chooser.answers = {c.folder / "out.csv"};
  c.rules.SelectDataFile();
  c.rules.SelectDataFile();  // cancelled
  EXPECT_EQ(c.rules.GetDataFilePath(), c.folder / "out.csv");
  c.rules.SelectControlFile();  // cancelled
  EXPECT_EQ(c.rules.GetControlFilePath(), c.folder / "out.txt");
  // The format is still plain text, so the control question carries "txt" and the name proposed
  // from out.csv. The cancelled question is recorded too, which is why it is the last offer.
  EXPECT_EQ(c.chooser.offers.back(), (OfferRecordingChooser::Offer{kTitle, "txt", "out.txt"}));
}

// Takes the two choices in the reverse order, control file first, to show that the proposal only
// fills an empty control path: data.csv would otherwise bring data.sps.
TEST(ExportDataChoice, ControlFileWithoutOneYetOffersTheFormatsPattern) {
  ExportChoice c;
  c.rules.SetFormat(ExportDataRules::kSpss);
  c.chooser.answers = {c.folder / "syntax.sps"};
  c.rules.SelectControlFile();
  EXPECT_EQ(c.chooser.offers, (std::vector<OfferRecordingChooser::Offer>{{kTitle, "sps", "*.sps"}}));
  EXPECT_EQ(c.rules.GetControlFilePath(), c.folder / "syntax.sps");
  // A data file chosen now leaves the control file that is there.
  c.chooser.answers = {c.folder / "data.csv"};
  c.rules.SelectDataFile();
  EXPECT_EQ(c.rules.GetControlFilePath(), c.folder / "syntax.sps");
}

// A file that cannot be written is named and the chooser comes back.
TEST(ExportDataChoice, UnwritableFileIsNamedAndTheChooserAsksAgain) {
  ExportChoice c;
  const fs::path nowhere = c.folder / "no-such-folder" / "out.csv";
  // The first path lies in a folder that does not exist and the second is itself a folder, so both
  // are refused; the third can be written. One call to SelectDataFile therefore asks three times
  // and shows two messages.
  c.chooser.answers = {nowhere, c.folder.path(), c.folder / "out.csv"};
  c.rules.SelectDataFile();
  EXPECT_EQ(c.prompter.messages, (std::vector<std::string>{"Unable to open file " + nowhere.string(),
                                                           "Unable to open file " + c.folder.path().string()}));
  EXPECT_EQ(c.chooser.offers.size(), 3u);
  EXPECT_EQ(c.rules.GetDataFilePath(), c.folder / "out.csv");
}

// Checking a file never changes it: an existing file keeps its bytes, a new one is not left.
TEST(ExportDataChoice, CheckingAFileChangesNothingOnDisk) {
  test::ScratchFolder folder("qv-export-check");
  const fs::path existing = folder.Add("kept.csv", "1, 2\n");
  EXPECT_TRUE(ExportDataRules::CanWrite(existing));
  EXPECT_EQ(test::ReadFileBytes(existing), "1, 2\n");
  EXPECT_TRUE(ExportDataRules::CanWrite(folder / "new.csv"));
  EXPECT_FALSE(fs::exists(folder / "new.csv"));
  EXPECT_FALSE(ExportDataRules::CanWrite(folder / "missing" / "x.csv"));
  // A folder is refused even though the path exists, so existence alone is not enough.
  EXPECT_FALSE(ExportDataRules::CanWrite(folder.path()));
}

// Says which of the two files the test chooses itself; a proposed control file does not count
// here.
struct AcceptCase {
  bool data;
  bool control;
};

class AcceptOk : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptOk, NeedsBothPaths) {
  ExportChoice c;
  // The control file goes first so that, with both flags set, c.txt is already in place when the
  // data file is chosen. With data alone, d.csv brings d.txt and Accept still finds both paths.
  if (GetParam().control) {
    c.chooser.answers.push_back(c.folder / "c.txt");
    c.rules.SelectControlFile();
  }
  if (GetParam().data) {
    c.chooser.answers.push_back(c.folder / "d.csv");
    c.rules.SelectDataFile();
  }
  // A data file brings its proposed control file, so the dialog is refused exactly when no
  // data file was chosen.
  const bool accepted = GetParam().data;
  EXPECT_EQ(c.rules.Accept(), accepted);
  EXPECT_EQ(c.prompter.messages,
            accepted ? std::vector<std::string>{}
                     : std::vector<std::string>{"You must specify both a data file and a file for the control statements."});
}

INSTANTIATE_TEST_SUITE_P(Paths, AcceptOk,
                         ::testing::Values(AcceptCase{false, false}, AcceptCase{true, false}, AcceptCase{false, true},
                                           AcceptCase{true, true}));

// Plain numbers are used instead of the named constants, which ties each extension to the number
// itself. The result carries its dot, while the chooser is given the extension without one: ".sps"
// here, "sps" in the offers.
TEST(ExportDataChoice, ExtensionsByFormat) {
  EXPECT_EQ(ExportDataRules::ExtensionOf(1), ".sas");
  EXPECT_EQ(ExportDataRules::ExtensionOf(2), ".sps");
  EXPECT_EQ(ExportDataRules::ExtensionOf(3), ".txt");
}

}  // namespace
}  // namespace qv
