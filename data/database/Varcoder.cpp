/*
 * Counts and sums the weights of observations per distinct key, and saves and reloads the result.
 * The overloads of Add and FindCell narrow down to the pointer versions, which put the key in
 * scratch_ and search the keyed set with it. Cell indexes come from MakeVector, so filling comes
 * first, then freezing, then reading by index. With a key length of 0 the set is bypassed and
 * total_ takes every observation. Loading builds a separate tally and swaps it in once everything
 * has been read and checked.
 */
#include "data/database/Varcoder.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <string>

#include "numerics/Matrix.h"

namespace qv {

Varcoder::Varcoder() = default;

Varcoder::Varcoder(int cellLimit) : cellLimit_(cellLimit) {}

Varcoder::Varcoder(int cellLimit, int k) : cellLimit_(cellLimit) { Init(k, -1); }

Varcoder::~Varcoder() = default;

void Varcoder::Init(int k, int cellLimit) {
  k = std::max(k, 0);
  // Cells of the same key length survive a repeated Init; those of another length must go, since
  // lookups compare k_ values in every cell.
  if (k != k_ && cells_.GetCount() > 0) {
    cells_.Clear();
    vectorMade_ = false;
  }
  minCategorySize_ = kDefaultMinCategorySize;
  k_ = k;
  cellLimit_ = cellLimit;
  // A limit of 50,000 gives 5,000 buckets, while a limit of 0 or 500 is raised to 1,024.
  cells_.SetBucketCount(cellLimit >= 0 ? std::clamp(cellLimit / 10, 1'024, 1'048'576) : 2'048);
  initialised_ = true;
}

// --- Adding ------------------------------------------------------------------------------

int Varcoder::AddToScratch(double w) {
  // The search comes before the limit test so that a full tally still counts observations whose
  // key already has a cell.
  CCellKey* cell = cells_.FindElement(scratch_);
  if (cell == nullptr) {
    if (cellLimit_ > 0 && cells_.GetCount() >= cellLimit_) return -1;
    cell = cells_.Insert(scratch_);
    if (cell == nullptr) return cells_.GetCount();
    // The scratch key may carry a count from a loaded form; a new cell starts empty.
    cell->SetCell(0, 0.0);
  }
  cell->AddObservation(w);
  return cells_.GetCount();
}

int Varcoder::Add(const double* key, double w) {
  if (k_ == 0) {
    total_.AddObservation(w);
    return 1;
  }
  // A null key skips the copy and reuses what scratch_ holds, including a key that FindCell looked
  // up without success.
  if (key != nullptr) {
    scratch_.SetValues(key, k_);
  } else if (scratch_.GetLength() != k_) {
    return -1;  // no key has been added or looked up yet
  }
  return AddToScratch(w);
}

int Varcoder::Add(const Matrix* key, double w) {
  // The cast selects the overload for doubles; a bare nullptr would fit the matrix pointer equally
  // well.
  if (k_ == 0) return Add(static_cast<const double*>(nullptr), w);
  // A null matrix is refused here, unlike a null pointer to doubles, which repeats the previous
  // key.
  if (!LoadMatrixKey(key)) return -1;
  return Add(keyBuffer_.data(), w);
}

int Varcoder::Add(double key, double w) {
  if (k_ == 0) return Add(static_cast<const double*>(nullptr), w);
  if (k_ != 1) return -1;
  return Add(&key, w);
}

bool Varcoder::LoadMatrixKey(const Matrix* key) {
  if (key == nullptr || key->GetRowCount() < k_ || key->GetColumnCount() < 1) return false;
  keyBuffer_.resize(static_cast<std::size_t>(k_));
  // Only the first k_ rows of column 0 form the key; further rows and columns are ignored.
  for (int i = 0; i < k_; ++i) keyBuffer_[static_cast<std::size_t>(i)] = key->At(i, 0);
  return true;
}

// --- Freezing and reading -------------------------------------------------------------------

int Varcoder::MakeVector() {
  cells_.MakeVector();
  vectorMade_ = true;
  return 0;
}

// With k_ above 0 and no cells this still answers 1, so a caller looping over the count visits
// index 0, where CellFrequency finds no cell and gives 0.
int Varcoder::CellCount() const { return std::max(k_ == 0 ? 1 : cells_.GetCount(), 1); }

int Varcoder::CellFrequency(int i) const {
  if (k_ == 0) return i == 0 ? total_.GetCount() : 0;
  const CCellKey* cell = cells_.GetAt(i);
  return cell != nullptr ? cell->GetCount() : 0;
}

double Varcoder::CellWeight(int i) const {
  if (k_ == 0) return i == 0 ? total_.GetWeight() : 0.0;
  const CCellKey* cell = cells_.GetAt(i);
  return cell != nullptr ? cell->GetWeight() : 0.0;
}

// The sum is 64 bits wide because cell counts that each fit an int can together exceed one.
std::int64_t Varcoder::TotalFrequency() const {
  if (k_ == 0) return total_.GetCount();
  std::int64_t sum = 0;
  cells_.ForEach([&](const CCellKey& c) { sum += c.GetCount(); });
  return sum;
}

double Varcoder::TotalWeight() const {
  if (k_ == 0) return total_.GetWeight();
  double sum = 0;
  cells_.ForEach([&](const CCellKey& c) { sum += c.GetWeight(); });
  return sum;
}

int Varcoder::MinCellFrequency() const {
  if (k_ == 0) return total_.GetCount();
  int least = INT_MAX;
  cells_.ForEach([&](const CCellKey& c) { least = std::min(least, c.GetCount()); });
  return least;
}

int Varcoder::FindScratch() {
  int index = -1;
  cells_.Find(scratch_, &index);
  return index;
}

int Varcoder::FindCell(const double* key) {
  if (k_ == 0) return 0;
  // Null means not found here; it does not stand for the previous key as it does in Add.
  if (key == nullptr) return -1;
  scratch_.SetValues(key, k_);
  return FindScratch();
}

int Varcoder::FindCell(const Matrix* key) {
  if (k_ == 0) return 0;
  if (!LoadMatrixKey(key)) return -1;
  return FindCell(keyBuffer_.data());
}

int Varcoder::FindCell(double key) {
  if (k_ == 0) return 0;
  if (k_ != 1) return -1;
  return FindCell(&key);
}

void Varcoder::GetCellKey(int i, double* out) const {
  if (k_ == 0 || out == nullptr) return;
  const CCellKey* cell = cells_.GetAt(i);
  // On this path out is left untouched, so the caller can't tell a missing cell from the return.
  if (cell == nullptr) return;
  std::copy_n(cell->GetValues(), k_, out);
}

int Varcoder::GetDistinctValues(int j, std::vector<double>& out) const {
  out.clear();
  if (k_ == 0) {
    out.push_back(0.0);
    return 1;
  }
  if (j < 0 || j >= k_) return 0;
  if (cells_.GetCount() == 0) {
    out.push_back(DBL_MAX);
    return 1;
  }
  out.reserve(static_cast<std::size_t>(cells_.GetCount()));
  // One value per cell is collected, repeats included. Cells (1,2), (1,3) and (2,2) give 1, 1, 2
  // for position 0, which the sort and unique step reduce to 1, 2, returning 2. Missing values,
  // being DBL_MAX, end up last.
  cells_.ForEach([&](const CCellKey& c) { out.push_back(c.GetValues()[j]); });
  // Key values are canonical (no NaN, no -0.0), so plain ordering and equality suffice.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return static_cast<int>(out.size());
}

// --- Saved forms --------------------------------------------------------------------------

int Varcoder::Serialize(ArchiveWriter& out) {
  // Freezing first means the made flag is written as 1 and the cells are stored from their frozen
  // state.
  MakeVector();
  // The negative number marks the versioned form: the older one begins with its key length, which
  // is 0 or more, so the reader can tell them apart by sign.
  out.WriteInt32(-1);
  out.WriteString(kMagic);
  out.WriteInt32(vectorMade_ ? 1 : 0);
  out.WriteInt32(initialised_ ? 1 : 0);
  out.WriteInt32(k_);
  out.WriteInt32(minCategorySize_);
  out.WriteInt32(cellLimit_);
  total_.Serialize(out);
  scratch_.Serialize(out);
  cells_.Serialize(out);
  return 0;
}

int Varcoder::Serialize(ArchiveReader& in) {
  const std::int32_t first = in.ReadInt32();
  return first < 0 ? LoadVersioned(in) : LoadOlderForm(in, first);
}

int Varcoder::LoadVersioned(ArchiveReader& in) {
  if (in.ReadString() != kMagic) return -1;
  // Everything is read into a local tally, so an exception at any later point leaves this object
  // unchanged.
  Varcoder loaded;
  loaded.vectorMade_ = in.ReadInt32() != 0;
  loaded.initialised_ = in.ReadInt32() != 0;
  // The position is taken before the read so that the error points at the start of the offending
  // field.
  const std::uint64_t kAt = in.Position();
  const std::int32_t k = in.ReadInt32();
  if (k < 0 || k > kMaxKeyLength) throw ArchiveError("value tally: key length out of range", kAt);
  loaded.k_ = k;
  loaded.minCategorySize_ = in.ReadInt32();
  loaded.cellLimit_ = in.ReadInt32();
  loaded.total_.Serialize(in);
  loaded.scratch_.Serialize(in);
  const std::uint64_t cellsAt = in.Position();
  loaded.cells_.Serialize(in);
  // Lookups compare k values of every cell, so every cell must have exactly k.
  bool lengthsAgree = true;
  loaded.cells_.ForEach([&](const CCellKey& c) { lengthsAgree = lengthsAgree && c.GetLength() == k; });
  if (!lengthsAgree) throw ArchiveError("value tally: a cell's key length differs from the tally's", cellsAt);
  // Cells of length 0 would pass the length check above, yet with k at 0 the observations belong
  // in total_, so such cells are refused separately.
  if (k == 0 && loaded.cells_.GetCount() > 0) {
    throw ArchiveError("value tally: cells in a tally without key values", cellsAt);
  }
  SwapContents(loaded);
  return 0;
}

int Varcoder::LoadOlderForm(ArchiveReader& in, std::int32_t k) {
  // The caller has already consumed the four bytes of k, so stepping back by 4 gives the offset
  // where the form starts.
  const std::uint64_t start = in.Position() - 4;
  if (k > kOldFormMaxValues) throw ArchiveError("value tally (older form): more than 16 key values", start);
  in.ReadInt32();  // not used
  const std::int32_t minCategorySize = in.ReadInt32();
  const std::int32_t cellLimit = in.ReadInt32();
  const std::uint64_t nAt = in.Position();
  const std::int32_t n = in.ReadInt32();
  if (n < 0 || n > kOldFormEntries) throw ArchiveError("value tally (older form): cell count out of range", nAt);
  // The table has a fixed size whatever n is. An entry takes 4 + 4 + 8 + 16 * 8 = 144 bytes, so
  // 1,024 entries take 147,456.
  in.RequireElements(kOldFormEntries, kOldFormEntryBytes, "value tally cells");

  Varcoder loaded;
  loaded.Init(k, cellLimit);
  // This must follow Init, which resets the minimum category size to its default.
  loaded.minCategorySize_ = minCategorySize;
  double values[kOldFormMaxValues];
  for (int e = 0; e < kOldFormEntries; ++e) {
    const std::uint64_t entryAt = in.Position();
    in.ReadInt32();  // not used
    const std::int32_t count = in.ReadInt32();
    const double weight = in.ReadFloat64();
    for (double& v : values) v = in.ReadFloat64();
    const bool used = k == 0 ? e == 0 : e < n;  // without key values, entry 0 is the total
    // Unused entries are skipped only after being read in full, which leaves the reader at the end
    // of the table. Their counts are not checked.
    if (!used) continue;
    if (count < 0) throw ArchiveError("value tally (older form): negative cell count", entryAt + 4);
    if (k == 0) {
      loaded.total_.SetCell(count, weight);
      continue;
    }
    loaded.scratch_.SetValues(values, k);
    // If a key occurs twice, the later entry replaces the count and weight of the earlier one
    // instead of adding to them. The cell limit is not applied while loading.
    CCellKey* cell = loaded.cells_.FindElement(loaded.scratch_);
    if (cell == nullptr) cell = loaded.cells_.Insert(loaded.scratch_);
    cell->SetCell(count, weight);
  }
  // The entries went in one by one, so the cells need freezing before they can be addressed by
  // index.
  loaded.MakeVector();
  SwapContents(loaded);
  return 0;
}

// keyBuffer_ is left out because LoadMatrixKey refills it before each use, so it carries no state
// between calls.
void Varcoder::SwapContents(Varcoder& other) noexcept {
  std::swap(vectorMade_, other.vectorMade_);
  cells_.Swap(other.cells_);
  std::swap(cellLimit_, other.cellLimit_);
  std::swap(k_, other.k_);
  std::swap(initialised_, other.initialised_);
  std::swap(minCategorySize_, other.minCategorySize_);
  std::swap(scratch_, other.scratch_);
  std::swap(total_, other.total_);
}

}  // namespace qv
