/*
 * Keeps a dataset's variables in slot order, the record bytes they occupy, and the value-label
 * formats they refer to by index. AddVariable and InsertVariable lead through Place or Append to
 * PutInSlot, the one step that stores a variable, enters its name in the name index and registers
 * the dictionary as its observer. Later renames come back through OnVariableRenamed, which keeps
 * that index in step. Slots are not removed: a dropped or deleted variable leaves a placeholder,
 * so the indexes of the others stay valid. A successful call does not clear the last error, so a
 * caller that tests HasError must clear it first.
 */
#include "data/store/Metadata.h"

#include <algorithm>
#include <climits>

#include "data/store/DatasetMessages.h"
#include "numerics/NumberFormat.h"
#include "platform/Archive.h"

namespace qv {
namespace {

namespace msg = dataset_messages;

// The message with its "%s" replaced by the text.
std::string WithText(std::string_view pattern, std::string_view text) {
  // The text is put in literally, not through printf, so a percent sign in a variable's name comes
  // out unchanged.
  std::string out(pattern);
  const std::size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, text);
  return out;
}

// Changes only a to z and ignores the locale; bytes of accented or multi-byte characters pass
// through as they are.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

// Smallest saved format: an empty count (2 bytes) and an empty name (1 byte).
constexpr std::uint64_t kMinSavedFormatBytes = 3;

}  // namespace

CMetadata::~CMetadata() = default;

std::unique_ptr<CVariable> CMetadata::CreateVariable(int kind) {
  auto variable = std::make_unique<CVariable>();
  variable->SetKind(kind);
  return variable;
}

// --- Variables by index ---------------------------------------------------------------

std::string CMetadata::GetVariableName(int i) const {
  return IsSlot(i) ? variables_[i]->GetName() : std::string();
}

std::string CMetadata::GetVariableDisplayName(int i) const {
  if (!IsSlot(i)) return {};
  const CVariable& v = *variables_[i];
  return v.GetLabel().empty() ? v.GetName() : v.GetLabel();
}

// A bad index gives kKindUser, which a caller cannot tell from a real user variable.
int CMetadata::GetVariableKind(int i) const {
  return IsSlot(i) ? variables_[i]->GetKind() : kKindUser;
}

std::string CMetadata::GetVariableKindName(int i) const {
  return IsSlot(i) ? std::string(variables_[i]->GetKindName()) : std::string();
}

ValueLabelFormat* CMetadata::GetVariableFormat(int i) {
  return IsSlot(i) ? GetFormat(variables_[i]->GetFormatIndex()) : nullptr;
}

const ValueLabelFormat* CMetadata::GetVariableFormat(int i) const {
  return IsSlot(i) ? GetFormat(variables_[i]->GetFormatIndex()) : nullptr;
}

// The format index is stored unchecked; GetFormat tests its range at each use and gives null when
// no such format exists.
int CMetadata::SetVariableFormat(int i, int formatIndex) {
  if (!IsSlot(i)) return 0;
  variables_[i]->SetFormatIndex(formatIndex);
  return 1;
}

bool CMetadata::HasFormat(int i) const {
  return IsSlot(i) && variables_[i]->GetFormatIndex() >= 0;
}

std::string CMetadata::GetVariablePrintFormat(int i) const {
  return IsSlot(i) ? variables_[i]->GetPrintFormat() : std::string();
}

int CMetadata::SetVariablePrintFormat(int i, std::string_view format) {
  return IsSlot(i) ? variables_[i]->SetPrintFormat(format) : 0;
}

// Does not look for duplicates, so two slots can end up with one name; FindVariable then gives the
// lower slot.
int CMetadata::SetVariableName(int i, std::string_view name) {
  if (!IsSlot(i)) return 0;
  variables_[i]->SetName(name);
  return 1;
}

// The name "  my var " is stored as "MY_VAR". The variable's own present name counts as taken too,
// so renaming it to that name returns 0.
int CMetadata::RenameVariable(int i, std::string_view name) {
  if (!IsSlot(i)) return 0;
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t first = 0;
  std::size_t last = name.size();
  while (first < last && isBlank(name[first])) ++first;
  while (last > first && isBlank(name[last - 1])) --last;
  std::string clean = UpperCase(name.substr(first, last - first));
  for (char& c : clean) {
    if (isBlank(c)) c = '_';
  }
  if (clean.empty() || FindVariable(clean) >= 0) return 0;
  variables_[i]->SetName(clean);
  return 1;
}

