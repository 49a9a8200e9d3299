#pragma once

#include <QPointer>
#include <functional>
#include <string_view>

#include "app/UserInterface.h"
#include "ui/shell/RunProgressDialog.h"

class QWidget;

namespace qv {

class OutputManager;
class Prompter;

// The windows the scheduler and the document talk to, in Qt: the run progress dialog,
// the message boxes (through the prompter it is given), the output manager's channels,
// and the questions of the document. Until the main window exists there is no queue
// pane, no figure window and no Extract command to post.
class QtShellWindows : public UserInterface, public DocumentViews {
 public:
  QtShellWindows(Prompter& prompter, QWidget* parent = nullptr) : prompter_(prompter), parent_(parent) {}
  ~QtShellWindows() override;
  QtShellWindows(const QtShellWindows&) = delete;
  QtShellWindows& operator=(const QtShellWindows&) = delete;

  // What the progress window's Cancel button does (the scheduler's cancel handler).
  void SetCancelHandler(std::function<void()> handler) { onCancel_ = std::move(handler); }
  // The channels tables are written to; none: nothing can be written.
  void SetOutputManager(OutputManager* output) { output_ = output; }
  // The window that owns the progress dialog and the message boxes.
  void SetParentWidget(QWidget* parent) { parent_ = parent; }
  // The main window's views (its run-list panes), once it exists; null: none.
  void SetFrameViews(DocumentViews* views) { frame_ = views; }

  // The progress dialog of the current run, null when none is open.
  RunProgressDialog* GetProgressDialog() const { return progress_.data(); }

  // --- UserInterface ------------------------------------------------------------------
  void OpenProgressWindow(std::string_view title, std::string_view text) override;
  void ShowProgressText(std::string_view text) override;
  void CloseProgressWindow() override;
  Prompter& GetPrompter() override { return prompter_; }
  int WriteTable(Table& table, int channel, int flags) override;
  // A file the desktop could not open is reported here, naming the file, and answers 0.
  int DisplayResults(int channel) override;
  void ShowRunFigure(qvBaseModel& run, int helpContextId) override;

  // --- DocumentViews ------------------------------------------------------------------
  // Passed on to the main window's views while there is one.
  void UpdateAllViews() override {
    if (frame_ != nullptr) frame_->UpdateAllViews();
  }
  void RefreshQueueForm() override {
    if (frame_ != nullptr) frame_->RefreshQueueForm();
  }
  void RefreshCompletedForm() override {
    if (frame_ != nullptr) frame_->RefreshCompletedForm();
  }
  int GetQueueFormRowCount() const override { return frame_ != nullptr ? frame_->GetQueueFormRowCount() : -1; }
  void InvalidateMainWindow() override {
    if (frame_ != nullptr) frame_->InvalidateMainWindow();
  }
  bool PostExtractCommand() override { return frame_ != nullptr && frame_->PostExtractCommand(); }
  void ShowTransferNotInstalled() override {
    if (frame_ != nullptr) frame_->ShowTransferNotInstalled();
  }
  SaveAnswer AskSaveChanges(std::string_view question) override;

 private:
  Prompter& prompter_;
  QWidget* parent_;
  OutputManager* output_ = nullptr;
  DocumentViews* frame_ = nullptr;
  std::function<void()> onCancel_;
  QPointer<RunProgressDialog> progress_;
};

}  // namespace qv
