#pragma once

// The windowed program in a test: the application with its main window, over a folder of
// its own, with scripted answers and a desktop that only records the files it is asked to
// show. Only the windows' test programs include it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/QvApp.h"

namespace qv::test {

// What a descriptive statistics sheet confirmed on the example would write: SES by REGION
// over the example's design, into the channel.
inline void SpecifyExampleDescriptives(ModelSpec& spec, int channel) {
  CEADDatabase* db = spec.GetDatabase();
  spec.ModelVariables.Add(db->FindVariable("SES"));
  spec.ModelVariables.Add(db->FindVariable("REGION"));
  spec.DependentCount = 1;
  spec.WeightVariable = db->FindVariable("WT");
  spec.StrataVariable = db->FindVariable("STRATUM");
  spec.ClusterVariable = db->FindVariable("SCHOOL");
  spec.DesignFlags = ModelSpec::kDesignWeight | ModelSpec::kDesignStrata | ModelSpec::kDesignCluster;
  spec.OutputChannelNumber = static_cast<std::int16_t>(channel);
}

struct ExampleProgram {
  ScratchFolder folder{"qv-frame-gui"};
  ShellPrompter prompter;
  ShellChooser chooser;
  std::vector<std::filesystem::path> shownFiles;
  // Whether the desktop finds a program for the files it is asked to show.
  bool openFileWorks = true;
  std::unique_ptr<QvApp> app;
  CMainFrame* frame = nullptr;

  // With the example assessment dataset open, or none; or with the dataset file given.
  explicit ExampleProgram(bool withDataset = true)
      : ExampleProgram(withDataset ? std::optional(SourceDir() / "examples" / "assessment.qv") : std::nullopt) {}
  explicit ExampleProgram(std::optional<std::filesystem::path> dataset) {
    QvApp::Options options;
    options.settingsFile = folder / "no-settings";
    options.outputFolder = folder.path();
    options.prompter = &prompter;
    options.chooser = &chooser;
    options.desktop.openFile = [this](const std::filesystem::path& p) {
      shownFiles.push_back(p);
      return openFileWorks;
    };
    options.showSplash = false;
    options.tickMilliseconds = 1;
    app = std::make_unique<QvApp>(options);
    EXPECT_TRUE(app->Start(dataset));
    prompter.messages.clear();  // the web channel's settings are not there
    frame = &app->ShowMainWindow();
  }

  int PlainText() const { return app->GetPlainTextChannel(); }
};

}  // namespace qv::test
