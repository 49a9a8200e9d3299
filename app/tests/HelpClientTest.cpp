/*
 * Checks how the help client prepares its pages and passes topics to a viewer, using a scratch
 * folder, recording doubles and a socket opened by the test. Init copies two pages and fills in a
 * template in the user's data folder. ShowTopic then sends the topic number as a line of text to
 * the viewer's port; if nothing listens, it opens the page and tries again between waits. Init has
 * to succeed before a topic can be shown. The desktop double's hook after each wait lets a test
 * change the situation while ShowTopic is still running.
 */
#include "app/HelpClient.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/Settings.h"
#include "tests/support/OutputTestSupport.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFile;

// The port placeholder stands once alone and twice side by side, so a replacement that stops after
// the first match or skips an adjacent one is noticed: port 5151 has to end the page as 51515151.
const std::string kTemplate = "<applet port=\"#PORTNO#\" codebase=\"#HOMEPATH#\"></applet>#PORTNO##PORTNO#\n";

// A program folder, the viewer's pages in a home folder whose name needs escaping in a
// page, and a data folder for the user's copies, under one scratch folder.
class HelpClientTest : public ::testing::Test {
 protected:
  // The members are already initialised when this body runs, so the paths below can be used.
  HelpClientTest() {
    fs::create_directories(home);
    fs::create_directories(program);
    WritePages(home);
  }

  // Writes the pages again over whatever is there, so it also repairs a folder from which a test
  // removed one.
  static void WritePages(const fs::path& folder) {
    fs::create_directories(folder);
    WriteFile(folder / "HelpAppletFrame.html", "<frameset/>\n");
    WriteFile(folder / "HelpAppletSplash.html", "<p>help</p>\n");
    WriteFile(folder / "HelpApplet.ht_", kTemplate);
  }

  // The URL names the load page, which is not among the home folder's files: Init writes it from
  // the template.
  Settings CompleteSettings(std::uint32_t port = 5151) const {
    Settings s;
    s.SetText("HelpApplet", "URL", "HelpAppletLoad.html");
    s.SetText("HelpApplet", "HomePath", home.native());
    s.SetNumber("HelpApplet", "Port", port);
    return s;
  }
  fs::path Working() const { return root / "data" / "qv"; }
  // Every client shares the fixture's prompter and desktop, so their records add up until a test
  // clears them.
  HelpClient MakeClient() { return HelpClient(prompter, desktop.Services(), program); }

  // Comes first because the members below build their paths from it.
  test::ScratchFolder root;
  // Points the user's data folder into the scratch folder, so the copies do not land in the real
  // one.
  test::ScopedEnv dataHome{"XDG_DATA_HOME", (root / "data").c_str()};
  fs::path home = root / "Q&A <help>";
  fs::path program = root / "bin";
  test::ScriptedPrompter prompter;
  test::RecordingDesktop desktop;
};

TEST_F(HelpClientTest, InitCopiesThePagesAndFillsInTheLoadPage) {
  fs::create_directories(Working());
  WriteFile(Working() / "HelpAppletFrame.html", "stale");  // an older copy is replaced
  HelpClient client = MakeClient();
  ASSERT_EQ(client.Init(CompleteSettings()), 1);
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_TRUE(client.IsInitialized());
  EXPECT_EQ(client.GetPort(), 5151);
  EXPECT_EQ(client.GetUrl(), "HelpAppletLoad.html");
  EXPECT_EQ(client.GetWorkingFolder(), Working());
  EXPECT_EQ(ReadFileBytes(Working() / "HelpAppletFrame.html"), "<frameset/>\n");
  EXPECT_EQ(ReadFileBytes(Working() / "HelpAppletSplash.html"), "<p>help</p>\n");
  // The expected page has '&', '<' and '>' of the folder name escaped, while the files themselves
  // are found under the plain name.
  const std::string escapedHome = root.path().native() + "/Q&amp;A &lt;help&gt;";
  EXPECT_EQ(ReadFileBytes(Working() / "HelpAppletLoad.html"),
            "<applet port=\"5151\" codebase=\"" + escapedHome + "\"></applet>51515151\n");
  // A second start-up of the client changes nothing and says so.
  EXPECT_EQ(client.Init(Settings()), 1);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"Help System Already Initialized"});
  EXPECT_EQ(client.GetPort(), 5151);
}