void CMetadata::DeleteVariableAt(int i) {
  if (!IsSlot(i)) return;
  const CVariable& old = *variables_[i];
  // The old object must outlive the copying: it is destroyed only when the result of PutInSlot is
  // discarded at the end. The layout is carried over so that the record bytes keep an owner.
  // VariableDropped is not called here, unlike in DropVariableAt.
  auto placeholder = std::make_unique<CVariable>();
  placeholder->SetName(old.GetName());
  placeholder->SetType(old.GetType());
  placeholder->SetWidth(old.GetWidth());
  placeholder->SetRecordOffset(old.GetRecordOffset());
  placeholder->SetStartColumn(old.GetStartColumn());
  placeholder->SetEndColumn(old.GetEndColumn());
  MakePlaceholder(*placeholder);
  PutInSlot(i, std::move(placeholder));
}

// The variable goes in as it stands: its name is not checked for duplicates, and its offset and
// width are not adjusted, so the caller must have given it the layout that belongs to the slot.
std::unique_ptr<CVariable> CMetadata::ReplaceVariableAt(int i,
                                                        std::unique_ptr<CVariable>& variable) {
  if (!IsSlot(i) || !variable) return nullptr;
  return PutInSlot(i, std::move(variable));
}

// The slot must exist or be exactly one past the last, since an append lands at the end whatever
// the index says.
std::unique_ptr<CVariable> CMetadata::PutInSlot(int i, std::unique_ptr<CVariable> variable) {
  std::unique_ptr<CVariable> old;
  if (i < GetVariableCount()) {
    old = std::move(variables_[i]);
    // The index entry is removed under the name the old variable still has. Its observer is then
    // cleared, because the caller may keep and rename the object, or outlive this dictionary with
    // it.
    UnindexName(old->GetName(), i);
    old->nameObserver_ = nullptr;
    variables_[i] = std::move(variable);
  } else {
    variables_.push_back(std::move(variable));
  }
  CVariable& placed = *variables_[i];
  placed.nameObserver_ = this;
  IndexName(placed.GetName(), i);
  return old;
}

// --- The name index -------------------------------------------------------------------

void CMetadata::IndexName(const std::string& name, int i) {
  std::vector<int>& slots = slotsByName_[name];
  // Keeps the slots ascending, so that front() is the lowest: adding 5 to 2, 9 gives 2, 5, 9.
  slots.insert(std::upper_bound(slots.begin(), slots.end(), i), i);
}

void CMetadata::UnindexName(const std::string& name, int i) {
  const auto it = slotsByName_.find(name);
  if (it != slotsByName_.end()) {
    std::vector<int>& slots = it->second;
    const auto at = std::lower_bound(slots.begin(), slots.end(), i);
    if (at != slots.end() && *at == i) slots.erase(at);
    // An empty list must not stay behind, because FindVariable takes the front of whatever entry
    // it finds.
    if (slots.empty()) slotsByName_.erase(it);
  }
  // A name given up may be one that a search for a unique name went past.
  if (!nextCounter_.empty()) nextCounter_.clear();
}

void CMetadata::OnVariableRenamed(const CVariable& variable, const std::string& oldName) {
  const auto it = slotsByName_.find(oldName);
  if (it == slotsByName_.end()) return;
  // Several slots can share a name, as placeholders of one type do, so the slot is picked by the
  // object's address. The loop has to end after the change, since UnindexName alters or frees the
  // list being walked.
  for (const int i : it->second) {
    if (variables_[static_cast<std::size_t>(i)].get() == &variable) {
      UnindexName(oldName, i);  // `it` may be gone after this
      IndexName(variable.GetName(), i);
      return;
    }
  }
}

std::string CMetadata::FormatValue(int i, double value) const {
  if (!IsSlot(i)) return {};
  if (const ValueLabelFormat* format = GetVariableFormat(i)) {
    if (const std::string* label = format->Lookup(value)) return *label;
  }
  // Without a label, 7 becomes "  7" for type 'B', padded to three characters, and 2.5 becomes
  // "2.500000" for the other types.
  return FormatDouble(variables_[i]->GetType() == 'B' ? "%3.0f" : "%f", value);
}

