#include "ui/shell/MainFrame.h"
#include "ui/shell/TransferNotInstalledDialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QWindow>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/ProcedureCommands.h"
#include "app/QvDoc.h"
#include "app/RunScheduler.h"
#include "data/database/EADDatabase.h"
#include "estimation/output/OutputManager.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/rules/shell/MainFrameRules.h"
#include "ui/shell/QtShellWindows.h"
#include "ui/shell/QvApp.h"
#include "ui/shell/RunListPane.h"
#include "ui/shell/RunProgressDialog.h"
#include "ui/sheets/PropSheetParamInput.h"
#include "ui/sheets/QtParamSheetHost.h"
#include "tests/support/GuiTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program over the example dataset, with scripted answers, and its main window.
using Program = test::ExampleProgram;

// The parameter sheet's stand-in: confirms the descriptive statistics of SES by REGION
// over the example's design, as the sheet's OK would, and leaves other procedures
// waiting with their sheets open.
class ExampleSheets : public ParamSheetHost {
 public:
  explicit ExampleSheets(int channel) : channel_(channel) {}
  int opened = 0;
  void OpenParamSheet(Sheet, ModelListSink&, qvBaseModel&, RunSpec& runSpec,
                      std::unique_ptr<ParamInputSpec> launch) override {
    ++opened;
    ASSERT_NE(launch, nullptr);
    auto& spec = dynamic_cast<ModelSpec&>(runSpec);
    if (spec.TypeCode != 7) return;
    test::SpecifyExampleDescriptives(spec, channel_);
    spec.Ready = 1;
  }

 private:
  int channel_;
};

std::vector<QAction*> AllActions(QMenu& menu) {
  std::vector<QAction*> out;
  for (QAction* a : menu.actions()) {
    if (a->menu() != nullptr) {
      for (QAction* inner : AllActions(*a->menu())) out.push_back(inner);
    } else if (!a->isSeparator()) {
      out.push_back(a);
    }
  }
  return out;
}

std::vector<std::string> ActionTexts(QMenu& menu) {
  std::vector<std::string> texts;
  for (QAction* a : menu.actions()) texts.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  return texts;
}

