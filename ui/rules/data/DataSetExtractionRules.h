#pragma once

#include <span>
#include <vector>

#include "ui/rules/browser/VariableListRules.h"
#include "ui/rules/shell/BrowserItemRecord.h"

namespace qv {

class CEADDatabase;
class Prompter;

// The rules of the selection window of Extract and Simple Export: a list of chosen variables
// and a list of chosen tests and subtests, filled by dragging browser items onto them. The
// window starts with the source database's design variables chosen. A dropped test or
// subtest chooses its item variables; the tests list only records what was dropped, and the
// extract or export uses the variables list alone. The lists are not bound to a database:
// the Delete key takes rows out of the list and never touches the dataset.
//
// User-interface thread only.
class DataSetExtractionRules {
 public:
  // The kinds each list takes from a drag: variables of every class, tests and subtests.
  static constexpr int kVariablesMask = BrowserItemRecord::kAnyVariable;
  static constexpr int kTestsMask = BrowserItemRecord::kTest | BrowserItemRecord::kSubtest;

  explicit DataSetExtractionRules(Prompter& prompter);
  DataSetExtractionRules(const DataSetExtractionRules&) = delete;
  DataSetExtractionRules& operator=(const DataSetExtractionRules&) = delete;

  // The database whose variables are offered (the window never deletes it); its design
  // variables (weight, strata, cluster, replicate weights) are chosen at once, in order.
  void SetSourceDatabase(CEADDatabase* database);
  // The source database, forgotten here.
  CEADDatabase* TakeSourceDatabase();
  CEADDatabase* SourceDatabase() const { return source_; }

  VariableListRules& Variables() { return variables_; }
  VariableListRules& Tests() { return tests_; }
  const VariableListRules& Variables() const { return variables_; }
  const VariableListRules& Tests() const { return tests_; }

  // A browser item dropped on either list. A variable is looked up by its index in the
  // source database ("Variable not found" when there is none there, or when the variable
  // there has another name than the item: the item came from another dataset). A test or
  // subtest is found by its packed id ("Test not found", "Subtest not found") and chooses
  // every item variable of its subtests. A name already in a list is not added again.
  void ItemDropped(const BrowserItemRecord& record);
  // Each record of a drop, in turn.
  void ItemsDropped(std::span<const BrowserItemRecord> records);

  // The chosen variables' indices in the source database, in list order.
  std::vector<int> GetSelectedVariables() const;

 private:
  void AddVariable(int index);
  void AddSubtestItems(const std::vector<int>& items);

  Prompter& prompter_;
  CEADDatabase* source_ = nullptr;
  VariableListRules variables_;
  VariableListRules tests_;
};

}  // namespace qv
