#pragma once

#include <cstdint>
#include <vector>

namespace qv {

// Groups formed from the value combinations of a few key columns of row-major records,
// numbered in ascending lexicographic order of their keys (first key value most
// significant), as the value tally orders its cells. Key values are taken canonically
// as the tally takes them: -0.0 counts as 0.0 and NaN as the missing value DBL_MAX.
//
// The rows are cut into fixed blocks; each block hashes its rows' keys into a table of
// its own (a row whose key equals the previous row's skips the hash), the blocks' distinct
// keys are merged and sorted once, and each block renumbers its rows. Blocks run on up
// to `threads` threads; the result does not depend on the thread count. With no key
// column every row is in group 0.
struct GroupCoding {
  int keyLength = 0;
  int groupCount = 0;
  std::vector<double> keys;                // groupCount x keyLength, ascending
  std::vector<int> rowGroup;               // the group of each row
  std::vector<std::int64_t> groupRecords;  // rows per group

  const double* Key(int g) const {
    return keys.data() + static_cast<std::size_t>(g) * static_cast<std::size_t>(keyLength);
  }
};

// Codes `rows` rows of `stride` doubles each, whose key values are columns
// [offset, offset + keyLength) of each row.
void FormGroups(const double* values, std::int64_t rows, int stride, int offset, int keyLength, GroupCoding& out,
                int threads = 1);

}  // namespace qv