TEST(MainFrame, BuildsItsPanesMenusAndStatusBar) {
  Program p;
  CMainFrame& frame = *p.frame;
  EXPECT_TRUE(frame.isVisible());
  EXPECT_EQ(frame.windowTitle().toStdString(), "assessment.qv - QV");

  // The splitter: the browser's pane on the left, the run lists on the right.
  auto* splitter = qobject_cast<QSplitter*>(frame.centralWidget());
  ASSERT_NE(splitter, nullptr);
  ASSERT_EQ(splitter->count(), 2);
  EXPECT_EQ(splitter->widget(0), frame.BrowserPane());
  EXPECT_EQ(splitter->widget(1), frame.QueuePane());
  EXPECT_EQ(frame.QueuePane()->CompletedForm()->Caption()->text().toStdString(), "Completed Runs");
  EXPECT_EQ(frame.QueuePane()->QueueForm()->Caption()->text().toStdString(), "Run Queue");
  for (CQueueForm* form : {frame.QueuePane()->CompletedForm(), frame.QueuePane()->QueueForm()}) {
    QTreeWidgetItem* header = form->List()->headerItem();
    EXPECT_EQ(header->text(0).toStdString(), "Model Run");
    EXPECT_EQ(header->text(1).toStdString(), "Title");
    EXPECT_EQ(form->List()->topLevelItemCount(), 0);
    // The heading of the first column is never cut.
    EXPECT_GE(form->List()->columnWidth(0),
              form->List()->header()->fontMetrics().horizontalAdvance(QStringLiteral("Model Run")));
  }

  // The status bar: the message pane and the three indicators.
  EXPECT_EQ(frame.StatusMessage()->text().toStdString(), "Ready");
  for (const char* name : {"CAP", "NUM", "SCRL"}) {
    auto* label = frame.statusBar()->findChild<QLabel*>(QString::fromLatin1(name));
    ASSERT_NE(label, nullptr) << name;
    EXPECT_EQ(label->text().toStdString(), name);
  }

  // The menus, each opened once (which brings its entries up to date), and every entry
  // enabled exactly as the rules say.
  std::vector<std::string> titles;
  for (QAction* top : frame.menuBar()->actions()) titles.push_back(top->text().toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&View", "&Data", "&Statistics", "&Graphics",
                                              "&Results", "&Help"}));
  int entries = 0;
  for (QAction* top : frame.menuBar()->actions()) {
    QMenu* menu = top->menu();
    ASSERT_NE(menu, nullptr);
    menu->popup(frame.mapToGlobal(QPoint(0, 0)));
    QApplication::processEvents();
    menu->hide();
    for (QAction* a : AllActions(*menu)) {
      ASSERT_TRUE(a->data().isValid()) << a->text().toStdString();
      const int id = a->data().toInt();
      EXPECT_EQ(a->isEnabled(), frame.Rules().IsEnabled(id)) << a->text().toStdString();
      ++entries;
    }
  }
  EXPECT_GT(entries, 70);
  // With a dataset open: the procedures are on, Open and Extract off, nothing copies.
  EXPECT_TRUE(frame.FindAction(32820)->isEnabled());
  EXPECT_TRUE(frame.FindAction(32931)->isEnabled());
  EXPECT_FALSE(frame.FindAction(57601)->isEnabled());
  EXPECT_FALSE(frame.FindAction(32868)->isEnabled());
  EXPECT_FALSE(frame.FindAction(57634)->isEnabled());
  EXPECT_EQ(frame.FindAction(57601)->text().toStdString(), "&Open...");
  EXPECT_EQ(frame.FindAction(57601)->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
  EXPECT_EQ(frame.FindAction(32916)->shortcut(), QKeySequence(QStringLiteral("Ctrl+B")));

  // "&Results": the precision, then one popup per channel drawn from the output manager.
  QMenu* results = frame.FindMenu(QStringLiteral("&Results"));
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(ActionTexts(*results),
            (std::vector<std::string>{"&Output Precision...", "-", "Spreadsheet Output", "Plain Text Output"}));
  for (QAction* a : results->actions()) {
    if (a->menu() == nullptr) continue;
    EXPECT_EQ(ActionTexts(*a->menu()), (std::vector<std::string>{"Select File", "Display Results", "-"}));
  }

  // The View filters carry their check marks and toggle them; items start hidden.
  QAction* items = frame.FindAction(32850);
  EXPECT_TRUE(items->isCheckable());
  EXPECT_FALSE(items->isChecked());
  items->trigger();
  EXPECT_TRUE(items->isChecked());
  EXPECT_EQ(frame.Rules().GetFilter(), 3 | 8);
  items->trigger();
  EXPECT_FALSE(items->isChecked());
  EXPECT_TRUE(p.prompter.messages.empty());
}

// Every Statistics and Graphics entry: where the procedure table builds the entry's
// procedure it is queued, not ready, with its parameter sheet open, captioned with the
// procedure's long name, and the sheet's Cancel takes it off the queue again; where it
// does not, the entry says so and nothing is queued.
TEST(MainFrame, EveryProcedureEntryOpensItsSheetOrSaysItsProcedureIsMissing) {
  Program p;
  int built = 0;
  int missing = 0;
  for (const char* title : {"&Statistics", "&Graphics"}) {
    QMenu* menu = p.frame->FindMenu(QString::fromLatin1(title));
    ASSERT_NE(menu, nullptr);
    for (QAction* a : AllActions(*menu)) {
      SCOPED_TRACE(a->text().toStdString());
      const auto procedure = BuildProcedureForCommand(a->data().toInt(), p.app->Document().GetDatabase());
      p.prompter.messages.clear();
      a->trigger();
      if (procedure == nullptr) {
        EXPECT_EQ(p.prompter.messages, std::vector<std::string>{"Not yet implemented for this model"});
        EXPECT_EQ(p.app->Document().GetPendingCount(), 0u);
        ++missing;
        continue;
      }
      ++built;
      EXPECT_TRUE(p.prompter.messages.empty());
      ASSERT_EQ(p.app->Document().GetPendingCount(), 1u);
      EXPECT_EQ(p.app->Document().GetPendingAt(0)->GetSpec()->GetReady(), 0);
      CPropSheetParamInput* sheet = p.frame->ParamSheets().LastSheet();
      ASSERT_NE(sheet, nullptr);
      const auto* spec = dynamic_cast<const ModelSpec*>(procedure->GetSpec());
      ASSERT_NE(spec, nullptr);
      EXPECT_EQ(sheet->windowTitle().toStdString(), spec->GetLongName() + " Inputs");
      sheet->CancelButton()->click();
      EXPECT_EQ(p.app->Document().GetPendingCount(), 0u);
      // The sheet deletes itself once control is back in an event loop.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_EQ(p.frame->ParamSheets().LastSheet(), nullptr);
    }
  }
  // Both answers occur: the charts are still to come.
  EXPECT_GT(built, 0);
  EXPECT_GT(missing, 0);
  EXPECT_EQ(p.frame->QueuePane()->QueueRowCount(), 0);
  EXPECT_EQ(p.app->Document().GetOpenDialogCount(), 0u);
}

