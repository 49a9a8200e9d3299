#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/store/Metadata.h"
#include "data/store/VirtualRecordArray.h"

namespace qv {

class FileStream;
class SasTransportReader;

// Missing values as stored by type, and as every value read back as a double.
inline constexpr std::int8_t kMissingByte = 127;
inline constexpr float kMissingFloat = FLT_MAX;
inline constexpr double kMissingValue = DBL_MAX;

// Storage conversions of a value into each type. A value that does not fit the type
// (a byte outside -127..126 after truncation toward zero, a float that rounds to no
// finite float or to FLT_MAX), a NaN and an infinity become the type's missing value;
// nothing ever wraps.
std::int8_t ToStoredByte(double x);
float ToStoredFloat(double x);
double ToStoredDouble(double x);

// Parsing of one fixed-column text field, independent of the locale. Leading blanks are
// skipped; only blanks, tabs, line feeds and carriage returns may follow the number.
// A blank field, anything else after the number, or a number outside the type's range
// gives the type's missing value.
std::int8_t ParseByteField(std::string_view field);   // base-10 integer in -127..126
double ParseDoubleField(std::string_view field);      // DBL_MAX when missing
float ParseFloatField(std::string_view field);        // FLT_MAX when missing

// Statistics of one variable over all records.
struct VariableStatistics {
  double min = DBL_MAX;
  double max = -DBL_MAX;
  double mean = 0;
  double deviation = 0;  // population form
  std::int64_t valid = 0;
  std::int64_t missing = 0;
};

// A dataset: its variable dictionary plus its records, kept in a paged record store.
// Every procedure reads values through it as doubles by (record, variable index), with
// DBL_MAX the one missing value for all storage types; importers, expressions and data
// dialogs write values through it.
//
// Value access does not check indexes: the caller keeps the record below the record
// count and the variable below the variable count. A record beyond the store fails in
// the store with RecordStoreError.
class CDataset : public CMetadata {
 public:
  // The records are cut into blocks once they would take more bytes than this.
  static constexpr std::uint64_t kDefaultBlockBudget = VirtualRecordArray::kDefaultBlockBudget;
  // The largest raw record a fixed-column file may have (text lines are one shorter).
  static constexpr std::size_t kMaxRawRecord = 1'024'000;
  static constexpr int kCurrentVersion = 2;

  // An empty dataset keeping `reserve` bytes per record free for variables added later.
  explicit CDataset(int reserve = 0);
  ~CDataset() override;

  // Creates the record store for `count` records of `recordLength` bytes in place of
  // any previous one; every record starts with each variable's missing value. The
  // length is at least the bytes the variables use, and it becomes the length that
  // variables added later must fit into. A count below 1 leaves no store. Throws
  // RecordStoreError when the store cannot be made.
  void AllocateRecords(int recordLength, std::int64_t count);

  std::int64_t GetRecordCount() const { return recordCount_; }
  int GetNewVariableReserve() const { return reserve_; }
  int GetVersion() const { return version_; }
  // The dataset-file version used while reading: 1 for files with the older stamp.
  void SetVersion(int version) { version_ = version; }
  const std::string& GetName() const { return name_; }
  void SetName(std::string_view name) { name_ = name; }
  // Bytes above which the records are split into blocks (a setting, so that tests and
  // benchmarks can force paging); it applies to the next AllocateRecords.
  std::uint64_t GetBlockBudget() const { return blockBudget_; }
  void SetBlockBudget(std::uint64_t bytes) { blockBudget_ = bytes; }
  // The record store, null while there are no records.
  VirtualRecordArray* GetRecordStore() { return store_.get(); }

  // --- Reading values ---------------------------------------------------------------
  // The value as a double: a byte or float as its number, a double ('D', or 'd' while a
  // transport file loads) unchanged; each type's missing code gives DBL_MAX; a variable
  // of another type reads as 0.
  double GetValue(std::int64_t r, int i) {
    const CVariable& v = VariableAt(i);
    const auto record = static_cast<std::uint64_t>(r);
    const auto offset = static_cast<std::uint32_t>(v.GetRecordOffset());
    switch (v.GetType()) {
      case 'B': {
        std::uint8_t raw;
        store_->GetByte(record, offset, raw);
        const auto b = static_cast<std::int8_t>(raw);
        return b == kMissingByte ? kMissingValue : b;
      }
      case 'F': {
        float f;
        store_->GetFloat(record, offset, f);
        return f == kMissingFloat ? kMissingValue : f;
      }
      case 'D':
      case 'd': {
        double d;
        store_->GetDouble(record, offset, d);
        return d;
      }
      default:
        return 0;
    }
  }
  // The stored byte or float at the variable's place, without conversion.
  std::uint8_t GetByte(std::int64_t r, int i);
  float GetFloat(std::int64_t r, int i);

