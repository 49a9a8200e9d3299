#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/store/ValueLabelFormat.h"
#include "data/store/Variable.h"

namespace qv {

class ArchiveReader;
class ArchiveWriter;

// Where a dataset's data came from.
enum SourceKind : int {
  kSourceNone = 0,
  kSourceDatasetFile = 1,
  kSourceSasTransport = 2,
  kSourceSpss = 3,
  kSourceTextWithDictionary = 4,
};

// A list or combo box of the user interface as the dictionary fills it: emptied, then
// one item per value-label format, each carrying the format's index.
class FormatChoiceControl {
 public:
  virtual ~FormatChoiceControl() = default;
  virtual void ResetContent() = 0;
  virtual void AddItem(const std::string& text, int itemData) = 0;
};

// The variable dictionary of a dataset: at most 5000 variables in index order, the
// value-label formats they refer to, the record layout, and where the data came from.
//
// Failing operations return -1 (or 0, null) and leave their message in the last error;
// nothing is thrown. Names of variables are compared exactly; callers upper-case what
// the user typed. Names of formats are compared ignoring blanks and case.
//
// Dropping a variable keeps its slot and its record bytes: it becomes a placeholder
// named "~DropB", "~DropF" or "~DropD" by its type, which the next variable of that
// type added takes over (lowest index first).
//
// Names are found through an index that follows every change of a variable's name, by
// whatever way it is made, so that looking a name up costs the same for 5 variables as
// for 5000.
class CMetadata : private VariableNameObserver {
 public:
  static constexpr int kMaxVariables = 5000;

  CMetadata() = default;
  CMetadata(const CMetadata&) = delete;
  CMetadata& operator=(const CMetadata&) = delete;
  virtual ~CMetadata();

  // A new variable object for a class code. The analysis database makes the item
  // classes; a plain dictionary makes a CVariable for every kind.
  virtual std::unique_ptr<CVariable> CreateVariable(int kind);

  // --- Variables by index --------------------------------------------------------------
  int GetVariableCount() const { return static_cast<int>(variables_.size()); }
  // Null when i is not a slot index.
  CVariable* GetVariable(int i) { return IsSlot(i) ? variables_[i].get() : nullptr; }
  const CVariable* GetVariable(int i) const { return IsSlot(i) ? variables_[i].get() : nullptr; }
  // "" when i is not a slot index.
  std::string GetVariableName(int i) const;
  // The label, or the name when the label is empty; "" when i is not a slot index.
  std::string GetVariableDisplayName(int i) const;
  int GetVariableKind(int i) const;
  std::string GetVariableKindName(int i) const;
  // Null when the variable has no format (or i is not a slot index).
  ValueLabelFormat* GetVariableFormat(int i);
  const ValueLabelFormat* GetVariableFormat(int i) const;
  int SetVariableFormat(int i, int formatIndex);  // 1, or 0 when i is not a slot index
  bool HasFormat(int i) const;
  std::string GetVariablePrintFormat(int i) const;
  // 1 when the format is accepted (one numeric conversion), else 0.
  int SetVariablePrintFormat(int i, std::string_view format);
  // Stores the name as given; 0 when i is not a slot index, else 1.
  int SetVariableName(int i, std::string_view name);
  // Upper-cases the name, trims blanks at both ends and turns inner blanks into '_'.
  // 0 (nothing changed) when the result is empty or a variable already has it, else 1.
  int RenameVariable(int i, std::string_view name);
  // Deletes the variable object. Its slot and record bytes become a placeholder of its
  // type, so that no empty slot lies among the variables; a caller that rebuilds the
  // variable puts it back with ReplaceVariableAt.
  void DeleteVariableAt(int i);
  // Puts the variable into slot i and returns the one that was there (null, and the
  // variable is kept by the caller, when i is not a slot index or the variable is null).
  std::unique_ptr<CVariable> ReplaceVariableAt(int i, std::unique_ptr<CVariable>& variable);

