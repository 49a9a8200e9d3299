#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "app/ProcedureCatalog.h"

namespace qv {

class CEADDatabase;
class CQvDoc;
class ModelListSink;
class ParamInputSpec;
class Prompter;
class RunSpec;
class qvBaseModel;

// One procedure command: the menu entry that builds a fresh specification on the open
// database, builds the procedure on it and queues it for its parameter sheet.
struct ProcedureCommand {
  int id;
  // The levels of the menu path, separated by '/', each as the menu shows it; for an
  // entry without a menu the procedure's name.
  std::string_view menuPath;
  std::string_view procedureClass;
  // The type code the command records in the new specification before the procedure
  // is built (0: the procedure records its own as it is built).
  int typeFirst;
  CommandMenu menu;
};

// Every Statistics and Graphics command, the hidden "Test" and the commands without a
// menu entry, in menu order: the command rows of the procedure catalog.
std::span<const ProcedureCommand> ProcedureCommandTable();
const ProcedureCommand* FindProcedureCommand(int id);
// The last level of a menu path.
std::string_view MenuItemText(const ProcedureCommand& command);

// Builds the procedure of a command on a new specification over the database, with
// the command's extra settings; null for a procedure this version does not have.
std::unique_ptr<qvBaseModel> BuildProcedureForCommand(int id, CEADDatabase* database);

// Where a queued procedure is specified: the parameter sheet (or, for the descriptive
// statistics by group, the stand-alone Model Specification page). The sheet's OK marks
// the specification ready; its Cancel hands the specification to the sink's
// ModelRemoved. The sheet belongs to the windows; tests and a saved specification opened
// for change stand in for it here.
class ParamSheetHost {
 public:
  enum class Sheet { kParameterSheet, kModelSpecificationPage };
  virtual ~ParamSheetHost() = default;
  // The procedure is already pending (not ready) in the sink's list; the sheet takes the
  // launch record the procedure filled.
  virtual void OpenParamSheet(Sheet sheet, ModelListSink& sink, qvBaseModel& procedure, RunSpec& spec,
                              std::unique_ptr<ParamInputSpec> launch) = 0;
};

// The document's procedure commands: each builds and queues its procedure and opens the
// sheet on it; Copy and re-run rebuilds a completed run's procedure from a copy of its
// specification. User-interface thread only.
class ProcedureCommands {
 public:
  ProcedureCommands(CQvDoc& document, Prompter& prompter, ParamSheetHost* sheets = nullptr)
      : document_(document), prompter_(prompter), sheets_(sheets) {}

  void SetParamSheetHost(ParamSheetHost* sheets) { sheets_ = sheets; }

  // Carries out a procedure command. False for an id that is not one, or when it is not
  // enabled (no database). A procedure this version does not have gives "Not yet
  // implemented for this model" and queues nothing.
  bool OnCommand(int id);
  // Queues the procedure (not ready) and opens its sheet. Null is refused.
  void OpenParamSheet(std::unique_ptr<qvBaseModel> procedure,
                      ParamSheetHost::Sheet sheet = ParamSheetHost::Sheet::kParameterSheet);
  // "Copy &model to modify and re-run": a copy of the run's specification, marked copied,
  // rebuilt by the procedure factory and opened in its sheet. False, with "Not yet
  // implemented for this model", when no procedure can be built from it (graphics runs
  // among them).
  bool CopyAndRerun(qvBaseModel& run);

 private:
  CQvDoc& document_;
  Prompter& prompter_;
  ParamSheetHost* sheets_;
};

}  // namespace qv
