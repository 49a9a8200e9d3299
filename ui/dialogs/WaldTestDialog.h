#pragma once

#include <QDialog>
#include <memory>
#include <optional>

#include "ui/rules/dialogs/WaldTestRules.h"

class QPushButton;

namespace qv {

class Prompter;
class StatModel;
class TableGridCtrl;

// "Wald Test" on a completed run: its result table as a grid in which any number of
// estimate cells are chosen; OK tests that the chosen estimates are all zero and keeps
// the result for the caller, which writes it.
class WaldTestDialog : public QDialog {
  Q_OBJECT

 public:
  WaldTestDialog(StatModel& run, Prompter& prompter, QWidget* parent = nullptr);
  ~WaldTestDialog() override;

  // The test OK made; nothing after Cancel, without a choice or when it failed.
  const std::optional<WaldTestOutcome>& Outcome() const { return rules_->GetOutcome(); }
  WaldTestRules& Rules() { return *rules_; }
  TableGridCtrl* Grid() const { return grid_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 public slots:
  void accept() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Layout();

  Prompter& prompter_;
  std::unique_ptr<WaldTestRules> rules_;
  TableGridCtrl* grid_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace qv
