#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/items/Subtest.h"

namespace qv {

class ArchiveReader;
class ArchiveWriter;
class AttributeValue;
class ParseLog;

// A map from 32-bit unsigned ids to objects it owns, laid out so that its iteration
// order is the order in which tests, subtests and id pairs have always been saved and
// listed: 17 buckets, a key's bucket (key / 16) mod 17, a new entry at the head of its
// bucket's chain; iteration runs bucket 0 to 16, each chain from its head (the entry
// added last first). Storing under a key already present replaces the object in place.
template <class T>
class IdBucketMap {
 public:
  static constexpr std::size_t kBucketCount = 17;
  static constexpr std::size_t BucketOf(std::uint32_t key) { return (key >> 4) % kBucketCount; }

  // A place in the iteration; a null position ends it.
  struct Position {
    std::size_t bucket = kBucketCount;
    std::size_t index = 0;  // from the head of the chain
    explicit operator bool() const { return bucket < kBucketCount; }
  };

  IdBucketMap() = default;
  IdBucketMap(const IdBucketMap&) = delete;
  IdBucketMap& operator=(const IdBucketMap&) = delete;
  IdBucketMap(IdBucketMap&&) noexcept = default;
  IdBucketMap& operator=(IdBucketMap&&) noexcept = default;
  ~IdBucketMap() = default;

  int GetCount() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  T* Lookup(std::uint32_t key) const {
    for (const Entry& e : buckets_[BucketOf(key)]) {
      if (e.key == key) return e.value.get();
    }
    return nullptr;
  }

  // Stores the object under the key; an object stored there before is deleted.
  void SetAt(std::uint32_t key, std::unique_ptr<T> value) {
    auto& chain = buckets_[BucketOf(key)];
    for (Entry& e : chain) {
      if (e.key == key) {
        e.value = std::move(value);
        return;
      }
    }
    chain.push_back(Entry{key, std::move(value)});
    ++count_;
  }

  // Stores the object as the oldest entry of its key's chain (or in place, when the key
  // is present). Readers of saved maps add entries this way, in file order, so that the
  // iteration order, and so the next save, is the one the file was written in.
  void SetAtOldest(std::uint32_t key, std::unique_ptr<T> value) {
    auto& chain = buckets_[BucketOf(key)];
    for (Entry& e : chain) {
      if (e.key == key) {
        e.value = std::move(value);
        return;
      }
    }
    chain.insert(chain.begin(), Entry{key, std::move(value)});
    ++count_;
  }

  // Takes the object out of the map and hands it to the caller; null when absent.
  std::unique_ptr<T> Take(std::uint32_t key) {
    auto& chain = buckets_[BucketOf(key)];
    for (auto it = chain.begin(); it != chain.end(); ++it) {
      if (it->key == key) {
        std::unique_ptr<T> value = std::move(it->value);
        chain.erase(it);
        --count_;
        return value;
      }
    }
    return nullptr;
  }

  // Removes and deletes the key's object; false when there is none.
  bool RemoveKey(std::uint32_t key) { return Take(key) != nullptr; }

  void RemoveAll() {
    for (auto& chain : buckets_) chain.clear();
    count_ = 0;
  }

  Position GetStartPosition() const { return Normalise(Position{0, 0}); }
  // The entry at the position; the position moves on (to null after the last).
  void GetNextAssoc(Position& position, std::uint32_t& key, T*& value) const {
    position = Normalise(position);
    if (!position) {
      value = nullptr;
      return;
    }
    const auto& chain = buckets_[position.bucket];
    const Entry& e = chain[chain.size() - 1 - position.index];
    key = e.key;
    value = e.value.get();
    ++position.index;
    position = Normalise(position);
  }

  // Calls f(key, object) for every entry in iteration order.
  template <class F>
  void ForEach(F&& f) const {
    for (const auto& chain : buckets_) {
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) f(it->key, *it->value);
    }
  }

 private:
  struct Entry {
    std::uint32_t key;
    std::unique_ptr<T> value;
  };
  // Each chain is kept oldest first, so the head of a chain is its back.
  using Chain = std::vector<Entry>;

  Position Normalise(Position p) const {
    while (p.bucket < kBucketCount && p.index >= buckets_[p.bucket].size()) {
      ++p.bucket;
      p.index = 0;
    }
    return p;
  }

