/*
 * Keeps one bit vector per group, with one bit per replicate, and answers how many replicates are
 * marked for one group, for both of two groups or for either. Setup sizes the vectors and Mark
 * fills them. The first CountFor then takes the counts of all groups at once through Recount and
 * later calls reuse them, whereas CountBoth reads the bits themselves for two different groups.
 */
#include "procedures/design/ReplicatePresenceIndex.h"

#include <bit>
#include <cstddef>

namespace qv {

ReplicatePresenceIndex::ReplicatePresenceIndex(int groups, int replicates) { Setup(groups, replicates); }

void ReplicatePresenceIndex::Setup(int groups, int replicates) {
  groups_ = groups > 0 ? groups : 0;
  replicates_ = replicates > 0 ? replicates : 0;
  bits_.assign(static_cast<std::size_t>(groups_), BitVector());
  for (BitVector& v : bits_) v.SetSize(static_cast<std::size_t>(replicates_));
  counts_.assign(static_cast<std::size_t>(groups_), 0);
}

void ReplicatePresenceIndex::Mark(int g, int r) {
  if (!InRange(g) || r < 0 || r >= replicates_) return;
  bits_[static_cast<std::size_t>(g)].Set(static_cast<std::size_t>(r), true);
}

bool ReplicatePresenceIndex::IsMarked(int g, int r) const {
  if (!InRange(g) || r < 0 || r >= replicates_) return false;
  return bits_[static_cast<std::size_t>(g)].Test(static_cast<std::size_t>(r));
}

void ReplicatePresenceIndex::Recount() {
  for (int g = 0; g < groups_; ++g) {
    counts_[static_cast<std::size_t>(g)] = static_cast<int>(bits_[static_cast<std::size_t>(g)].Count());
  }
  countsValid_ = true;
}

int ReplicatePresenceIndex::CountFor(int g) {
  if (!InRange(g)) return 0;
  if (!countsValid_) Recount();
  return counts_[static_cast<std::size_t>(g)];
}

int ReplicatePresenceIndex::CountBoth(int g, int h) {
  if (g == h) return CountFor(g);
  if (!InRange(g) || !InRange(h)) return 0;
  const std::uint8_t* a = bits_[static_cast<std::size_t>(g)].Bytes();
  const std::uint8_t* b = bits_[static_cast<std::size_t>(h)].Bytes();
  int both = 0;
  // Bits past the last replicate are never set, so whole bytes can be counted.
  const std::size_t bytes = (static_cast<std::size_t>(replicates_) + 7) / 8;
  // Only bits set in both groups survive the AND. With 10 replicates, (10 + 7) / 8 gives 2 bytes
  // to read.
  for (std::size_t i = 0; i < bytes; ++i) both += std::popcount(static_cast<std::uint8_t>(a[i] & b[i]));
  return both;
}

// The shared replicates are in both single counts, so they are taken off once: 5 and 4 marks with
// 2 shared give 7.
int ReplicatePresenceIndex::CountEither(int g, int h) { return CountFor(g) + CountFor(h) - CountBoth(g, h); }

void ReplicatePresenceIndex::Clear() {
  bits_.clear();
  counts_.clear();
  groups_ = 0;
  replicates_ = 0;
  countsValid_ = false;
}

}  // namespace qv
