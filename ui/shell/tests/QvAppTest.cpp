#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/ProcedureFactory.h"
#include "app/QvDoc.h"
#include "app/RunScheduler.h"
#include "data/database/EADDatabase.h"
#include "estimation/output/OutputManager.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Table.h"
#include "tests/support/OutputTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/shell/AboutDialog.h"
#include "ui/shell/QtPrompter.h"
#include "ui/shell/QtShellWindows.h"
#include "ui/shell/QvApp.h"
#include "ui/shell/RunProgressDialog.h"
#include "tests/support/GuiTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::ScriptedProcedure;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The application over a folder of the test's own, with scripted answers and a desktop
// that only notes what it was asked to show.
struct App {
  test::ScratchFolder folder{"qv-gui"};
  // The help client's copies go under the test's folder, never the user's.
  test::ScopedEnv dataHome{"XDG_DATA_HOME", (folder / "data").c_str()};
  test::ShellPrompter prompter;
  test::ShellChooser chooser;
  std::vector<fs::path> shownFiles;
  std::unique_ptr<QvApp> app;

  explicit App(std::string_view settingsText = {}) {
    QvApp::Options options;
    options.settingsFile = settingsText.empty() ? folder / "no-settings" : folder.Add("settings", settingsText);
    options.outputFolder = folder.path();
    options.prompter = &prompter;
    options.chooser = &chooser;
    options.desktop.openFile = [this](const fs::path& p) {
      shownFiles.push_back(p);
      return true;
    };
    options.showSplash = false;
    options.tickMilliseconds = 1;
    options.programFolder = folder.path();
    app = std::make_unique<QvApp>(options);
  }

  // What start-up says when nothing is set up: no output viewer, and no help viewer (its
  // defaults lead to a program folder without the help pages).
  std::vector<std::string> NothingSetUpMessages() const {
    return {"Web Browser Output is not setup (PORT). It will not be available",
            "Unable to find registry entries for help system. QV will use default values  port (2)",
            "Could not copy " + (folder / "HelpApplet" / "HelpAppletFrame.html").string() + " to " +
                (folder / "data" / "qv" / "HelpAppletFrame.html").string(),
            "On-line help is not setup.  It will not be available"};
  }

  std::string ChannelText(int channel) { return ReadFile(app->GetOutputManager()->FindChannel(channel)->GetPath()); }
};

TEST(QvApp, StartsWithoutViewerSettingsSayingSoAndMakesTheOtherChannels) {
  App a;
  ASSERT_TRUE(a.app->Start(std::nullopt));
  EXPECT_EQ(a.prompter.messages, a.NothingSetUpMessages());
  OutputManager* output = a.app->GetOutputManager();
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->GetFolder(), a.folder.path());
  EXPECT_EQ(a.app->GetWebChannel(), -1);
  ASSERT_GT(a.app->GetSpreadsheetChannel(), 0);
  ASSERT_GT(a.app->GetPlainTextChannel(), 0);
  EXPECT_EQ(output->FindChannel(a.app->GetSpreadsheetChannel())->GetName(), "Spreadsheet Output");
  EXPECT_EQ(output->FindChannel(a.app->GetPlainTextChannel())->GetName(), "Plain Text Output");
  EXPECT_EQ(a.app->GetOutputPrecision(), -1);
  EXPECT_FALSE(a.app->IsQueuePaused());
  EXPECT_EQ(a.app->Document().GetDatabase(), nullptr);
}

TEST(QvApp, AnUnreadableSettingsFileIsSaidAndTheProgramGoesOn) {
  App a("this line has no equals sign\n");
  ASSERT_TRUE(a.app->Start(std::nullopt));
  ASSERT_EQ(a.prompter.messages.size(), 5u);
  // The reader's message names the file and the line.
  const std::string where = (a.folder / "settings").string() + ":1:";
  EXPECT_EQ(a.prompter.messages[0].compare(0, where.size(), where), 0) << a.prompter.messages[0];
  EXPECT_EQ(std::vector<std::string>(a.prompter.messages.begin() + 1, a.prompter.messages.end()),
            a.NothingSetUpMessages());
  EXPECT_GT(a.app->GetPlainTextChannel(), 0);
}

