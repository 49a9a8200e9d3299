#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/PluginManager.h"
#include "app/RunLists.h"
#include "estimation/output/OutputManager.h"
#include "estimation/run/BaseModel.h"
#include "estimation/spec/ModelSpec.h"
#include "latentcal/engine/IRTModelEstimator.h"
#include "latentcal/model/IRTTestSpec.h"
#include "numerics/Table.h"
#include "platform/Settings.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A plug-in folder of the test's own, named by the settings, holding the library under
// its file name liblatentcal.so.
struct PluginFolder {
  test::ScratchFolder folder{"qv-latentcal"};
  Settings settings;
  explicit PluginFolder(const char* built) {
    settings.SetText("", "HomePath", folder.path().native());
    fs::copy_file(built, folder / "liblatentcal.so");
  }
};

// The host with its real output manager, whose prompter the plug-in speaks through.
struct Host {
  test::ShellPrompter prompter;
  test::ShellChooser chooser;
  OutputManager output{prompter, chooser, DesktopServices{}};
  OpenDialogList dialogs;
  RunLists pending{nullptr};
  PluginManager manager{prompter};
  PluginHostObjects objects() { return {&dialogs, &output, &pending}; }
};

// A completed calibration of three items, which offers the plug-in's context commands.
struct CompletedCalibration {
  std::unique_ptr<CEADDatabase> db = test::MakeFixtureDatabase(
      "Calibration", {{"I1", "", 'B'}, {"I2", "", 'B'}, {"I3", "", 'B'}},
      {{0, 1, 1}, {1, 1, 0}, {0, 0, 1}, {1, 1, 1}, {0, 1, 2}, {1, 0, 2}, {1, 1, 2}, {0, 0, 0}}, 8 * 40);
  std::unique_ptr<IRTModelEstimator> run;

  CompletedCalibration() {
    auto spec = std::make_unique<IRTTestSpec>(db.get());
    for (int j = 0; j < 3; ++j) {
      auto item = std::make_unique<IRTItemSpec>();
      item->SetName("I" + std::to_string(j + 1));
      item->SetVariableIndex(j);
      spec->AddItem(std::move(item), false);
    }
    spec->maxIterations = 3;
    run = std::make_unique<IRTModelEstimator>(std::move(spec));
    ExecuteProcedure(*run);
  }
};

// The handshake as the library answers it, called directly.
TEST(LatentcalPlugin, HandshakeAnswers) {
  void* library = ::dlopen(QV_LATENTCAL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  auto* initialize = reinterpret_cast<QVInitializePluginFunction>(::dlsym(library, "QVInitializePlugin"));
  ASSERT_NE(initialize, nullptr);
  struct Case {
    int host;
    int retry;
    int answer;
  };
  for (const Case& c : std::vector<Case>{{386, 0, -1}, {388, 0, 200010}, {388, 1, 0}, {387, 0, 0}, {300, 1, 0}}) {
    EXPECT_EQ(initialize(c.host, nullptr, nullptr, nullptr, c.retry), c.answer) << c.host << "/" << c.retry;
  }
  // The eleven exports are there by name; the local dependence check under its C++ name.
  for (const char* name : {"QVInitializePlugin", "QVLoadStatSpecs", "RunIRTModel", "RunRaschIRTModel",
                           "RunIRTSimulation", "TransferTest", "RunFitStats", "PresentFitGraphics",
                           "PresentOneFitGraph", "PresentCenterRasch", "_Z16RunLocalDepCheckPN2qv11qvBaseModelE"}) {
    EXPECT_NE(::dlsym(library, name), nullptr) << name;
  }
  ::dlclose(library);
}

// The host loads the built library from its plug-in folder under the title "latentcal"
// and gives its three menu records the first command ids.
TEST(LatentcalPlugin, TheHostLoadsTheLibraryAndItsMenu) {
  PluginFolder plugins(QV_LATENTCAL_PLUGIN);
  Host host;
  ASSERT_TRUE(host.manager.LoadAll(plugins.settings, host.objects()));
  ASSERT_EQ(host.manager.GetModules().size(), 1u);
  EXPECT_EQ(host.manager.GetModules().front().name, "latentcal");
  EXPECT_TRUE(host.prompter.messages.empty());

  // Asked again, the library gives the same three records with their ids.
  for (int call = 0; call < 2; ++call) {
    StatSpecList* specs = host.manager.LoadStatSpecs(host.manager.FindModule("latentcal"));
    ASSERT_NE(specs, nullptr);
    std::vector<std::string> paths, exports;
    std::vector<int> ids;
    for (const StatSpec* spec : *specs) {
      std::vector<std::string> path;
      EXPECT_EQ(spec->GetMenuPath(path), 3);
      paths.push_back(path[0] + "/" + path[1] + "/" + path[2]);
      exports.push_back(spec->GetExportName());
      ids.push_back(spec->GetCommandId());
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"Statistics/IRT/Test Analysis/IRT Model",
                                               "Statistics/IRT/Test Analysis/Rasch IRT Model",
                                               "Statistics/IRT/Test Analysis/IRT Model Simulations"}));
    EXPECT_EQ(exports, (std::vector<std::string>{"RunIRTModel", "RunRaschIRTModel", "RunIRTSimulation"}));
    EXPECT_EQ(ids, (std::vector<int>{1701, 1702, 1703}));
  }
}

