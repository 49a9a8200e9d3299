#include "ui/shell/QtShellWindows.h"

#include <QMessageBox>
#include <QString>

#include "app/ShellMessages.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "ui/rules/shell/GuiMessages.h"
#include "ui/shell/QtText.h"

namespace qv {

QtShellWindows::~QtShellWindows() { delete progress_.data(); }

void QtShellWindows::OpenProgressWindow(std::string_view title, std::string_view text) {
  CloseProgressWindow();
  progress_ = new RunProgressDialog(title, [this] {
    if (onCancel_) onCancel_();
  }, parent_);
  progress_->SetStatusText(text);
  progress_->show();
}

void QtShellWindows::ShowProgressText(std::string_view text) {
  if (progress_) progress_->SetStatusText(text);
}

void QtShellWindows::CloseProgressWindow() {
  if (!progress_) return;
  // The scheduler may close the window from inside its own Cancel button's handler
  // (an abandoned run), so it goes once control is back in the event loop.
  progress_->hide();
  progress_->deleteLater();
  progress_ = nullptr;
}

int QtShellWindows::WriteTable(Table& table, int channel, int flags) {
  return output_ != nullptr ? output_->WriteTable(table, channel, flags) : -1;
}

int QtShellWindows::DisplayResults(int channel) {
  if (output_ == nullptr) return kNothingToDisplay;
  const int shown = output_->DisplayResults(channel);
  if (shown != kCannotShowFile) return shown;
  // The desktop found no program for the file. The user is told which file it is, so
  // that it can still be opened by hand, and the failure counts as reported, as the
  // output viewer's own do.
  const OutputChannel* shownChannel = output_->FindChannel(channel);
  const std::string file = shownChannel != nullptr ? shownChannel->GetPath().string() : std::string();
  prompter_.ShowMessage(FormatOutputMessage(shell_messages::kCannotShowResults, {file}));
  return kDisplayed;
}

void QtShellWindows::ShowRunFigure(qvBaseModel&, int) {
  // Figure windows come with the graphics windows; until then the figures stay with the
  // completed run.
}

DocumentViews::SaveAnswer QtShellWindows::AskSaveChanges(std::string_view question) {
  const auto answer = QMessageBox::question(parent_, ToQt(gui_messages::kProgramName), ToQt(question),
                                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                            QMessageBox::Yes);
  if (answer == QMessageBox::Yes) return SaveAnswer::kSave;
  if (answer == QMessageBox::No) return SaveAnswer::kDiscard;
  return SaveAnswer::kCancel;
}

}  // namespace qv
