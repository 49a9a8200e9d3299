// The Set Up Simulation dialog in the running program: Ctrl+Alt+S on a dataset, the files
// chosen, a regression specified in its parameter sheet, Go, and the scheduler's loop to
// its ".out", whose lines must equal the same regression run directly on each file.
#include "ui/dialogs/SimulationSetupDialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/ProcedureCatalog.h"
#include "app/ProcedureFactory.h"
#include "app/QvDoc.h"
#include "app/SimLoopModel.h"
#include "app/SimulationSpec.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/language/ParseLog.h"
#include "estimation/spec/ModelSpec.h"
#include "procedures/design/RegressionModel.h"
#include "tests/support/FactoryRegistration.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SimulationFiles.h"
#include "ui/rules/dialogs/SimulationSetupRules.h"
#include "ui/sheets/ModelSpecPage.h"
#include "ui/sheets/PropSheetParamInput.h"
#include "ui/sheets/QtParamSheetHost.h"
#include "ui/sheets/tests/SheetTestSupport.h"
#include "ui/shell/MainFrame.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
namespace ctl = model_spec_control;

std::unique_ptr<CEADDatabase> ReadSimFile(const fs::path& dictionary) {
  auto db = std::make_unique<CEADDatabase>(1000, "Untitled");
  std::unique_ptr<ParseLog> log;
  if (db->ReadDictionary(dictionary, log) != 1 || !db->ReadDataFile()) return nullptr;
  return db;
}

// Three simulated files, and the first saved as the ".qv" dataset the program opens. The
// procedure factory is registered as the program registers it at start-up: the loop
// rebuilds its procedures for each file through it.
struct SimulationProgram {
  test::FactoryRegistration factory{&BuildProcedureForSpec, CatalogTypeCodes()};
  test::ScratchFolder files{"qv-sim-files"};
  std::vector<fs::path> list;
  fs::path dataset;

  SimulationProgram() {
    for (int i = 0; i < 3; ++i) {
      list.push_back(test::WriteSimulationFile(files.path(), "file" + std::to_string(i), 300, 40 + i));
    }
    auto db = ReadSimFile(list[0]);
    EXPECT_NE(db, nullptr);
    dataset = files / "open.qv";
    EXPECT_TRUE(SaveDatasetFile(*db, dataset));
  }
};

