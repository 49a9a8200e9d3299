#include "ui/rules/dialogs/SpecFileBrowserRules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/SpecificationFile.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/OutputTestSupport.h"
#include "tests/support/ScratchFolder.h"

namespace qv {
namespace {

using Rules = SpecFileBrowserRules;

const std::vector<std::string> kVariables = {"SCORE", "AGE", "SEX", "REGION", "INCOME"};

const std::string kUnavailable =
    "Some models require unavailable variables (the ones with black icons).  Please uncheck "
    "these, or selected Modify and Run.";

struct SpecShape {
  const char* shortName;
  const char* longName;
  const char* title;
  int status;  // 1 all variables found, 2 some missing
};

// Specifications bound to a five-variable database, three output channels of which the
// middle one is freed again, and a prompter that records what the user is told.
struct Browser {
  test::ScratchFolder folder;
  test::ScriptedPrompter prompter;
  std::unique_ptr<OutputChannelSet> channels;
  std::unique_ptr<CEADDatabase> db;
  std::vector<std::unique_ptr<ModelSpec>> owned;
  std::vector<ModelSpec*> specs;
  std::unique_ptr<Rules> rules;

  Browser() {
    db = test::MakeValueDatabase(kVariables, {{1, 2, 3, 4, 5}});
    channels = std::make_unique<OutputChannelSet>(prompter, DesktopServices{}, folder.path());
    EXPECT_EQ(channels->AddFileChannel(kHtmlOutput, "Web Browser Output"), 1);
    EXPECT_EQ(channels->AddFileChannel(kSpreadsheetOutput, "Spreadsheet Output"), 2);
    EXPECT_EQ(channels->AddFileChannel(kPlainTextOutput, "Plain Text Output"), 3);
    EXPECT_EQ(channels->RemoveChannel(2), 0);
  }
  ModelSpec& Add(const SpecShape& shape) {
    auto spec = std::make_unique<ModelSpec>(db.get());
    spec->SetShortName(shape.shortName);
    spec->SetLongName(shape.longName);
    spec->RunTitle = shape.title;
    spec->LoadState = shape.status;
    specs.push_back(spec.get());
    owned.push_back(std::move(spec));
    return *owned.back();
  }
  Rules& Open() {
    rules = std::make_unique<Rules>(specs, *channels, prompter);
    return *rules;
  }
};

TEST(OutputChannelChoiceTest, ListsChannelsInUseInOrderAndSelectsTheFirst) {
  Browser b;
  OutputChannelChoice choice;
  choice.Fill(*b.channels);
  const std::vector<OutputChannelChoice::Entry> expected = {{"Web Browser Output", 1},
                                                            {"Plain Text Output", 3}};
  EXPECT_EQ(choice.Entries(), expected);
  EXPECT_EQ(choice.SelectedIndex(), 0);
  EXPECT_EQ(choice.GetSelectedId(), 1);

  ModelSpec spec(b.db.get());
  choice.Select(1);
  choice.WriteTo(spec);
  EXPECT_EQ(spec.OutputChannelNumber, 3);

  // A pick outside the list leaves nothing selected.
  choice.Select(2);
  EXPECT_EQ(choice.GetSelectedId(), -1);
  choice.WriteTo(spec);
  EXPECT_EQ(spec.OutputChannelNumber, -1);
}

TEST(OutputChannelChoiceTest, NoChannelsLeavesNothingSelected) {
  test::ScratchFolder folder;
  test::ScriptedPrompter prompter;
  OutputChannelSet channels(prompter, DesktopServices{}, folder.path());
  OutputChannelChoice choice;
  choice.Fill(channels);
  EXPECT_TRUE(choice.Entries().empty());
  EXPECT_EQ(choice.SelectedIndex(), -1);
  EXPECT_EQ(choice.GetSelectedId(), -1);
  // Filling again after a channel appears picks it up.
  ASSERT_EQ(channels.AddFileChannel(kPlainTextOutput, "Plain Text Output"), 1);
  choice.Fill(channels);
  EXPECT_EQ(choice.GetSelectedId(), 1);
}

TEST(SpecFileBrowserRulesTest, RowsShowShortNameTitleOrLongNameAndTheStatusImage) {
  Browser b;
  b.Add({"LOGIT1", "Logistic model of sex", "Sex by age", 1});
  b.Add({"REG2", "Regression of score", "", 2});
  b.Add({"REG3", "", "", 1});
  Rules& rules = b.Open();
  const std::vector<Rules::Row> expected = {
      {"LOGIT1", "Sex by age", 1, 0},
      {"REG2", "Regression of score", 3, 1},
      {"REG3", "", 1, 2},
  };
  EXPECT_EQ(rules.Rows(), expected);
  EXPECT_EQ(rules.Marks(), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(rules.GetOutputChannel(), -1);
  EXPECT_FALSE(rules.IsChecked(0));
}

TEST(SpecFileBrowserRulesTest, RunButtonsGiveMarksAndStoreTheChannel) {
  struct Case {
    const char* name;
    std::vector<int> statuses;
    std::vector<bool> checked;
    bool modify;         // "Modify and Run" instead of "Run Immediately"
    bool ends;           // the dialog ends with OK
    std::vector<int> marks;
    std::vector<std::string> messages;
  } cases[] = {
      {"nothing checked runs nothing", {1, 1}, {false, false}, false, true, {0, 0}, {}},
      {"checked available rows run", {1, 1, 1}, {true, false, true}, false, true, {1, 0, 1}, {}},
      {"a missing row refuses the run", {1, 2, 1}, {true, true, true}, false, false, {0, 0, 0},
       {kUnavailable}},
      {"an unchecked missing row is no obstacle", {2, 1}, {false, true}, false, true, {0, 1}, {}},
      {"modify takes every checked row", {2, 1, 1}, {true, false, true}, true, true, {2, 0, 2}, {}},
      {"modify with nothing checked", {1}, {false}, true, true, {0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Browser b;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      b.Add({"M", "", "", c.statuses[i]});
    }
    Rules& rules = b.Open();
    for (std::size_t i = 0; i < c.checked.size(); ++i) rules.SetChecked(static_cast<int>(i), c.checked[i]);
    rules.Channel().Select(1);
    bool ended = true;
    if (c.modify) {
      rules.ModifyAndRun();
    } else {
      ended = rules.RunImmediately();
    }
    EXPECT_EQ(ended, c.ends);
    EXPECT_EQ(rules.Marks(), c.marks);
    EXPECT_EQ(b.prompter.messages, c.messages);
    EXPECT_EQ(rules.GetOutputChannel(), 3);
  }
}

TEST(SpecFileBrowserRulesTest, AfterARefusedRunUncheckingTheMissingRowLetsItRun) {
  Browser b;
  b.Add({"A", "", "", 1});
  b.Add({"B", "", "", 2});
  Rules& rules = b.Open();
  rules.SetChecked(0, true);
  rules.SetChecked(1, true);
  EXPECT_FALSE(rules.RunImmediately());
  EXPECT_EQ(rules.Marks(), (std::vector<int>{0, 0}));
  rules.SetChecked(1, false);
  EXPECT_TRUE(rules.RunImmediately());
  EXPECT_EQ(rules.Marks(), (std::vector<int>{1, 0}));
  EXPECT_EQ(rules.GetOutputChannel(), 1);
}

TEST(SpecFileBrowserRulesTest, ModelHeaderChecksAllThenUnchecksAll) {
  Browser b;
  for (const char* name : {"A", "B", "C"}) b.Add({name, "", "", 1});
  Rules& rules = b.Open();
  rules.SetChecked(1, true);
  rules.ClickHeader(1);  // the "Title" header does nothing
  EXPECT_FALSE(rules.IsChecked(0));
  EXPECT_TRUE(rules.IsChecked(1));
  rules.ClickHeader(0);
  for (int row = 0; row < 3; ++row) EXPECT_TRUE(rules.IsChecked(row)) << row;
  rules.ClickHeader(0);
  for (int row = 0; row < 3; ++row) EXPECT_FALSE(rules.IsChecked(row)) << row;
}

TEST(SpecFileBrowserRulesTest, DescriptionNamesTheVariablesByRole) {
  struct Case {
    const char* name;
    int status;
    std::vector<int> variables;
    int dependent;
    std::vector<const char*> subtests;
    std::vector<int> by;
    std::string expected;
  } cases[] = {
      {"dependent, independent and by", 1, {0, 1, 2}, 1, {}, {3},
       "Model: M1\r\nTitle: My title\r\n\r\nDependent: SCORE \r\n\r\nIndependent: AGE SEX "
       "\r\n\r\nOther: REGION "},
      {"no by list leaves out Other", 1, {4, 1}, 1, {}, {},
       "Model: M1\r\nTitle: My title\r\n\r\nDependent: INCOME \r\n\r\nIndependent: AGE "},
      {"two subtests stand for the dependent", 1, {1, 2}, 0, {"Literary", "Informational"}, {},
       "Model: M1\r\nTitle: My title\r\n\r\nDependent: (subtest) Literary (subtest) "
       "Informational \r\n\r\nIndependent: AGE SEX "},
      {"missing variables warn", 2, {0, 1}, 2, {}, {},
       "Model: M1\r\nTitle: My title\r\n\r\nWARNING: Some variables not available on this "
       "dataset!\r\n\r\nDependent: SCORE AGE \r\n\r\nIndependent: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Browser b;
    ModelSpec& spec = b.Add({"M1", "Long name", "My title", c.status});
    for (int v : c.variables) spec.ModelVariables.Add(v);
    spec.DependentCount = c.dependent;
    for (const char* name : c.subtests) {
      CSubtestSettings settings;
      settings.name = name;
      spec.SubtestSettings.push_back(settings);
    }
    for (int v : c.by) spec.ByVariables.Add(v);
    EXPECT_EQ(b.Open().Description(0), c.expected);
  }
}

TEST(SpecFileBrowserRulesTest, DescriptionTitleFallsBackToTheLongName) {
  Browser b;
  b.Add({"M2", "Regression of score", "", 1}).ModelVariables.Add(0);
  b.specs[0]->DependentCount = 1;
  EXPECT_EQ(b.Open().Description(0),
            "Model: M2\r\nTitle: Regression of score\r\n\r\nDependent: SCORE \r\n\r\nIndependent: ");
}

TEST(SpecFileBrowserRulesTest, SaveSelectedWritesTheCheckedSpecificationsInRowOrder) {
  Browser b;
  for (const char* name : {"S1", "S2", "S3", "S4", "S5"}) {
    ModelSpec& spec = b.Add({name, "", "", 1});
    spec.ModelVariables.Add(0);
    spec.ModelVariables.Add(1);
    spec.DependentCount = 1;
  }
  Rules& rules = b.Open();
  rules.SetChecked(3, true);
  rules.SetChecked(1, true);

  // The first choice lies in a folder that does not exist: the user is asked again.
  const auto unwritable = b.folder / "absent" / "models.sQV";
  const auto path = b.folder / "chosen.sQV";
  test::ScriptedChooser chooser;
  chooser.answers = {unwritable, path};
  rules.SaveSelected(chooser);

  EXPECT_EQ(chooser.asked, 2);
  EXPECT_EQ(chooser.title, "Save Selected Model Specifications");
  EXPECT_EQ(chooser.extension, "sQV");
  EXPECT_EQ(chooser.initialName, "*.sQV");
  EXPECT_EQ(b.prompter.messages,
            (std::vector<std::string>{"Unable to open file " + unwritable.string() + ".  Try again?"}));

  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(0, 20), "QVXPRFVersionXX0.001");
  EXPECT_EQ(bytes.substr(20, 4), std::string("\x02\x00\x00\x00", 4));

  const SpecFileContents read = ReadSpecificationFile(path, b.db.get());
  ASSERT_EQ(read.status, SpecFileStatus::kOk);
  ASSERT_EQ(read.specs.size(), 2u);
  EXPECT_EQ(read.specs[0]->GetShortName(), "S2");
  EXPECT_EQ(read.specs[1]->GetShortName(), "S4");
  EXPECT_EQ(rules.Marks(), (std::vector<int>{0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace qv
