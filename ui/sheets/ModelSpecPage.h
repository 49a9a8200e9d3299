#pragma once

#include <QString>
#include <map>

#include "ui/rules/sheets/ModelSpecPageRules.h"
#include "ui/sheets/SheetPage.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QVBoxLayout;

namespace qv {

class CEADDatabase;
class CEnterEdit;
class ModelSpec;
class OutputChannelCombo;
class OutputChannelSet;
class ParamInputSpec;
class Prompter;
class VariableDropList;

// The first page of every parameter sheet: the run's variables by role (or the tests and
// subtests an MML procedure analyses), its design and replication, cut scores, constant,
// title and output channel. Which controls show is the launch record's choice; every rule
// lives in ModelSpecPageRules, which holds what the lists show. Names reach the lists by a
// drop, the picker, or typing into the edit under a list and pressing Enter.
class ModelSpecPage : public SheetPage {
 public:
  // Control ids of the page's other controls, beside the lists' and edits' ids of
  // model_spec_control.
  static constexpr int kCutScoreList = 1091;
  static constexpr int kTitleEdit = 1145;

  // The database is the specification's; the output channels fill the "Output to:" combo
  // (none: the combo stays empty and the run takes no channel).
  ModelSpecPage(ModelSpec& spec, const ParamInputSpec& launch, Prompter& prompter, OutputChannelSet* channels,
                QWidget* parent = nullptr);
  ~ModelSpecPage() override;

  QString PageTitle() const override;

  // The sheet's OK: hands the page's fields to the rules and runs their submit. False,
  // after its message, when a check failed (the sheet stays open).
  bool Submit();

  // The double-click on the cut-score list: the Cut Scores dialog on the current line
  // (nothing without one), then the list rebuilt.
  void OpenCutScoreDialog();

  ModelSpecPageRules& Rules() { return rules_; }

  // The controls, for the sheet and its tests.
  VariableDropList* List(int controlId) const;
  CEnterEdit* Edit(int controlId) const;
  // The caption of a list (its control id) or of the cut-score list.
  QLabel* Caption(int controlId) const;
  QListWidget* CutScoreList() const { return cutList_; }
  QLineEdit* TitleEdit() const { return title_; }
  QLineEdit* FayFactorEdit() const { return fayEdit_; }
  QLabel* FayFactorCaption() const { return fayCaption_; }
  QRadioButton* ReplicationRadio(ModelSpecPageRules::Replication radio) const;
  QLabel* ReplicationCaption() const { return methodCaption_; }
  QCheckBox* UseConstantBox() const { return useConstant_; }
  QCheckBox* ChangeStartingValuesBox() const { return changeStart_; }
  OutputChannelCombo* OutputCombo() const { return output_; }

 private:
  void BuildControls();
  void Configure();
  void ShareSpareHeight();
  void OnItemEntered(int controlId, const QString& name);
  void OnNameTyped(int controlId, const QString& text);
  void OnEntryDeleted(int controlId, int row);
  void OnReplicationChosen(int radio);
  void RefreshList(int listId, const QString& select = QString());
  void RefreshCutScores();

  ModelSpec& spec_;
  const ParamInputSpec& launch_;
  Prompter& prompter_;
  OutputChannelSet* channels_;
  ModelSpecPageRules rules_;

  std::map<int, VariableDropList*> lists_;
  std::map<int, CEnterEdit*> edits_;
  std::map<int, QLabel*> captions_;
  QWidget* variablesColumn_ = nullptr;
  QWidget* designColumn_ = nullptr;
  QVBoxLayout* variablesLayout_ = nullptr;
  QVBoxLayout* designLayout_ = nullptr;
  QVBoxLayout* leftLayout_ = nullptr;
  QVBoxLayout* rightLayout_ = nullptr;
  QWidget* checksBlock_ = nullptr;
  QWidget* cutBlock_ = nullptr;
  QWidget* methodGroup_ = nullptr;
  QLabel* methodCaption_ = nullptr;
  QButtonGroup* radios_ = nullptr;
  QLabel* fayCaption_ = nullptr;
  QLineEdit* fayEdit_ = nullptr;
  QCheckBox* useConstant_ = nullptr;
  QCheckBox* changeStart_ = nullptr;
  QListWidget* cutList_ = nullptr;
  QLineEdit* title_ = nullptr;
  OutputChannelCombo* output_ = nullptr;
};

}  // namespace qv
