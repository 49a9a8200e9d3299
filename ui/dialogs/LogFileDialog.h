#pragma once

#include <QFileDialog>
#include <QString>
#include <optional>

#include "ui/rules/sheets/AdvancedPageRules.h"
#include "ui/rules/dialogs/LogFileChoiceRules.h"

namespace qv {

class Prompter;

// The save dialog in which the estimation log file is chosen. Accepting a name runs
// LogFileChoiceRules' check inside the dialog: a new file is written, an existing one asks
// whether to overwrite or append, and one that cannot be written is refused; the dialog
// stays open until a name passes or the user cancels. Qt's own dialog is used rather than
// the desktop's, so that the check runs before the dialog closes.
class LogFileDialog : public QFileDialog {
  Q_OBJECT

 public:
  explicit LogFileDialog(Prompter& prompter, QWidget* parent = nullptr);

  // Runs the dialog modally: the chosen path and how it is written, nothing when the
  // user cancels. This is the Advanced Parameters page's log-file dialog.
  static std::optional<AdvancedPageRules::LogChoice> Choose(Prompter& prompter, QWidget* parent = nullptr);

  // How the accepted file is written (LogFileChoiceRules::Mode); kNone until a name
  // passes the check.
  int Mode() const { return mode_; }
  // The name that passed the check; empty until one has.
  const QString& ChosenPath() const { return chosen_; }

 public slots:
  // The user accepts the name in the file-name box (Save, or Enter).
  void accept() override;

 private:
  Prompter& prompter_;
  int mode_ = LogFileChoiceRules::kNone;
  QString chosen_;
};

}  // namespace qv
