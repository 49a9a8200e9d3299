#include "graphics/frame/CChartAxis.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "graphics/frame/ChartText.h"
#include "graphics/scene/GraphElement.h"
#include "graphics/scene/GraphElementSet.h"
#include "numerics/NumberFormat.h"

namespace qv {

namespace {

// The decimals a number asks for: 1 for 0, else the whole part of 1 - log10 |x|.
int DecimalsOf(double x) {
  if (x == 0.0) return 1;
  return static_cast<int>(std::trunc(1.0 - std::log10(std::fabs(x))));
}

// The fractional part of a value, with what is only the rounding of a whole number
// (a step summed up to 2.0000000000000004) taken as none: it would otherwise ask for
// sixteen decimals.
double FractionOf(double value) {
  double whole = 0.0;
  const double fraction = std::modf(value, &whole);
  const double noise = 1e-9 * std::max(1.0, std::fabs(value));
  if (std::fabs(fraction) < noise || 1.0 - std::fabs(fraction) < noise) return 0.0;
  return fraction;
}

void AddLine(GraphElementSet& elements, std::string_view part, double x1, double y1, double x2, double y2) {
  auto line = std::make_unique<LineElement>(2, part);
  line->SetPoint(0, x1, y1);
  line->SetPoint(1, x2, y2);
  elements.Add(std::move(line));
}

void AddText(GraphElementSet& elements, std::string_view part, std::string_view text, double left, double top,
             double right, double bottom) {
  auto element = std::make_unique<TextElement>(part);
  element->SetText(text);
  element->SetBox(left, top, right, bottom);
  elements.Add(std::move(element));
}

// The lines a title takes in a column `width` wide at a line height: every word on a line
// of its own when the words are long for the column, else the lines of wrapping at the
// characters the column holds (a character is about half a line height wide).
int TitleLines(std::string_view title, double width, double lineHeight) {
  const int perLine = std::max(1, static_cast<int>(width / (0.5 * lineHeight)));
  int lines = 1;
  int used = 0;
  std::size_t start = 0;
  while (start < title.size()) {
    std::size_t end = title.find(' ', start);
    if (end == std::string_view::npos) end = title.size();
    const int word = chart_text::CharacterCount(title.substr(start, end - start));
    if (word > 0) {
      if (used > 0 && used + 1 + word > perLine) {
        ++lines;
        used = 0;
      }
      used += (used > 0 ? 1 : 0) + word;
    }
    start = end + 1;
  }
  return std::max(lines, chart_text::LineCount(title, perLine));
}

// The width a column needs so that the longest word of a title fits on one line.
double LongestWordWidth(std::string_view title, double lineHeight) {
  int longest = 0;
  std::size_t start = 0;
  while (start <= title.size()) {
    std::size_t end = title.find_first_of(" \n", start);
    if (end == std::string_view::npos) end = title.size();
    longest = std::max(longest, chart_text::CharacterCount(title.substr(start, end - start)));
    start = end + 1;
  }
  return longest * 0.55 * lineHeight;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The plain axis.

CChartAxis::CChartAxis(int index, const AxisSpec& axisSpec, bool offsetFromPlot)
    : axisSpec_(axisSpec), key_(index), index_(index), offsetFromPlot_(offsetFromPlot) {}

double CChartAxis::GetTickSpacing() const {
  return (Map(tickMax_) - Map(tickMin_)) / (tickCount_ - 1.0);
}

double CChartAxis::GetTickLength(const WorldRect& rect) const {
  return tickLengthFraction_ * (rect.GetWidth() + rect.GetHeight()) / 2.0;
}

void CChartAxis::DrawAxisLine(GraphElementSet& elements, const WorldRect& rect, std::string_view part) const {
  const double offset = rect.GetWidth() * 0.02 / 2.0;
  AddLine(elements, part, rect.x1, rect.y2 + offset, rect.x2, rect.y2 + offset);
}

double CChartAxis::GetLabelSizeLimit(double fraction) const {
  const double limit = std::fabs(GetMaxPosition() - GetMinPosition()) * fraction;
  if (index_ == 1) return limit;
  return std::min(limit, std::fabs(GetTickSpacing()) * 2.0 / 3.0);
}

void CChartAxis::Draw(GraphElementSet& elements, const WorldRect& rect, double size, int charFactor) const {
  if (index_ == 0) {
    DrawHorizontal(elements, rect, size, charFactor);
  } else if (index_ == 1) {
    DrawVertical(elements, rect, size, charFactor);
  }
}

std::string CChartAxis::NewTickFormat(int* width, int* decimals) const {
  // The width of the whole part, from the end of larger magnitude.
  const double end = std::fabs(tickMax_) > std::fabs(tickMin_) ? tickMax_ : tickMin_;
  int w = 1;
  int d = 0;
  if (end != 0.0) {
    const double whole = std::trunc(end);
    if (whole != 0.0) {
      w = static_cast<int>(std::trunc(std::log10(std::fabs(whole)))) + 1;
    } else {
      d = DecimalsOf(end);
    }
  }
  // The decimals the values at the ticks ask for, at least d.
  int l = d;
  const double count = tickCount_ > 0.0 ? tickCount_ : 1.0;
  const double step = (tickMax_ - tickMin_) / count;
  for (int k = 0; k < static_cast<int>(count); ++k) {
    l = std::max(l, DecimalsOf(FractionOf(tickMin_ + k * step)));
  }
  const int m = DecimalsOf(tickMax_ - tickMin_);
  if (tickMin_ < 0.0 || tickMax_ < 0.0) ++w;
  int places = 0;
  if (decimals_ >= 0) {
    places = decimals_;
  } else if (l < m) {
    places = m;
  } else if (l == m) {
    places = l + 1;
  } else {
    places = l;
  }
  places = std::clamp(places, 0, PrintFormat::kMaxPrecision);
  w = std::clamp(w, 1, PrintFormat::kMaxWidth);
  if (width != nullptr) *width = w;
  if (decimals != nullptr) *decimals = places;
  return "%" + std::to_string(w) + "." + std::to_string(places) + "f";
}

int CChartAxis::WriteTickFormat(std::string& buffer) const {
  buffer = NewTickFormat(nullptr, nullptr);
  return static_cast<int>(buffer.size());
}

std::string CChartAxis::GetTickLabel(int, int i) const {
  const double steps = tickCount_ - 1.0;
  double value = steps > 0.0 ? tickMin_ + i * (tickMax_ - tickMin_) / steps : tickMin_;
  // A tick that is zero but for the rounding of its steps prints as 0, not -0.0.
  if (std::fabs(value) < std::fabs(tickMax_ - tickMin_) * 1e-12) value = 0.0;
  std::string label = FormatDouble(NewTickFormat(nullptr, nullptr), value);
  // The format's width pads short values with blanks; drawn, they would push a label
  // off the centre of its tick.
  label.erase(0, label.find_first_not_of(' '));
  return label;
}

void CChartAxis::DrawHorizontal(GraphElementSet& elements, const WorldRect& rect, double size, int charFactor) const {
  const double lineHeight = 0.334 * size;
  const double gap = GetLabelGap(size);
  const double halfTick = GetTickLength(rect) / 2.0;
  const double levelNameWidth = 2.5 * size;
  const int titleWrap = static_cast<int>(rect.GetWidth() / size * charFactor * 0.667);

  DrawAxisLine(elements, rect, axis_parts::kXAxis);

  const int rows = RowCount();
  const int labels = LabelCount();
  const double first = GetFirstTickPosition();
  const double spacing = GetTickSpacing();
  double y = rect.y2 + halfTick + gap;
  for (int level = 0; level < rows; ++level) {
    int rowLines = 1;
    for (int i = 0; i < labels; ++i) {
      rowLines = std::max(rowLines, chart_text::LineCount(GetTickLabel(level, i), charFactor));
    }
    const double rowHeight = lineHeight * rowLines;
    if (rows >= 2) {
      AddText(elements, axis_parts::kXAxisVariableLabel, GetLevelLabel(level), rect.x1 - levelNameWidth - gap, y,
              rect.x1 - gap, y + rowHeight);
    }
    for (int i = 0; i < labels; ++i) {
      const std::string label = GetTickLabel(level, i);
      const double height = lineHeight * chart_text::LineCount(label, charFactor);
      const double centre = first + i * spacing;
      const double top = y + (rowHeight - height) / 2.0;
      AddText(elements, axis_parts::kXAxis, label, centre - size / 2.0, top, centre + size / 2.0, top + height);
    }
    y += rowHeight + gap;
  }
  const std::string title = axisSpec_.GetLongLabel(0);
  if (!title.empty()) {
    const double height = lineHeight * chart_text::LineCount(title, titleWrap);
    AddText(elements, axis_parts::kXAxisLabel, title, rect.x1, y, rect.x2, y + height);
  }
}

void CChartAxis::DrawVertical(GraphElementSet& elements, const WorldRect& rect, double size, int charFactor) const {
  const double lineHeight = 0.334 * size;
  const double gap = GetLabelGap(size);
  const double halfTick = GetTickLength(rect) / 2.0;
  // "Medium" (2.0) draws the labels at the size the horizontal axis has.
  const double scale = labelSizeFactor_ / kDefaultLabelSizeFactor;
  const int wrap = std::max(charFactor, 1);

  DrawAxisLine(elements, rect, axis_parts::kYAxis);

  const int rows = RowCount();
  const int labels = LabelCount();
  const double first = GetFirstTickPosition();
  const double spacing = GetTickSpacing();
  double right = rect.x1 - halfTick - gap;
  for (int level = 0; level < rows; ++level) {
    int longest = 0;
    for (int i = 0; i < labels; ++i) {
      longest = std::max(longest, chart_text::CharacterCount(GetTickLabel(level, i)));
    }
    const double columnWidth = size * std::min(1.0, (longest + 3.0) / charFactor) * scale;
    for (int i = 0; i < labels; ++i) {
      const std::string label = GetTickLabel(level, i);
      const double ratio = static_cast<double>(chart_text::CharacterCount(label)) / wrap;
      const double height = lineHeight * std::clamp(ratio, 1.0, 2.0) * scale;
      const double centre = first + i * spacing;
      AddText(elements, axis_parts::kYAxis, label, right - columnWidth, centre - height / 2.0, right,
              centre + height / 2.0);
    }
    right -= columnWidth + gap;
    if (rows >= 2) {
      const double nameWidth = size * scale;
      AddText(elements, axis_parts::kYAxisVariableLabel, GetLevelLabel(level), right - nameWidth, rect.y1, right,
              rect.y2);
      right -= nameWidth + gap;
    }
  }
  const std::string title = axisSpec_.GetLongLabel(0);
  if (!title.empty()) {
    // The title stands in a column of its own, wide enough for its longest word, its
    // lines centred on the plot.
    const double width = std::max(2.5 * size, LongestWordWidth(title, lineHeight));
    const double height = lineHeight * TitleLines(title, width, lineHeight);
    const double middle = (rect.y1 + rect.y2) / 2.0;
    AddText(elements, axis_parts::kYAxisLabel, title, right - width, middle - height / 2.0, right,
            middle + height / 2.0);
  }
}

// ---------------------------------------------------------------------------------------
// The kinds.

namespace {

// The axis line of the continuous and category kinds: below the plot or left of it, half
// a tick length away.
void DrawPlotAxisLine(const CChartAxis& axis, GraphElementSet& elements, const WorldRect& rect,
                      std::string_view part) {
  const double t = axis.GetTickLength(rect);
  if (axis.GetIndex() == 0) {
    AddLine(elements, part, rect.x1, rect.y2 + t / 2.0, rect.x2, rect.y2 + t / 2.0);
  } else if (axis.GetIndex() == 1) {
    AddLine(elements, part, rect.x1 - t / 2.0, rect.y2, rect.x1 - t / 2.0, rect.y1);
  }
}

}  // namespace

ContinuousChartAxis::ContinuousChartAxis(int index, const AxisSpec& axisSpec, bool offsetFromPlot, double min,
                                         double max, double tickCount, int gridMode)
    : CChartAxis(index, axisSpec, offsetFromPlot) {
  const AxisRange range = WidenRange(min, max);
  SetTickRange(range.minimum, range.maximum, std::max(tickCount, 2.0));
  SetGridMode(gridMode);
  SetKind(AxisSpec::kContinuous);
}

void ContinuousChartAxis::DrawAxisLine(GraphElementSet& elements, const WorldRect& rect,
                                       std::string_view part) const {
  DrawPlotAxisLine(*this, elements, rect, part);
}

CategoryChartAxis::CategoryChartAxis(int index, const AxisSpec& axisSpec, bool offsetFromPlot)
    : CChartAxis(index, axisSpec, offsetFromPlot) {
  const int categories = std::max(GetSpec().categoryCount, 1);
  Spec().worldMin = 0.0;
  Spec().worldMax = categories;
  SetTickRange(0.0, categories, categories);
  SetGridMode(kNoGrid);
  SetKind(AxisSpec::kCategory);
}

double CategoryChartAxis::GetTickSpacing() const {
  return (Map(GetTickMax()) - Map(GetTickMin())) / GetTickCount();
}

double CategoryChartAxis::GetFirstTickPosition() const { return Map(GetTickMin()) + GetTickSpacing() / 2.0; }

std::string CategoryChartAxis::GetTickLabel(int level, int i) const {
  return GetSpec().GetShortLabel(GetSpec().categoryCount * level + i);
}

double CategoryChartAxis::GetLabelSizeLimit(double) const { return std::fabs(GetTickSpacing()) * 0.9; }

void CategoryChartAxis::DrawAxisLine(GraphElementSet& elements, const WorldRect& rect, std::string_view part) const {
  DrawPlotAxisLine(*this, elements, rect, part);
}

BoxPlotChartAxis::BoxPlotChartAxis(int index, const AxisSpec& axisSpec, bool offsetFromPlot, double min,
                                   double max, double tickCount, int gridMode)
    : ContinuousChartAxis(index, axisSpec, offsetFromPlot, min, max, tickCount, gridMode) {
  SetKind(AxisSpec::kBoxPlot);
}

void BoxPlotChartAxis::DrawAxisLine(GraphElementSet& elements, const WorldRect& rect, std::string_view part) const {
  DrawPlotAxisLine(*this, elements, rect, part);
  const double t = GetTickLength(rect);
  const double a = Map(GetSpec().boxEndA);
  const double b = Map(GetSpec().boxEndB);
  const double median = Map(GetSpec().boxMedian);
  auto box = std::make_unique<PolygonElement>(4, axis_parts::kBoxplotBox);
  if (GetIndex() == 0) {
    // Between the plot's foot and the axis line.
    const double near = rect.y2;
    const double far = rect.y2 + t / 2.0;
    box->SetPoint(0, a, near);
    box->SetPoint(1, b, near);
    box->SetPoint(2, b, far);
    box->SetPoint(3, a, far);
    elements.Add(std::move(box));
    AddLine(elements, axis_parts::kBoxplotMedian, median, near, median, far);
  } else if (GetIndex() == 1) {
    const double near = rect.x1;
    const double far = rect.x1 - t / 2.0;
    box->SetPoint(0, near, a);
    box->SetPoint(1, near, b);
    box->SetPoint(2, far, b);
    box->SetPoint(3, far, a);
    elements.Add(std::move(box));
    AddLine(elements, axis_parts::kBoxplotMedian, near, median, far, median);
  }
}

std::unique_ptr<CChartAxis> MakeChartAxis(int index, const AxisSpec& axisSpec, bool offsetFromPlot, double min,
                                          double max, double tickCount, int gridMode) {
  switch (axisSpec.kind) {
    case AxisSpec::kCategory:
      return std::make_unique<CategoryChartAxis>(index, axisSpec, offsetFromPlot);
    case AxisSpec::kBoxPlot:
      return std::make_unique<BoxPlotChartAxis>(index, axisSpec, offsetFromPlot, min, max, tickCount, gridMode);
    default:
      return std::make_unique<ContinuousChartAxis>(index, axisSpec, offsetFromPlot, min, max, tickCount, gridMode);
  }
}

}  // namespace qv
