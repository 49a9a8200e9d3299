#include "app/ProcedureFactory.h"

#include "app/ProcedureCatalog.h"
#include "estimation/run/BaseModel.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/spec/ModelSpec.h"

namespace qv {

std::unique_ptr<qvBaseModel> BuildProcedureForSpec(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status) {
  if (spec == nullptr) return nullptr;
  // The code is the specification's signed 16-bit type field; the catalog's row for it
  // builds the procedure, and a code without a row (or one whose procedure is not built
  // yet) gives null.
  const ProcedureCatalogRow* row = FindCatalogRowForTypeCode(spec->TypeCode);
  if (row == nullptr) return nullptr;
  return row->builder(std::move(spec), status);
}

void RegisterProcedureFactory() { ModelFactory::Register(&BuildProcedureForSpec, CatalogTypeCodes()); }

}  // namespace qv
