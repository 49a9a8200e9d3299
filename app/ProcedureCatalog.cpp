#include "app/ProcedureCatalog.h"

#include <algorithm>
#include <array>

#include "app/BatchMessages.h"
#include "data/language/Keywords.h"
#include "estimation/spec/ModelSpec.h"
#include "procedures/composite/MmlCompositeMeansModel.h"
#include "procedures/composite/MmlCompositeMeansSepVarModel.h"
#include "procedures/composite/MmlCompositeRegressionModel.h"
#include "procedures/composite/TirnTableModel.h"
#include "procedures/composite/TirnTableSummaryModel.h"
#include "procedures/composite/VeskTableModel.h"
#include "procedures/design/DescriptiveByModel.h"
#include "procedures/design/GenMantelHaenszelModel.h"
#include "procedures/design/GenMultinomialLogitModel.h"
#include "procedures/design/LogitModel.h"
#include "procedures/design/OrderedProbitModel.h"
#include "procedures/design/ProbitModel.h"
#include "procedures/design/RandomEffectsRegression.h"
#include "procedures/design/RegressionModel.h"
#include "procedures/design/ReplicatedDescriptivesModel.h"
#include "procedures/design/ReplicatedFreqsModel.h"
#include "procedures/design/ReplicatedRegressionModels.h"
#include "procedures/design/RobustDescriptivesModel.h"
#include "procedures/design/RobustFreqsModel.h"
#include "procedures/design/RobustPercentilesModel.h"
#include "procedures/mml/MmlGpTableModel.h"
#include "procedures/mml/MmlMeansModel.h"
#include "procedures/mml/MmlNominalTableModel.h"
#include "procedures/mml/MmlOrdinalTableModel.h"
#include "procedures/mml/MmlProbitLatentIndepModel.h"
#include "procedures/mml/MmlRegLatentIndepModel.h"
#include "procedures/mml/MmlRegressionModel.h"
#include "procedures/mml/MmlTableSepVarModel.h"
#include "procedures/mml/NpMmlMeansModel.h"
#include "procedures/pv/PvMeansModel.h"
#include "procedures/pv/PvRegressionModel.h"

