#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "graphics/scene/GraphPart.h"

namespace qv {

// One user-editable part of a chart's look: a named part with its style, the title and
// description its page shows, and which groups of settings apply to it (lines: colour,
// thickness and dashes; fill: the fill colour; text: font and text colour).
class GraphicAttribute : public GraphPart {
 public:
  static constexpr std::string_view kDefaultHelpText = "Set a part of the graph";
  static constexpr std::string_view kDefaultLabel = "Part of Graph";

  GraphicAttribute() = default;

  void SetLabel(std::string_view text) { label_ = text; }
  const std::string& GetLabel() const { return label_; }
  void SetHelpText(std::string_view text) { helpText_ = text; }
  const std::string& GetHelpText() const { return helpText_; }
  void SetHasLine(bool on) { hasLine_ = on ? 1 : 0; }
  bool HasLine() const { return hasLine_ != 0; }
  void SetHasFill(bool on) { hasFill_ = on ? 1 : 0; }
  bool HasFill() const { return hasFill_ != 0; }
  void SetHasText(bool on) { hasText_ = on ? 1 : 0; }
  bool HasText() const { return hasText_ != 0; }

  // The part (name, key, a copy of the style), the texts and the flags.
  void CopyFrom(const GraphicAttribute& other) {
    if (&other == this) return;
    GraphPart::Assign(other);
    helpText_ = other.helpText_;
    label_ = other.label_;
    hasLine_ = other.hasLine_;
    hasFill_ = other.hasFill_;
    hasText_ = other.hasText_;
  }

 private:
  std::string helpText_{kDefaultHelpText};
  std::string label_{kDefaultLabel};
  std::uint8_t hasLine_ = 0;
  std::uint8_t hasFill_ = 0;
  std::uint8_t hasText_ = 0;
};

}  // namespace qv
