#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/scene/GraphElementSet.h"

namespace qv {

// The part names the legend draws with.
namespace legend_parts {
inline constexpr std::string_view kLegendText = "legendText";
inline constexpr std::string_view kLegendLabel = "legendLabel";
}  // namespace legend_parts

// The key of a chart, drawn right of everything else: a heading (the names of the
// classifications the entries stand for, one heading entry each) over one row per label,
// each with a small copy of the sample element that shows how the label's series is
// drawn. Rows that do not fit between the top and the foot of the chart continue in
// further columns to the right. A legend is drawn only once it is made visible.
class Legend {
 public:
  static constexpr int kLabelLength = 99;
  static constexpr std::string_view kEntrySeparator = "\n-------\n";

  Legend() = default;
  Legend(const Legend&) = delete;
  Legend& operator=(const Legend&) = delete;
  virtual ~Legend() = default;

  // Appends a heading entry, after the separator line when it is not the first.
  void AddEntry(std::string_view text);
  void SetHeadingText(std::string_view text) {
    heading_ = std::string(text);
    hasHeading_ = true;
  }
  const std::string& GetHeading() const { return heading_; }
  int GetEntryCount() const { return entryCount_; }

  // Makes n empty label slots.
  void AllocateLabels(int n);
  // Copies at most 99 characters; an index outside the slots is ignored.
  void SetLabel(int i, std::string_view text);
  // The label, or "" outside the slots.
  std::string GetLabel(int i) const;
  int GetLabelCount() const { return static_cast<int>(labels_.size()); }

  // The sample element of label i: the legend takes it and gives it the id i.
  void AddSymbol(int i, std::unique_ptr<GraphElement> element);
  // The symbol of label i, or null.
  const GraphElement* GetSymbol(int i) const;
  int GetSymbolCount() const { return static_cast<int>(symbols_.size()); }

  void SetVisible(bool visible) { visible_ = visible; }
  bool IsVisible() const { return visible_; }

  // Draws the heading and the rows right of what `elements` holds, at the chart's label
  // size. A label without a symbol is drawn without one.
  virtual void Draw(GraphElementSet& elements, double size, int charFactor) const;

 private:
  int entryCount_ = 0;
  std::string heading_;
  bool hasHeading_ = false;
  std::vector<std::string> labels_;
  bool visible_ = false;
  // Symbols by label index; the legend's own, never drawn themselves.
  std::vector<std::unique_ptr<GraphElement>> symbols_;
};

}  // namespace qv
