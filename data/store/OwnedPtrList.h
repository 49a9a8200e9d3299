#pragma once

#include <cstddef>
#include <iterator>
#include <list>
#include <memory>
#include <utility>

namespace qv {

// A doubly linked list of objects that the list owns (the pending and completed run
// lists of the shell). Elements are deleted through their virtual destructor when the
// list removes them or is destroyed. Every element has exactly one owner: an object is
// in one list at a time, so handing elements to another list moves them.
//
// RemoveFirstMatching needs T::GetReady() and DeleteByKey needs T::GetSpec(); the
// other operations work for any T.
template <class T>
class OwnedPtrList {
 public:
  OwnedPtrList() = default;
  OwnedPtrList(const OwnedPtrList&) = delete;
  OwnedPtrList& operator=(const OwnedPtrList&) = delete;
  OwnedPtrList(OwnedPtrList&&) noexcept = default;
  OwnedPtrList& operator=(OwnedPtrList&& other) noexcept {
    if (this != &other) {
      DeleteAll();
      items_ = std::move(other.items_);
    }
    return *this;
  }
  ~OwnedPtrList() { DeleteAll(); }

  std::size_t GetCount() const noexcept { return items_.size(); }
  bool IsEmpty() const noexcept { return items_.empty(); }

  void AddTail(std::unique_ptr<T> element) {
    items_.push_back(element.get());
    element.release();
  }
  void AddHead(std::unique_ptr<T> element) {
    items_.push_front(element.get());
    element.release();
  }

  // The n-th element (from 0 at the head), or null when n is not below the count. The
  // list keeps it.
  T* GetAt(std::size_t n) const noexcept {
    if (n >= items_.size()) return nullptr;
    return *std::next(items_.begin(), static_cast<std::ptrdiff_t>(n));
  }

  // Moves every element of other to the tail of this list, in order; other is left
  // empty. Returns this list.
  OwnedPtrList& CopyFrom(OwnedPtrList& other) {
    if (&other != this) items_.splice(items_.end(), other.items_);
    return *this;
  }

  // Takes the first element whose GetReady() is true off the list and hands it to the
  // caller; null when there is none.
  std::unique_ptr<T> RemoveFirstMatching() {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if ((*it)->GetReady()) {
        std::unique_ptr<T> element(*it);
        items_.erase(it);
        return element;
      }
    }
    return nullptr;
  }

  // Removes and deletes the first element whose GetSpec() is key; nothing when none is.
  template <class Key>
  void DeleteByKey(const Key* key) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if ((*it)->GetSpec() == key) {
        std::unique_ptr<T> doomed(*it);
        items_.erase(it);
        return;
      }
    }
  }

  // Removes and deletes the n-th element; false (and nothing changes) when n is not
  // below the count.
  bool DeleteAt(std::size_t n) {
    if (n >= items_.size()) return false;
    auto it = std::next(items_.begin(), static_cast<std::ptrdiff_t>(n));
    std::unique_ptr<T> doomed(*it);
    items_.erase(it);
    return true;
  }

  // Deletes every element and empties the list.
  void DeleteAll() noexcept {
    // Taken off the list first, so that a destructor that looks at the list sees it
    // already without the element.
    while (!items_.empty()) {
      std::unique_ptr<T> doomed(items_.front());
      items_.pop_front();
    }
  }

  // Moves the n-th element to the head, keeping the order of the others; false (and
  // nothing changes) when n is not below the count.
  bool MoveToHead(std::size_t n) {
    if (n >= items_.size()) return false;
    items_.splice(items_.begin(), items_, std::next(items_.begin(), static_cast<std::ptrdiff_t>(n)));
    return true;
  }

  // Walking the list in order (the run list windows show it).
  auto begin() const noexcept { return items_.begin(); }
  auto end() const noexcept { return items_.end(); }

 private:
  std::list<T*> items_;
};

}  // namespace qv