  std::array<Chain, kBucketCount> buckets_;
  int count_ = 0;
};

// A test of the assessment: an id and a name, a reporting scale (scale and location),
// cut scores, and the subtests it owns, keyed by subtest id.
class CTest {
 public:
  using SubtestMap = IdBucketMap<CSubtest>;

  // No name, id -1, scale 1, location 0, no cut scores, no subtests.
  CTest() = default;
  // The source's scale, location, cut scores, name (as GetName gives it) and id; no
  // subtests: the caller adds copies of those it wants.
  CTest(const CTest& other);
  CTest& operator=(const CTest&) = delete;
  virtual ~CTest() = default;

  int GetId() const { return id_; }
  void SetId(int id) { id_ = id; }
  // The name; an unnamed test is first named "Test <id>", which it then keeps.
  std::string GetName();
  // The name GetName would give, without naming the test.
  std::string GetDisplayName() const;
  void SetName(std::string_view name) { name_ = name; }
  // True when the stored name equals the text once every blank is removed from both,
  // ignoring case. An empty name is compared as it is.
  bool NameIs(std::string_view text) const;

  float GetScale() const { return scale_; }
  void SetScale(float scale) { scale_ = scale; }
  float GetLocation() const { return location_; }
  void SetLocation(float location) { location_ = location; }
  int GetCutscoreCount() const { return static_cast<int>(cutscores_.size()); }
  const std::vector<double>& GetCutscores() const { return cutscores_; }

  // Applies one dictionary statement: ID, SCALE, LOCATION, CUTSCORES; other tags are
  // ignored. Always true.
  bool SetProperty(const AttributeValue& token);

  SubtestMap& Subtests() { return subtests_; }
  const SubtestMap& Subtests() const { return subtests_; }
  CSubtest* FindSubtest(int id) const { return subtests_.Lookup(static_cast<std::uint32_t>(id)); }
  // The first subtest, in map order, whose name matches (CSubtest::NameIs); null if none.
  CSubtest* FindSubtestByName(std::string_view name) const;
  // Stores the subtest under its id, deleting a subtest stored there before.
  void SetSubtest(std::unique_ptr<CSubtest> subtest);
  // The smallest id from 1 to 999 under which no subtest is stored; -1 when all are.
  int GetFreeSubtestId() const;

  // Writes "<T" and the name, " has zero Subtests" when there are none, and a line for
  // every cut score more than five scale units from the location (or NaN). True when
  // it wrote anything after the name.
  bool Check(ParseLog& log);
  // test = "name" id = .. scale=.. location=.., the cut scores, then each subtest's
  // description on a line of its own.
  std::string GetDescription();

  // The saved form: the subtests (archive count, then key and subtest for each in map
  // order), id, location, name, scale, cut-score count and cut scores. Loading replaces
  // the fields and stores each subtest read under its key.
  void Serialize(ArchiveWriter& out) const;
  void Serialize(ArchiveReader& in);

 private:
  SubtestMap subtests_;
  std::string name_;
  float scale_ = 1.0f;
  float location_ = 0.0f;
  std::vector<double> cutscores_;
  int id_ = -1;
};

// The tests of an analysis database by test id, owned by the map. Its iteration order is
// the order in which the tests are saved.
class CTestMap : public IdBucketMap<CTest> {
 public:
  CTest* Find(int id) const { return Lookup(static_cast<std::uint32_t>(id)); }
  // The number of tests as an archive count, then the key and the test for each in map
  // order. Loading adds each test read under its key.
  void Serialize(ArchiveWriter& out) const;
  void Serialize(ArchiveReader& in);
};

// Pairs of texts by id: the module and the exported function that handle each context
// command a plug-in added to a procedure.
class CIdStringMap {
 public:
  // Stores the pair under the id, replacing a pair stored there before.
  void SetAt(std::uint32_t id, std::string_view first, std::string_view second);
  // Copies the id's pair into the outputs and returns true; false (outputs untouched)
  // when the id has none.
  bool Lookup(std::uint32_t id, std::string& first, std::string& second) const;
  // Removes the id's pair; nothing when there is none.
  void RemoveKey(std::uint32_t id);
  int GetCount() const { return pairs_.GetCount(); }

 private:
  struct Pair {
    std::string first;
    std::string second;
  };
  IdBucketMap<Pair> pairs_;
};

}  // namespace qv
