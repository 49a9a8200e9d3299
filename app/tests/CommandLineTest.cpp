#include "app/CommandLine.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/BatchProcessor.h"
#include "app/tests/BatchFixtures.h"
#include "app/tests/BatchTestSupport.h"
#include "tests/support/FactoryRegistration.h"
#include "tests/support/LanguageTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(CommandLine, OnlyTheExactExtensionDotQvIsADataset) {
  const std::pair<const char*, bool> cases[] = {
      {"data.qv", true},  {"/a/b/data.qv", true}, {".qv", true},         {"DATA.QV", false},
      {"data.Qv", false}, {"data", false},        {"data.qv.txt", false}, {"data.qvx", false},
  };
  for (const auto& [path, dataset] : cases) EXPECT_EQ(IsDatasetFileName(path), dataset) << path;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
  // The windowed program's starts, each with the dataset it was given ("" for none).
  std::vector<std::string> windowed;
};

// The windowed program's stand-in answers 7, so that its status is seen to pass through.
constexpr int kWindowedStatus = 7;

Outcome RunArguments(const std::vector<std::string>& arguments) {
  std::ostringstream out;
  std::ostringstream err;
  std::vector<std::string> windowed;
  const int status = RunCommandLine(arguments, out, err, [&windowed](const std::optional<fs::path>& dataset) {
    windowed.push_back(dataset ? dataset->string() : std::string());
    return kWindowedStatus;
  });
  return {status, out.str(), err.str(), windowed};
}

TEST(CommandLine, HelpDatasetsAndWrongUse) {
  const Outcome help = RunArguments({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, command_line_messages::kUsage);
  EXPECT_TRUE(help.err.empty());
  EXPECT_TRUE(help.windowed.empty());

  // No argument or a dataset: the windowed program, and nothing said here.
  struct Case {
    std::vector<std::string> arguments;
    std::string dataset;
  };
  for (const Case& c : {Case{{}, ""}, Case{{"x.qv"}, "x.qv"}, Case{{"/data/a b.qv"}, "/data/a b.qv"}}) {
    const Outcome windowed = RunArguments(c.arguments);
    EXPECT_EQ(windowed.status, kWindowedStatus);
    EXPECT_EQ(windowed.windowed, std::vector<std::string>{c.dataset});
    EXPECT_TRUE(windowed.out.empty());
    EXPECT_TRUE(windowed.err.empty());
  }

  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"a.txt", "b.txt"}, std::vector<std::string>{"x.qv", "y.qv"},
        std::vector<std::string>{""}}) {
    const Outcome outcome = RunArguments(wrong);
    EXPECT_EQ(outcome.status, kUsageExitStatus);
    EXPECT_EQ(outcome.err, command_line_messages::kUsage);
    EXPECT_TRUE(outcome.out.empty());
    EXPECT_TRUE(outcome.windowed.empty());
  }
}

