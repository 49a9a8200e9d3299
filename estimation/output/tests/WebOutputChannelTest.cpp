/*
 * Checks how the web channel is set up and how a finished result reaches a viewer listening on a
 * local port. Setup reads the settings, copies the fixed pages to the user's folder, fills in the
 * load page from its template and then adds the channel; a failure on the way must leave no
 * channel behind. For display, the result's path is sent to the viewer, and if the connection is
 * refused the browser is started and the attempt repeated with waits and questions. The fixture
 * tests share one scratch tree and an environment variable pointing into it, while the
 * notification tests need just a test viewer and scripted answers.
 */
#include "estimation/output/WebOutputChannel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "estimation/output/OutputManager.h"
#include "numerics/Table.h"
#include "platform/Settings.h"
#include "tests/support/OutputTestSupport.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFile;

// Both placeholders occur twice, once inside an attribute and once in text, so replacing just the
// first of each would be noticed.
const std::string kTemplate =
    "<applet port=\"#PORTNO#\" codebase=\"#HOMEPATH#/viewer\"></applet>\n"
    "<p>#PORTNO#:#HOMEPATH#</p>\n";

// A program folder holding the viewer's pages, a data folder for the user's copies, and
// an output folder, all under one scratch folder. The program folder's name needs
// escaping in a page.
class WebChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = root / "Q&A <viewer>";
    fs::create_directories(home);
    fs::create_directories(root / "out");
    WriteFile(home / "OutputAppletFrame.html", "<frameset/>\n");
    WriteFile(home / "OutputAppletSplash.html", "<p>splash</p>\n");
    // This is the template for the load page, not a page to copy: its filled-in text is written
    // under the page name given in the settings.
    WriteFile(home / "OutApplet.ht_", kTemplate);
    desktop.log = &prompter.log;
    manager = std::make_unique<OutputManager>(prompter, chooser, desktop.Services(), root / "out");
  }

  // The baseline of valid settings. The user folder is not among them, because the reader derives
  // it from the environment.
  Settings CompleteSettings() const {
    Settings s;
    s.SetNumber("OutApplet", "Port", 5150);
    s.SetText("OutApplet", "HomePath", home.native());
    s.SetText("OutApplet", "URL", "OutputAppletLoad.html");
    return s;
  }
  // The reader adds "qv" to the data folder, so this has to agree with the value that dataHome
  // sets.
  fs::path UserFolder() const { return root / "data" / "qv"; }

  test::ScratchFolder root;
  // Members are constructed in the order they are declared, so this has to stay below root, whose
  // path it uses.
  test::ScopedEnv dataHome{"XDG_DATA_HOME", (root / "data").c_str()};
  fs::path home;
  test::ScriptedPrompter prompter;
  test::ScriptedChooser chooser;
  test::RecordingDesktop desktop;
  std::unique_ptr<OutputManager> manager;
};

TEST_F(WebChannelTest, ThePagesAreCopiedAndTheLoadPageFilledIn) {
  fs::create_directories(UserFolder());
  WriteFile(UserFolder() / "OutputAppletFrame.html", "stale");  // an older copy is replaced

  const int n = manager->AddWebChannel(kHtmlOutput, "Web Browser Output", 5150, home, UserFolder(),
                                       "OutputAppletLoad.html");
  ASSERT_EQ(n, 1);
  EXPECT_TRUE(prompter.messages.empty());
  EXPECT_EQ(ReadFileBytes(UserFolder() / "OutputAppletFrame.html"), "<frameset/>\n");
  EXPECT_EQ(ReadFileBytes(UserFolder() / "OutputAppletSplash.html"), "<p>splash</p>\n");
  // The scratch path is joined without escaping, which holds as long as it contains no character
  // that a page would need escaped.
  const std::string escapedHome = root.path().native() + "/Q&amp;A &lt;viewer&gt;";
  EXPECT_EQ(ReadFileBytes(UserFolder() / "OutputAppletLoad.html"),
            "<applet port=\"5150\" codebase=\"" + escapedHome +
                "/viewer\"></applet>\n"
                "<p>5150:" +
                escapedHome + "</p>\n");

  const OutputChannel* c = manager->FindChannel(n);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetKind(), kHtmlOutput);
  // The result file goes to the manager's output folder, while the copied pages stay in the user's
  // folder.
  EXPECT_EQ(c->GetPath(), root / "out" / "QVOut1.htm");
  EXPECT_EQ(c->GetPort(), 5150);
  EXPECT_EQ(c->GetPageFolder(), UserFolder());
  EXPECT_EQ(c->GetPageName(), "OutputAppletLoad.html");
  ASSERT_NE(manager->FindChannelMenu(n), nullptr);
  EXPECT_EQ(manager->FindChannelMenu(n)->name, "Web Browser Output");
}

