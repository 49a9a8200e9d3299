#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;

namespace qv {

class ExportDataRules;

// The modal Export Data dialog over its rules: the package the data are prepared for, and
// the buttons that choose the data file and the control file. OK closes it only when both
// files are set.
class ExportDataDialog : public QDialog {
  Q_OBJECT

 public:
  explicit ExportDataDialog(ExportDataRules& rules, QWidget* parent = nullptr);
  ~ExportDataDialog() override;

  QRadioButton* SasButton() const { return sas_; }
  QRadioButton* SpssButton() const { return spss_; }
  QRadioButton* PlainTextButton() const { return plainText_; }
  QPushButton* DataFileButton() const { return dataFile_; }
  QPushButton* ControlFileButton() const { return controlFile_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  QLabel* DataFileLabel() const { return dataPath_; }
  QLabel* ControlFileLabel() const { return controlPath_; }

  void accept() override;

 private:
  void ShowPaths();

  ExportDataRules& rules_;
  QRadioButton* sas_ = nullptr;
  QRadioButton* spss_ = nullptr;
  QRadioButton* plainText_ = nullptr;
  QPushButton* dataFile_ = nullptr;
  QPushButton* controlFile_ = nullptr;
  QLabel* dataPath_ = nullptr;
  QLabel* controlPath_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace qv
