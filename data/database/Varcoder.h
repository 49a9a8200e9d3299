#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "data/database/KeySet.h"

namespace qv {

class Matrix;

// A cross-classified tally: observations classified by a key of k values (the values of
// k classification variables in one record), each distinct key a cell holding the number
// of observations and the sum of their weights. With k = 0 the tally has one cell, the
// total.
//
// A procedure fills it (the cells then sit in a hash table), freezes it with MakeVector,
// and from then on addresses cells by index 0..CellCount()-1 in ascending lexicographic
// key order (first value most significant). Adding to existing keys after freezing keeps
// the indexes; adding a new key drops them until the next MakeVector (CellFrequency and
// CellWeight answer 0 and FindCell -1 meanwhile).
//
// Key values are taken canonically: -0.0 counts as 0.0 and NaN as the missing value
// DBL_MAX.
//
// One thread fills and reads a tally at a time.
class Varcoder {
 public:
  static constexpr int kDefaultMinCategorySize = 5;
  // The tag of the versioned saved form.
  static constexpr std::string_view kMagic = "QVVarcoderXXXXX00.01";
  // A key holds at most one value per variable of a dataset; a saved form claiming more
  // is refused.
  static constexpr int kMaxKeyLength = 5'000;

  // No cell limit, not initialised; k comes from a later Init.
  Varcoder();
  // The same with a cell limit, which holds until Init sets its own.
  explicit Varcoder(int cellLimit);
  // As Varcoder(cellLimit) followed by Init(k, -1): the tally has no cell limit.
  Varcoder(int cellLimit, int k);
  Varcoder(const Varcoder&) = delete;
  Varcoder& operator=(const Varcoder&) = delete;
  virtual ~Varcoder();

  // Sets the key length k (below 0 counts as 0) and the cell limit (0 or below: none),
  // and the minimum category size back to 5. While the cells are not in a hash table, the
  // table they will start from gets cellLimit / 10 buckets clamped to 1,024..1,048,576,
  // or 2,048 when the limit is negative. A tally whose cells have another key length
  // starts empty.
  virtual void Init(int k, int cellLimit);

  // Adds one observation of weight w to the cell of the key and returns the number of
  // cells after the call (1 when k = 0), or -1, changing nothing, when the key is new and
  // the cell limit is reached.
  //   key as a k x 1 matrix (-1 when it is null or has fewer than k rows);
  //   key as k doubles; null adds to the cell of the key last added or looked up;
  //   key as one double, for k = 1 (-1 for any other k but 0).
  int Add(const Matrix* key, double w);
  int Add(const double* key, double w);
  int Add(double key, double w);

  // Sorts the cells into ascending key order, which fixes their indexes. Returns 0.
  int MakeVector();

  // The number of cells, at least 1.
  int CellCount() const;
  int KeyLength() const { return k_; }
  // Count and weighted sum of cell i (the total cell's for k = 0 and i = 0); 0 without a
  // vector or for i outside the cells.
  int CellFrequency(int i) const;
  double CellWeight(int i) const;
  // Sums over all cells, frozen or not (the total cell's values for k = 0).
  std::int64_t TotalFrequency() const;
  double TotalWeight() const;
  // The smallest count of a cell, 2,147,483,647 when there is no cell (the total cell's
  // count for k = 0).
  int MinCellFrequency() const;

  // Index of the cell with that key: -1 when absent or while the cells are not frozen,
  // 0 when k = 0. The key becomes the one that Add(nullptr) adds to.
  //   key as a k x 1 matrix (-1 when null or short), as k doubles (-1 when null), or as
  //   one double (for k = 1; -1 for any other k but 0).
  int FindCell(const Matrix* key);
  int FindCell(const double* key);
  int FindCell(double key);

  // Copies the k key values of cell i into out (room for k doubles); nothing for k = 0,
  // without a vector, or for i outside the cells.
  void GetCellKey(int i, double* out) const;

  // The distinct values of key position j (0-based) over all cells, ascending, in out;
  // returns their number. With k = 0: one value 0. With no cells: one value, the missing
  // value, so that the count of 1 matches what out holds. For j outside 0..k-1: none,
  // and 0.
  int GetDistinctValues(int j, std::vector<double>& out) const;

  int GetMinCategorySize() const { return minCategorySize_; }
  void SetMinCategorySize(int size) { minCategorySize_ = size; }
  int GetCellLimit() const { return cellLimit_; }
  bool IsInitialised() const { return initialised_; }
  bool IsVectorMade() const { return vectorMade_; }
  // The cells' set, for callers that walk the cells themselves.
  const TKeySet<CCellKey>& GetCells() const { return cells_; }

  // Stores the versioned saved form (freezing the tally first); returns 0.
  //   int32 -1, the magic as a counted string, int32 vector made, initialised, k,
  //   minimum category size, cell limit, the total cell and the scratch key as cell keys,
  //   then the cells as a keyed set.
  int Serialize(ArchiveWriter& out);
  // Loads either saved form in place of the content. Returns 0, or -1 when a versioned
  // form carries another magic. A truncated or inconsistent form (k above
  // kMaxKeyLength, a cell whose key length is not k; an older form with k above 16 or
  // more than 1,024 cells) throws ArchiveError. On -1 or a throw the tally is left as
  // it was.
  int Serialize(ArchiveReader& in);

 private:
  // The older, untagged form after its first int32 (k).
  static constexpr int kOldFormMaxValues = 16;
  static constexpr int kOldFormEntries = 1'024;
  static constexpr int kOldFormEntryBytes = 144;

  bool IsFrozen() const { return !cells_.IsHashMode(); }
  int AddToScratch(double w);
  int FindScratch();
  // The key of a matrix into keyBuffer_; false when it is null or short.
  bool LoadMatrixKey(const Matrix* key);
  int LoadVersioned(ArchiveReader& in);
  int LoadOlderForm(ArchiveReader& in, std::int32_t k);
  void SwapContents(Varcoder& other) noexcept;

  bool vectorMade_ = false;
  TKeySet<CCellKey> cells_;
  int cellLimit_ = -1;
  int k_ = 0;
  bool initialised_ = false;
  int minCategorySize_ = kDefaultMinCategorySize;
  CCellKey scratch_;  // the key of the latest add or lookup
  CCellKey total_;    // every observation when k = 0
  std::vector<double> keyBuffer_;
};

}  // namespace qv
