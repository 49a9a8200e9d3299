#include "ui/shell/QtPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include "estimation/output/OutputMessages.h"
#include "ui/rules/shell/GuiMessages.h"
#include "ui/shell/QtText.h"

namespace qv {

void QtPrompter::ShowMessage(std::string_view text) {
  QMessageBox box(QMessageBox::Warning, ToQt(gui_messages::kProgramName), ToQt(text), QMessageBox::Ok, parent_);
  box.exec();
}

bool QtPrompter::AskYesNo(std::string_view question) {
  QMessageBox box(QMessageBox::Question, ToQt(gui_messages::kProgramName), ToQt(question),
                  QMessageBox::Yes | QMessageBox::No, parent_);
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

int QtPrompter::AskOverwrite(std::string_view caption, std::string_view text) {
  namespace om = output_messages;
  QMessageBox box(QMessageBox::Warning, ToQt(caption), ToQt(text), QMessageBox::NoButton, parent_);
  QPushButton* overwrite = box.addButton(ToQt(om::kOverwriteButton), QMessageBox::AcceptRole);
  QPushButton* append = box.addButton(ToQt(om::kAppendButton), QMessageBox::AcceptRole);
  QPushButton* elsewhere = box.addButton(ToQt(om::kNewLocationButton), QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(ToQt(om::kCancelButton), QMessageBox::RejectRole);
  box.setEscapeButton(cancel);
  box.exec();
  const QAbstractButton* pressed = box.clickedButton();
  if (pressed == overwrite) return kOverwrite;
  if (pressed == append) return kAppend;
  if (pressed == elsewhere) return kNewLocation;
  return kCancel;
}

void QtPrompter::SetBusy(bool busy) {
  // The calls nest; the cursor comes back only when the outermost wait ends.
  if (busy) {
    ++busyDepth_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (busyDepth_ > 0) {
    --busyDepth_;
    QApplication::restoreOverrideCursor();
  }
}

std::optional<std::filesystem::path> QtFileChooser::ChooseSaveFile(std::string_view title,
                                                                   std::string_view defaultExtension,
                                                                   std::string_view initialName) {
  QString filter;
  if (!defaultExtension.empty()) filter = QStringLiteral("*.") + ToQt(defaultExtension);
  QFileDialog dialog(parent_, ToQt(title), QString(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  if (!defaultExtension.empty()) dialog.setDefaultSuffix(ToQt(defaultExtension));
  if (!initialName.empty()) dialog.selectFile(ToQt(initialName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

std::optional<std::filesystem::path> QtFileChooser::ChooseOpenFile(std::string_view title,
                                                                   std::string_view defaultExtension,
                                                                   std::string_view initialName) {
  QString filter;
  if (!defaultExtension.empty()) filter = QStringLiteral("*.") + ToQt(defaultExtension);
  QFileDialog dialog(parent_, ToQt(title), QString(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (!defaultExtension.empty()) dialog.setDefaultSuffix(ToQt(defaultExtension));
  // A pattern is no file to open: it only says which files the dialog lists.
  if (!initialName.empty() && initialName.find('*') == std::string_view::npos) dialog.selectFile(ToQt(initialName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

}  // namespace qv
