/*
 * Drives a real ViewerWindow over loopback TCP and checks what it shows, logs, saves and prints.
 * The window lives on the test's own thread, so what is sent to it waits until SpinUntil runs the
 * event loop. Viewer counts the messageHandled signals and the tests wait on those counts: SendRaw
 * sends raw bytes and waits itself, while Notify goes through the output channel's client and
 * leaves the waiting to its caller.
 */
#include "viewer/ViewerWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTextBrowser>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "estimation/output/WebOutputChannel.h"
#include "platform/LoopbackSocket.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "viewer/HelpPages.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Polls the condition and runs pending events between looks, which is what lets the viewer on this
// thread accept and read. The condition is tested before the clock, so one that already holds
// succeeds without running any events; false means the time ran out.
bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A file that cannot be opened gives an empty string, so a missing output shows up as a failed
// content check.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream closes within the statement, so the added table is on disk before the path is sent
// again.
void Append(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::app) << text;
}

std::size_t Occurrences(const QString& text, const QString& part) {
  return static_cast<std::size_t>(text.count(part));
}

// A viewer on an ephemeral port of 127.0.0.1 that counts the messages it has dealt with.
struct Viewer {
  explicit Viewer(ViewerMode mode, fs::path root) : window(ViewerOptions{mode, 0, std::move(root), {}}) {
    // The signal comes for refused messages as well, so handled minus accepted_ is the number
    // refused. The lambda keeps this, so a Viewer must stay where it was built.
    QObject::connect(&window, &ViewerWindow::messageHandled, [this](bool accepted) {
      ++handled;
      if (accepted) ++accepted_;
    });
    // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(window.Listen());
  }
  // Sends the bytes as one connection and waits until the viewer has dealt with them.
  void SendRaw(const std::string& bytes) {
    // Read before connecting, so the wait below ends on a message handled after this point and not
    // on an earlier one.
    const int before = handled;
    LoopbackSocket socket;
    // The connection completes in the listen queue, before the viewer has run any events. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(socket.Connect(window.Port()));
    socket.SendAll(bytes);  // an oversized message may be cut off by the viewer
    // Closing gives the viewer an end of stream even when the bytes carry no end mark, as with
    // "hello".
    socket.Close();
    ASSERT_TRUE(SpinUntil([&] { return handled > before; }));
  }
  ViewerWindow window;
  int handled = 0;
  int accepted_ = 0;
};

// The output channel's own client, with no browser and no waiting of its own.
int Notify(std::uint16_t port, const fs::path& file) {
  test::ShellPrompter prompter;
  DesktopServices desktop;
  desktop.raiseWindow = [](std::string_view) { return true; };
  desktop.sleep = [](std::chrono::milliseconds) {};
  // A result of 0 does not mean the page is shown yet: the viewer still has to run on this thread,
  // so callers follow with SpinUntil on accepted_. Any message to the prompter fails the test.
  const int result = NotifyOutputViewer("unused.html", port, file, prompter, desktop);
  EXPECT_TRUE(prompter.messages.empty());
  return result;
}

TEST(ViewerWindow, PagesTheChannelSendsArriveInOrderAndAGrownFileAddsOnlyItsNewTable) {
  test::ScratchFolder folder("qv-viewer-window");
  const fs::path file = folder.Add("QVOut1.htm", "<table><tr><td>Mean</td><td>42.5</td></tr></table>\n");
  Viewer v(ViewerMode::kOutput, folder.path());
  ASSERT_EQ(v.window.windowTitle().left(9), QStringLiteral("QV Output"));

  ASSERT_EQ(Notify(v.window.Port(), file), 0);
  ASSERT_TRUE(SpinUntil([&] { return v.accepted_ == 1; }));
  // Compared in canonical form because the viewer reports the resolved path, which differs if the
  // scratch folder is reached through a link.
  EXPECT_EQ(v.window.Shown(), QStringList{QString::fromStdString(fs::canonical(file).string())});
  EXPECT_TRUE(v.window.ShownHtml().contains(QStringLiteral("42.5")));

  // The channel appends the next run's table to the same file and sends the path again.
  Append(file, "<table><tr><td>Mean</td><td>17.25</td></tr></table>\n");
  ASSERT_EQ(Notify(v.window.Port(), file), 0);
  ASSERT_TRUE(SpinUntil([&] { return v.accepted_ == 2; }));
  const QString html = v.window.ShownHtml();
  // Loading the whole file again would show 42.5 twice. Counts of one also make sure that both
  // values are present before their order is compared.
  EXPECT_EQ(Occurrences(html, QStringLiteral("42.5")), 1u);
  EXPECT_EQ(Occurrences(html, QStringLiteral("17.25")), 1u);
  EXPECT_LT(html.indexOf(QStringLiteral("42.5")), html.indexOf(QStringLiteral("17.25")));
  // Both tables are in the view the user sees, the newest last.
  const QString plain = v.window.findChild<QTextBrowser*>()->toPlainText();
  EXPECT_LT(plain.indexOf(QStringLiteral("42.5")), plain.indexOf(QStringLiteral("17.25")));
}

