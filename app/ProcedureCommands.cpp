#include "app/ProcedureCommands.h"

#include <array>
#include <utility>

#include "app/Document.h"
#include "app/FrameMessages.h"
#include "app/ProcedureFactory.h"
#include "estimation/output/Prompter.h"
#include "estimation/run/DesignModel.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/run/StatModel.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "procedures/design/DescriptiveByModel.h"
#include "procedures/design/RobustDescriptivesModel.h"
#include "procedures/mml/MmlGpTableModel.h"

namespace qv {

namespace {

using M = CommandMenu;

constexpr std::array kCommands = {
    // Basic statistics.
    ProcedureCommand{32901, "&Statistics/&Basic Statistics/&Frequencies", "RobustFreqsModel", 0, M::kStatistics},
    ProcedureCommand{32780, "&Statistics/&Basic Statistics/&Descriptive", "RobustDescriptivesModel", 7, M::kStatistics},
    ProcedureCommand{32906, "&Statistics/&Basic Statistics/Per&centiles", "RobustPercentilesModel", 0, M::kStatistics},
    ProcedureCommand{32905, "&Statistics/&Basic Statistics/C&orrelations", "RobustDescriptivesModel", 7, M::kStatistics},
    ProcedureCommand{32820, "&Statistics/&Basic Statistics/&Regression", "RegressionModel", 0, M::kStatistics},
    ProcedureCommand{32821, "&Statistics/&Basic Statistics/&Probit", "ProbitModel", 0, M::kStatistics},
    ProcedureCommand{32822, "&Statistics/&Basic Statistics/OrderedProbit", "OrderedProbitModel", 0,
                     M::kStatistics},
    ProcedureCommand{32902, "&Statistics/&Basic Statistics/&Logit", "LogitModel", 0, M::kStatistics},
    ProcedureCommand{32914, "&Statistics/&Basic Statistics/&Multinomial Logit (generalized)",
                     "GenMultinomialLogitModel", 0, M::kStatistics},
    ProcedureCommand{32934, "&Statistics/&Basic Statistics/Mantel-Haenszel &Chi-Square", "GenMantelHaenszelModel", 0,
                     M::kStatistics},
    // MML procedures for test data.
    ProcedureCommand{32873, "&Statistics/&MML Procedures for Test Data/MML Means", "MmlMeansModel", 0, M::kStatistics},
    ProcedureCommand{32909, "&Statistics/&MML Procedures for Test Data/MML Means (Separate Variances)",
                     "MmlTableSepVarModel", 23, M::kStatistics},
    ProcedureCommand{32794, "&Statistics/&MML Procedures for Test Data/&MML Regression", "MmlRegressionModel", 0,
                     M::kStatistics},
    ProcedureCommand{32802, "&Statistics/&MML Procedures for Test Data/MML Table (&Ordinal)", "MmlOrdinalTableModel",
                     0, M::kStatistics},
    ProcedureCommand{32803, "&Statistics/&MML Procedures for Test Data/MML Table (&Nominal)", "MmlNominalTableModel",
                     0, M::kStatistics},
    ProcedureCommand{32874, "&Statistics/&MML Procedures for Test Data/MML Composite Means", "MmlCompositeMeansModel",
                     0, M::kStatistics},
    ProcedureCommand{32911, "&Statistics/&MML Procedures for Test Data/MML Comp. Means (Sep. Variances)",
                     "MmlCompositeMeansSepVarModel", 25, M::kStatistics},
    ProcedureCommand{32816, "&Statistics/&MML Procedures for Test Data/MML &Composite Regression",
                     "MmlCompositeRegressionModel", 0, M::kStatistics},
    ProcedureCommand{32866, "&Statistics/&MML Procedures for Test Data/TI&RN Table", "TirnTableModel", 0,
                     M::kStatistics},
    ProcedureCommand{32817, "&Statistics/&MML Procedures for Test Data/V&ESK Table", "VeskTableModel", 0,
                     M::kStatistics},
    // Plausible values.
    ProcedureCommand{32887, "&Statistics/&Plausible Values Procedures/&Means", "PvMeansModel", 0, M::kStatistics},
    ProcedureCommand{32888, "&Statistics/&Plausible Values Procedures/&Regression", "PvRegressionModel", 0,
                     M::kStatistics},
    // Replication.
    ProcedureCommand{32898, "&Statistics/&Replication Procedures for Basic Statistic/&Descriptive",
                     "ReplicatedDescriptivesModel", 0, M::kStatistics},
    ProcedureCommand{32913, "&Statistics/&Replication Procedures for Basic Statistic/&Frequencies",
                     "ReplicatedFreqsModel", 0, M::kStatistics},
    ProcedureCommand{32897, "&Statistics/&Replication Procedures for Basic Statistic/&Regression",
                     "ReplicatedRegressionModel", 0, M::kStatistics},
    ProcedureCommand{32899, "&Statistics/&Replication Procedures for Basic Statistic/&Probit", "ReplicatedProbitModel",
                     0, M::kStatistics},
    ProcedureCommand{32936, "&Statistics/&Replication Procedures for Basic Statistic/&Logit", "ReplicatedLogitModel",
                     0, M::kStatistics},
    ProcedureCommand{32937,
                     "&Statistics/&Replication Procedures for Basic Statistic/&Multinomial Logit (generalized)",
                     "ReplicatedMNLogitModel", 0, M::kStatistics},
    // Procedures under development.
    ProcedureCommand{32880, "&Statistics/Procedures Under Development/Random Effects Regression",
                     "RandomEffectsRegression", 0, M::kStatistics},
    ProcedureCommand{32952, "&Statistics/Procedures Under Development/MML Regression (Latent independent variable)",
                     "MmlRegLatentIndepModel", 0, M::kStatistics},
    ProcedureCommand{32953, "&Statistics/Procedures Under Development/MML Probit (Latent independent variable)",
                     "MmlProbitLatentIndepModel", 0, M::kStatistics},
    ProcedureCommand{32955, "&Statistics/Procedures Under Development/Nonparametric MML Means", "NpMmlMeansModel", 0,
                     M::kStatistics},
    ProcedureCommand{32956, "&Statistics/Procedures Under Development/TIRNTab Summary of variable",
                     "TirnTableSummaryModel", 0, M::kStatistics},
    // The hidden menu's test and the commands without a menu entry.
    ProcedureCommand{32885, "Test", "MmlGpTableModel", 0, M::kHidden},
    ProcedureCommand{32815, "MmlCorrelationModel", "MmlCorrelationModel", 0, M::kNone},
    ProcedureCommand{32910, "MmlTabCorrelationModel", "MmlTabCorrelationModel", 0, M::kNone},
    ProcedureCommand{32875, "DescriptiveByModel", "DescriptiveByModel", 7, M::kNone},
    // Graphics.
    ProcedureCommand{32917, "&Graphics/&Sectioned Density Plots/For A &Subtest", "MmlDensityPlot", 0, M::kGraphics},
    ProcedureCommand{32918, "&Graphics/&Sectioned Density Plots/For A &Composite Test", "CompositeMmlDensityPlot", 0,
                     M::kGraphics},
    ProcedureCommand{32919, "&Graphics/&Sectioned Density Plots/For A Test Represented by &Plausible Values",
                     "PvDensityPlot", 0, M::kGraphics},
    ProcedureCommand{32920, "&Graphics/&Sectioned Density Plots/For An Ordinary Continuous &Variable", "PvDensityPlot",
                     0, M::kGraphics},
    ProcedureCommand{32922, "&Graphics/Bar Chart/For a Subtest", "MeansChartModel", 0, M::kGraphics},
    ProcedureCommand{32923, "&Graphics/Bar Chart/For a Composite Test", "MeansChartModel", 0, M::kGraphics},
    ProcedureCommand{32924, "&Graphics/Bar Chart/For a Test Represented by Plausible Values", "MeansChartModel", 0,
                     M::kGraphics},
    ProcedureCommand{32925, "&Graphics/Bar Chart/For an Ordinary Continuous Variable", "MeansChartModel", 0,
                     M::kGraphics},
    ProcedureCommand{32926, "&Graphics/Line Chart/For a Subtest", "MeansChartModel", 0, M::kGraphics},
    ProcedureCommand{32927, "&Graphics/Line Chart/For a Composite Test", "MeansChartModel", 0, M::kGraphics},
    ProcedureCommand{32928, "&Graphics/Line Chart/For a Test Represented by Plausible Values", "MeansChartModel", 0,
                     M::kGraphics},
    ProcedureCommand{32929, "&Graphics/Line Chart/For an Ordinary Continuous Variable", "MeansChartModel", 0,
                     M::kGraphics},
};

// The model type code each command's procedure records. The MML correlations (32815,
// 32910) are parts of the composite procedures and cannot run alone, and the graphics
// procedures come with the charts: they have none here.
struct CommandCode {
  int id;
  int code;
};
constexpr std::array kCommandCodes = {
    CommandCode{32794, 1},  CommandCode{32802, 2},  CommandCode{32803, 3},  CommandCode{32816, 5},
    CommandCode{32817, 6},  CommandCode{32780, 7},  CommandCode{32905, 7},  CommandCode{32821, 9},
    CommandCode{32866, 10}, CommandCode{32820, 12}, CommandCode{32873, 13}, CommandCode{32874, 14},
    CommandCode{32897, 15}, CommandCode{32898, 16}, CommandCode{32899, 17}, CommandCode{32887, 18},
    CommandCode{32888, 19}, CommandCode{32901, 20}, CommandCode{32902, 21}, CommandCode{32906, 22},
    CommandCode{32909, 23}, CommandCode{32911, 25}, CommandCode{32913, 26}, CommandCode{32914, 27},
    CommandCode{32934, 43}, CommandCode{32936, 44}, CommandCode{32937, 45}, CommandCode{32952, 46},
    CommandCode{32953, 47}, CommandCode{32955, 48}, CommandCode{32956, 49},
    CommandCode{32880, ModelFactory::kRandomEffectsTypeCode},
    CommandCode{32822, ModelFactory::kOrderedProbitTypeCode},
};

int CommandTypeCode(int id) {
  for (const CommandCode& c : kCommandCodes) {
    if (c.id == id) return c.code;
  }
  return 0;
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

std::span<const ProcedureCommand> ProcedureCommandTable() { return kCommands; }

const ProcedureCommand* FindProcedureCommand(int id) {
  for (const ProcedureCommand& c : kCommands) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

std::string_view MenuItemText(const ProcedureCommand& command) {
  const std::size_t slash = command.menuPath.rfind('/');
  return slash == std::string_view::npos ? command.menuPath : command.menuPath.substr(slash + 1);
}

std::unique_ptr<qvBaseModel> BuildProcedureForCommand(int id, CEADDatabase* database) {
  const ProcedureCommand* command = FindProcedureCommand(id);
  if (command == nullptr) return nullptr;
  auto spec = std::make_unique<ModelSpec>(database);
  if (command->typeFirst != 0) spec->TypeCode = static_cast<std::int16_t>(command->typeFirst);
  switch (id) {
    case 32875:  // descriptive statistics by groups: no code of its own
      return std::make_unique<DescriptiveByModel>(std::move(spec));
    case 32885:  // the generalized parametric table: no procedure-table entry (type 50)
      return std::make_unique<MmlGpTableModel>(std::move(spec));
    default:
      break;
  }
  // Every other command builds the procedure its type code stands for, through the one
  // procedure table the copies, saved specifications and batch commands use, so that a
  // procedure is offered from its menu as soon as that table builds it.
  const int code = CommandTypeCode(id);
  if (code == 0) return nullptr;
  spec->TypeCode = static_cast<std::int16_t>(code);
  std::unique_ptr<qvBaseModel> procedure = BuildProcedureForSpec(std::move(spec), nullptr);
  if (id == 32905) {
    if (auto* correlations = dynamic_cast<RobustDescriptivesModel*>(procedure.get())) {
      correlations->SetCorrelationsMode();
    }
  }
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
  OpenParamSheet(std::move(procedure), id == 32875 ? ParamSheetHost::Sheet::kModelSpecificationPage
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