// A procedure queued from its menu entry, made ready through the sheet's seam, run by
// the scheduler and read back from the completed list; a second one waits in the queue
// with its sheet open. The window's picture is saved for a person to look at.
TEST(MainFrame, QueuedProcedureRunsAndJoinsTheCompletedList) {
  Program p;
  ExampleSheets sheets(p.PlainText());
  p.frame->SetParamSheetHost(&sheets);
  p.frame->FindAction(32780)->trigger();
  ASSERT_TRUE(test::SpinUntil([&] {
    return p.app->Document().GetCompletedCount() == 1 && !p.app->Scheduler().IsRunActive();
  }));
  qvBaseModel* run = p.app->Document().GetCompletedAt(0);
  ASSERT_FALSE(run->IsFailed());
  p.frame->FindAction(32820)->trigger();
  EXPECT_EQ(sheets.opened, 2);
  ASSERT_EQ(p.app->Document().GetPendingCount(), 1u);

  RunListView* completed = p.frame->QueuePane()->CompletedForm()->List();
  RunListView* queue = p.frame->QueuePane()->QueueForm()->List();
  ASSERT_EQ(completed->topLevelItemCount(), 1);
  EXPECT_EQ(completed->topLevelItem(0)->text(0).toStdString(), "Descr");
  EXPECT_EQ(completed->topLevelItem(0)->text(1).toStdString(), run->GetTitle());
  ASSERT_EQ(queue->topLevelItemCount(), 1);
  EXPECT_EQ(queue->topLevelItem(0)->text(0).toStdString(), "REG");

  // The result and the banner are in the channel's file, which was shown.
  const fs::path channelFile = p.app->GetOutputManager()->FindChannel(p.PlainText())->GetPath();
  const std::string written = ReadFile(channelFile);
  EXPECT_NE(written.find("QV Statistical Software Beta Version 0.06.04."), std::string::npos);
  ASSERT_EQ(p.shownFiles.size(), 1u);
  EXPECT_EQ(p.shownFiles[0], channelFile);

  // The picture, with a pending and a completed run.
  p.frame->resize(1000, 640);
  QApplication::processEvents();
  const QPixmap picture = p.frame->grab();
  ASSERT_FALSE(picture.isNull());
  QDir().mkpath(QV_SCREENSHOT_DIR);
  // Named apart from the on-screen pictures of the same window, which the X server draws.
  const QString png = QStringLiteral(QV_SCREENSHOT_DIR "/main-window-offscreen.png");
  ASSERT_TRUE(picture.save(png, "PNG"));
  std::cout << "main window picture: " << png.toStdString() << std::endl;
  EXPECT_EQ(QImage(png).size(), picture.size());
  // The title column ends where the list does: nothing to scroll sideways to.
  for (RunListView* list : {completed, queue}) EXPECT_EQ(list->header()->length(), list->viewport()->width());

  // The popups of the two lists.
  std::unique_ptr<QMenu> pendingMenu = queue->ContextMenuFor(0);
  ASSERT_NE(pendingMenu, nullptr);
  EXPECT_EQ(ActionTexts(*pendingMenu), (std::vector<std::string>{"&Delete", "Run &Next"}));
  EXPECT_FALSE(pendingMenu->actions()[0]->isEnabled());
  std::unique_ptr<QMenu> menu = completed->ContextMenuFor(0);
  ASSERT_NE(menu, nullptr);
  const std::vector<std::string> texts = ActionTexts(*menu);
  ASSERT_GE(texts.size(), 5u);
  EXPECT_EQ(texts[0], "&Delete");
  EXPECT_EQ(texts[1], "-");
  EXPECT_EQ(texts[2], "&Results");
  EXPECT_EQ(texts.back(), "Output");
  QMenu* output = menu->actions().back()->menu();
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(ActionTexts(*output), (std::vector<std::string>{"Spreadsheet Output", "Plain Text Output"}));
  EXPECT_TRUE(output->actions()[1]->isChecked());
  EXPECT_EQ(completed->ContextMenuFor(1), nullptr);

  // "&Results" writes the table again; "&Delete" empties the list.
  completed->RunCommand(0, 32814);
  const std::string again = ReadFile(channelFile);
  EXPECT_GT(again.size(), written.size());
  EXPECT_EQ(again.substr(0, written.size()), written);
  completed->RunCommand(0, 32813);
  EXPECT_EQ(completed->topLevelItemCount(), 0);
  EXPECT_EQ(p.app->Document().GetCompletedCount(), 0u);
  EXPECT_TRUE(p.prompter.messages.empty());
}

