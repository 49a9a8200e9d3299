#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/PluginProtocol.h"
#include "estimation/output/Prompter.h"

namespace qv {

class CMainFrame;
class CQvDoc;
class HelpClient;
class OutputManager;
class QtShellWindows;
class RunScheduler;

// The application object of the windowed program: the one document, the scheduler that
// runs its procedures while the event loop keeps the windows alive, the output manager
// with its channels, the output precision and the queue's pause flag.
class QvApp : public QObject {
  Q_OBJECT

 public:
  struct Options {
    // The settings file (empty: the user's, or $QV_SETTINGS_FILE).
    std::filesystem::path settingsFile;
    // The folder of the output channels' files (empty: the private temporary folder).
    std::filesystem::path outputFolder;
    // Who answers messages and questions and chooses files (null: message boxes and the
    // desktop's file dialog).
    Prompter* prompter = nullptr;
    FileChooser* chooser = nullptr;
    // How results are shown (an empty function: the desktop's opener, by path).
    DesktopServices desktop;
    // Whether the start-up picture shows (programs started for automation say no).
    bool showSplash = true;
    // How often the scheduler looks at its runs, in milliseconds.
    int tickMilliseconds = 10;
    // The program's own folder (empty: the folder of the running program); without help
    // settings the help viewer's pages are looked for in its "HelpApplet" folder.
    std::filesystem::path programFolder;
    // Starts a program with an argument list, not through a shell (an empty function:
    // a detached process); the viewers are started so.
    std::function<bool(const std::filesystem::path&, const std::vector<std::string>&)> startProgram;
    // Opens a web address (an empty function: the desktop's browser).
    std::function<bool(const std::string&)> openUrl;
    // Given the menu records of every plug-in library kept at start-up, newest library
    // first (the main window's plug-in menus).
    std::function<void(const StatSpecList&)> addPluginMenus;
  };

  // One menu command a plug-in added at start-up: its menu path and command id.
  struct PluginMenu {
    std::vector<std::string> path;
    int commandId = 0;
  };

  explicit QvApp(Options options, QObject* parent = nullptr);
  ~QvApp() override;
  QvApp(const QvApp&) = delete;
  QvApp& operator=(const QvApp&) = delete;

  // Starts the program for the file named on the command line, if any: a ".qv" file is
  // opened (or the user is told it is not there); then the settings are read, the output
  // channels made, the plug-ins loaded and the scheduler started. False when the program
  // cannot go on as a windowed program: the file is a batch command file (which runs
  // without windows), or the output folder cannot be made. The main window may be made
  // before (the program does so, so that what start-up says shows over it) or after.
  bool Start(const std::optional<std::filesystem::path>& file);

  CQvDoc& Document() { return *document_; }
  RunScheduler& Scheduler() { return *scheduler_; }
  QtShellWindows& Windows() { return *windows_; }
  Prompter& GetPrompter() { return *prompter_; }
  FileChooser& GetChooser() { return *chooser_; }
  // Null before Start.
  OutputManager* GetOutputManager() { return output_.get(); }
  // The channel numbers, -1 for a channel that could not be made.
  int GetWebChannel() const { return webChannel_; }
  int GetSpreadsheetChannel() const { return spreadsheetChannel_; }
  int GetPlainTextChannel() const { return plainTextChannel_; }

  int GetOutputPrecision() const;
  void SetOutputPrecision(int decimals);
  bool IsQueuePaused() const;
  void SetQueuePaused(bool paused);
  void CancelCurrentRun();

  // The Output Precision command: the dialog, then the new setting.
  void OnOutputPrecision(QWidget* parent = nullptr);
  // The About command: the About box, modal.
  void ShowAboutBox(QWidget* parent = nullptr);
  // False, with the message, while a run is current.
  bool CanExit();

  // The main window, made and shown on the first call, with the start-up picture over
  // it; the message boxes, the progress window, the help walk and the document's
  // refreshes go to it from then on. Its "&Results" menu offers the channels and its bar
  // the plug-ins' commands as soon as Start has made them.
  CMainFrame& ShowMainWindow();
  // Null before ShowMainWindow.
  CMainFrame* MainWindow() const { return frame_.get(); }
  // --- Help -----------------------------------------------------------------------------
  // The help topic of a command id; 0 when the id has none.
  static int LookupHelpTopic(int commandId);
  // The context help id that applies to a window (none: the main window), walking its
  // parents up to the main window.
  int FindContextHelpId(const QWidget* window = nullptr) const;
  // A help request: the context command shows the active window's topic, the others as
  // the help routing gives them; "Help is not available" when the viewer cannot show it.
  int WinHelp(std::uintptr_t data, int command);
  // The window the help walk stops at.
  void SetMainWindow(QWidget* window) { mainWindow_ = window; }
  HelpClient& GetHelpClient() { return *helpClient_; }

  // Opens the product's web page in the desktop's browser (the address the settings
  // name; none is built in); only http and https addresses are opened. False when
  // nothing was opened, and the user is told why: no address, not a web address, or no
  // browser could be started.
  bool OpenProductWebPage();
  const std::string& GetProductWebPage() const { return productWebPage_; }

  // The plug-in menu commands, in the order the libraries' records were handed on.
  const std::vector<PluginMenu>& GetPluginMenus() const { return pluginMenus_; }

 private:
  void FindStartupChannels();
  // Starts the viewer a load page stands for (qv-viewer beside the program); any other
  // page goes to the desktop's opener.
  bool OpenViewerPage(const std::filesystem::path& page);
  // Raises this program's first window whose title begins with the prefix, or finds the
  // viewer's window that the prefix names; false when there is none.
  bool RaiseWindow(std::string_view prefix);

  Options options_;
  std::unique_ptr<Prompter> ownPrompter_;
  // Made before the windows and the document, gone after them.
  std::unique_ptr<HelpClient> helpClient_;
  std::unique_ptr<FileChooser> ownChooser_;
  Prompter* prompter_;
  FileChooser* chooser_;
  std::unique_ptr<QtShellWindows> windows_;
  std::unique_ptr<OutputManager> output_;
  std::unique_ptr<CQvDoc> document_;
  std::unique_ptr<RunScheduler> scheduler_;
  std::unique_ptr<CMainFrame> frame_;
  QTimer timer_;
  int webChannel_ = -1;
  int spreadsheetChannel_ = -1;
  int plainTextChannel_ = -1;
  QPointer<QWidget> mainWindow_;
  std::string productWebPage_;
  std::vector<PluginMenu> pluginMenus_;
};

}  // namespace qv
