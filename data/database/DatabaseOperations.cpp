// The analysis database's operations on its own variables and records: merging a second
// data file, converting and replacing variable definitions, extracting a smaller
// database, dummy coding, recoding and setting values missing. The derived score
// variables are in DatabaseScores.cpp.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "data/database/DictionaryBuilder.h"
#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "data/formats/FixedRecordFile.h"
#include "data/items/Item.h"
#include "data/language/ParseLog.h"
#include "data/language/ParseTree.h"
#include "data/store/DatasetMessages.h"
#include "data/store/IndexList.h"
#include "data/store/VirtualRecordArray.h"
#include "numerics/NumberFormat.h"

namespace qv {

// Messages of the data operations, kept apart from the database's own.
namespace {
namespace dbmsg {
constexpr std::string_view kWrongObservations =
    "Data sets must have corresponding observations, but wrong number here";
constexpr std::string_view kMergeNameExists =
    "Variable already exists on main dataset. Could not complete merge";
constexpr std::string_view kNoMemory = "0 Not enough memory available. Unable to open file";
constexpr std::string_view kNoDiskSpace = "0 Unable to write temporary files.  Probably insufficient disk space.";
constexpr std::string_view kUnidentified = "0 Unidentified problem encountered";
constexpr std::string_view kNoSuchVariable = "Cannot replace a variable that does not exist: %s";
constexpr std::string_view kUnableToConvert =
    "Unable to convert a variable.  Try updating only a few variables at a time";
constexpr std::string_view kDataWouldBeLost = "Will not convert %s to %c.\nData would be lost (e.g. obs. %d = %f).";
constexpr std::string_view kReplaceForConversion =
    "Internal Error: Should not try to replaceVar called for variable conversion- %s";
constexpr std::string_view kTooManyCategories = "Too Many Categories.";
constexpr std::string_view kCouldNotAddVariables =
    "Could not add variables.  Try again after closing the database and increasing the new variable reserve.";
constexpr std::string_view kMissingLabel = "Missing";
// The same words as a fixed-column load that loses its last record.
constexpr std::string_view kShortSource = dataset_messages::kRecordsMissing;
constexpr std::string_view kFieldsBeyondRecord =
    "%d of %d variables lie beyond the end of the %d-byte records read; they are missing.";
constexpr std::string_view kNotOneKeyTally = "Recoding needs a tally of one variable.";
constexpr std::string_view kNoSuchIndex = "No variable has the index %d.";
}  // namespace dbmsg
}  // namespace

namespace {

// Fills the pattern's %s, %c, %d and %f in order from the given texts (numbers are
// formatted by the caller), so that no text ever reaches a formatting routine.
std::string FillIn(std::string_view pattern, std::initializer_list<std::string> texts) {
  std::string out;
  auto next = texts.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '%' && i + 1 < pattern.size() && std::strchr("scdf", pattern[i + 1]) != nullptr &&
        next != texts.end()) {
      out.append(*next++);
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Whether a value read as a double can be stored in the type and read back unchanged.
// A byte takes integers -127..126 (127 is its missing code), a float any finite value
// that does not round to its missing code FLT_MAX (or beyond); a double takes
// everything. The missing value fits every type.
bool SurvivesConversion(char type, double x) {
  if (x == kMissingValue) return true;
  switch (type) {
    case 'B':
      return x >= -127.0 && x <= 126.0 && std::trunc(x) == x;
    case 'F': {
      if (!std::isfinite(x) || x >= static_cast<double>(FLT_MAX) || x < -static_cast<double>(FLT_MAX)) return false;
      const float f = static_cast<float>(x);
      return std::isfinite(f) && f != FLT_MAX;
    }
    case 'D':
      return true;
    default:
      return false;
  }
}

std::string DataWouldBeLost(std::string_view name, char type, std::int64_t record, double x) {
  return FillIn(dbmsg::kDataWouldBeLost,
                {std::string(name), std::string(1, type), std::to_string(record), FormatDouble("%f", x)});
}

bool IsPlaceholder(const CVariable& v) {
  return v.GetKind() == kKindSystem && v.GetName() == CMetadata::PlaceholderName(v.GetType());
}

template <class T>
T ReadLittleEndian(const std::uint8_t* p) {
  using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
  U bits = 0;
  for (std::size_t k = 0; k < sizeof(T); ++k) bits |= static_cast<U>(p[k]) << (8 * k);
  return std::bit_cast<T>(bits);
}

}  // namespace

// --- Merge ---------------------------------------------------------------------------------

void CEADDatabase::ReportRecordStoreError(ParseLog& log, std::uint32_t code) {
  switch (code) {
    case RecordStoreError::kNoMemory: log.Write(dbmsg::kNoMemory); break;
    case RecordStoreError::kNoTempFile:
    case RecordStoreError::kTempFileIo: log.Write(dbmsg::kNoDiskSpace); break;
    default: log.Write(dbmsg::kUnidentified); break;
  }
}

int CEADDatabase::Merge(const std::filesystem::path& dictionary, std::unique_ptr<ParseLog>& log,
                        bool allowExisting) {
  CEADDatabase second(GetNewVariableReserve(), "Untitled");
  if (second.ReadDictionary(dictionary, log) == 0) return -1;
  if (!log) log = std::make_unique<ParseLog>();
  try {
    // A data file that cannot be read is no second dataset of zero records.
    if (!second.ReadDataFile()) {
      log->Write("0 " + second.GetLastError());
      return -1;
    }
  } catch (const RecordStoreError& e) {
    ReportRecordStoreError(*log, e.GetCode());
    return -1;
  }
  if (second.GetRecordCount() != GetRecordCount()) {
    log->Write(dbmsg::kWrongObservations);
    return -2;
  }
  int r = 0;
  try {
    r = MergeVariables(second, allowExisting);
  } catch (const RecordStoreError& e) {
    ReportRecordStoreError(*log, e.GetCode());
    return -1;
  }
  if (r == -2) {
    log->Write(dbmsg::kMergeNameExists);
  } else if (r < 0) {
    log->Write("0 " + GetLastError());
  }
  return r;
}

int CEADDatabase::MergeVariables(CEADDatabase& other, bool allowExisting) {
  const std::int64_t records = GetRecordCount();
  // A source with fewer (or more) records cannot be matched record by record.
  if (other.GetRecordCount() != records) {
    SetLastError(dbmsg::kWrongObservations);
    return -2;
  }
  struct Pair {
    int from;
    int to;  // -1 until the variable is added here
  };
  std::vector<Pair> pairs;
  // Every check runs before anything changes, so that a refused merge leaves the
  // database exactly as it was.
  for (int i = 0; i < other.GetVariableCount(); ++i) {
    const CVariable& v = *other.GetVariable(i);
    if (IsPlaceholder(v)) continue;  // a dropped variable holds no data
    const int here = FindVariable(v.GetName());
    if (here >= 0 && !allowExisting) {
      SetLastError(dbmsg::kMergeNameExists);
      return -2;
    }
    pairs.push_back({i, here});
  }
  // An existing variable of another storage type takes the values through the same
  // checked conversion as a change of type: nothing is truncated or made missing.
  for (std::int64_t r = 0; r < records; ++r) {
    for (const Pair& p : pairs) {
      if (p.to < 0) continue;
      const char type = GetVariable(p.to)->GetType();
      if (type == other.GetVariable(p.from)->GetType()) continue;
      const double x = other.GetValue(r, p.from);
      if (!SurvivesConversion(type, x)) {
        SetLastError(DataWouldBeLost(other.GetVariableName(p.from), type, r, x));
        return -1;
      }
    }
  }

  std::vector<int> added;
  auto dropAdded = [&] {
    for (int index : added) DropVariableAt(index);
  };
  for (Pair& p : pairs) {
    if (p.to >= 0) continue;
    const CVariable& v = *other.GetVariable(p.from);
    const int index = AddNewVariable(v.GetName(), v.GetLabel(), v.GetType(), v.GetKind(), false);
    if (index < 0) {
      const std::string reason = GetLastError();
      dropAdded();
      SetLastError(reason);
      return index;
    }
    p.to = index;
    added.push_back(index);
  }

  // The values of existing variables are kept until the copy is complete, so that a
  // record store failure part way leaves no column half overwritten.
  std::vector<std::pair<int, std::vector<double>>> saved;
  try {
    for (const Pair& p : pairs) {
      if (std::find(added.begin(), added.end(), p.to) != added.end()) continue;
      std::vector<double> column(static_cast<std::size_t>(records));
      for (std::int64_t r = 0; r < records; ++r) column[static_cast<std::size_t>(r)] = GetValue(r, p.to);
      saved.emplace_back(p.to, std::move(column));
    }
    for (std::int64_t r = 0; r < records; ++r) {
      for (const Pair& p : pairs) {
        const char type = GetVariable(p.to)->GetType();
        if (type != other.GetVariable(p.from)->GetType()) {
          SetValue(r, p.to, other.GetValue(r, p.from));
        } else if (type == 'B') {
          SetValueFromByte(r, p.to, other.GetByte(r, p.from));
        } else if (type == 'F') {
          SetValueFromFloat(r, p.to, other.GetFloat(r, p.from));
        } else {
          SetValue(r, p.to, other.GetValue(r, p.from));
        }
      }
    }
  } catch (const RecordStoreError&) {
    try {
      for (const auto& [index, column] : saved) {
        for (std::int64_t r = 0; r < records; ++r) SetValue(r, index, column[static_cast<std::size_t>(r)]);
      }
    } catch (const RecordStoreError&) {
      // The store cannot be written at all; the original error is the one to report.
    }
    dropAdded();
    throw;
  }
  return 0;
}

// --- Conversion and replacement of variable definitions -----------------------------------

bool CEADDatabase::ConvertValues(const IndexList& oldList, const IndexList& newList) {
  const int n = std::min(oldList.GetCount(), newList.GetCount());
  const std::int64_t records = GetRecordCount();
  for (int k = 0; k < n; ++k) {
    if (GetVariable(oldList[k]) == nullptr || GetVariable(newList[k]) == nullptr) {
      SetLastError(FillIn(dbmsg::kNoSuchIndex, {std::to_string(GetVariable(oldList[k]) == nullptr ? oldList[k] : newList[k])}));
      return false;
    }
  }
  // Checked in full first: a refused conversion writes nothing.
  for (std::int64_t r = 0; r < records; ++r) {
    for (int k = 0; k < n; ++k) {
      const char type = GetVariable(newList[k])->GetType();
      const double x = GetValue(r, oldList[k]);
      if (!SurvivesConversion(type, x)) {
        SetLastError(DataWouldBeLost(GetVariableName(oldList[k]), type, r, x));
        return false;
      }
    }
  }
  for (std::int64_t r = 0; r < records; ++r) {
    for (int k = 0; k < n; ++k) SetValue(r, newList[k], GetValue(r, oldList[k]));
  }
  return true;
}

void CEADDatabase::RenameConverted(int i, std::string_view name) { SetVariableName(i, name); }

void CEADDatabase::DropVariablesInList(const IndexList& list) {
  for (int k = 0; k < list.GetCount(); ++k) DropVariableAt(list[k]);
}

bool CEADDatabase::ConvertVariables(std::vector<std::unique_ptr<CVariable>>& list) {
  // A variable named twice takes its last definition, as a replacement would.
  std::vector<std::unique_ptr<CVariable>*> work;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (!*it) continue;
    const bool later = std::any_of(work.begin(), work.end(),
                                   [&](auto* w) { return (*w)->GetName() == (**it).GetName(); });
    if (!later) work.insert(work.begin(), &*it);
  }
  // The old and the new positions are kept in index lists of fixed capacity; more
  // variables than they hold are refused before anything changes.
  if (work.size() > static_cast<std::size_t>(IndexList::kCapacity)) {
    SetLastError(dbmsg::kUnableToConvert);
    return false;
  }
  IndexList oldList;
  std::vector<std::string> names;
  for (auto* w : work) {
    const int old = FindVariable((*w)->GetName());
    if (old < 0) {
      SetLastError(FillIn(dbmsg::kNoSuchVariable, {(*w)->GetName()}));
      return false;
    }
    if (oldList.Add(old) < 0) {
      SetLastError(dbmsg::kUnableToConvert);
      return false;
    }
    names.push_back((*w)->GetName());
  }
  // The values are checked against the new types before any variable is inserted.
  const std::int64_t records = GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    for (std::size_t k = 0; k < work.size(); ++k) {
      const char type = (*work[k])->GetType();
      const double x = GetValue(r, oldList[static_cast<int>(k)]);
      if (!SurvivesConversion(type, x)) {
        SetLastError(DataWouldBeLost(names[k], type, r, x));
        return false;
      }
    }
  }
  IndexList newList;
  for (auto* w : work) {
    (*w)->SetName(MakeUniqueVariableName("tmp"));
    const int index = InsertVariable(*w, false);
    if (index < 0 || newList.Add(index) < 0) {
      if (index >= 0) DropVariableAt(index);
      DropVariablesInList(newList);
      SetLastError(dbmsg::kUnableToConvert);
      return false;
    }
  }
  if (!ConvertValues(oldList, newList)) {
    const std::string reason = GetLastError();
    DropVariablesInList(newList);
    SetLastError(reason);
    return false;
  }
  for (int k = 0; k < oldList.GetCount(); ++k) {
    DropVariableAt(oldList[k]);
    RenameConverted(newList[k], names[static_cast<std::size_t>(k)]);
  }
  return true;
}

