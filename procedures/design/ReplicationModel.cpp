/*
 * Estimates statistics once per replicate weight, turns their spread into a covariance matrix, and
 * writes the text report of the run. Run marks and gathers the valid records, lets the derived
 * procedure form groups, then calls Pass, which leaves one flat array of sums and the usable
 * weight columns in active_. CombineAndVary asks the derived procedure for estimates from those
 * sums and records which replicates have or moved a group, for the warnings, degrees of freedom
 * and later variance calls. The group layout must be set before Pass, since the pass sizes and
 * indexes its group flags by it.
 */
#include "procedures/design/ReplicationModel.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <limits>
#include <map>
#include <utility>

#include "data/database/EADDatabase.h"
#include "data/store/Dataset.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NumberFormat.h"
#include "procedures/common/ChunkedPass.h"

namespace qv {

namespace {

namespace texts = replication_texts;
namespace msg = statmodel_messages;

// Records whose replicate weights are read into the buffer at a time: the buffer of
// records x replicates then stays in the cache while the derived procedure adds it.
constexpr std::int64_t kRowsPerBlock = 64;
// Chunks evaluated between two merges into the total: enough for every thread.
constexpr std::int64_t kChunksPerBatch = 64;

// Replaces the first "%s" or "%d" of a form with the text (never read as a format).
std::string Fill(std::string_view form, std::string_view value) {
  std::string out(form);
  const std::size_t at = out.find('%');
  // Two characters are replaced, the sign and the letter after it. A lone "%" at the very end is
  // left as it stands.
  if (at != std::string::npos && at + 1 < out.size()) out.replace(at, 2, value);
  return out;
}

std::string FormatCompletionTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[128];
  // strftime returns 0 when the text does not fit, so the result is then an empty string and not a
  // partly filled buffer.
  const std::size_t n = std::strftime(buffer, sizeof buffer, msg::kTimeFormat, &local);
  return std::string(buffer, n);
}

// The specification as the run found it, put back on every way out of the run: marking
// runs without the replicate-weight list (so that a missing replicate weight is found and
// refused rather than silently dropping the record), and the type code must never be
// left as another procedure's.
class SpecificationGuard {
 public:
  explicit SpecificationGuard(ModelSpec& spec)
      : spec_(spec), typeCode_(spec.TypeCode), replicates_(spec.ReplicateWeights) {}
  SpecificationGuard(const SpecificationGuard&) = delete;
  SpecificationGuard& operator=(const SpecificationGuard&) = delete;
  ~SpecificationGuard() { Restore(); }
  // May run more than once: Run calls it right after marking, because later steps read the
  // replicate list again, and the destructor repeats it for whatever changed afterwards. Other
  // fields of the specification that a run sets are not put back.
  void Restore() {
    spec_.TypeCode = typeCode_;
    spec_.ReplicateWeights = replicates_;
  }

 private:
  ModelSpec& spec_;
  std::int16_t typeCode_;
  IndexList replicates_;
};

// One chunk of the pass: its sums, which columns had a positive weight, and the first
// record with a missing or negative replicate weight.
struct ChunkState {
  // The layout belongs to the derived procedure. The pass merges chunks by adding these arrays
  // element by element, so an entry must be a quantity for which that addition is right, such as a
  // weighted sum, and not a mean or a maximum.
  std::vector<double> sums;
  std::vector<std::uint8_t> positive;
  std::vector<std::uint8_t> moved;  // groups x listed replicates
  // Weights row by row, one entry per pass column, with room for kRowsPerBlock rows.
  std::vector<double> buffer;
  // A position among the gathered rows, not a record number. While it is -1 the two fields below
  // mean nothing.
  std::int64_t badRow = -1;
  int badColumn = -1;
  bool badMissing = false;
};

}  // namespace

