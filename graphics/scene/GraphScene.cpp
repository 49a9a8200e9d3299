#include "graphics/scene/GraphScene.h"

namespace qv {

GraphScene::GraphScene() : parts_(std::make_unique<GraphPartSet>()), elements_(std::make_unique<GraphElementSet>()) {}

GraphScene::~GraphScene() = default;

void GraphScene::TakeContents(GraphScene& other) {
  if (&other == this) return;
  parts_ = std::move(other.parts_);
  elements_ = std::move(other.elements_);
}

void GraphScene::Reset() {
  parts_ = std::make_unique<GraphPartSet>();
  elements_ = std::make_unique<GraphElementSet>();
  panelCount_ = 1;
}

}  // namespace qv