  // The value's label in the variable's format (exact match), else the number formatted
  // "%3.0f" for type 'B' and "%f" otherwise. Missing values get no text of their own.
  std::string FormatValue(int i, double value) const;
  // The integer's label in the variable's format, else the integer formatted "%d".
  std::string FormatIntValue(int i, int value) const;

  // --- Variables by name ------------------------------------------------------------
  // Lowest slot index whose name equals the text exactly, or -1.
  int FindVariable(std::string_view name) const;
  CVariable* GetVariableByName(std::string_view name);
  // out := the upper-cased base, or, while a variable has that name, the base followed
  // by 0, 1, 2, ... upper-cased. The search for a base goes on from where the last one
  // for it stopped for as long as no name has been given up, so that naming many
  // variables after one base costs no more than naming each once. Keeping that place
  // changes the dictionary's state: unlike its other const calls, this one must not run
  // on two threads at once.
  void MakeUniqueVariableName(std::string_view base, std::string& out) const;
  std::string MakeUniqueVariableName(std::string_view base) const;
  // Turns the variable into a placeholder: named by its type (a variable of another type
  // keeps its name), kind 1, no design role. Nothing for an unknown name or index.
  void DropVariable(std::string_view name);
  void DropVariableAt(int i);
  // The placeholder name of a storage type, "" for a type that has none.
  static std::string_view PlaceholderName(char type);

  // --- Adding variables -------------------------------------------------------------
  // Adds a variable of type 'B', 'F' or 'D' and returns its slot index, or -1 with the
  // reason in the last error. A placeholder of the type is reused first; otherwise the
  // variable is appended when the free reserve holds its width.
  int AddVariable(std::string_view name, std::string_view label, char type, int kind);
  // Adds a variable built by the caller. On success the metadata takes it (the pointer
  // becomes null) and its slot index is returned; on failure -1, and the caller keeps
  // it. With `building` (importers and parsers filling a new dataset) the variable is
  // appended at the end of the record without reserve check or placeholder reuse;
  // otherwise it is placed as AddVariable places a variable.
  int InsertVariable(std::unique_ptr<CVariable>& variable, bool building);

  // --- Layout and reserve -------------------------------------------------------------
  // Record bytes used by the variables placed so far (placeholders included).
  int GetRecordLength() const { return usedBytes_; }
  // Sets the allocated record length to the used bytes plus the reserve and returns it.
  // A negative reserve counts as 0, and the length never exceeds what an int holds.
  // Once a dataset has created its records the length is theirs and stays as it is.
  int SetNewVariableReserve(int reserve);
  int GetAllocatedRecordLength() const { return allocatedLength_; }
  // Allocated record length minus used bytes.
  int GetFreeReserve() const { return allocatedLength_ - usedBytes_; }
  // How many 'D' variables can still be added: free reserve / 8 plus the "~DropD"
  // placeholders.
  int GetFreeDoubleSlots() const;

  void SetRecordWidth(int width) { recordWidth_ = width; }
  // The raw data file's fixed record length, -1 when records are text lines.
  int GetRecordWidth() const { return recordWidth_; }
  void SetDataFilePath(const std::filesystem::path& path) { dataFilePath_ = path; }
  const std::filesystem::path& GetDataFilePath() const { return dataFilePath_; }
  void SetSource(const std::filesystem::path& path, int kind);
  const std::filesystem::path& GetSourcePath() const { return sourcePath_; }
  int GetSourceKind() const { return sourceKind_; }

  // --- Design roles -------------------------------------------------------------------
  // Index of the first variable whose design flags share a bit with the mask, or -1.
  int FindFirstVariableWithFlags(std::uint8_t mask) const;
  // Clears the design flags of every variable whose flags share a bit with the mask.
  void ClearDesignFlags(std::uint8_t mask);

  // --- Iteration through the metadata's cursor -----------------------------------------
  CVariable* GetFirstVariable();
  CVariable* GetNextVariable();

