#pragma once

#include "data/database/KeySet.h"
#include "graphics/scene/GraphKey.h"
#include "graphics/scene/GraphicAttribute.h"

namespace qv {

// The user-editable look of a chart: one attribute per part it draws, by part name,
// owned. The chart classes fill it when a graph specification is made, the attribute
// pages edit the styles in place, and the builders copy the styles into the figure's
// parts.
class GraphicAttributeSet : public TKeySet<GraphicAttribute, GraphKey> {
 public:
  GraphicAttributeSet() = default;
};

}  // namespace qv
