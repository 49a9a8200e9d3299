#pragma once

#include <QDialog>
#include <optional>

#include "ui/rules/browser/TestTreeRules.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace qv {

class OutputChannelCombo;
class OutputChannelSet;
class Prompter;

// "Approximate Score Conversion Table": the bounds of a subtest's table of approximate
// scale scores, where it is written, and whether a score variable is added. The checks
// are ScoreConversionRules'; OK keeps the choice for the test tree to read.
class ScoreConversionDialog : public QDialog {
  Q_OBJECT

 public:
  // `channels` fills the "Output to..." drop-down; none: it stays empty and the table
  // goes to channel 1.
  ScoreConversionDialog(OutputChannelSet* channels, Prompter& prompter, QWidget* parent = nullptr);

  // What OK accepted; nothing before.
  const std::optional<ConversionChoice>& Choice() const { return choice_; }

  QCheckBox* AddScoresCheck() const { return addScores_; }
  QLineEdit* NameEdit() const { return name_; }
  QLineEdit* LabelEdit() const { return label_; }
  QLineEdit* MinimumEdit() const { return minimum_; }
  QLineEdit* MaximumEdit() const { return maximum_; }
  QLineEdit* ResponsesEdit() const { return responses_; }
  OutputChannelCombo* Combo() const { return combo_; }
  QPushButton* OkButton() const { return ok_; }

 public slots:
  void accept() override;

 private:
  void ShowNamesEnabled();

  Prompter& prompter_;
  QCheckBox* addScores_;
  QLineEdit* name_;
  QLineEdit* label_;
  QLineEdit* minimum_;
  QLineEdit* maximum_;
  QLineEdit* responses_;
  OutputChannelCombo* combo_;
  QPushButton* ok_;
  std::optional<ConversionChoice> choice_;
};

}  // namespace qv