TEST(MainFrame, CloseIsGuardedByTheRunAndTheQuestion) {
  Program p(false);
  test::ScriptedProcedure::Script script;
  script.ending = test::ScriptedProcedure::Ending::kWaitForCancel;
  auto procedure = std::make_unique<test::ScriptedProcedure>(script);
  procedure->spec.Ready = 1;
  procedure->SetOutputChannel(p.app->GetOutputManager()->FindChannel(p.PlainText()));
  p.app->Document().ModelAdded(std::move(procedure));
  ASSERT_TRUE(test::SpinUntil([&] { return p.app->Scheduler().IsWorkerStarted(); }));
  EXPECT_EQ(p.frame->QueuePane()->QueueRowCount(), 0);

  EXPECT_FALSE(p.frame->close());
  EXPECT_TRUE(p.frame->isVisible());
  EXPECT_EQ(p.prompter.messages, std::vector<std::string>{"Cannot exit while a model is running"});
  EXPECT_TRUE(p.prompter.questions.empty());

  p.app->CancelCurrentRun();
  ASSERT_TRUE(test::SpinUntil([&] { return !p.app->Scheduler().IsRunActive(); }));
  p.prompter.messages.clear();
  p.prompter.answers = {false};
  EXPECT_FALSE(p.frame->close());
  EXPECT_TRUE(p.frame->isVisible());
  p.prompter.answers = {true};
  EXPECT_TRUE(p.frame->close());
  EXPECT_FALSE(p.frame->isVisible());
  EXPECT_EQ(p.prompter.questions, (std::vector<std::string>{"Exit now?", "Exit now?"}));
}

// Exit with a changed dataset: after "Exit now?" the save question of Close Database, in
// its message box; Cancel there keeps the program open, No lets it end.
TEST(MainFrame, ExitAsksToSaveAChangedDataset) {
  Program p;
  p.app->Document().SetModifiedFlag(true);
  for (const QMessageBox::StandardButton button : {QMessageBox::Cancel, QMessageBox::No}) {
    QString asked;
    test::WhenModalOpens<QMessageBox>([&asked, button](QMessageBox& box) {
      asked = box.text();
      box.button(button)->click();
    });
    p.prompter.answers = {true};
    const bool closed = p.frame->close();
    EXPECT_EQ(asked.toStdString(), "Save changes to assessment.qv?");
    EXPECT_EQ(closed, button == QMessageBox::No);
    EXPECT_EQ(p.frame->isVisible(), button == QMessageBox::Cancel);
  }
  EXPECT_EQ(p.prompter.questions, (std::vector<std::string>{"Exit now?", "Exit now?"}));
  EXPECT_TRUE(p.prompter.messages.empty());
}

