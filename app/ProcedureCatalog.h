#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

class ModelSpec;
class RunStatusBlock;
class qvBaseModel;

// Where a procedure command sits in the menu bar.
enum class CommandMenu {
  kStatistics,
  kGraphics,
  kHidden,  // the hidden menu's "Test"
  kNone,    // reached only from other windows
};

// What a procedure command needs before the document offers it.
enum class DatasetNeed {
  kOpenDatabase,  // offered whenever a database is open
  kWithheld,      // never offered: the procedure cannot run on its own
};

// The page a procedure command opens on the procedure it queued.
enum class CommandSheet {
  kParameterSheet,
  kModelSpecificationPage,  // the stand-alone Model Specification page
};

// The PROC keyword of a procedure that batch files cannot name.
inline constexpr int kNoProcKeyword = -1;

// Makes a row's procedure on the specification (which it takes over), reporting through
// the status block (null: the procedure makes its own).
using ProcedureBuilder = std::unique_ptr<qvBaseModel> (*)(std::unique_ptr<ModelSpec>, RunStatusBlock*);

// The builders of most rows: the procedure class takes the specification and the status
// block it reports through, or the specification alone (a procedure that keeps a status
// block of its own).
template <class Procedure>
std::unique_ptr<qvBaseModel> BuildOnStatus(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status) {
  return std::make_unique<Procedure>(std::move(spec), status);
}
template <class Procedure>
std::unique_ptr<qvBaseModel> BuildOnOwnStatus(std::unique_ptr<ModelSpec> spec, RunStatusBlock*) {
  return std::make_unique<Procedure>(std::move(spec));
}

// One procedure of the program, or one menu command of a procedure: a procedure with
// several commands (the descriptive statistics and the correlations, the eight bar and
// line charts) has a row per command, and a type code that no command builds (the MML
// means of the batch files) has a row without one.
//
// Every table of the shell that names procedures reads these rows: the procedure
// factory, the procedure commands and the menus, the document's enabling of them, the
// help topics and the batch processor's PROC names.
struct ProcedureCatalogRow {
  // The model type code the procedure records in its specification; 0 where it has none.
  int typeCode = 0;
  // Whether the procedure factory builds this row for a specification of its type code
  // (copies, saved specifications, batch commands, the grouped and replicated
  // procedures). At most one row of a code does.
  bool builtForTypeCode = false;
  // Null for a procedure this version does not build.
  ProcedureBuilder builder = nullptr;
  // The menu command; 0 for a row without one.
  int commandId = 0;
  // The levels of the menu path, separated by '/', each as the menu shows it; for a
  // command without a menu entry the procedure's name.
  std::string_view menuPath = {};
  std::string_view procedureClass = {};
  CommandMenu menu = CommandMenu::kNone;
  // The type code the command records in the new specification before the procedure is
  // built (0: the procedure records its own as it is built).
  int typeFirst = 0;
  // The help topic of the command; 0 for none. 9999 is the topic of the commands whose
  // help is still to be written.
  int helpTopic = 0;
  // The batch language's PROC keyword (data/language/Keywords.h); kNoProcKeyword for a
  // procedure that batch files cannot name.
  int procKeyword = kNoProcKeyword;
  DatasetNeed needs = DatasetNeed::kOpenDatabase;
  CommandSheet sheet = CommandSheet::kParameterSheet;
  // Sets what the command's procedure needs beyond its builder (the correlations mode of
  // the descriptive procedure); null for nothing.
  void (*afterCommand)(qvBaseModel& procedure) = nullptr;
  // Sets what a PROC's procedure needs beyond the batch file's clauses, on the
  // specification the procedure holds; null for nothing.
  void (*afterBatch)(ModelSpec& spec) = nullptr;
};

// Every row, procedure commands in menu order.
std::span<const ProcedureCatalogRow> ProcedureCatalog();

// The row the factory builds for a type code; null when no row is built for it.
const ProcedureCatalogRow* FindCatalogRowForTypeCode(int typeCode);
// The row of a procedure command; null for an id that is no procedure command (0 among
// them).
const ProcedureCatalogRow* FindCatalogRowForCommand(int commandId);
// The row of a batch PROC keyword; null for a keyword no procedure answers to.
const ProcedureCatalogRow* FindCatalogRowForProcKeyword(int keyword);

// The type codes the factory builds, ascending: what the shell registers its factory for.
std::vector<int> CatalogTypeCodes();

}  // namespace qv
