/*
 * Checks that the help pages cover the topics the program sends, and that they are written to disk
 * as the viewer expects them. TopicsTheProgramSends gathers the topics from the program's own
 * tables, so one added there without a page fails. Some tests look at HelpPages() in memory;
 * another writes a folder, finds its files through HelpTopicFile as the viewer does, and compares
 * them with the installed ones.
 */
#include "viewer/HelpPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/HelpRouting.h"
#include "app/ProcedureCatalog.h"
#include "app/ShellMessages.h"
#include "tests/support/ScratchFolder.h"
#include "ui/rules/shell/GuiMessages.h"
#include "ui/rules/shell/MainFrameRules.h"
#include "ui/rules/sheets/ParamSheetRules.h"
#include "viewer/ViewerProtocol.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Every topic the program can send the help viewer: the help topic table's, the
// procedure commands', and the windows' own context help ids, the parameter sheets'
// among them.
std::set<int> TopicsTheProgramSends() {
  // A set, since several sources may name the same topic. A catalog row with topic 0 adds nothing.
  std::set<int> topics = {kMainFrameHelpId, gui_messages::kAboutHelpId, shell_messages::kFigureWindowHelpId,
                          kHelpFinderTopic};
  for (const HelpTopicPair& pair : HelpTopicTable()) topics.insert(pair.topic);
  for (const ProcedureCatalogRow& row : ProcedureCatalog()) {
    if (row.helpTopic != 0) topics.insert(row.helpTopic);
  }
  for (const int id : ParamSheetRules::HelpContextIds()) topics.insert(id);
  return topics;
}

// A file that cannot be opened reads as an empty string, so a search in it finds nothing and the
// test fails there.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(HelpPages, EveryTopicTheProgramSendsHasItsOwnPageWithATitleAndText) {
  std::set<int> pages;
  for (const HelpPage& page : HelpPages()) {
    EXPECT_TRUE(pages.insert(page.topic).second) << "two pages for topic " << page.topic;
    EXPECT_FALSE(page.title.empty()) << page.topic;
    EXPECT_FALSE(page.paragraphs.empty()) << page.topic;
  }
  // Checked one way only: a page for a topic outside this set passes.
  for (const int topic : TopicsTheProgramSends()) EXPECT_TRUE(pages.count(topic) == 1) << "no page for " << topic;
}

TEST(HelpPages, AProcedureCommandsPageNamesItsMenuPathAndItsParameterSheet) {
  const ProcedureCatalogRow* freqs = nullptr;
  for (const ProcedureCatalogRow& row : ProcedureCatalog()) {
    if (row.menuPath == "&Statistics/&Basic Statistics/&Frequencies") freqs = &row;
  }
  ASSERT_NE(freqs, nullptr);
  for (const HelpPage& page : HelpPages()) {
    if (page.topic != freqs->helpTopic) continue;
    EXPECT_EQ(page.title, "Frequencies");
    ASSERT_FALSE(page.paragraphs.empty());
    // The catalog's path has & before the shortcut letters and / between levels; the page must
    // show it without the & and with > between the levels.
    EXPECT_NE(page.paragraphs.front().find("\"Statistics > Basic Statistics > Frequencies\""), std::string::npos);
    EXPECT_NE(page.paragraphs.front().find("parameter sheet"), std::string::npos);
    return;
  }
  ADD_FAILURE() << "no page for the frequencies";
}

TEST(HelpPages, AParameterSheetsPageNamesTheProceduresItSpecifies) {
  struct Case {
    int topic;
    const char* title;
    const char* names;
  };
  // 3323 is the sheet of the regression (type 12); 3333 is shared by the probit (9) and
  // the logit (21).
  const std::vector<Case> cases = {
      {3323, "Regression Inputs", "The parameter sheet of Regression specifies one run."},
      {3333, "Probit Inputs", "The parameter sheet of Probit or Logit specifies one run."},
  };
  const std::vector<HelpPage> pages = HelpPages();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.topic);
    const auto page = std::find_if(pages.begin(), pages.end(), [&](const HelpPage& p) { return p.topic == c.topic; });
    ASSERT_NE(page, pages.end());
    EXPECT_EQ(page->title, c.title);
    ASSERT_EQ(page->paragraphs.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests a prefix and the paragraph
    // may go on.
    EXPECT_EQ(page->paragraphs.front().rfind(c.names, 0), 0u) << page->paragraphs.front();
  }
}

TEST(HelpPages, TheWrittenFolderHoldsAPageForEveryTopicAndAnIndexLinkingThem) {
  test::ScratchFolder folder("qv-help-pages");
  ASSERT_TRUE(WriteHelpPages(folder.path()));
  const std::string index = ReadAll(folder / "topics" / "index.html");
  for (const int topic : TopicsTheProgramSends()) {
    const fs::path page = HelpTopicFile(folder.path(), topic);
    // HelpTopicFile gives the index for a topic without a page, so the file name shows whether the
    // topic has its own.
    EXPECT_EQ(page.filename(), std::to_string(topic) + ".html");
    EXPECT_NE(ReadAll(page).find("<h1>"), std::string::npos) << topic;
    // The quote and the extension around the number keep a link to 3323.html from passing for
    // topic 23.
    EXPECT_NE(index.find("href=\"" + std::to_string(topic) + ".html\""), std::string::npos) << topic;
  }
  // The build installs the same pages beside the program.
  for (const int topic : TopicsTheProgramSends()) {
    // Where the installed folder lacks a page, its index is compared with the topic's page
    // instead.
    EXPECT_EQ(ReadAll(HelpTopicFile(QV_HELP_DIR, topic)), ReadAll(HelpTopicFile(folder.path(), topic))) << topic;
  }
}

TEST(HelpPages, TextsAreEscapedInThePage) {
  const HelpPage page{7, "A <b> & \"c\"", {"x < y"}};
  const std::string html = HelpPageHtml(page);
  EXPECT_NE(html.find("<title>A &lt;b&gt; &amp; &quot;c&quot;</title>"), std::string::npos);
  EXPECT_NE(html.find("<p>x &lt; y</p>"), std::string::npos);
  // The title's raw tag may not appear anywhere in the page, not just in the title element.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
}

}  // namespace
}  // namespace qv