TEST(MainFrame, OneDataWindowAndCommandsOfLaterVersions) {
  Program p(false);
  CMainFrame& frame = *p.frame;
  frame.UpdateCommandUi();
  EXPECT_TRUE(frame.FindAction(32868)->isEnabled());
  EXPECT_FALSE(frame.FindAction(32931)->isEnabled());
  // Extract asks for the file to extract from; cancelled, nothing happens.
  frame.OnCommand(32868);
  EXPECT_EQ(p.chooser.asked, 1);
  EXPECT_TRUE(p.prompter.messages.empty());
  p.app->Document().SetDataWindowOpen(true);
  frame.OnCommand(32868);
  EXPECT_EQ(p.prompter.messages,
            std::vector<std::string>{"An extract window is already open. Only one at a time, please"});
  p.app->Document().SetDataWindowOpen(false);
  p.prompter.messages.clear();
  // Greyed commands do nothing when they arrive anyway.
  frame.OnCommand(32931);
  frame.OnCommand(32820);
  frame.OnCommand(57634);
  EXPECT_TRUE(p.prompter.messages.empty());
  // General Import without the bridge beside the test program shows the dialog that says
  // the transfer subsystem is not installed. Help without its viewer says it is not
  // available; the web page, with no address set up, opens nothing and says why.
  QString caption;
  test::WhenModalOpens<TransferNotInstalledDialog>([&caption](TransferNotInstalledDialog& dialog) {
    caption = dialog.windowTitle();
    dialog.reject();
  });
  frame.FindAction(32930)->trigger();
  EXPECT_EQ(caption, QStringLiteral("Transfer subsystem not installed"));
  frame.FindAction(57667)->trigger();
  frame.FindAction(32935)->trigger();
  EXPECT_EQ(p.prompter.messages,
            (std::vector<std::string>{"Help is not available",
                                      "No web page is set up for QV on the web: the settings name no address "
                                      "(ProductURL)."}));
}

// When the desktop finds no program for a channel's file, "Display Results" and a run's
// results both say so, naming the file, so that it can be opened by hand.
TEST(MainFrame, AResultsFileNoProgramOpensIsNamed) {
  Program p;
  p.openFileWorks = false;
  const auto cannotShow = [](const fs::path& file) {
    return "No program could be started to show the results file " + file.string() +
           ". Open it with a program of your choice.";
  };

  // "&Results" > "Spreadsheet Output" > "Display Results".
  QMenu* results = p.frame->FindMenu(QStringLiteral("&Results"));
  ASSERT_NE(results, nullptr);
  QAction* display = nullptr;
  for (QAction* a : results->actions()) {
    if (a->menu() == nullptr || a->text() != QStringLiteral("Spreadsheet Output")) continue;
    for (QAction* item : a->menu()->actions()) {
      if (item->text() == QStringLiteral("Display Results")) display = item;
    }
  }
  ASSERT_NE(display, nullptr);
  display->trigger();
  const fs::path spreadsheet = p.app->GetOutputManager()->FindChannel(p.app->GetSpreadsheetChannel())->GetPath();
  EXPECT_EQ(p.shownFiles, std::vector<fs::path>{spreadsheet});
  EXPECT_EQ(p.prompter.messages, std::vector<std::string>{cannotShow(spreadsheet)});
  p.prompter.messages.clear();

  // A run's results on the plain text channel.
  ExampleSheets sheets(p.PlainText());
  p.frame->SetParamSheetHost(&sheets);
  p.frame->FindAction(32780)->trigger();
  ASSERT_TRUE(test::SpinUntil([&] {
    return p.app->Document().GetCompletedCount() == 1 && !p.app->Scheduler().IsRunActive();
  }));
  const fs::path plainText = p.app->GetOutputManager()->FindChannel(p.PlainText())->GetPath();
  EXPECT_EQ(p.shownFiles, (std::vector<fs::path>{spreadsheet, plainText}));
  EXPECT_EQ(p.prompter.messages, std::vector<std::string>{cannotShow(plainText)});
}

