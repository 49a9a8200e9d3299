#pragma once

#include <algorithm>
#include <bit>
#include <cfloat>
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "numerics/Exceptions.h"
#include "platform/Archive.h"

namespace qv {

// Texts of the keyed sets' allocation failures, kept as users have always seen them.
namespace keyset_messages {
inline constexpr std::string_view kMakeHashTableFailure = "TKeySet::MakeHashTable mem alloc failure";
inline constexpr std::string_view kHashInsertFailure = "TKeySet::HashInsert mem alloc failure";
inline constexpr std::string_view kMakeVectorFailure = "TKeySet::MakeVector mem alloc failure";
// A saved set whose content cannot be right.
inline constexpr std::string_view kBadElementCount = "keyed set: element count out of range";
inline constexpr std::string_view kBadBucketCount = "keyed set: bucket count out of range";
inline constexpr std::string_view kElementsOutOfOrder = "keyed set: elements out of order or repeated";
}  // namespace keyset_messages

// How a set reaches the key of an element. By default the element is its own key; an
// element that carries its key as a member (a stratum record and its code) exposes it
// through GetKey().
template <class Element, class Key>
struct KeySetKeyAccess {
  static const Key& Of(const Element& e) { return e.GetKey(); }
};
template <class Element>
struct KeySetKeyAccess<Element, Element> {
  static const Element& Of(const Element& e) { return e; }
};

namespace keyset_detail {

// The magnitude of a hash as an unsigned number, the most negative int included.
template <std::integral H>
constexpr std::uint32_t Magnitude(H hash) noexcept {
  if constexpr (std::is_signed_v<H>) {
    const auto u = static_cast<std::uint32_t>(hash);
    return hash < 0 ? 0u - u : u;
  } else {
    return static_cast<std::uint32_t>(hash);
  }
}

// The bucket of a hash magnitude. The keys' own hashes fold a double's two halves
// together, which leaves every small whole number with its bits in the top of the word;
// taken modulo the bucket count directly they would all share bucket 0 and every lookup
// would walk one chain of all the cells. Mixing first spreads them; the multiply-shift
// maps the mixed value onto 0..buckets-1 without a division.
constexpr std::uint32_t BucketOf(std::uint32_t magnitude, std::uint32_t buckets) noexcept {
  std::uint32_t x = magnitude;
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  x ^= x >> 16;
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(x) * buckets) >> 32);
}

// Copies one element into another: through CopyFrom when the element has one (it copies
// the key and the payload), else by assignment.
template <class Element>
void CopyElement(Element& to, const Element& from) {
  if constexpr (requires { to.CopyFrom(from); }) {
    to.CopyFrom(from);
  } else {
    to = from;
  }
}

// The fewest bytes an element's saved form can take, so that a saved count can be
// checked against the bytes left before anything is allocated.
template <class Element>
constexpr std::uint64_t MinimumSavedBytes() {
  if constexpr (requires { Element::kMinimumSavedBytes; }) {
    return Element::kMinimumSavedBytes;
  } else {
    return 1;
  }
}

}  // namespace keyset_detail

// The form in which a double is kept in a key, so that values that compare equal also
// hash alike: -0.0 becomes 0.0 (the two compare equal but differ in their bits), and NaN,
// which compares equal to nothing, becomes the missing value DBL_MAX that it stands for.
// Every key over doubles applies it before hashing. Written without a branch on the
// value: keys are whatever the data holds, and a branch on "is it zero" would mispredict.
inline double CanonicalKeyValue(double v) noexcept {
  const double c = v + 0.0;  // -0.0 + 0.0 is +0.0; every other value is unchanged
  return c == c ? c : DBL_MAX;
}

