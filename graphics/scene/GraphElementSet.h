#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "graphics/scene/ElementKey.h"
#include "graphics/scene/GraphElement.h"
#include "graphics/scene/WorldRect.h"

namespace qv {

// The drawing elements of one scene, owned, by id. Ids are handed out by the set and are
// always the run first id .. first id + count - 1, which is also the drawing order:
// Add continues the run upwards from 10000, AddFirst extends it downwards from 9999, so a
// builder can slip a background or a frame under everything added so far. Because the
// ids are one unbroken run, the set keeps its elements in that order and finds an id by
// its place in the run.
//
// Additions are serialised by the set's lock; lookups take none (a scene is filled by one
// thread and drawn after it is complete). An addition that runs out of memory throws
// ZOKAException and leaves the set as it was.
class GraphElementSet {
 public:
  static constexpr int kFirstId = 10000;
  static constexpr double kMarginFactor = 0.025;

  GraphElementSet() = default;
  GraphElementSet(const GraphElementSet&) = delete;
  GraphElementSet& operator=(const GraphElementSet&) = delete;
  virtual ~GraphElementSet() = default;

  // Takes the element, gives it the id after the last one and returns 1.
  int Add(std::unique_ptr<GraphElement> element);
  // Takes the element, gives it the id before the first one (it is drawn before all the
  // elements added so far) and returns 1.
  int AddFirst(std::unique_ptr<GraphElement> element);

  int GetCount() const { return static_cast<int>(elements_.size()); }
  int GetFirstId() const { return firstId_; }
  // The element with that id, or null.
  GraphElement* FindElement(const ElementKey& key) const;
  // The element at a place in the drawing order (0 .. count - 1).
  GraphElement& At(int place) const { return *elements_[static_cast<std::size_t>(place)]; }

  // The extremes of all elements in x and y, widened on every side by the margin factor
  // times the larger extent when asked for. A set without elements has the empty
  // rectangle at the origin.
  WorldRect GetBounds(bool withMargin) const;
  // max(width, height) of the bounds without margin, times the margin factor: the unit
  // builders size ticks and gaps with.
  double GetBaseUnit() const;

 private:
  mutable std::mutex lock_;
  int firstId_ = kFirstId;
  std::deque<std::unique_ptr<GraphElement>> elements_;
};

}  // namespace qv
