#include "graphics/frame/ChartFrame.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "graphics/frame/ChartText.h"
#include "graphics/frame/Legend.h"
#include "graphics/scene/GraphElement.h"
#include "graphics/scene/GraphElementSet.h"
#include "graphics/scene/GraphPartSet.h"
#include "graphics/scene/GraphStyle.h"
#include "graphics/scene/GraphicAttributeSet.h"

namespace qv {

namespace {

constexpr ArgbColor kOpaqueWhite = 0xFFFFFFFFu;
constexpr ArgbColor kBoxGrey = 0xFF969696u;

// The style of an attribute, or the plain style when the chart has no such attribute.
GraphStyle AttributeStyle(GraphicAttributeSet* attributes, std::string_view name) {
  if (attributes != nullptr) {
    if (const GraphicAttribute* a = attributes->FindElement(GraphKey(name))) {
      if (const GraphStyle* s = a->GetStyle()) return *s;
    }
  }
  return GraphStyle();
}

// Adds the part unless one of its name is there: the first style of a name wins, so two
// charts drawn into one figure keep each other's parts.
void InsertPart(GraphPartSet& parts, std::string_view name, const GraphStyle& style) {
  if (parts.FindPart(name) != nullptr) return;
  parts.Insert(GraphPart(name, style));
}

void AddText(GraphElementSet& elements, std::string_view part, std::string_view text, double left, double top,
             double right, double bottom) {
  auto element = std::make_unique<TextElement>(part);
  element->SetText(text);
  element->SetBox(left, top, right, bottom);
  elements.Add(std::move(element));
}

}  // namespace

ChartFrame::ChartFrame(GraphElementSet* elements, GraphPartSet* parts, AxisSet* axes,
                       GraphicAttributeSet* attributes, Legend* legend)
    : axes_(axes), parts_(parts), elements_(elements), attributes_(attributes), legend_(legend) {}

CChartAxis* ChartFrame::Axis(int index) const {
  return axes_ != nullptr ? axes_->FindElement(IntKey(index)) : nullptr;
}

void ChartFrame::DefineParts() {
  if (parts_ == nullptr) return;
  const GraphStyle a = AttributeStyle(attributes_, frame_parts::kAxisAndBackground);
  GraphStyle style;
  style.SetLineColor(a.GetLineColor());
  style.SetTextColor(a.GetTextColor());
  style.SetDashLength(std::trunc(a.GetDashLength()));
  style.SetLineWidth(std::trunc(a.GetLineWidth()));
  style.SetFontStyle(a.GetFontStyle());
  style.SetFontFamily(a.GetFontFamily());
  style.SetDashed(a.GetDashed());
  style.SetDrawLine(a.GetDrawLine());
  style.SetFillColor(kOpaqueWhite);

  // One style, its alignment and direction changed from part to part.
  style.SetHorizontalAlignment(1);
  InsertPart(*parts_, axis_parts::kXAxis, style);
  style.SetHorizontalAlignment(2);
  InsertPart(*parts_, axis_parts::kYAxis, style);
  style.SetHorizontalAlignment(2);
  InsertPart(*parts_, axis_parts::kXAxisVariableLabel, style);
  style.SetHorizontalAlignment(1);
  style.SetVerticalAlignment(2);
  InsertPart(*parts_, axis_parts::kYAxisVariableLabel, style);
  style.SetDirection(0);
  style.SetVerticalAlignment(1);
  style.SetHorizontalAlignment(1);
  InsertPart(*parts_, frame_parts::kZAxis, style);
  style.SetHorizontalAlignment(1);
  InsertPart(*parts_, axis_parts::kXAxisLabel, style);
  InsertPart(*parts_, frame_parts::kZAxisLabel, style);
  style.SetHorizontalAlignment(1);
  style.SetDirection(0);
  InsertPart(*parts_, axis_parts::kYAxisLabel, style);
  style.SetHorizontalAlignment(0);
  style.SetVerticalAlignment(0);
  InsertPart(*parts_, legend_parts::kLegendText, style);
  style.SetHorizontalAlignment(1);
  style.SetVerticalAlignment(1);
  InsertPart(*parts_, legend_parts::kLegendLabel, style);

  const GraphStyle grid = AttributeStyle(attributes_, frame_parts::kGridLine);
  style.SetLineColor(grid.GetLineColor());
  style.SetDashLength(std::trunc(grid.GetDashLength()));
  style.SetLineWidth(std::trunc(grid.GetLineWidth()));
  style.SetDashed(grid.GetDashed());
  style.SetDrawLine(grid.GetDrawLine());
  InsertPart(*parts_, frame_parts::kGridLine, style);

  style.SetDashed(0);
  style.SetDrawLine(1);
  style.SetLineWidth(2.0);
  style.SetLineColor(GraphStyle::kOpaqueBlack);
  InsertPart(*parts_, axis_parts::kBoxplotMedian, style);
  style.SetDrawLine(0);
  style.SetFill(1);
  style.SetFillColor(kBoxGrey);
  InsertPart(*parts_, axis_parts::kBoxplotBox, style);

  GraphStyle background;
  background.SetDashed(0);
  background.SetDashLength(0.0);
  background.SetFillColor(a.GetFillColor());
  background.SetFill(1);
  background.SetDrawLine(0);
  background.SetLineWidth(1.0);
  background.SetLineColor(GraphStyle::kOpaqueBlack);
  InsertPart(*parts_, frame_parts::kBackground, background);

  GraphStyle title;
  title.SetFontFamily(a.GetFontFamily());
  title.SetFontStyle(a.GetFontStyle());
  title.SetTextColor(a.GetTextColor());
  title.SetHorizontalAlignment(1);
  InsertPart(*parts_, frame_parts::kTitle, title);
  title.SetHorizontalAlignment(0);
  InsertPart(*parts_, frame_parts::kFootnote, title);
}

void ChartFrame::LayOut() {
  const WorldRect bounds = elements_->GetBounds(false);
  CChartAxis* x = Axis(0);
  CChartAxis* y = Axis(1);
  const auto axisRect = [&] {
    WorldRect r(0.0, 0.0, 100.0, 100.0);
    if (x != nullptr) {
      r.x1 = x->GetMinPosition();
      r.x2 = x->GetMaxPosition();
    }
    if (y != nullptr) {
      r.y1 = y->GetMaxPosition();
      r.y2 = y->GetMinPosition();
    }
    return r;
  };
  WorldRect rect = axisRect();
  // Data beyond the axes (a marker at the edge, a long error bar) makes the axes grow so
  // that they still span it; their tick labels follow the new range.
  if (elements_->GetCount() > 0) {
    bool grown = false;
    if (x != nullptr && bounds.x1 < rect.x1) {
      x->SetTickMin(x->GetSpec().Unmap(bounds.x1));
      grown = true;
    }
    if (x != nullptr && bounds.x2 > rect.x2) {
      x->SetTickMax(x->GetSpec().Unmap(bounds.x2));
      grown = true;
    }
    if (y != nullptr && bounds.y2 > rect.y2) {
      y->SetTickMin(y->GetSpec().Unmap(bounds.y2));
      grown = true;
    }
    if (y != nullptr && bounds.y1 < rect.y1) {
      y->SetTickMax(y->GetSpec().Unmap(bounds.y1));
      grown = true;
    }
    if (grown) rect = axisRect();
  }
  baseUnit_ = elements_->GetBaseUnit();
  const double u = baseUnit_;
  rect.y1 -= u;
  rect.x2 += u;
  if (y != nullptr && y->IsOffsetFromPlot()) rect.x1 -= u;
  if (x != nullptr && x->IsOffsetFromPlot()) rect.y2 += u;
  plotRect_ = rect;
}

void ChartFrame::DrawGridLines() {
  for (int index : {0, 1}) {
    const CChartAxis* axis = Axis(index);
    if (axis == nullptr) continue;
    const auto line = [&](double x1, double y1, double x2, double y2) {
      auto element = std::make_unique<LineElement>(2, frame_parts::kGridLine);
      element->SetPoint(0, x1, y1);
      element->SetPoint(1, x2, y2);
      elements_->AddFirst(std::move(element));
    };
    const WorldRect& r = plotRect_;
    switch (axis->GetGridMode()) {
      case CChartAxis::kBoxPlotGrid: {
        const AxisSpec& spec = axis->GetSpec();
        for (double v : {spec.boxEndA, spec.boxEndB, spec.boxMedian}) {
          const double p = spec.Map(v);
          if (index == 0) {
            line(p, r.y1, p, r.y2);
          } else {
            line(r.x1, p, r.x2, p);
          }
        }
        break;
      }
      case CChartAxis::kTickGrid: {
        const double t = axis->GetTickLength(r);
        const int ticks = static_cast<int>(axis->GetTickCount());
        for (int k = 1; k < ticks; ++k) {
          const double p = axis->GetFirstTickPosition() + k * axis->GetTickSpacing();
          if (index == 0) {
            line(p, r.y2 + t / 2.0, p, r.y1);
          } else {
            line(r.x1 - t / 2.0, p, r.x2, p);
          }
        }
        break;
      }
      default:
        break;
    }
  }
}

void ChartFrame::Draw() {
  if (elements_ == nullptr) return;
  DefineParts();
  LayOut();
  DrawGridLines();

  labelSize_ = -1.0;
  for (int index : {0, 1, 2}) {
    if (const CChartAxis* axis = Axis(index)) {
      const double limit = axis->GetLabelSizeLimit(labelFraction_);
      labelSize_ = labelSize_ < 0.0 ? limit : std::min(labelSize_, limit);
    }
  }
  const double size = labelSize_;
  for (int index : {0, 1, 2}) {
    if (const CChartAxis* axis = Axis(index)) axis->Draw(*elements_, plotRect_, size, charFactor_);
  }
  if (legend_ != nullptr && legend_->IsVisible()) legend_->Draw(*elements_, size, charFactor_);

  const double u = baseUnit_;
  if (!footnote_.empty()) {
    const WorldRect bounds = elements_->GetBounds(false);
    const int wrap = static_cast<int>(bounds.GetWidth() / size * charFactor_ * 1.5);
    const double top = bounds.y2 + 0.334 * size;
    AddText(*elements_, frame_parts::kFootnote, footnote_, bounds.x1 + 2.0 * u, top, bounds.x2 - 2.0 * u,
            top + chart_text::LineCount(footnote_, wrap) * 0.2 * size);
  }
  if (!title_.empty()) {
    const WorldRect bounds = elements_->GetBounds(false);
    const int wrap = static_cast<int>(bounds.GetWidth() / size * charFactor_ * 0.667);
    const double bottom = bounds.y1 - 0.334 * size;
    AddText(*elements_, frame_parts::kTitle, title_, bounds.x1, bottom - chart_text::LineCount(title_, wrap) * 0.5 * size,
            bounds.x2, bottom);
  }
}

}  // namespace qv
