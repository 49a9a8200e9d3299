#pragma once

#include <memory>

namespace qv {

class ModelSpec;
class RunStatusBlock;
class qvBaseModel;

// The procedure table of the shell: the procedure class a specification's model type code
// builds, and with which arguments, as the procedure catalog's row for the code says
// (app/ProcedureCatalog.h). A code no row is built for gives null: codes whose
// procedure is not built yet or cannot run alone (4, 24, 50), codes no procedure has
// (8, 28 to 42), 0, negative codes and anything above 52.
//
// The procedure takes the specification over; for the classes that share one, it reports
// through the given status block (null: the procedure makes its own).
std::unique_ptr<qvBaseModel> BuildProcedureForSpec(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status);

// Registers BuildProcedureForSpec as the engine's procedure factory (ModelFactory), with
// the catalog's codes, so that copies, saved specifications, batch commands and the
// grouped and replicated procedures can build procedures by type code. Called once at
// start-up.
void RegisterProcedureFactory();

}  // namespace qv