// A set of elements with distinct keys, in one of two modes:
//
//   array mode  a vector in the key order (a comes before b when a.IsLess(b)); lookups
//               search linearly below 20 elements and bisect from 20 on (keys with a
//               bucket hash of their own go through an index instead, see BuildIndex);
//               elements are addressed by index 0..count-1. The mode after
//               construction, after MakeVector and after loading.
//   hash mode   a table of buckets, each a chain of elements in the key order; the first
//               insertion switches to it. Lookups walk one short chain.
//
// A procedure tallies into hash mode, then calls MakeVector once to walk the elements in
// order by index. An insertion drops the vector (indexes and element pointers obtained in
// array mode become invalid), MakeVector drops the chains (pointers obtained in hash mode
// become invalid).
//
// Element requirements: default construction; CopyFrom(const Element&) or copy
// assignment, copying key and payload; for stored sets Serialize(ArchiveWriter&) const
// and Serialize(ArchiveReader&), and optionally a static kMinimumSavedBytes.
// Key requirements: GetHash() (an integer stored in the key when its value is set; a key
// may also offer GetBucketHash(), which then places it instead), IsEqual, IsLess and
// IsGreater against another key, where a.IsGreater(b) exactly when
// b.IsLess(a) and exactly one of the three holds for any two keys.
//
// Insertions are serialised by the set's lock, so two threads inserting the same key
// leave one element. Lookups, iteration, MakeVector, loading and destruction take no
// lock: a set is filled by one thread at a time and made a vector once filling is over.
//
// Allocation failures throw ZOKAException; the set keeps what it held before.
template <class Element, class Key = Element>
class TKeySet {
 public:
  static constexpr int kInitialBucketCount = 128;
  // Array-mode lookups bisect from this many elements on.
  static constexpr int kBisectionThreshold = 20;

  TKeySet() = default;
  TKeySet(const TKeySet&) = delete;
  TKeySet& operator=(const TKeySet&) = delete;
  virtual ~TKeySet() { ClearAll(); }

  // The element whose key equals `key`, or null. In array mode *index becomes the
  // element's position (-1 when absent); in hash mode it is always -1. `index` may be
  // null.
  virtual Element* Find(const Key& key, int* index) { return FindImpl(key, index); }
  virtual Element* FindElement(const Key& key) { return FindImpl(key, nullptr); }
  // Copies the element with that key into `out` and returns 1, or returns 0.
  virtual int FindCopy(const Key& key, Element& out) {
    const Element* e = FindImpl(key, nullptr);
    if (e == nullptr) return 0;
    keyset_detail::CopyElement(out, *e);
    return 1;
  }

  // Adds a copy of `element` and returns it, or returns null (changing nothing) when an
  // element with an equal key is already present. Switches an array-mode set to hash
  // mode first.
  Element* Insert(const Element& element) {
    const Key& key = KeyOf(element);
    std::lock_guard<std::mutex> guard(lock_);
    if (FindImpl(key, nullptr) != nullptr) return nullptr;
    if (!buckets_) {
      int buckets = bucketCount_;
      std::unique_ptr<Node*[]> table = MakeHashTable(vector_.get(), count_, buckets);
      buckets_ = std::move(table);
      bucketCount_ = buckets;
      vector_.reset();
      index_.reset();
    }
    Element* added = HashInsert(element, buckets_.get(), static_cast<std::uint32_t>(bucketCount_));
    if (added != nullptr) {
      ++count_;
      changed_ = true;
    }
    return added;
  }

  // Turns a hash-mode set into a vector in the key order. In array mode, or with no
  // elements, it changes nothing. Returns 0.
  int MakeVector() {
    if (!buckets_ || count_ == 0) return 0;
    std::vector<const Element*> order;
    std::unique_ptr<Element[]> vector;
    try {
      order.reserve(static_cast<std::size_t>(count_));
      vector = std::make_unique<Element[]>(static_cast<std::size_t>(count_));
    } catch (const std::bad_alloc&) {
      throw ZOKAException(keyset_messages::kMakeVectorFailure);
    }
    bool stepBack = false;
    for (int b = 0; b < bucketCount_; ++b) {
      for (const Node* n = buckets_[static_cast<std::size_t>(b)]; n != nullptr; n = n->next) {
        if (!order.empty() && KeyOf(n->element).IsLess(KeyOf(*order.back()))) stepBack = true;
        order.push_back(&n->element);
      }
    }
    if (stepBack) {
      std::sort(order.begin(), order.end(),
                [](const Element* a, const Element* b) { return KeyOf(*a).IsLess(KeyOf(*b)); });
    }
    try {
      for (std::size_t i = 0; i < order.size(); ++i) keyset_detail::CopyElement(vector[i], *order[i]);
    } catch (const std::bad_alloc&) {
      throw ZOKAException(keyset_messages::kMakeVectorFailure);
    }
    FreeChains(buckets_.get(), bucketCount_);
    buckets_.reset();
    vector_ = std::move(vector);
    BuildIndex();
    return 0;
  }

  bool IsHashMode() const noexcept { return buckets_ != nullptr; }
  int GetCount() const noexcept { return count_; }
  int GetBucketCount() const noexcept { return bucketCount_; }
  // Sets the bucket count the next switch to hash mode starts from; ignored in hash mode.
  void SetBucketCount(int buckets) noexcept {
    if (!buckets_) bucketCount_ = std::max(buckets, 1);
  }
  // Set by every insertion, cleared by loading.
  bool IsChanged() const noexcept { return changed_; }

