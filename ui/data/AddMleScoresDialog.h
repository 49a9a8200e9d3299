#pragma once

#include <QDialog>
#include <optional>
#include <string_view>

#include "ui/rules/browser/TestTreeRules.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class Prompter;

// "Add MLE Scores to Database": the names of the score and standard-error variables of a
// subtest's maximum-likelihood scores and the settings of the scoring. The checks are
// MleScoresRules'; OK keeps the choice for the test tree to read.
class AddMleScoresDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AddMleScoresDialog(Prompter& prompter, QWidget* parent = nullptr);

  // The note shown above the fields; empty unless the caller gives one.
  void SetInfoText(std::string_view text);
  const std::optional<MleScoresChoice>& Choice() const { return choice_; }

  QLabel* InfoLabel() const { return info_; }
  QCheckBox* RobustCheck() const { return robust_; }
  QLineEdit* ScoreNameEdit() const { return scoreName_; }
  QLineEdit* SeNameEdit() const { return seName_; }
  QLineEdit* CriterionEdit() const { return criterion_; }
  QLineEdit* IterationsEdit() const { return iterations_; }
  QLineEdit* ResponsesEdit() const { return responses_; }
  QPushButton* OkButton() const { return ok_; }

 public slots:
  void accept() override;

 private:
  Prompter& prompter_;
  QLabel* info_;
  QCheckBox* robust_;
  QLineEdit* scoreName_;
  QLineEdit* seName_;
  QLineEdit* criterion_;
  QLineEdit* iterations_;
  QLineEdit* responses_;
  QPushButton* ok_;
  std::optional<MleScoresChoice> choice_;
};

}  // namespace qv
