#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/database/DictionaryTarget.h"
#include "data/items/Quadrecord.h"
#include "data/items/Test.h"
#include "data/store/Dataset.h"

namespace qv {

class ArchiveReader;
class ArchiveWriter;
class BitVector;
class CSequenceList;
class FixedRecordFile;
class IndexList;
class Matrix;
class ParseLog;
class RunMarkingSpec;
class Varcoder;
class item;

// The analysis database every procedure reads: a dataset with the assessment's tests and
// subtests, up to two cached quadrature slots whose temporary double columns hold each
// record's likelihood at every grid point ("~<slot>Pnt<j>") and its likelihood-weighted
// mean point ("~<slot>Y*"), and the selection expression that restricts every run.
// The two slots are a cache, not a limit on a run: a run that takes turns over more
// grids than that pins them (QuadraturePin), and the columns of a pinned grid whose slot
// another grid takes are kept aside and put back when the run comes back to it.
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
  // Reads the fixed-column records of the data file the dictionary named. True; false
  // with the last error set when the file cannot be opened, a text line holds a zero
  // byte or the last fixed-length record is cut short; the record store's errors are
  // thrown (RecordStoreError).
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
  // How many times ComputeLatentVariable has filled a slot's columns.
  std::int64_t GetQuadratureBuildCount() const { return quadratureBuilds_; }

  // Pins the grids (pins nest; each pin is released once by UnpinQuadrature with the
  // same grids). While a grid is pinned and SetUpQuadrature recycles its slot for
  // another grid, the slot's column values are kept aside, and a later set-up of the
  // grid puts them back instead of computing them again: the same values in the same
  // slot's columns, at the cost of a copy. The slots are chosen as without pins. What is
  // kept aside is held to kMaxKeptBytes (a grid beyond it is computed again) and freed
  // when the last pin goes.
  void PinQuadrature(std::span<const CQuadrecord> grids);
  void UnpinQuadrature(std::span<const CQuadrecord> grids);
  // Column values kept aside for pinned grids, in bytes.
  std::size_t GetKeptQuadratureBytes() const { return keptBytes_; }
  static constexpr std::size_t kMaxKeptBytes = std::size_t{512} << 20;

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

  // --- Data operations: merge, convert, extract, recode, scores ----------------------
  // Each reports failure by its result with the reason in the last error (or in the
  // log it is given) and leaves the database usable: a failing merge, conversion or
  // dummy coding checks what it can before it changes anything and takes back every
  // variable it added (a record store that fails part way passes its error on, and a
  // merge then also puts back the values it overwrote, as far as the store allows).

  // Reads a second dictionary and its data file and merges their variables in. 0; -1
  // when the dictionary or the data could not be read (the log says why); -2 when the
  // record counts differ or a name exists and existing names are not allowed; or the
  // negative add error with "0 <reason>" in the log.
  int Merge(const std::filesystem::path& dictionary, std::unique_ptr<ParseLog>& log, bool allowExisting);
  // Copies every variable of the other database, record by record, into a variable of
  // that name here (added when absent; overwritten when present and allowed). An
  // existing variable of another storage type takes the values through the checked
  // conversion of ConvertValues. 0; -2 (a name exists, or the record counts differ);
  // -1 (a value the existing variable cannot hold, or the add error). Throws the
  // record store's RecordStoreError.
  int MergeVariables(CEADDatabase& other, bool allowExisting);
  // Writes the line for a record store error code to the log.
  static void ReportRecordStoreError(ParseLog& log, std::uint32_t code);

  // Replaces variables by rebuilt ones of a new storage type, converting the values.
  // Nothing changes when any of them fails.
  bool ConvertVariables(std::vector<std::unique_ptr<CVariable>>& list);
  // Replaces variables by rebuilt ones of the same storage type.
  bool ReplaceVariables(std::vector<std::unique_ptr<CVariable>>& list);
  bool ReplaceVariable(std::unique_ptr<CVariable>& variable);
  // Copies every record's value of old[k] into new[k], checked against new[k]'s type
  // before anything is written: false (nothing written) when a value would not survive.
  bool ConvertValues(const IndexList& oldList, const IndexList& newList);
  // Gives the converted variable in slot i the name of the variable it replaced.
  void RenameConverted(int i, std::string_view name);
  // Drops every listed variable (a placeholder stays in its slot).
  void DropVariablesInList(const IndexList& list);

