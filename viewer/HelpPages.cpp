/*
 * Builds the help viewer's topic pages and writes them as HTML. HelpPages gathers text by topic
 * number from the fixed window texts, the procedure catalog, the parameter sheets and the help
 * topic table, in that order. The order matters: the first source to reach a topic gives the page
 * its title, and later ones only add paragraphs. WriteHelpPages then renders each page, and last
 * the index that links them.
 */
#include "viewer/HelpPages.h"

#include <fstream>
#include <algorithm>
#include <map>
#include <string_view>
#include <system_error>

#include "app/HelpRouting.h"
#include "app/ProcedureCatalog.h"
#include "app/ShellMessages.h"
#include "platform/TemplateFile.h"
#include "ui/rules/shell/GuiMessages.h"
#include "ui/rules/shell/MainFrameRules.h"
#include "ui/rules/sheets/OptionsPageRules.h"
#include "ui/rules/sheets/ParamSheetRules.h"
#include "ui/rules/dialogs/SpecFileBrowserRules.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// The windows that carry a context help id of their own, and what they do.
struct WindowTopic {
  // The views point at string literals, which live as long as the program; HelpPages copies them
  // into its pages.
  int topic;
  std::string_view title;
  std::string_view text;
};

constexpr WindowTopic kWindowTopics[] = {
    {kMainFrameHelpId, "QV Help",
     "The main window holds the dataset's variables and the run lists. Its menus open "
     "datasets, mark and recode records, choose procedures and charts, and show their "
     "results; each procedure's result table appears in the output viewer."},
    {gui_messages::kAboutHelpId, "About QV",
     "The About box shows the program's version, its makers and its terms of use."},
    {shell_messages::kFigureWindowHelpId, "Figure window",
     "The figure window shows a chart that a graph procedure drew from its results."},
    {OptionsPageRules::kHelpId, "Other Model Options",
     "The Other Model Options page lists the procedure's own options. A click on a value "
     "opens an editor over it; a number outside the option's range is refused with the "
     "range it must lie in, and the value is kept until an accepted one is entered."},
    {SpecFileBrowserRules::kHelpId, "Browse QV specification file",
     "The specification browser lists the model specifications saved in a file. Check the "
     "ones to use, then run them at once with the chosen output, or open each in its "
     "parameter sheet to change it first; Save Selected writes the checked ones to a new "
     "file."},
    {9999, "Help still to be written",
     "The help of these commands is still to be written; each does what its menu text "
     "says."},
};

// Turns a menu label into plain words: "&Open...\tCtrl+O" stops at the tab, loses its ampersand
// and then its trailing dots, leaving "Open". Dots inside the label stay.
std::string MenuText(std::string_view text) {
  std::string plain;
  for (const char c : text) {
    if (c == '\t') break;  // an accelerator follows
    if (c != '&') plain.push_back(c);
  }
  while (!plain.empty() && (plain.back() == '.' || plain.back() == ' ')) plain.pop_back();
  return plain;
}

// Every command of the main window's menus with its menu path ("File > Open").
void CollectMenuPaths(const std::vector<MenuNode>& nodes, const std::string& prefix, std::map<int, std::string>& paths) {
  for (const MenuNode& node : nodes) {
    const std::string path = prefix.empty() ? MenuText(node.text) : prefix + " > " + MenuText(node.text);
    if (node.kind == MenuNode::Kind::kPopup) {
      CollectMenuPaths(node.children, path, paths);
    } else if (node.kind == MenuNode::Kind::kItem && node.id != 0) {
      // Items with id 0 get no path. emplace keeps the first path found, so a command that sits in
      // two menus is named by the earlier one.
      paths.emplace(node.id, path);
    }
  }
}

// Converts a slash-separated menu path to the " > " form that CollectMenuPaths also produces, so
// LastLevel can split either.
std::string CatalogPath(std::string_view menuPath) {
  std::string path;
  std::size_t start = 0;
  while (start <= menuPath.size()) {
    // Without a further slash, find returns npos and min clamps it to the length. For
    // "&File/&Open..." the first pass takes 0 to 5, the second 6 to 14; start then becomes 15,
    // past the size of 14, and the loop ends.
    const std::size_t end = std::min(menuPath.find('/', start), menuPath.size());
    if (!path.empty()) path += " > ";
    path += MenuText(menuPath.substr(start, end - start));
    start = end + 1;
  }
  return path;
}

std::string LastLevel(const std::string& path) {
  const std::size_t at = path.rfind(" > ");
  // The 3 is the length of " > ": in "File > Open" the separator is at 4, so the name starts at 7.
  // A path of one level comes back whole.
  return at == std::string::npos ? path : path.substr(at + 3);
}

}  // namespace