  // Element i of the vector; null in hash mode, without a vector, or when i is outside
  // 0..count-1.
  Element* GetAt(int i) noexcept {
    return (vector_ && i >= 0 && i < count_) ? &vector_[static_cast<std::size_t>(i)] : nullptr;
  }
  const Element* GetAt(int i) const noexcept {
    return (vector_ && i >= 0 && i < count_) ? &vector_[static_cast<std::size_t>(i)] : nullptr;
  }

  // Calls f(element) for every element: in vector order in array mode, bucket by bucket
  // and each chain from its head in hash mode.
  template <class F>
  void ForEach(F&& f) const {
    if (buckets_) {
      for (int b = 0; b < bucketCount_; ++b) {
        for (const Node* n = buckets_[static_cast<std::size_t>(b)]; n != nullptr; n = n->next) f(n->element);
      }
    } else if (vector_) {
      for (int i = 0; i < count_; ++i) f(vector_[static_cast<std::size_t>(i)]);
    }
  }
  template <class F>
  void ForEach(F&& f) {
    if (buckets_) {
      for (int b = 0; b < bucketCount_; ++b) {
        for (Node* n = buckets_[static_cast<std::size_t>(b)]; n != nullptr; n = n->next) f(n->element);
      }
    } else if (vector_) {
      for (int i = 0; i < count_; ++i) f(vector_[static_cast<std::size_t>(i)]);
    }
  }

  // Drops every element; the set is in array mode with no vector. The bucket count stays.
  void Clear() noexcept { ClearAll(); }

  // Exchanges the content of two sets (not their locks).
  void Swap(TKeySet& other) noexcept {
    std::swap(buckets_, other.buckets_);
    std::swap(vector_, other.vector_);
    std::swap(count_, other.count_);
    std::swap(bucketCount_, other.bucketCount_);
    std::swap(changed_, other.changed_);
    std::swap(index_, other.index_);
    std::swap(indexMask_, other.indexMask_);
  }