// An argument that begins with "-" is an option, never a file: help and version answer on
// the standard output; any other option, or an option beside a file, is a wrong command
// line.
TEST(CommandLine, ArgumentsThatBeginWithADashAreOptions) {
  for (const char* help : {"-h", "--help"}) {
    const Outcome outcome = RunArguments({help});
    EXPECT_EQ(outcome.status, 0) << help;
    EXPECT_EQ(outcome.out, command_line_messages::kUsage) << help;
    EXPECT_TRUE(outcome.err.empty()) << help;
  }
  const Outcome version = RunArguments({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("QV ") + QV_PROJECT_VERSION + "\n");
  EXPECT_TRUE(version.err.empty());
  EXPECT_EQ(ProgramVersion(), QV_PROJECT_VERSION);

  struct Case {
    std::vector<std::string> arguments;
    std::string said;  // what comes before the usage on the standard error
  };
  const std::vector<Case> wrong = {
      {{"--anything"}, "qv: unknown option: --anything\n"},
      {{"-x"}, "qv: unknown option: -x\n"},
      {{"-"}, "qv: unknown option: -\n"},
      {{"-help"}, "qv: unknown option: -help\n"},
      {{"a.txt", "--bogus"}, "qv: unknown option: --bogus\n"},
      {{"--help", "a.txt"}, ""},
      {{"--version", "x.qv"}, ""},
      {{"-h", "--version"}, ""},
  };
  for (const Case& c : wrong) {
    const Outcome outcome = RunArguments(c.arguments);
    EXPECT_EQ(outcome.status, kUsageExitStatus) << c.arguments[0];
    EXPECT_EQ(outcome.err, c.said + std::string(command_line_messages::kUsage)) << c.arguments[0];
    EXPECT_TRUE(outcome.out.empty()) << c.arguments[0];
    EXPECT_TRUE(outcome.windowed.empty()) << c.arguments[0];
  }
  // The usage names the options it answers to.
  const std::string_view usage = command_line_messages::kUsage;
  for (const char* option : {"-h", "--help", "--version"}) EXPECT_NE(usage.find(option), std::string_view::npos) << option;
}

// The terminal hears why a run failed, and hears of a log only when one was written.
TEST(CommandLine, FailuresGoToTheTerminalAndALogIsClaimedOnlyWhenWritten) {
  test::ScratchFolder folder("qv-cmdline-failures");
  ASSERT_TRUE(test::WriteBatchDataset(folder / "data.qv"));
  test::FactoryRegistration registration(test::TestProcedureTable{{}, {}, nullptr}.Builder());
  const auto processing = [](const fs::path& file) {
    return "Processing batch commands \nFrom " + file.string() + ". \n";
  };
  const auto logLine = [](const fs::path& log) { return "Log written to " + log.string() + "\n"; };

  // A step that fails.
  const fs::path pvreg = folder.Add("pvreg.txt", "USE \"data.qv\"\nPROC NAME = PVREG\n");
  Outcome outcome = RunArguments({pvreg.string()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, processing(pvreg) + "Error at line 2. Requested model not supported: PVREG\n" +
                             logLine(folder / "pvreg_log.htm"));

  // A command file that is not there.
  const fs::path absent = folder / "absent.txt";
  outcome = RunArguments({absent.string()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, processing(absent) + "Could not open putative command file: " + absent.string() + "\n" +
                             logLine(folder / "absent_log.htm"));

  // A command file the parser refuses: its messages, as the log lists them.
  const fs::path unparsed = folder.Add("unparsed.txt", "USE \"missing.qv\"\n");
  outcome = RunArguments({unparsed.string()});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(fs::exists(folder / "unparsed_log.htm"));
  EXPECT_EQ(outcome.err, processing(unparsed) + "Attempt to USE file " + (folder / "missing.qv").string() +
                             " failed. File not found.\n" +
                             logLine(folder / "unparsed_log.htm"));

  // No log can be made: the reason, and no claim of a log.
  fs::create_directory(folder / "nolog_log.htm");
  const fs::path nolog = folder.Add("nolog.txt", "USE \"data.qv\"\n");
  outcome = RunArguments({nolog.string()});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, processing(nolog) + "Unable to write log file: " + (folder / "nolog_log.htm").string() + "\n");
}

TEST(CommandLine, ABatchFileRunsAndItsResultBecomesTheExitStatus) {
  test::ScratchFolder folder("qv-cmdline");
  ASSERT_TRUE(test::WriteBatchDataset(folder / "data.qv"));
  test::ProcedureJournal journal;
  test::FactoryRegistration registration(
      test::TestProcedureTable{{{7, test::TestBehaviour::kMean}}, {}, &journal}.Builder());

  const fs::path good = folder.Add("good.txt", "USE \"data.qv\"\nPROC NAME = DESCR DEPENDENT = Y OUTPUT \"out.csv\" DATASET\n");
  const Outcome ran = RunArguments({good.string()});
  EXPECT_EQ(ran.status, 0);
  EXPECT_TRUE(ran.windowed.empty());
  EXPECT_EQ(ran.err, "Processing batch commands \nFrom " + good.string() + ". \nLog written to " +
                         (folder / "good_log.htm").string() + "\n");
  EXPECT_EQ(journal.runs.size(), 1u);
  EXPECT_TRUE(fs::exists(folder / "out.csv"));

  const fs::path bad = folder.Add("bad.txt", "USE \"data.qv\"\nPROC NAME = PVREG\n");
  EXPECT_EQ(RunArguments({bad.string()}).status, 1);

  fs::create_directory(folder / "nolog_log.htm");
  const fs::path nolog = folder.Add("nolog.txt", "USE \"data.qv\"\n");
  EXPECT_EQ(RunArguments({nolog.string()}).status, 2);
}

// The built program on a tiny batch file over a tiny dataset. The program registers the
// shell's real procedure table, so a PROC whose procedure is not built yet fails its
// step; a step without PROCs runs through.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() { EXPECT_TRUE(test::WriteBatchDataset(folder_ / "data.qv")); }

  // Runs `qv name` in the folder, with no display to draw on: a batch run never needs
  // one. The exit status, with the standard output and error kept in out.txt and err.txt.
  int RunProgram(const std::string& name) {
    const std::string command = "cd '" + folder_.path().string() +
                                "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" +
                                std::string(QV_PROGRAM_PATH) + "' '" + name + "' >out.txt 2>err.txt";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  test::ScratchFolder folder_{"qv-program"};
};

TEST_F(ProgramTest, RunsABatchFileWithoutAWindow) {
  folder_.Add("open.bat", "USE \"data.qv\"\n");
  EXPECT_EQ(RunProgram("open.bat"), 0);
  EXPECT_EQ(test::ReadFileText(folder_ / "err.txt"),
            "Processing batch commands \nFrom open.bat. \nLog written to open_log.htm\n");
  EXPECT_EQ(test::ProcessorMessages(test::ReadLogRows(folder_ / "open_log.htm")),
            (std::vector<std::string>{"0|Begin processing commands", "1|Entering Data step",
                                      // The command file was named relative to the
                                      // working folder, and so are its paths.
                                      "1|Using data from data.qv"}));
}

TEST_F(ProgramTest, APROCWithoutItsProcedureFailsTheRun) {
  folder_.Add("pvreg.bat", "USE \"data.qv\"\nPROC NAME = PVREG DEPENDENT = Y OUTPUT \"out.htm\"\n");
  EXPECT_EQ(RunProgram("pvreg.bat"), 1);
  const auto messages = test::ProcessorMessages(test::ReadLogRows(folder_ / "pvreg_log.htm"));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "1|Error at line 2. Requested model not supported: PVREG");
  EXPECT_FALSE(fs::exists(folder_ / "out.htm"));
}

// The level and cut-point tables are built and run; without a subtest there is no
// composite to form, and the run says so.
TEST_F(ProgramTest, ACutTablePROCRunsItsProcedure) {
  for (const char* name : {"TIRNTAB", "VESKTAB"}) {
    SCOPED_TRACE(name);
    const std::string file = std::string(name) + ".bat";
    folder_.Add(file, std::string("USE \"data.qv\"\nPROC NAME = ") + name + " DEPENDENT = Y OUTPUT \"" + name + ".htm\"\n");
    EXPECT_EQ(RunProgram(file), 1);
    const auto messages = test::ProcessorMessages(test::ReadLogRows(folder_ / (std::string(name) + "_log.htm")));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "1|Error at line 2. A composite needs at least one subtest");
    EXPECT_FALSE(fs::exists(folder_ / (std::string(name) + ".htm")));
  }
}