// Both slots are located in the form before any text goes in, and the result is built from pieces:
// "%s in %s" with "a%s" and "b" gives "a%s in b". A form without a slot comes back unchanged, and
// with one slot the second text is dropped.
std::string FillPair(std::string_view form, std::string_view first, std::string_view second) {
  constexpr std::string_view kSlot = "%s";
  const std::size_t a = form.find(kSlot);
  if (a == std::string_view::npos) return std::string(form);
  const std::size_t b = form.find(kSlot, a + kSlot.size());
  std::string out(form.substr(0, a));
  out += first;
  if (b == std::string_view::npos) {
    out += form.substr(a + kSlot.size());
    return out;
  }
  out += form.substr(a + kSlot.size(), b - a - kSlot.size());
  out += second;
  out += form.substr(b + kSlot.size());
  return out;
}

ReplicationModel::ReplicationModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status, std::int16_t typeCode,
                                   std::int16_t innerType, std::string_view longName, std::string_view shortName)
    : StatModel(std::move(spec), status), innerType_(innerType) {
  // The argument has been moved into the base, so the specification is read back from there.
  // Without one the names are skipped here and Run later refuses to start.
  ModelSpec* s = GetModelSpec();
  if (s != nullptr) {
    s->TypeCode = typeCode;
    s->SetLongName(longName);
    s->SetShortName(shortName);
  }
}

ReplicationModel::~ReplicationModel() = default;

// Zeros and empty captions are written out too, so that these fields keep nothing from an earlier
// use of the same launch object.
void ReplicationModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x0D;
  launch.DependentList = 0x8B;
  launch.DesignLists = 0;
  launch.ConstantOption = 0;
  launch.CutScores = 0;
  launch.OptimizationSettings = 0;
  launch.StartValuesButton = 0;
  launch.ByList = 0;
  launch.ReplicateList = 0x105;
  launch.TooFewCasesChoice = 0;
  launch.IndependentCaption.clear();
  launch.DependentCaption.clear();
  launch.CutScoresCaption.clear();
  launch.ByCaption.clear();
}

// Meaningful after Pass has filled active_. With three listed weights, the second never positive,
// and an overall weight, the pass has columns 0 to 3 and the result is 3, 0, 2.
std::vector<int> ReplicationModel::EstimatedColumns() const {
  std::vector<int> columns;
  if (hasFullSample_) columns.push_back(FullSampleColumn());
  columns.insert(columns.end(), active_.begin(), active_.end());
  return columns;
}

std::vector<int> ReplicationModel::SummaryColumns() const {
  if (hasFullSample_) return {FullSampleColumn()};
  return active_;
}

// Works in two steps: rows first get provisional codes in order of appearance, then the codes are
// replaced by the key's rank in the sorted map. One-value keys 5, 2, 5 get codes 0, 1, 0, the map
// lists 2 before 5, and the final numbers are 1, 0, 1 with keys 2, 5.
int ReplicationModel::NumberKeys(int first, int width, std::vector<int>& number, std::vector<double>& keys) const {
  const GatheredRecords& gathered = Gathered();
  const auto rows = static_cast<std::size_t>(gathered.rowCount);
  std::map<std::vector<double>, int> codes;
  std::vector<double> key(static_cast<std::size_t>(width));
  number.resize(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    const double* row = gathered.Row(static_cast<std::int64_t>(r));
    key.assign(row + first, row + first + width);
    // The map's size is taken before the insertion, so a new key gets the next free code, while a
    // key seen before keeps the code it has.
    number[r] = codes.try_emplace(key, static_cast<int>(codes.size())).first->second;
  }
  // The map's order, renumbered.
  std::vector<int> order(codes.size());
  keys.clear();
  int k = 0;
  for (const auto& [values, code] : codes) {
    order[static_cast<std::size_t>(code)] = k++;
    keys.insert(keys.end(), values.begin(), values.end());
  }
  // order maps a provisional code to its rank, so rows need no second lookup of their keys.
  for (int& n : number) n = order[static_cast<std::size_t>(n)];
  return static_cast<int>(codes.size());
}

void ReplicationModel::PrepareListedSpecification(int termCount) {
  ModelSpec& spec = *GetModelSpec();
  const int listed = spec.ModelVariables.GetCount();
  // The field has 16 bits, so a longer list is held at 32767 instead of wrapping to a negative
  // count.
  spec.ParameterCount = static_cast<std::int16_t>(std::min(listed, 32767));
  spec.TermCount = termCount;
  spec.Quadrecords.clear();
  spec.SubtestSettings.clear();
  spec.NoConstant = 1;
}