  // --- Value-label formats ------------------------------------------------------------
  int GetFormatCount() const { return static_cast<int>(formats_.size()); }
  int AppendFormat(std::unique_ptr<ValueLabelFormat> format);
  ValueLabelFormat* GetFormat(int index);
  const ValueLabelFormat* GetFormat(int index) const;
  // First format whose name matches ignoring blanks and case, or -1.
  int FindFormat(std::string_view name) const;
  // That index, or the index of a new empty format of that name appended.
  int FindOrAddFormat(std::string_view name);
  // First format whose name equals the text exactly, or null.
  ValueLabelFormat* GetFormatByName(std::string_view name);
  // base + "Fmt", or base + "Fmt" followed by 0, 1, 2, ... until no format matches.
  std::string MakeUniqueFormatName(std::string_view base) const;
  int FillFormatListBox(FormatChoiceControl& list) const;
  int FillFormatComboBox(FormatChoiceControl& combo) const;
  void DeleteAllFormats();
  // The saved form of the format list: the number of formats as an archive count, then
  // every format's saved form in list order. Loading replaces the list, so that format
  // indexes survive a save and a load.
  void SaveFormats(ArchiveWriter& out) const;
  void LoadFormats(ArchiveReader& in);

  // --- Errors ---------------------------------------------------------------------------
  bool HasError() const { return !lastError_.empty(); }
  std::string GetLastError() const { return lastError_; }
  void ClearLastError() { lastError_.clear(); }
  void SetLastError(std::string_view message) { lastError_ = message; }

 protected:
  // The variable in slot i, which the caller knows to be a slot index (the value access
  // of the dataset, which must not pay for a check per value).
  const CVariable& VariableAt(int i) const { return *variables_[static_cast<std::size_t>(i)]; }
  // Fixes the allocated record length to that of records that now exist (at least the
  // used bytes): variables added later must fit into it. Unfix when the records go.
  void FixRecordLength(int length);
  void UnfixRecordLength() { recordLengthFixed_ = false; }
  // Called once the variable of slot i is gone for good: when it is dropped, and again
  // when a new variable takes over the placeholder, so that a derived dictionary can
  // forget whatever it holds about the old variable by index (a saved dataset may still
  // refer to a placeholder).
  virtual void VariableDropped(int /*i*/) {}

 private:
  // Hash of the name index, which looks up views without making strings of them.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
      return std::hash<std::string_view>{}(name);
    }
  };
  using NameIndex = std::unordered_map<std::string, std::vector<int>, NameHash, std::equal_to<>>;

  void OnVariableRenamed(const CVariable& variable, const std::string& oldName) override;
  // The index entries of slot i under a name; removing one forgets the searches of
  // MakeUniqueVariableName, whose names may have become free.
  void IndexName(const std::string& name, int i);
  void UnindexName(const std::string& name, int i);
  // Puts the variable into slot i (one past the last slot appends) and returns the one
  // that was there, no longer known to this dictionary.
  std::unique_ptr<CVariable> PutInSlot(int i, std::unique_ptr<CVariable> variable);

  bool IsSlot(int i) const { return i >= 0 && i < GetVariableCount(); }
  // Lowest index of a placeholder of the type, or -1.
  int FindPlaceholder(char type) const;
  static void MakePlaceholder(CVariable& variable);
  // Places a new variable: reuses a placeholder of its type or appends it after the
  // reserve check (whose failure message is given). Returns the slot or -1.
  int Place(std::unique_ptr<CVariable>& variable, std::string_view reserveMessage);
  int Append(std::unique_ptr<CVariable>& variable);
  void FailNameExists(std::string_view name);

  std::vector<std::unique_ptr<CVariable>> variables_;
  // The slots of every name in use, lowest first.
  NameIndex slotsByName_;
  // For a base of MakeUniqueVariableName (upper-cased): the first counter not yet known
  // to give a name in use; every lower counter gives one.
  mutable std::unordered_map<std::string, long> nextCounter_;
  int usedBytes_ = 0;
  int allocatedLength_ = 0;
  int cursor_ = 0;
  std::string lastError_;
  std::vector<std::unique_ptr<ValueLabelFormat>> formats_;
  int sourceKind_ = kSourceNone;
  std::filesystem::path sourcePath_;
  std::filesystem::path dataFilePath_;
  int recordWidth_ = -1;
  bool recordLengthFixed_ = false;
};

}  // namespace qv