// Unlike FormatValue, a bad slot index still gives the number as text, because the format lookup
// simply returns null.
std::string CMetadata::FormatIntValue(int i, int value) const {
  if (const ValueLabelFormat* format = GetVariableFormat(i)) {
    if (const std::string* label = format->Lookup(value)) return *label;
  }
  return std::to_string(value);
}

// --- Variables by name ----------------------------------------------------------------

int CMetadata::FindVariable(std::string_view name) const {
  const auto it = slotsByName_.find(name);
  return it == slotsByName_.end() ? -1 : it->second.front();
}

CVariable* CMetadata::GetVariableByName(std::string_view name) {
  return GetVariable(FindVariable(name));
}

void CMetadata::MakeUniqueVariableName(std::string_view base, std::string& out) const {
  out = UpperCase(base);
  if (FindVariable(out) < 0) return;
  // Digits have no case, so the upper-cased base followed by the counter is the
  // upper-cased base-and-counter. The counter that gives a free name is kept as it
  // is: the caller is about to take that name.
  const std::string stem = out;
  // A new stem starts at 0. With AGE and AGE0 in use, base "age" stops at counter 1 and gives
  // "AGE1"; once that is taken, the next call begins at 1 and gives "AGE2". UnindexName clears
  // these counters, so a freed lower number is found again.
  long& counter = nextCounter_[stem];
  for (;; ++counter) {
    out = stem + std::to_string(counter);
    if (FindVariable(out) < 0) return;
  }
}

std::string CMetadata::MakeUniqueVariableName(std::string_view base) const {
  std::string out;
  MakeUniqueVariableName(base, out);
  return out;
}

// The lower-case letters keep these names apart from those that RenameVariable and
// MakeUniqueVariableName produce, which are upper-cased.
std::string_view CMetadata::PlaceholderName(char type) {
  switch (type) {
    case 'B': return "~DropB";
    case 'D': return "~DropD";
    case 'F': return "~DropF";
    default: return {};
  }
}

// For a variable already in a slot, the new name also moves its index entry, through the observer;
// this is how FindPlaceholder comes to find it. Offset and width stay, so its bytes can be reused.
void CMetadata::MakePlaceholder(CVariable& variable) {
  const std::string_view name = PlaceholderName(variable.GetType());
  if (!name.empty()) variable.SetName(name);
  variable.SetKind(kKindSystem);
  // A dropped column must not go on acting as a weight, stratum or cluster.
  variable.SetDesignFlags(0);
}

void CMetadata::DropVariable(std::string_view name) { DropVariableAt(FindVariable(name)); }

void CMetadata::DropVariableAt(int i) {
  if (!IsSlot(i)) return;
  MakePlaceholder(*variables_[i]);
  VariableDropped(i);
}

int CMetadata::FindPlaceholder(char type) const {
  const std::string_view name = PlaceholderName(type);
  if (name.empty()) return -1;
  return FindVariable(name);
}

// --- Adding variables -----------------------------------------------------------------

void CMetadata::FailNameExists(std::string_view name) {
  lastError_ = WithText(msg::kVariableExists, name);
}

// Both checks come before any change, so on failure the layout is untouched and the caller still
// owns the variable.
int CMetadata::Append(std::unique_ptr<CVariable>& variable) {
  if (GetVariableCount() >= kMaxVariables) {
    lastError_ = msg::kTableFull;
    return -1;
  }
  const std::uint8_t width = CVariable::WidthOfType(variable->GetType());
  // Records that exist cannot grow: even a building insert must fit what is left.
  if (recordLengthFixed_ && GetFreeReserve() < width) {
    lastError_ = msg::kReserveExhaustedShort;
    return -1;
  }
  variable->SetWidth(width);
  // The new variable starts where the used bytes end: with 12 bytes used, a 'D' variable gets
  // offset 12 and the total becomes 20. While the length is not fixed, the total may pass the
  // allocated length, leaving the free reserve negative until SetNewVariableReserve or
  // FixRecordLength is called.
  variable->SetRecordOffset(usedBytes_);
  usedBytes_ += width;
  const int slot = GetVariableCount();
  PutInSlot(slot, std::move(variable));
  return slot;
}

