#include "ui/rules/dialogs/LogFileChoiceRules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/OutputTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace qv {
namespace {

using Rules = LogFileChoiceRules;
namespace fs = std::filesystem;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Records every question and answers with the scripted button.
struct Question {
  int answer = Rules::kNone;
  std::vector<std::string> asked;
  Rules::AskOverwriteOrAppend Ask() {
    return [this](std::string_view text) {
      asked.emplace_back(text);
      return answer;
    };
  }
};

TEST(LogFileChoiceRules, TheQuestionNamesTheExistingFile) {
  EXPECT_EQ(Rules::ExistingFileText("/home/ana/logs/run 1.log"),
            "File already exists:\r\n/home/ana/logs/run 1.log\r\n\r\nWould you like to overwrite or append?");
}

TEST(LogFileChoiceRules, ANewFileIsAcceptedForWritingAndNotLeftBehind) {
  test::ScratchFolder folder;
  const fs::path path = folder / "new.log";
  test::ScriptedPrompter prompter;
  Question question;
  EXPECT_EQ(Rules::FileNameOk(path, prompter, question.Ask()), (Rules::Outcome{true, Rules::kOverwrite}));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(question.asked.empty());
  EXPECT_TRUE(prompter.messages.empty());
}

TEST(LogFileChoiceRules, AnExistingFileAsksAndTheAnswerIsTheMode) {
  struct Case {
    const char* what;
    int answer;
    Rules::Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"Overwrite", Rules::kOverwrite, {true, Rules::kOverwrite}},
      {"Append", Rules::kAppend, {true, Rules::kAppend}},
      {"Cancel goes back to the chooser", Rules::kNone, {false, Rules::kNone}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder folder;
    const fs::path path = folder.Add("old.log", "first run\n");
    test::ScriptedPrompter prompter;
    Question question;
    question.answer = c.answer;
    EXPECT_EQ(Rules::FileNameOk(path, prompter, question.Ask()), c.outcome);
    EXPECT_EQ(question.asked, std::vector<std::string>{Rules::ExistingFileText(path.string())});
    EXPECT_TRUE(prompter.messages.empty());
    // Checking the file neither cuts it short nor adds to it.
    EXPECT_EQ(Contents(path), "first run\n");
  }
}

TEST(LogFileChoiceRules, AFileThatCannotBeWrittenIsRefusedAndTheChooserStays) {
  struct Case {
    const char* what;
    fs::path name;
  };
  const std::vector<Case> cases = {
      {"new file in a missing folder", fs::path("missing") / "run.log"},
      {"existing folder chosen as the file", "logs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder folder;
    fs::create_directory(folder / "logs");
    test::ScriptedPrompter prompter;
    Question question;
    question.answer = Rules::kAppend;
    EXPECT_EQ(Rules::FileNameOk(folder / c.name, prompter, question.Ask()), (Rules::Outcome{false, Rules::kNone}));
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"File is Unaccessible"});
    EXPECT_TRUE(question.asked.empty());
    EXPECT_FALSE(fs::exists(folder / "missing"));
    EXPECT_TRUE(fs::is_directory(folder / "logs"));
  }
}

}  // namespace
}  // namespace qv
