#include "app/SpecFileCommands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/ProcedureCommands.h"
#include "app/ProcedureFactory.h"
#include "estimation/spec/SpecificationFile.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/FrameTestSupport.h"
#include "tests/support/OutputTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Mark = SpecBrowserChoice::Mark;

// The document over the regression sample, the stand-in sheet, a chooser that records
// what it was asked, and a file of three saved specifications: a regression on the
// sample's variables, a regression naming a variable the sample does not have, and a
// specification of a model no procedure of this version builds.
struct Browse {
  test::FrameDoc f;
  test::RecordingSheets sheets;
  ProcedureCommands procedures{f.doc, f.prompter, &sheets};
  test::ScriptedChooser chooser;
  SpecFileCommands commands{f.doc, f.prompter, chooser, procedures};
  fs::path file = f.folder / "saved.sQV";
  std::unique_ptr<CEADDatabase> elsewhere = test::MakeValueDatabase({"Y", "X1", "GHOST"}, {});
  // What the browser was shown, each time it ran.
  std::vector<std::vector<std::string>> shownNames;
  std::vector<std::vector<int>> shownStates;

  Browse() {
    RegisterProcedureFactory();
    auto complete = BuildProcedureForCommand(32820, f.doc.GetDatabase());
    auto& a = dynamic_cast<ModelSpec&>(*complete->GetSpec());
    test::SpecifyRegression(a);
    a.RunTitle = "Y on three";

    auto incomplete = BuildProcedureForCommand(32820, elsewhere.get());
    auto& b = dynamic_cast<ModelSpec&>(*incomplete->GetSpec());
    for (int v : {0, 1, 2}) b.ModelVariables.Add(v);
    b.DependentCount = 1;

    ModelSpec c(f.doc.GetDatabase());
    c.TypeCode = 8;
    c.SetShortName("NOPROC");

    ModelSpec* all[] = {&a, &b, &c};
    EXPECT_EQ(WriteSpecificationFile(file, all), SpecFileStatus::kOk);
  }

  // A browser that records what it shows and answers as scripted.
  SpecFileBrowser Answer(SpecBrowserChoice choice) {
    return [this, choice](std::span<ModelSpec* const> specs) {
      std::vector<std::string> names;
      std::vector<int> states;
      for (ModelSpec* spec : specs) {
        EXPECT_EQ(spec->GetDatabase(), f.doc.GetDatabase());
        names.push_back(spec->GetShortName());
        states.push_back(spec->LoadState);
      }
      shownNames.push_back(names);
      shownStates.push_back(states);
      return choice;
    };
  }

  ModelSpec& PendingSpec(std::size_t i) { return dynamic_cast<ModelSpec&>(*f.doc.GetPendingAt(i)->GetSpec()); }
};

