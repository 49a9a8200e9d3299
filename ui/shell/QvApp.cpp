#include "ui/shell/QvApp.h"

#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>
#include <fstream>
#include <sstream>
#include <string>

#include "app/CommandLine.h"
#include "app/HelpClient.h"
#include "app/HelpRouting.h"
#include "app/HostMessages.h"
#include "app/QvDoc.h"
#include "app/RunScheduler.h"
#include "app/ShellMessages.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "estimation/output/OutputMessages.h"
#include "estimation/output/WebOutputChannel.h"
#include "platform/Exception.h"
#include "platform/LoopbackSocket.h"
#include "platform/Settings.h"
#include "ui/rules/shell/MainFrameRules.h"
#include "ui/rules/shell/ViewerLaunch.h"
#include "ui/shell/AboutDialog.h"
#include "ui/shell/HelpWindows.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/OutputPrecisionDialog.h"
#include "ui/shell/QtPrompter.h"
#include "ui/shell/QtShellWindows.h"
#include "ui/shell/SplashWindow.h"

namespace qv {

namespace {

bool OpenWithDesktop(const std::filesystem::path& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

// Brings the first top-level window of the program whose title begins with the prefix
// to the front, without moving or sizing it.
bool RaiseWindowByTitle(std::string_view prefix) {
  const QString start = QString::fromUtf8(prefix.data(), static_cast<qsizetype>(prefix.size()));
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible() || !window->windowTitle().startsWith(start)) continue;
    window->hide();
    window->show();
    window->raise();
    window->activateWindow();
    return true;
  }
  return false;
}

// Starts a program by its path with an argument list: no shell ever sees the arguments.
bool StartDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  QStringList list;
  for (const std::string& argument : arguments) list.append(QString::fromStdString(argument));
  return QProcess::startDetached(QString::fromStdString(program.string()), list);
}

bool OpenInBrowser(const std::string& address) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
}

// Only a web address goes to the browser: a settings file naming a local program or
// another scheme must not have it started.
bool IsWebAddress(const std::string& address) {
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

}  // namespace

QvApp::QvApp(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
  if (options_.prompter == nullptr) ownPrompter_ = std::make_unique<QtPrompter>();
  if (options_.chooser == nullptr) ownChooser_ = std::make_unique<QtFileChooser>();
  prompter_ = options_.prompter != nullptr ? options_.prompter : ownPrompter_.get();
  chooser_ = options_.chooser != nullptr ? options_.chooser : ownChooser_.get();
  if (!options_.desktop.openFile) options_.desktop.openFile = OpenWithDesktop;
  if (!options_.startProgram) options_.startProgram = StartDetached;
  if (!options_.desktop.openPage) {
    options_.desktop.openPage = [this](const std::filesystem::path& page) { return OpenViewerPage(page); };
  }
  if (!options_.desktop.raiseWindow) {
    options_.desktop.raiseWindow = [this](std::string_view prefix) { return RaiseWindow(prefix); };
  }
  if (!options_.openUrl) options_.openUrl = OpenInBrowser;
  if (options_.programFolder.empty()) {
    options_.programFolder = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
  }
  productWebPage_ = shell_messages::kProductWebPage;
  helpClient_ = std::make_unique<HelpClient>(*prompter_, options_.desktop, options_.programFolder);

  windows_ = std::make_unique<QtShellWindows>(*prompter_);
  document_ = std::make_unique<CQvDoc>(*prompter_, *chooser_, *windows_);
  scheduler_ = std::make_unique<RunScheduler>(*document_, *windows_);
  // The progress window shows each status text a run writes while it works (its
  // iterations, its plausible values), not only the last one once it has ended.
  scheduler_->SetLiveStatusQuery([](const qvBaseModel&) { return true; });
  windows_->SetCancelHandler([this] { scheduler_->OnProgressCancel(); });
  SplashWindow::EnableSplashScreen(options_.showSplash);
  timer_.setInterval(options_.tickMilliseconds);
  connect(&timer_, &QTimer::timeout, this, [this] { scheduler_->Tick(); });
}

