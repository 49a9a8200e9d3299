#pragma once

#include <cstdint>
#include <vector>

#include "data/store/BitVector.h"

namespace qv {

// Which replicates moved which group's estimate: one bit per (group, replicate).
//
// Under a paired jackknife most replicates leave most groups untouched, so the replicated
// procedures that estimate per group scale a group's variance, and give t-tests between
// groups their degrees of freedom, from the number of replicates that actually moved the
// groups rather than from the number of replicates.
//
// The counts are taken once, on the first request after the marks: marks made after that
// do not change them until the index is cleared and set up again.
class ReplicatePresenceIndex {
 public:
  ReplicatePresenceIndex() = default;
  ReplicatePresenceIndex(int groups, int replicates);
  ReplicatePresenceIndex(const ReplicatePresenceIndex&) = delete;
  ReplicatePresenceIndex& operator=(const ReplicatePresenceIndex&) = delete;
  ~ReplicatePresenceIndex() = default;

  // Room for `groups` groups of `replicates` bits each, all clear. Earlier marks are
  // dropped; the counts stay as they are until the next Recount (callers set up a fresh
  // or cleared index).
  void Setup(int groups, int replicates);
  // Sets bit r of group g; a group or replicate outside the index is ignored.
  void Mark(int g, int r);
  // The number of set bits of every group.
  void Recount();
  // Replicates that moved group g (counted on the first request).
  int CountFor(int g);
  // Replicates that moved both groups (CountFor(g) when g = h).
  int CountBoth(int g, int h);
  // Replicates that moved at least one of the two groups.
  int CountEither(int g, int h);
  bool IsMarked(int g, int r) const;
  void Clear();

  int GetGroupCount() const { return groups_; }
  int GetReplicateCount() const { return replicates_; }
  bool CountsValid() const { return countsValid_; }

 private:
  bool InRange(int g) const { return g >= 0 && g < groups_; }

  int groups_ = 0;
  int replicates_ = 0;
  std::vector<BitVector> bits_;
  std::vector<int> counts_;
  bool countsValid_ = false;
};

}  // namespace qv
