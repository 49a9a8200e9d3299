#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace qv {

class Prompter;

// One pair of the help topic table: a command id and the help topic it opens.
struct HelpTopicPair {
  int commandId;
  int topic;
};

// The help topic table, in its order. Some command ids stand in it twice; the first
// pair wins, so the later ones are never reached but keep their places.
std::span<const HelpTopicPair> HelpTopicTable();

// The help topic of a command id: the topic of the first pair with that id, 0 when the id
// is not in the table.
int LookupHelpTopic(int commandId);

// The windows a help request walks: each has a context help id (0 when none is set) and
// a parent. Handles are opaque to the walk; the windowed program hands its widgets, tests
// build their own chains.
class HelpWindowChain {
 public:
  using Handle = const void*;
  virtual ~HelpWindowChain() = default;
  virtual int GetContextHelpId(Handle window) const = 0;
  // Null for a window without a parent.
  virtual Handle GetParentWindow(Handle window) const = 0;
};

// The context help id that applies to a window: starting at the window (the main window
// when none is given), the first id that is not 0, reading no further than the main
// window. A window whose parents end before the main window gives the last id read (0).
int FindContextHelpId(const HelpWindowChain& chain, HelpWindowChain::Handle window,
                      HelpWindowChain::Handle mainWindow);

// What shows a help topic: 0 when the topic was delivered (or a start of the viewer is
// already under way), -1 when help cannot be shown.
class HelpTopicViewer {
 public:
  virtual ~HelpTopicViewer() = default;
  virtual int ShowTopic(int topic) = 0;
};

// The commands of a help request.
namespace help_command {
inline constexpr int kContext = 1;
inline constexpr int kContents = 3;
inline constexpr int kHelpOnHelp = 4;
inline constexpr int kForceFile = 9;
inline constexpr int kFinder = 11;
}  // namespace help_command

// The topic the help index opens.
inline constexpr int kHelpFinderTopic = 1100;

// Routes a help request: the context command shows the context help id of the active
// window (asked only then; `data` is not used), the force-file command the topic in
// `data`, the finder command the index topic; the contents and help-on-help commands show
// nothing, and every other command shows topic 0. When the viewer answers -1 the user is
// told "Help is not available". The wait cursor is on throughout. Returns the viewer's
// answer, 0 when nothing was shown.
int WinHelp(std::uintptr_t data, int command, const std::function<int()>& activeWindowHelpId,
            HelpTopicViewer& viewer, Prompter& prompter);

}  // namespace qv
