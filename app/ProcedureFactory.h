#pragma once

#include <memory>

namespace qv {

class ModelSpec;
class RunStatusBlock;
class qvBaseModel;

// The procedure table of the shell: which procedure class a specification's model type
// code builds, and with which arguments. Codes whose procedure is not built yet, codes
// no procedure has (4, 8, 24, 28 to 42, 50, 0, negative and anything above 49) give null.
//
// The procedure takes the specification over; for the classes that share one, it reports
// through the given status block (null: the procedure makes its own).
std::unique_ptr<qvBaseModel> BuildProcedureForSpec(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status);

// Registers BuildProcedureForSpec as the engine's procedure factory (ModelFactory), so
// that copies, saved specifications, batch commands and the grouped and replicated
// procedures can build procedures by type code. Called once at start-up.
void RegisterProcedureFactory();

}  // namespace qv