std::string ReplicationModel::DisplayName(int listPosition) const {
  const ModelSpec& spec = *GetModelSpec();
  const CEADDatabase* db = spec.GetDatabase();
  if (db == nullptr || listPosition < 0 || listPosition >= spec.ModelVariables.GetCount()) return {};
  return db->GetVariableDisplayName(spec.ModelVariables.GetAt(listPosition));
}

// Unlike DisplayName, this does not check the position: the caller must pass one that lies within
// the list.
std::string ReplicationModel::ListedValueText(int listPosition, double value) const {
  const ModelSpec& spec = *GetModelSpec();
  const CEADDatabase* db = spec.GetDatabase();
  if (db == nullptr) return {};
  return db->FormatValue(spec.ModelVariables.GetAt(listPosition), value);
}

// Takes pass columns, not variable indexes. The overall weight's column works as well, since its
// variable is the last entry of replicateVariables_.
std::string ReplicationModel::ReplicateNames(const std::vector<int>& columns) const {
  const CEADDatabase* db = GetModelSpec()->GetDatabase();
  std::string names;
  for (int c : columns) {
    if (!names.empty()) names += ", ";
    names += db->GetVariableName(replicateVariables_[static_cast<std::size_t>(c)]);
  }
  return names;
}

// Two listed variables A and B with key 1, 2 give "A=1, B=2", and a null key gives "A=, B=".
std::string ReplicationModel::KeyText(int first, const double* key, int count) const {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    text += DisplayName(first + i);
    text += "=";
    if (key != nullptr) text += ListedValueText(first + i, key[i]);
  }
  return text;
}

// With m = 5, JK1 gives 4/5 = 0.8 and BRR gives 0.2. Fay with factor 0.5 and m = 4 gives 1/(4 x
// 0.25) = 1. JK2 has no case of its own and takes the default of 1.
double ReplicationModel::ReplicationFactor(int method, double fayFactor, int m) {
  const double r = static_cast<double>(m);
  switch (method) {
    case texts::kMethodJk1:
      return (r - 1.0) / r;
    case texts::kMethodBrr:
      return 1.0 / r;
    case texts::kMethodFay:
      return 1.0 / (r * (1.0 - fayFactor) * (1.0 - fayFactor));
    default:
      return 1.0;
  }
}

void ReplicationModel::ShowInitialStatus() { SetStatus(texts::kEstimating, 0); }

// Fixes the parameter numbering used throughout: value j of group g is parameter g *
// valuesPerGroup + j. Call it from FormGroups, because Run checks the parameter count straight
// after.
void ReplicationModel::SetGroupLayout(int groups, int valuesPerGroup) {
  groups_ = groups;
  valuesPerGroup_ = valuesPerGroup;
  SetParameterCount(groups * valuesPerGroup);
}

// Returns the object to its state before a run, so nothing from an earlier run is mixed in. The
// Wald request is kept, as it is a setting of the procedure and not a result.
void ReplicationModel::FreeEstimation() {
  presence_.Clear();
  active_.clear();
  presentFlags_.clear();
  weightMoved_.clear();
  groupReplicates_.clear();
  replicateVariables_.clear();
  groups_ = valuesPerGroup_ = columns_ = replicateCount_ = 0;
  hasFullSample_ = false;
  StatModel::FreeEstimation();
}

double ReplicationModel::GetTestDegreesOfFreedom(int a, int b) const {
  // Before a layout is set valuesPerGroup_ is 0, and the divisions below would fail.
  if (!ScalesByPresence() || valuesPerGroup_ <= 0) return GetDegreesOfFreedom();
  // Dividing by the group width turns a parameter into its group: with 3 values per group,
  // parameter 7 belongs to group 2.
  return static_cast<double>(presence_.CountEither(a / valuesPerGroup_, b / valuesPerGroup_));
}

// Here e counts active replicates, not weight columns. Flags not yet filled, or a position past
// their end, read as absent.
bool ReplicationModel::ReplicateHasGroup(int e, int g) const {
  if (e < 0 || g < 0 || g >= groups_) return false;
  const std::size_t at = static_cast<std::size_t>(e) * static_cast<std::size_t>(groups_) + static_cast<std::size_t>(g);
  return at < presentFlags_.size() && presentFlags_[at] != 0;
}