SimulationSetupDialog* OpenWithTheKey(test::ExampleProgram& p) {
  QAction* key = p.frame->findChild<QAction*>(QStringLiteral("simulationKey"));
  EXPECT_NE(key, nullptr);
  if (key == nullptr) return nullptr;
  EXPECT_EQ(key->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
  key->trigger();
  return p.frame->findChild<SimulationSetupDialog*>();
}

// "Select Procedure" and the menu's entry of the command.
void ChooseProcedure(SimulationSetupDialog& dialog, int command) {
  QTimer::singleShot(0, &dialog, [&dialog, command] {
    QMenu* menu = dialog.ProcedureMenu();
    for (QAction* action : menu->actions()) {
      if (action->data().toInt() == command) action->trigger();
    }
    menu->close();
  });
  dialog.ProcedureButton()->click();
}

// Y on X in the sheet the dialog opened, then OK.
void SpecifyRegression(test::ExampleProgram& p) {
  CPropSheetParamInput* sheet = p.frame->ParamSheets().LastSheet();
  ASSERT_NE(sheet, nullptr);
  ModelSpecPage& page = sheet->SpecPage();
  test::TypeName(*page.Edit(ctl::kDependentEdit), QStringLiteral("Y"));
  test::TypeName(*page.Edit(ctl::kIndependentEdit), QStringLiteral("X"));
  sheet->OkButton()->click();
  test::RunDeferredDeletes();
}

TEST(SimulationSetupDialog, CtrlAltSToACompletedRunWhoseLinesAreTheEnginesOwn) {
  SimulationProgram sim;
  test::ExampleProgram p(sim.dataset);
  CQvDoc& doc = p.app->Document();
  SimulationSetupDialog* dialog = OpenWithTheKey(p);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Set Up Simulation");
  EXPECT_TRUE(dialog->InputTypeButton(SimulationSetupRules::kUpdateBothButton)->isChecked());
  // The loop waits in the queue; the dialog keeps the dataset open.
  ASSERT_EQ(doc.GetPendingCount(), 1u);
  EXPECT_EQ(doc.GetPendingAt(0)->GetShortName(), "SimLoop");
  EXPECT_EQ(doc.GetOpenDialogCount(), 1u);

  const fs::path out = sim.files / "estimates.out";
  p.chooser.answers = {out, test::WriteSimulationList(sim.files / "files.lst", sim.list, false)};
  dialog->OutputButton()->click();
  dialog->InputButton()->click();
  ChooseProcedure(*dialog, 32820);
  ASSERT_EQ(dialog->List()->topLevelItemCount(), 1);
  // Go waits for the sheet.
  dialog->GoButton()->click();
  EXPECT_EQ(p.prompter.messages,
            std::vector<std::string>{"Every procedure must be specified first: press OK on each open parameter sheet."});
  p.prompter.messages.clear();
  SpecifyRegression(p);
  dialog->GoButton()->click();
  EXPECT_TRUE(p.prompter.messages.empty());

  ASSERT_TRUE(test::SpinUntil([&] { return doc.GetCompletedCount() == 1 && !p.app->Scheduler().IsRunActive(); }));
  test::RunDeferredDeletes();
  EXPECT_EQ(p.frame->findChild<SimulationSetupDialog*>(), nullptr);
  EXPECT_EQ(doc.GetOpenDialogCount(), 0u);
  EXPECT_EQ(doc.GetCompletedAt(0)->GetTitle(), "Loop Simulation");
  const auto& run = dynamic_cast<const SimLoopModel&>(*doc.GetCompletedAt(0));
  ASSERT_EQ(run.GetOutcomes().size(), sim.list.size());
  for (const auto& outcome : run.GetOutcomes()) {
    EXPECT_EQ(outcome.procedures, std::vector<SimLoopModel::Outcome>{SimLoopModel::Outcome::kEstimates});
  }

  std::ifstream in(out, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), sim.list.size());
  for (std::size_t i = 0; i < sim.list.size(); ++i) {
    auto db = ReadSimFile(sim.list[i]);
    ASSERT_NE(db, nullptr);
    auto spec = std::make_unique<ModelSpec>(db.get());
    spec->ModelVariables.Add(db->FindVariable("Y"));
    spec->ModelVariables.Add(db->FindVariable("X"));
    spec->DependentCount = 1;
    RegressionModel direct(std::move(spec), nullptr);
    ASSERT_EQ(direct.Run(), 0);
    std::ostringstream estimates;
    direct.WriteEstimates(estimates);
    char path[512];
    std::snprintf(path, sizeof path, "%80s ", sim.list[i].string().c_str());
    EXPECT_EQ(lines[i], path + estimates.str());
  }
}

TEST(SimulationSetupDialog, CancelTakesTheLoopOffTheQueue) {
  SimulationProgram sim;
  test::ExampleProgram p(sim.dataset);
  SimulationSetupDialog* dialog = OpenWithTheKey(p);
  ASSERT_NE(dialog, nullptr);
  dialog->InputTypeButton(SimulationSetupRules::kUpdateMetadataButton)->click();
  EXPECT_EQ(dialog->Rules().GetMode(), SimulationSpec::kUpdateMetadata);
  dialog->CancelButton()->click();
  test::RunDeferredDeletes();
  EXPECT_EQ(p.app->Document().GetPendingCount(), 0u);
  EXPECT_EQ(p.app->Document().GetOpenDialogCount(), 0u);
  EXPECT_EQ(p.frame->findChild<SimulationSetupDialog*>(), nullptr);
}

TEST(SimulationSetupDialogOnScreen, DialogWithAProcedure) {
  SimulationProgram sim;
  test::ExampleProgram p(sim.dataset);
  SimulationSetupDialog* dialog = OpenWithTheKey(p);
  ASSERT_NE(dialog, nullptr);
  ChooseProcedure(*dialog, 32820);
  SpecifyRegression(p);
  dialog->raise();
  dialog->activateWindow();
  test::WaitUntilDrawn(*dialog);
  ASSERT_EQ(dialog->List()->topLevelItemCount(), 1);
  test::SaveScreen(dialog->frameGeometry(), "dialog-simulation-setup");
  dialog->CancelButton()->click();
  test::RunDeferredDeletes();
}

}  // namespace
}  // namespace qv
