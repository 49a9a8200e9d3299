#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// A colour as 32-bit ARGB, alpha in the top byte.
using ArgbColor = std::uint32_t;

// How a part of a chart is drawn: its text layout and font, whether lines and outlines
// are drawn and how, and whether shapes are filled. A new style draws nothing but text
// (no lines, no fill), all in opaque black.
class GraphStyle {
 public:
  static constexpr std::string_view kDefaultFamily = "Times New Roman";
  static constexpr ArgbColor kOpaqueBlack = 0xFF000000u;

  int GetDirection() const { return direction_; }
  void SetDirection(int d) { direction_ = d; }
  // Em size in pixels; 0 until the renderer has fitted it.
  int GetFontSize() const { return fontSize_; }
  // Keeps the whole part of the size.
  void SetFontSize(double size) { fontSize_ = static_cast<int>(size); }
  int GetFontStyle() const { return fontStyle_; }
  void SetFontStyle(int s) { fontStyle_ = s; }
  int GetHorizontalAlignment() const { return horizontalAlignment_; }
  void SetHorizontalAlignment(int a) { horizontalAlignment_ = a; }
  int GetVerticalAlignment() const { return verticalAlignment_; }
  void SetVerticalAlignment(int a) { verticalAlignment_ = a; }
  const std::string& GetFontFamily() const { return fontFamily_; }
  // An empty name stands for the default family.
  void SetFontFamily(std::string_view family) { fontFamily_ = family.empty() ? kDefaultFamily : family; }
  int GetDrawLine() const { return drawLine_; }
  void SetDrawLine(int on) { drawLine_ = on; }
  double GetDashLength() const { return dashLength_; }
  void SetDashLength(double d) { dashLength_ = d; }
  int GetDashed() const { return dashed_; }
  void SetDashed(int on) { dashed_ = on; }
  int GetFill() const { return fill_; }
  void SetFill(int on) { fill_ = on; }
  double GetLineWidth() const { return lineWidth_; }
  void SetLineWidth(double w) { lineWidth_ = w; }
  ArgbColor GetFillColor() const { return fillColor_; }
  void SetFillColor(ArgbColor c) { fillColor_ = c; }
  ArgbColor GetLineColor() const { return lineColor_; }
  void SetLineColor(ArgbColor c) { lineColor_ = c; }
  ArgbColor GetTextColor() const { return textColor_; }
  void SetTextColor(ArgbColor c) { textColor_ = c; }

  void Assign(const GraphStyle& other) { *this = other; }

 private:
  int direction_ = 0;
  int fontSize_ = 0;
  int fontStyle_ = 0;
  int horizontalAlignment_ = 1;
  int verticalAlignment_ = 1;
  std::string fontFamily_{kDefaultFamily};
  int drawLine_ = 0;
  double dashLength_ = 0.0;
  int dashed_ = 0;
  int fill_ = 0;
  double lineWidth_ = 1.0;
  ArgbColor fillColor_ = kOpaqueBlack;
  ArgbColor lineColor_ = kOpaqueBlack;
  ArgbColor textColor_ = kOpaqueBlack;
};

}  // namespace qv
