#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/database/DictionaryTarget.h"
#include "data/language/ParseTree.h"

namespace qv {

class CVariable;
class ParseLog;
class ValueLabelFormat;
class item;

// The statement actions of the dictionary: they turn the parsed sequences into the data
// file and record length of the metadata, tests and subtests, value-label formats and
// variables or items of a database, check them, and report every problem to a parse log
// as one message (each counted). Nothing is thrown for a bad dictionary.
//
// Once one problem was counted, later variables still go through every check, so that
// all problems are reported at once, but none of them is handed out.
class DictionaryBuilder {
 public:
  // Neither the database nor the log is owned.
  DictionaryBuilder(DictionaryTarget* database, ParseLog* log);
  virtual ~DictionaryBuilder() = default;

  int GetErrorCount() const { return errorCount_; }
  // Writes the text and a line feed to the log as one message and counts it.
  void ReportError(std::string_view text);

  // The first FILE sequence: the data file must open; its path and record length go to
  // the metadata. False after a reported problem.
  bool ReadDataFile(const CSequenceList& list);
  std::unique_ptr<CTest> BuildTest(const DictNode& test);
  bool BuildSubtest(CTest& test, const AttributeValue& component);
  std::unique_ptr<ValueLabelFormat> BuildFormat(const DictNode& format);
  // A variable of a dictionary being read; an item when the sequence has a model.
  std::unique_ptr<CVariable> CreateItem(const DictNode& variable);
  // The replacement of a database variable for a metadata update. Its record offset is
  // -1 when the storage type changes, which tells the database to convert the values.
  std::unique_ptr<CVariable> UpdateVariable(const DictNode& variable);

  bool CheckColumnsAndType(const DictNode& sequence, CVariable& variable);
  bool CheckColumns(const DictNode& sequence, CVariable& variable);
  bool CheckType(const DictNode& sequence, CVariable& variable);
  bool CheckTypeForUpdate(const DictNode& sequence, CVariable& variable, const CVariable& existing);
  bool CheckFormat(const DictNode& sequence, CVariable& variable);
  bool CheckTestMembership(const DictNode& sequence, item& variable);
  CVariable* FindVariableToUpdate(std::string_view name);
  // The whole item when both are items of one class, else the variable part only, the
  // target keeping its own class code. True.
  bool CopyVariableState(CVariable& target, const CVariable& source);

  // A new, empty variable object of the class code: the item classes 101, 102, 103, 105
  // and 106 with their parameters unset, a plain CVariable for any other code.
  static std::unique_ptr<CVariable> CreateVariableOfClass(int classCode);
  // A new object of the source's class holding a copy of it.
  static std::unique_ptr<CVariable> CopyVariableOfClass(const CVariable& source);

  // Reading a dictionary into an empty database: the data file first (nothing more when
  // it fails), then every sequence in order: tests are added (one whose id an earlier
  // test took is reported), formats appended, variables built and appended. True when
  // no problem was counted.
  bool ReadSequences(const CSequenceList& list);

  // Updating the database's metadata from a second dictionary: tests are added or
  // replace those of the same id, formats are appended, and each variable is rebuilt
  // from the database's own. The rebuilt variables are handed to the caller, which
  // converts or replaces the database's variables with them.
  struct Update {
    // Same storage type: the database's variable is replaced.
    std::vector<std::unique_ptr<CVariable>> replacements;
    // New storage type (record offset -1): the values must be converted.
    std::vector<std::unique_ptr<CVariable>> conversions;
    // True when every variable was rebuilt and no problem was counted.
    bool succeeded = false;
  };
  Update UpdateSequences(const CSequenceList& list);

 private:
  // The storage type the TYPE text names: 'B', 'F' (written R) or 'D'; 0 for another
  // letter or none.
  static char StorageType(std::string_view text);
  void ApplyModel(const DictNode& sequence, item& variable);
  void ApplyProperties(const DictNode& sequence, CVariable& variable);

  int errorCount_ = 0;
  ParseLog* log_;
  DictionaryTarget* database_;
};

}  // namespace qv
