#include "ui/rules/dialogs/SimulationSetupRules.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "app/QvDoc.h"
#include "app/SimLoopModel.h"
#include "app/SimulationMessages.h"
#include "app/SimulationSpec.h"
#include "data/database/EADDatabase.h"
#include "data/language/ParseLog.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/Prompter.h"
#include "estimation/run/DesignModel.h"
#include "estimation/run/StatModel.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"

namespace qv {

namespace msg = simulation_messages;

namespace {

// MML regression, descriptive statistics, composite regression, MML means, the nominal
// and ordinal tables, VESK, TIRN, composite means, probit, ordered probit, regression,
// the TIRN summary, random-effects regression and the Mantel-Haenszel test.
constexpr std::array<int, 15> kProcedureCommands = {32794, 32780, 32816, 32873, 32803, 32802, 32817, 32866,
                                                    32874, 32821, 32822, 32820, 32956, 32880, 32934};

std::string UnableToOpen(const std::filesystem::path& path) {
  return FormatOutputMessage(msg::kUnableToOpenFile, {path.string()});
}

}  // namespace

SimLoopModel* SimulationSetupRules::QueueSimulation(CQvDoc& document) {
  CEADDatabase* database = document.GetDatabase();
  if (database == nullptr) return nullptr;
  auto loop = std::make_unique<SimLoopModel>(std::make_unique<SimulationSpec>(database));
  SimLoopModel* queued = loop.get();
  document.ModelAdded(std::move(loop));
  return queued;
}

std::span<const int> SimulationSetupRules::ProcedureCommandIds() { return kProcedureCommands; }

SimulationSetupRules::SimulationSetupRules(Services services, SimLoopModel& loop)
    : s_(std::move(services)), loop_(loop), spec_(loop.GetSimulationSpec()) {}

SimulationSetupRules::~SimulationSetupRules() = default;

bool SimulationSetupRules::SelectInputFile() {
  const auto path = s_.chooser.ChooseOpenFile(msg::kInputTitle, msg::kInputExtension, msg::kInputFilter);
  if (!path) return false;
  std::FILE* file = std::fopen(path->string().c_str(), "r");
  if (file == nullptr) {
    s_.prompter.ShowMessage(UnableToOpen(*path));
    return false;
  }
  std::fclose(file);
  spec_.InputPath = *path;
  return true;
}

bool SimulationSetupRules::SelectOutputFile() {
  const auto path = s_.chooser.ChooseSaveFile(msg::kOutputTitle, msg::kOutputExtension, msg::kOutputFilter);
  if (!path) return false;
  // The file is emptied now, so a user who picks an old one knows at once.
  std::FILE* file = std::fopen(path->string().c_str(), "w");
  if (file == nullptr) {
    s_.prompter.ShowMessage(UnableToOpen(*path));
    return false;
  }
  std::fclose(file);
  spec_.OutputPath = *path;
  return true;
}

void SimulationSetupRules::OnInputType(int button) {
  if (button == kUpdateBothButton) spec_.Mode = SimulationSpec::kUpdateBoth;
  if (button == kUpdateMetadataButton) spec_.Mode = SimulationSpec::kUpdateMetadata;
}

int SimulationSetupRules::GetMode() const { return spec_.Mode; }

bool SimulationSetupRules::SelectProcedure(int commandId) {
  if (std::find(kProcedureCommands.begin(), kProcedureCommands.end(), commandId) == kProcedureCommands.end()) {
    return false;
  }
  std::unique_ptr<qvBaseModel> procedure = BuildProcedureForCommand(commandId, spec_.GetDatabase());
  if (procedure == nullptr || procedure->GetSpec() == nullptr) return false;
  auto launch = std::make_unique<ParamInputSpec>();
  if (auto* stat = dynamic_cast<StatModel*>(procedure.get())) {
    stat->GetParamInputSpec(*launch);
  } else if (auto* design = dynamic_cast<DesignModel*>(procedure.get())) {
    design->GetParamInputSpec(*launch);
  }
  qvBaseModel& added = *procedure;
  RunSpec& spec = *procedure->GetSpec();
  ModelAdded(std::move(procedure));
  if (s_.sheets != nullptr) s_.sheets->OpenParamSheet(ParamSheetHost::Sheet::kParameterSheet, *this, added, spec,
                                                      std::move(launch));
  return true;
}

void SimulationSetupRules::ModelAdded(std::unique_ptr<qvBaseModel> procedure) {
  if (procedure == nullptr) return;
  procedures_.push_back(std::move(procedure));
  if (s_.listChanged) s_.listChanged();
}

void SimulationSetupRules::ModelRemoved(const RunSpec* specification) {
  const auto it = std::find_if(procedures_.begin(), procedures_.end(),
                               [specification](const auto& p) { return p->GetSpec() == specification; });
  if (it == procedures_.end()) return;
  procedures_.erase(it);
  if (s_.listChanged) s_.listChanged();
}

std::vector<SimulationSetupRules::Row> SimulationSetupRules::Rows() const {
  std::vector<Row> rows;
  for (const auto& procedure : procedures_) {
    std::string title;
    if (const auto* spec = dynamic_cast<const ModelSpec*>(procedure->GetSpec())) title = spec->RunTitle;
    rows.push_back({procedure->GetShortName(), title.empty() ? procedure->GetTitle() : title});
  }
  return rows;
}

bool SimulationSetupRules::HasUnreadySheets() const {
  return std::any_of(procedures_.begin(), procedures_.end(), [](const auto& p) { return !p->GetReady(); });
}

bool SimulationSetupRules::Go(int outputChannel) {
  spec_.OutputChannelNumber = static_cast<std::int16_t>(outputChannel);
  // A procedure whose sheet is open cannot be handed over: the sheet still writes it.
  if (HasUnreadySheets()) {
    s_.prompter.ShowMessage(msg::kSheetsOpen);
    return false;
  }
  if (spec_.OutputPath.empty()) {
    s_.prompter.ShowMessage(msg::kNeedOutputFile);
    return false;
  }
  if (spec_.InputPath.empty()) {
    s_.prompter.ShowMessage(msg::kNeedInputFile);
    return false;
  }
  std::unique_ptr<ParseLog> log;
  CEADDatabase* database = spec_.GetDatabase();
  if (!spec_.LoadFileList(database != nullptr ? &database->GetMetadata() : nullptr, log)) {
    if (log != nullptr && s_.showParseLog) s_.showParseLog(*log);
    return false;
  }
  for (auto& procedure : procedures_) spec_.AddProcedure(std::move(procedure));
  procedures_.clear();
  spec_.Ready = 1;
  return true;
}

bool SimulationSetupRules::Cancel() {
  if (HasUnreadySheets()) {
    s_.prompter.ShowMessage(msg::kSheetsOpen);
    return false;
  }
  procedures_.clear();
  s_.document.ModelRemoved(&spec_);
  return true;
}

}  // namespace qv
