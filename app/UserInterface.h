#pragma once

#include <filesystem>
#include <string_view>

namespace qv {

class Prompter;
class Table;
class qvBaseModel;

// What the run scheduler asks of the windows. The windowed program answers with its
// progress dialog, message boxes, output manager and figure windows; tests script the
// answers. Every call comes from the user-interface thread: the worker thread of a run
// never reaches this interface.
class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // --- The run progress window (one at most, for the current run) ---------------------
  // Creates and shows the window with the run's title and the first status text.
  virtual void OpenProgressWindow(std::string_view title, std::string_view text) = 0;
  // Shows the window's whole status text after a change, its last line in view.
  virtual void ShowProgressText(std::string_view text) = 0;
  // Destroys the window.
  virtual void CloseProgressWindow() = 0;

  // --- Messages ---------------------------------------------------------------------
  // Message boxes and Yes/No questions.
  virtual Prompter& GetPrompter() = 0;

  // --- Results ----------------------------------------------------------------------
  // Writes a table whole to an output channel (the output manager's WriteTable): the
  // channel number, or -1 when it cannot be written. Flags as the output manager's.
  virtual int WriteTable(Table& table, int channel, int flags) = 0;
  // Shows a channel's file: 0, or the output manager's display failure (shell error
  // code + 1).
  virtual int DisplayResults(int channel) = 0;
  // Opens a figure window on the figures of a finished graphics run, which the window
  // takes from the run; the window's context help id is given.
  virtual void ShowRunFigure(qvBaseModel& run, int helpContextId) = 0;
  // Repaints the main window (the run lists changed).
  virtual void InvalidateMainWindow() {}
};

// What the document asks of its windows: refreshing the views and the run-list panes,
// posting the Extract command, and the save dialog and question of the framework.
class DocumentViews {
 public:
  // The answers of the save question.
  enum class SaveAnswer { kSave, kDiscard, kCancel };

  virtual ~DocumentViews() = default;
  // The database or its metadata changed.
  virtual void UpdateAllViews() {}
  // The pending list changed; the queue pane refreshes itself.
  virtual void RefreshQueueForm() {}
  // The completed list changed.
  virtual void RefreshCompletedForm() {}
  // The number of rows the queue pane shows, -1 when there is no pane.
  virtual int GetQueueFormRowCount() const { return -1; }
  // Repaints the main window.
  virtual void InvalidateMainWindow() {}
  // Posts the Extract command to the main window; true when it was posted.
  virtual bool PostExtractCommand() = 0;
  // Asks whether to save the changed database before it is closed.
  virtual SaveAnswer AskSaveChanges(std::string_view question) = 0;
  // Shows the "Transfer subsystem not installed" dialog.
  virtual void ShowTransferNotInstalled() {}
};

}  // namespace qv