std::vector<HelpPage> HelpPages() {
  std::map<int, std::string> menuPaths;
  CollectMenuPaths(MainMenuBar(), "", menuPaths);

  // Keyed by topic so that sources sharing a topic meet on one page, and so that the final walk is
  // in ascending order.
  std::map<int, HelpPage> pages;
  for (const WindowTopic& window : kWindowTopics) {
    // The title is assigned without a check here, so two table entries with the same topic would
    // leave the later title above both texts.
    HelpPage& page = pages[window.topic];
    page.topic = window.topic;
    page.title = std::string(window.title);
    page.paragraphs.emplace_back(window.text);
  }
  const auto addCommand = [&](int topic, const std::string& path, std::string text) {
    HelpPage& page = pages[topic];
    // An empty title marks a page that operator[] has just created. A page begun by an earlier
    // source keeps its title and only gains the paragraph.
    if (page.title.empty()) {
      page.topic = topic;
      page.title = path.empty() ? "Help topic " + std::to_string(topic) : LastLevel(path);
    }
    page.paragraphs.push_back(std::move(text));
  };

  for (const ProcedureCatalogRow& row : ProcedureCatalog()) {
    // A row needs both a topic to file the text under and a command to describe; zero in either
    // means there is nothing to add.
    if (row.helpTopic == 0 || row.commandId == 0) continue;
    const std::string path = CatalogPath(row.menuPath);
    addCommand(row.helpTopic, path,
               row.sheet == CommandSheet::kParameterSheet
                   ? "\"" + path + "\" opens the procedure's parameter sheet: there you choose its variables, "
                                   "groups, weights and options and run it. The run waits in the run list; "
                                   "when it is done, its result table appears in the output viewer."
                   : "\"" + path + "\" opens the window in which the procedure is set up and run.");
  }
  // The parameter sheets take the help id of the procedure they specify.
  for (const int topic : ParamSheetRules::HelpContextIds()) {
    std::vector<std::string> names;
    for (const int code : ParamSheetRules::TypeCodesWithHelpContext(topic)) {
      for (const ProcedureCatalogRow& row : ProcedureCatalog()) {
        // The name comes from the menu path, so rows without a command or a menu are passed over.
        // Several rows can yield one name, which is listed once.
        if (row.typeCode != code || row.commandId == 0 || row.menu == CommandMenu::kNone) continue;
        const std::string name = LastLevel(CatalogPath(row.menuPath));
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
    }
    std::string which = names.empty() ? "a procedure" : names.front();
    // Joins the names as a sentence would: for three, i = 1 adds ", " and i = 2 adds " or ",
    // giving "A, B or C"; two give "A or B".
    for (std::size_t i = 1; i < names.size(); ++i) which += (i + 1 == names.size() ? " or " : ", ") + names[i];
    HelpPage& page = pages[topic];
    // The catalog pass has already run, so a topic shared with a procedure command keeps that
    // command's title.
    if (page.title.empty()) {
      page.topic = topic;
      page.title = names.empty() ? "Parameter sheet" : ParamSheetRules::Caption(names.front());
    }
    page.paragraphs.push_back(
        "The parameter sheet of " + which +
        " specifies one run. On its Model Specification page you name the run's variables by role: type a name "
        "into the edit under a list and press Enter, or choose \"Add...\" from a list's context menu (or press "
        "Insert on the list) to pick from the dataset. Delete removes the selected entry. The page also takes "
        "the sample design, the title and where the results go. OK queues the run; Cancel takes it off the "
        "queue.");
  }
  for (const HelpTopicPair& pair : HelpTopicTable()) {
    // Commands with a catalog row are left to the catalog pass, which words them better than the
    // general sentence below.
    if (FindCatalogRowForCommand(pair.commandId) != nullptr) continue;
    const auto menu = menuPaths.find(pair.commandId);
    // An empty path stands for a command found in no menu; its text then gives the command number,
    // and a new page is titled by its topic number.
    const std::string path = menu != menuPaths.end() ? menu->second : std::string();
    addCommand(pair.topic, path,
               path.empty() ? "A command of the main window (command " + std::to_string(pair.commandId) + ")."
                            : "\"" + path + "\" is a command of the main window's menus.");
  }

  std::vector<HelpPage> ordered;
  // Moving empties the pages in the map, which is not read again.
  for (auto& [topic, page] : pages) ordered.push_back(std::move(page));
  return ordered;
}

// Escaping happens here and not in HelpPages, whose texts contain quotes and " > ". Page texts
// must therefore stay plain, or their markup would show up as text.
std::string HelpPageHtml(const HelpPage& page) {
  std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + EscapeHtml(page.title) +
                     "</title></head>\n<body>\n<h1>" + EscapeHtml(page.title) + "</h1>\n";
  for (const std::string& paragraph : page.paragraphs) html += "<p>" + EscapeHtml(paragraph) + "</p>\n";
  html += "<p><a href=\"index.html\">All help topics</a></p>\n</body></html>\n";
  return html;
}

std::string HelpIndexHtml(const std::vector<HelpPage>& pages) {
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>QV Help topics</title></head>\n<body>\n"
      "<h1>QV Help topics</h1>\n<ul>\n";
  for (const HelpPage& page : pages) {
    // The link is relative and must match the file name WriteHelpPages gives the page: topic 9999
    // is 9999.html in the same folder as the index.
    html += "<li><a href=\"" + std::to_string(page.topic) + ".html\">" + EscapeHtml(page.title) + "</a></li>\n";
  }
  html += "</ul>\n</body></html>\n";
  return html;
}

bool WriteHelpPages(const fs::path& folder) {
  const fs::path topics = folder / "topics";
  std::error_code error;
  // The error_code form reports failure without throwing; folders that already exist are no error.
  fs::create_directories(topics, error);
  if (error) return false;
  const auto write = [](const fs::path& file, const std::string& text) {
    // Binary mode keeps "\n" unchanged on every platform, and trunc replaces a page left by an
    // earlier run.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
  };
  const std::vector<HelpPage> pages = HelpPages();
  for (const HelpPage& page : pages) {
    // The first failure ends the run. Pages already written stay on disk, but the index is not
    // updated, since it comes after all of them.
    if (!write(topics / (std::to_string(page.topic) + ".html"), HelpPageHtml(page))) return false;
  }
  return write(topics / "index.html", HelpIndexHtml(pages));
}

}  // namespace qv