TEST_F(ProgramTest, APROCWithItsProcedureWritesItsTable) {
  folder_.Add("descr.bat", "USE \"data.qv\"\nPROC NAME = DESCR DEPENDENT = Y OUTPUT \"out.htm\"\n");
  EXPECT_EQ(RunProgram("descr.bat"), 0);
  const auto messages = test::ProcessorMessages(test::ReadLogRows(folder_ / "descr_log.htm"));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "1|Running model Robust Descriptive Statistics");
  EXPECT_TRUE(fs::exists(folder_ / "out.htm"));
}

// The built program takes options as options: nothing is read or written for them.
TEST_F(ProgramTest, OptionsWriteNoFile) {
  struct Case {
    const char* option;
    int status;
  };
  for (const Case& c : {Case{"-h", 0}, Case{"--help", 0}, Case{"--version", 0}, Case{"--anything", kUsageExitStatus},
                        Case{"-x", kUsageExitStatus}}) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(RunProgram(c.option), c.status);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder_.path())) files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"data.qv", "err.txt", "out.txt"}));
    if (c.status == 0) {
      EXPECT_TRUE(test::ReadFileText(folder_ / "err.txt").empty());
    } else {
      EXPECT_EQ(test::ReadFileText(folder_ / "err.txt"),
                "qv: unknown option: " + std::string(c.option) + "\n" + std::string(command_line_messages::kUsage));
      EXPECT_TRUE(test::ReadFileText(folder_ / "out.txt").empty());
    }
  }
  RunProgram("--version");
  EXPECT_EQ(test::ReadFileText(folder_ / "out.txt"), std::string("QV ") + QV_PROJECT_VERSION + "\n");
}

TEST_F(ProgramTest, ExitStatusTwoWhenTheLogCannotBeMade) {
  folder_.Add("x.bat", "USE \"data.qv\"\n");
  fs::create_directory(folder_ / "x_log.htm");
  EXPECT_EQ(RunProgram("x.bat"), 2);
  EXPECT_EQ(RunProgram("absent.bat"), 1);
  EXPECT_EQ(RunProgram("--help"), 0);
  EXPECT_EQ(test::ReadFileText(folder_ / "out.txt"), command_line_messages::kUsage);
}

}  // namespace
}  // namespace qv
