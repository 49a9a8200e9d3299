#pragma once

// Scripted windows and procedures for the tests of the document, the run lists and the
// scheduler.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/RunScheduler.h"
#include "app/UserInterface.h"
#include "data/store/VirtualRecordArray.h"
#include "estimation/output/OutputManager.h"
#include "estimation/output/Prompter.h"
#include "estimation/run/BaseModel.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Table.h"
#include "numerics/TableWriter.h"
#include "platform/Events.h"

namespace qv::test {

// A table as the plain-text channel writes it (TAB-delimited).
inline std::string TableText(Table& table) {
  TableWriter writer;
  writer.SetDelimiter('\t');
  writer.SetTable(&table);
  std::ostringstream out;
  writer.WriteAll(out);
  writer.SetTable(nullptr);
  return out.str();
}

// Answers Yes/No questions as scripted; remembers every message and question in order.
// An unexpected question fails the test.
class ShellPrompter : public Prompter {
 public:
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  std::deque<bool> answers;

  void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
  bool AskYesNo(std::string_view question) override {
    questions.emplace_back(question);
    if (answers.empty()) {
      ADD_FAILURE() << "unexpected question: " << question;
      return false;
    }
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  int AskOverwrite(std::string_view, std::string_view) override {
    ADD_FAILURE() << "unexpected output-exists dialog";
    return kCancel;
  }
};

// Returns the scripted paths in turn, nothing once they run out.
class ShellChooser : public FileChooser {
 public:
  std::deque<std::optional<std::filesystem::path>> answers;
  int asked = 0;
  std::optional<std::filesystem::path> ChooseSaveFile(std::string_view, std::string_view,
                                                      std::string_view) override {
    ++asked;
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// The windows of the scheduler, scripted. Every call is logged in order and must come
// from the thread that made the object (the user-interface thread). Tables go to a
// real output manager when one is given, else they are kept as text.
class ScriptedUi : public UserInterface {
 public:
  ShellPrompter prompter;
  std::vector<std::string> log;
  std::vector<std::string> progressTexts;  // every text the progress window showed
  std::vector<std::string> tables;         // the text of every table written
  std::vector<int> tableChannels;
  std::string progressTitle;
  bool progressOpen = false;
  int writeResult = 0;    // 0: the channel asked for; else this result
  int displayResult = 0;  // what DisplayResults answers
  OutputChannelWriter* output = nullptr;
  int figureHelpId = 0;
  std::thread::id owner = std::this_thread::get_id();

  void OpenProgressWindow(std::string_view title, std::string_view text) override {
    CheckThread();
    EXPECT_FALSE(progressOpen) << "a second progress window";
    progressOpen = true;
    progressTitle = title;
    progressTexts.emplace_back(text);
    log.push_back("open progress");
  }
  void ShowProgressText(std::string_view text) override {
    CheckThread();
    EXPECT_TRUE(progressOpen);
    progressTexts.emplace_back(text);
    log.push_back("progress");
  }
  void CloseProgressWindow() override {
    CheckThread();
    EXPECT_TRUE(progressOpen);
    progressOpen = false;
    log.push_back("close progress");
  }
  Prompter& GetPrompter() override {
    CheckThread();
    return prompter;
  }
  int WriteTable(Table& table, int channel, int flags) override {
    CheckThread();
    EXPECT_EQ(flags, kAppendOutput);
    log.push_back("write " + std::to_string(channel));
    tables.push_back(TableText(table));
    tableChannels.push_back(channel);
    if (output != nullptr) return output->WriteTable(table, channel, flags);
    return writeResult != 0 ? writeResult : channel;
  }
  int DisplayResults(int channel) override {
    CheckThread();
    log.push_back("display " + std::to_string(channel));
    if (output != nullptr) return output->DisplayResults(channel);
    return displayResult;
  }
  void ShowRunFigure(qvBaseModel&, int helpContextId) override {
    CheckThread();
    figureHelpId = helpContextId;
    log.push_back("figure");
  }
  void InvalidateMainWindow() override { CheckThread(); }

 private:
  void CheckThread() const { EXPECT_EQ(std::this_thread::get_id(), owner) << "the window was reached from another thread"; }
};

// The document's windows, scripted.
class ScriptedViews : public DocumentViews {
 public:
  int updates = 0;
  int queueRefreshes = 0;
  int completedRefreshes = 0;
  int queueRows = -1;
  int extractPosts = 0;
  int transferNotInstalled = 0;
  std::vector<std::string> saveQuestions;
  std::deque<SaveAnswer> saveAnswers;

  void UpdateAllViews() override { ++updates; }
  void RefreshQueueForm() override { ++queueRefreshes; }
  void RefreshCompletedForm() override { ++completedRefreshes; }
  int GetQueueFormRowCount() const override { return queueRows; }
  void ShowTransferNotInstalled() override { ++transferNotInstalled; }
  bool PostExtractCommand() override {
    ++extractPosts;
    return true;
  }
  SaveAnswer AskSaveChanges(std::string_view question) override {
    saveQuestions.emplace_back(question);
    if (saveAnswers.empty()) {
      ADD_FAILURE() << "unexpected save question";
      return SaveAnswer::kCancel;
    }
    const SaveAnswer answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
  }
};

// A procedure whose run does what the test scripts, on the worker thread. Gates let the
// test hold the run at known points.
class ScriptedProcedure : public qvBaseModel {
 public:
  enum class Ending {
    kFinish,           // final status, run state 1, result 0
    kForgetState,      // returns without marking the run finished
    kWaitForCancel,    // waits until cancelled, then ends aborted (status stays)
    kThrowStd,         // throws std::runtime_error(text)
    kThrowInt,         // throws a bare int
    kThrowStoreError,  // throws the record store's failure with `storeCode`
    kFailQuietly,      // failure flag without an abort status
  };

  struct Script {
    Ending ending = Ending::kFinish;
    std::string text = "Done";               // final status or exception text
    std::uint32_t storeCode = 0;
    std::vector<std::string> liveMessages;   // each set, then the run waits at its gate
    bool holdBeforeEnd = false;              // waits at `endGate` before it ends
  };

  explicit ScriptedProcedure(Script script, std::atomic<int>* deletions = nullptr)
      : script_(std::move(script)), deletions_(deletions) {
    table_.GetRow(0).GetCell(0)->SetText("Scripted result");
    table_.GetRow(1).GetCell(0)->SetDouble(1.23456789);
  }
  ~ScriptedProcedure() override {
    if (deletions_ != nullptr) ++*deletions_;
  }

  // --- what the test sees and drives -----------------------------------------------
  RunSpec spec;
  ManualResetEvent endGate;
  std::deque<std::unique_ptr<ManualResetEvent>> liveGates;
  std::atomic<int> begun{0};
  std::atomic<bool> live{false};

  // --- the procedure --------------------------------------------------------------
  std::int16_t Run() override {
    if (!script_.liveMessages.empty()) live.store(true);
    for (std::size_t i = 0; i < script_.liveMessages.size(); ++i) {
      SetStatus(script_.liveMessages[i], 0);
      liveGates[i]->Wait();
    }
    if (script_.holdBeforeEnd) endGate.Wait();
    switch (script_.ending) {
      case Ending::kFinish:
        SetStatus(script_.text, 0);
        live.store(false);
        SetRunState(1);
        return 0;
      case Ending::kForgetState:
        return 0;
      case Ending::kWaitForCancel:
        while (GetAbortCode() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (script_.holdBeforeEnd) endGate.Wait();
        live.store(false);
        SetRunState(1);
        return 2;
      case Ending::kThrowStd:
        throw std::runtime_error(script_.text);
      case Ending::kThrowInt:
        throw 42;
      case Ending::kThrowStoreError:
        throw RecordStoreError(script_.storeCode, "store");
      case Ending::kFailQuietly:
        SetFailed(1);
        SetRunState(1);
        return -1;
    }
    return 0;
  }
  void BeginRun() override { ++begun; }
  bool GetReady() const override { return spec.GetReady() != 0; }
  void ClearReady() override { spec.ClearReady(); }
  bool HasResults() const override { return true; }
  std::string GetTitle() const override { return "Scripted Procedure"; }
  std::string GetShortName() const override { return "Scripted"; }
  RunSpec* GetSpec() override { return &spec; }
  Table& GetResultTable() override { return table_; }
  OutputChannel* GetOutputChannel() override { return channel_; }
  void SetOutputChannel(OutputChannel* channel) override { channel_ = channel; }

  // Prepares the gates of the live messages; call before the run starts.
  void ArmLiveGates() {
    for (std::size_t i = 0; i < script_.liveMessages.size(); ++i) liveGates.push_back(std::make_unique<ManualResetEvent>());
  }

 private:
  Script script_;
  std::atomic<int>* deletions_;
  Table table_{4, 2};
  OutputChannel* channel_ = nullptr;
};

// Ticks until the predicate holds; false when it has not after 60 seconds.
inline bool TickUntil(RunScheduler& scheduler, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    scheduler.Tick();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// The lines of a table the user interface was handed, CR LF or LF ended.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace qv::test