  // --- Writing values ---------------------------------------------------------------
  // Stores the value by the variable's type (see ToStoredByte and friends): DBL_MAX, a
  // value out of the type's range, NaN and infinities become the type's missing code.
  void SetValue(std::int64_t r, int i, double x);
  // 'B': as SetValue; 'D': FLT_MAX gives DBL_MAX, else the number; 'F': the float
  // (NaN and infinities as FLT_MAX).
  void SetValueFromFloat(std::int64_t r, int i, float x);
  // 'B': the byte as it is; 'D' and 'F': the byte as a signed number, 127 as missing.
  void SetValueFromByte(std::int64_t r, int i, std::uint8_t v);
  // Stores the missing value of `type` ('B', 'F' or 'D') in variable i of every record
  // (nothing for another type); returns the record count.
  std::int64_t FillColumnMissing(char type, int i);
  // The same for every (type, variable index) pair of the list.
  std::int64_t SetVariablesMissing(std::span<const std::pair<char, int>> list);

  // Adds a variable through AddVariable and, when `fill` is set, makes its column
  // missing in every record. Returns its index, or -1 with the reason in the last error.
  int AddNewVariable(std::string_view name, std::string_view label, char type, int kind,
                     bool fill);

  // --- Walking the records ------------------------------------------------------------
  void Rewind() { currentRecord_ = 0; }
  std::int64_t GetCurrentRecord() const { return currentRecord_; }
  void SetCurrentRecord(std::int64_t r) { currentRecord_ = r; }

  // Minimum, maximum, mean and population standard deviation of the non-missing values
  // of variable i, by a numerically stable one-pass update. With no valid value the
  // mean and the deviation are NaN and min and max stay DBL_MAX and -DBL_MAX.
  VariableStatistics GetVariableStatistics(int i);
  void GetVariableStatistics(int i, double& min, double& max, double& mean, double& deviation,
                             std::int64_t& valid, std::int64_t& missing);

  // --- Loading ----------------------------------------------------------------------
  // Reads every record of an open reader: fixed-length records of the dictionary's
  // record width, or text lines when the width is -1. Each variable's field (start to
  // end column) is parsed by its type; a field beyond the end of its record, or cut
  // short by it, reads as missing. Variables of type 'd' become 'D' afterwards.
  // Returns 0 when records were loaded, 1 when there were none (the variables stay).
  // Returns -1 with the reason in the last error when a text line holds a zero byte
  // (no records are kept: the line cannot be told apart from the data around it), or
  // when the file ends inside a fixed-length record (that record is kept, all missing,
  // after the whole ones). Throws RecordStoreError when the store cannot be made.
  virtual int LoadFixedColumnRecords(FileStream& reader);

  // Defines one double variable per numeric NAMESTR record of an open transport file:
  // name and label trimmed (the label defaults to the name), columns at the running
  // byte position, type 'd'; a name that exists is made unique. The record width
  // becomes the observation length. Returns 0; 1 when the reader has no open file (the
  // reader's reason, if any, becomes the last error) or when a variable cannot be added
  // (more than the dataset can hold: the last error says so).
  int DefineTransportVariables(SasTransportReader& reader);

 private:
  // One record holding every variable's missing value (zero bytes elsewhere).
  std::vector<std::uint8_t> MissingRecord(std::uint32_t length) const;
  void StoreMissing(std::int64_t r, std::uint32_t offset, char type);

  std::int64_t recordCount_ = 0;
  std::int64_t currentRecord_ = 0;
  std::string name_;
  std::unique_ptr<VirtualRecordArray> store_;
  int reserve_ = 0;
  std::uint64_t blockBudget_ = kDefaultBlockBudget;
  int version_ = kCurrentVersion;
};

}  // namespace qv