namespace qv {

namespace {

// The composite MML procedures, as the procedure table builds them: no posteriors and
// a status block of their own.
template <class Procedure>
std::unique_ptr<qvBaseModel> BuildWithoutPosteriors(std::unique_ptr<ModelSpec> spec, RunStatusBlock*) {
  return std::make_unique<Procedure>(std::move(spec), false);
}

// The nominal table integrates over 21 inner points, as every caller of it does.
std::unique_ptr<qvBaseModel> BuildNominalTable(std::unique_ptr<ModelSpec> spec, RunStatusBlock*) {
  return std::make_unique<MmlNominalTableModel>(std::move(spec), mmlnominal_texts::kInnerPoints);
}

// The correlations command is the descriptive procedure in its correlations mode.
void UseCorrelationsMode(qvBaseModel& procedure) {
  if (auto* descriptives = dynamic_cast<RobustDescriptivesModel*>(&procedure)) descriptives->SetCorrelationsMode();
}

// A TIRN table run from a batch file always reports the parts of its error variance,
// which a parameter sheet leaves to the user.
void ReportVarianceBreakdown(ModelSpec& spec) {
  constexpr int kVarianceBreakdownOption = 3;
  if (spec.GetOptionCount() <= kVarianceBreakdownOption) {
    spec.ExtendOptions(kVarianceBreakdownOption + 1 - spec.GetOptionCount());
  }
  spec.SetYesNoOption(kVarianceBreakdownOption, true, batch_messages::kVarianceBreakdownOption);
}

// The rows. The procedure commands come in menu order (the menus are built from this
// order); the one row without a command, the MML means of the batch files, stands with
// the other MML means. PVREG, which the batch language reads, names no procedure.
constexpr auto kCatalog = std::to_array<ProcedureCatalogRow>({
    // Basic statistics.
    {.typeCode = 20, .builtForTypeCode = true, .builder = &BuildOnStatus<RobustFreqsModel>, .commandId = 32901,
     .menuPath = "&Statistics/&Basic Statistics/&Frequencies", .procedureClass = "RobustFreqsModel",
     .menu = CommandMenu::kStatistics, .helpTopic = 3340, .procKeyword = batch::kFreq},
    {.typeCode = 7, .builtForTypeCode = true, .builder = &BuildOnStatus<RobustDescriptivesModel>, .commandId = 32780,
     .menuPath = "&Statistics/&Basic Statistics/&Descriptive", .procedureClass = "RobustDescriptivesModel",
     .menu = CommandMenu::kStatistics, .typeFirst = 7, .helpTopic = 3310, .procKeyword = batch::kDescr},
    {.typeCode = 22, .builtForTypeCode = true, .builder = &BuildOnStatus<RobustPercentilesModel>, .commandId = 32906,
     .menuPath = "&Statistics/&Basic Statistics/Per&centiles", .procedureClass = "RobustPercentilesModel",
     .menu = CommandMenu::kStatistics, .helpTopic = 3350},
    {.typeCode = 7, .builder = &BuildOnStatus<RobustDescriptivesModel>, .commandId = 32905,
     .menuPath = "&Statistics/&Basic Statistics/C&orrelations", .procedureClass = "RobustDescriptivesModel",
     .menu = CommandMenu::kStatistics, .typeFirst = 7, .helpTopic = 5700, .afterCommand = &UseCorrelationsMode},
    {.typeCode = 12, .builtForTypeCode = true, .builder = &BuildOnStatus<RegressionModel>, .commandId = 32820,
     .menuPath = "&Statistics/&Basic Statistics/&Regression", .procedureClass = "RegressionModel",
     .menu = CommandMenu::kStatistics, .helpTopic = 3320},
    {.typeCode = 9, .builtForTypeCode = true, .builder = &BuildOnStatus<ProbitModel>, .commandId = 32821,
     .menuPath = "&Statistics/&Basic Statistics/&Probit", .procedureClass = "ProbitModel",
     .menu = CommandMenu::kStatistics, .helpTopic = 3330},
    {.typeCode = 52, .builtForTypeCode = true, .builder = &BuildOnOwnStatus<OrderedProbitModel>, .commandId = 32822,
     .menuPath = "&Statistics/&Basic Statistics/OrderedProbit", .procedureClass = "OrderedProbitModel",
     .menu = CommandMenu::kStatistics, .helpTopic = 9999},
    {.typeCode = 21, .builtForTypeCode = true, .builder = &BuildOnStatus<LogitModel>, .commandId = 32902,
     .menuPath = "&Statistics/&Basic Statistics/&Logit", .procedureClass = "LogitModel",
     .menu = CommandMenu::kStatistics, .helpTopic = 3330},
    {.typeCode = 27, .builtForTypeCode = true, .builder = &BuildOnStatus<GenMultinomialLogitModel>,
     .commandId = 32914, .menuPath = "&Statistics/&Basic Statistics/&Multinomial Logit (generalized)",
     .procedureClass = "GenMultinomialLogitModel", .menu = CommandMenu::kStatistics, .helpTopic = 3370},
    {.typeCode = 43, .builtForTypeCode = true, .builder = &BuildOnStatus<GenMantelHaenszelModel>,
     .commandId = 32934, .menuPath = "&Statistics/&Basic Statistics/Mantel-Haenszel &Chi-Square",
     .procedureClass = "GenMantelHaenszelModel", .menu = CommandMenu::kStatistics, .helpTopic = 3380},

    // MML procedures for test data. The batch files' MMLMEANS builds the MML means for
    // code 11, which no command gives; the procedure records 13 all the same.
    {.typeCode = 11, .builtForTypeCode = true, .builder = &BuildOnStatus<MmlMeansModel>,
     .procedureClass = "MmlMeansModel", .procKeyword = batch::kMmlMeans},
    {.typeCode = 13, .builtForTypeCode = true, .builder = &BuildOnStatus<MmlMeansModel>, .commandId = 32873,
     .menuPath = "&Statistics/&MML Procedures for Test Data/MML Means", .procedureClass = "MmlMeansModel",
     .menu = CommandMenu::kStatistics, .helpTopic = 3280},
    {.typeCode = 23, .builtForTypeCode = true, .builder = &BuildOnStatus<MmlTableSepVarModel>, .commandId = 32909,
     .menuPath = "&Statistics/&MML Procedures for Test Data/MML Means (Separate Variances)",
     .procedureClass = "MmlTableSepVarModel", .menu = CommandMenu::kStatistics, .typeFirst = 23, .helpTopic = 3280,
     .procKeyword = batch::kMmlMeansSep},
    {.typeCode = 1, .builtForTypeCode = true, .builder = &BuildOnStatus<MmlRegressionModel>, .commandId = 32794,
     .menuPath = "&Statistics/&MML Procedures for Test Data/&MML Regression", .procedureClass = "MmlRegressionModel",
     .menu = CommandMenu::kStatistics, .helpTopic = 3210, .procKeyword = batch::kMmlReg},
    {.typeCode = 2, .builtForTypeCode = true, .builder = &BuildOnOwnStatus<MmlOrdinalTableModel>, .commandId = 32802,
     .menuPath = "&Statistics/&MML Procedures for Test Data/MML Table (&Ordinal)",
     .procedureClass = "MmlOrdinalTableModel", .menu = CommandMenu::kStatistics, .helpTopic = 3220},
    {.typeCode = 3, .builtForTypeCode = true, .builder = &BuildNominalTable, .commandId = 32803,
     .menuPath = "&Statistics/&MML Procedures for Test Data/MML Table (&Nominal)",
     .procedureClass = "MmlNominalTableModel", .menu = CommandMenu::kStatistics, .helpTopic = 3230},
    {.typeCode = 14, .builtForTypeCode = true, .builder = &BuildWithoutPosteriors<MmlCompositeMeansModel>,
     .commandId = 32874, .menuPath = "&Statistics/&MML Procedures for Test Data/MML Composite Means",
     .procedureClass = "MmlCompositeMeansModel", .menu = CommandMenu::kStatistics, .helpTopic = 3290},
    {.typeCode = 25, .builtForTypeCode = true, .builder = &BuildWithoutPosteriors<MmlCompositeMeansSepVarModel>,
     .commandId = 32911, .menuPath = "&Statistics/&MML Procedures for Test Data/MML Comp. Means (Sep. Variances)",
     .procedureClass = "MmlCompositeMeansSepVarModel", .menu = CommandMenu::kStatistics, .typeFirst = 25,
     .helpTopic = 3290},
    {.typeCode = 5, .builtForTypeCode = true, .builder = &BuildWithoutPosteriors<MmlCompositeRegressionModel>,
     .commandId = 32816, .menuPath = "&Statistics/&MML Procedures for Test Data/MML &Composite Regression",
     .procedureClass = "MmlCompositeRegressionModel", .menu = CommandMenu::kStatistics, .helpTopic = 3260},
    {.typeCode = 10, .builtForTypeCode = true, .builder = &BuildOnOwnStatus<TirnTableModel>, .commandId = 32866,
     .menuPath = "&Statistics/&MML Procedures for Test Data/TI&RN Table", .procedureClass = "TirnTableModel",
     .menu = CommandMenu::kStatistics, .helpTopic = 3250, .procKeyword = batch::kTirnTab,
     .afterBatch = &ReportVarianceBreakdown},
    {.typeCode = 6, .builtForTypeCode = true, .builder = &BuildOnOwnStatus<VeskTableModel>, .commandId = 32817,
     .menuPath = "&Statistics/&MML Procedures for Test Data/V&ESK Table", .procedureClass = "VeskTableModel",
     .menu = CommandMenu::kStatistics, .helpTopic = 3240, .procKeyword = batch::kVeskTab},

    // Plausible values.
    {.typeCode = 18, .builtForTypeCode = true, .builder = &BuildOnStatus<PvMeansModel>, .commandId = 32887,
     .menuPath = "&Statistics/&Plausible Values Procedures/&Means", .procedureClass = "PvMeansModel",
     .menu = CommandMenu::kStatistics, .helpTopic = 4500, .procKeyword = batch::kPvMeans},
    {.typeCode = 19, .builtForTypeCode = true, .builder = &BuildOnStatus<PvRegressionModel>, .commandId = 32888,
     .menuPath = "&Statistics/&Plausible Values Procedures/&Regression", .procedureClass = "PvRegressionModel",
     .menu = CommandMenu::kStatistics, .helpTopic = 4500},

    // Replication.
    {.typeCode = 16, .builtForTypeCode = true, .builder = &BuildOnStatus<ReplicatedDescriptivesModel>,
     .commandId = 32898, .menuPath = "&Statistics/&Replication Procedures for Basic Statistic/&Descriptive",
     .procedureClass = "ReplicatedDescriptivesModel", .menu = CommandMenu::kStatistics, .helpTopic = 4410},
    {.typeCode = 26, .builtForTypeCode = true, .builder = &BuildOnStatus<ReplicatedFreqsModel>, .commandId = 32913,
     .menuPath = "&Statistics/&Replication Procedures for Basic Statistic/&Frequencies",
     .procedureClass = "ReplicatedFreqsModel", .menu = CommandMenu::kStatistics, .helpTopic = 4410},
    {.typeCode = 15, .builtForTypeCode = true, .builder = &BuildOnStatus<ReplicatedRegressionModel>,
     .commandId = 32897, .menuPath = "&Statistics/&Replication Procedures for Basic Statistic/&Regression",
     .procedureClass = "ReplicatedRegressionModel", .menu = CommandMenu::kStatistics, .helpTopic = 4410},
    {.typeCode = 17, .builtForTypeCode = true, .builder = &BuildOnStatus<ReplicatedProbitModel>, .commandId = 32899,
     .menuPath = "&Statistics/&Replication Procedures for Basic Statistic/&Probit",
     .procedureClass = "ReplicatedProbitModel", .menu = CommandMenu::kStatistics, .helpTopic = 4410},
    {.typeCode = 44, .builtForTypeCode = true, .builder = &BuildOnStatus<ReplicatedLogitModel>, .commandId = 32936,
     .menuPath = "&Statistics/&Replication Procedures for Basic Statistic/&Logit",
     .procedureClass = "ReplicatedLogitModel", .menu = CommandMenu::kStatistics, .helpTopic = 9999},
    {.typeCode = 45, .builtForTypeCode = true, .builder = &BuildOnStatus<ReplicatedMNLogitModel>, .commandId = 32937,
     .menuPath = "&Statistics/&Replication Procedures for Basic Statistic/&Multinomial Logit (generalized)",
     .procedureClass = "ReplicatedMNLogitModel", .menu = CommandMenu::kStatistics, .helpTopic = 9999},

    // Procedures under development.
    {.typeCode = 51, .builtForTypeCode = true, .builder = &BuildOnOwnStatus<RandomEffectsRegression>,
     .commandId = 32880, .menuPath = "&Statistics/Procedures Under Development/Random Effects Regression",
     .procedureClass = "RandomEffectsRegression", .menu = CommandMenu::kStatistics, .helpTopic = 9999},
    {.typeCode = 46, .builtForTypeCode = true, .builder = &BuildOnStatus<MmlRegLatentIndepModel>, .commandId = 32952,
     .menuPath = "&Statistics/Procedures Under Development/MML Regression (Latent independent variable)",
     .procedureClass = "MmlRegLatentIndepModel", .menu = CommandMenu::kStatistics, .helpTopic = 9999},
    {.typeCode = 47, .builtForTypeCode = true, .builder = &BuildOnStatus<MmlProbitLatentIndepModel>,
     .commandId = 32953, .menuPath = "&Statistics/Procedures Under Development/MML Probit (Latent independent variable)",
     .procedureClass = "MmlProbitLatentIndepModel", .menu = CommandMenu::kStatistics, .helpTopic = 9999},
    {.typeCode = 48, .builtForTypeCode = true, .builder = &BuildOnOwnStatus<NpMmlMeansModel>, .commandId = 32955,
     .menuPath = "&Statistics/Procedures Under Development/Nonparametric MML Means", .procedureClass = "NpMmlMeansModel",
     .menu = CommandMenu::kStatistics, .helpTopic = 9999},
    {.typeCode = 49, .builtForTypeCode = true, .builder = &BuildOnOwnStatus<TirnTableSummaryModel>,
     .commandId = 32956, .menuPath = "&Statistics/Procedures Under Development/TIRNTab Summary of variable",
     .procedureClass = "TirnTableSummaryModel", .menu = CommandMenu::kStatistics, .helpTopic = 9999},

    // The hidden menu's test and the commands without a menu entry. The generalized
    // parametric table is offered from the hidden menu only: the factory does not build
    // its code. The MML correlations are parts of the composite procedures, which hand
    // them the means, variances and groups they need; built alone they cannot run. The
    // descriptive statistics by groups record the descriptive procedure's code, which the
    // factory builds for each group.
    {.typeCode = 50, .builder = &BuildOnOwnStatus<MmlGpTableModel>, .commandId = 32885, .menuPath = "Test",
     .procedureClass = "MmlGpTableModel", .menu = CommandMenu::kHidden, .helpTopic = 9999},
    {.typeCode = 4, .commandId = 32815, .menuPath = "MmlCorrelationModel", .procedureClass = "MmlCorrelationModel",
     .menu = CommandMenu::kNone, .helpTopic = 9999, .needs = DatasetNeed::kWithheld},
    {.typeCode = 24, .commandId = 32910, .menuPath = "MmlTabCorrelationModel",
     .procedureClass = "MmlTabCorrelationModel", .menu = CommandMenu::kNone, .needs = DatasetNeed::kWithheld},
    {.typeCode = 7, .builder = &BuildOnOwnStatus<DescriptiveByModel>, .commandId = 32875,
     .menuPath = "DescriptiveByModel", .procedureClass = "DescriptiveByModel", .menu = CommandMenu::kNone,
     .typeFirst = 7, .sheet = CommandSheet::kModelSpecificationPage},

    // Graphics: the procedures come with the charts.
    {.commandId = 32917, .menuPath = "&Graphics/&Sectioned Density Plots/For A &Subtest",
     .procedureClass = "MmlDensityPlot", .menu = CommandMenu::kGraphics, .helpTopic = 3410},
    {.commandId = 32918, .menuPath = "&Graphics/&Sectioned Density Plots/For A &Composite Test",
     .procedureClass = "CompositeMmlDensityPlot", .menu = CommandMenu::kGraphics, .helpTopic = 3410},
    {.commandId = 32919, .menuPath = "&Graphics/&Sectioned Density Plots/For A Test Represented by &Plausible Values",
     .procedureClass = "PvDensityPlot", .menu = CommandMenu::kGraphics, .helpTopic = 3410},
    {.commandId = 32920, .menuPath = "&Graphics/&Sectioned Density Plots/For An Ordinary Continuous &Variable",
     .procedureClass = "PvDensityPlot", .menu = CommandMenu::kGraphics, .helpTopic = 3410},
    {.commandId = 32922, .menuPath = "&Graphics/Bar Chart/For a Subtest", .procedureClass = "MeansChartModel",
     .menu = CommandMenu::kGraphics, .helpTopic = 7013},
    {.commandId = 32923, .menuPath = "&Graphics/Bar Chart/For a Composite Test", .procedureClass = "MeansChartModel",
     .menu = CommandMenu::kGraphics, .helpTopic = 7013},
    {.commandId = 32924, .menuPath = "&Graphics/Bar Chart/For a Test Represented by Plausible Values",
     .procedureClass = "MeansChartModel", .menu = CommandMenu::kGraphics, .helpTopic = 7013},
    {.commandId = 32925, .menuPath = "&Graphics/Bar Chart/For an Ordinary Continuous Variable",
     .procedureClass = "MeansChartModel", .menu = CommandMenu::kGraphics, .helpTopic = 7013},
    {.commandId = 32926, .menuPath = "&Graphics/Line Chart/For a Subtest", .procedureClass = "MeansChartModel",
     .menu = CommandMenu::kGraphics, .helpTopic = 7013},
    {.commandId = 32927, .menuPath = "&Graphics/Line Chart/For a Composite Test", .procedureClass = "MeansChartModel",
     .menu = CommandMenu::kGraphics, .helpTopic = 7013},
    {.commandId = 32928, .menuPath = "&Graphics/Line Chart/For a Test Represented by Plausible Values",
     .procedureClass = "MeansChartModel", .menu = CommandMenu::kGraphics, .helpTopic = 7013},
    {.commandId = 32929, .menuPath = "&Graphics/Line Chart/For an Ordinary Continuous Variable",
     .procedureClass = "MeansChartModel", .menu = CommandMenu::kGraphics, .helpTopic = 7013},
});

template <class Matches>
const ProcedureCatalogRow* FindRow(Matches matches) {
  const auto it = std::find_if(kCatalog.begin(), kCatalog.end(), matches);
  return it == kCatalog.end() ? nullptr : &*it;
}

}  // namespace

std::span<const ProcedureCatalogRow> ProcedureCatalog() { return kCatalog; }

const ProcedureCatalogRow* FindCatalogRowForTypeCode(int typeCode) {
  return FindRow([typeCode](const ProcedureCatalogRow& row) {
    return row.builtForTypeCode && row.builder != nullptr && row.typeCode == typeCode;
  });
}

const ProcedureCatalogRow* FindCatalogRowForCommand(int commandId) {
  if (commandId == 0) return nullptr;
  return FindRow([commandId](const ProcedureCatalogRow& row) { return row.commandId == commandId; });
}

const ProcedureCatalogRow* FindCatalogRowForProcKeyword(int keyword) {
  if (keyword == kNoProcKeyword) return nullptr;
  return FindRow([keyword](const ProcedureCatalogRow& row) { return row.procKeyword == keyword; });
}

std::vector<int> CatalogTypeCodes() {
  std::vector<int> codes;
  for (const ProcedureCatalogRow& row : kCatalog) {
    if (row.builtForTypeCode && row.builder != nullptr) codes.push_back(row.typeCode);
  }
  std::sort(codes.begin(), codes.end());
  return codes;
}

}  // namespace qv
