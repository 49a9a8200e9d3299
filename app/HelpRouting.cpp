#include "app/HelpRouting.h"

#include <array>

#include "app/HostMessages.h"
#include "estimation/output/Prompter.h"

namespace qv {

namespace {

// Command ids and their help topics, searched from the top. Command 32911 stands twice:
// first with 3290, later with 3260; the first pair is the one that answers.
constexpr std::array kHelpTopics = std::to_array<HelpTopicPair>({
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
    // The MML, basic statistics and graphics procedures.
    {32794, 3210},
    {32802, 3220},
    {32803, 3230},
    {32817, 3240},
    {32866, 3250},
    {32816, 3260},
    {32873, 3280}, {32909, 3280},
    {32874, 3290}, {32911, 3290},
    {32911, 3260},
    {32780, 3310},
    {32820, 3320},
    {32821, 3330}, {32902, 3330},
    {32901, 3340},
    {32906, 3350},
    {32914, 3370},
    {32934, 3380},
    {32917, 3410}, {32918, 3410}, {32919, 3410}, {32920, 3410},
    {32896, 4410}, {32897, 4410}, {32898, 4410}, {32899, 4410}, {32913, 4410},
    {32887, 4500}, {32888, 4500},
    // The completed runs' context commands.
    {701, 5200},
    {711, 5300},
    {703, 5400},
    {709, 5500},
    {710, 5600},
    {32905, 5700}, {704, 5700},
    {708, 5800},
    // The bar and line charts, and the chart attributes.
    {32922, 7013}, {32923, 7013}, {32924, 7013}, {32925, 7013},
    {32926, 7013}, {32927, 7013}, {32928, 7013}, {32929, 7013},
    {32938, 7015},
    // Commands whose help is still to be written.
    {32815, 9999}, {706, 9999}, {32867, 9999}, {32846, 9999}, {32847, 9999}, {32848, 9999}, {32850, 9999},
});

// Keeps the wait cursor on for as long as a help request is routed.
class BusyScope {
 public:
  explicit BusyScope(Prompter& prompter) : prompter_(prompter) { prompter_.SetBusy(true); }
  ~BusyScope() { prompter_.SetBusy(false); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  Prompter& prompter_;
};

int Show(int topic, HelpTopicViewer& viewer, Prompter& prompter) {
  const int result = viewer.ShowTopic(topic);
  if (result == -1) prompter.ShowMessage(shell_messages::kHelpNotAvailable);
  return result;
}

}  // namespace

std::span<const HelpTopicPair> HelpTopicTable() { return kHelpTopics; }

int LookupHelpTopic(int commandId) {
  for (const HelpTopicPair& pair : kHelpTopics) {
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
  BusyScope busy(prompter);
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
