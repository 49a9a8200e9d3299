#include "graphics/frame/Legend.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "graphics/frame/ChartText.h"
#include "graphics/scene/GraphElement.h"

namespace qv {

namespace {

// A copy of a symbol, of its own kind, part and points, scaled uniformly so that its
// larger side becomes `side` and centred in the square of that side at (left, top).
std::unique_ptr<GraphElement> FittedCopy(const GraphElement& symbol, double left, double top, double side) {
  const int n = symbol.GetPointCount();
  std::unique_ptr<GraphElement> copy;
  switch (symbol.GetKind()) {
    case kPolygonElement:
      copy = std::make_unique<PolygonElement>(n, symbol.GetPartName());
      break;
    case kEllipseElement:
      copy = std::make_unique<EllipseElement>(symbol.GetPartName());
      break;
    case kCurveElement: {
      auto curve = std::make_unique<CurveElement>(n, symbol.GetPartName());
      curve->SetTension(symbol.GetTension());
      copy = std::move(curve);
      break;
    }
    case kClosedCurveElement: {
      auto curve = std::make_unique<ClosedCurveElement>(n, symbol.GetPartName());
      curve->SetTension(symbol.GetTension());
      copy = std::move(curve);
      break;
    }
    default:
      copy = std::make_unique<LineElement>(std::max(n, 2), symbol.GetPartName());
      break;
  }
  const double width = symbol.GetWidth();
  const double height = symbol.GetHeight();
  const double larger = std::max(width, height);
  const double scale = larger > 0.0 ? side / larger : 1.0;
  const double cx = symbol.GetCentreX();
  const double cy = symbol.GetCentreY();
  const double tx = left + side / 2.0;
  const double ty = top + side / 2.0;
  if (auto* ellipse = dynamic_cast<EllipseElement*>(copy.get())) {
    ellipse->SetPoint(0, tx, ty);
    ellipse->SetWidth(width * scale);
    ellipse->SetHeight(height * scale);
    return copy;
  }
  for (int i = 0; i < n && i < copy->GetPointCount(); ++i) {
    const GraphPoint p = symbol.GetPoint(i);
    copy->SetPoint(i, tx + (p.GetX() - cx) * scale, ty + (p.GetY() - cy) * scale, p.GetZ(), p.GetW());
  }
  return copy;
}

}  // namespace

void Legend::AddEntry(std::string_view text) {
  if (entryCount_ > 0 || hasHeading_) heading_ += kEntrySeparator;
  heading_ += text;
  hasHeading_ = true;
  ++entryCount_;
}

void Legend::AllocateLabels(int n) { labels_.assign(static_cast<std::size_t>(std::max(n, 0)), std::string()); }

void Legend::SetLabel(int i, std::string_view text) {
  if (i < 0 || i >= GetLabelCount()) return;
  labels_[static_cast<std::size_t>(i)] = chart_text::Cut(text, kLabelLength);
}

std::string Legend::GetLabel(int i) const {
  if (i < 0 || i >= GetLabelCount()) return std::string();
  return labels_[static_cast<std::size_t>(i)];
}

void Legend::AddSymbol(int i, std::unique_ptr<GraphElement> element) {
  if (element == nullptr || i < 0) return;
  element->SetId(i);
  if (static_cast<std::size_t>(i) >= symbols_.size()) symbols_.resize(static_cast<std::size_t>(i) + 1);
  symbols_[static_cast<std::size_t>(i)] = std::move(element);
}

const GraphElement* Legend::GetSymbol(int i) const {
  if (i < 0 || static_cast<std::size_t>(i) >= symbols_.size()) return nullptr;
  return symbols_[static_cast<std::size_t>(i)].get();
}

void Legend::Draw(GraphElementSet& elements, double size, int charFactor) const {
  const double g = 0.334 * size;
  const double s = 0.1 * size;
  const double h = 0.5 * size;
  const WorldRect bounds = elements.GetBounds(false);
  double left = bounds.x2 + g;
  double textLeft = bounds.x2 + 1.5 * g + h + g;
  double y = bounds.y1;

  if (hasHeading_) {
    const int entries = std::max(entryCount_, 1);
    const double height = chart_text::LineCount(heading_, charFactor * entries) * g;
    auto heading = std::make_unique<TextElement>(legend_parts::kLegendLabel);
    heading->SetText(heading_);
    heading->SetBox(left, y, textLeft + (2.0 * entries - 2.0) * (h + g), y + height);
    elements.Add(std::move(heading));
    y += height + s;
  }
  const double belowHeading = y;

  int column = 1;
  for (int i = 0; i < GetLabelCount(); ++i) {
    if (const GraphElement* symbol = GetSymbol(i)) elements.Add(FittedCopy(*symbol, left, y, g));
    const std::string& label = labels_[static_cast<std::size_t>(i)];
    const double height = chart_text::LineCount(label, charFactor) * g;
    auto text = std::make_unique<TextElement>(legend_parts::kLegendText);
    text->SetText(label);
    text->SetBox(textLeft - h, y, textLeft + h, y + height);
    elements.Add(std::move(text));
    y += height + s;
    if (y > bounds.y2 && i + 1 < GetLabelCount()) {
      // A new column: below the heading while the heading spans it, else from the top.
      ++column;
      y = column > entryCount_ ? bounds.y1 : belowHeading;
      left += 2.0 * (h + g);
      textLeft += 2.0 * (h + g);
    }
  }
}

}  // namespace qv