bool CEADDatabase::ReplaceVariable(std::unique_ptr<CVariable>& variable) {
  if (!variable) return false;
  const int index = FindVariable(variable->GetName());
  if (index < 0) {
    SetLastError(FillIn(dbmsg::kNoSuchVariable, {variable->GetName()}));
    return false;
  }
  // The rebuilt variable reads the old one's bytes: it must sit exactly where the old
  // one sits, with its type.
  const CVariable& old = *GetVariable(index);
  if (variable->GetRecordOffset() < 0 || variable->GetRecordOffset() != old.GetRecordOffset() ||
      variable->GetType() != old.GetType()) {
    SetLastError(FillIn(dbmsg::kReplaceForConversion, {variable->GetName()}));
    return false;
  }
  variable->SetWidth(old.GetWidth());
  ReplaceVariableAt(index, variable);
  return true;
}

bool CEADDatabase::ReplaceVariables(std::vector<std::unique_ptr<CVariable>>& list) {
  bool all = true;
  for (auto& variable : list) {
    if (variable && !ReplaceVariable(variable)) all = false;
  }
  return all;
}

int CEADDatabase::UpdateFromDictionary(const std::filesystem::path& dictionary,
                                       std::unique_ptr<ParseLog>& log) {
  InvalidateQuadrature();
  std::unique_ptr<CSequenceList> list = ParseDictionaryFile(dictionary, log);
  if (!list) return 0;
  log = std::make_unique<ParseLog>();
  DictionaryBuilder builder(this, log.get());
  DictionaryBuilder::Update update = builder.UpdateSequences(*list);
  if (update.succeeded) {
    if (!ConvertVariables(update.conversions)) {
      log->Write(GetLastError());
      ClearLastError();
      return 0;
    }
    if (!ReplaceVariables(update.replacements)) {
      log->Write(GetLastError());
      ClearLastError();
      return 0;
    }
  }
  if (builder.GetErrorCount() != 0 || !update.succeeded) return 0;
  RefreshSubtestItems();
  return 1;
}

