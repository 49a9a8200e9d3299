#pragma once

#include <QDialog>
#include <memory>

#include "ui/rules/data/PlausibleValuesRules.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class MmlModel;
class Prompter;

// "Plausible Values": draws plausible values from a completed MML run into new variables
// of its dataset, inside OK (PlausibleValuesRules). The seed starts at the current time
// in seconds; the same seed typed again gives the same values.
class GeneratePvDialog : public QDialog {
  Q_OBJECT

 public:
  GeneratePvDialog(MmlModel& run, Prompter& prompter, QWidget* parent = nullptr);
  ~GeneratePvDialog() override;

  // What the last OK did; kStay before any.
  PlausibleValuesRules::Outcome Outcome() const { return outcome_; }

  QLabel* DescriptionLabel() const { return description_; }
  QLineEdit* RootEdit() const { return root_; }
  QLineEdit* LabelEdit() const { return label_; }
  QLineEdit* CountEdit() const { return count_; }
  QLineEdit* SeedEdit() const { return seed_; }
  QPushButton* OkButton() const { return ok_; }

 public slots:
  void accept() override;

 private:
  std::unique_ptr<PlausibleValuesRules> rules_;
  QLabel* description_;
  QLineEdit* root_;
  QLineEdit* label_;
  QLineEdit* count_;
  QLineEdit* seed_;
  QPushButton* ok_;
  PlausibleValuesRules::Outcome outcome_ = PlausibleValuesRules::Outcome::kStay;
};

}  // namespace qv
