#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

class ArchiveReader;
class ArchiveWriter;
class AttributeValue;
class CMetadata;
class CVariable;

// Told of every change of a variable's name while the variable sits in a dictionary, so
// that the dictionary's index of names stays right however the name is changed.
class VariableNameObserver {
 public:
  virtual void OnVariableRenamed(const CVariable& variable, const std::string& oldName) = 0;

 protected:
  ~VariableNameObserver() = default;
};

// Variable class codes.
enum VariableKind : int {
  kKindUser = 0,
  kKindSystem = 1,  // made by the program: temporary columns, dropped placeholders
  kKindItem3pl = 101,
  kKindItem3pn = 102,
  kKindItemPcl = 103,
  kKindItemPcn = 104,
  kKindItemGrn = 105,
  kKindItemGrl = 106,
};

// Design-role bits of a variable.
namespace design_flags {
inline constexpr std::uint8_t kWeight = 0x02;
inline constexpr std::uint8_t kStrata = 0x04;
inline constexpr std::uint8_t kCluster = 0x08;
inline constexpr std::uint8_t kReplicateWeight = 0x10;
// Replication method of a replicate weight; none of the three means JK2.
inline constexpr std::uint8_t kMethodJk1 = 0x20;
inline constexpr std::uint8_t kMethodBrr = 0x40;
inline constexpr std::uint8_t kMethodFay = 0x80;
}  // namespace design_flags

// The name of a variable class code: "USER", "SYSTEM", "ITEM3PL", ... or "UNKNOWN".
std::string_view VariableKindName(int kind);

// True when the text is a printf format for one number: literal text (%% for a percent
// sign) around exactly one conversion, either floating (%f %e %g and capitals) or
// integer (%d %i), with flags, width, precision and an optional 'l'. The empty text,
// which stands for the type's default, is accepted too.
bool IsNumericPrintFormat(std::string_view format);

// One column of a dataset: its name, label, storage type and class, where its value lies
// in a raw data record and in a stored record, and how its values are shown.
//
// Storage types: 'B' 1-byte signed integer, 'F' 4-byte float, 'D' 8-byte double; 'd' is
// a double whose field holds an IBM hexadecimal float, only while a SAS transport file
// is being loaded.
class CVariable {
 public:
  CVariable() = default;
  // An empty variable made a copy of the other through CopyFrom.
  CVariable(const CVariable& other);
  CVariable& operator=(const CVariable&) = delete;
  virtual ~CVariable() = default;

  // Copies name, label, columns, type, kind, width, record offset, design flags, format
  // index, and the other's effective print format (GetPrintFormat). Subclasses copy
  // their own part too.
  virtual void CopyFrom(const CVariable& other);

  // The variable record of the dataset file: name, label, start and end column, type
  // letter, kind, width, record offset, design flags, format index and print format.
  // Item classes add their own parts after it. Reading a print format that is not one
  // numeric conversion keeps the type's default, so text from a file never reaches a
  // formatting routine.
  virtual void Serialize(ArchiveWriter& out) const;
  virtual void Serialize(ArchiveReader& in);

  // Applies one dictionary property, tagged with its keyword code: LABEL (10) sets the
  // label, DESIGN (27) the design role from the first letter (C, R, S, W), F (38) the
  // print format, 128 the name. False for other tags, a DESIGN text of another letter
  // or none, and a print format that is not one numeric conversion; for LABEL, F and
  // 128 a value without text changes nothing and still gives true.
  virtual bool SetProperty(const AttributeValue& attribute);

  const std::string& GetName() const { return name_; }
  // Every change of the name goes through here, so that the dictionary holding the
  // variable (if any) hears of it.
  void SetName(std::string_view name);
  const std::string& GetLabel() const { return label_; }
  void SetLabel(std::string_view label) { label_ = label; }

  char GetType() const { return type_; }
  void SetType(char type) { type_ = type; }
  int GetKind() const { return kind_; }
  void SetKind(int kind) { kind_ = kind; }
  std::string_view GetKindName() const { return VariableKindName(kind_); }

  // 0-based first and last (inclusive) byte of the field in a raw data record.
  int GetStartColumn() const { return startColumn_; }
  void SetStartColumn(int column) { startColumn_ = column; }
  int GetEndColumn() const { return endColumn_; }
  void SetEndColumn(int column) { endColumn_ = column; }

  // Bytes the value occupies in a stored record (0 until placed) and where it starts.
  std::uint8_t GetWidth() const { return width_; }
  void SetWidth(std::uint8_t width) { width_ = width; }
  int GetRecordOffset() const { return recordOffset_; }
  void SetRecordOffset(int offset) { recordOffset_ = offset; }

  std::uint8_t GetDesignFlags() const { return designFlags_; }
  void SetDesignFlags(std::uint8_t flags) { designFlags_ = flags; }

  // Index in the metadata's format list, -1 for none.
  int GetFormatIndex() const { return formatIndex_; }
  void SetFormatIndex(int index) { formatIndex_ = index; }

  // The print format, or the type's default when none is set: "%d" for 'B' and 'I',
  // "%f" for 'D' and 'F', "%s" otherwise.
  std::string GetPrintFormat() const;
  // Stores the text and returns 1 when it is one numeric conversion (or empty, for the
  // default); otherwise returns 0 and keeps the format it had, so that a format from a
  // file can never reach a formatting routine with the wrong arguments.
  int SetPrintFormat(std::string_view format);

  // Bytes a value of the storage type occupies: 1 'B', 4 'F', 8 'D' and 'd', else 0.
  static std::uint8_t WidthOfType(char type);

 private:
  // The dictionary that holds the variable sets itself here while it does; a copy of
  // the variable belongs to no dictionary.
  friend class CMetadata;
  VariableNameObserver* nameObserver_ = nullptr;

  std::string name_;
  std::string label_;
  int startColumn_ = 0;
  int endColumn_ = 0;
  char type_ = 'B';
  std::uint8_t width_ = 0;
  int recordOffset_ = 0;
  std::uint8_t designFlags_ = 0;
  int formatIndex_ = -1;
  std::string printFormat_;
  int kind_ = kKindUser;
};

}  // namespace qv