// --- Extraction ---------------------------------------------------------------------------------

void CEADDatabase::CopyFormatOfVariable(const CEADDatabase& source, int sourceIndex, CVariable& copy) {
  const ValueLabelFormat* format = source.GetVariableFormat(sourceIndex);
  if (format == nullptr) {
    copy.SetFormatIndex(-1);
    return;
  }
  int index = FindFormat(format->GetName());
  if (index < 0) index = AppendFormat(std::make_unique<ValueLabelFormat>(*format));
  copy.SetFormatIndex(index);
}

void CEADDatabase::CopyTestOfItem(const CEADDatabase& source, const item& it) {
  const CTest* test = source.FindTestConst(it.GetOnTest());
  if (test == nullptr) return;
  if (FindTest(test->GetId()) == nullptr) AddTestCopy(*test);  // the copy has no subtests
  const CSubtest* subtest = test->FindSubtest(it.GetOnSubtest());
  if (subtest != nullptr && FindSubtest(test->GetId(), subtest->GetId()) == nullptr) AddSubtestCopy(*subtest);
}

std::unique_ptr<CEADDatabase> CEADDatabase::Extract(const IndexList& list, FixedRecordFile& reader, ParseLog& log) {
  auto result = std::make_unique<CEADDatabase>(GetNewVariableReserve(), "Untitled");
  for (int k = 0; k < list.GetCount(); ++k) {
    const CVariable* source = GetVariable(list[k]);
    if (source == nullptr) continue;
    std::unique_ptr<CVariable> copy = DictionaryBuilder::CopyVariableOfClass(*source);
    copy->SetRecordOffset(-1);
    copy->SetStartColumn(source->GetRecordOffset());
    copy->SetEndColumn(source->GetRecordOffset() + source->GetWidth() - 1);
    result->CopyFormatOfVariable(*this, list[k], *copy);
    if (copy->GetKind() > 100) {
      if (const auto* it = dynamic_cast<const item*>(source)) result->CopyTestOfItem(*this, *it);
    }
    if (result->InsertVariable(copy, true) < 0) {
      log.Write("0 " + result->GetLastError());
      result->ClearLastError();
    }
  }
  result->RefreshSubtestItems();
  // A database read header-only knows its record count without holding the records.
  result->headerRecordCount_ = GetRecordCount() > 0 ? GetRecordCount() : headerRecordCount_;
  if (result->LoadRecordsFromReader(reader) != 0) {
    log.Write("0 " + result->GetLastError());
  }
  return result;
}