std::int16_t ReplicationModel::Run() {
  MarkRunStarted();
  SetConverged(0);
  ModelSpec* spec = GetModelSpec();
  if (spec == nullptr || spec->GetDatabase() == nullptr) return Fail(2, procedure_messages::kNoSpecification);
  CEADDatabase* db = spec->GetDatabase();
  // Declared outside the try block, so the specification is also put back after the handler has
  // reported an exception.
  SpecificationGuard guard(*spec);
  try {
    FreeEstimation();
    db->ClearLastError();
    if (spec->ReplicateWeights.GetCount() == 0) return Fail(2, texts::kNoReplicateWeights);
    if (!PrepareQuadrature(*db, *spec)) return Finish(2);
    spec->ReplicateWeights.Clear();
    const bool marked = MarkRunRecords(*db, *spec);
    // Must come before the loop that copies ReplicateWeights into replicateVariables_, which would
    // otherwise find the emptied list.
    guard.Restore();
    if (!marked) return Finish(2);

    const std::int16_t init = InitEstimation();
    TakeDatabaseError(db);
    if (init != 0) return Fail(init, msg::kRecordPassFailed);
    if (GetAbortCode() != 0) return Finish(2);
    GatherRecords();

    for (int i = 0; i < spec->ReplicateWeights.GetCount(); ++i) replicateVariables_.push_back(spec->ReplicateWeights[i]);
    hasFullSample_ = spec->HasWeight();
    // The overall weight goes last, so listed replicates keep the same index in the list and in
    // the pass; FullSampleColumn relies on this.
    if (hasFullSample_) replicateVariables_.push_back(spec->WeightVariable);
    columns_ = static_cast<int>(replicateVariables_.size());

    const std::int16_t formed = FormGroups();
    if (formed != 0) return Fail(formed, msg::kRecordPassFailed);
    if (GetAbortCode() != 0) return Finish(2);
    if (GetParameterCount() <= 0) return Fail(kNoParametersCode, msg::kNoParameters);

    ShowInitialStatus();
    std::vector<double> sums;
    const std::int16_t passed = Pass(sums);
    // A refusal carries its own text, an abort ends without a message of its own, and any other
    // code is reported as a failed pass.
    if (passed == kRefused) return Fail(2, refusal_);
    if (passed == 2) return Finish(2);
    if (passed != 0) return Fail(passed, msg::kRecordPassFailed);
    replicateCount_ = static_cast<int>(active_.size());
    if (replicateCount_ == 0) return Fail(2, texts::kNoPositiveReplicate);
    // The linear statistics are final after the pass; fitted models may say otherwise.
    SetConverged(1);
    const std::int16_t estimated = EstimateColumns(sums.data());
    if (GetAbortCode() != 0 || estimated != 0) {
      // A run that stops here has no results to show: it must not read as converged.
      SetConverged(0);
      if (estimated == 0) return Finish(2);
      return Fail(estimated, msg::kRecordPassFailed);
    }

    SetStatus(msg::kCalculatingVariance, 0);
    // The index needs its size before the next call marks it, and R is known only now that unused
    // replicates have been dropped.
    presence_.Setup(groups_, replicateCount_);
    CombineAndVary(0, sums.data(), Theta(), Variance(), true);
    SetDesignResults(replicateCount_, replicateCount_);
    WarnAbsentGroups();
    // Runs after set 0 has marked the presence index, so further sets combined here can use its
    // counts.
    const std::int16_t after = AfterVariance(sums.data());
    if (after != 0) {
      SetConverged(0);
      return Fail(after, msg::kRecordPassFailed);
    }
    if (GetIteration() == 0) SetIteration(1);
    SetRecordCount(Gathered().rowCount);
    return Finish(0);
  } catch (const std::exception& e) {
    std::string_view message = e.what();
    // The view points into the exception's own text, which lives until the handler ends.
    if (message.size() > 255) message = message.substr(0, 255);
    SetConverged(0);
    return Fail(2, message);
  }
}

