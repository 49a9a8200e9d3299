#include "app/HelpRouting.h"

#include <array>
#include <vector>

#include "app/HostMessages.h"
#include "app/ProcedureCatalog.h"
#include "estimation/output/Prompter.h"

namespace qv {

namespace {

// The help topics of the commands that are not procedure commands; the procedure
// commands' topics are in the procedure catalog.
constexpr auto kFileAndDataTopics = std::to_array<HelpTopicPair>({
    // The File and Data menus and the main window.
    {128, 1100},
    {32773, 1210}, {32811, 1210}, {32931, 1210},
    {32930, 1215}, {32932, 1215},
    {32812, 1220},
    {32907, 1225},
    {57603, 1240}, {57604, 1240},
    {32868, 1260},
    {32793, 1310},
    {32864, 1320},
    {32865, 1330},
    {32845, 1340},
    {32863, 1342},
    {32912, 1344},
    {32844, 1350},
    {32892, 1360},
    {32894, 1370},
    {32904, 1390},
    {32915, 1410},
    {32916, 1420},
});

constexpr auto kOtherTopics = std::to_array<HelpTopicPair>({
    // Command 32911 has always stood twice: the catalog's pair with 3290 first, this one
    // with 3260 after it. The first pair answers, so this one is never reached.
    {32911, 3260},
    // A command of the replication procedures' topic that is no procedure command.
    {32896, 4410},
    // The completed runs' context commands.
    {701, 5200},
    {711, 5300},
    {703, 5400},
    {709, 5500},
    {710, 5600},
    {704, 5700},
    {708, 5800},
    // The chart attributes.
    {32938, 7015},
    // Commands whose help is still to be written.
    {706, 9999}, {32867, 9999}, {32846, 9999}, {32847, 9999}, {32848, 9999}, {32850, 9999},
});

// Command ids and their help topics, searched from the top: the File and Data menus, the
// procedure commands in the catalog's order, then the rest.
const std::vector<HelpTopicPair>& HelpTopics() {
  static const std::vector<HelpTopicPair> topics = [] {
    std::vector<HelpTopicPair> list(kFileAndDataTopics.begin(), kFileAndDataTopics.end());
    for (const ProcedureCatalogRow& row : ProcedureCatalog()) {
      if (row.commandId != 0 && row.helpTopic != 0) list.push_back({row.commandId, row.helpTopic});
    }
    list.insert(list.end(), kOtherTopics.begin(), kOtherTopics.end());
    return list;
  }();
  return topics;
}


int Show(int topic, HelpTopicViewer& viewer, Prompter& prompter) {
  const int result = viewer.ShowTopic(topic);
  if (result == -1) prompter.ShowMessage(shell_messages::kHelpNotAvailable);
  return result;
}

}  // namespace

std::span<const HelpTopicPair> HelpTopicTable() { return HelpTopics(); }

int LookupHelpTopic(int commandId) {
  for (const HelpTopicPair& pair : HelpTopics()) {
    if (pair.commandId == commandId) return pair.topic;
  }
  return 0;
}

int FindContextHelpId(const HelpWindowChain& chain, HelpWindowChain::Handle window,
                      HelpWindowChain::Handle mainWindow) {
  HelpWindowChain::Handle current = window != nullptr ? window : mainWindow;
  int id = 0;
  while (current != nullptr) {
    id = chain.GetContextHelpId(current);
    if (id != 0 || current == mainWindow) break;
    // A window that is not under the main window (a top-level figure window) ends the
    // walk at its last parent instead of reading past it.
    current = chain.GetParentWindow(current);
  }
  return id;
}

int WinHelp(std::uintptr_t data, int command, const std::function<int()>& activeWindowHelpId,
            HelpTopicViewer& viewer, Prompter& prompter) {
  BusyCursor busy(prompter);
  switch (command) {
    case help_command::kContext:
      return Show(activeWindowHelpId ? activeWindowHelpId() : 0, viewer, prompter);
    case help_command::kForceFile:
      return Show(static_cast<int>(data), viewer, prompter);
    case help_command::kContents:
    case help_command::kHelpOnHelp:
      return 0;
    case help_command::kFinder:
      return Show(kHelpFinderTopic, viewer, prompter);
    default:
      return Show(0, viewer, prompter);
  }
}

}  // namespace qv
