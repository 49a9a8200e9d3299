/*
 * Pins down how help requests are routed: from a command id to a topic, from a window to a context
 * help id, and from a help command to a call on the topic viewer. One list of topic groups serves
 * both as the expected lookup results and as the expected content of the table. The window and
 * help command tests replace the real windows, viewer and prompter with small fakes that answer
 * from fixed data or record their calls. The tests share only constant data, so they can run in
 * any order.
 */
#include "app/HelpRouting.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ShellTestSupport.h"

namespace qv {
namespace {

// The help topics as the program has always grouped them: topic, then its command ids.
struct TopicGroup {
  int topic;
  std::vector<int> ids;
};
// A topic may head more than one group, as 9999 does, because the tests walk the list and never
// search it by topic. A command id may stand here only once: a second entry under another topic
// would make the lookup test expect two answers for one id.
const std::vector<TopicGroup> kGroups = {
    {1100, {128}}, {1210, {32773, 32811, 32931}}, {1215, {32930, 32932}}, {1220, {32812}},
    {1225, {32907}}, {1240, {57603, 57604}}, {1260, {32868}}, {1310, {32793}}, {1320, {32864}},
    {1330, {32865}}, {1340, {32845}}, {1342, {32863}}, {1344, {32912}}, {1350, {32844}},
    {1360, {32892}}, {1370, {32894}}, {1390, {32904}}, {1410, {32915}}, {1420, {32916}},
    {3210, {32794}}, {3220, {32802}}, {3230, {32803}}, {3240, {32817}}, {3250, {32866}},
    {3260, {32816}}, {3280, {32873, 32909}}, {3290, {32874, 32911}}, {3310, {32780}},
    {3320, {32820}}, {3330, {32821, 32902}}, {3340, {32901}}, {3350, {32906}}, {3370, {32914}},
    {3380, {32934}}, {3410, {32917, 32918, 32919, 32920}},
    {4410, {32896, 32897, 32898, 32899, 32913}}, {4500, {32887, 32888}},
    {5200, {701}}, {5300, {711}}, {5400, {703}}, {5500, {709}}, {5600, {710}}, {5700, {32905, 704}},
    {5800, {708}},
    {7013, {32922, 32923, 32924, 32925, 32926, 32927, 32928, 32929}}, {7015, {32938}},
    {9999, {32815, 706, 32867, 32846, 32847, 32848, 32850}},
    // Every menu command of a procedure has a topic; those without a written one open the
    // topic of the help still to be written: the ordered probit, the replicated logit and
    // multinomial logit, the procedures under development and the hidden menu's test.
    {9999, {32822, 32936, 32937, 32880, 32952, 32953, 32955, 32956, 32885}},
};

TEST(HelpTopics, EveryCommandOfTheTableFindsItsTopic) {
  for (const TopicGroup& group : kGroups) {
    for (int id : group.ids) {
      SCOPED_TRACE(id);
      EXPECT_EQ(LookupHelpTopic(id), group.topic);
    }
  }
}

// The table holds every pair above once, plus the second pair of 32911 (with 3260)
// after its first: the first one answers.
TEST(HelpTopics, TheTableKeepsItsDuplicatePairAfterTheOneThatAnswers) {
  // A multiset, so that a pair stored twice in the table fails the comparison; a set would hide
  // the repeat.
  std::multiset<std::pair<int, int>> expected;
  for (const TopicGroup& group : kGroups) {
    for (int id : group.ids) expected.insert({id, group.topic});
  }
  expected.insert({32911, 3260});
  std::multiset<std::pair<int, int>> actual;
  // The multiset sorts its pairs and loses the table's order, so the topics of each id are also
  // kept in the order the table gives them.
  std::map<int, std::vector<int>> topicsById;
  for (const HelpTopicPair& pair : HelpTopicTable()) {
    actual.insert({pair.commandId, pair.topic});
    topicsById[pair.commandId].push_back(pair.topic);
  }
  EXPECT_EQ(actual, expected);
  for (const auto& [id, topics] : topicsById) {
    if (id == 32911) {
      // Vector equality checks the order too: 3260 before 3290 would hold the same pairs but
      // change the answer for 32911.
      EXPECT_EQ(topics, (std::vector<int>{3290, 3260}));
    } else {
      EXPECT_EQ(topics.size(), 1u) << id;
    }
  }
}

TEST(HelpTopics, CommandsOutsideTheTableGiveTopicZero) {
  // Several of these sit right beside listed ids, such as 127 before 128 and 32910 between 32909
  // and 32911, so a lookup that took the nearest entry or a range would fail.
  for (int id : {0, -1, 1, 127, 700, 32772, 32910, 57601, 57664, 99999}) {
    EXPECT_EQ(LookupHelpTopic(id), 0) << id;
  }
}

// A chain of windows by name: each has a help id and a parent.
class Windows : public HelpWindowChain {
 public:
  struct Window {
    int helpId;
    const Window* parent;
  };
  // A handle here is simply the address of a Window, so the casts hold only for handles made from
  // that struct.
  int GetContextHelpId(Handle w) const override { return static_cast<const Window*>(w)->helpId; }
  Handle GetParentWindow(Handle w) const override { return static_cast<const Window*>(w)->parent; }
};

TEST(ContextHelp, WalksUpToTheFirstIdButNotPastTheMainWindow) {
  using W = Windows::Window;
  // The desktop has an id of its own so that a walk going past the main window shows up as 4444
  // instead of 0.
  const W desktop{4444, nullptr};
  const W main{1100, &desktop};
  const W mainWithoutId{0, &desktop};
  const W sheet{3210, &main};
  const W page{0, &sheet};
  // Two steps are needed from here: edit has 0, page has 0, and sheet answers 3210 before main's
  // 1100 is reached.
  const W edit{0, &page};
  const W ownId{7011, &sheet};
  const W underBareMain{0, &mainWithoutId};
  const W floating{0, nullptr};  // a top-level window not under the main window
  const W floatingChild{0, &floating};
  struct Case {
    const char* name;
    const W* window;
    const W* mainWindow;
    int id;
  };
  const std::vector<Case> cases = {
      {"own id", &ownId, &main, 7011},
      {"parent's id", &page, &main, 3210},
      {"grandparent's id", &edit, &main, 3210},
      {"main window's id", &main, &main, 1100},
      {"no window: the main window", nullptr, &main, 1100},
      {"the walk stops at the main window", &underBareMain, &mainWithoutId, 0},
      {"a chain that ends before the main window", &floatingChild, &main, 0},
  };
  const Windows chain;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindContextHelpId(chain, c.window, c.mainWindow), c.id);
  }
}