  // The saved form: int32 count, int32 bucket count, then every element in vector order
  // in its own saved form. Storing makes a hash-mode set a vector first.
  void Serialize(ArchiveWriter& out) {
    MakeVector();
    out.WriteInt32(count_);
    out.WriteInt32(bucketCount_);
    for (int i = 0; i < count_; ++i) vector_[static_cast<std::size_t>(i)].Serialize(out);
  }
  // Loads a saved set in place of the content; the set ends in array mode with the
  // changed flag clear. A count that the bytes left cannot hold, a bucket count below 1
  // or beyond what a set of that size could have made, and elements out of order or
  // repeated throw ArchiveError; so does a truncated form. On any failure the set keeps
  // what it held.
  void Serialize(ArchiveReader& in) {
    const std::uint64_t start = in.Position();
    const std::int32_t count = in.ReadInt32();
    const std::int32_t buckets = in.ReadInt32();
    if (count < 0) throw ArchiveError(keyset_messages::kBadElementCount, start);
    if (buckets < 1 || buckets > std::max(kMaxLoadedBuckets, count)) {
      throw ArchiveError(keyset_messages::kBadBucketCount, start + 4);
    }
    in.RequireElements(static_cast<std::uint64_t>(count), keyset_detail::MinimumSavedBytes<Element>(),
                       "keyed set elements");
    std::unique_ptr<Element[]> vector;
    if (count > 0) {
      try {
        vector = std::make_unique<Element[]>(static_cast<std::size_t>(count));
      } catch (const std::bad_alloc&) {
        throw ZOKAException(keyset_messages::kMakeVectorFailure);
      }
    }
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint64_t at = in.Position();
      vector[static_cast<std::size_t>(i)].Serialize(in);
      // Lookups bisect the vector, so a vector out of order would lose elements.
      if (i > 0 && !KeyOf(vector[static_cast<std::size_t>(i - 1)]).IsLess(KeyOf(vector[static_cast<std::size_t>(i)]))) {
        throw ArchiveError(keyset_messages::kElementsOutOfOrder, at);
      }
    }
    ClearAll();
    vector_ = std::move(vector);
    count_ = count;
    bucketCount_ = buckets;
    changed_ = false;
    BuildIndex();
  }

 private:
  // The largest bucket count a loaded set may carry unless it holds more elements than
  // that: what the value tally's own set-up can ask for.
  static constexpr std::int32_t kMaxLoadedBuckets = 1'048'576;

  struct Node {
    Element element;
    Node* next = nullptr;
  };

  static const Key& KeyOf(const Element& e) { return KeySetKeyAccess<Element, Key>::Of(e); }

  static std::uint32_t BucketIndex(const Key& key, std::uint32_t buckets) {
    if constexpr (requires { key.GetBucketHash(); }) {
      // Already mixed by the key: map it onto the buckets directly.
      return static_cast<std::uint32_t>((static_cast<std::uint64_t>(key.GetBucketHash()) * buckets) >> 32);
    } else {
      return keyset_detail::BucketOf(keyset_detail::Magnitude(key.GetHash()), buckets);
    }
  }

  Element* FindImpl(const Key& key, int* index) const {
    if (index != nullptr) *index = -1;
    if (buckets_) {
      const Node* n = buckets_[BucketIndex(key, static_cast<std::uint32_t>(bucketCount_))];
      if constexpr (requires { key.GetBucketHash(); }) {
        // Keys that place by their own hash: a differing hash rules a key out without
        // comparing values, so the chain is scanned for an equal key.
        const auto hash = key.GetBucketHash();
        for (; n != nullptr; n = n->next) {
          const Key& other = KeyOf(n->element);
          if (other.GetBucketHash() == hash && key.IsEqual(other)) return const_cast<Element*>(&n->element);
        }
        return nullptr;
      } else {
        while (n != nullptr && key.IsGreater(KeyOf(n->element))) n = n->next;
        if (n != nullptr && key.IsEqual(KeyOf(n->element))) return const_cast<Element*>(&n->element);
        return nullptr;
      }
    }
    if (!vector_ || count_ == 0) return nullptr;
    const Element* v = vector_.get();
    if constexpr (kIndexed) {
      if (index_) {
        const std::uint32_t hash = key.GetBucketHash();
        for (std::uint32_t slot = hash & indexMask_;; slot = (slot + 1) & indexMask_) {
          const std::int32_t i = index_[slot];
          if (i < 0) return nullptr;
          const Key& other = KeyOf(v[i]);
          if (other.GetBucketHash() == hash && key.IsEqual(other)) {
            if (index != nullptr) *index = i;
            return const_cast<Element*>(&v[i]);
          }
        }
      }
    }
    if (count_ < kBisectionThreshold) {
      for (int i = 0; i < count_; ++i) {
        if (key.IsEqual(KeyOf(v[i]))) {
          if (index != nullptr) *index = i;
          return const_cast<Element*>(&v[i]);
        }
      }
      return nullptr;
    }
    // Bisection for the first element not less than the key. The range halves on every
    // step whatever the comparison gives, so the step compiles without a branch on it:
    // lookups run once per record, and a mispredicted branch per step would cost more
    // than the comparisons.
    const Element* base = v;
    int n = count_;
    while (n > 1) {
      const int half = n / 2;
      base = KeyOf(base[half]).IsLess(key) ? base + half : base;
      n -= half;
    }
    const int at = static_cast<int>(base - v) + (KeyOf(*base).IsLess(key) ? 1 : 0);
    if (at < count_ && key.IsEqual(KeyOf(v[at]))) {
      if (index != nullptr) *index = at;
      return const_cast<Element*>(&v[at]);
    }
    return nullptr;
  }

  // A new element copied from `element`, linked into its chain at its place in the key
  // order; null when an equal key is already in the chain.
  static Element* HashInsert(const Element& element, Node** table, std::uint32_t buckets) {
    const Key& key = KeyOf(element);
    Node*& head = table[BucketIndex(key, buckets)];
    Node* before = nullptr;  // insert after this node, or at the head when null
    if (head != nullptr && !KeyOf(head->element).IsGreater(key)) {
      if (KeyOf(head->element).IsEqual(key)) return nullptr;
      before = head;
      while (before->next != nullptr && key.IsGreater(KeyOf(before->next->element))) before = before->next;
      if (before->next != nullptr && KeyOf(before->next->element).IsEqual(key)) return nullptr;
    }
    Node* node;
    try {
      auto made = std::make_unique<Node>();
      keyset_detail::CopyElement(made->element, element);
      node = made.release();
    } catch (const std::bad_alloc&) {
      throw ZOKAException(keyset_messages::kHashInsertFailure);
    }
    if (before == nullptr) {
      node->next = head;
      head = node;
    } else {
      node->next = before->next;
      before->next = node;
    }
    return &node->element;
  }

  // A new bucket table holding copies of the n elements of `vector`. `buckets` is the
  // bucket count to use; when the set has no table yet it first grows to the largest of
  // itself, 128 and n/10. On failure nothing of the set has changed.
  std::unique_ptr<Node*[]> MakeHashTable(const Element* vector, int n, int& buckets) const {
    if (!buckets_) buckets = std::max({buckets, kInitialBucketCount, n / 10});
    std::unique_ptr<Node*[]> table;
    try {
      table = std::make_unique<Node*[]>(static_cast<std::size_t>(buckets));  // all heads null
    } catch (const std::bad_alloc&) {
      throw ZOKAException(keyset_messages::kMakeHashTableFailure);
    }
    try {
      for (int i = 0; i < n; ++i) HashInsert(vector[i], table.get(), static_cast<std::uint32_t>(buckets));
    } catch (...) {
      FreeChains(table.get(), buckets);
      throw;
    }
    return table;
  }

  static void FreeChains(Node** table, int buckets) noexcept {
    for (int b = 0; b < buckets; ++b) {
      Node* n = table[b];
      while (n != nullptr) {
        Node* next = n->next;
        delete n;
        n = next;
      }
      table[b] = nullptr;
    }
  }

  void ClearAll() noexcept {
    if (buckets_) FreeChains(buckets_.get(), bucketCount_);
    buckets_.reset();
    vector_.reset();
    index_.reset();
    count_ = 0;
  }

  // Keys that carry a well-mixed hash of their own get an index over the vector: an
  // open-addressing table from that hash to the element's position. A bisection over a
  // large vector is a chain of dependent reads, one per halving; the index needs one or
  // two. It answers exactly what the bisection would. Without memory for it the set
  // simply bisects.
  void BuildIndex() noexcept {
    index_.reset();
    indexMask_ = 0;
    if constexpr (kIndexed) {
      if (count_ < kBisectionThreshold) return;
      const std::uint32_t size = std::bit_ceil(static_cast<std::uint32_t>(count_) * 2u);
      std::unique_ptr<std::int32_t[]> table(new (std::nothrow) std::int32_t[size]);
      if (!table) return;
      std::fill_n(table.get(), size, -1);
      const std::uint32_t mask = size - 1;
      for (int i = 0; i < count_; ++i) {
        std::uint32_t slot = KeyOf(vector_[static_cast<std::size_t>(i)]).GetBucketHash() & mask;
        while (table[slot] >= 0) slot = (slot + 1) & mask;
        table[slot] = i;
      }
      index_ = std::move(table);
      indexMask_ = mask;
    }
  }

  static constexpr bool kIndexed = requires(const Key& k) { k.GetBucketHash(); };

  std::unique_ptr<Node*[]> buckets_;   // null in array mode
  std::mutex lock_;                    // serialises insertions
  std::unique_ptr<Element[]> vector_;  // null in hash mode and before the first fill
  int count_ = 0;
  int bucketCount_ = kInitialBucketCount;
  bool changed_ = false;
  std::unique_ptr<std::int32_t[]> index_;  // see BuildIndex; null when there is none
  std::uint32_t indexMask_ = 0;
};

