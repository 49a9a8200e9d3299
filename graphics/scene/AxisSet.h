#pragma once

#include <map>
#include <memory>
#include <mutex>

namespace qv {

// An integer key; its value is also its hash.
class IntKey {
 public:
  IntKey() = default;
  explicit IntKey(int value) : value_(value) {}
  virtual ~IntKey() = default;
  IntKey(const IntKey&) = default;
  IntKey& operator=(const IntKey&) = default;

  int GetValue() const { return value_; }
  void SetValue(int value) { value_ = value; }
  int GetHash() const { return value_; }
  bool IsEqual(const IntKey& other) const { return value_ == other.value_; }
  bool IsLess(const IntKey& other) const { return value_ < other.value_; }
  bool IsGreater(const IntKey& other) const { return value_ > other.value_; }

 private:
  int value_ = 0;
};

// The axes of a chart keyed by their index (0 horizontal, 1 vertical, 2 depth), owned.
// The axis classes live with the chart builders above this room, and their kinds differ
// in virtual operations, so the set keeps each axis whole behind its own pointer rather
// than a copy cut down to the base: `Axis` is the axes' base class, which must offer
// GetKey() (an IntKey) and copy assignment of the base part for FindCopy. The chart
// builders name the set they use `AxisSet`.
template <class Axis>
class TAxisSet {
 public:
  TAxisSet() = default;
  TAxisSet(const TAxisSet&) = delete;
  TAxisSet& operator=(const TAxisSet&) = delete;
  virtual ~TAxisSet() = default;

  // Takes the axis and returns 1, or returns 0 (dropping it) when an axis with its key
  // is present already. Insertions are serialised by the set's lock.
  int Insert(std::unique_ptr<Axis> axis) {
    if (axis == nullptr) return 0;
    std::lock_guard<std::mutex> guard(lock_);
    const int key = axis->GetKey().GetValue();
    if (axes_.count(key) != 0) return 0;
    axes_.emplace(key, std::move(axis));
    return 1;
  }
  // The axis with that key or null; the index is always -1 (the set is never a vector).
  virtual Axis* Find(const IntKey& key, int* index) {
    if (index != nullptr) *index = -1;
    return FindElement(key);
  }
  virtual Axis* FindElement(const IntKey& key) {
    const auto at = axes_.find(key.GetValue());
    return at == axes_.end() ? nullptr : at->second.get();
  }
  // Copies the axis with that key into `out` and returns 1, or returns 0 and leaves
  // `out` as it was.
  virtual int FindCopy(const IntKey& key, Axis& out) {
    const Axis* axis = FindElement(key);
    if (axis == nullptr) return 0;
    out = *axis;
    return 1;
  }
  int GetCount() const { return static_cast<int>(axes_.size()); }

 private:
  std::mutex lock_;
  std::map<int, std::unique_ptr<Axis>> axes_;
};

}  // namespace qv
