/*
 * Builds, copies, moves and saves the cell keys that keyed sets look up by hash, and keeps a small
 * sorted array of distinct doubles. Setting a key's values canonicalises them and derives both
 * hashes in one pass; copies and moves carry those results along, while loading goes through the
 * same pass again. The value array has to be filled first, then sorted, and only then searched.
 */
#include "data/database/KeySet.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "data/store/Comparators.h"

namespace qv {

namespace {

// The absolute value of a folded hash; the most negative int has none and stays.
std::int32_t NonNegative(std::uint32_t folded) noexcept {
  const auto h = static_cast<std::int32_t>(folded);
  return h < 0 && h != INT32_MIN ? -h : h;
}

}  // namespace

// The old contents are not carried over, so a caller must rewrite every value. Capacity never
// shrinks here, and a failed allocation leaves the old buffer in place.
double* CCellKey::GrowHeap(int k) {
  if (heapCapacity_ < k) {
    heap_ = std::make_unique<double[]>(static_cast<std::size_t>(k));
    heapCapacity_ = k;
  }
  return heap_.get();
}

void CCellKey::SetValues(const double* values, int k) {
  if (k < 0) k = 0;
  double* out = Storage(k);
  std::uint32_t folded = 0;
  std::uint64_t mixed = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < k; ++i) {
    const double v = CanonicalKeyValue(values[i]);
    out[i] = v;
    const auto bits = std::bit_cast<std::uint64_t>(v);
    // XOR ignores order: (1, 2) and (2, 1) both fold to 0x7FF00000, and (1, 1) folds to 0 just as
    // (2, 2) does.
    folded ^= static_cast<std::uint32_t>(bits) ^ static_cast<std::uint32_t>(bits >> 32);
    // Rotating the running state before each value makes position count, so swapped values
    // normally mix differently.
    mixed = (std::rotl(mixed, 23) ^ bits) * 0xBF58476D1CE4E5B9u;
  }
  // A final avalanche, so that low and high bits alike depend on every value (whole
  // numbers differ only in the top bits of their representation).
  mixed ^= mixed >> 31;
  mixed *= 0x94D049BB133111EBu;
  mixed ^= mixed >> 29;
  length_ = k;
  hash_ = NonNegative(folded);
  bucketHash_ = static_cast<std::uint32_t>(mixed);
}

void CCellKey::CopyFrom(const CCellKey& other) {
  if (this != &other) {
    double* out = Storage(other.length_);
    std::copy_n(other.GetValues(), other.length_, out);
    length_ = other.length_;
    hash_ = other.hash_;
    bucketHash_ = other.bucketHash_;
  }
  count_ = other.count_;
  weight_ = other.weight_;
}

void CCellKey::TakeFrom(CCellKey& other) noexcept {
  weight_ = other.weight_;
  count_ = other.count_;
  hash_ = other.hash_;
  bucketHash_ = other.bucketHash_;
  length_ = other.length_;
  std::copy_n(other.inline_, kInlineValues, inline_);
  heap_ = std::move(other.heap_);
  heapCapacity_ = other.heapCapacity_;
  // With length 0 the source reads its inline storage instead of the moved-out heap, and capacity
  // 0 makes it allocate again on reuse.
  other.heapCapacity_ = 0;
  other.length_ = 0;
}

void CCellKey::Serialize(ArchiveWriter& out) const {
  out.WriteInt32(GetLength());
  out.WriteInt32(hash_);
  out.WriteInt32(count_);
  out.WriteFloat64(weight_);
  const double* values = GetValues();
  for (int i = 0; i < length_; ++i) out.WriteFloat64(values[i]);
}

void CCellKey::Serialize(ArchiveReader& in) {
  const std::uint64_t start = in.Position();
  const std::int32_t k = in.ReadInt32();
  in.ReadInt32();  // the stored hash: recomputed from the values below
  const std::int32_t count = in.ReadInt32();
  const double weight = in.ReadFloat64();
  if (k < 0) throw ArchiveError("cell key: negative number of values", start);
  if (count < 0) throw ArchiveError("cell key: negative observation count", start + 8);
  // Checked before the vector is sized, so a corrupt count cannot trigger a huge allocation.
  in.RequireElements(static_cast<std::uint64_t>(k), 8, "cell key values");
  std::vector<double> values(static_cast<std::size_t>(k));
  for (double& v : values) v = in.ReadFloat64();
  // The key changes only after every value was read, so a truncated input leaves it intact.
  SetValues(values.data(), k);
  count_ = count;
  weight_ = weight;
}

void CSortedValueArray::Init(int n) {
  values_.assign(static_cast<std::size_t>(n < 0 ? 0 : n), 0.0);
  count_ = 0;
}

int CSortedValueArray::Add(double value) {
  if (count_ >= GetCapacity()) return -1;
  for (int i = 0; i < count_; ++i) {
    if (CompareDoubleValues(values_[static_cast<std::size_t>(i)], value) == 0) return count_;
  }
  values_[static_cast<std::size_t>(count_++)] = value;
  // A duplicate gives the unchanged count: adding 5 twice to an empty array returns 1 both times.
  return count_;
}

int CSortedValueArray::Sort() {
  // Only the filled part is sorted; the unused slots hold zeros that would otherwise mix in.
  std::sort(values_.begin(), values_.begin() + count_,
            [](double a, double b) { return CompareDoubleValues(a, b) < 0; });
  return 0;
}

int CSortedValueArray::Find(double value) const {
  int lo = 0;
  // An empty array starts with hi at -1 and skips the loop. Searching 5 in {1, 3, 5, 7} probes
  // index 1, then finds it at 2.
  int hi = count_ - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = CompareDoubleValues(value, values_[static_cast<std::size_t>(mid)]);
    if (c == 0) return mid;
    if (c < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return -1;
}

}  // namespace qv
