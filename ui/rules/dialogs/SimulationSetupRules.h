#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/ProcedureCommands.h"
#include "app/RunLists.h"

namespace qv {

class CQvDoc;
class FileChooser;
class ParseLog;
class Prompter;
class SimLoopModel;
class SimulationSpec;

// The rules of the Set Up Simulation dialog, apart from its widgets: the file list and
// the ".out" file chosen, how each listed file is used, the procedures added (each
// specified in its own parameter sheet, which reports back to this list), and what Go
// and Cancel leave for the document.
//
// The loop procedure is queued in the document, not ready, when the dialog opens; Go
// hands it the procedures and the file list and makes it ready, Cancel takes it off the
// queue. The procedures added stay this list's until Go.
class SimulationSetupRules : public ModelListSink {
 public:
  // The radio buttons of "Simulation Input Type".
  static constexpr int kUpdateDataButton = 1172;
  static constexpr int kUpdateMetadataButton = 1173;
  static constexpr int kUpdateBothButton = 1174;

  struct Services {
    CQvDoc& document;
    Prompter& prompter;
    FileChooser& chooser;
    // Opens a procedure's parameter sheet; null for none (the procedure then stays
    // unspecified and Go refuses).
    ParamSheetHost* sheets = nullptr;
    // Shows the messages of a file list that did not parse.
    std::function<void(ParseLog&)> showParseLog = {};
    // The procedure list changed (the window refills its list).
    std::function<void()> listChanged = {};
  };

  // One row of the procedure list.
  struct Row {
    std::string modelRun;  // the procedure's short name
    std::string title;
    bool operator==(const Row&) const = default;
  };

  // Makes the simulation's specification on the document's open database and its loop
  // procedure, and queues it (not ready). Null when no database is open.
  static SimLoopModel* QueueSimulation(CQvDoc& document);
  // The Statistics commands whose procedures a simulation can run, in menu order.
  static std::span<const int> ProcedureCommandIds();

  // The loop must be pending in the document's queue.
  SimulationSetupRules(Services services, SimLoopModel& loop);
  ~SimulationSetupRules() override;
  SimulationSetupRules(const SimulationSetupRules&) = delete;
  SimulationSetupRules& operator=(const SimulationSetupRules&) = delete;

  SimulationSpec& Spec() const { return spec_; }

  // "Select Input File": the chosen file must open for reading. False when the user
  // cancels or it does not open ("Unable to open file %s").
  bool SelectInputFile();
  // "Select Output File": the chosen file is created or emptied at once. False when the
  // user cancels or it cannot be written ("Unable to open file %s").
  bool SelectOutputFile();
  // The radio buttons: "Update Both" and "Update Metadata" set the mode; "Update Data"
  // changes nothing.
  void OnInputType(int button);
  int GetMode() const;

  // "Select Procedure" and one of its commands: the procedure is built on the
  // simulation's database, added to the list, and its sheet opened on this list. False
  // for a command the simulation does not run.
  bool SelectProcedure(int commandId);

  // ModelListSink, for the sheets: OK leaves the procedure in the list, ready; Cancel
  // takes it out and deletes it.
  void ModelAdded(std::unique_ptr<qvBaseModel> procedure) override;
  void ModelRemoved(const RunSpec* specification) override;
  const std::vector<std::unique_ptr<qvBaseModel>>& Procedures() const { return procedures_; }
  std::vector<Row> Rows() const;
  // Whether a procedure of the list waits for its sheet's OK.
  bool HasUnreadySheets() const;

  // "Go" with the channel chosen under "Output to:". True when the loop is ready and the
  // dialog is to close; otherwise the user was told why and the dialog stays.
  bool Go(int outputChannel);
  // "Cancel": the loop leaves the queue, with its specification. False, with the reason
  // said, while a sheet of the list is still open (it would lose its procedure).
  bool Cancel();

 private:
  Services s_;
  SimLoopModel& loop_;
  SimulationSpec& spec_;
  std::vector<std::unique_ptr<qvBaseModel>> procedures_;
};

}  // namespace qv
