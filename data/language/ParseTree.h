#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/store/AttributeValue.h"

namespace qv {

// The components of one parsed sequence: typed values stored under their names. The
// sequence owns them; storing a component under a name already present deletes the one
// stored before, in its place.
//
// Iteration follows the hash order of the names, not the order of storing: 17 buckets,
// a name's bucket from the hash h = h * 33 + character over its bytes, buckets in
// ascending order and, within a bucket, the component stored first under its name last.
// Consumers that look clauses up by tag (DictNode::FindChild) meet them in this order.
class CSequence {
 public:
  static constexpr std::size_t kBucketCount = 17;

  // A place in the iteration; a null position ends it.
  struct Position {
    std::size_t bucket = kBucketCount;
    std::size_t index = 0;  // one past the entry to visit next, in storing order
    explicit operator bool() const { return bucket < kBucketCount; }
  };

  CSequence() = default;
  CSequence(const CSequence&) = delete;
  CSequence& operator=(const CSequence&) = delete;
  virtual ~CSequence() = default;

  // Stores the component under its own name; returns 1.
  int SetAt(std::unique_ptr<AttributeValue> component);
  // The component stored under exactly that name, or null.
  AttributeValue* Lookup(std::string_view name) const;

  Position GetStartPosition() const;
  // The component at the position, which then moves on (to null after the last).
  AttributeValue* GetNextComponent(Position& position) const;
  int GetCount() const { return count_; }

  // Empties the sequence and hands its components to the caller, in iteration order.
  std::vector<std::unique_ptr<AttributeValue>> RemoveAll();

  // Writes every component's listing entry.
  void Dump(std::ostream& out, KeywordTextFunction keywordText) const;

  static std::size_t BucketOf(std::string_view name);

 private:
  // The components in storing order with their buckets. A sequence holds a handful of
  // components, so one small array beats a table of chains; the bucket order is
  // produced when iterating.
  struct Entry {
    std::size_t bucket;
    std::unique_ptr<AttributeValue> component;
  };
  // The position of the next entry at or after `position` in iteration order.
  Position Normalise(Position position) const;
  // The index in entries_ of the component stored under the name, or entries_.size().
  std::size_t Find(std::string_view name, std::size_t bucket) const;

  // Past this many components a sequence (a batch step holding every PROC of a long
  // command file) keeps an index by name, so that storing n components costs O(n)
  // rather than O(n²); the small sequences that are nearly all of them do without.
  static constexpr std::size_t kIndexedFrom = 16;

  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> byName_;
  int count_ = 0;
};

// One parsed sequence: a test, a format, a variable, the data file, a batch step or a
// nested clause (a subtest, an item model, a PROC statement). Nested sequences are
// components of kind 1001 holding a DictNode, so a parse result is a tree.
class DictNode : public CSequence, public AttributeObject {
 public:
  DictNode() = default;
  DictNode(std::string_view name, int id) : name_(name), id_(id) {}

  const std::string& GetName() const { return name_; }
  void SetName(std::string_view name) { name_ = name; }
  // The keyword code that opened the sequence, -1 when none.
  int GetId() const { return id_; }
  void SetId(int id) { id_ = id; }
  // Where the word that opened the sequence stands in the parsed text; unknown (line 0)
  // for a node made by code.
  const SourceLocation& GetLocation() const { return location_; }
  void SetLocation(const SourceLocation& location) { location_ = location; }

  // The first component, in iteration order, whose tag is the given one; null if none.
  AttributeValue* FindChild(int tag) const;
  void Dump(std::ostream& out, KeywordTextFunction keywordText) const override;

 private:
  std::string name_;
  int id_ = -1;
  SourceLocation location_;
};

// Wraps a nested sequence into a component: kind 1001, named and tagged as given, at the
// sequence's own location.
std::unique_ptr<AttributeValue> MakeNestedComponent(std::string_view name, int tag,
                                                    std::unique_ptr<DictNode> node);
// The sequence a component holds, or null.
DictNode* NestedNode(const AttributeValue& component);

// The sequences a file yields, in the order they were appended. The list owns them.
class CSequenceList {
 public:
  using Position = std::size_t;

  CSequenceList() = default;
  CSequenceList(const CSequenceList&) = delete;
  CSequenceList& operator=(const CSequenceList&) = delete;
  virtual ~CSequenceList() = default;

  int Append(std::unique_ptr<DictNode> node);  // returns 1
  int GetCount() const { return static_cast<int>(nodes_.size()); }

  // Iteration: GetNext returns the node at the position and moves it on; null after the
  // last.
  Position GetHeadPosition() const { return 0; }
  DictNode* GetNext(Position& position) const;

  // The first node whose name equals the text exactly, or null.
  DictNode* FindByName(std::string_view name) const;
  // The first node with that id, or null.
  DictNode* FindById(int id) const;

  void Dump(std::ostream& out, KeywordTextFunction keywordText) const;

  auto begin() const { return nodes_.begin(); }
  auto end() const { return nodes_.end(); }

 private:
  std::vector<std::unique_ptr<DictNode>> nodes_;
};

}  // namespace qv