QvApp::~QvApp() {
  timer_.stop();
  // The window goes first: its panes read the document's lists.
  if (frame_) {
    windows_->SetFrameViews(nullptr);
    windows_->SetParentWidget(nullptr);
    if (ownPrompter_) static_cast<QtPrompter&>(*ownPrompter_).SetParent(nullptr);
  }
  frame_.reset();
  // The scheduler cancels and waits for a run still current before the document, the
  // windows and the channels it writes to go.
  scheduler_.reset();
  document_.reset();
  windows_.reset();
}

bool QvApp::Start(const std::optional<std::filesystem::path>& file) {

  if (file.has_value() && !file->empty()) {
    const std::string name = file->string();
    // A batch command file runs without any window.
    if (!IsDatasetFileName(name)) return false;
    if (::access(name.c_str(), R_OK) != 0) {
      prompter_->ShowMessage(FormatOutputMessage(shell_messages::kDataFileNotFound, {name}));
    } else {
      document_->OnOpenDocument(*file);
    }
  }

  // The settings stand in for the registry; a file that cannot be read is said once and
  // the program goes on as if it were empty.
  Settings settings;
  const std::filesystem::path settingsPath =
      options_.settingsFile.empty() ? Settings::DefaultPath() : options_.settingsFile;
  if (!settingsPath.empty()) {
    try {
      settings = Settings::Load(settingsPath);
    } catch (const SettingsError& e) {
      prompter_->ShowMessage(e.what());
    }
  }
  // With qv-viewer and its pages beside the program, the viewers need no settings.
  ApplyViewerDefaults(settings, options_.programFolder);

  if (std::optional<std::string> page = settings.GetText(Settings::kMainKey, shell_messages::kProductWebPageSetting);
      page && !page->empty()) {
    productWebPage_ = *page;
  }

  // The output viewer's settings, then the help client, then the channels: each says what
  // is not set up, in that order.
  const OutputViewerSetup viewer = ReadOutputViewerSettings(settings);
  if (!viewer.settings) prompter_->ShowMessage(viewer.message);
  if (helpClient_->Init(settings) == 0) prompter_->ShowMessage(shell_messages::kHelpNotSetUp);

  try {
    output_ = std::make_unique<OutputManager>(*prompter_, *chooser_, options_.desktop, options_.outputFolder);
  } catch (const Exception& e) {
    // Without a folder for its files no result could be written.
    prompter_->ShowMessage(e.what());
    return false;
  }
  namespace om = output_messages;
  if (viewer.settings &&
      output_->AddWebChannel(kHtmlOutput, om::kWebBrowserOutput, viewer.settings->port, viewer.settings->homePath,
                             viewer.settings->userFolder, viewer.settings->pageName) == -1) {
    prompter_->ShowMessage(om::kWebNotSetUp);
  }
  output_->AddChannel(kSpreadsheetOutput, om::kSpreadsheetOutput);
  output_->AddChannel(kPlainTextOutput, om::kPlainTextOutput);
  FindStartupChannels();
  windows_->SetOutputManager(output_.get());
  if (frame_) frame_->SetOutputManager(output_.get());

  document_->LoadPlugins(settings, output_.get(), [this](const StatSpecList& specs) {
    std::vector<PluginMenu> menus;
    for (const StatSpec* spec : specs) {
      if (spec != nullptr) menus.push_back(PluginMenu{spec->GetMenuPath(), spec->GetCommandId()});
    }
    pluginMenus_.insert(pluginMenus_.end(), menus.begin(), menus.end());
    // A main window made before the plug-ins were loaded takes their commands now; one
    // made later finds them in the list.
    if (frame_) frame_->AddPluginMenus(menus);
    if (options_.addPluginMenus) options_.addPluginMenus(specs);
  });

  timer_.start();
  return true;
}