TEST(ViewerWindow, RefusedMessagesAreLoggedAndTheViewerGoesOnServing) {
  test::ScratchFolder folder("qv-viewer-refusals");
  fs::create_directories(folder / "out" / "sub");
  const fs::path page = folder.Add("out/QVOut1.htm", "<p>shown</p>");
  const fs::path outside = folder.Add("secret.htm", "<p>secret</p>");
  // The viewer's root is "out", so secret.htm sits in the scratch folder but one level above what
  // may be shown.
  Viewer v(ViewerMode::kOutput, folder / "out");
  const auto message = [](const fs::path& path) {
    std::string bytes = path.string() + "\r\n";
    bytes.push_back('\0');
    return bytes;
  };
  const std::string refused[] = {
      "hello",                                  // malformed
      std::string(5000, 'x'),                   // oversized
      message(folder / "out" / "sub"),          // not a file
      message(outside),                         // outside the output folder
      message(folder / "out" / "missing.htm"),  // not there
  };
  int expectedLog = 0;
  for (const std::string& bytes : refused) {
    v.SendRaw(bytes);
    ++expectedLog;
    // One line for each refusal, no more: the log grows from 1 to 5 as the messages go in, and
    // SendRaw has already waited for each.
    EXPECT_EQ(v.window.LogLines().size(), expectedLog) << bytes.substr(0, 40);
  }
  EXPECT_EQ(v.accepted_, 0);
  EXPECT_TRUE(v.window.Shown().isEmpty());
  EXPECT_FALSE(v.window.ShownHtml().contains(QStringLiteral("secret")));

  // A connection that carries nothing (the program looking whether the viewer is there)
  // is no message: nothing is logged.
  {
    // The inner scope ends the probe's life before the real page is sent.
    LoopbackSocket probe;
    ASSERT_TRUE(probe.Connect(v.window.Port()));
  }
  // If the probe counted as a message, handled could rise for it and end this wait before the page
  // was dealt with; the checks that follow would then fail.
  v.SendRaw(message(page));
  EXPECT_EQ(v.accepted_, 1);
  EXPECT_EQ(v.window.LogLines().size(), expectedLog);
  EXPECT_TRUE(v.window.ShownHtml().contains(QStringLiteral("shown")));
}

TEST(ViewerWindow, ASenderThatNeitherFinishesNorClosesIsDroppedAndOthersAreStillServed) {
  test::ScratchFolder folder("qv-viewer-stalled");
  const fs::path page = folder.Add("QVOut1.htm", "<p>after the stall</p>");
  Viewer v(ViewerMode::kOutput, folder.path());
  LoopbackSocket stalled;
  ASSERT_TRUE(stalled.Connect(v.window.Port()));
  ASSERT_TRUE(stalled.SendAll(page.string()));  // no CR LF NUL, and the socket stays open
  // Nothing more is sent, so the viewer has to give up on its own within SpinUntil's 20 seconds.
  // The dropped sender counts as handled but not accepted, and leaves one log line.
  ASSERT_TRUE(SpinUntil([&] { return v.handled == 1; }));
  EXPECT_EQ(v.accepted_, 0);
  ASSERT_EQ(v.window.LogLines().size(), 1);
  EXPECT_TRUE(v.window.LogLines().front().contains(QStringLiteral("neither finished nor closed")));

  // The stalled socket is still open at this end, as it lives until the test returns, so the page
  // is served beside it.
  ASSERT_EQ(Notify(v.window.Port(), page), 0);
  ASSERT_TRUE(SpinUntil([&] { return v.accepted_ == 1; }));
  EXPECT_TRUE(v.window.ShownHtml().contains(QStringLiteral("after the stall")));
}