// The one pass over the records for every weight column at once.
std::int16_t ReplicationModel::Pass(std::vector<double>& total) {
  const GatheredRecords& gathered = Gathered();
  CEADDatabase* db = GetModelSpec()->GetDatabase();
  const std::int64_t rows = gathered.rowCount;
  const std::size_t size = SumsSize(columns_);
  const int listed = hasFullSample_ ? columns_ - 1 : columns_;
  const auto ucolumns = static_cast<std::size_t>(columns_);
  total.assign(size, 0.0);
  std::vector<std::uint8_t> positive(ucolumns, 0);
  if (hasFullSample_) positive[ucolumns - 1] = 1;
  const auto ulisted = static_cast<std::size_t>(listed);
  // The group flags are needed only with an overall weight to compare against; otherwise the size
  // is 0 and the flag arrays stay empty.
  const std::size_t movedSize = hasFullSample_ ? static_cast<std::size_t>(groups_) * ulisted : 0;
  weightMoved_.assign(movedSize, 0);
  std::int64_t badRow = -1;
  int badColumn = -1;
  bool badMissing = false;

  // A store of one block is plain memory: chunks may read it on several threads. A paged
  // store has one current block and is read by this thread alone.
  VirtualRecordArray* store = db->GetRecordStore();
  const bool parallel = store != nullptr && store->AllowsParallelReads();
  // Where each replicate weight sits in a record and how it is stored, found once, so
  // that the pass reads the store directly rather than looking the variable up per value.
  struct Place {
    char type;
    std::uint32_t offset;
  };
  std::vector<Place> places;
  for (int k = 0; k < listed; ++k) {
    const CVariable* v = db->GetVariable(replicateVariables_[static_cast<std::size_t>(k)]);
    places.push_back(v != nullptr ? Place{v->GetType(), static_cast<std::uint32_t>(v->GetRecordOffset())} : Place{0, 0});
  }
  // Brings the storage types to one double scale, mapping the byte and float missing codes to
  // kMissingValue, so that the caller tests for a single missing value.
  auto read = [&](std::int64_t record, const Place& place) -> double {
    const auto r = static_cast<std::uint64_t>(record);
    switch (place.type) {
      case 'B': {
        std::uint8_t raw;
        store->GetByte(r, place.offset, raw);
        // The byte is fetched unsigned but holds a signed number, so it is converted before the
        // comparison with the missing code.
        const auto b = static_cast<std::int8_t>(raw);
        return b == kMissingByte ? kMissingValue : b;
      }
      case 'F': {
        float f;
        store->GetFloat(r, place.offset, f);
        return f == kMissingFloat ? kMissingValue : f;
      }
      case 'D':
      case 'd': {
        double d;
        store->GetDouble(r, place.offset, d);
        return d;
      }
      default:
        // Also reached for a variable that was not found (type 0). Its weight reads as zero on
        // each record, so the column never becomes active.
        return 0.0;
    }
  };
  const int threads = parallel ? GetThreadCount() : 1;
  const std::int64_t chunks = ChunkCount(rows);
  std::vector<ChunkState> states;
  // Batches limit how many chunk states exist at once and give regular points to notice an abort:
  // 150 chunks run as 64, 64 and 22.
  for (std::int64_t batch = 0; batch < chunks; batch += kChunksPerBatch) {
    if (GetAbortCode() != 0) return 2;
    const std::int64_t count = std::min(kChunksPerBatch, chunks - batch);
    states.resize(static_cast<std::size_t>(count));
    ForEachChunk(rows, batch, count, threads, [&](std::int64_t c, std::int64_t first, std::int64_t last) {
      ChunkState& state = states[static_cast<std::size_t>(c)];
      // States are reused from batch to batch, so sums and flags are reset here; otherwise the
      // earlier batch would be added again.
      state.sums.assign(size, 0.0);
      state.positive.assign(ucolumns, 0);
      state.moved.assign(movedSize, 0);
      state.buffer.resize(static_cast<std::size_t>(kRowsPerBlock) * ucolumns);
      state.badRow = -1;
      for (std::int64_t b = first; b < last; b += kRowsPerBlock) {
        const std::int64_t e = std::min(last, b + kRowsPerBlock);
        double* w = state.buffer.data();
        for (std::int64_t i = b; i < e; ++i, w += columns_) {
          const std::int64_t record = gathered.records[static_cast<std::size_t>(i)];
          for (int k = 0; k < listed; ++k) {
            double x = read(record, places[static_cast<std::size_t>(k)]);
            // The negated comparison also catches NaN, for which x >= 0.0 is false.
            if (x == kMissingValue || !(x >= 0.0)) {
              if (state.badRow < 0) {
                state.badRow = i;
                state.badColumn = k;
                state.badMissing = x == kMissingValue || std::isnan(x);
              }
              // A zero keeps the remaining arithmetic harmless until the pass ends and the run is
              // refused.
              x = 0.0;
            }
            if (x > 0.0) state.positive[static_cast<std::size_t>(k)] = 1;
            w[k] = x;
          }
          if (hasFullSample_) {
            const double full = gathered.weight[static_cast<std::size_t>(i)];
            w[listed] = full;
            // GroupOfRow must return a number from 0 to groups_ - 1, as it picks the row of flags
            // directly.
            std::uint8_t* moved = state.moved.data() + static_cast<std::size_t>(GroupOfRow(i)) * ulisted;
            for (int k = 0; k < listed; ++k) moved[k] |= static_cast<std::uint8_t>(w[k] != full);
          }
        }
        AddRows(b, e, state.buffer.data(), columns_, state.sums.data());
      }
    });
    // The chunks reach the total in chunk order, whatever thread summed them.
    for (const ChunkState& state : states) {
      for (std::size_t k = 0; k < size; ++k) total[k] += state.sums[k];
      for (std::size_t k = 0; k < ucolumns; ++k) positive[k] |= state.positive[k];
      for (std::size_t k = 0; k < movedSize; ++k) weightMoved_[k] |= state.moved[k];
      // Merging in chunk order and keeping the first hit makes the refusal name the same record
      // for any number of threads.
      if (badRow < 0 && state.badRow >= 0) {
        badRow = state.badRow;
        badColumn = state.badColumn;
        badMissing = state.badMissing;
      }
    }
  }
  if (badRow >= 0) {
    const std::string name = db->GetVariableName(replicateVariables_[static_cast<std::size_t>(badColumn)]);
    // Record indexes start at 0 and the message counts from 1.
    const std::string record = std::to_string(gathered.records[static_cast<std::size_t>(badRow)] + 1);
    refusal_ = FillPair(badMissing ? texts::kReplicateMissing : texts::kReplicateNegative, name, record);
    return kRefused;
  }
  active_.clear();
  for (int k = 0; k < listed; ++k) {
    if (positive[static_cast<std::size_t>(k)] != 0) active_.push_back(k);
  }
  return 0;
}

