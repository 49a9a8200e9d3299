#include "graphics/scene/GraphRenderer.h"

namespace qv {

namespace {
constexpr std::string_view kBackgroundPart = "background";
constexpr std::string_view kDefaultPart = "default";
}  // namespace

GraphRenderer::~GraphRenderer() { DropOwnedScene(); }

void GraphRenderer::DropOwnedScene() {
  if (!owns_) return;
  delete parts_;
  delete elements_;
  parts_ = nullptr;
  elements_ = nullptr;
  owns_ = false;
}

void GraphRenderer::SetScene(GraphElementSet* elements, GraphPartSet* parts, bool owns) {
  elements_ = elements;
  parts_ = parts;
  owns_ = owns;
  world_ = elements != nullptr ? elements->GetBounds(true).Widened() : WorldRect();
  offsetX_ = -world_.x1;
  offsetY_ = -world_.y1;
}

GraphStyle* GraphRenderer::PartStyle(std::string_view name) {
  if (parts_ == nullptr) return nullptr;
  GraphPart* part = parts_->FindPart(name);
  return part != nullptr ? part->GetStyle() : nullptr;
}

GraphStyle& GraphRenderer::StyleOf(const GraphElement& element) {
  GraphPart* part = parts_ != nullptr ? parts_->FindPart(element.GetPartName()) : nullptr;
  if (part == nullptr && parts_ != nullptr) part = parts_->FindPart(kDefaultPart);
  if (part != nullptr && part->GetStyle() != nullptr) return *part->GetStyle();
  return plainStyle_;
}

void GraphRenderer::DrawBackground(float sx, float sy, float ox, float oy) {
  GraphStyle* style = PartStyle(kBackgroundPart);
  if (style == nullptr) return;
  PolygonElement corners(4, kBackgroundPart);
  corners.SetPoint(0, world_.x1, world_.y1);
  corners.SetPoint(1, world_.x2, world_.y1);
  corners.SetPoint(2, world_.x2, world_.y2);
  corners.SetPoint(3, world_.x1, world_.y2);
  DrawPolygon(corners, *style, sx, sy, ox, oy);
}

void GraphRenderer::FitTextSizes(float sx, float sy) {
  if (elements_ == nullptr) return;
  const int count = elements_->GetCount();
  for (int i = 0; i < count; ++i) {
    const GraphElement& e = elements_->At(i);
    if (e.GetKind() == kTextElement) StyleOf(e).SetFontSize(0);
  }
  for (int i = 0; i < count; ++i) {
    const GraphElement& e = elements_->At(i);
    if (e.GetKind() != kTextElement) continue;
    GraphStyle& style = StyleOf(e);
    const int s = FitTextSize(e, style, sx, sy, 0.0f, 0.0f);
    if (style.GetFontSize() == 0 || style.GetFontSize() > s) style.SetFontSize(s);
  }
}

void GraphRenderer::Draw(float sx, float sy, float ox, float oy) {
  DrawBackground(sx, sy, ox, oy);
  FitTextSizes(sx, sy);
  if (elements_ == nullptr) return;
  const int count = elements_->GetCount();
  for (int i = 0; i < count; ++i) {
    const GraphElement& e = elements_->At(i);
    const GraphStyle& style = StyleOf(e);
    switch (e.GetKind()) {
      case kLineElement: DrawLine(e, style, sx, sy, ox, oy); break;
      case kPolygonElement: DrawPolygon(e, style, sx, sy, ox, oy); break;
      case kEllipseElement: DrawEllipse(e, style, sx, sy, ox, oy); break;
      case kCurveElement: DrawCurve(e, style, sx, sy, ox, oy); break;
      case kClosedCurveElement: DrawClosedCurve(e, style, sx, sy, ox, oy); break;
      case kTextElement: DrawText(e, style, sx, sy, ox, oy); break;
      default: break;
    }
  }
}

}  // namespace qv
