#pragma once

#include <QObject>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>

#include "estimation/output/Prompter.h"

class QWidget;

namespace qv {

class CMainFrame;
class CQvDoc;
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
  };

  explicit QvApp(Options options, QObject* parent = nullptr);
  ~QvApp() override;
  QvApp(const QvApp&) = delete;
  QvApp& operator=(const QvApp&) = delete;

  // Starts the program for the file named on the command line, if any: a ".qv" file is
  // opened (or the user is told it is not there); then the settings are read, the output
  // channels made and the scheduler started. False when the program cannot go on as a
  // windowed program: the file is a batch command file (which runs without windows), or
  // the output folder cannot be made.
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

  // The main window, made and shown on the first call (after Start, so that its
  // "&Results" menu holds the channels); the message boxes, the progress window and the
  // document's refreshes go to it from then on. The program's interactive start calls
  // this once Start has succeeded.
  CMainFrame& ShowMainWindow();
  // Null before ShowMainWindow.
  CMainFrame* MainWindow() const { return frame_.get(); }

 private:
  void FindStartupChannels();

  Options options_;
  std::unique_ptr<Prompter> ownPrompter_;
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
};

}  // namespace qv
