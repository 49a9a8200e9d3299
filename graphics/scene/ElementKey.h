#pragma once

namespace qv {

// The key of a drawing element in its scene: the id the element set gave it. The id is
// also its hash.
class ElementKey {
 public:
  ElementKey() = default;
  explicit ElementKey(int id) : id_(id) {}

  int GetId() const { return id_; }
  void SetId(int id) { id_ = id; }
  int GetHash() const { return id_; }
  bool IsEqual(const ElementKey& other) const { return id_ == other.id_; }
  bool IsLess(const ElementKey& other) const { return id_ < other.id_; }
  bool IsGreater(const ElementKey& other) const { return id_ > other.id_; }

 private:
  int id_ = 0;
};

}  // namespace qv
