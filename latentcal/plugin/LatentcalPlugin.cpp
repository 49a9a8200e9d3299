#include "latentcal/plugin/LatentcalPlugin.h"

#include <string>
#include <string_view>

#include "app/FrameMessages.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "estimation/run/BaseModel.h"
#include "latentcal/plugin/PluginHostContext.h"
#include "numerics/Table.h"

namespace qv {

namespace {

// The answer to a host newer than this library, after which the host offers again with
// the retry flag set.
constexpr int kNewerHostAnswer = kPluginNewerHostCalibration;

// Said when the host is older than the one this library was built for: the host then
// unloads the library and goes on without its commands.
constexpr std::string_view kHostTooOld =
    "The IRT calibration plug-in needs a newer QV (plug-in host version %s; this QV has %s). Its commands are left "
    "out of the menus.";

// The menu of the library, built when it is loaded and gone when it is unloaded.
constexpr std::string_view kStatistics = "Statistics";
constexpr std::string_view kIrtMenu = "IRT/Test Analysis";
constexpr std::string_view kIrtModel = "IRT Model";
constexpr std::string_view kRaschModel = "Rasch IRT Model";
constexpr std::string_view kSimulations = "IRT Model Simulations";

// The texts of the commands whose work comes with the calibration engine and its sheet,
// named as the user knows them.
constexpr std::string_view kTransferCommand = "Add test to database";
constexpr std::string_view kFitStatisticsCommand = "Item fit statistics";
constexpr std::string_view kFitGraphsCommand = "Item fit graphs";
constexpr std::string_view kOneFitGraphCommand = "One item fit graph";
constexpr std::string_view kCenterCommand = "Center item difficulties on zero";
constexpr std::string_view kLocalDependenceCommand = "Local dependence check";

struct Library {
  PluginHostContext host;
  StatSpec irtModel;
  StatSpec raschModel;
  StatSpec simulations;
  StatSpecList specs;
};

Library& TheLibrary() {
  static Library library;
  return library;
}

std::string NotAvailable(std::string_view command) {
  return FormatOutputMessage(frame_messages::kWindowNotBuilt, {command});
}

// A menu command whose sheet is still to come: said, and nothing queued.
qvBaseModel* MenuNotAvailable(std::string_view command) {
  LatentcalHost().ShowMessage(NotAvailable(command));
  return nullptr;
}

// A context command whose work is still to come: the run's status says so (no abort)
// and its summary table is the command's output.
Table* ContextNotAvailable(qvBaseModel* run, std::string_view command) {
  if (run == nullptr) return nullptr;
  run->SetStatus(NotAvailable(command), 0);
  return &run->GetSummaryTable();
}

}  // namespace

PluginHostContext& LatentcalHost() { return TheLibrary().host; }

}  // namespace qv

using namespace qv;

int QVInitializePlugin(int hostVersion, OpenDialogList* openWindows, OutputManager* output, RunLists* pendingRuns,
                       int retry) {
  if (retry == 0) {
    if (hostVersion < kLatentcalHostVersion) {
      if (output != nullptr) {
        output->GetPrompter().ShowMessage(FormatOutputMessage(
            kHostTooOld, {std::to_string(kLatentcalHostVersion), std::to_string(hostVersion)}));
      }
      return kPluginHostTooOld;
    }
    if (hostVersion > kLatentcalHostVersion) return kNewerHostAnswer;
  }
  LatentcalHost().Bind(openWindows, output, pendingRuns);
  return 0;
}

StatSpecList* QVLoadStatSpecs() {
  Library& library = TheLibrary();
  library.specs.clear();
  const std::string statistics(kStatistics), irt(kIrtMenu);
  library.irtModel.Set({statistics, irt, std::string(kIrtModel)}, "RunIRTModel");
  library.raschModel.Set({statistics, irt, std::string(kRaschModel)}, "RunRaschIRTModel");
  library.simulations.Set({statistics, irt, std::string(kSimulations)}, "RunIRTSimulation");
  library.specs = {&library.irtModel, &library.raschModel, &library.simulations};
  return &library.specs;
}

qvBaseModel* RunIRTModel(CEADDatabase*) { return MenuNotAvailable(kIrtModel); }

qvBaseModel* RunRaschIRTModel(CEADDatabase*) { return MenuNotAvailable(kRaschModel); }

qvBaseModel* RunIRTSimulation(CEADDatabase* database) {
  if (database == nullptr) return nullptr;
  return MenuNotAvailable(kSimulations);
}

Table* TransferTest(qvBaseModel* run) { return ContextNotAvailable(run, kTransferCommand); }
Table* RunFitStats(qvBaseModel* run) { return ContextNotAvailable(run, kFitStatisticsCommand); }
Table* PresentFitGraphics(qvBaseModel* run) { return ContextNotAvailable(run, kFitGraphsCommand); }
Table* PresentOneFitGraph(qvBaseModel* run) { return ContextNotAvailable(run, kOneFitGraphCommand); }
Table* PresentCenterRasch(qvBaseModel* run) { return ContextNotAvailable(run, kCenterCommand); }

Table& RunLocalDepCheck(qvBaseModel* run) {
  static Table none(1, 1);
  Table* table = ContextNotAvailable(run, kLocalDependenceCommand);
  return table != nullptr ? *table : none;
}
