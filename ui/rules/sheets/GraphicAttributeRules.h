#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/scene/GraphStyle.h"

namespace qv {

class GraphicAttribute;
class GraphicAttributeSet;

// Texts and numbers of the graphic attribute pages, kept byte for byte.
namespace graphic_attribute_texts {
inline constexpr std::string_view kLineThickness = "Line Thickness";
inline constexpr std::string_view kDashDensity = "Dash Density";
inline constexpr std::string_view kChangeLineColor = "Change Line Color";
inline constexpr std::string_view kChangeFillColor = "Change Fill Color";
inline constexpr std::string_view kChangeTextColor = "Change Text Color";
inline constexpr std::string_view kSampleText = "Sample Text";
// The caption the completed-run and chart commands give the attribute sheet.
inline constexpr std::string_view kSheetCaption = "Test Caption";
// The context help id of a graphic attribute page.
inline constexpr int kHelpId = 7010;
// Both sliders run from 0 to this.
inline constexpr int kSliderMaximum = 100;
// The sample text's size in pixels, and in points in the fallback serif family.
inline constexpr int kSamplePixels = 12;
inline constexpr int kFallbackPoints = 12;
}  // namespace graphic_attribute_texts

// The rules of one graphic attribute page apart from its widgets: which controls apply to
// the attribute, how the two sliders stand for the line width and the dash length, what a
// store writes into the style, how a colour dialog's answer becomes the style's colour,
// and where the preview draws its line and its sample text.
//
// Every store reaches the attribute's style at once (a page left, a slider moved, a font
// chosen, a colour dialog closed): the sheet's Cancel undoes none of them.
class GraphicAttributeRules {
 public:
  // The 16 custom colours of the colour dialogs, as 0x00RRGGBB.
  using CustomColors = std::array<std::uint32_t, 16>;
  enum class ColorPart { kLine, kFill, kText };

  // Which controls the page shows: the line's sliders, captions and colour button with a
  // line, the fill colour with a fill, the font and text colour with text.
  struct Controls {
    bool lineSliders = false;
    bool lineColor = false;
    bool fillColor = false;
    bool textColor = false;
    bool font = false;
    bool operator==(const Controls&) const = default;
  };

  // Where the preview of an area `height` pixels high draws.
  struct Preview {
    bool fillWithFillColor = false;   // the area cleared with the fill colour
    bool fillWithBackground = false;  // a line without a fill: cleared with the background
    bool drawLine = false;            // a horizontal line across the whole width
    int lineY = 0;
    bool drawText = false;            // "Sample Text", centred in a box of the full width
    int textTop = 0;
    int textHeight = 0;
    bool operator==(const Preview&) const = default;
  };

  explicit GraphicAttributeRules(GraphicAttribute& attribute);

  std::string PageTitle() const;
  std::string Description() const;
  Controls VisibleControls() const;

  // The slider positions the style stands for: the line width (whole part) x 5 and the
  // dash length (whole part) x 10.
  int ThicknessPosition() const;
  int DashPosition() const;
  std::string FontName() const;

  // Writes the sliders and the font into the style: dash length position / 10 (dashed
  // when above 0, else solid with length 0), line width position / 5, a line drawn when
  // that width is at least 1, the font family.
  void Store(int thicknessPosition, int dashPosition, std::string_view fontName);

  ArgbColor Color(ColorPart part) const;
  // A colour dialog opened on Color(part) has closed: with the chosen colour (0x00RRGGBB)
  // after OK, without one after Cancel. Either way the colour becomes opaque; Cancel keeps
  // its red, green and blue.
  void TakeDialogColor(ColorPart part, std::optional<std::uint32_t> chosen);

  Preview PreviewIn(int height) const;

  GraphicAttribute& Attribute() { return attribute_; }
  const GraphStyle& Style() const;

  // The attributes of a set in the order the sheets show their pages: the set's own
  // order (its sorted vector, or bucket by bucket).
  static std::vector<GraphicAttribute*> PageOrder(GraphicAttributeSet& set);
  // The custom colours of the attribute sheet of a completed run: grey levels, entry i
  // RGB(15 i, 15 i, 15 i). The parameter sheet's start all black.
  static CustomColors GreyCustomColors();
  static CustomColors BlackCustomColors() { return CustomColors{}; }
  static std::uint32_t Rgb(ArgbColor color) { return color & 0x00FFFFFFu; }
  static ArgbColor Opaque(std::uint32_t rgb) { return 0xFF000000u | (rgb & 0x00FFFFFFu); }

 private:
  GraphStyle& MutableStyle();

  GraphicAttribute& attribute_;
};

}  // namespace qv
