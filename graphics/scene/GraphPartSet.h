#pragma once

#include "data/database/KeySet.h"
#include "graphics/scene/GraphKey.h"
#include "graphics/scene/GraphPart.h"

namespace qv {

// The parts of a figure by name, owned by the figure. Insert adds a part only when its
// name is absent, so a part already in the set keeps its style; builders look a name up
// with FindElement before they insert. The renderer looks every element's part up here.
class GraphPartSet : public TKeySet<GraphPart, GraphKey> {
 public:
  GraphPartSet() = default;
  // The part of that name, or null.
  GraphPart* FindPart(std::string_view name) { return FindElement(GraphKey(name)); }
};

}  // namespace qv