bool QvApp::OpenViewerPage(const std::filesystem::path& page) {
  std::ifstream in(page, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  const std::optional<ViewerLaunch> launch = ReadViewerLaunchPage(text.str());
  // Any other page goes to the desktop's opener, as a browser page would.
  if (!launch) return OpenWithDesktop(page);
  const std::filesystem::path outputFolder = output_ ? output_->GetFolder() : options_.outputFolder;
  return options_.startProgram(options_.programFolder / kViewerProgramName, ViewerArguments(*launch, outputFolder));
}

bool QvApp::RaiseWindow(std::string_view prefix) {
  if (RaiseWindowByTitle(prefix)) return true;
  // The viewers run in a process of their own and bring their window to the front
  // themselves whenever they are given something to show: a viewer's window is there
  // when its port answers (a connection that carries nothing is no message to it).
  std::uint16_t port = 0;
  if (prefix == output_messages::kViewerWindowTitle && output_ && webChannel_ != -1) {
    if (const OutputChannel* web = output_->FindChannel(webChannel_)) port = web->GetPort();
  } else if (prefix == shell_messages::kHelpWindowTitle && helpClient_->IsInitialized()) {
    port = helpClient_->GetPort();
  }
  if (port == 0) return false;
  LoopbackSocket probe;
  return probe.IsValid() && probe.Connect(port);
}

void QvApp::FindStartupChannels() {
  namespace om = output_messages;
  for (const ChannelMenu& menu : output_->GetChannelMenus()) {
    if (menu.name == om::kWebBrowserOutput) webChannel_ = menu.channel;
    if (menu.name == om::kSpreadsheetOutput) spreadsheetChannel_ = menu.channel;
    if (menu.name == om::kPlainTextOutput) plainTextChannel_ = menu.channel;
  }
}

int QvApp::GetOutputPrecision() const { return scheduler_->GetOutputPrecision(); }
void QvApp::SetOutputPrecision(int decimals) { scheduler_->SetOutputPrecision(decimals); }
bool QvApp::IsQueuePaused() const { return scheduler_->IsQueuePaused(); }
void QvApp::SetQueuePaused(bool paused) { scheduler_->SetQueuePaused(paused); }
void QvApp::CancelCurrentRun() { scheduler_->CancelCurrentRun(); }

void QvApp::OnOutputPrecision(QWidget* parent) {
  SetOutputPrecision(OutputPrecisionDialog::Ask(GetOutputPrecision(), parent));
}

void QvApp::ShowAboutBox(QWidget* parent) {
  AboutDialog about(parent);
  about.exec();
}

int QvApp::LookupHelpTopic(int commandId) { return qv::LookupHelpTopic(commandId); }

int QvApp::FindContextHelpId(const QWidget* window) const {
  return qv::FindContextHelpId(window, mainWindow_.data());
}

int QvApp::WinHelp(std::uintptr_t data, int command) {
  return qv::WinHelp(
      data, command, [this] { return FindContextHelpId(QApplication::activeWindow()); }, *helpClient_, *prompter_);
}

bool QvApp::OpenProductWebPage() {
  namespace smsg = shell_messages;
  if (productWebPage_.empty()) {
    prompter_->ShowMessage(smsg::kNoProductWebPage);
    return false;
  }
  if (!IsWebAddress(productWebPage_)) {
    prompter_->ShowMessage(FormatOutputMessage(smsg::kNotAWebAddress, {productWebPage_}));
    return false;
  }
  if (options_.openUrl(productWebPage_)) return true;
  prompter_->ShowMessage(FormatOutputMessage(smsg::kCannotOpenWebPage, {productWebPage_}));
  return false;
}

bool QvApp::CanExit() {
  if (!scheduler_->IsRunActive()) return true;
  prompter_->ShowMessage(shell_messages::kCannotExitWhileRunning);
  return false;
}

CMainFrame& QvApp::ShowMainWindow() {
  if (!frame_) {
    frame_ = std::make_unique<CMainFrame>(*this);
    windows_->SetParentWidget(frame_.get());
    windows_->SetFrameViews(&frame_->Views());
    if (ownPrompter_) static_cast<QtPrompter&>(*ownPrompter_).SetParent(frame_.get());
    // Help requests walk up to the main window, which answers with the index topic.
    SetContextHelpId(frame_.get(), kMainFrameHelpId);
    SetMainWindow(frame_.get());
    frame_->show();
    frame_->raise();
    // The start-up picture shows over the main window once it is there.
    SplashWindow::ShowSplashScreen(frame_.get());
    return *frame_;
  }
  frame_->show();
  frame_->raise();
  return *frame_;
}

}  // namespace qv