int CMetadata::Place(std::unique_ptr<CVariable>& variable, std::string_view reserveMessage) {
  const char type = variable->GetType();
  // Looked for before the reserve and the table limit are tested, because reuse needs neither new
  // bytes nor a new slot; it works even with 5000 variables.
  const int placeholder = FindPlaceholder(type);
  if (placeholder >= 0) {
    // The placeholder's width is the type's width, so the new value fits its bytes.
    variable->SetRecordOffset(variables_[placeholder]->GetRecordOffset());
    variable->SetWidth(CVariable::WidthOfType(type));
    // Called while the placeholder is still in the slot, so a derived dictionary forgets the old
    // variable before the new one arrives.
    VariableDropped(placeholder);
    PutInSlot(placeholder, std::move(variable));
    return placeholder;
  }
  // Append repeats this test only for a fixed record length, so after it passes only a full table
  // can make Append fail.
  if (GetFreeReserve() < CVariable::WidthOfType(type)) {
    lastError_ = reserveMessage;
    return -1;
  }
  return Append(variable);
}

int CMetadata::AddVariable(std::string_view name, std::string_view label, char type,
                           int kind) {
  if (type != 'B' && type != 'F' && type != 'D') {
    lastError_ = msg::kUnknownStorageType;
    return -1;
  }
  // The reserve is tested before the name, so when both fail the user sees the reserve message.
  // Place makes the same choice again once the variable is built.
  const bool reusesPlaceholder = FindPlaceholder(type) >= 0;
  if (!reusesPlaceholder && GetFreeReserve() < CVariable::WidthOfType(type)) {
    lastError_ = msg::kReserveExhausted;
    return -1;
  }
  if (FindVariable(name) >= 0) {
    FailNameExists(name);
    return -1;
  }
  auto variable = CreateVariable(kind);
  variable->SetName(name);
  variable->SetLabel(label);
  variable->SetType(type);
  // Set again because CreateVariable can be overridden and this call must end with the kind that
  // was asked for.
  variable->SetKind(kind);
  return Place(variable, msg::kReserveExhausted);
}

// The variable's type must be set beforehand: Append and Place derive the width from it and
// overwrite any width or offset the caller gave.
int CMetadata::InsertVariable(std::unique_ptr<CVariable>& variable, bool building) {
  if (!variable) return -1;
  if (FindVariable(variable->GetName()) >= 0) {
    FailNameExists(variable->GetName());
    return -1;
  }
  if (building) return Append(variable);
  return Place(variable, msg::kReserveExhaustedShort);
}

// --- Layout and reserve ---------------------------------------------------------------

int CMetadata::SetNewVariableReserve(int reserve) {
  if (recordLengthFixed_) return allocatedLength_;
  // Worked out in long long so that used bytes plus reserve cannot overflow. With 100 bytes used,
  // a reserve of -5 gives length 100, and one of INT_MAX is cut to INT_MAX - 100.
  const long long room = static_cast<long long>(INT_MAX) - usedBytes_;
  const long long kept = std::clamp<long long>(reserve, 0, room);
  allocatedLength_ = usedBytes_ + static_cast<int>(kept);
  return allocatedLength_;
}

void CMetadata::FixRecordLength(int length) {
  // Taking the larger value keeps the free reserve from being negative once the length is fixed.
  allocatedLength_ = std::max(length, usedBytes_);
  recordLengthFixed_ = true;
}

int CMetadata::GetFreeDoubleSlots() const {
  const auto it = slotsByName_.find(PlaceholderName('D'));
  const int placeholders = it == slotsByName_.end() ? 0 : static_cast<int>(it->second.size());
  // With 120 bytes allocated, 100 used and one "~DropD", this gives 20 / 8 = 2 plus 1, so 3. A
  // negative reserve counts as 0 and does not reduce the number of placeholders.
  return std::max(GetFreeReserve(), 0) / 8 + placeholders;
}

void CMetadata::SetSource(const std::filesystem::path& path, int kind) {
  sourcePath_ = path;
  sourceKind_ = kind;
}

// --- Design roles ---------------------------------------------------------------------

