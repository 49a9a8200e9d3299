#include "ui/rules/shell/MainFrameRules.h"

#include <algorithm>
#include <cctype>

#include "app/FrameMessages.h"
#include "app/ProcedureCommands.h"
#include "app/QvDoc.h"
#include "app/ShellMessages.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/Prompter.h"

namespace qv {

namespace fc = frame_command;
namespace dc = document_command;
namespace fmsg = frame_messages;

namespace {

MenuNode Item(int id, std::string_view text, bool checkable = false) {
  MenuNode n;
  n.id = id;
  n.text = text;
  n.checkable = checkable;
  return n;
}

MenuNode Separator() {
  MenuNode n;
  n.kind = MenuNode::Kind::kSeparator;
  return n;
}

MenuNode Popup(std::string_view text, std::vector<MenuNode> children = {}) {
  MenuNode n;
  n.kind = MenuNode::Kind::kPopup;
  n.text = text;
  n.children = std::move(children);
  return n;
}

// The popup of `nodes` with exactly this text, made at the end when missing.
MenuNode& PopupOf(std::vector<MenuNode>& nodes, std::string_view text) {
  for (MenuNode& n : nodes) {
    if (n.kind == MenuNode::Kind::kPopup && n.text == text) return n;
  }
  nodes.push_back(Popup(text));
  return nodes.back();
}

// Places a command by its menu path ("&Statistics/&Basic Statistics/&Frequencies"):
// every level but the last is a popup, shared by the paths that share it.
void Place(std::vector<MenuNode>& bar, std::string_view path, int id) {
  std::vector<MenuNode>* level = &bar;
  for (;;) {
    const std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) {
      level->push_back(Item(id, path));
      return;
    }
    level = &PopupOf(*level, path.substr(0, slash)).children;
    path = path.substr(slash + 1);
  }
}

std::string WithoutAmpersands(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '&') out += c;
  }
  return out;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

void AddPluginMenu(std::vector<MenuNode>& bar, const std::vector<std::string>& path, int commandId) {
  std::vector<MenuNode>* level = &bar;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i + 1 == path.size()) {
      level->push_back(Item(commandId, path[i]));
      return;
    }
    // Only the existing popup's text loses its '&'s: a level text that holds one matches
    // nothing and gets a popup of its own.
    const auto found = std::find_if(level->begin(), level->end(), [&](const MenuNode& n) {
      return n.kind == MenuNode::Kind::kPopup && SameIgnoringCase(WithoutAmpersands(n.text), path[i]);
    });
    if (found != level->end()) {
      level = &found->children;
    } else {
      level->push_back(Popup(path[i]));
      level = &level->back().children;
    }
  }
}

std::vector<MenuNode> MainMenuBar() {
  std::vector<MenuNode> bar;
  bar.push_back(Popup("&File", {
      Item(dc::kOpen, "&Open...\tCtrl+O"),
      Item(dc::kCloseDatabase, "&Close Database"),
      Item(dc::kSave, "&Save\tCtrl+S"),
      Item(dc::kSaveAs, "Save &As..."),
      Separator(),
      Popup("&Import", {Item(dc::kSasTransportImport, "&SAS Transport File"),
                        Item(dc::kTextImportFixed, "&QV Text Import File"),
                        Item(dc::kSpssImport, "SPSS .sav File"),
                        Item(dc::kGeneralImport, "&General Import...")}),
      Popup("Export Data", {Item(fc::kSimpleExport, "&Simple Export"),
                            Item(fc::kGeneralExport, "&General Export...")}),
      Item(dc::kExtract, "&Extract...\tCtrl+E"),
      Item(dc::kUpdateMetadata, "&Update Metadata"),
      Item(fc::kBrowseSpecificationFile, "&Browse Model Specification File...\tCtrl-B"),
      Separator(),
      Item(fc::kExit, "E&xit"),
  }));
  // Nothing in this version copies or pastes; the entries stay greyed, as commands
  // that no window handles always are.
  bar.push_back(Popup("&Edit", {Item(fc::kCut, "Cu&t\tCtrl+X"), Item(fc::kCopy, "&Copy\tCtrl+C"),
                                Item(fc::kPaste, "&Paste\tCtrl+V")}));
  bar.push_back(Popup("&View", {Item(fc::kFilterItems, "Items", true),
                                Item(fc::kFilterSystem, "System Variables", true),
                                Item(fc::kFilterDesign, "Design Variables", true),
                                Item(fc::kFilterUser, "User Variables", true)}));
  bar.push_back(Popup("&Data", {Item(dc::kFilterObservations, "&Filter Observations"),
                                Item(dc::kEditValueLabels, "&Edit Value Labels"),
                                Item(dc::kNewVariableReserve, "&New Variable Reserve"),
                                Item(fc::kBrowseDerivedVariables, "&Browse variables derived in this session"),
                                Separator(),
                                Item(fc::kSetUpSimulation, "Setup Sim&ulation")}));
  PopupOf(bar, "&Statistics");
  PopupOf(bar, "&Graphics");
  for (const ProcedureCommand& c : ProcedureCommandTable()) {
    if (c.menu == CommandMenu::kStatistics || c.menu == CommandMenu::kGraphics) Place(bar, c.menuPath, c.id);
  }
  bar.push_back(Popup(fmsg::kResultsMenu, {Item(fc::kOutputPrecision, "&Output Precision..."), Separator()}));
  bar.push_back(Popup("&Help", {Item(fc::kHelpTopics, "&Help Topics"),
                                Item(fc::kCheckTestMetadata, "Check Test Metadata"),
                                Item(fc::kWebPage, "QV on the web"),
                                Separator(),
                                Item(fc::kAbout, "&About QV...")}));
  return bar;
}

