#pragma once

#include <QDialog>
#include <QTableView>
#include <functional>
#include <memory>
#include <optional>

#include "ui/rules/dialogs/TTestsRules.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qv {

class Prompter;
class StatModel;
class Table;
class TableGridCtrl;

// "Compare to...": an outside value for the selected estimate, with its kind (an
// estimate with small df, an estimate by the normal approximation, a known constant),
// its standard error and degrees of freedom where the kind has them.
class CompareToDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CompareToDialog(Prompter& prompter, QWidget* parent = nullptr);
  // What OK accepted; nothing before.
  const std::optional<CompareToChoice>& Choice() const { return choice_; }

  QLineEdit* LabelEdit() const { return label_; }
  QRadioButton* KindButton(int kind) const { return kinds_[kind]; }
  QLineEdit* ValueEdit() const { return value_; }
  QLineEdit* StandardErrorEdit() const { return standardError_; }
  QLineEdit* DfEdit() const { return df_; }
  QLabel* StandardErrorCaption() const { return standardErrorCaption_; }
  QLabel* DfCaption() const { return dfCaption_; }
  QPushButton* OkButton() const { return ok_; }

 public slots:
  void accept() override;

 private:
  int Kind() const;
  void ShowFieldsOfKind();

  Prompter& prompter_;
  QLineEdit* label_;
  QRadioButton* kinds_[3];
  QButtonGroup* kindGroup_;
  QLineEdit* value_;
  QLabel* standardErrorCaption_;
  QLineEdit* standardError_;
  QLabel* dfCaption_;
  QLineEdit* df_;
  QPushButton* ok_;
  std::optional<CompareToChoice> choice_;
};

// The comparisons made so far, one row each; rows whose p is within the alpha in force
// are pale yellow.
class TTestResultListCtrl : public QTableView {
  Q_OBJECT

 public:
  TTestResultListCtrl(TTestsRules& rules, QWidget* parent = nullptr);
  // Shows the rules' comparisons again and scrolls the last into view.
  void SetComparisons();

 private:
  class Model;
  Model* model_;
};

// "Perform T-Tests" on a completed run: its result table as a grid whose estimate cells
// are compared by clicking, all at once, or with an outside number; OK writes the
// comparisons to the run's output channel through `writeTable`.
class TTestsDialog : public QDialog {
  Q_OBJECT

 public:
  TTestsDialog(StatModel& run, Prompter& prompter, std::function<void(Table&)> writeTable,
               QWidget* parent = nullptr);
  ~TTestsDialog() override;

  TTestsRules& Rules() { return *rules_; }
  TableGridCtrl* Grid() const { return grid_; }
  TTestResultListCtrl* ResultList() const { return results_; }
  QLineEdit* AlphaEdit() const { return alpha_; }
  QCheckBox* BonferroniBox() const { return bonferroni_; }
  QLineEdit* CountEdit() const { return count_; }
  QPushButton* CompareAllButton() const { return compareAll_; }
  QPushButton* CompareToButton() const { return compareTo_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 public slots:
  void accept() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Layout();
  void Refresh();
  void CompareTo();

  Prompter& prompter_;
  std::unique_ptr<TTestsRules> rules_;
  TableGridCtrl* grid_;
  TTestResultListCtrl* results_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QLineEdit* alpha_;
  QLabel* alphaCaption_;
  QCheckBox* bonferroni_;
  QLineEdit* count_;
  QPushButton* compareAll_;
  QLabel* orCompareTo_;
  QPushButton* compareTo_;
};

}  // namespace qv