// The output side's desktop: a window is raised by the beginning of its title.
TEST(MainFrame, WindowsAreRaisedByTheirTitles) {
  Program p(false);
  QWidget viewer;
  viewer.setWindowTitle(QStringLiteral("QV Output - results"));
  viewer.show();
  const DesktopServices& desktop = p.app->GetOutputManager()->GetDesktop();
  ASSERT_TRUE(desktop.raiseWindow);
  EXPECT_TRUE(desktop.raiseWindow("QV Output"));
  EXPECT_TRUE(viewer.isVisible());
  viewer.hide();
  EXPECT_FALSE(desktop.raiseWindow("QV Output"));
  EXPECT_FALSE(desktop.raiseWindow("No such window"));
}

// --- On a real display ---------------------------------------------------------------------
// These tests save what the X server shows, window frames and all, so a person can look at
// the program as its users see it; ctest runs them under xvfb-run. On the offscreen
// platform there is no screen to read, so they are skipped there.

// The main window as the user meets it after a first run: the completed run above, a
// queued one (its sheet still open) below.
TEST(MainFrameOnScreen, RunListsWithACompletedAndAPendingRun) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display: ctest runs it under xvfb-run";
  Program p;
  ExampleSheets sheets(p.PlainText());
  p.frame->SetParamSheetHost(&sheets);
  p.frame->move(0, 0);
  // First the window as the user meets it, the example open and no runs yet.
  test::WaitUntilDrawn(*p.frame);
  QImage before;
  test::SaveScreen(p.frame->frameGeometry(), "main-window", &before);

  p.frame->FindAction(32780)->trigger();
  ASSERT_TRUE(test::SpinUntil([&] {
    return p.app->Document().GetCompletedCount() == 1 && !p.app->Scheduler().IsRunActive();
  }));
  p.frame->FindAction(32820)->trigger();
  ASSERT_EQ(p.frame->QueuePane()->QueueRowCount(), 1);
  // The panes fill from the event loop: the picture waits until both lists hold their
  // rows and have been drawn with them.
  RunListView* completedList = p.frame->QueuePane()->CompletedForm()->List();
  RunListView* queueList = p.frame->QueuePane()->QueueForm()->List();
  ASSERT_TRUE(test::SpinUntil([&] {
    return completedList->topLevelItemCount() == 1 && queueList->topLevelItemCount() == 1 &&
           !completedList->visualItemRect(completedList->topLevelItem(0)).isEmpty() &&
           !queueList->visualItemRect(queueList->topLevelItem(0)).isEmpty();
  }));
  test::WaitUntilDrawn(*p.frame);

  // Every run's short name fits its column, and the columns end where the list does:
  // nothing to scroll sideways to.
  for (CQueueForm* form : {p.frame->QueuePane()->CompletedForm(), p.frame->QueuePane()->QueueForm()}) {
    RunListView* list = form->List();
    const QString name = list->topLevelItem(0)->text(0);
    EXPECT_GE(list->columnWidth(0), list->fontMetrics().horizontalAdvance(name) + list->iconSize().width());
    EXPECT_EQ(list->header()->length(), list->viewport()->width()) << name.toStdString();
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << name.toStdString();
  }
  QImage after;
  test::SaveScreen(p.frame->frameGeometry(), "main-window-with-runs", &after);
  // The two pictures show different windows: the rows of both lists are in the second
  // only.
  ASSERT_EQ(before.size(), after.size());
  EXPECT_NE(before, after);
  for (RunListView* list : {completedList, queueList}) {
    const QRect row = list->visualItemRect(list->topLevelItem(0));
    const QRect onScreen(list->viewport()->mapTo(p.frame, row.topLeft()) + (p.frame->geometry().topLeft() -
                                                                             p.frame->frameGeometry().topLeft()),
                         row.size());
    EXPECT_NE(before.copy(onScreen), after.copy(onScreen)) << list->topLevelItem(0)->text(0).toStdString();
  }
  EXPECT_TRUE(p.prompter.messages.empty());
}