int CEADDatabase::LoadRecordsFromReader(FixedRecordFile& reader) {
  const std::int64_t expected = headerRecordCount_;
  SetNewVariableReserve(GetNewVariableReserve());
  AllocateRecords(GetAllocatedRecordLength(), expected);
  const std::int64_t length = reader.GetRecordLength();
  if (expected <= 0) return 0;
  std::int64_t delivered = 0;
  int withField = 0;      // variables whose field the records should hold
  int beyondRecord = 0;   // of those, the ones the records read are too short for
  if (length > 0 && length <= INT_MAX) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
    // Each variable's field, once: a field that does not lie inside the record stays
    // missing rather than being read from beyond it.
    struct Field {
      int index;
      char type;
      std::size_t start;
    };
    std::vector<Field> fields;
    for (int i = 0; i < GetVariableCount(); ++i) {
      const CVariable& v = *GetVariable(i);
      const int width = CVariable::WidthOfType(v.GetType());
      if (IsPlaceholder(v) || width == 0 || v.GetStartColumn() < 0) continue;
      ++withField;
      if (static_cast<std::int64_t>(v.GetStartColumn()) + width > length) {
        ++beyondRecord;
        continue;
      }
      fields.push_back({i, v.GetType(), static_cast<std::size_t>(v.GetStartColumn())});
    }
    for (; delivered < expected; ++delivered) {
      if (reader.ReadRecord(delivered, buffer.data(), length, 0) != 0) break;
      for (const Field& f : fields) {
        const std::uint8_t* p = buffer.data() + f.start;
        switch (f.type) {
          case 'B': SetValueFromByte(delivered, f.index, *p); break;
          case 'F': SetValueFromFloat(delivered, f.index, ReadLittleEndian<float>(p)); break;
          default: SetValue(delivered, f.index, ReadLittleEndian<double>(p)); break;
        }
      }
    }
  }
  std::string problems;
  if (delivered < expected) {
    problems = FillIn(dbmsg::kShortSource, {std::to_string(delivered), std::to_string(expected)});
  }
  if (beyondRecord > 0) {
    if (!problems.empty()) problems += ' ';
    problems += FillIn(dbmsg::kFieldsBeyondRecord,
                       {std::to_string(beyondRecord), std::to_string(withField), std::to_string(length)});
  }
  if (!problems.empty()) {
    SetLastError(problems);
    return -1;
  }
  return 0;
}

