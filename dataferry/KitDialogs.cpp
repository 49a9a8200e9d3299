// The kit's own dialogs, on Qt: which file in which format, and its yes-or-no questions.

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <string_view>

#include "dataferry/KitPromptFrame.h"

namespace qv {

namespace {

struct FormatChoice {
  const char* filter;
  const char* format;
  bool writable;
};

// The kinds of file the kit reads, and which of them it writes.
constexpr std::array<FormatChoice, 8> kFormats = {{
    {"SPSS data (*.sav)", "sav", true},
    {"SPSS compressed data (*.zsav)", "zsav", false},
    {"SPSS portable file (*.por)", "por", true},
    {"Stata data (*.dta)", "dta", true},
    {"SAS transport file (*.xpt *.tpt)", "xpt", true},
    {"SAS data set (*.sas7bdat)", "sas7bdat", false},
    {"Comma-separated text (*.csv)", "csv", true},
    {"Tab-separated text (*.tsv *.txt)", "tsv", false},
}};

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

bool ChooseKitFileWithDialog(void* hostWindow, bool forOutput, std::string& path, std::string& format) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  auto* parent = static_cast<QWidget*>(hostWindow);
  QStringList filters;
  std::array<const FormatChoice*, kFormats.size()> offered{};
  std::size_t count = 0;
  for (const FormatChoice& choice : kFormats) {
    if (forOutput && !choice.writable) continue;
    filters << QString::fromLatin1(choice.filter);
    offered[count++] = &choice;
  }
  QString selected = filters.front();
  const QString chosen =
      forOutput ? QFileDialog::getSaveFileName(parent, QObject::tr("Export Data"), QString(), filters.join(";;"),
                                               &selected)
                : QFileDialog::getOpenFileName(parent, QObject::tr("Import Data"), QString(), filters.join(";;"),
                                               &selected);
  if (chosen.isEmpty()) return false;
  path = chosen.toStdString();
  format.clear();
  for (std::size_t i = 0; i < count; ++i) {
    if (selected == QString::fromLatin1(offered[i]->filter)) format = offered[i]->format;
  }
  return true;
}

int AskWithDialog(void* hostWindow, std::string_view caption, std::string_view text) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return 0;
  const auto answer = QMessageBox::question(static_cast<QWidget*>(hostWindow), Text(caption), Text(text),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  return answer == QMessageBox::Yes ? 1 : 0;
}

}  // namespace qv
