#pragma once

// Reading back what a batch run wrote: the rows of the HTML log, and whole files.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::test {

inline std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFileText(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The file's lines, each of which must end with CR LF; a line that does not is returned
// with "<no CR LF>" in front, so that a comparison shows it.
inline std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back("<no CR LF>" + text.substr(start));
      break;
    }
    if (end == start || text[end - 1] != '\r') {
      lines.push_back("<no CR LF>" + text.substr(start, end - start));
    } else {
      lines.push_back(text.substr(start, end - 1 - start));
    }
    start = end + 1;
  }
  return lines;
}

// One row of the log table as the HTML shows it.
struct LogRow {
  std::string line;        // column 0's text
  std::string message;     // column 1's text, CR LF read back as a line feed
  std::string lineColour;  // column 0's background colour
};

namespace detail {
inline std::string CellText(std::string_view cell) {
  // The text stands between the font tag's "> " and "</FONT>", inside any face tags.
  const std::size_t font = cell.find("<FONT COLOR=");
  if (font == std::string_view::npos) return "<no font>";
  const std::size_t open = cell.find("> ", font);
  const std::size_t close = cell.rfind("</FONT>");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return "<bad cell>";
  std::string text(cell.substr(open + 2, close - open - 2));
  for (const char* tag : {"<B>", "<I>", "<U>", "</U>", "</I>", "</B>"}) {
    const std::string_view t(tag);
    if (t[1] == '/') {
      if (text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0) {
        text.resize(text.size() - t.size());
      }
    } else if (text.compare(0, t.size(), t) == 0) {
      text.erase(0, t.size());
    }
  }
  std::string out;
  const std::pair<std::string_view, char> entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    char c = text[i];
    for (const auto& [entity, replacement] : entities) {
      if (text.compare(i, entity.size(), entity) == 0) {
        c = replacement;
        i += entity.size() - 1;
        break;
      }
    }
    out += c;
  }
  return out;
}
}  // namespace detail

// The rows of the log table, the heading row first.
inline std::vector<LogRow> ReadLogRows(const std::filesystem::path& path) {
  const std::string html = ReadFileText(path);
  std::vector<LogRow> rows;
  std::size_t at = 0;
  while ((at = html.find("<TR>", at)) != std::string::npos) {
    const std::size_t end = html.find("</TR>", at);
    if (end == std::string::npos) break;
    const std::string_view row(html.data() + at, end - at);
    std::vector<std::string> cells;
    std::vector<std::string> colours;
    std::size_t c = 0;
    while ((c = row.find("<TD BGCOLOR=\"", c)) != std::string_view::npos) {
      const std::size_t colourEnd = row.find('"', c + 13);
      const std::size_t cellEnd = row.find("</TD>", c);
      colours.emplace_back(row.substr(c + 13, colourEnd - c - 13));
      cells.push_back(detail::CellText(row.substr(c, cellEnd - c)));
      c = cellEnd;
    }
    LogRow r;
    if (!cells.empty()) {
      r.line = cells[0];
      r.lineColour = colours[0];
    }
    if (cells.size() > 1) r.message = cells[1];
    rows.push_back(r);
    at = end;
  }
  return rows;
}

// The processor's messages of a log, from "Begin processing commands" on (or every row
// after the heading when there is no such row), each as "step|message" with the line
// feed that ends every message taken off.
inline std::vector<std::string> ProcessorMessages(const std::vector<LogRow>& rows) {
  std::size_t first = 1;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].message.rfind("Begin processing commands", 0) == 0) {
      first = i;
      break;
    }
  }
  std::vector<std::string> messages;
  for (std::size_t i = first; i < rows.size(); ++i) {
    std::string message = rows[i].message;
    if (!message.empty() && message.back() == '\n') message.pop_back();
    messages.push_back(rows[i].line + "|" + message);
  }
  return messages;
}

}  // namespace qv::test
