#include "ui/rules/sheets/GraphicAttributeRules.h"

#include "graphics/scene/GraphicAttribute.h"
#include "graphics/scene/GraphicAttributeSet.h"

namespace qv {

namespace {

// The fields an attribute without a style reads.
const GraphStyle& DefaultStyle() {
  static const GraphStyle style;
  return style;
}

}  // namespace

GraphicAttributeRules::GraphicAttributeRules(GraphicAttribute& attribute) : attribute_(attribute) {}

const GraphStyle& GraphicAttributeRules::Style() const {
  const GraphStyle* style = attribute_.GetStyle();
  return style != nullptr ? *style : DefaultStyle();
}

GraphStyle& GraphicAttributeRules::MutableStyle() {
  if (attribute_.GetStyle() == nullptr) attribute_.SetStyle(GraphStyle());
  return *attribute_.GetStyle();
}

std::string GraphicAttributeRules::PageTitle() const { return attribute_.GetLabel(); }

std::string GraphicAttributeRules::Description() const { return attribute_.GetHelpText(); }

GraphicAttributeRules::Controls GraphicAttributeRules::VisibleControls() const {
  Controls c;
  c.lineSliders = c.lineColor = attribute_.HasLine();
  c.fillColor = attribute_.HasFill();
  c.textColor = c.font = attribute_.HasText();
  return c;
}

int GraphicAttributeRules::ThicknessPosition() const { return static_cast<int>(Style().GetLineWidth()) * 5; }

int GraphicAttributeRules::DashPosition() const { return static_cast<int>(Style().GetDashLength()) * 10; }

std::string GraphicAttributeRules::FontName() const { return Style().GetFontFamily(); }

void GraphicAttributeRules::Store(int thicknessPosition, int dashPosition, std::string_view fontName) {
  GraphStyle& style = MutableStyle();
  const int dash = dashPosition / 10;
  style.SetDashed(dash > 0 ? 1 : 0);
  style.SetDashLength(dash > 0 ? dash : 0.0);
  const int width = thicknessPosition / 5;
  style.SetLineWidth(width);
  style.SetDrawLine(width >= 1 ? 1 : 0);
  style.SetFontFamily(fontName);
}

ArgbColor GraphicAttributeRules::Color(ColorPart part) const {
  const GraphStyle& style = Style();
  switch (part) {
    case ColorPart::kLine: return style.GetLineColor();
    case ColorPart::kFill: return style.GetFillColor();
    default: return style.GetTextColor();
  }
}

void GraphicAttributeRules::TakeDialogColor(ColorPart part, std::optional<std::uint32_t> chosen) {
  const ArgbColor color = Opaque(chosen.has_value() ? *chosen : Rgb(Color(part)));
  GraphStyle& style = MutableStyle();
  switch (part) {
    case ColorPart::kLine: style.SetLineColor(color); break;
    case ColorPart::kFill: style.SetFillColor(color); break;
    default: style.SetTextColor(color); break;
  }
}

GraphicAttributeRules::Preview GraphicAttributeRules::PreviewIn(int height) const {
  Preview p;
  const bool line = attribute_.HasLine();
  const bool fill = attribute_.HasFill();
  const bool text = attribute_.HasText();
  // The line sits at a third of the height with text below it, at the middle without;
  // the text below the line, or in the middle without one.
  const int e = 2 + (line ? 1 : 0) - (text ? 0 : 1);
  p.fillWithFillColor = fill;
  p.fillWithBackground = line && !fill;
  if (line && Style().GetLineWidth() > 0.0) {
    p.drawLine = true;
    p.lineY = height / e;
  }
  if (text) {
    p.drawText = true;
    p.textHeight = static_cast<int>(0.25 * height);
    p.textTop = static_cast<int>(static_cast<double>(height) / e * (e - 1) - 0.5 * p.textHeight);
  }
  return p;
}

std::vector<GraphicAttribute*> GraphicAttributeRules::PageOrder(GraphicAttributeSet& set) {
  std::vector<GraphicAttribute*> order;
  set.ForEach([&order](GraphicAttribute& a) { order.push_back(&a); });
  return order;
}

GraphicAttributeRules::CustomColors GraphicAttributeRules::GreyCustomColors() {
  CustomColors colors{};
  for (std::uint32_t i = 0; i < colors.size(); ++i) colors[i] = (15u * i) << 16 | (15u * i) << 8 | 15u * i;
  return colors;
}

}  // namespace qv
