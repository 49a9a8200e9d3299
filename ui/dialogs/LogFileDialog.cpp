#include "ui/dialogs/LogFileDialog.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <filesystem>
#include <string>

#include "ui/dialogs/AppendOverwriteDialog.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace {

// The dialog's filter in Qt's form, made from the page's "name|patterns|...||" form. The
// patterns are matched with case here, so each is listed in lower case too.
QString QtFilter(std::string_view pairs) {
  QStringList filters;
  const QStringList parts = ToQt(pairs).split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QStringList patterns;
    for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      patterns << pattern;
      if (pattern.toLower() != pattern) patterns << pattern.toLower();
    }
    filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")");
  }
  return filters.join(QStringLiteral(";;"));
}

bool HasWildcard(const QString& name) {
  return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

}  // namespace

LogFileDialog::LogFileDialog(Prompter& prompter, QWidget* parent) : QFileDialog(parent), prompter_(prompter) {
  // Qt's dialog has no read-only box to hide. The overwrite question is ours, asked by the
  // check below, so the dialog's own is turned off.
  setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  setWindowTitle(ToQt(AdvancedPageRules::kLogDialogTitle));
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setDefaultSuffix(ToQt(AdvancedPageRules::kLogDialogExtension));
  setNameFilter(QtFilter(AdvancedPageRules::kLogDialogFilter));
  selectFile(ToQt(AdvancedPageRules::kLogDialogFileName));
}

void LogFileDialog::accept() {
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return;
  const QString name = files.front();
  const QFileInfo info(name);
  // A folder is opened by the dialog itself.
  if (info.isDir()) {
    QFileDialog::accept();
    return;
  }
  // The start name "*.log" is a pattern, not a file to write: the dialog waits for a name.
  if (HasWildcard(info.fileName())) return;

  const std::filesystem::path path(QFile::encodeName(name).toStdString());
  const LogFileChoiceRules::Outcome outcome = LogFileChoiceRules::FileNameOk(
      path, prompter_, [this](std::string_view text) { return AppendOverwriteDialog::Ask(text, this); });
  mode_ = outcome.mode;
  if (!outcome.accept) return;
  chosen_ = name;
  QFileDialog::accept();
}

std::optional<AdvancedPageRules::LogChoice> LogFileDialog::Choose(Prompter& prompter, QWidget* parent) {
  LogFileDialog dialog(prompter, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return AdvancedPageRules::LogChoice{QFile::encodeName(dialog.ChosenPath()).toStdString(), dialog.Mode()};
}

}  // namespace qv