int CMetadata::FindFirstVariableWithFlags(std::uint8_t mask) const {
  for (int i = 0; i < GetVariableCount(); ++i) {
    if ((variables_[i]->GetDesignFlags() & mask) != 0) return i;
  }
  return -1;
}

void CMetadata::ClearDesignFlags(std::uint8_t mask) {
  for (auto& v : variables_) {
    // The mask only selects the variables; all their flags go. Flags 3 with mask 1 become 0, not
    // 2.
    if ((v->GetDesignFlags() & mask) != 0) v->SetDesignFlags(0);
  }
}

// --- Iteration ------------------------------------------------------------------------

CVariable* CMetadata::GetFirstVariable() {
  cursor_ = 0;
  return GetVariable(cursor_);
}

CVariable* CMetadata::GetNextVariable() {
  // The cursor stops one past the last slot, so further calls go on returning null.
  if (cursor_ < GetVariableCount()) ++cursor_;
  return GetVariable(cursor_);
}

// --- Value-label formats --------------------------------------------------------------

int CMetadata::AppendFormat(std::unique_ptr<ValueLabelFormat> format) {
  if (!format) return -1;
  formats_.push_back(std::move(format));
  return GetFormatCount() - 1;
}

ValueLabelFormat* CMetadata::GetFormat(int index) {
  return index >= 0 && index < GetFormatCount() ? formats_[index].get() : nullptr;
}

const ValueLabelFormat* CMetadata::GetFormat(int index) const {
  return index >= 0 && index < GetFormatCount() ? formats_[index].get() : nullptr;
}

int CMetadata::FindFormat(std::string_view name) const {
  for (int i = 0; i < GetFormatCount(); ++i) {
    if (formats_[i]->NameEquals(name)) return i;
  }
  return -1;
}

int CMetadata::FindOrAddFormat(std::string_view name) {
  const int found = FindFormat(name);
  if (found >= 0) return found;
  return AppendFormat(std::make_unique<ValueLabelFormat>(name));
}

ValueLabelFormat* CMetadata::GetFormatByName(std::string_view name) {
  for (auto& f : formats_) {
    if (f->GetName() == name) return f.get();
  }
  return nullptr;
}

// With "SexFmt" and "SexFmt0" present, base "Sex" gives "SexFmt1". Because FindFormat ignores
// blanks and case, "SEX FMT" also counts as taken.
std::string CMetadata::MakeUniqueFormatName(std::string_view base) const {
  const std::string stem = std::string(base) + "Fmt";
  std::string name = stem;
  for (long counter = 0; FindFormat(name) >= 0; ++counter) name = stem + std::to_string(counter);
  return name;
}

int CMetadata::FillFormatListBox(FormatChoiceControl& list) const {
  list.ResetContent();
  // The index goes along as item data, so a choice leads back to its format even when two formats
  // share a name.
  for (int i = 0; i < GetFormatCount(); ++i) list.AddItem(formats_[i]->GetName(), i);
  return 1;
}

int CMetadata::FillFormatComboBox(FormatChoiceControl& combo) const {
  return FillFormatListBox(combo);
}

// Variables keep their format indexes, which yield null until the list has formats at those
// positions again. Pointers obtained from GetFormat become invalid.
void CMetadata::DeleteAllFormats() { formats_.clear(); }

void CMetadata::SaveFormats(ArchiveWriter& out) const {
  out.WriteCount(static_cast<std::uint32_t>(formats_.size()));
  for (const auto& f : formats_) f->Save(out);
}

void CMetadata::LoadFormats(ArchiveReader& in) {
  const std::uint32_t count = in.ReadCount();
  // The count comes from the archive, so it is checked against the smallest possible size before
  // memory is reserved for it.
  in.RequireElements(count, kMinSavedFormatBytes, "value-label formats");
  std::vector<std::unique_ptr<ValueLabelFormat>> loaded;
  loaded.reserve(count);
  for (std::uint32_t k = 0; k < count; ++k) {
    auto format = std::make_unique<ValueLabelFormat>();
    format->Load(in);
    loaded.push_back(std::move(format));
  }
  // The list is replaced only after every format has been read, so an exception on the way leaves
  // the old formats in place.
  formats_ = std::move(loaded);
}

}  // namespace qv
