#include "ui/rules/data/DataSetExtractionRules.h"

#include <string>
#include <string_view>

#include "data/database/EADDatabase.h"
#include "estimation/output/Prompter.h"
#include "ui/rules/data/ExtractionTexts.h"

namespace qv {

namespace txt = extraction_texts;

namespace {

// The browser names a variable's row by the variable's name, and an item of the test tree by
// the name, three blanks and the description, each cut to the record's name field.
bool NamesVariable(std::string_view recordName, std::string_view variableName) {
  if (variableName.size() > BrowserItemRecord::kMaxNameLength) {
    variableName = variableName.substr(0, BrowserItemRecord::kMaxNameLength);
  }
  if (recordName.substr(0, variableName.size()) != variableName) return false;
  const std::string_view rest = recordName.substr(variableName.size());
  constexpr std::string_view kGap = "   ";
  if (rest.empty()) return true;
  if (rest.size() >= kGap.size()) return rest.substr(0, kGap.size()) == kGap;
  // The record's name was cut inside the blanks.
  return recordName.size() == BrowserItemRecord::kMaxNameLength && rest == kGap.substr(0, rest.size());
}

}  // namespace

DataSetExtractionRules::DataSetExtractionRules(Prompter& prompter)
    : prompter_(prompter), variables_({prompter}), tests_({prompter}) {
  variables_.SetLayout(1, kVariablesMask);
  tests_.SetLayout(1, kTestsMask);
}

void DataSetExtractionRules::SetSourceDatabase(CEADDatabase* database) {
  source_ = database;
  if (source_ == nullptr) return;
  // A selection always starts with the design, which every estimate of the extract needs.
  for (int i = 0; i < source_->GetVariableCount(); ++i) {
    const CVariable* variable = source_->GetVariable(i);
    if (variable != nullptr && variable->GetDesignFlags() != 0) AddVariable(i);
  }
}

CEADDatabase* DataSetExtractionRules::TakeSourceDatabase() {
  CEADDatabase* database = source_;
  source_ = nullptr;
  return database;
}

void DataSetExtractionRules::ItemsDropped(std::span<const BrowserItemRecord> records) {
  for (const BrowserItemRecord& record : records) ItemDropped(record);
}

void DataSetExtractionRules::ItemDropped(const BrowserItemRecord& record) {
  if ((record.kind & kTestsMask) == 0) {
    const CVariable* variable = source_ != nullptr ? source_->GetVariable(record.id) : nullptr;
    // An item whose index names another variable here comes from another dataset: taking
    // the variable at its index would extract the wrong data.
    if (variable == nullptr || !NamesVariable(record.name, variable->GetName())) {
      prompter_.ShowMessage(txt::kVariableNotFound);
      return;
    }
    AddVariable(record.id);
    return;
  }

  const auto key = static_cast<std::uint32_t>(record.id);
  const int testId = static_cast<int>(key >> 15);
  const int subtestId = static_cast<int>(key & 0x7FFFu);
  CTest* test = source_ != nullptr ? source_->FindTest(testId) : nullptr;
  if (test == nullptr) {
    prompter_.ShowMessage(txt::kTestNotFound);
    return;
  }
  if (subtestId == 0) {
    tests_.AddNamedRow(test->GetName(), record.id, BrowserItemRecord::kTest);
    test->Subtests().ForEach([this](std::uint32_t, const CSubtest& subtest) { AddSubtestItems(subtest.GetItems()); });
    return;
  }
  const CSubtest* subtest = test->FindSubtest(subtestId);
  if (subtest == nullptr) {
    prompter_.ShowMessage(txt::kSubtestNotFound);
    return;
  }
  tests_.AddNamedRow(subtest->GetName(), record.id, BrowserItemRecord::kSubtest);
  AddSubtestItems(subtest->GetItems());
}

void DataSetExtractionRules::AddSubtestItems(const std::vector<int>& items) {
  // An index without a variable is passed over without a word.
  for (const int index : items) {
    if (source_->GetVariable(index) != nullptr) AddVariable(index);
  }
}

void DataSetExtractionRules::AddVariable(int index) {
  const CVariable* variable = source_ != nullptr ? source_->GetVariable(index) : nullptr;
  if (variable == nullptr) {
    prompter_.ShowMessage(txt::kVariableNotFound);
    return;
  }
  variables_.AddVariableRow(*variable, index);
}

std::vector<int> DataSetExtractionRules::GetSelectedVariables() const {
  std::vector<int> indices;
  indices.reserve(static_cast<std::size_t>(variables_.RowCount()));
  for (int row = 0; row < variables_.RowCount(); ++row) {
    const int index = variables_.RowAt(row).data;
    // A variable dropped from the dataset while the window was open leaves a placeholder in
    // its slot, which holds no data of its own.
    const CVariable* variable = source_ != nullptr ? source_->GetVariable(index) : nullptr;
    if (variable == nullptr ||
        (variable->GetKind() == kKindSystem && variable->GetName() == CMetadata::PlaceholderName(variable->GetType()))) {
      continue;
    }
    indices.push_back(index);
  }
  return indices;
}

}  // namespace qv
