#include "graphics/scene/GraphElementSet.h"

#include <algorithm>
#include <new>

#include "data/database/KeySet.h"
#include "numerics/Exceptions.h"

namespace qv {

int GraphElementSet::Add(std::unique_ptr<GraphElement> element) {
  if (element == nullptr) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  element->SetId(firstId_ + GetCount());
  try {
    elements_.push_back(std::move(element));
  } catch (const std::bad_alloc&) {
    throw ZOKAException(keyset_messages::kHashInsertFailure);
  }
  return 1;
}

int GraphElementSet::AddFirst(std::unique_ptr<GraphElement> element) {
  if (element == nullptr) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  element->SetId(firstId_ - 1);
  try {
    elements_.push_front(std::move(element));
  } catch (const std::bad_alloc&) {
    // The set keeps what it held: the first id moves only once the element is in.
    throw ZOKAException(keyset_messages::kHashInsertFailure);
  }
  --firstId_;
  return 1;
}

GraphElement* GraphElementSet::FindElement(const ElementKey& key) const {
  const long long place = static_cast<long long>(key.GetId()) - firstId_;
  if (place < 0 || place >= GetCount()) return nullptr;
  return elements_[static_cast<std::size_t>(place)].get();
}

WorldRect GraphElementSet::GetBounds(bool withMargin) const {
  if (elements_.empty()) return WorldRect(0.0, 0.0, 0.0, 0.0);
  const GraphElement& first = *elements_.front();
  double maxX = first.GetMaxX();
  double maxY = first.GetMaxY();
  double minX = first.GetMinX();
  double minY = first.GetMinY();
  for (std::size_t i = 1; i < elements_.size(); ++i) {
    const GraphElement& e = *elements_[i];
    maxX = std::max(maxX, e.GetMaxX());
    maxY = std::max(maxY, e.GetMaxY());
    minX = std::min(minX, e.GetMinX());
    minY = std::min(minY, e.GetMinY());
  }
  const double margin = withMargin ? std::max(maxX - minX, maxY - minY) * kMarginFactor : 0.0;
  return WorldRect(minX - margin, minY - margin, maxX + margin, maxY + margin);
}

double GraphElementSet::GetBaseUnit() const {
  const WorldRect r = GetBounds(false);
  return std::max(r.GetWidth(), r.GetHeight()) * kMarginFactor;
}

}  // namespace qv
