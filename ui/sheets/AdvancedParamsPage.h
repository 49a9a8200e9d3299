#pragma once

#include <QString>
#include <map>

#include "ui/rules/sheets/AdvancedPageRules.h"
#include "ui/sheets/SheetPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class CEADDatabase;
class ModelSpec;
class ParamInputSpec;
class Prompter;

// The "Advanced Parameters" page of a parameter sheet: the quadrature of each subtest, the
// convergence criterion, optimisation method and iteration limit, what to do with too few
// cases, and the estimation log. Every rule is AdvancedPageRules'; the page hands the
// rules what the user does and shows the texts, selections and visibility they leave.
class CAdvancedParamsPage : public SheetPage {
  Q_OBJECT

 public:
  CAdvancedParamsPage(ModelSpec& spec, const ParamInputSpec& launch, CEADDatabase& database, Prompter& prompter,
                      QWidget* parent = nullptr);

  QString PageTitle() const override;
  // The first time the page becomes current it is filled from the specification (so that
  // subtests chosen on the first page are in its Subtest list); every time, the log
  // settings are loaded again.
  void OnSetActive() override;
  // Hands the edits to the rules and stores them; false (after the message) keeps the
  // sheet on the page.
  bool OnKillActive() override;

  // The widget of a control (advanced_control ids); null for an id the page has not.
  QWidget* Control(int controlId) const;
  // The heading that shows the page's caption ("<long name> Advanced Inputs").
  QLabel* Heading() const { return heading_; }

 private:
  void Fill();
  void PushEdits();
  void ShowEdits();
  void ShowLog();
  void ShowVisibility();
  void OnSubtestChosen(int index);
  void OnDiagnosticLogClicked(bool checked);
  void OnChooseLogFile();
  AdvancedPageRules::LogFileDialog LogDialog();

  AdvancedPageRules rules_;
  Prompter& prompter_;
  bool filled_ = false;

  QLabel* heading_ = nullptr;
  QGroupBox* quadratureGroup_ = nullptr;
  QGroupBox* estimationGroup_ = nullptr;
  QComboBox* subtests_ = nullptr;
  QComboBox* methods_ = nullptr;
  QComboBox* tooFew_ = nullptr;
  QCheckBox* diagnostic_ = nullptr;
  QLineEdit* logPath_ = nullptr;
  QLabel* logMode_ = nullptr;
  QLabel* iterationsCaption_ = nullptr;
  std::map<int, QLineEdit*> edits_;
  std::map<int, QCheckBox*> histories_;
  std::map<int, QWidget*> controls_;
};

}  // namespace qv
