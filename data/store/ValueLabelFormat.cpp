/*
 * Stores labels in two linked structures: bucket lists that fix the iteration order, and a hash
 * index from a value's key to its list position. Adding or removing an entry must change both, or
 * the index would miss entries or point at erased ones. New labels enter at the head of a bucket,
 * while copying and loading replay the iteration order and so append at the tail.
 */
#include "data/store/ValueLabelFormat.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "platform/Archive.h"

namespace qv {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Smallest element size of a saved entry: an 8-byte value and a 1-byte empty string.
constexpr std::uint64_t kMinSavedEntryBytes = 9;

}  // namespace

ValueLabelFormat::ValueLabelFormat(const ValueLabelFormat& other) : name_(other.name_) {
  other.ForEach([this](double value, const std::string& label) { EnterAtTail(value, label); });
}

ValueLabelFormat& ValueLabelFormat::operator=(const ValueLabelFormat& other) {
  if (this == &other) return *this;
  name_ = other.name_;
  other.ForEach([this](double value, const std::string& label) { EnterAtTail(value, label); });
  return *this;
}

bool ValueLabelFormat::NameEquals(std::string_view text) const {
  std::size_t i = 0;
  std::size_t j = 0;
  for (;;) {
    while (i < name_.size() && IsBlank(name_[i])) ++i;
    while (j < text.size() && IsBlank(text[j])) ++j;
    // Both positions are past any blanks here, so the names match only if both run out together:
    // "Yes No" equals "yesno ", but not "yesnot".
    if (i == name_.size() || j == text.size()) return i == name_.size() && j == text.size();
    if (LowerAscii(name_[i]) != LowerAscii(text[j])) return false;
    ++i;
    ++j;
  }
}

// For example, 37 gives 37 >> 4 = 2, and 300 gives 18 % 17 = 1. -1 becomes 0xFFFFFFFF, shifts to
// 268435455 and lands in bucket 15.
std::size_t ValueLabelFormat::BucketOf(double value) {
  // 2^63: the first magnitude whose integer part no longer fits a signed 64-bit number.
  constexpr double kLimit = 9223372036854775808.0;
  // Converting a double outside the 64-bit range is undefined, so this test must precede the cast;
  // the negated form also catches NaN, whose comparisons are false.
  if (!(std::fabs(value) < kLimit)) return 0;  // also NaN
  const auto whole = static_cast<std::int64_t>(value);
  const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole));
  return (low >> 4) % kBucketCount;
}

std::uint64_t ValueLabelFormat::KeyOf(double value) {
  if (std::isnan(value)) return std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN());
  // -0 compares equal to 0 but has its sign bit set, so its raw bits would give a second key.
  if (value == 0) return 0;
  return std::bit_cast<std::uint64_t>(value);
}

// Small whole numbers differ only in the high bits of a double (1.0 is 0x3FF0000000000000), so the
// shifts bring those bits down between the multiplications.
std::size_t ValueLabelFormat::KeyHash::operator()(std::uint64_t key) const noexcept {
  // The finaliser of SplitMix64: every bit of the key reaches every bit of the hash.
  key ^= key >> 30;
  key *= 0xBF58476D1CE4E5B9u;
  key ^= key >> 27;
  key *= 0x94D049BB133111EBu;
  key ^= key >> 31;
  return static_cast<std::size_t>(key);
}

ValueLabelFormat::Entry* ValueLabelFormat::Find(double value) {
  const auto it = index_.find(KeyOf(value));
  return it == index_.end() ? nullptr : &*it->second;
}

const ValueLabelFormat::Entry* ValueLabelFormat::Find(double value) const {
  const auto it = index_.find(KeyOf(value));
  return it == index_.end() ? nullptr : &*it->second;
}

const std::string* ValueLabelFormat::Lookup(double value) const {
  const Entry* e = Find(value);
  return e ? &e->label : nullptr;
}

bool ValueLabelFormat::SetLabel(double value, std::string_view label, bool overwrite) {
  if (Find(value) != nullptr) {
    if (!overwrite) return false;
    // The old entry must go first: emplace leaves an existing key unchanged, so the index would
    // keep pointing at the old entry.
    RemoveLabel(value);
  }
  Chain& chain = buckets_[BucketOf(value)];
  chain.push_front(Entry{value, std::string(label)});
  index_.emplace(KeyOf(value), chain.begin());
  return true;
}

void ValueLabelFormat::RemoveLabel(double value) {
  const auto it = index_.find(KeyOf(value));
  if (it == index_.end()) return;
  // The list entry is erased while the index still holds its position. Values with equal keys
  // share a bucket, so 0 finds an entry made with -0.
  buckets_[BucketOf(value)].erase(it->second);
  index_.erase(it);
}

void ValueLabelFormat::EnterAtTail(double value, std::string_view label) {
  if (Entry* e = Find(value)) {
    // The entry keeps its place in the chain, unlike an overwrite through SetLabel, which moves it
    // to the head.
    e->label = label;
    return;
  }
  Chain& chain = buckets_[BucketOf(value)];
  chain.push_back(Entry{value, std::string(label)});
  index_.emplace(KeyOf(value), std::prev(chain.end()));
}

std::size_t ValueLabelFormat::GetCount() const { return index_.size(); }

std::vector<ValueLabelFormat::Entry> ValueLabelFormat::Entries() const {
  std::vector<Entry> out;
  out.reserve(GetCount());
  ForEach([&out](double value, const std::string& label) { out.push_back(Entry{value, label}); });
  return out;
}

void ValueLabelFormat::Save(ArchiveWriter& out) const {
  out.WriteCount(static_cast<std::uint32_t>(GetCount()));
  ForEach([&out](double value, const std::string& label) {
    out.WriteFloat64(value);
    out.WriteString(label);
  });
  out.WriteString(name_);
}

void ValueLabelFormat::Load(ArchiveReader& in) {
  for (Chain& chain : buckets_) chain.clear();
  index_.clear();
  const std::uint32_t count = in.ReadCount();
  in.RequireElements(count, kMinSavedEntryBytes, "value labels");
  for (std::uint32_t k = 0; k < count; ++k) {
    const double value = in.ReadFloat64();
    const std::string label = in.ReadString();
    // Entries arrive in iteration order, so entering them at the head would reverse each bucket.
    EnterAtTail(value, label);
  }
  name_ = in.ReadString();
}

}  // namespace qv