// The program while a run works: the progress window over the main window, showing the
// run's status as the run writes it.
TEST(MainFrameOnScreen, RunningProgramWithItsProgressWindow) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display: ctest runs it under xvfb-run";
  Program p;
  p.frame->move(0, 0);
  test::WaitUntilDrawn(*p.frame);
  // The run writes its status in steps, each shown while the run waits at its gate.
  p.app->Scheduler().SetLiveStatusQuery(
      [](const qvBaseModel& r) { return static_cast<const test::ScriptedProcedure&>(r).live.load(); });
  test::ScriptedProcedure::Script script;
  script.liveMessages = {"Initialization", "Iteration 1", "Iteration 2"};
  auto procedure = std::make_unique<test::ScriptedProcedure>(script);
  test::ScriptedProcedure* run = procedure.get();
  run->ArmLiveGates();
  // However the test ends, the run is let go before the program is taken down.
  struct OpenGates {
    test::ScriptedProcedure& run;
    ~OpenGates() {
      for (auto& gate : run.liveGates) gate->Set();
    }
  } openGates{*run};
  run->spec.Ready = 1;
  run->SetOutputChannel(p.app->GetOutputManager()->FindChannel(p.PlainText()));
  p.app->Document().ModelAdded(std::move(procedure));

  for (std::size_t step = 0; step < script.liveMessages.size(); ++step) {
    const QString message = QString::fromStdString(script.liveMessages[step]);
    ASSERT_TRUE(test::SpinUntil([&] {
      RunProgressDialog* dialog = p.app->Windows().GetProgressDialog();
      return dialog != nullptr && dialog->isVisible() && dialog->StatusText().endsWith(message);
    })) << message.toStdString();
    if (step + 1 < script.liveMessages.size()) run->liveGates[step]->Set();
  }
  RunProgressDialog* dialog = p.app->Windows().GetProgressDialog();
  test::WaitUntilDrawn(*dialog);
  // The progress window lies over the main window, whole.
  EXPECT_TRUE(p.frame->frameGeometry().contains(dialog->frameGeometry()));
  test::SaveScreen(p.frame->frameGeometry().united(dialog->frameGeometry()), "running-program-with-progress-window");

  run->liveGates.back()->Set();
  ASSERT_TRUE(test::SpinUntil([&] {
    return p.app->Document().GetCompletedCount() == 1 && !p.app->Scheduler().IsRunActive();
  }));
  EXPECT_EQ(p.app->Windows().GetProgressDialog(), nullptr);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The dialog General Import and Export show without the bridge: its texts, its link to the
// product's page (disabled without an address), and its picture.
TEST(MainFrameOnScreen, TransferSubsystemNotInstalled) {
  int opened = 0;
  TransferNotInstalledDialog dialog("https://qv.example.org/transfer", [&opened] { ++opened; });
  const auto labels = dialog.findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 3);
  EXPECT_EQ(labels[0]->text(), QStringLiteral("The transfer subsystem is not installed, or installed improperly. "));
  EXPECT_EQ(labels[1]->text(), QStringLiteral("You may be able to install it from the QV website.  Click on this link "
                                              "to access our website:"));
  EXPECT_EQ(labels[2]->text(),
            QStringLiteral("If you are going to install this component now, you should exit QV first."));
  EXPECT_EQ(dialog.LinkButton()->text(), QStringLiteral("https://qv.example.org/transfer"));
  dialog.LinkButton()->click();
  EXPECT_EQ(opened, 1);
  TransferNotInstalledDialog withoutAddress("", [&opened] { ++opened; });
  EXPECT_FALSE(withoutAddress.LinkButton()->isEnabled());

  if (!test::OnADisplay()) return;
  dialog.move(40, 40);
  dialog.show();
  test::WaitUntilDrawn(dialog);
  test::SaveScreen(dialog.frameGeometry(), "transfer-subsystem-not-installed");
  dialog.reject();
}

}  // namespace
}  // namespace qv