// Missing settings take their defaults; one message names the last one that failed. The
// default home folder is the program folder's "HelpApplet", where the pages are put.
TEST_F(HelpClientTest, MissingSettingsTakeDefaultsAndTheMessageNamesTheLastFailure) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> values;
    std::string message;  // empty: none
    std::uint16_t port;
    std::string url;
    // Whether the home folder falls back to the one under the program folder.
    bool defaultHome;
  };
  const std::string prefix = "Unable to find registry entries for help system. QV will use default values ";
  // The messages show the order of the checks: url, then homepath, then port, each failure
  // replacing the one before. With nothing set, port is named; with only the port set, homepath.
  // The number is 2 for a missing or empty entry and 22 for an unusable port, such as 70000, which
  // exceeds the 16-bit limit of 65535.
  const std::vector<Case> cases = {
      {"none", {}, prefix + " port (2)", 4097, "helpAppletFrame.html", true},
      {"port only", {{"Port", "6000"}}, prefix + "homepath (2)", 6000, "helpAppletFrame.html", true},
      {"url missing", {{"Port", "6000"}, {"HomePath", "HOME"}}, prefix + " url (2)", 6000, "helpAppletFrame.html", false},
      {"port not a number", {{"Port", "x61"}, {"HomePath", "HOME"}, {"URL", "a.html"}}, prefix + " port (22)", 4097, "a.html", false},
      {"port too large", {{"Port", "70000"}, {"HomePath", "HOME"}, {"URL", "a.html"}}, prefix + " port (22)", 4097, "a.html", false},
      {"empty url", {{"Port", "6000"}, {"HomePath", "HOME"}, {"URL", ""}}, prefix + " url (2)", 6000, "helpAppletFrame.html", false},
      {"complete", {{"Port", "6000"}, {"HomePath", "HOME"}, {"URL", "a.html"}}, "", 6000, "a.html", false},
  };
  // The default home folder needs its pages too, or Init would fail at copying instead of showing
  // the defaults.
  WritePages(program / "HelpApplet");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompter.messages.clear();
    Settings settings;
    for (const auto& [name, value] : c.values) {
      // "HOME" in the table is a marker, replaced here by the real scratch path.
      settings.SetText("HelpApplet", name, value == "HOME" ? home.native() : value);
    }
    // A new client for each case, because a second Init on the same one would keep the first
    // settings.
    HelpClient client = MakeClient();
    EXPECT_EQ(client.Init(settings), 1);
    EXPECT_EQ(prompter.messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    EXPECT_EQ(client.GetPort(), c.port);
    EXPECT_EQ(client.GetUrl(), c.url);
    EXPECT_EQ(client.GetHomeFolder(), c.defaultHome ? program / "HelpApplet" : home);
  }
}

TEST_F(HelpClientTest, AFailedSetUpLeavesTheClientUnableToShowHelp) {
  // A plain file in the place of the data folder: no folder can be created beneath it.
  const fs::path dataFile = root.Add("data-is-a-file");
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string message;
  };
  // Each case breaks one step of Init. The last puts a non-empty directory where the load page
  // belongs, so that the page cannot be written there.
  const std::vector<Case> cases = {
      {"no data folder",
       [] {
         ::unsetenv("XDG_DATA_HOME");
         ::unsetenv("HOME");
       },
       "Unable to locate user's local application data folder"},
      {"data folder cannot be made", [&] { ::setenv("XDG_DATA_HOME", dataFile.c_str(), 1); },
       "Could not create folder " + (dataFile / "qv").native()},
      {"frame page missing", [&] { fs::remove(home / "HelpAppletFrame.html"); },
       "Could not copy " + (home / "HelpAppletFrame.html").native() + " to " + (Working() / "HelpAppletFrame.html").native()},
      {"splash page missing", [&] { fs::remove(home / "HelpAppletSplash.html"); },
       "Could not copy " + (home / "HelpAppletSplash.html").native() + " to " + (Working() / "HelpAppletSplash.html").native()},
      {"template missing", [&] { fs::remove(home / "HelpApplet.ht_"); },
       "InitBrowserHelp: Failed to save to " + (Working() / "HelpAppletLoad.html").native()},
      {"load page cannot be written", [&] { fs::create_directories(Working() / "HelpAppletLoad.html" / "x"); },
       "InitBrowserHelp: Failed to save to " + (Working() / "HelpAppletLoad.html").native()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Environment, data folder and pages are set up anew for each pass, so the damage done by one
    // case does not reach the next.
    test::ScopedEnv keepData("XDG_DATA_HOME", (root / "data").c_str());
    test::ScopedEnv keepHome("HOME", std::getenv("HOME"));
    fs::remove_all(root / "data");
    WritePages(home);
    prompter.messages.clear();
    // Has to follow the reset above, which would otherwise undo the damage, and come before Init,
    // which has to meet it.
    c.prepare();
    HelpClient client = MakeClient();
    EXPECT_EQ(client.Init(CompleteSettings()), 0);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{c.message});
    EXPECT_FALSE(client.IsInitialized());
    EXPECT_EQ(client.ShowTopic(1100), -1);
    EXPECT_TRUE(desktop.openedPages.empty());
  }
}