// The commands whose sheet comes later say so and queue nothing; a calibration's context
// commands, which it offers under the library's title, reach the library and answer
// with the run's summary table and a status that says they are still to come, without
// an abort.
TEST(LatentcalPlugin, CommandsStillToComeSaySo) {
  PluginFolder plugins(QV_LATENTCAL_PLUGIN);
  Host host;
  ASSERT_TRUE(host.manager.LoadAll(plugins.settings, host.objects()));
  auto db = test::MakeValueDatabase({"X"}, {{1.0}});
  struct Menu {
    int id;
    CEADDatabase* database;
    std::vector<std::string> messages;
  };
  for (const Menu& m : std::vector<Menu>{
           {1701, db.get(), {"\"IRT Model\" is not available in this version of QV."}},
           {1702, db.get(), {"\"Rasch IRT Model\" is not available in this version of QV."}},
           {1703, db.get(), {"\"IRT Model Simulations\" is not available in this version of QV."}},
           {1703, nullptr, {}},
       }) {
    host.prompter.messages.clear();
    EXPECT_EQ(host.manager.RunMenuCommand(m.id, m.database), nullptr);
    EXPECT_EQ(host.prompter.messages, m.messages) << m.id;
  }

  CompletedCalibration calibration;
  ASSERT_EQ(calibration.run->GetRunState(), 1);
  qvBaseModel& run = *calibration.run;
  struct Context {
    int id;
    const char* status;
  };
  for (const Context& c : std::vector<Context>{
           {1001, "\"Add test to database\" is not available in this version of QV."},
           {1002, "\"Item fit statistics\" is not available in this version of QV."},
           {1006, "\"Center item difficulties on zero\" is not available in this version of QV."},
       }) {
    Table* table = host.manager.RunContextCommand(c.id, run);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetRow(2).GetCell(0)->GetText(), c.status);
    EXPECT_EQ(table, &run.GetResultTable());
    EXPECT_EQ(run.GetAbortCode(), 0);
  }
}

// A library built for a newer host than this one refuses the handshake: it says why,
// the host unloads it and goes on without its menu, and loads the right one afterwards.
TEST(LatentcalPlugin, ARefusedHandshakeLeavesTheHostRunningWithAMessage) {
  Host host;
  {
    PluginFolder newer(QV_LATENTCAL_NEWER_HOST_PLUGIN);
    ASSERT_TRUE(host.manager.LoadAll(newer.settings, host.objects()));
    EXPECT_TRUE(host.manager.GetModules().empty());
    EXPECT_EQ(host.manager.GetNextCommandId(), 1701);
    EXPECT_EQ(host.prompter.messages,
              std::vector<std::string>{"The IRT calibration plug-in needs a newer QV (plug-in host version 388; this "
                                       "QV has 387). Its commands are left out of the menus."});
    EXPECT_EQ(host.manager.RunMenuCommand(1701, nullptr), nullptr);
  }
  PluginFolder current(QV_LATENTCAL_PLUGIN);
  ASSERT_TRUE(host.manager.LoadAll(current.settings, host.objects()));
  ASSERT_EQ(host.manager.GetModules().size(), 1u);
  EXPECT_EQ(host.manager.GetNextCommandId(), 1704);
}

}  // namespace
}  // namespace qv