TEST(ViewerWindow, SaveAsWritesTheShownTablesAndPrintMakesAPdf) {
  test::ScratchFolder folder("qv-viewer-save");
  const fs::path file = folder.Add("QVOut1.htm", "<table><tr><td>Weighted N</td><td>1234</td></tr></table>");
  Viewer v(ViewerMode::kOutput, folder.path());
  ASSERT_EQ(Notify(v.window.Port(), file), 0);
  ASSERT_TRUE(SpinUntil([&] { return v.accepted_ == 1; }));

  ASSERT_TRUE(v.window.SaveHtml(QString::fromStdString((folder / "saved.html").string())));
  const std::string saved = ReadAll(folder / "saved.html");
  // The cells must be saved with the markup they were sent with, not as the view's own rich-text
  // export, which adds styling.
  EXPECT_NE(saved.find("<td>Weighted N</td><td>1234</td>"), std::string::npos);
  // Searching backwards from position 0 can match only at the start, so this asks whether the text
  // begins with the doctype. The PDF check below works the same way.
  EXPECT_EQ(saved.rfind("<!DOCTYPE html>", 0), 0u);

  ASSERT_TRUE(v.window.PrintPdf(QString::fromStdString((folder / "printed.pdf").string())));
  EXPECT_EQ(ReadAll(folder / "printed.pdf").rfind("%PDF", 0), 0u);
  // A missing parent folder is reported as false and is not created.
  EXPECT_FALSE(v.window.SaveHtml(QString::fromStdString((folder / "no-folder" / "x.html").string())));
}

TEST(ViewerWindow, AHelpViewerShowsTheTopicsPageOrTheIndexAndGoesBack) {
  Viewer v(ViewerMode::kHelp, QV_HELP_DIR);
  EXPECT_EQ(v.window.windowTitle(), QStringLiteral("QV Help"));
  // The topic list holds every page.
  const auto* list = v.window.findChild<QListWidget*>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(static_cast<std::size_t>(list->count()), HelpPages().size());

  v.SendRaw("3310\n");
  // Stops the test if nothing was shown, since back() on an empty list is not allowed.
  ASSERT_FALSE(v.window.Shown().isEmpty());
  EXPECT_TRUE(v.window.Shown().back().endsWith(QStringLiteral("topics/3310.html")));
  EXPECT_TRUE(v.window.findChild<QTextBrowser*>()->toPlainText().contains(QStringLiteral("Descriptive")));

  // A well-formed number without a page is still accepted, and the index is shown for it. That is
  // why accepted_ reaches 2 and the log stays empty until the malformed message at the end.
  v.SendRaw("4242\n");
  EXPECT_TRUE(v.window.Shown().back().endsWith(QStringLiteral("topics/index.html")));
  EXPECT_EQ(v.accepted_, 2);

  auto* view = v.window.findChild<QTextBrowser*>();
  // The two messages left topic 3310 and then the index in the view's history, so one step back
  // must give 3310, with the index ahead of it.
  ASSERT_TRUE(view->isBackwardAvailable());
  view->backward();
  EXPECT_TRUE(view->source().toLocalFile().endsWith(QStringLiteral("topics/3310.html")));
  EXPECT_TRUE(view->isForwardAvailable());

  v.SendRaw("../../etc/passwd\n");
  // Not a decimal line, so it is refused outright and does not fall back to the index; its log
  // line is the first of this test.
  EXPECT_EQ(v.accepted_, 2);
  EXPECT_EQ(v.window.LogLines().size(), 1);
}

}  // namespace
}  // namespace qv