const MenuNode* FindMenu(const std::vector<MenuNode>& nodes, std::string_view text) {
  for (const MenuNode& n : nodes) {
    if (n.kind == MenuNode::Kind::kPopup && n.text == text) return &n;
  }
  return nullptr;
}

int MainFrameRules::FilterBit(int id) {
  switch (id) {
    case fc::kFilterItems:
      return variable_filter::kItems;
    case fc::kFilterSystem:
      return variable_filter::kSystem;
    case fc::kFilterDesign:
      return variable_filter::kDesign;
    case fc::kFilterUser:
      return variable_filter::kUser;
    default:
      return 0;
  }
}

bool MainFrameRules::IsEnabled(int id) const {
  const bool open = document_.GetDatabase() != nullptr;
  const bool running = document_.IsRunActive();
  switch (id) {
    case fc::kSimpleExport:
    case fc::kSimpleExportNoMenu:
    case fc::kGeneralExport:
      return open;
    case fc::kSetReplicateWeights:
      // Marking replicate weights rewrites design flags a running procedure reads.
      return open && !running;
    case fc::kCut:
    case fc::kCopy:
    case fc::kPaste:
      return false;
    case fc::kExit:
    case fc::kAbout:
    case fc::kHelpTopics:
    case fc::kHelp:
    case fc::kContextHelp:
    case fc::kDefaultHelp:
    case fc::kWebPage:
    case fc::kOutputPrecision:
    case fc::kFilterItems:
    case fc::kFilterSystem:
    case fc::kFilterDesign:
    case fc::kFilterUser:
      return true;
    default:
      break;
  }
  if (const std::optional<bool> byDocument = document_.IsCommandEnabled(id)) return *byDocument;
  // The output channels' popups under "&Results".
  if (id >= 0 && id <= 0xFFFF && channel_command::IsChannelCommand(static_cast<std::uint16_t>(id))) return true;
  return false;
}

std::optional<bool> MainFrameRules::IsChecked(int id) const {
  const int bit = FilterBit(id);
  if (bit == 0) return std::nullopt;
  return (filter_ & bit) != 0;
}

bool MainFrameRules::CanClose() {
  if (document_.IsRunActive()) {
    prompter_.ShowMessage(shell_messages::kCannotExitWhileRunning);
    return false;
  }
  if (!prompter_.AskYesNo(fmsg::kExitNow)) return false;
  // Leaving the program drops the database as closing it does, so its changes get the
  // same question.
  return document_.SaveModified();
}

bool MainFrameRules::CanOpenDataWindow() {
  if (!document_.IsDataWindowOpen()) return true;
  prompter_.ShowMessage(fmsg::kDataWindowOpen);
  return false;
}

void MainFrameRules::SayNotBuilt(std::string_view menuText) {
  std::string text = WithoutAmpersands(menuText);
  // A shortcut shown after a tab is not part of the name.
  if (const std::size_t tab = text.find('\t'); tab != std::string::npos) text.resize(tab);
  prompter_.ShowMessage(FormatOutputMessage(fmsg::kWindowNotBuilt, {text}));
}

bool MainFrameRules::IsBuilt(int id) {
  switch (id) {
    case dc::kOpen:
    case dc::kCloseDatabase:
    case dc::kSave:
    case dc::kSaveAs:
    case fc::kExit:
    case fc::kAbout:
    case fc::kOutputPrecision:
    case fc::kFilterItems:
    case fc::kFilterSystem:
    case fc::kFilterDesign:
    case fc::kFilterUser:
    case fc::kHelpTopics:
    case fc::kHelp:
    case fc::kContextHelp:
    case fc::kDefaultHelp:
    case fc::kWebPage:
    case dc::kRecodeTestItems:
    case dc::kExtract:
    case fc::kSimpleExport:
    case fc::kSimpleExportNoMenu:
    case dc::kFilterObservations:
    case dc::kEditValueLabels:
    case dc::kNewVariableReserve:
    case dc::kSasTransportImport:
    case dc::kTextImportFixed:
    case dc::kSpssImport:
    case dc::kGeneralImport:
    case fc::kGeneralExport:
    case dc::kUpdateMetadata:
    case fc::kCheckTestMetadata:
    case fc::kBrowseDerivedVariables:
    case fc::kBrowseSpecificationFile:
    case fc::kSetUpSimulation:
      return true;
    default:
      break;
  }
  if (FindProcedureCommand(id) != nullptr) return true;
  if (id >= dc::kFirstPluginCommand && id <= dc::kLastPluginCommand) return true;
  return id >= 0 && id <= 0xFFFF && channel_command::IsChannelCommand(static_cast<std::uint16_t>(id));
}

}  // namespace qv
