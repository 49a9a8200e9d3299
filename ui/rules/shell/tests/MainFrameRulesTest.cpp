#include "ui/rules/shell/MainFrameRules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/ProcedureCommands.h"
#include "tests/support/FrameTestSupport.h"

namespace qv {
namespace {

using test::FrameDoc;

std::vector<std::string> Texts(const std::vector<MenuNode>& nodes) {
  std::vector<std::string> texts;
  for (const MenuNode& n : nodes) texts.push_back(n.kind == MenuNode::Kind::kSeparator ? "-" : n.text);
  return texts;
}

// Every command of the bar with the path of popups that leads to it.
void Walk(const std::vector<MenuNode>& nodes, const std::string& path, std::map<int, std::string>& out) {
  for (const MenuNode& n : nodes) {
    if (n.kind == MenuNode::Kind::kPopup) {
      Walk(n.children, path + n.text + "/", out);
    } else if (n.kind == MenuNode::Kind::kItem) {
      EXPECT_TRUE(out.emplace(n.id, path + n.text).second) << "command " << n.id << " twice";
    }
  }
}

TEST(MainMenuBar, HoldsTheMenusAndPlacesEveryProcedureCommandByItsPath) {
  const std::vector<MenuNode> bar = MainMenuBar();
  EXPECT_EQ(Texts(bar), (std::vector<std::string>{"&File", "&Edit", "&View", "&Data", "&Statistics", "&Graphics",
                                                  "&Results", "&Help"}));
  std::map<int, std::string> commands;
  Walk(bar, "", commands);
  for (const ProcedureCommand& c : ProcedureCommandTable()) {
    if (c.menu == CommandMenu::kStatistics || c.menu == CommandMenu::kGraphics) {
      ASSERT_TRUE(commands.count(c.id)) << c.id;
      EXPECT_EQ(commands[c.id], c.menuPath);
    } else {
      EXPECT_FALSE(commands.count(c.id)) << c.id;
    }
  }
  // Paths that share their levels share their popups, in the order first met.
  EXPECT_EQ(Texts(FindMenu(bar, "&Statistics")->children),
            (std::vector<std::string>{"&Basic Statistics", "&MML Procedures for Test Data",
                                      "&Plausible Values Procedures", "&Replication Procedures for Basic Statistic",
                                      "Procedures Under Development"}));
  EXPECT_EQ(Texts(FindMenu(bar, "&Graphics")->children),
            (std::vector<std::string>{"&Sectioned Density Plots", "Bar Chart", "Line Chart"}));
  EXPECT_EQ(Texts(FindMenu(bar, "&Results")->children), (std::vector<std::string>{"&Output Precision...", "-"}));
  EXPECT_EQ(Texts(FindMenu(bar, "&View")->children),
            (std::vector<std::string>{"Items", "System Variables", "Design Variables", "User Variables"}));
  // The frame's own commands.
  for (const auto& [id, path] : std::vector<std::pair<int, std::string>>{
           {32868, "&File/&Extract...\tCtrl+E"},
           {32931, "&File/Export Data/&Simple Export"},
           {32812, "&File/&Import/&SAS Transport File"},
           {32916, "&File/&Browse Model Specification File...\tCtrl-B"},
           {32867, "&File/&Update Metadata"},
           {32793, "&Data/&Filter Observations"},
           {32915, "&Data/&Browse variables derived in this session"},
           {32938, "&Results/&Output Precision..."},
           {32935, "&Help/QV on the web"},
           {57667, "&Help/&Help Topics"},
           {32872, "&Help/Check Test Metadata"},
           {57664, "&Help/&About QV..."}}) {
    EXPECT_EQ(commands[id], path) << id;
  }
}

// Plug-in commands join the bar by their paths: a level reuses a popup whose text matches
// once its '&'s are gone, case aside; a level text holding an '&' itself matches nothing.
TEST(MainMenuBar, PluginCommandsShareMatchingPopupsOrAppendTheirOwn) {
  std::vector<MenuNode> bar = MainMenuBar();
  const std::size_t statisticsCount = FindMenu(bar, "&Statistics")->children.size();
  AddPluginMenu(bar, {"statistics", "A", "B"}, 1701);
  AddPluginMenu(bar, {"STATISTICS", "a", "C"}, 1702);
  AddPluginMenu(bar, {"&Statistics", "D"}, 1703);
  AddPluginMenu(bar, {"Calibrate"}, 1704);
  AddPluginMenu(bar, {"help", "Plug-in Help"}, 1705);
  AddPluginMenu(bar, {}, 1706);

  std::map<int, std::string> commands;
  Walk(bar, "", commands);
  EXPECT_EQ(commands[1701], "&Statistics/A/B");
  EXPECT_EQ(commands[1702], "&Statistics/A/C");
  EXPECT_EQ(commands[1705], "&Help/Plug-in Help");
  EXPECT_FALSE(commands.count(1706));
  // One new popup "A", after the procedures' own popups.
  const std::vector<MenuNode>& statistics = FindMenu(bar, "&Statistics")->children;
  ASSERT_EQ(statistics.size(), statisticsCount + 1);
  EXPECT_EQ(statistics.back().text, "A");
  EXPECT_EQ(Texts(statistics.back().children), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(FindMenu(bar, "&Help")->children.back().text, "Plug-in Help");
  // "&Statistics" as a level is a second popup of that name; "Calibrate" an item on the bar.
  EXPECT_EQ(Texts(bar), (std::vector<std::string>{"&File", "&Edit", "&View", "&Data", "&Statistics", "&Graphics",
                                                  "&Results", "&Help", "&Statistics", "Calibrate"}));
  EXPECT_EQ(bar[8].kind, MenuNode::Kind::kPopup);
  EXPECT_EQ(Texts(bar[8].children), std::vector<std::string>{"D"});
  EXPECT_EQ(bar[9].kind, MenuNode::Kind::kItem);
  EXPECT_EQ(bar[9].id, 1704);
}

enum State { kNoDatabase, kDatabase, kRunning, kDataWindow, kStateCount };

// The enabling of the frame's commands, over the document's states.
TEST(MainFrameRules, CommandEnablingTable) {
  struct Row {
    std::vector<int> ids;
    std::array<bool, kStateCount> enabled;  // no database, database, running, data window
  };
  const std::vector<Row> table = {
      // Always: exit, about, help, web page, output precision, the filters.
      {{57665, 57664, 57667, 32935, 32938, 32850, 32846, 32847, 32848}, {true, true, true, true}},
      // Nothing copies or pastes.
      {{57635, 57634, 57637}, {false, false, false, false}},
      // Simple and general export need a database.
      {{32931, 32903, 32932}, {false, true, true, false}},
      // Dataset changes wait for the run to end: set replicate weights, recode test items.
      {{32912, 20001}, {false, true, false, false}},
      // Procedures and the other database commands (from the document).
      {{32820, 32901, 32929, 32872, 32916}, {false, true, true, false}},
      // Open and the imports: without a database and a data window (from the document).
      {{57601, 32812}, {true, false, false, false}},
      // The output channels' popups.
      {{0xF900, 0xF9FF, 0xFA01}, {true, true, true, true}},
      // Anything else is greyed.
      {{1, 32815, 40000}, {false, false, false, false}},
  };
  for (int s = 0; s < kStateCount; ++s) {
    FrameDoc f(s == kDatabase || s == kRunning);
    f.activity.active = s == kRunning;
    f.doc.SetDataWindowOpen(s == kDataWindow);
    MainFrameRules rules(f.doc, f.prompter);
    for (const Row& row : table) {
      for (int id : row.ids) {
        EXPECT_EQ(rules.IsEnabled(id), row.enabled[static_cast<std::size_t>(s)]) << "command " << id << " state " << s;
      }
    }
  }
}

TEST(MainFrameRules, VariableFiltersToggleTheirBitsAndChecks) {
  FrameDoc f;
  MainFrameRules rules(f.doc, f.prompter);
  struct Case {
    int id;
    int bit;
  };
  // A new browser shows user and design variables only.
  EXPECT_EQ(rules.GetFilter(), 3);
  for (const Case& c : {Case{32850, 8}, Case{32846, 4}, Case{32847, 2}, Case{32848, 1}}) {
    SCOPED_TRACE(c.id);
    const bool on = (c.bit & 3) != 0;
    EXPECT_EQ(MainFrameRules::FilterBit(c.id), c.bit);
    EXPECT_EQ(rules.IsChecked(c.id), on);
    rules.ToggleFilter(c.bit);
    EXPECT_EQ(rules.IsChecked(c.id), !on);
    EXPECT_EQ(rules.GetFilter(), 3 ^ c.bit);
    rules.ToggleFilter(c.bit);
    EXPECT_EQ(rules.GetFilter(), 3);
  }
  EXPECT_EQ(rules.IsChecked(32938), std::nullopt);
  EXPECT_EQ(MainFrameRules::FilterBit(32938), 0);
}

TEST(MainFrameRules, ExitGuardRefusesWhileRunningAndAsksOtherwise) {
  FrameDoc f;
  MainFrameRules rules(f.doc, f.prompter);
  f.activity.active = true;
  EXPECT_FALSE(rules.CanClose());
  EXPECT_EQ(f.prompter.messages, std::vector<std::string>{"Cannot exit while a model is running"});
  EXPECT_TRUE(f.prompter.questions.empty());

  f.activity.active = false;
  f.prompter.answers = {false, true};
  EXPECT_FALSE(rules.CanClose());
  EXPECT_TRUE(rules.CanClose());
  EXPECT_EQ(f.prompter.questions, (std::vector<std::string>{"Exit now?", "Exit now?"}));
  EXPECT_EQ(f.prompter.messages.size(), 1u);
}

// Leaving the program with a changed dataset asks the document's save question after
// "Exit now?", as Close Database does; Cancel keeps the program and the dataset.
TEST(MainFrameRules, ExitWithAChangedDatasetAsksToSaveIt) {
  using Answer = DocumentViews::SaveAnswer;
  struct Case {
    const char* name;
    bool exitNow;
    bool changed;
    std::vector<Answer> saveAnswers;
    bool closes;
    bool asked;
    bool changedAfter;
  };
  const std::vector<Case> cases = {
      {"unchanged", true, false, {}, true, false, false},
      {"changed, exit refused", false, true, {}, false, false, true},
      {"changed, save cancelled", true, true, {Answer::kCancel}, false, true, true},
      {"changed, not saved", true, true, {Answer::kDiscard}, true, true, true},
      {"changed, saved", true, true, {Answer::kSave}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameDoc f;
    MainFrameRules rules(f.doc, f.prompter);
    f.doc.SetModifiedFlag(c.changed);
    f.prompter.answers = {c.exitNow};
    f.views.saveAnswers.assign(c.saveAnswers.begin(), c.saveAnswers.end());
    // Only a save brings the file back.
    std::filesystem::remove(f.file);
    EXPECT_EQ(rules.CanClose(), c.closes);
    EXPECT_EQ(std::filesystem::exists(f.file), c.changed && !c.changedAfter);
    EXPECT_EQ(f.prompter.questions, std::vector<std::string>{"Exit now?"});
    EXPECT_EQ(f.views.saveQuestions,
              c.asked ? std::vector<std::string>{"Save changes to sample.qv?"} : std::vector<std::string>{});
    EXPECT_TRUE(f.views.saveAnswers.empty());
    EXPECT_EQ(f.doc.IsModified(), c.changedAfter);
    // The dataset stays open either way: the program's end takes it down.
    EXPECT_NE(f.doc.GetDatabase(), nullptr);
    EXPECT_TRUE(f.prompter.messages.empty());
  }
}

TEST(MainFrameRules, OnlyOneDataWindowAtATime) {
  FrameDoc f;
  MainFrameRules rules(f.doc, f.prompter);
  EXPECT_TRUE(rules.CanOpenDataWindow());
  EXPECT_TRUE(f.prompter.messages.empty());
  f.doc.SetDataWindowOpen(true);
  EXPECT_FALSE(rules.CanOpenDataWindow());
  EXPECT_EQ(f.prompter.messages,
            std::vector<std::string>{"An extract window is already open. Only one at a time, please"});
  EXPECT_TRUE(f.doc.IsDataWindowOpen());
}

TEST(MainFrameRules, CommandsOfLaterVersionsSaySo) {
  FrameDoc f;
  MainFrameRules rules(f.doc, f.prompter);
  rules.SayNotBuilt("&Extract...\tCtrl+E");
  rules.SayNotBuilt("&T-Tests");
  EXPECT_EQ(f.prompter.messages, (std::vector<std::string>{"\"Extract...\" is not available in this version of QV.",
                                                           "\"T-Tests\" is not available in this version of QV."}));
  for (int id : {57601, 57602, 57603, 57604, 57665, 57664, 32938, 32850, 32820, 32929, 0xF900, 57667, 57670, 57669,
                 57671, 32935, 1701, 2700, 20001, 32868, 32931, 32903, 32812, 32811, 32907, 32867, 32872,
                 32793, 32844, 32845, 32915, 32916, 32876, 32930, 32932}) {
    EXPECT_TRUE(MainFrameRules::IsBuilt(id)) << id;
  }
  for (int id : {57634, 1700, 2701}) {
    EXPECT_FALSE(MainFrameRules::IsBuilt(id)) << id;
  }
}

}  // namespace
}  // namespace qv