// The key of one cell of a cross-classified tally, with the cell's payload: k values
// (first most significant), the number of observations and the sum of their weights.
//
// Values are stored canonically, so that keys that compare equal also hash alike: -0.0
// becomes 0.0 and NaN becomes the missing value DBL_MAX. Keys compare lexicographically.
//
// Two hashes are computed whenever the values are set. GetHash, the one the saved form
// carries, is the XOR of the low and high 32-bit halves of every value's IEEE
// representation, made non-negative (the most negative int stays as it is). Being an XOR
// of the values it ignores their order, and whole numbers differ only in a few bits, so
// many keys of a cross-classification share it; the set places keys by GetBucketHash,
// which mixes every value in turn, so that chains stay short.
class CCellKey {
 public:
  // int32 k, int32 hash, int32 count, float64 weight sum.
  static constexpr std::uint64_t kMinimumSavedBytes = 20;

  CCellKey() = default;
  CCellKey(const CCellKey& other) { CopyFrom(other); }
  CCellKey& operator=(const CCellKey& other) {
    CopyFrom(other);
    return *this;
  }
  CCellKey(CCellKey&& other) noexcept { TakeFrom(other); }
  CCellKey& operator=(CCellKey&& other) noexcept {
    if (this != &other) TakeFrom(other);
    return *this;
  }
  ~CCellKey() = default;