  // A new database of the listed variables (with their formats and tests) whose records
  // come from the reader, which delivers this database's stored records.
  std::unique_ptr<CEADDatabase> Extract(const IndexList& list, FixedRecordFile& reader, ParseLog& log);
  // 0 when every record was delivered; -1 with the last error set when the reader ended
  // early (the records not delivered hold missing values).
  int LoadRecordsFromReader(FixedRecordFile& reader);
  // Copies the source variable's format into this database when none of its name is
  // here, and points the copy at it (no format when the source has none).
  void CopyFormatOfVariable(const CEADDatabase& source, int sourceIndex, CVariable& copy);
  // Copies the item's test (without its other subtests) and subtest when absent here.
  void CopyTestOfItem(const CEADDatabase& source, const item& it);

  // One 0/1 byte variable per category of the variable. 0, or -1 with the last error.
  int CreateDummyVariables(int variable, std::string_view prefix, bool includeMissing);
  int FillDummyVariables(const IndexList& sources, Varcoder& tally, const IndexList& dummies,
                         bool includeMissing);
  // The target gets the byte code of the source value's cell (127 or no cell: missing).
  int RecodeFromTally(int source, int target, Varcoder& tally, std::span<const std::uint8_t> codes);
  void RecodeByteValues(int variable, const std::uint8_t* from, const std::uint8_t* to, int n);
  // Operators: 1 equal, 2 not equal, 3 greater, 4 less. Returns how many were set missing.
  std::int64_t SetMissingWhere(int variable, double value, int op);
  int CollectFlaggedVariables(std::uint8_t mask, IndexList& list);

  // What the maximum-likelihood scoring of a subtest is run with.
  struct MleScoreSettings {
    double start = 0.0;
    double criterion = 0.0001;
    int maxIterations = 50;
    int minItems = 1;
    int seMode = 0;  // 0: sqrt(-1 / H); 1: the sandwich form
  };
  // Stores each record's estimate and its standard error in two existing variables. 0,
  // or -1 with the last error (subtest absent, a variable index out of range).
  int AddMleScores(int testId, int subtestId, int scoreVariable, int seVariable,
                   const MleScoreSettings& settings);
  // A new D variable holding every record's raw score (option 1 credits omitted items
  // with their guessing parameter). 0, or the negative add error (or -1, subtest absent).
  int AddRawScores(int testId, int subtestId, std::string_view name, std::string_view label, int option);
  // The raw score, DBL_MAX when fewer than `minimum` items hold a valid response.
  double RawScore(std::int64_t record, const CSubtest& subtest, int option, int minimum);
  // A new D variable mapping each raw score through the table: below 1 `low`, 1 .. max-1
  // table[x - 1], max and above `high`. 0, or the negative add error (-1 for an absent
  // subtest or a table shorter than max - 1 entries).
  int AddConversionTableScores(int testId, int subtestId, std::string_view name, std::string_view label,
                               std::span<const double> table, double low, double high, int minimum);

  // Updates variable definitions, formats and tests from a second dictionary. 1, or 0
  // with the messages in the log.
  int UpdateFromDictionary(const std::filesystem::path& dictionary, std::unique_ptr<ParseLog>& log);
  // Parses a dictionary file (relative names against its folder): its sequence list, or
  // null with the parser's messages in the log.
  std::unique_ptr<CSequenceList> ParseDictionaryFile(const std::filesystem::path& dictionary,
                                                     std::unique_ptr<ParseLog>& log);