// --- Dummy coding, recoding, missing values -------------------------------------------------

int CEADDatabase::CreateDummyVariables(int variable, std::string_view prefix, bool includeMissing) {
  if (GetVariable(variable) == nullptr) {
    SetLastError(FillIn(dbmsg::kNoSuchIndex, {std::to_string(variable)}));
    return -1;
  }
  // A one-key tally without a cell limit: every category gets its dummy.
  Varcoder tally(50, 1);
  IndexList sources;
  sources.Add(variable);
  int n = 0;
  if (TallyCategories(sources, n, tally, includeMissing) == -1) {
    SetLastError(dbmsg::kTooManyCategories);
    return -1;
  }
  // A tally reports one cell even when nothing was counted; there are no categories then.
  if (tally.TotalFrequency() == 0) n = 0;
  // The dummies are filled through an index list of fixed capacity: more categories than
  // it holds are refused before any variable is added, rather than left unfilled.
  if (n > IndexList::kCapacity) {
    SetLastError(dbmsg::kTooManyCategories);
    return -1;
  }
  IndexList dummies;
  const std::string name = GetVariableName(variable);
  for (int i = 0; i < n; ++i) {
    double key = 0;
    tally.GetCellKey(i, &key);
    const std::string dummyName = MakeUniqueVariableName(std::string(prefix) + std::to_string(i));
    const std::string label =
        name + "=" + (key == kMissingValue ? std::string(dbmsg::kMissingLabel) : FormatValue(variable, key));
    const int index = AddNewVariable(dummyName, label, 'B', kKindUser, false);
    if (index < 0) {
      // Dummies without values would read as real zeros: take them back.
      DropVariablesInList(dummies);
      SetLastError(dbmsg::kCouldNotAddVariables);
      return -1;
    }
    dummies.Add(index);
  }
  FillDummyVariables(sources, tally, dummies, includeMissing);
  return 0;
}