TEST_F(WebChannelTest, TheProgramStartsWithItsThreeChannels) {
  // The user folder does not exist yet at this point; it has to be created along the way, open to
  // its owner alone.
  AddStartupChannels(*manager, CompleteSettings());
  EXPECT_TRUE(prompter.messages.empty());
  std::vector<std::pair<int, std::string>> channels;
  for (OutputChannel* c = manager->FirstChannel(false); c; c = manager->NextChannel()) {
    channels.emplace_back(c->GetKind(), c->GetName());
  }
  // The kinds are written as plain numbers, so a change to the values of the constants fails here.
  EXPECT_EQ(channels,
            (std::vector<std::pair<int, std::string>>{
                {1, "Web Browser Output"}, {2, "Spreadsheet Output"}, {3, "Plain Text Output"}}));
  EXPECT_TRUE(fs::is_regular_file(UserFolder() / "OutputAppletLoad.html"));
  struct stat info {};
  ASSERT_EQ(::stat(UserFolder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(WebChannelTest, WithoutTheFramePageThereIsNoWebChannelButTheOthersRemain) {
  fs::remove(home / "OutputAppletFrame.html");
  AddStartupChannels(*manager, CompleteSettings());
  // The order matters: first the cause with both full paths, then what it means for the user.
  EXPECT_EQ(prompter.messages, (std::vector<std::string>{
                                   "Could not copy " + (home / "OutputAppletFrame.html").native() +
                                       " to " + (UserFolder() / "OutputAppletFrame.html").native(),
                                   "Web Browser Output is not setup. It will not be available"}));
  std::vector<std::string> names;
  for (OutputChannel* c = manager->FirstChannel(false); c; c = manager->NextChannel()) {
    EXPECT_NE(c->GetKind(), kHtmlOutput);
    names.push_back(c->GetName());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Spreadsheet Output", "Plain Text Output"}));
  // Counted as well, because a web channel that failed must not leave its popup behind.
  EXPECT_EQ(manager->GetChannelMenus().size(), 2u);
}

TEST_F(WebChannelTest, ATemplateThatCannotBeReadIsReportedAndNothingIsWritten) {
  fs::remove(home / "OutApplet.ht_");
  fs::create_directory(home / "OutApplet.ht_");  // opens, but cannot be read
  fs::create_directories(UserFolder());
  EXPECT_EQ(manager->AddWebChannel(kHtmlOutput, "Web Browser Output", 5150, home, UserFolder(),
                                   "OutputAppletLoad.html"),
            -1);
  ASSERT_EQ(prompter.messages.size(), 1u);
  // Only the start is compared; whatever follows the template's path is left open.
  EXPECT_TRUE(prompter.messages[0].starts_with("Cannot read the template " +
                                               (home / "OutApplet.ht_").native()))
      << prompter.messages[0];
  // The template is read before the page is created, so a failed read leaves no empty or partial
  // page.
  EXPECT_FALSE(fs::exists(UserFolder() / "OutputAppletLoad.html"));
  // The slot is free again and no popup was added.
  EXPECT_EQ(manager->FirstFreeChannel()->GetId(), 1);
  EXPECT_TRUE(manager->GetChannelMenus().empty());
}

TEST_F(WebChannelTest, ALoadPageThatCannotBeWrittenFailsTheSetUp) {
  // A folder under the page's own name makes opening it for writing fail. The same call also
  // creates the user folder, so the fixed pages can still be copied.
  fs::create_directories(UserFolder() / "OutputAppletLoad.html");
  EXPECT_EQ(manager->AddWebChannel(kHtmlOutput, "Web Browser Output", 5150, home, UserFolder(),
                                   "OutputAppletLoad.html"),
            -1);
  EXPECT_EQ(prompter.messages,
            std::vector<std::string>{"Could not copy " + (home / "OutApplet.ht_").native() +
                                     " to " + (UserFolder() / "OutputAppletLoad.html").native()});
}

TEST_F(WebChannelTest, LongFolderPathsAreUsedWhole) {
  // The path grows by names of 50 characters until it has at least 320, so that no single name
  // exceeds what a file system accepts.
  fs::path deepHome = root / "program";
  while (deepHome.native().size() < 320) deepHome /= std::string(50, 'h');
  fs::create_directories(deepHome);
  for (const char* page : {"OutputAppletFrame.html", "OutputAppletSplash.html"}) {
    fs::copy_file(home / page, deepHome / page);
  }
  // The template is just the placeholder, so the finished page must equal the folder's path, and a
  // path cut short would show at once.
  WriteFile(deepHome / "OutApplet.ht_", "#HOMEPATH#");
  fs::path deepUser = root / "user";
  while (deepUser.native().size() < 300) deepUser /= std::string(50, 'u');
  fs::create_directories(deepUser);

  ASSERT_EQ(manager->AddWebChannel(kHtmlOutput, "Web Browser Output", 5150, deepHome, deepUser,
                                   "OutputAppletLoad.html"),
            1);
  EXPECT_EQ(ReadFileBytes(deepUser / "OutputAppletLoad.html"), deepHome.native());
  EXPECT_TRUE(fs::exists(deepUser / "OutputAppletSplash.html"));
}

TEST_F(WebChannelTest, EachMissingSettingHasItsMessage) {
  // Each case spoils one setting and keeps the others valid. An unset value leaves the key out,
  // which differs from empty text. A port of 0, one above 65535 such as 70000, or one with stray
  // letters such as "51x" gets the same message as a missing port.
  struct Case {
    const char* name;
    std::optional<std::string> port;
    std::optional<std::string> homePath;
    std::optional<std::string> url;
    const char* expected;
  } cases[] = {
      {"no port", std::nullopt, "/opt/qv", "load.html",
       "Web Browser Output is not setup (PORT). It will not be available"},
      {"port 0", "0", "/opt/qv", "load.html",
       "Web Browser Output is not setup (PORT). It will not be available"},
      {"port past 16 bits", "70000", "/opt/qv", "load.html",
       "Web Browser Output is not setup (PORT). It will not be available"},
      {"port not a number", "51x", "/opt/qv", "load.html",
       "Web Browser Output is not setup (PORT). It will not be available"},
      {"no home path", "5150", std::nullopt, "load.html",
       "Web Browser Output is not setup (HOMEPATH). It will not be available"},
      {"empty home path", "5150", "", "load.html",
       "Web Browser Output is not setup (HOMEPATH). It will not be available"},
      {"no url", "5150", "/opt/qv", std::nullopt,
       "Web Browser Output is not setup (URL). It will not be available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s;
    // The port is stored as text here and as a number in CompleteSettings. Both pass the port
    // check, since the cases with "5150" fail on a later setting.
    if (c.port) s.SetText("OutApplet", "Port", *c.port);
    if (c.homePath) s.SetText("OutApplet", "HomePath", *c.homePath);
    if (c.url) s.SetText("OutApplet", "URL", *c.url);
    const OutputViewerSetup setup = ReadOutputViewerSettings(s);
    EXPECT_FALSE(setup.settings.has_value());
    EXPECT_EQ(setup.message, c.expected);
  }

  // The same reader accepts the full settings, so the failures above come from the one spoiled
  // value.
  const OutputViewerSetup complete = ReadOutputViewerSettings(CompleteSettings());
  ASSERT_TRUE(complete.settings.has_value()) << complete.message;
  EXPECT_EQ(complete.settings->port, 5150);
  EXPECT_EQ(complete.settings->homePath, home);
  EXPECT_EQ(complete.settings->userFolder, UserFolder());
  EXPECT_EQ(complete.settings->pageName, "OutputAppletLoad.html");
}

TEST_F(WebChannelTest, TheUserFolderMustBeFoundAndMade) {
  {
    // Both variables have to go, because HOME is the usual fallback when XDG_DATA_HOME is not set.
    // The block limits this to the first check.
    test::ScopedEnv noData("XDG_DATA_HOME", nullptr);
    test::ScopedEnv noHome("HOME", nullptr);
    EXPECT_EQ(ReadOutputViewerSettings(CompleteSettings()).message,
              "Unable to locate user's local application data folder");
  }
  WriteFile(root / "afile", "x");
  // A regular file cannot hold a folder, so creating "qv" under it fails whatever the permissions,
  // even for root.
  test::ScopedEnv fileAsData("XDG_DATA_HOME", (root / "afile").c_str());
  EXPECT_EQ(ReadOutputViewerSettings(CompleteSettings()).message,
            "Could not create folder " + (root / "afile" / "qv").native());
}

// ---------------------------------------------------------------------------------------
// Telling the viewer.

const fs::path kResult = "/tmp/QVOut1.htm";
// Neither path has to exist: the result's path is sent as text, and the page's path is handed to
// the desktop to open.
const fs::path kPage = "/home/user/.local/share/qv/OutputAppletLoad.html";

// A message is the path, CR LF and one zero byte. The zero is added with push_back because a
// string literal appended with + would stop before it.
std::string Wire(const fs::path& path) {
  std::string bytes = path.native() + "\r\n";
  bytes.push_back('\0');
  return bytes;
}

TEST(NotifyOutputViewer, AListeningViewerReceivesThePathAndNoBrowserIsStarted) {
  test::TestViewer viewer;
  viewer.Listen();
  test::ScriptedPrompter prompter;
  test::RecordingDesktop desktop;
  EXPECT_EQ(NotifyOutputViewer(kPage, viewer.port(), kResult, prompter, desktop.Services()), 0);
  const std::string received = viewer.ReceiveOne();
  // The length is given so that the zero byte is kept: 15 characters of path, 2 for CR LF and 1
  // for the zero.
  EXPECT_EQ(received, std::string("/tmp/QVOut1.htm\r\n\0", 18));
  EXPECT_FALSE(viewer.HasPendingConnection());  // one connection per display
  EXPECT_TRUE(desktop.openedPages.empty());
  EXPECT_TRUE(desktop.waits.empty());
  EXPECT_EQ(desktop.raisedTitles, std::vector<std::string>{"QV Output"});
  EXPECT_TRUE(prompter.messages.empty());
  // The busy sign is switched on once and off again once.
  EXPECT_EQ(prompter.busy, (std::vector<bool>{true, false}));
}

TEST(NotifyOutputViewer, AViewerWindowThatCannotBeRaisedIsReported) {
  test::TestViewer viewer;
  viewer.Listen();
  test::ScriptedPrompter prompter;
  test::RecordingDesktop desktop;
  desktop.raiseWorks = false;
  // The path has been delivered, so the result is still 0; the window that stays behind merely
  // earns a message.
  EXPECT_EQ(NotifyOutputViewer(kPage, viewer.port(), kResult, prompter, desktop.Services()), 0);
  EXPECT_EQ(viewer.ReceiveOne(), Wire(kResult));
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"Unable to bring output window to front"});
}

TEST(NotifyOutputViewer, WithNothingListeningTheUserIsAskedOnTheTwelfthFailureAndEveryTenthAfter) {
  test::TestViewer silent;  // bound, never listening: every attempt is refused
  test::ScriptedPrompter prompter;
  // Yes keeps the wait going after the first question, and No ends it at the second.
  prompter.yesNoAnswers = {true, false};
  test::RecordingDesktop desktop;
  desktop.log = &prompter.log;

  EXPECT_EQ(NotifyOutputViewer(kPage, silent.port(), kResult, prompter, desktop.Services()), -1);

  // Failure 1 starts the browser and waits 2000 ms; failures 2 to 11 wait 500 ms;
  // failure 12 asks (Yes) and waits; 13 to 21 wait; failure 22 asks again (No).
  std::vector<std::string> expected = {"open page", "wait 2000"};
  for (int i = 2; i <= 11; ++i) expected.push_back("wait 500");
  expected.push_back(
      "ask: The browser is loading slowly or not loading. Shall I continue to wait?");
  // Answering Yes does not retry at once: the wait for failure 12 still follows the question.
  expected.push_back("wait 500");
  for (int i = 13; i <= 21; ++i) expected.push_back("wait 500");
  expected.push_back(
      "ask: The browser is loading slowly or not loading. Shall I continue to wait?");
  expected.push_back("message: Unable to access output system");
  // The waits add up to 2000 + 20 * 500 = 12000 ms. No wait follows failure 22, because the answer
  // No ends the attempts.
  EXPECT_EQ(prompter.log, expected);
  // The page is opened on the first failure alone, so 22 failures still give one browser window.
  EXPECT_EQ(desktop.openedPages, std::vector<fs::path>{kPage});
  EXPECT_TRUE(desktop.raisedTitles.empty());
  // The busy sign has to be switched off on the failing path too.
  EXPECT_EQ(prompter.busy, (std::vector<bool>{true, false}));
}

TEST(NotifyOutputViewer, ABrowserThatCannotBeStartedEndsTheWaitAtOnce) {
  test::TestViewer silent;
  test::ScriptedPrompter prompter;
  test::RecordingDesktop desktop;
  desktop.log = &prompter.log;
  desktop.openPageWorks = false;
  EXPECT_EQ(NotifyOutputViewer(kPage, silent.port(), kResult, prompter, desktop.Services()), -1);
  // With no browser on its way there is nothing to wait for, so neither a wait nor a question
  // appears before the message.
  EXPECT_EQ(prompter.log,
            (std::vector<std::string>{"open page", "message: Unable to access output system"}));
}

TEST(NotifyOutputViewer, AViewerThatStartsLateIsReachedOnTheNextAttempt) {
  // Bound but not yet listening, so its port is known while connections are still refused.
  test::TestViewer viewer;
  test::ScriptedPrompter prompter;
  test::RecordingDesktop desktop;
  // The browser brings the viewer up during the third wait.
  desktop.afterWait = [&](int waits) {
    // Attempts 1 to 3 are refused and lead to waits of 2000, 500 and 500 ms. The viewer starts
    // listening during the third wait, so attempt 4 gets through.
    if (waits == 3) viewer.Listen();
  };
  EXPECT_EQ(NotifyOutputViewer(kPage, viewer.port(), kResult, prompter, desktop.Services()), 0);
  EXPECT_EQ(desktop.waits, (std::vector<long long>{2000, 500, 500}));
  EXPECT_EQ(desktop.openedPages.size(), 1u);
  EXPECT_EQ(viewer.ReceiveOne(), Wire(kResult));
  EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(WebChannelTest, DisplayingTheWebChannelSendsItsCompleteFileToTheViewer) {
  test::TestViewer viewer;
  viewer.Listen();
  fs::create_directories(UserFolder());
  // The channel keeps the port it is given here, so the viewer must have its port before the
  // channel is added.
  const int n = manager->AddWebChannel(kHtmlOutput, "Web Browser Output", viewer.port(), home,
                                       UserFolder(), "OutputAppletLoad.html");
  ASSERT_EQ(n, 1) << (prompter.messages.empty() ? "" : prompter.messages[0]);
  Table table(1, 1);
  table.GetRow(0).GetCell(0)->SetText("x");
  ASSERT_EQ(manager->WriteTable(table, n, kAppendOutput), n);

  EXPECT_EQ(manager->DisplayResults(n), kDisplayed);
  // Displaying has closed the file that the write left open, so the viewer does not read an
  // unfinished page.
  EXPECT_EQ(manager->GetOpenChannel(), 0);
  const fs::path result = manager->FindChannel(n)->GetPath();
  EXPECT_EQ(viewer.ReceiveOne(), Wire(result));
  EXPECT_TRUE(ReadFileBytes(result).ends_with("</TABLE>\r\n</BODY>"));
  // A web channel's result goes to the viewer over the port and is not opened as a file through
  // the desktop.
  EXPECT_TRUE(desktop.openedFiles.empty());
}

}  // namespace
}  // namespace qv
