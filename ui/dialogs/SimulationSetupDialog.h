#pragma once

#include <functional>
#include <memory>

#include "ui/sheets/DlgNonModal.h"

class QButtonGroup;
class QMenu;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace qv {

class FileChooser;
class OutputChannelCombo;
class OutputChannelSet;
class ParamSheetHost;
class ParseLog;
class Prompter;
class SimLoopModel;
class SimulationSetupRules;

// "Set Up Simulation": the modeless dialog in which the user picks the file list, the
// ".out" file, how each listed file is used, the output channel and the procedures (each
// specified in its own parameter sheet) of a simulation loop queued in the document. Go
// makes the loop ready and closes the dialog; Cancel takes the loop off the queue. The
// rules are SimulationSetupRules'; the dialog shows them and passes on what the user does.
// It deletes itself when it closes.
class SimulationSetupDialog : public CDlgNonModal {
  Q_OBJECT

 public:
  struct Services {
    CQvDoc& document;
    Prompter& prompter;
    FileChooser& chooser;
    ParamSheetHost* sheets = nullptr;
    OutputChannelSet* channels = nullptr;
    std::function<void(ParseLog&)> showParseLog = {};
  };

  // The loop must be pending in the document's queue.
  SimulationSetupDialog(Services services, SimLoopModel& loop, QWidget* parent = nullptr);
  ~SimulationSetupDialog() override;

  // Queues a new loop on the document's open database and opens the dialog on it; null
  // when no database is open.
  static SimulationSetupDialog* Open(Services services, QWidget* parent = nullptr);

  SimulationSetupRules& Rules() const { return *rules_; }
  QPushButton* GoButton() const { return go_; }
  QPushButton* CancelButton() const { return cancel_; }
  QPushButton* InputButton() const { return input_; }
  QPushButton* OutputButton() const { return output_; }
  QPushButton* ProcedureButton() const { return procedure_; }
  // The popup of "Select Procedure"; each action's data is its command id.
  QMenu* ProcedureMenu() const { return menu_; }
  QRadioButton* InputTypeButton(int id) const;
  QTreeWidget* List() const { return list_; }
  OutputChannelCombo* Combo() const { return combo_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void reject() override;

 private:
  void Refill();
  void OnGo();

  std::unique_ptr<SimulationSetupRules> rules_;
  QPushButton* go_;
  QPushButton* cancel_;
  QPushButton* input_;
  QPushButton* output_;
  QPushButton* procedure_;
  QMenu* menu_;
  QButtonGroup* inputType_;
  QTreeWidget* list_;
  OutputChannelCombo* combo_;
  // Set once Go or Cancel let the dialog go: the close that follows asks nothing more.
  bool finished_ = false;
};

}  // namespace qv