int CEADDatabase::FillDummyVariables(const IndexList& sources, Varcoder& tally, const IndexList& dummies,
                                     bool includeMissing) {
  const int k = sources.GetCount();
  const int m = dummies.GetCount();
  std::vector<double> key(static_cast<std::size_t>(std::max(k, 1)));
  const std::int64_t records = GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    bool missing = false;
    for (int j = 0; j < k; ++j) {
      key[static_cast<std::size_t>(j)] = GetValue(r, sources[j]);
      if (key[static_cast<std::size_t>(j)] == kMissingValue) missing = true;
    }
    // A record whose values fall in no cell has no category to mark.
    const int cell = missing && !includeMissing ? -1 : tally.FindCell(key.data());
    for (int j = 0; j < m; ++j) {
      SetValueFromByte(r, dummies[j],
                       cell < 0 ? static_cast<std::uint8_t>(kMissingByte) : static_cast<std::uint8_t>(j == cell ? 1 : 0));
    }
  }
  return 0;
}

int CEADDatabase::RecodeFromTally(int source, int target, Varcoder& tally, std::span<const std::uint8_t> codes) {
  if (GetVariable(source) == nullptr || GetVariable(target) == nullptr) {
    SetLastError(FillIn(dbmsg::kNoSuchIndex, {std::to_string(GetVariable(source) == nullptr ? source : target)}));
    return -1;
  }
  if (tally.KeyLength() != 1) {
    SetLastError(dbmsg::kNotOneKeyTally);
    return -1;
  }
  const std::int64_t records = GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    const int cell = tally.FindCell(GetValue(r, source));
    const auto code = cell >= 0 && static_cast<std::size_t>(cell) < codes.size()
                          ? static_cast<std::int8_t>(codes[static_cast<std::size_t>(cell)])
                          : kMissingByte;
    SetValue(r, target, code == kMissingByte ? kMissingValue : static_cast<double>(code));
  }
  return 0;
}

void CEADDatabase::RecodeByteValues(int variable, const std::uint8_t* from, const std::uint8_t* to, int n) {
  // Only a byte variable holds the codes; the bytes of a float or a double are no codes.
  const CVariable* v = GetVariable(variable);
  if (v == nullptr || v->GetType() != 'B' || n <= 0) return;
  const std::int64_t records = GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    const std::uint8_t b = GetByte(r, variable);
    for (int j = 0; j < n; ++j) {
      if (from[j] == b) {
        SetValueFromByte(r, variable, to[j]);
        break;
      }
    }
  }
}

std::int64_t CEADDatabase::SetMissingWhere(int variable, double value, int op) {
  if (GetVariable(variable) == nullptr || op < 1 || op > 4) return 0;
  // "Equal" and "not equal" use one tolerance, so that every value is either one or
  // the other.
  constexpr double kTolerance = 0.00001;
  const std::int64_t records = GetRecordCount();
  std::int64_t count = 0;
  for (std::int64_t r = 0; r < records; ++r) {
    const double x = GetValue(r, variable);
    if (x == kMissingValue) continue;
    const bool equal = std::fabs(x - value) < kTolerance;
    bool hit = false;
    switch (op) {
      case 1: hit = equal; break;
      case 2: hit = !equal; break;
      case 3: hit = x > value; break;
      default: hit = x < value; break;
    }
    if (hit) {
      SetValue(r, variable, kMissingValue);
      ++count;
    }
  }
  return count;
}

int CEADDatabase::CollectFlaggedVariables(std::uint8_t mask, IndexList& list) {
  for (int i = 0; i < GetVariableCount(); ++i) {
    if ((GetVariable(i)->GetDesignFlags() & mask) != 0 && list.Add(i) < 0) break;
  }
  return list.GetCount();
}

}  // namespace qv
