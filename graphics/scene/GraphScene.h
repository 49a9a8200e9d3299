#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "graphics/scene/GraphElementSet.h"
#include "graphics/scene/GraphPartSet.h"

namespace qv {

// What a figure is drawn from: its caption (the title of the window that shows it), the
// panel count (read from the first figure of an array: how many figures the array
// holds), its parts and its drawing elements. Builders add to GetParts and GetElements;
// a renderer draws the two sets; the chart side's GraphFigure is this plus the data the
// graph procedures leave for their builders.
class GraphScene {
 public:
  static constexpr std::string_view kDefaultCaption = "Figure";

  GraphScene();
  GraphScene(const GraphScene&) = delete;
  GraphScene& operator=(const GraphScene&) = delete;
  virtual ~GraphScene();

  void SetCaption(std::string_view text) { caption_ = text; }
  const std::string& GetCaption() const { return caption_; }
  int GetPanelCount() const { return panelCount_; }
  void SetPanelCount(int n) { panelCount_ = n; }

  // The sets builders fill; null after they were taken.
  GraphElementSet* GetElements() { return elements_.get(); }
  const GraphElementSet* GetElements() const { return elements_.get(); }
  GraphPartSet* GetParts() { return parts_.get(); }
  const GraphPartSet* GetParts() const { return parts_.get(); }
  // Hand a set out; the figure holds none of that kind afterwards.
  std::unique_ptr<GraphElementSet> TakeElements() { return std::move(elements_); }
  std::unique_ptr<GraphPartSet> TakeParts() { return std::move(parts_); }
  // Drops this figure's sets and takes the other's; the other holds none afterwards.
  void TakeContents(GraphScene& other);
  // Fresh empty sets and panel count 1; the caption stays.
  virtual void Reset();

 private:
  std::string caption_{kDefaultCaption};
  int panelCount_ = 1;
  std::unique_ptr<GraphPartSet> parts_;
  std::unique_ptr<GraphElementSet> elements_;
};

}  // namespace qv
