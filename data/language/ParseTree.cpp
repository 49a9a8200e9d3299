/*
 * Stores parsed sequences as trees: a DictNode holds named components, a component may hold a
 * nested DictNode, and CSequenceList owns the top nodes. CSequence keeps its entries in storing
 * order but walks them by hash bucket, so searches by tag, listings and RemoveAll share an order
 * that differs from the input's. A name occurs once in a sequence, since SetAt replaces an entry
 * of the same name.
 */
#include "data/language/ParseTree.h"

#include <cstdint>

namespace qv {

std::size_t CSequence::BucketOf(std::string_view name) {
  std::uint32_t hash = 0;
  // Each step multiplies by 33 and adds the byte, wrapping at 32 bits: "AB" gives 65 * 33 + 66 =
  // 2211. Changing this changes the order of every walk.
  for (const char c : name) hash = (hash << 5) + hash + static_cast<unsigned char>(c);
  return hash % kBucketCount;
}

std::size_t CSequence::Find(std::string_view name, std::size_t bucket) const {
  // The map is either empty or covers all entries, so a miss in it is final. The entry count
  // stands for not found.
  if (!byName_.empty()) {
    const auto found = byName_.find(std::string(name));
    return found != byName_.end() ? found->second : entries_.size();
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (e.bucket == bucket && e.component->GetName() == name) return i;
  }
  return entries_.size();
}

int CSequence::SetAt(std::unique_ptr<AttributeValue> component) {
  if (!component) return 1;
  const std::string& name = component->GetName();
  const std::size_t bucket = BucketOf(name);
  const std::size_t at = Find(name, bucket);
  if (at < entries_.size()) {
    // The slot is reused, so the entry keeps its place in the walk and its index in byName_ stays
    // right.
    entries_[at].component = std::move(component);
    return 1;
  }
  if (!byName_.empty()) {
    byName_.emplace(name, entries_.size());
  } else if (entries_.size() + 1 >= kIndexedFrom) {
    // Reaching kIndexedFrom entries indexes all earlier ones at once; later names are added
    // singly.
    for (std::size_t i = 0; i < entries_.size(); ++i) byName_.emplace(entries_[i].component->GetName(), i);
    byName_.emplace(name, entries_.size());
  }
  entries_.push_back(Entry{bucket, std::move(component)});
  ++count_;
  return 1;
}

AttributeValue* CSequence::Lookup(std::string_view name) const {
  const std::size_t at = Find(name, BucketOf(name));
  return at < entries_.size() ? entries_[at].component.get() : nullptr;
}

CSequence::Position CSequence::Normalise(Position position) const {
  // Within a bucket the entry stored last comes first: walk the storing order backwards.
  while (position.bucket < kBucketCount) {
    // The index is one past the entry to look at. With entries in buckets 5, 2, 5 the walk yields
    // the second, the third, then the first.
    while (position.index > 0) {
      if (entries_[position.index - 1].bucket == position.bucket) return position;
      --position.index;
    }
    ++position.bucket;
    position.index = entries_.size();
  }
  return position;
}

CSequence::Position CSequence::GetStartPosition() const { return Normalise(Position{0, entries_.size()}); }

AttributeValue* CSequence::GetNextComponent(Position& position) const {
  position = Normalise(position);
  if (!position) return nullptr;
  AttributeValue* component = entries_[position.index - 1].component.get();
  --position.index;
  position = Normalise(position);
  return component;
}

std::vector<std::unique_ptr<AttributeValue>> CSequence::RemoveAll() {
  std::vector<std::unique_ptr<AttributeValue>> components;
  components.reserve(entries_.size());
  Position position = GetStartPosition();
  while (position) {
    // Moving a component out leaves its bucket number behind, which is all Normalise reads.
    components.push_back(std::move(entries_[position.index - 1].component));
    --position.index;
    position = Normalise(position);
  }
  entries_.clear();
  byName_.clear();
  count_ = 0;
  return components;
}

void CSequence::Dump(std::ostream& out, KeywordTextFunction keywordText) const {
  Position position = GetStartPosition();
  while (position) GetNextComponent(position)->Dump(out, keywordText);
}

AttributeValue* DictNode::FindChild(int tag) const {
  Position position = GetStartPosition();
  while (position) {
    AttributeValue* component = GetNextComponent(position);
    // If several components share the tag, the first in walking order wins, not the first stored.
    if (component->GetTag() == tag) return component;
  }
  return nullptr;
}

void DictNode::Dump(std::ostream& out, KeywordTextFunction keywordText) const {
  out << "\n============= BEGIN SEQUENCE " << name_ << " ============== ";
  CSequence::Dump(out, keywordText);
  out << "\n============= END SEQUENCE " << name_ << " ================\n";
}

std::unique_ptr<AttributeValue> MakeNestedComponent(std::string_view name, int tag,
                                                    std::unique_ptr<DictNode> node) {
  auto component = std::make_unique<AttributeValue>(name, tag);
  // The location must be copied before the move below empties the pointer.
  if (node) component->SetLocation(node->GetLocation());
  component->SetObject(std::move(node));
  return component;
}

DictNode* NestedNode(const AttributeValue& component) {
  AttributeObject* object = nullptr;
  if (component.GetObject(object) == 0) return nullptr;
  return dynamic_cast<DictNode*>(object);
}

int CSequenceList::Append(std::unique_ptr<DictNode> node) {
  // Null nodes are dropped here, so the searches can use each node without a test.
  if (node) nodes_.push_back(std::move(node));
  return 1;
}

DictNode* CSequenceList::GetNext(Position& position) const {
  if (position >= nodes_.size()) return nullptr;
  // The position advances only on success, so calls at the end keep returning null.
  return nodes_[position++].get();
}

DictNode* CSequenceList::FindByName(std::string_view name) const {
  for (const auto& node : nodes_) {
    // Names may repeat in the list; the node appended first is found.
    if (node->GetName() == name) return node.get();
  }
  return nullptr;
}

DictNode* CSequenceList::FindById(int id) const {
  for (const auto& node : nodes_) {
    if (node->GetId() == id) return node.get();
  }
  return nullptr;
}

void CSequenceList::Dump(std::ostream& out, KeywordTextFunction keywordText) const {
  for (const auto& node : nodes_) node->Dump(out, keywordText);
}

}  // namespace qv
