#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/ProcedureCommands.h"
#include "app/RunListControl.h"
#include "app/UserInterface.h"
#include "ui/rules/shell/MainFrameRules.h"
#include "ui/shell/QvApp.h"

class QAction;
class QLabel;
class QMenu;
class QSplitter;

namespace qv {

class CQueuePane;
class CQvVarList;
class DataWindows;
class OutputManager;
class QtParamSheetHost;

// The program's main window: the variable browser on the left, the run lists on the right, the menu bar with its enabling and
// check marks, the status bar, and the close request's guard. Every rule lives in the
// Qt-free MainFrameRules, RunListControl and ProcedureCommands; this class draws and
// dispatches.
class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  explicit CMainFrame(QvApp& app, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // Carries out a menu command as if it had been chosen.
  void OnCommand(int id);
  // Brings every action's enabling and check mark up to date (done whenever a menu
  // opens) and rebuilds the output channels' popups under "&Results".
  void UpdateCommandUi();

  // Where queued procedures are specified; null: the parameter sheets of this window.
  void SetParamSheetHost(ParamSheetHost* sheets);
  QtParamSheetHost& ParamSheets() { return *sheetHost_; }
  // A help request made with F1: for a window, the context help of the active window
  // (the main window when none is active); for a menu entry, the entry's help topic.
  // Either goes to the help viewer as a topic.
  enum class HelpRequest { kWindow, kMenuItem };
  void OnHelpInfo(HelpRequest request, int menuItemId = 0);

  // The channels made at start-up, for the run lists' "Output" popups (the "&Results"
  // menu reads them from the application whenever it opens).
  void SetOutputManager(OutputManager* output);
  // The plug-ins' menu commands, placed by their menu paths; the menu bar is built anew.
  void AddPluginMenus(const std::vector<QvApp::PluginMenu>& menus);

  // The hidden menu that Ctrl+Alt+K opens at the screen's top left corner: its entries,
  // greyed as their commands are ("What is this menu?" never is).
  std::unique_ptr<QMenu> MakeHiddenMenu();

  QAction* FindAction(int id) const;
  QMenu* FindMenu(const QString& text) const;
  CQueuePane* QueuePane() const { return queuePane_; }
  QWidget* BrowserPane() const;
  CQvVarList* BrowserView() const { return browser_; }
  // The browser's database changed its variables: the document is marked changed and the
  // browser refreshed with its top row kept.
  void OnDatabaseChanged();
  // The browser refreshed with its top row kept.
  void OnRefreshBrowser();
  QLabel* StatusMessage() const { return statusMessage_; }
  MainFrameRules& Rules() { return rules_; }
  // Extract and Simple Export, with the one data window they open.
  DataWindows& Data() { return *dataWindows_; }
  RunListControl& RunLists() { return *runLists_; }
  ProcedureCommands& Procedures() { return procedures_; }
  DocumentViews& Views();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // F1 and Shift+F1 in a modal dialog, where the window's help keys do not reach.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class FrameViews;

  void BuildMenus();
  void AddHelpKeys();
  void AddHiddenMenuKey();
  void AddNodes(QMenu& menu, const std::vector<MenuNode>& nodes);
  QAction* AddCommand(QWidget& owner, const MenuNode& item);
  void OnHelpCommand(int id);
  void RebuildChannelMenus();
  void UpdateActions(QMenu& menu);
  void UpdateTitle();
  std::string MenuTextOf(int id) const;
  void OnOpen();
  // "Browse variables derived in this session".
  void OnBrowseDerivedVariables();

  QvApp& app_;
  MainFrameRules rules_;
  ProcedureCommands procedures_;
  std::unique_ptr<RunListControl> runLists_;
  std::unique_ptr<QtParamSheetHost> sheetHost_;
  std::unique_ptr<FrameViews> views_;
  std::unique_ptr<DataWindows> dataWindows_;
  QSplitter* splitter_ = nullptr;
  CQvVarList* browser_ = nullptr;
  CQueuePane* queuePane_ = nullptr;
  QLabel* statusMessage_ = nullptr;
  QMenu* resultsMenu_ = nullptr;
  std::vector<QMenu*> channelMenus_;
  // What the menu bar shows: the program's menus and the plug-ins' commands.
  std::vector<MenuNode> bar_;
  std::map<int, QAction*> actions_;
  std::map<int, std::string> texts_;
};

}  // namespace qv
