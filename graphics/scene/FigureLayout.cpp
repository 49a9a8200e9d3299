#include "graphics/scene/FigureLayout.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "graphics/scene/GraphElementSet.h"

namespace qv::figure_layout {

int InitialColumns(int figureCount) { return figureCount < 4 ? figureCount : kMostColumns; }

int MostColumns(int figureCount) { return std::min(figureCount, kMostChosenColumns); }

std::string CheckColumns(int value, int most) {
  if (value >= 1 && value <= most) return {};
  const std::string format(figure_texts::kColumnsRange);
  char text[96];
  std::snprintf(text, sizeof text, format.c_str(), most);
  return text;
}

double Aspect(const std::vector<const GraphElementSet*>& figures) {
  double aspect = 0.0;
  for (const GraphElementSet* elements : figures) {
    if (elements == nullptr) continue;
    aspect = std::max(aspect, elements->GetBounds(true).Widened().GetAspect());
  }
  return aspect;
}

PanelGrid Grid(int imageWidth, int columns, double aspect, int count) {
  PanelGrid g;
  g.columns = std::max(columns, 1);
  g.panelWidth = imageWidth / g.columns;
  g.panelHeight = aspect > 0.0 ? static_cast<int>(g.panelWidth / aspect) : 0;
  g.rows = count / g.columns + (count % g.columns != 0 ? 1 : 0);
  g.imageHeight = g.rows * g.panelHeight;
  return g;
}

std::vector<std::vector<PrintedPanel>> PrintPages(int pageWidth, int pageHeight, int imageWidth, int columns,
                                                  double aspect, int count, int* panelWidth, int* panelHeight) {
  const int cols = std::max(columns, 1);
  const int pw = std::min(pageWidth, imageWidth) / cols;
  const int ph = aspect > 0.0 ? static_cast<int>(pw / aspect) : 0;
  if (panelWidth != nullptr) *panelWidth = pw;
  if (panelHeight != nullptr) *panelHeight = ph;
  std::vector<std::vector<PrintedPanel>> pages;
  if (count <= 0) return pages;
  pages.emplace_back();
  int x = 0;
  int y = kPrintTop;
  for (int i = 0; i < count; ++i) {
    pages.back().push_back(PrintedPanel{i, x, y});
    x += pw;
    if ((i + 1) % cols != 0) continue;
    x = 0;
    y += ph;
    // A new page only for panels still to come: a last row that fills its page must not
    // leave an empty page behind it.
    if (y + ph > pageHeight && i + 1 < count) {
      pages.emplace_back();
      y = kPrintTop;
    }
  }
  return pages;
}

std::string AppendDefaultExtension(std::string_view name, std::string_view extensions) {
  // The first extension: after the '*' up to the first ';'.
  const std::size_t star = extensions.find('*');
  std::string_view first = star == std::string_view::npos ? extensions : extensions.substr(star + 1);
  first = first.substr(0, first.find(';'));

  std::string result(name);
  const std::size_t slash = result.find_last_of('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = result.find_last_of('.');
  bool append = true;
  if (!result.empty() && result.back() == '.') {
    result.pop_back();
  } else if (dot != std::string::npos && dot >= base) {
    const std::string own = result.substr(dot + 1);
    const auto sameIgnoringCase = [&own](std::string_view candidate) {
      return candidate.size() == own.size() &&
             std::equal(candidate.begin(), candidate.end(), own.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
             });
    };
    std::size_t from = 0;
    while (from <= extensions.size()) {
      const std::size_t to = extensions.find_first_of("*.;", from);
      const std::string_view token = extensions.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
      if (!token.empty() && sameIgnoringCase(token)) append = false;
      if (to == std::string_view::npos) break;
      from = to + 1;
    }
  }
  if (append && result.size() + first.size() < static_cast<std::size_t>(kFileNameLimit)) result += first;
  return result;
}

}  // namespace qv::figure_layout
