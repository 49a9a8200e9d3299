#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

namespace qv {

class DataSetExtractionRules;
class VariableDropListCtrl;

// The modeless selection window of Extract and Simple Export ("Data Set Extraction"): the
// chosen variables and the chosen tests, each a list the browser's items are dragged onto,
// with "Create Extract" and "Cancel". The window only shows its rules and reports the two
// buttons to its owner, which closes it. In the export variant Enter also finishes; in the
// extraction variant Enter does nothing, so that no keystroke makes the extract by
// accident. Escape and the window's close button never end it behind the owner's back:
// closing it counts as Cancel.
class DataSetExtractionDialog : public QDialog {
  Q_OBJECT

 public:
  DataSetExtractionDialog(DataSetExtractionRules& rules, bool exportVariant, std::function<void()> create,
                          std::function<void()> cancel, QWidget* parent = nullptr);
  ~DataSetExtractionDialog() override;

  VariableDropListCtrl* VariablesList() const { return variables_; }
  VariableDropListCtrl* TestsList() const { return tests_; }
  QPushButton* CreateButton() const { return create_; }
  QPushButton* CancelButton() const { return cancel_; }
  bool IsExportVariant() const { return export_; }
  // Lets go of the rules and the owner before they go; the window does nothing more.
  void Detach();

  QSize sizeHint() const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Create();
  void Cancel();

  DataSetExtractionRules& rules_;
  bool detached_ = false;
  bool export_;
  std::function<void()> onCreate_;
  std::function<void()> onCancel_;
  VariableDropListCtrl* variables_ = nullptr;
  VariableDropListCtrl* tests_ = nullptr;
  QPushButton* create_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace qv