  // --- Export with control statements ----------------------------------------------
  // Writes the listed variables (empty: every variable in index order) of every record
  // as a comma-separated data file, then the control file of the kind: SAS data-step
  // statements with a format library, SPSS syntax, or a plain codebook; any other kind
  // writes the data file only. Numbers are written in their shortest form that reads
  // back to the stored value; missing values as a full stop. Paths are made absolute in
  // the control file, since the other package resolves them from its own folder.
  // Returns 0, or -1 with the last error set when an index is not a variable, the two
  // paths name one file, or a file cannot be opened or written completely.
  static constexpr int kExportSas = 1;
  static constexpr int kExportSpss = 2;
  static constexpr int kExportCodebook = 3;
  // "%s" is the file's path.
  static constexpr std::string_view kExportCannotOpen = "Cannot open the file %s for writing.";
  static constexpr std::string_view kExportCannotWrite =
      "Writing the file %s failed; the file is incomplete.";
  // "%d" is the index given.
  static constexpr std::string_view kExportNoSuchVariable =
      "Cannot export: %d is not the index of a variable.";
  // Writing the control file over the data file would lose the data.
  static constexpr std::string_view kExportSameFile =
      "Cannot export: the data file and the control file are both %s.";
  int ExportWithControlStatements(std::span<const int> variables,
                                  const std::filesystem::path& dataPath,
                                  const std::filesystem::path& controlPath, int kind);
  // Each writes its control file only; the data file is named in it, not written.
  int ExportSasControl(std::span<const int> variables, const std::filesystem::path& dataPath,
                       const std::filesystem::path& controlPath);
  int ExportSpssSyntax(std::span<const int> variables, const std::filesystem::path& dataPath,
                       const std::filesystem::path& controlPath);
  int ExportCodebook(std::span<const int> variables, const std::filesystem::path& dataPath,
                     const std::filesystem::path& controlPath);

  // --- Saved form (after the version stamp of the dataset file) ------------------------
  // Throw ArchiveError for anything the bytes cannot hold; see DatasetFile.h.
  // Reading is for a database just constructed (no variables, tests or slots yet).
  void Serialize(ArchiveWriter& out);
  void Serialize(ArchiveReader& in);
  void SerializeHeader(ArchiveWriter& out);
  void SerializeHeader(ArchiveReader& in);
  // The record count a header-only read found (the records themselves are not read).
  std::int64_t GetHeaderRecordCount() const { return headerRecordCount_; }

 protected:
  // A dropped variable leaves every subtest's item list, and a cached grid whose
  // subtest lost an item no longer matches any run: its columns still hold that item's
  // likelihood. Its slot may be reused by a new variable, which must not inherit the
  // dropped one's place in a subtest.
  void VariableDropped(int i) override;

 private:
  void ReadHeader(ArchiveReader& in);
  void WriteHeader(ArchiveWriter& out);
  void WriteVariable(const CVariable& variable, ArchiveWriter& out);
  void ReadRecords(ArchiveReader& in);
  void WriteRecords(ArchiveWriter& out);

  // The column values of slot s, kept aside when its grid is pinned (within the budget).
  void KeepSlotAside(int s);
  // Puts the kept values of slot s's grid back into its columns; false when none are kept.
  bool PutBackKeptSlot(int s);
  void DropKeptGrids(int testId, int subtestId);

  // A pinned grid's point and mean columns, by record (points + 1 values per record).
  struct KeptGrid {
    CQuadrecord grid;
    std::vector<double> values;
  };

  CTestMap tests_;
  std::array<std::unique_ptr<CQuadrecord>, kMaxQuadratureSlots> slots_;
  int slotCount_ = 0;
  std::array<int, kMaxQuadratureSlots> current_{-1, -1};
  std::vector<CQuadrecord> pins_;
  std::vector<KeptGrid> kept_;
  std::size_t keptBytes_ = 0;
  std::int64_t quadratureBuilds_ = 0;
  std::string filter_;
  std::int64_t headerRecordCount_ = 0;
};

// Pins the grids of a run's specification for the lifetime of the object, so that a
// run over more grids than the cache holds computes each of them once.
class QuadraturePin {
 public:
  QuadraturePin(CEADDatabase& db, const RunMarkingSpec& spec);
  ~QuadraturePin();
  QuadraturePin(const QuadraturePin&) = delete;
  QuadraturePin& operator=(const QuadraturePin&) = delete;

 private:
  CEADDatabase& db_;
  std::vector<CQuadrecord> grids_;
};

}  // namespace qv
