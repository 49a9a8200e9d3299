#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv {

// One page of the help folder: a topic the program can ask the help viewer for, its
// title and what the window or command it belongs to does.
struct HelpPage {
  int topic = 0;
  std::string title;
  // The page's paragraphs, plain text.
  std::vector<std::string> paragraphs;
};

// A page for every topic the program sends: every topic of the help topic table, every
// procedure command's topic in the procedure catalog and the context help ids of the
// windows, in ascending topic order.
std::vector<HelpPage> HelpPages();

// The page as HTML, its texts escaped.
std::string HelpPageHtml(const HelpPage& page);
// The index page: every topic with a link to its page.
std::string HelpIndexHtml(const std::vector<HelpPage>& pages);

// Writes topics/<id>.html for every page and topics/index.html under `folder`. False
// when a file cannot be written.
bool WriteHelpPages(const std::filesystem::path& folder);

}  // namespace qv