  // Copies k values (canonically) and recomputes the hashes; count and weight stay.
  void SetValues(const double* values, int k);
  // Copies the values, the count and the weight sum.
  void CopyFrom(const CCellKey& other);
  void AddObservation(double weight) noexcept {
    ++count_;
    weight_ += weight;
  }
  void SetCell(int count, double weight) noexcept {
    count_ = count;
    weight_ = weight;
  }

  const double* GetValues() const noexcept { return length_ <= kInlineValues ? inline_ : heap_.get(); }
  int GetLength() const noexcept { return length_; }
  std::int32_t GetHash() const noexcept { return hash_; }
  std::uint32_t GetBucketHash() const noexcept { return bucketHash_; }
  double GetWeight() const noexcept { return weight_; }
  int GetCount() const noexcept { return count_; }

  // Lexicographic comparison over this key's length (all keys of one set share it; a
  // shorter other key orders before this one once its values run out).
  bool IsEqual(const CCellKey& other) const noexcept {
    if (length_ != other.length_) return false;
    const double* a = GetValues();
    const double* b = other.GetValues();
    bool equal = true;
    for (int i = 0; i < length_; ++i) equal &= a[i] == b[i];
    return equal;
  }
  bool IsLess(const CCellKey& other) const noexcept {
    if (length_ != other.length_ || length_ == 0) return Compare(other) < 0;
    // Equal lengths (every key of a set): skip the equal leading values, then one
    // comparison decides.
    const double* a = GetValues();
    const double* b = other.GetValues();
    int i = 0;
    while (i < length_ - 1 && a[i] == b[i]) ++i;
    return a[i] < b[i];
  }
  bool IsGreater(const CCellKey& other) const noexcept { return Compare(other) > 0; }

  // Saved form: int32 k, int32 hash, int32 count, float64 weight sum, k float64 values.
  // Loading recomputes the hashes from the values rather than trusting the stored one,
  // and throws ArchiveError for a negative k or count, or a k the bytes left cannot hold.
  void Serialize(ArchiveWriter& out) const;
  void Serialize(ArchiveReader& in);

 private:
  // Keys of up to this many values keep them inside the key: lookups then compare
  // without following a pointer.
  static constexpr int kInlineValues = 4;

  double* Storage(int k) {
    if (k <= kInlineValues) return inline_;
    return GrowHeap(k);
  }
  double* GrowHeap(int k);
  void TakeFrom(CCellKey& other) noexcept;

  int Compare(const CCellKey& other) const noexcept {
    const int n = length_;
    const int m = other.length_;
    const int common = n < m ? n : m;
    const double* a = GetValues();
    const double* b = other.GetValues();
    for (int i = 0; i < common; ++i) {
      if (a[i] < b[i]) return -1;
      if (b[i] < a[i]) return 1;
    }
    return n == m ? 0 : (n < m ? -1 : 1);
  }

  double weight_ = 0;
  int count_ = 0;
  std::int32_t hash_ = 0;
  std::uint32_t bucketHash_ = 0;
  int length_ = 0;
  double inline_[kInlineValues] = {};
  std::unique_ptr<double[]> heap_;  // the values when there are more than fit inside
  int heapCapacity_ = 0;
};

// A small array of distinct doubles with a fixed capacity, sorted once filled and then
// searched by bisection. Values compare in the total order of CompareDoubleValues
// (-0.0 equals 0.0, NaN equals NaN and sorts last).
class CSortedValueArray {
 public:
  CSortedValueArray() = default;
  explicit CSortedValueArray(int n) { Init(n); }
  virtual ~CSortedValueArray() = default;

  // Room for n values (none for n below 1), count 0.
  virtual void Init(int n);
  // When the array is full, returns -1 and changes nothing (even for a value already
  // held). Otherwise appends the value unless an equal one is present and returns the
  // count after the call.
  virtual int Add(double value);
  // Sorts the values in ascending order; returns 0.
  virtual int Sort();
  // Index of an equal value, or -1 (the values must have been sorted).
  virtual int Find(double value) const;
  // The value at index i, which the caller keeps below the count.
  virtual double GetAt(int i) const { return values_[static_cast<std::size_t>(i)]; }
  virtual int GetCount() const { return count_; }
  int GetCapacity() const { return static_cast<int>(values_.size()); }

 private:
  int count_ = 0;
  std::vector<double> values_;
};

}  // namespace qv