// Answers with a fixed result and remembers the topics it was asked for.
class Viewer : public HelpTopicViewer {
 public:
  int answer = 0;
  std::vector<int> topics;
  // The topic is recorded before the answer is given, so a failing viewer still shows what it was
  // asked for.
  int ShowTopic(int topic) override {
    topics.push_back(topic);
    return answer;
  }
};

class BusyPrompter : public test::ShellPrompter {
 public:
  // Keeps each call in order, so a test can tell a balanced on and off from a missing or repeated
  // one.
  std::vector<bool> busy;
  void SetBusy(bool on) override { busy.push_back(on); }
};

TEST(WinHelp, EachCommandShowsItsTopic) {
  struct Case {
    const char* name;
    int command;
    std::uintptr_t data;
    // An empty list means the viewer is not called at all, which differs from {0}, a call with
    // topic 0.
    std::vector<int> shown;
    bool contextAsked;
  };
  const std::vector<Case> cases = {
      {"context: the active window's id, not the data", help_command::kContext, 555, {3210}, true},
      {"force file: the data", help_command::kForceFile, 1344, {1344}, false},
      {"contents: nothing", help_command::kContents, 1344, {}, false},
      {"help on help: nothing", help_command::kHelpOnHelp, 1344, {}, false},
      {"finder: the index", help_command::kFinder, 1344, {1100}, false},
      {"any other command: topic 0", 2, 1344, {0}, false},
      {"quit: topic 0", 0x102, 1344, {0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Viewer viewer;
    BusyPrompter prompter;
    bool asked = false;
    // The callback's 3210 differs from the data values 555 and 1344, so the recorded topic reveals
    // which source was used.
    EXPECT_EQ(WinHelp(c.data, c.command, [&] { asked = true; return 3210; }, viewer, prompter), 0);
    EXPECT_EQ(viewer.topics, c.shown);
    EXPECT_EQ(asked, c.contextAsked);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(prompter.busy, (std::vector<bool>{true, false}));
  }
}

TEST(WinHelp, AViewerThatCannotShowHelpIsSaid) {
  Viewer viewer;
  viewer.answer = -1;
  BusyPrompter prompter;
  // The finder command does not ask for the context id, so an empty callback is enough here. The
  // viewer's -1 comes back as the result.
  EXPECT_EQ(WinHelp(0, help_command::kFinder, {}, viewer, prompter), -1);
  EXPECT_EQ(viewer.topics, std::vector<int>{1100});
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"Help is not available"});
  // The busy state is switched off on the failure path as well.
  EXPECT_EQ(prompter.busy, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace qv
