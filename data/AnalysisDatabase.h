#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "data/Dataset.h"
#include "data/DictionaryTarget.h"
#include "data/Quadrecord.h"
#include "data/Test.h"

namespace qv {

class ArchiveReader;
class ArchiveWriter;
class BitVector;
class IndexList;
class Matrix;
class ParseLog;
class RunMarkingSpec;
class Varcoder;

// The analysis database every procedure reads: a dataset with the assessment's tests and
// subtests, up to two cached quadrature slots whose temporary double columns hold each
// record's likelihood at every grid point ("~<slot>Pnt<j>") and its likelihood-weighted
// mean point ("~<slot>Y*"), and the selection expression that restricts every run.
//
// Operations report failure by return value with the message in the last error.
class CEADDatabase : public CDataset, public DictionaryTarget {
 public:
  static constexpr int kMaxQuadratureSlots = 2;
  static constexpr int kDefaultReserve = 1000;

  explicit CEADDatabase(int reserve = kDefaultReserve, std::string_view name = "Untitled");
  ~CEADDatabase() override;

  // The item classes for codes 101, 102, 103, 105 and 106; a plain variable otherwise.
  std::unique_ptr<CVariable> CreateVariable(int kind) override;

  // --- DictionaryTarget --------------------------------------------------------------
  CMetadata& GetMetadata() override { return *this; }
  CTest* FindTest(int id) override { return tests_.Find(id); }
  int AddTest(std::unique_ptr<CTest>& test, bool replace) override;

  // --- Tests and subtests ------------------------------------------------------------
  int AddTestCopy(const CTest& test);
  const CTest* FindTestConst(int id) const { return tests_.Find(id); }
  CTest* FindTestByName(std::string_view name);
  int AddSubtestCopy(const CSubtest& subtest);
  int AddItemToSubtest(int testId, int subtestId, int variableIndex);
  int GetTestCount() const { return tests_.GetCount(); }
  CTestMap& Tests() { return tests_; }
  const CTestMap& Tests() const { return tests_; }
  std::string GetTestName(int id);
  std::string GetSubtestName(int testId, int subtestId);
  void RenameTest(int id, std::string_view name);
  void GetSubtestScale(int testId, int subtestId, double& scale, double& location);
  // The packed test and subtest id of the test (subtest id 0) or subtest of that name,
  // -1 when none.
  std::int64_t LookupTestId(std::string_view name);
  CSubtest* FindSubtestByName(std::string_view name);
  int GetFreeTestId() const;
  void RefreshSubtestItems();
  void AddItemsToSubtests();

  // --- Loading from a dictionary -----------------------------------------------------
  // Parses the dictionary (relative names resolve against its folder) and builds its
  // data file, tests, formats and variables into this database. 1 on success; 0 with
  // the messages in `log` (the parser's log on syntax errors, else the actions' log).
  int ReadDictionary(const std::filesystem::path& dictionary, std::unique_ptr<ParseLog>& log);
  // Reads the fixed-column records of the data file the dictionary named. True; the
  // record store's errors are thrown (RecordStoreError).
  bool ReadDataFile();

  // --- Checks of the test metadata ---------------------------------------------------
  // Writes each test's, subtest's and item's check to a new log; 1 when a subtest lists
  // a variable that is not an item, 0 otherwise (and when there are no tests).
  int CheckItemParameters(std::unique_ptr<ParseLog>& log);
  // Reports categories no record uses, missing values and codes outside the item's
  // categories, for every item of the subtest (up to 16 distinct values per item).
  void ValidateItemValues(const CSubtest& subtest, ParseLog& log);

  // --- Variables ---------------------------------------------------------------------
  // Every record of each listed variable becomes its type's missing value; returns the
  // record count.
  std::int64_t SetVariablesMissingByIndex(const IndexList& list);

  // --- Quadrature cache --------------------------------------------------------------
  bool FindMatchingQuadrature(const RunMarkingSpec& spec);
  // Makes a slot current for every grid of the specification without one and fills its
  // columns. 0, or -1 with the last error set when a slot's columns could not all be
  // added (the new-variable reserve is spent); the half-built slot is dropped then.
  int SetUpQuadrature(const RunMarkingSpec& spec);
  int InvalidateQuadrature();
  int GetQuadratureSlotCount() const { return slotCount_; }
  // The record of slot s, null when the slot is empty or s is not 0 or 1.
  const CQuadrecord* GetQuadratureSlot(int s) const;
  // The slot serving latent dimension d (0 or 1), -1 for none.
  int GetCurrentSlot(int d) const { return d == 0 || d == 1 ? current_[static_cast<std::size_t>(d)] : -1; }
  int OldestQuadratureSlot() const;
  void DropQuadratureSlot(int s);
  // Creates the grid record and its columns in slot s; false when a column could not
  // be added (the last error says why).
  bool CreateQuadratureRecord(int s, int points, double minimum, double range, int testId,
                              int subtestId);
  // Fills the point columns and the mean column of slot s from the subtest's items.
  void ComputeLatentVariable(int s);

  // --- Filter ------------------------------------------------------------------------
  const std::string& GetFilter() const { return filter_; }
  void SetFilter(std::string_view text) { filter_ = text; }

  // --- Record marking and category coding --------------------------------------------
  std::int64_t MarkValidRecords(RunMarkingSpec& spec, bool requireItemData);
  int ValidateFilter();
  int ApplyFilter(BitVector& marks);
  int CodeCategories(const IndexList& list, int& cellCount, Varcoder& tally,
                     RunMarkingSpec& spec);
  int TallyCategories(const IndexList& list, int& cellCount, Varcoder& tally,
                      bool includeMissing);
  int ReadNextRecord(const IndexList& list, Matrix& row, bool requireAll, const BitVector* marks);
  void GetModelRow(const RunMarkingSpec& spec, Matrix& row);
  void UnmarkLastRecord(RunMarkingSpec& spec);

  // --- Saved form (after the version stamp of the dataset file) ------------------------
  // Throw ArchiveError for anything the bytes cannot hold; see DatasetFile.h.
  // Reading is for a database just constructed (no variables, tests or slots yet).
  void Serialize(ArchiveWriter& out);
  void Serialize(ArchiveReader& in);
  void SerializeHeader(ArchiveWriter& out);
  void SerializeHeader(ArchiveReader& in);
  // The record count a header-only read found (the records themselves are not read).
  std::int64_t GetHeaderRecordCount() const { return headerRecordCount_; }

 private:
  void ReadHeader(ArchiveReader& in);
  void WriteHeader(ArchiveWriter& out);
  void ReadRecords(ArchiveReader& in);
  void WriteRecords(ArchiveWriter& out);

  CTestMap tests_;
  std::array<std::unique_ptr<CQuadrecord>, kMaxQuadratureSlots> slots_;
  int slotCount_ = 0;
  std::array<int, kMaxQuadratureSlots> current_{-1, -1};
  std::string filter_;
  std::int64_t headerRecordCount_ = 0;
};

}  // namespace qv
