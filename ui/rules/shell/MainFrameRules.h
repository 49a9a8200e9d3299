#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class CQvDoc;
class Prompter;

// Command ids of the main window's menus that are not the document's own (those are in
// document_command) nor procedure commands (ProcedureCommandTable).
namespace frame_command {
inline constexpr int kExit = 57665;
inline constexpr int kAbout = 57664;
inline constexpr int kHelpTopics = 57667;
inline constexpr int kHelp = 57670;          // F1
inline constexpr int kContextHelp = 57669;   // Shift+F1
inline constexpr int kDefaultHelp = 57671;
inline constexpr int kCut = 57635;
inline constexpr int kCopy = 57634;
inline constexpr int kPaste = 57637;
inline constexpr int kFilterItems = 32850;
inline constexpr int kFilterSystem = 32846;
inline constexpr int kFilterDesign = 32847;
inline constexpr int kFilterUser = 32848;
inline constexpr int kSimpleExport = 32931;
inline constexpr int kSimpleExportNoMenu = 32903;
inline constexpr int kGeneralExport = 32932;
inline constexpr int kOutputPrecision = 32938;
inline constexpr int kWebPage = 32935;
inline constexpr int kCheckTestMetadata = 32872;
inline constexpr int kBrowseDerivedVariables = 32915;
inline constexpr int kBrowseSpecificationFile = 32916;
inline constexpr int kSetUpSimulation = 32876;
// The variable list's command; the list greys it while a run is current.
inline constexpr int kSetReplicateWeights = 32912;
}  // namespace frame_command

// The main window's context help id, where every help walk ends.
inline constexpr int kMainFrameHelpId = 1100;

// The variable filters of the View menu, as bits of the browser's filter.
namespace variable_filter {
inline constexpr int kUser = 1;
inline constexpr int kDesign = 2;
inline constexpr int kSystem = 4;
inline constexpr int kItems = 8;
inline constexpr int kAll = kUser | kDesign | kSystem | kItems;
// A new browser shows user and design variables.
inline constexpr int kStart = kUser | kDesign;
}  // namespace variable_filter

// One node of the menu bar as the window builds it.
struct MenuNode {
  enum class Kind { kItem, kSeparator, kPopup };
  Kind kind = Kind::kItem;
  int id = 0;
  std::string text;
  bool checkable = false;
  std::vector<MenuNode> children;
};

// The main window's menu bar: File, Edit, View, Data, Statistics, Graphics, Results and
// Help, with the procedure commands placed by their menu paths. The channel popups of
// "&Results" are added by the window from the output manager, after "&Output
// Precision...".
std::vector<MenuNode> MainMenuBar();
// A popup of the bar by its text; null when there is none.
const MenuNode* FindMenu(const std::vector<MenuNode>& nodes, std::string_view text);
// Adds a plug-in's menu command to the bar by its menu path (popup levels, then the
// item's text). A level reuses the first direct popup whose text, with every '&'
// removed, equals the level's text ignoring case; otherwise a new popup is appended.
// A path of one level puts the command directly on the bar; an empty path adds nothing.
void AddPluginMenu(std::vector<MenuNode>& bar, const std::vector<std::string>& path, int commandId);

// The rules of the main window: which commands are enabled and checked, the variable
// filters, the exit guard and the one-data-window rule. User-interface thread only.
class MainFrameRules {
 public:
  MainFrameRules(CQvDoc& document, Prompter& prompter) : document_(document), prompter_(prompter) {}

  // Whether a menu command is enabled now.
  bool IsEnabled(int id) const;
  // Whether a checkable command carries its check mark; nothing for the others.
  std::optional<bool> IsChecked(int id) const;

  // The filter bit of a View command, 0 for any other id. The check marks follow the
  // browser's filter: the window toggles both together.
  static int FilterBit(int id);
  int GetFilter() const { return filter_; }
  void ToggleFilter(int bit) { filter_ ^= bit; }

  // The close request: refused with "Cannot exit while a model is running" while a run
  // is current; otherwise "Exit now?" decides, and on Yes a changed database brings the
  // document's save question, as closing the database does (Cancel keeps the program).
  bool CanClose();
  // Extract and Simple Export: false, with "An extract window is already open. Only one
  // at a time, please", while the data window is open.
  bool CanOpenDataWindow();
  // Says that a command's window comes in a later version; the text is the menu text.
  void SayNotBuilt(std::string_view menuText);

  // Whether the window carries out the command in this version.
  static bool IsBuilt(int id);

 private:
  CQvDoc& document_;
  Prompter& prompter_;
  int filter_ = variable_filter::kStart;
};

}  // namespace qv