// Three numberings meet here: e is a position among active replicates, active_[e] is its weight
// column, and g is a group. Estimates, presence flags and the presence index go by e, while the
// sums and weightMoved_ go by column.
void ReplicationModel::CombineAndVary(int set, const double* sums, Matrix& theta, Matrix& variance, bool mark) {
  const ModelSpec& spec = *GetModelSpec();
  const int k = valuesPerGroup_;
  const int p = groups_ * k;
  const auto up = static_cast<std::size_t>(p);
  const auto ug = static_cast<std::size_t>(groups_);
  const int r = replicateCount_;
  theta = Matrix(p, 1);
  // Products are added onto this matrix, and departures onto theta, so both must start at zero.
  variance = Matrix(p, p);
  std::vector<double> estimates(static_cast<std::size_t>(r) * up);
  std::vector<std::uint8_t> present(static_cast<std::size_t>(r) * ug);
  for (int e = 0; e < r; ++e) {
    ColumnEstimates(set, sums, active_[static_cast<std::size_t>(e)], estimates.data() + static_cast<std::size_t>(e) * up,
                    present.data() + static_cast<std::size_t>(e) * ug);
  }
  // Only a marking call replaces the stored flags and counts. Calls for other sets leave them
  // alone and scale by what the marking call found.
  if (mark) {
    presentFlags_ = present;
    groupReplicates_.assign(ug, 0);
    for (int e = 0; e < r; ++e) {
      for (std::size_t g = 0; g < ug; ++g) groupReplicates_[g] += present[static_cast<std::size_t>(e) * ug + g];
    }
  }

  // The overall estimates: the full sample's, else per group the mean of the replicates
  // that have the group.
  double* center = theta.Data();
  if (hasFullSample_) {
    std::vector<std::uint8_t> full(ug);
    // The presence flags of the full sample are required by the call but not used afterwards.
    ColumnEstimates(set, sums, FullSampleColumn(), center, full.data());
  } else {
    // The mean is taken as the first replicate's value plus the mean departure from it,
    // so that replicates that all agree give exactly their common value (and move nothing).
    for (std::size_t g = 0; g < ug; ++g) {
      int have = 0;
      int first = -1;
      for (int e = 0; e < r; ++e) {
        if (present[static_cast<std::size_t>(e) * ug + g] == 0) continue;
        ++have;
        if (first < 0) first = e;
        for (int j = 0; j < k; ++j) {
          const std::size_t i = g * static_cast<std::size_t>(k) + static_cast<std::size_t>(j);
          center[i] += estimates[static_cast<std::size_t>(e) * up + i] - estimates[static_cast<std::size_t>(first) * up + i];
        }
      }
      for (int j = 0; j < k; ++j) {
        const std::size_t i = g * static_cast<std::size_t>(k) + static_cast<std::size_t>(j);
        // Replicates with 10, 12 and 14 have departures 0, 2 and 4 from the first, so the mean is
        // 10 + 6/3 = 12. A group that no replicate has becomes NaN.
        center[i] = have > 0 ? estimates[static_cast<std::size_t>(first) * up + i] + center[i] / have
                             : std::numeric_limits<double>::quiet_NaN();
      }
    }
  }

  // Σ_r d d' with d the replicate's departure from the overall estimates in the groups it
  // has (zero in the others). Only the groups a replicate moved add to the sum.
  std::vector<double> d(up);
  std::vector<int> moved;
  double* v = variance.Data();
  const std::size_t listed = static_cast<std::size_t>(hasFullSample_ ? columns_ - 1 : columns_);
  for (int e = 0; e < r; ++e) {
    const double* t = estimates.data() + static_cast<std::size_t>(e) * up;
    const auto column = static_cast<std::size_t>(active_[static_cast<std::size_t>(e)]);
    moved.clear();
    for (std::size_t g = 0; g < ug; ++g) {
      const bool has = present[static_cast<std::size_t>(e) * ug + g] != 0;
      // With an overall weight the replicate's weights of the group's records decide.
      bool changed = has && hasFullSample_ && weightMoved_[g * listed + column] != 0;
      for (int j = 0; j < k; ++j) {
        const std::size_t i = g * static_cast<std::size_t>(k) + static_cast<std::size_t>(j);
        d[i] = 0.0;
        if (!has) continue;
        d[i] = t[i] - center[i];
        // The exact comparison is deliberate here: replicates that agree give a centre equal to
        // their value, and so do not count as moving the group.
        if (!hasFullSample_ && t[i] != center[i]) changed = true;
      }
      if (changed) {
        moved.push_back(static_cast<int>(g));
        if (mark) presence_.Mark(static_cast<int>(g), e);
      }
    }
    // Pairs are taken in both orders, which fills both triangles. A group left out of moved adds
    // nothing, even if rounding left a tiny departure in d.
    for (int a : moved) {
      for (int b : moved) {
        for (int ja = 0; ja < k; ++ja) {
          const std::size_t ia = static_cast<std::size_t>(a) * static_cast<std::size_t>(k) + static_cast<std::size_t>(ja);
          for (int jb = 0; jb < k; ++jb) {
            const std::size_t ib = static_cast<std::size_t>(b) * static_cast<std::size_t>(k) + static_cast<std::size_t>(jb);
            v[ia * up + ib] += d[ia] * d[ib];
          }
        }
      }
    }
  }

  if (!ScalesByPresence()) {
    const double f = ReplicationFactor(spec.ReplicationMethod, spec.FayFactor, r);
    for (std::size_t i = 0; i < up * up; ++i) v[i] *= f;
    return;
  }
  // Each block of groups (g, h) takes the factor of the replicates that moved both.
  for (int g = 0; g < groups_; ++g) {
    for (int h = 0; h <= g; ++h) {
      // With BRR, 8 active replicates and 4 that moved both groups, the block is scaled by 1/4 and
      // not 1/8.
      const int m = presence_.CountBoth(g, h);
      if (m <= 0) continue;
      const double f = ReplicationFactor(spec.ReplicationMethod, spec.FayFactor, m);
      for (int a = 0; a < k; ++a) {
        for (int b = 0; b < k; ++b) {
          const std::size_t i = static_cast<std::size_t>(g * k + a);
          const std::size_t j = static_cast<std::size_t>(h * k + b);
          v[i * up + j] *= f;
          // The lower block is scaled and then copied over its mirror, so the upper one is not
          // scaled separately. Within a diagonal block the loops already visit (a, b) and (b, a),
          // and a copy there would disturb entries scaled in their own turn.
          if (g != h) v[j * up + i] = v[i * up + j];
        }
      }
    }
  }
}

