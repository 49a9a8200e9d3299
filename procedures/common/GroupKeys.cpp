/*
 * Takes each row's key through three numberings. A row first gets its key's number within its
 * block, through a table or a short scan; the blocks' keys are then merged into one first-seen
 * numbering, and sorting that yields the final group numbers. BlockKeys::globalOf carries a block
 * number to a merged number and then to a group, and a second pass over the rows applies it and
 * counts. The merge has to wait for the first pass and the second pass for the sort, while blocks
 * within a pass write to separate data.
 */
#include "procedures/common/GroupKeys.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "data/database/KeySet.h"
#include "platform/ParallelChunks.h"

namespace qv {

namespace {

std::uint64_t Mix(std::uint64_t h, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  h ^= bits + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h *= 0xff51afd7ed558ccdULL;
  return h ^ (h >> 33);
}

// An open-addressing table of first-seen key numbers.
class KeyTable {
 public:
  explicit KeyTable(int keyLength) : k_(static_cast<std::size_t>(keyLength)) { Resize(64); }

  // The number of the key (new keys get the next number).
  int Find(const double* key, std::vector<double>& keys) {
    // The vector keys must be the same one in each call on a table, since the slots hold positions
    // in it, and key must not point into it, since the insert below may move its storage.
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < k_; ++i) h = Mix(h, key[i]);
    std::size_t at = static_cast<std::size_t>(h) & mask_;
    while (true) {
      // Linear probing ends because the growth rule below keeps at least half of the slots empty.
      const int slot = slots_[at];
      if (slot < 0) break;
      if (std::equal(key, key + k_, keys.data() + static_cast<std::size_t>(slot) * k_)) return slot;
      at = (at + 1) & mask_;
    }
    const int id = count_++;
    keys.insert(keys.end(), key, key + k_);
    slots_[at] = id;
    // Growing comes after the key is appended because Rehash reads each key back from keys. The
    // 33rd key makes 66 > 64 and doubles 64 slots to 128.
    if (static_cast<std::size_t>(count_) * 2 > slots_.size()) Rehash(keys);
    return id;
  }

 private:
  // The size must be a power of two for the mask to work as a remainder; -1 marks an empty slot.
  void Resize(std::size_t size) {
    slots_.assign(size, -1);
    mask_ = size - 1;
  }
  void Rehash(const std::vector<double>& keys) {
    Resize(slots_.size() * 2);
    // The stored keys are distinct, so a free slot is all that is looked for, without comparing.
    for (int id = 0; id < count_; ++id) {
      const double* key = keys.data() + static_cast<std::size_t>(id) * k_;
      std::uint64_t h = 0;
      for (std::size_t i = 0; i < k_; ++i) h = Mix(h, key[i]);
      std::size_t at = static_cast<std::size_t>(h) & mask_;
      while (slots_[at] >= 0) at = (at + 1) & mask_;
      slots_[at] = id;
    }
  }

  std::size_t k_;
  std::vector<int> slots_;
  std::size_t mask_ = 0;
  int count_ = 0;
};

}  // namespace

namespace {

// For 150,000 rows this gives 3 blocks, the last one holding 18,928 rows.
constexpr std::int64_t kRowsPerBlock = 65'536;
// Up to this many distinct keys a block looks a key up by comparing it with each.
constexpr std::size_t kLinearKeys = 16;

// The distinct keys of one block of rows, in first-seen order, and each row's number
// among them.
struct BlockKeys {
  std::vector<double> keys;
  std::vector<int> globalOf;  // block key number -> group
};

// The rows [first, last) of a single key column: the common case, with the key kept in a
// register and a few keys looked at one by one before the table is asked.
void CodeSingleKeyBlock(const double* values, std::int64_t first, std::int64_t last, int stride, int offset,
                        KeyTable& table, std::vector<double>& keys, int* rowGroup) {
  double previous = 0.0;
  int previousId = -1;
  for (std::int64_t r = first; r < last; ++r) {
    const double key = CanonicalKeyValue(
        values[static_cast<std::size_t>(r) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(offset)]);
    if (previousId < 0 || key != previous) {
      previousId = -1;
      const std::size_t seen = keys.size();
      // New keys are entered through the table even while the scan serves, so the table is
      // complete once a 17th key ends the scanning.
      if (seen <= kLinearKeys) {
        for (std::size_t i = 0; i < seen; ++i) {
          if (keys[i] == key) {
            previousId = static_cast<int>(i);
            break;
          }
        }
      }
      if (previousId < 0) previousId = table.Find(&key, keys);
      previous = key;
    }
    rowGroup[r] = previousId;
  }
}

}  // namespace