TEST_F(HelpClientTest, AListeningViewerGetsTheTopicAtOnce) {
  test::TestViewer viewer;
  // Listening before the topic is sent, so the first attempt connects and there is neither a page
  // to open nor a wait.
  viewer.Listen();
  HelpClient client = MakeClient();
  ASSERT_EQ(client.Init(CompleteSettings(viewer.port())), 1);
  // The folder made for the user's copies is the user's alone.
  struct stat info {};
  ASSERT_EQ(::stat(Working().c_str(), &info), 0);
  // The mask leaves just the permission bits; 0700 gives access to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(client.ShowTopic(3290), 0);
  EXPECT_EQ(viewer.ReceiveOne(), "3290\n");
  EXPECT_TRUE(desktop.openedPages.empty());
  EXPECT_TRUE(desktop.waits.empty());
  EXPECT_EQ(desktop.raisedTitles, std::vector<std::string>{"QV Help"});
  EXPECT_TRUE(prompter.messages.empty());
  // Busy is switched on once and off again once, also on this short path.
  EXPECT_EQ(prompter.busy, (std::vector<bool>{true, false}));
  EXPECT_FALSE(client.IsBusy());
}

// Nothing listens at first: the viewer is started once, on its page (found whatever the
// case of its name), and polled until it answers.
TEST_F(HelpClientTest, TheViewerIsStartedOnceAndPolledUntilItListens) {
  test::TestViewer viewer;
  Settings settings = CompleteSettings(viewer.port());
  // Written with a small h, while the file on disk has a capital one; the page opened below has to
  // carry the name on disk.
  settings.SetText("HelpApplet", "URL", "helpAppletFrame.html");
  desktop.afterWait = [&](int waits) {
    // The viewer appears after the third wait, so the expected waits are one of 2000 and two of
    // 500.
    if (waits == 3) viewer.Listen();
  };
  HelpClient client = MakeClient();
  ASSERT_EQ(client.Init(settings), 1);
  EXPECT_EQ(client.ShowTopic(0), 0);
  EXPECT_EQ(viewer.ReceiveOne(), "0\n");
  EXPECT_EQ(desktop.openedPages, std::vector<fs::path>{Working() / "HelpAppletFrame.html"});
  EXPECT_EQ(desktop.waits, (std::vector<long long>{2000, 500, 500}));
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_FALSE(client.IsBusy());
}

// A viewer that never listens: the question comes after the 12th failed attempt and
// again ten attempts later; No gives up.
TEST_F(HelpClientTest, AViewerThatNeverAnswersIsGivenUpWhenTheUserSaysSo) {
  test::TestViewer viewer;  // bound but never listening: every connection is refused
  prompter.yesNoAnswers = {true, false};
  prompter.log.clear();
  // Prompter and desktop write to one log, so the order of questions, waits and page openings can
  // be compared as a single list.
  desktop.log = &prompter.log;
  HelpClient client = MakeClient();
  ASSERT_EQ(client.Init(CompleteSettings(viewer.port())), 1);
  EXPECT_EQ(client.ShowTopic(1100), -1);

  // The first attempt fails and opens the page, the second follows the wait of 2000, and ten more
  // follow the waits of 500: 1 + 1 + 10 = 12 attempts before the first question. Yes buys ten
  // more, and No ends with the message.
  std::vector<std::string> expected = {"open page", "wait 2000"};
  for (int i = 0; i < 10; ++i) expected.push_back("wait 500");
  expected.push_back("ask: The browser is loading slowly or not loading. Shall I continue to wait?");
  for (int i = 0; i < 10; ++i) expected.push_back("wait 500");
  expected.push_back("ask: The browser is loading slowly or not loading. Shall I continue to wait?");
  expected.push_back("message: Unable to access help system");
  EXPECT_EQ(prompter.log, expected);
  EXPECT_EQ(desktop.openedPages.size(), 1u);
  EXPECT_FALSE(client.IsBusy());
}

TEST_F(HelpClientTest, AViewerThatCannotBeStartedIsMinusOneWithoutAWordOfItsOwn) {
  test::TestViewer viewer;
  desktop.openPageWorks = false;
  HelpClient client = MakeClient();
  ASSERT_EQ(client.Init(CompleteSettings(viewer.port())), 1);
  EXPECT_EQ(client.ShowTopic(1100), -1);
  // The failed opening is still recorded, which shows that it was tried once and not repeated.
  EXPECT_EQ(desktop.openedPages.size(), 1u);
  EXPECT_TRUE(desktop.waits.empty());
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_FALSE(client.IsBusy());
}

TEST_F(HelpClientTest, ARequestWhileTheViewerIsStartingIsDropped) {
  test::TestViewer viewer;
  HelpClient client = MakeClient();
  // Neither 0 nor -1, the results seen from ShowTopic, so it shows if the inner call never ran.
  int inner = -2;
  desktop.afterWait = [&](int waits) {
    // Another help request reaches the client while it waits for the viewer it started.
    if (waits == 1) inner = client.ShowTopic(7013);
    if (waits == 2) viewer.Listen();
  };
  ASSERT_EQ(client.Init(CompleteSettings(viewer.port())), 1);
  EXPECT_EQ(client.ShowTopic(1100), 0);
  // The dropped request reports 0 just as a delivered one does; only the outer topic reaches the
  // viewer, and no second page is opened.
  EXPECT_EQ(inner, 0);
  EXPECT_EQ(viewer.ReceiveOne(), "1100\n");
  EXPECT_EQ(desktop.openedPages.size(), 1u);
}

}  // namespace
}  // namespace qv
