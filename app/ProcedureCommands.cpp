#include "app/ProcedureCommands.h"

#include <utility>
#include <vector>

#include "app/FrameMessages.h"
#include "app/ProcedureCatalog.h"
#include "app/QvDoc.h"
#include "estimation/output/Prompter.h"
#include "estimation/run/DesignModel.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/run/StatModel.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"

namespace qv {

namespace {

// The command rows of the catalog, in its order. Built once; the commands keep their
// addresses for as long as the program runs.
const std::vector<ProcedureCommand>& Commands() {
  static const std::vector<ProcedureCommand> commands = [] {
    std::vector<ProcedureCommand> list;
    for (const ProcedureCatalogRow& row : ProcedureCatalog()) {
      if (row.commandId == 0) continue;
      list.push_back(ProcedureCommand{row.commandId, row.menuPath, row.procedureClass, row.typeFirst, row.menu});
    }
    return list;
  }();
  return commands;
}

// Lets the procedure fill the launch record its sheet reads; both procedure bases that
// have sheets know how.
void FillLaunchRecord(qvBaseModel& procedure, ParamInputSpec& launch) {
  if (auto* stat = dynamic_cast<StatModel*>(&procedure)) {
    stat->GetParamInputSpec(launch);
  } else if (auto* design = dynamic_cast<DesignModel*>(&procedure)) {
    design->GetParamInputSpec(launch);
  }
}

}  // namespace

std::span<const ProcedureCommand> ProcedureCommandTable() { return Commands(); }

const ProcedureCommand* FindProcedureCommand(int id) {
  for (const ProcedureCommand& c : Commands()) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

std::string_view MenuItemText(const ProcedureCommand& command) {
  const std::size_t slash = command.menuPath.rfind('/');
  return slash == std::string_view::npos ? command.menuPath : command.menuPath.substr(slash + 1);
}

std::unique_ptr<qvBaseModel> BuildProcedureForCommand(int id, CEADDatabase* database) {
  const ProcedureCatalogRow* row = FindCatalogRowForCommand(id);
  if (row == nullptr || row->builder == nullptr) return nullptr;
  auto spec = std::make_unique<ModelSpec>(database);
  if (row->typeFirst != 0) spec->TypeCode = static_cast<std::int16_t>(row->typeFirst);
  // A command whose procedure the factory builds by its code gives the specification
  // that code first, as a copied or saved specification of it would carry.
  if (row->builtForTypeCode) spec->TypeCode = static_cast<std::int16_t>(row->typeCode);
  std::unique_ptr<qvBaseModel> procedure = row->builder(std::move(spec), nullptr);
  if (procedure != nullptr && row->afterCommand != nullptr) row->afterCommand(*procedure);
  return procedure;
}

bool ProcedureCommands::OnCommand(int id) {
  if (FindProcedureCommand(id) == nullptr) return false;
  if (document_.IsCommandEnabled(id) != true) return false;
  std::unique_ptr<qvBaseModel> procedure = BuildProcedureForCommand(id, document_.GetDatabase());
  if (!procedure) {
    prompter_.ShowMessage(frame_messages::kNotYetImplemented);
    return true;
  }
  const bool specificationPage = FindCatalogRowForCommand(id)->sheet == CommandSheet::kModelSpecificationPage;
  OpenParamSheet(std::move(procedure), specificationPage ? ParamSheetHost::Sheet::kModelSpecificationPage
                                                         : ParamSheetHost::Sheet::kParameterSheet);
  return true;
}

void ProcedureCommands::OpenParamSheet(std::unique_ptr<qvBaseModel> procedure, ParamSheetHost::Sheet sheet) {
  if (!procedure) return;
  RunSpec* spec = procedure->GetSpec();
  if (spec == nullptr) return;
  auto launch = std::make_unique<ParamInputSpec>();
  FillLaunchRecord(*procedure, *launch);
  qvBaseModel& queued = *procedure;
  // Pending and not ready until the sheet's OK; the list owns it from here.
  document_.ModelAdded(std::move(procedure));
  if (sheets_ != nullptr) sheets_->OpenParamSheet(sheet, document_, queued, *spec, std::move(launch));
}

bool ProcedureCommands::CopyAndRerun(qvBaseModel& run) {
  auto* original = dynamic_cast<ModelSpec*>(run.GetSpec());
  std::unique_ptr<qvBaseModel> procedure;
  if (original != nullptr) {
    auto copy = std::make_unique<ModelSpec>(document_.GetDatabase());
    copy->CopyFrom(*original);
    copy->SetCopied(true);
    procedure = ModelFactory().CreateModelForSpec(std::move(copy), nullptr);
  }
  if (!procedure) {
    // The copy went with the factory's refusal.
    prompter_.ShowMessage(frame_messages::kNotYetImplemented);
    return false;
  }
  OpenParamSheet(std::move(procedure));
  return true;
}

}  // namespace qv