// The browser is shown every specification of the file in file order, bound to the open
// database, with whether all its variables were found; each mark then decides what
// becomes of its specification.
TEST(SpecFileCommands, EachMarkQueuesOpensOrDropsItsSpecification) {
  struct Case {
    const char* name;
    std::vector<int> marks;
    int channel;
    std::vector<std::string> pending;  // short names of the queued procedures
    std::vector<bool> ready;
    std::size_t sheets;                // sheets opened
    std::vector<std::string> messages;
  } cases[] = {
      {"run the complete one at once", {Mark::kRunImmediately, Mark::kDiscard, Mark::kDiscard}, 3,
       {"REG"}, {true}, 0, {}},
      {"modify both regressions", {Mark::kModifyAndRun, Mark::kModifyAndRun, Mark::kDiscard}, 3,
       {"REG", "REG"}, {false, false}, 2, {}},
      {"run one, modify the other", {Mark::kRunImmediately, Mark::kModifyAndRun, Mark::kDiscard}, 1,
       {"REG", "REG"}, {true, false}, 1, {}},
      {"no procedure to run", {Mark::kDiscard, Mark::kDiscard, Mark::kRunImmediately}, 1,
       {}, {}, 0, {"Not implemented for model: NOPROC"}},
      {"no procedure to modify", {Mark::kRunImmediately, Mark::kDiscard, Mark::kModifyAndRun}, 2,
       {"REG"}, {true}, 0, {"Not implemented for model: NOPROC"}},
      {"cancelled: every mark 0", {0, 0, 0}, -1, {}, {}, 0, {}},
      {"an unknown mark drops it", {7, 0, 0}, 1, {}, {}, 0, {}},
      {"no marks at all", {}, -1, {}, {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Browse b;
    b.chooser.answers = {b.file};
    ASSERT_TRUE(b.commands.BrowseSpecificationFile(b.Answer({c.marks, c.channel})));
    ASSERT_EQ(b.shownNames.size(), 1u);
    EXPECT_EQ(b.shownNames[0], (std::vector<std::string>{"REG", "REG", "NOPROC"}));
    EXPECT_EQ(b.shownStates[0], (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(b.f.prompter.messages, c.messages);
    EXPECT_EQ(b.sheets.opened.size(), c.sheets);
    ASSERT_EQ(b.f.doc.GetPendingCount(), c.pending.size());
    for (std::size_t i = 0; i < c.pending.size(); ++i) {
      EXPECT_EQ(b.f.doc.GetPendingAt(i)->GetShortName(), c.pending[i]);
      EXPECT_EQ(b.f.doc.GetPendingAt(i)->GetReady(), static_cast<bool>(c.ready[i]));
      // Run at once: the browser's channel; for the sheet: the sheet's own choice later.
      if (c.ready[i]) {
        EXPECT_EQ(b.PendingSpec(i).OutputChannelNumber, c.channel);
      }
    }
    // Each sheet is open on one of the queued procedures that wait for it.
    std::size_t waiting = 0;
    for (std::size_t i = 0; i < c.pending.size(); ++i) {
      if (c.ready[i]) continue;
      ASSERT_LT(waiting, b.sheets.opened.size());
      const auto& opened = b.sheets.opened[waiting++];
      EXPECT_EQ(opened.sheet, ParamSheetHost::Sheet::kParameterSheet);
      EXPECT_EQ(opened.procedure, b.f.doc.GetPendingAt(i));
      EXPECT_NE(opened.launch, nullptr);
    }
  }
}

// What is queued is what was saved: the regression's variables and design come back
// from the file as they were, resolved on the open database; the one written against
// another dataset keeps only the variables the sample has.
TEST(SpecFileCommands, QueuedSpecificationsHoldWhatTheFileSaved) {
  Browse b;
  b.chooser.answers = {b.file};
  ASSERT_TRUE(b.commands.BrowseSpecificationFile(b.Answer({{Mark::kRunImmediately, Mark::kModifyAndRun, 0}, 3})));
  ASSERT_EQ(b.f.doc.GetPendingCount(), 2u);
  ModelSpec expected(b.f.doc.GetDatabase());
  test::SpecifyRegression(expected);
  const ModelSpec& run = b.PendingSpec(0);
  EXPECT_EQ(run.TypeCode, 12);
  EXPECT_EQ(run.RunTitle, "Y on three");
  EXPECT_EQ(run.ModelVariables, expected.ModelVariables);
  EXPECT_EQ(run.DependentCount, 1);
  EXPECT_EQ(run.WeightVariable, test::kWeightVar);
  EXPECT_EQ(run.StrataVariable, test::kStratumVar);
  EXPECT_EQ(run.ClusterVariable, test::kPsuVar);
  EXPECT_EQ(run.DesignFlags, expected.DesignFlags);

  const ModelSpec& modify = b.PendingSpec(1);
  EXPECT_EQ(modify.LoadState, 2);
  IndexList found;
  found.Add(test::kYVar);
  found.Add(test::kX1Var);
  EXPECT_EQ(modify.ModelVariables, found);
  EXPECT_EQ(modify.DependentCount, 1);
  EXPECT_EQ(modify.GetReady(), 0);
}

// The file dialog: its title, extension and pattern; asked again while the chosen file
// cannot be read; files that are not specification files are refused before any browser.
TEST(SpecFileCommands, TheFileIsAskedForUntilOneCanBeRead) {
  Browse b;
  const fs::path absent = b.f.folder / "absent.sQV";
  b.chooser.answers = {absent, b.file};
  ASSERT_TRUE(b.commands.BrowseSpecificationFile(b.Answer({{0, 0, 0}, 1})));
  EXPECT_EQ(b.chooser.asked, 2);
  EXPECT_EQ(b.chooser.title, "Read model Specification from File");
  EXPECT_EQ(b.chooser.extension, "sQV");
  EXPECT_EQ(b.chooser.initialName, "*.sQV");
  EXPECT_EQ(b.f.prompter.messages,
            (std::vector<std::string>{"Unable to open file " + absent.string() + ".  Try again?"}));
  EXPECT_EQ(b.shownNames.size(), 1u);
}

TEST(SpecFileCommands, RefusedFilesAndCancelShowNoBrowser) {
  struct Case {
    const char* name;
    std::string bytes;  // the chosen file's contents; empty: the user cancels
    std::vector<std::string> messages;
  } cases[] = {
      {"cancel", "", {}},
      {"a dataset file", "QV:PreBeta-0.02.2 and more", {"Selected file is not a valid parameter specification file."}},
      {"cut short", std::string("QVXPRFVersionXX0.001\x02\x00\x00\x00QVXPRM", 30),
       {"The specification file is damaged or incomplete."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Browse b;
    if (!c.bytes.empty()) {
      const fs::path chosen = b.f.folder / "chosen.sQV";
      std::ofstream(chosen, std::ios::binary) << c.bytes;
      b.chooser.answers = {chosen};
    }
    EXPECT_FALSE(b.commands.BrowseSpecificationFile(b.Answer({{1, 1, 1}, 1})));
    EXPECT_EQ(b.chooser.asked, 1);
    EXPECT_TRUE(b.shownNames.empty());
    EXPECT_EQ(b.f.prompter.messages, c.messages);
    EXPECT_EQ(b.f.doc.GetPendingCount(), 0u);
  }
}

TEST(SpecFileCommands, AnEmptyFileOpensTheBrowserOnAnEmptyList) {
  Browse b;
  const fs::path empty = b.f.folder / "empty.sQV";
  ASSERT_EQ(WriteSpecificationFile(empty, {}), SpecFileStatus::kOk);
  b.chooser.answers = {empty};
  ASSERT_TRUE(b.commands.BrowseSpecificationFile(b.Answer({{}, 1})));
  ASSERT_EQ(b.shownNames.size(), 1u);
  EXPECT_TRUE(b.shownNames[0].empty());
  EXPECT_EQ(b.f.doc.GetPendingCount(), 0u);
}

TEST(SpecFileCommands, WithoutADatabaseNothingIsAsked) {
  Browse b;
  ASSERT_TRUE(b.f.doc.CloseDatabase());
  b.chooser.answers = {b.file};
  EXPECT_FALSE(b.commands.BrowseSpecificationFile(b.Answer({{1, 0, 0}, 1})));
  EXPECT_EQ(b.chooser.asked, 0);
  EXPECT_TRUE(b.shownNames.empty());
}

}  // namespace
}  // namespace qv