// Goes by presence, not movement: a replicate that has the group but leaves it unchanged is not
// listed. A group gives at most one warning, which names its absent replicates together.
void ReplicationModel::WarnAbsentGroups() {
  for (int g = 0; g < groups_; ++g) {
    std::vector<int> absent;
    for (int e = 0; e < replicateCount_; ++e) {
      if (!ReplicateHasGroup(e, g)) absent.push_back(active_[static_cast<std::size_t>(e)]);
    }
    if (!absent.empty()) AddWarning(FillPair(texts::kGroupAbsent, GroupName(g), ReplicateNames(absent)));
  }
}

Table& ReplicationModel::WriteRunReport(Table& table, int row) {
  const ModelSpec& spec = *GetModelSpec();
  const CEADDatabase* db = spec.GetDatabase();
  // The Wald test runs first: a test that cannot be computed adds a warning, which the
  // warnings line below must know of.
  double f = 0.0;
  double pf = 0.0;
  double df1 = 0.0;
  double df2 = 0.0;
  if (waldTest_) AdjustedWaldTest(f, pf, df1, df2);
  std::string text = Fill(msg::kRunCompleted, FormatCompletionTime(GetCompletionTime()));
  if (HasWarnings()) text += msg::kWarningsIssued;
  if (!IsConverged()) {
    // A run that is not converged but reached the iteration limit is described as such; below the
    // limit it is reported as aborted.
    if (GetIteration() >= spec.MaxIterations) {
      text += texts::kNotConvergedReport;
    } else {
      text += msg::kAbortedRun;
    }
  }
  text += msg::kSelection;
  const std::string& selection = spec.SelectionText;
  // rfind with position 0 tests only the start of the text, so this asks whether the selection
  // begins with the "always" form.
  if (selection.empty() || selection.rfind(msg::kSelectionAlways, 0) == 0) {
    text += msg::kSelectionAll;
  } else {
    text += selection;
  }
  text += Fill(msg::kObservations, std::to_string(GetRecordCount()));
  text += Fill(texts::kUsingReplicates, std::to_string(replicateCount_));
  if (spec.HasWeight() && db != nullptr) {
    text += Fill(texts::kCenteredOn, db->GetVariableDisplayName(spec.WeightVariable));
  }
  if (waldTest_) {
    const double d = GetDegreesOfFreedom();
    // With whole degrees of freedom this applies once the parameters are as many as them: 20 and
    // 20 add the line, 20 and 19 do not.
    if (d - GetParameterCount() < 1.0) text += Fill(msg::kMoreParameters, std::to_string(static_cast<int>(d)));
    // A negative probability is the sign that the test could not be computed.
    if (pf < 0.0) {
      text += msg::kAdjustedWaldHeading;
      text += msg::kWaldFailed;
    } else {
      std::string line(msg::kAdjustedWald);
      // Each round fills the first slot still open, so the order of this list must match the order
      // of the slots in the form.
      for (double x : {df1, df2, f, pf}) line = Fill(line, FormatDouble("%g", x, "%g"));
      text += line;
    }
  }
  table.GetRow(row).GetCell(0)->SetText(text);
  table.GetRow(row).SetKind(2);
  return table;
}

}  // namespace qv