// The file on the command line: a ".qv" dataset (exactly that extension) is opened, or
// the user is told it is not there; anything else is a batch command file, which runs
// without the windows.
TEST(QvApp, CommandLineFileDecidesWhatStarts) {
  const fs::path example = test::SourceDir() / "examples" / "assessment.qv";
  ASSERT_TRUE(fs::exists(example)) << example;
  struct Case {
    const char* name;
    fs::path file;
    bool windowed;
    bool opened;
    std::string message;
  };
  const fs::path missing = fs::temp_directory_path() / "qv-gui-no-such-file.qv";
  const std::vector<Case> cases = {
      {"dataset", example, true, true, {}},
      {"missing dataset", missing, true, false, "Data file " + missing.string() + " not found"},
      {"upper-case extension", test::SourceDir() / "examples" / "ASSESSMENT.QV", false, false, {}},
      {"no extension", test::SourceDir() / "examples" / "analysis", false, false, {}},
      {"batch file", test::SourceDir() / "examples" / "analysis.txt", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App a;
    EXPECT_EQ(a.app->Start(c.file), c.windowed);
    EXPECT_EQ(a.app->Document().GetDatabase() != nullptr, c.opened);
    if (c.opened) {
      EXPECT_EQ(a.app->Document().GetPathName(), c.file);
    }
    if (!c.message.empty()) {
      ASSERT_FALSE(a.prompter.messages.empty());
      EXPECT_EQ(a.prompter.messages.front(), c.message);
    }
    // A batch file leaves before any window or channel is made.
    EXPECT_EQ(a.app->GetOutputManager() != nullptr, c.windowed);
  }
}

// The whole road of an interactive run: open the dataset, queue a procedure, let the
// event loop's timer drive the scheduler, see the progress window come and go, and find
// the result and the banner in the channel.
TEST(QvApp, OpensADatasetRunsAQueuedProcedureAndWritesItsResult) {
  App a;
  const fs::path example = test::SourceDir() / "examples" / "assessment.qv";
  ASSERT_TRUE(a.app->Start(example));
  CEADDatabase* db = a.app->Document().GetDatabase();
  ASSERT_NE(db, nullptr);

  auto spec = std::make_unique<ModelSpec>(db);
  spec->TypeCode = 7;
  const int ses = db->FindVariable("SES");
  const int region = db->FindVariable("REGION");
  ASSERT_GE(ses, 0);
  ASSERT_GE(region, 0);
  spec->ModelVariables.Add(ses);
  spec->ModelVariables.Add(region);
  spec->DependentCount = 1;
  spec->WeightVariable = db->FindVariable("WT");
  spec->StrataVariable = db->FindVariable("STRATUM");
  spec->ClusterVariable = db->FindVariable("SCHOOL");
  spec->DesignFlags = ModelSpec::kDesignWeight | ModelSpec::kDesignStrata | ModelSpec::kDesignCluster;
  std::unique_ptr<qvBaseModel> model = BuildProcedureForSpec(std::move(spec), nullptr);
  ASSERT_NE(model, nullptr);
  const int channel = a.app->GetPlainTextChannel();
  model->SetOutputChannel(a.app->GetOutputManager()->FindChannel(channel));
  model->GetSpec()->Ready = 1;
  qvBaseModel* run = model.get();
  const std::string title = run->GetTitle();
  a.app->Document().ModelAdded(std::move(model));

  bool sawProgress = false;
  std::string progressTitle;
  ASSERT_TRUE(test::SpinUntil([&] {
    if (RunProgressDialog* dialog = a.app->Windows().GetProgressDialog(); dialog != nullptr && dialog->isVisible()) {
      sawProgress = true;
      progressTitle = dialog->windowTitle().toStdString();
    }
    return a.app->Document().GetCompletedCount() == 1 && !a.app->Scheduler().IsRunActive();
  }));
  EXPECT_TRUE(sawProgress);
  EXPECT_EQ(progressTitle, title);
  EXPECT_EQ(a.app->Windows().GetProgressDialog(), nullptr);
  EXPECT_EQ(a.app->Document().GetPendingCount(), 0u);
  EXPECT_FALSE(run->IsFailed());
  EXPECT_EQ(a.prompter.messages, a.NothingSetUpMessages());

  // The channel holds the run's table as the plain-text writer writes it, then the banner.
  ASSERT_EQ(a.app->Document().GetCompletedAt(0), run);
  Table banner(2, 1);
  RunScheduler::FillBannerTable(banner);
  EXPECT_EQ(a.ChannelText(channel), WithCrLf(test::TableText(run->GetResultTable())) + WithCrLf(test::TableText(banner)));
  EXPECT_NE(a.ChannelText(channel).find("QV Statistical Software Beta Version 0.06.04."), std::string::npos);
  ASSERT_EQ(a.shownFiles.size(), 1u);
  EXPECT_EQ(a.shownFiles[0], a.app->GetOutputManager()->FindChannel(channel)->GetPath());
}

// The windowed program's progress window follows a run's status as the run writes it:
// each text shows while the run still works.
TEST(QvApp, TheProgressWindowShowsTheRunsStatusWhileItWorks) {
  App a;
  ASSERT_TRUE(a.app->Start(std::nullopt));
  a.prompter.messages.clear();
  const RunScheduler::LiveStatusQuery& query = a.app->Scheduler().GetLiveStatusQuery();
  ASSERT_TRUE(query);

  ScriptedProcedure::Script script;
  script.liveMessages = {"Initialization", "Iteration 1", "Iteration 2"};
  script.text = "Complete";
  auto procedure = std::make_unique<ScriptedProcedure>(script);
  ScriptedProcedure* run = procedure.get();
  run->ArmLiveGates();
  // However the test ends, the run is let go before the program is taken down.
  struct OpenGates {
    ScriptedProcedure& run;
    ~OpenGates() {
      for (auto& gate : run.liveGates) gate->Set();
    }
  } openGates{*run};
  EXPECT_TRUE(query(*run));
  run->spec.Ready = 1;
  run->SetOutputChannel(a.app->GetOutputManager()->FindChannel(a.app->GetPlainTextChannel()));
  a.app->Document().ModelAdded(std::move(procedure));

  std::string expected = "Begin...";
  for (std::size_t step = 0; step < script.liveMessages.size(); ++step) {
    expected += "\n" + script.liveMessages[step];
    ASSERT_TRUE(test::SpinUntil([&] {
      RunProgressDialog* dialog = a.app->Windows().GetProgressDialog();
      return dialog != nullptr && dialog->isVisible() && dialog->StatusText().toStdString() == expected;
    })) << expected;
    // The run waits at its gate: what the window shows came while it worked.
    EXPECT_EQ(run->GetRunState(), 0);
    EXPECT_TRUE(a.app->Scheduler().IsRunActive());
    run->liveGates[step]->Set();
  }
  ASSERT_TRUE(test::SpinUntil([&] { return a.app->Document().GetCompletedCount() == 1; }));
  EXPECT_EQ(a.app->Windows().GetProgressDialog(), nullptr);
  EXPECT_TRUE(a.prompter.messages.empty());
}

// A run that waits to be cancelled: the progress window is live, its picture is saved,
// and its Cancel button asks first and abandons the run on Yes.
TEST(QvApp, ProgressWindowOfALiveRunIsSavedAndItsCancelButtonAbandonsTheRun) {
  App a;
  ASSERT_TRUE(a.app->Start(std::nullopt));
  a.prompter.messages.clear();
  ScriptedProcedure::Script script;
  script.ending = ScriptedProcedure::Ending::kWaitForCancel;
  std::atomic<int> deletions{0};
  auto p = std::make_unique<ScriptedProcedure>(script, &deletions);
  p->spec.Ready = 1;
  p->SetOutputChannel(a.app->GetOutputManager()->FindChannel(a.app->GetPlainTextChannel()));
  a.app->Document().ModelAdded(std::move(p));

  ASSERT_TRUE(test::SpinUntil([&] {
    RunProgressDialog* dialog = a.app->Windows().GetProgressDialog();
    return dialog != nullptr && dialog->isVisible() && a.app->Scheduler().IsWorkerStarted();
  }));
  RunProgressDialog* dialog = a.app->Windows().GetProgressDialog();
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Scripted Procedure");
  EXPECT_EQ(dialog->StatusText().toStdString(), "Begin...");
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(dialog->CancelButton()->text().toStdString(), "&Cancel");

  // The picture of the live window, for a person to look at.
  QApplication::processEvents();
  const QPixmap picture = dialog->grab();
  ASSERT_FALSE(picture.isNull());
  QDir().mkpath(QV_SCREENSHOT_DIR);
  const QString png = QStringLiteral(QV_SCREENSHOT_DIR "/run-progress-window.png");
  ASSERT_TRUE(picture.save(png, "PNG"));
  std::cout << "run progress window picture: " << png.toStdString() << std::endl;
  const QImage saved(png);
  EXPECT_EQ(saved.size(), picture.size());

  // The program refuses to exit while the run is current.
  EXPECT_FALSE(a.app->CanExit());
  EXPECT_EQ(a.prompter.messages, std::vector<std::string>{"Cannot exit while a model is running"});
  a.prompter.messages.clear();

  // No: the run goes on.
  a.prompter.answers = {false};
  dialog->CancelButton()->click();
  EXPECT_EQ(a.prompter.questions, std::vector<std::string>{"Cancel and abandon run?"});
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_TRUE(a.app->Scheduler().IsRunActive());
  EXPECT_EQ(deletions.load(), 0);

  // Yes: the run is cancelled, waited for, deleted, and the user told.
  a.prompter.answers = {true};
  dialog->CancelButton()->click();
  ASSERT_TRUE(test::SpinUntil([&] { return !a.app->Scheduler().IsRunActive(); }));
  EXPECT_EQ(a.prompter.questions.size(), 2u);
  EXPECT_EQ(a.prompter.messages, std::vector<std::string>{"Canceled by user"});
  EXPECT_EQ(deletions.load(), 1);
  EXPECT_EQ(a.app->Windows().GetProgressDialog(), nullptr);
  EXPECT_EQ(a.app->Document().GetCompletedCount(), 0u);
  EXPECT_TRUE(a.app->CanExit());
}

// The Qt prompter: the message box's text, the Yes and No answers and the four buttons
// of the output-exists dialog.
TEST(QtPrompter, MessageBoxesAnswerAsTheirButtonsArePressed) {
  QtPrompter prompter;
  std::string shown;
  test::WhenModalOpens<QMessageBox>([&shown](QMessageBox& box) {
    shown = box.text().toStdString();
    box.button(QMessageBox::Ok)->click();
  });
  prompter.ShowMessage("Data file x.qv not found");
  EXPECT_EQ(shown, "Data file x.qv not found");

  for (const bool yes : {true, false}) {
    test::WhenModalOpens<QMessageBox>([yes](QMessageBox& box) {
      box.button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    EXPECT_EQ(prompter.AskYesNo("Cancel and abandon run?"), yes);
  }

  struct Case {
    const char* button;
    int answer;
  };
  for (const Case& c : std::vector<Case>{{"Overwrite", Prompter::kOverwrite},
                                         {"Append", Prompter::kAppend},
                                         {"New Location", Prompter::kNewLocation},
                                         {"Cancel", Prompter::kCancel}}) {
    SCOPED_TRACE(c.button);
    std::string caption;
    test::WhenModalOpens<QMessageBox>([&caption, &c](QMessageBox& box) {
      caption = box.windowTitle().toStdString();
      for (QAbstractButton* b : box.buttons()) {
        if (b->text() == QString::fromUtf8(c.button)) b->click();
      }
    });
    EXPECT_EQ(prompter.AskOverwrite("Warning", "The file exists."), c.answer);
    EXPECT_EQ(caption, "Warning");
  }
}

TEST(AboutDialog, ShowsVersionMakersAndTheLicence) {
  AboutDialog about;
  EXPECT_EQ(about.windowTitle().toStdString(), "About QV");
  EXPECT_TRUE(about.isModal());
  EXPECT_EQ(about.ContextHelpId(), 2100);
  std::string text;
  for (const QLabel* label : about.findChildren<QLabel*>()) text += label->text().toStdString() + "\n";
  EXPECT_NE(text.find("QV Version 0.06.04 Beta Aug 14, 2011"), std::string::npos);
  EXPECT_NE(text.find("Apache License, Version 2.0"), std::string::npos);
}

}  // namespace
}  // namespace qv
