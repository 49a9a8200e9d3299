#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv {

class ArchiveReader;
class ArchiveWriter;

// A named map from numeric values to label texts, such as the label of every code of a
// categorical variable. Several variables may share one format through its index in
// their metadata's format list.
//
// The map keeps the order that its saved form and every listing of labels follow:
// 17 buckets, the bucket of a value taken from its integer part, and within a bucket
// the entry added last first. Iteration runs bucket 0 to 16, newest entry first.
// Values are compared exactly (a NaN key matches a NaN key, so it cannot be entered
// twice; 0 and -0 are one value).
//
// That order puts all codes from 0 to 15 into one bucket, so values are not looked up
// through it: an index from each value (through a well-mixed hash) to its entry finds
// any label in constant time, whatever the codes.
class ValueLabelFormat {
 public:
  static constexpr std::size_t kBucketCount = 17;

  struct Entry {
    double value;
    std::string label;
  };

  ValueLabelFormat() = default;
  explicit ValueLabelFormat(std::string_view name) : name_(name) {}
  // Same name and entries, in the same iteration order.
  ValueLabelFormat(const ValueLabelFormat& other);
  // Takes the other's name and enters each of its entries, replacing the label of a
  // value this map already has; entries the other lacks stay.
  ValueLabelFormat& operator=(const ValueLabelFormat& other);
  ValueLabelFormat(ValueLabelFormat&&) noexcept = default;
  ValueLabelFormat& operator=(ValueLabelFormat&&) noexcept = default;
  ~ValueLabelFormat() = default;

  const std::string& GetName() const { return name_; }
  void SetName(std::string_view name) { name_ = name; }

  // True when the name equals the text once every blank is removed from both, ignoring
  // the case of letters.
  bool NameEquals(std::string_view text) const;

  // The label of the value, or null when it has none.
  const std::string* Lookup(double value) const;

  // Gives the value a label. A value that has a label already keeps it and the result is
  // false unless `overwrite` is set; otherwise the old entry goes and the new one is put
  // first in its bucket, and the result is true.
  bool SetLabel(double value, std::string_view label, bool overwrite);

  // Removes the value's entry; nothing when there is none.
  void RemoveLabel(double value);

  // Number of entries.
  std::size_t GetCount() const;

  // Calls f(value, label) for every entry in iteration order.
  template <class F>
  void ForEach(F&& f) const {
    for (const auto& chain : buckets_) {
      for (const Entry& e : chain) f(e.value, e.label);
    }
  }

  // Every entry in iteration order.
  std::vector<Entry> Entries() const;

  // The saved form: the number of entries as an archive count, every entry as an 8-byte
  // double and an archive string in iteration order, then the name. Loading replaces
  // the content; a value saved twice keeps the later label. A truncated or inconsistent
  // form throws ArchiveError.
  void Save(ArchiveWriter& out) const;
  void Load(ArchiveReader& in);

  // Bucket of a value: its integer part (truncated toward zero), low 32 bits as an
  // unsigned number, shifted right by 4, modulo 17. A value whose integer part does not
  // fit 64 bits (the missing values, infinities) or that is not a number has no integer
  // part: it goes to bucket 0, as the 64-bit conversion of the processor gives.
  static std::size_t BucketOf(double value);

 private:
  // Each chain is stored in iteration order, newest entry first.
  using Chain = std::list<Entry>;

  // The value's bits with its equal values made one: -0 as 0, every NaN as one NaN.
  static std::uint64_t KeyOf(double value);
  // Spreads keys that differ in a few bits (whole numbers) over the whole hash.
  struct KeyHash {
    std::size_t operator()(std::uint64_t key) const noexcept;
  };

  Entry* Find(double value);
  const Entry* Find(double value) const;
  // Enters an entry at the tail of its chain, or replaces the label in place when the
  // value is there; copying and loading use it so that iteration order is kept.
  void EnterAtTail(double value, std::string_view label);

  std::array<Chain, kBucketCount> buckets_;
  // Every entry by its value's key. Chains are lists, so entries stay where they are
  // while others come and go.
  std::unordered_map<std::uint64_t, Chain::iterator, KeyHash> index_;
  std::string name_;
};

}  // namespace qv
