// The exports of the item-analysis plug-in: the handshake, the five menu records, the
// menu commands, and the context commands of a completed item analysis.

#include <string>
#include <string_view>
#include <vector>

#include "app/PluginProtocol.h"
#include "classicstat/analysis/ItemAnalysisModel.h"
#include "classicstat/plugin/PluginHostContext.h"
#include "classicstat/plugin/WindowNotice.h"
#include "classicstat/xml/ItemAnalysisOutput.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "procedures/design/GenMantelHaenszelModel.h"

#define QV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace qv {
namespace {

namespace plugin_texts {
inline constexpr std::string_view kStatistics = "Statistics";
inline constexpr std::string_view kTestAnalysis = "IRT/Test Analysis";
inline constexpr std::string_view kProduction = "Production";
inline constexpr std::string_view kItemAnalysis = "Item Analysis";
inline constexpr std::string_view kDefineAnalysis = "Define Analysis";
inline constexpr std::string_view kEditAnalysis = "Edit Analysis";
inline constexpr std::string_view kValidateAnalysis = "Validate Analysis";
inline constexpr std::string_view kRunFromFile = "Run Analyses from File";
inline constexpr std::string_view kSpecifyTitle = "Specify Item Analyses";
inline constexpr std::string_view kDefineTitle = "Define Item Analyses";
// The note of a command whose window is not in the program yet: the window's title.
inline constexpr char kWindowNotAvailable[] =
    "The window \"%s\" is not available in this version of QV: nothing was specified or run.";
}  // namespace plugin_texts

PluginHostContext& Context() {
  static PluginHostContext context;
  return context;
}

// The menu records, static for the life of the library.
std::vector<StatSpec>& Records() {
  static std::vector<StatSpec> records = [] {
    namespace t = plugin_texts;
    const std::string s(t::kStatistics);
    const std::string a(t::kTestAnalysis);
    const std::string p(t::kProduction);
    std::vector<StatSpec> r;
    r.emplace_back(std::vector<std::string>{s, a, std::string(t::kItemAnalysis)}, "RunItemAnalysis");
    r.emplace_back(std::vector<std::string>{s, a, p, std::string(t::kDefineAnalysis)}, "DefineXMLAnalysis");
    r.emplace_back(std::vector<std::string>{s, a, p, std::string(t::kEditAnalysis)}, "EditXMLAnalysis");
    r.emplace_back(std::vector<std::string>{s, a, p, std::string(t::kValidateAnalysis)}, "ValidateXMLAnalysis");
    r.emplace_back(std::vector<std::string>{s, a, p, std::string(t::kRunFromFile)}, "RunIAFromXML");
    return r;
  }();
  return records;
}

std::string Fill(std::string_view form, std::string_view text) {
  std::string out(form);
  const std::size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, text);
  return out;
}

// The run writes to the host's first output channel that has a file, as every run the
// plug-in builds starts out doing.
qvBaseModel* Notice(std::string_view title) {
  auto* notice = new WindowNotice(std::string(title), Fill(plugin_texts::kWindowNotAvailable, title));
  OutputManager* output = Context().GetOutputManager();
  OutputChannel* channel = output != nullptr ? output->FirstChannel(false) : nullptr;
  notice->SetOutputChannel(channel);
  if (channel != nullptr) notice->GetSpec()->OutputChannelNumber = static_cast<std::int16_t>(channel->GetId());
  return notice;
}

}  // namespace
}  // namespace qv

using qv::qvBaseModel;

QV_PLUGIN_EXPORT int QVInitializePlugin(int hostVersion, qv::OpenDialogList* openWindows, qv::OutputManager* output,
                                        qv::RunLists* pendingRuns, int overrideFlag) {
  return qv::Context().Initialize(hostVersion, openWindows, output, pendingRuns, overrideFlag,
                                  qv::kPluginNewerHostItemAnalysis);
}

QV_PLUGIN_EXPORT qv::StatSpecList* QVLoadStatSpecs() {
  static qv::StatSpecList list;
  list.clear();
  for (qv::StatSpec& record : qv::Records()) list.push_back(&record);
  return &list;
}

// The specification sheet and the production dialogs are windows of the plug-in still
// to come: each command says so through a run that is ready at once.
QV_PLUGIN_EXPORT qvBaseModel* RunItemAnalysis(qv::CEADDatabase*) { return qv::Notice(qv::plugin_texts::kSpecifyTitle); }
QV_PLUGIN_EXPORT qvBaseModel* DefineXMLAnalysis(qv::CEADDatabase*) { return qv::Notice(qv::plugin_texts::kDefineTitle); }
QV_PLUGIN_EXPORT qvBaseModel* EditXMLAnalysis(qv::CEADDatabase*) { return qv::Notice(qv::plugin_texts::kDefineTitle); }
QV_PLUGIN_EXPORT qvBaseModel* ValidateXMLAnalysis(qv::CEADDatabase*) {
  return qv::Notice(qv::plugin_texts::kValidateAnalysis);
}
QV_PLUGIN_EXPORT qvBaseModel* RunIAFromXML(qv::CEADDatabase*) { return qv::Notice(qv::plugin_texts::kRunFromFile); }

QV_PLUGIN_EXPORT qv::Table* DetailedItemReport(qvBaseModel* run) {
  auto* analysis = dynamic_cast<qv::ItemAnalysisModel*>(run);
  return analysis != nullptr ? &analysis->BuildDetailedReport() : nullptr;
}

// The two file commands ask through the host's file dialogs and message boxes, those of
// the output manager it handed over; without one nothing can be asked, and the command
// ends as if the user had cancelled.
QV_PLUGIN_EXPORT qv::Table* XMLOutput(qvBaseModel* run) {
  auto* analysis = dynamic_cast<qv::ItemAnalysisModel*>(run);
  if (analysis == nullptr) return nullptr;
  qv::ItemAnalysisOutput output(*analysis);
  qv::OutputManager* manager = qv::Context().GetOutputManager();
  if (manager == nullptr) return &output.WriteXmlResults({}, false);
  return &output.XmlOutput(manager->GetFileChooser(), manager->GetPrompter());
}

QV_PLUGIN_EXPORT qv::Table* WinstepsOutput(qvBaseModel* run) {
  auto* analysis = dynamic_cast<qv::ItemAnalysisModel*>(run);
  if (analysis == nullptr) return nullptr;
  qv::ItemAnalysisOutput output(*analysis);
  qv::OutputManager* manager = qv::Context().GetOutputManager();
  if (manager == nullptr) return &output.WriteWinstepsFiles(0, {}, {}, false);
  return &output.WinstepsOutput(manager->GetFileChooser(), manager->GetPrompter());
}

// Diagnosis only: the per-stratum detail of a generalized Mantel-Haenszel run.
QV_PLUGIN_EXPORT qv::Table* DebugOutput(qvBaseModel* run) {
  auto* dif = dynamic_cast<qv::GenMantelHaenszelModel*>(run);
  return dif != nullptr ? &dif->GetResultTable() : nullptr;
}