void FormGroups(const double* values, std::int64_t rows, int stride, int offset, int keyLength, GroupCoding& out,
                int threads) {
  rows = std::max<std::int64_t>(rows, 0);
  out.keyLength = std::max(keyLength, 0);
  // Sized before the blocks run, so each one writes its own range of rows without locking.
  out.rowGroup.assign(static_cast<std::size_t>(rows), 0);
  out.keys.clear();
  out.groupRecords.clear();
  // Without key columns one group exists even for no rows; with key columns, no rows give no
  // groups.
  if (out.keyLength == 0) {
    out.groupCount = 1;
    out.groupRecords.push_back(rows);
    return;
  }
  const auto k = static_cast<std::size_t>(out.keyLength);
  const std::int64_t blocks = (rows + kRowsPerBlock - 1) / kRowsPerBlock;
  std::vector<BlockKeys> parts(static_cast<std::size_t>(blocks));
  auto codeBlock = [&](std::int64_t b) {
    BlockKeys& part = parts[static_cast<std::size_t>(b)];
    KeyTable table(out.keyLength);
    if (k == 1) {
      CodeSingleKeyBlock(values, b * kRowsPerBlock, std::min(rows, (b + 1) * kRowsPerBlock), stride, offset, table,
                         part.keys, out.rowGroup.data());
      return;
    }
    std::vector<double> key(k);
    std::vector<double> previous(k);
    int previousId = -1;
    const std::int64_t last = std::min(rows, (b + 1) * kRowsPerBlock);
    for (std::int64_t r = b * kRowsPerBlock; r < last; ++r) {
      const double* row = values + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride) +
                          static_cast<std::size_t>(offset);
      for (std::size_t i = 0; i < k; ++i) key[i] = CanonicalKeyValue(row[i]);
      if (previousId < 0 || !std::equal(key.begin(), key.end(), previous.begin())) {
        // A few keys are found faster by looking at each than by hashing.
        const std::size_t seen = part.keys.size() / k;
        previousId = -1;
        if (seen <= kLinearKeys) {
          for (std::size_t i = 0; i < seen; ++i) {
            if (std::equal(key.begin(), key.end(), part.keys.begin() + static_cast<std::ptrdiff_t>(i * k))) {
              previousId = static_cast<int>(i);
              break;
            }
          }
        }
        if (previousId < 0) previousId = table.Find(key.data(), part.keys);
        previous = key;
      }
      out.rowGroup[static_cast<std::size_t>(r)] = previousId;
    }
  };
  if (threads <= 1 || blocks <= 1) {
    for (std::int64_t b = 0; b < blocks; ++b) codeBlock(b);
  } else {
    RunChunks(blocks, threads, codeBlock);
  }

  // The blocks' keys merged, in block order, then sorted.
  KeyTable merged(out.keyLength);
  std::vector<double> firstSeen;
  // Runs on one thread in block order, so the merged numbers do not depend on which block finished
  // first.
  for (BlockKeys& part : parts) {
    const std::size_t count = part.keys.size() / k;
    part.globalOf.resize(count);
    for (std::size_t i = 0; i < count; ++i) part.globalOf[i] = merged.Find(part.keys.data() + i * k, firstSeen);
  }
  const int count = static_cast<int>(firstSeen.size() / k);
  std::vector<int> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  // Sorts numbers instead of moving keys. The keys are distinct, so no tie is left to the sort.
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const double* x = firstSeen.data() + static_cast<std::size_t>(a) * k;
    const double* y = firstSeen.data() + static_cast<std::size_t>(b) * k;
    return std::lexicographical_compare(x, x + k, y, y + k);
  });
  std::vector<int> rank(static_cast<std::size_t>(count));
  out.keys.resize(static_cast<std::size_t>(count) * k);
  for (int g = 0; g < count; ++g) {
    const auto id = static_cast<std::size_t>(order[static_cast<std::size_t>(g)]);
    // rank inverts order: first-seen keys 30, 10, 20 give order 1, 2, 0 and rank 2, 0, 1, so key
    // 30 becomes group 2.
    rank[id] = g;
    std::copy_n(firstSeen.data() + id * k, k, out.keys.data() + static_cast<std::size_t>(g) * k);
  }
  for (BlockKeys& part : parts) {
    for (int& id : part.globalOf) id = rank[static_cast<std::size_t>(id)];
  }
  out.groupCount = count;
  // Each block renumbers its rows and counts them; the counts add up in block order.
  std::vector<std::vector<std::int64_t>> counts(static_cast<std::size_t>(blocks));
  auto renumber = [&](std::int64_t b) {
    const BlockKeys& part = parts[static_cast<std::size_t>(b)];
    std::vector<std::int64_t>& local = counts[static_cast<std::size_t>(b)];
    local.assign(static_cast<std::size_t>(count), 0);
    const std::int64_t last = std::min(rows, (b + 1) * kRowsPerBlock);
    for (std::int64_t r = b * kRowsPerBlock; r < last; ++r) {
      // Overwritten in place, from block number to group, so a second run over a row would look up
      // the wrong entry.
      int& g = out.rowGroup[static_cast<std::size_t>(r)];
      g = part.globalOf[static_cast<std::size_t>(g)];
      ++local[static_cast<std::size_t>(g)];
    }
  };
  if (threads <= 1 || blocks <= 1) {
    for (std::int64_t b = 0; b < blocks; ++b) renumber(b);
  } else {
    RunChunks(blocks, threads, renumber);
  }
  out.groupRecords.assign(static_cast<std::size_t>(count), 0);
  for (const auto& local : counts) {
    for (int g = 0; g < count; ++g) out.groupRecords[static_cast<std::size_t>(g)] += local[static_cast<std::size_t>(g)];
  }
}

}  // namespace qv
