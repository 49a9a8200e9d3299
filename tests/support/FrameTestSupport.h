#pragma once

// A document over the regression sample with scripted windows, and a stand-in for the
// parameter sheet, for the tests of the procedure commands, the run lists and the main
// window's rules.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/ProcedureCommands.h"
#include "app/QvDoc.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "tests/support/DesignFixture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"

namespace qv::test {

class FakeActivity : public RunActivity {
 public:
  bool active = false;
  bool IsRunActive() const override { return active; }
};

// The parameter sheet's stand-in: remembers every sheet it was asked to open and, when
// told to, confirms it at once the way the sheet's OK does (fills the specification
// and marks it ready).
class RecordingSheets : public ParamSheetHost {
 public:
  struct Opened {
    Sheet sheet;
    qvBaseModel* procedure;
    RunSpec* spec;
    std::unique_ptr<ParamInputSpec> launch;
  };
  std::vector<Opened> opened;
  std::function<void(ModelSpec&)> confirm;

  void OpenParamSheet(Sheet sheet, ModelListSink&, qvBaseModel& procedure, RunSpec& spec,
                      std::unique_ptr<ParamInputSpec> launch) override {
    opened.push_back(Opened{sheet, &procedure, &spec, std::move(launch)});
    if (confirm) {
      auto* model = dynamic_cast<ModelSpec*>(&spec);
      ASSERT_NE(model, nullptr);
      confirm(*model);
      spec.Ready = 1;
    }
  }
};

// What the regression's sheet would write for Y on X1 to X3 over the full design.
inline void SpecifyRegression(ModelSpec& spec) {
  spec.ModelVariables.Add(kYVar);
  for (int v : {kX1Var, kX2Var, kX3Var}) spec.ModelVariables.Add(v);
  spec.DependentCount = 1;
  spec.WeightVariable = kWeightVar;
  spec.StrataVariable = kStratumVar;
  spec.ClusterVariable = kPsuVar;
  spec.DesignFlags = 0x02 | 0x04 | 0x08;
}

// A document with the regression sample open.
struct FrameDoc {
  ScratchFolder folder{"qv-frame"};
  ShellPrompter prompter;
  ShellChooser chooser;
  ScriptedViews views;
  FakeActivity activity;
  CQvDoc doc{prompter, chooser, views};
  std::filesystem::path file = folder / "sample.qv";

  explicit FrameDoc(bool open = true) {
    auto db = MakeProcedureDatabase();
    EXPECT_TRUE(SaveDatasetFile(*db, file));
    if (open) {
      EXPECT_TRUE(doc.OnOpenDocument(file));
    }
    doc.SetRunActivity(&activity);
  }
};

}  // namespace qv::test
