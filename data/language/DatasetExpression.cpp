#include "data/language/DatasetExpression.h"

#include <algorithm>
#include <string>

#include "data/store/Dataset.h"

namespace qv {

DatasetExpression::DatasetExpression(CDataset* dataset) : dataset_(dataset) {}

DatasetExpression::~DatasetExpression() = default;

double DatasetExpression::PresentFlag(double value) { return value == kMissingValue ? 0.0 : 1.0; }

int DatasetExpression::LookUpName(std::string_view name) {
  if (dataset_ == nullptr) return -1;
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return dataset_->FindVariable(upper);
}

double DatasetExpression::GetVariableValue(int slot) {
  if (dataset_ == nullptr || currentRecord_ < 0 || currentRecord_ >= dataset_->GetRecordCount()) {
    return kMissingValue;
  }
  return dataset_->GetValue(currentRecord_, slot);
}

double DatasetExpression::NotMissing(double value) { return PresentFlag(value); }

namespace {
// One value read, kept out of line: the interpreter reads names in a dozen of its
// instruction forms, and a copy of the dataset's read in each would crowd the
// interpreter out of the instruction cache.
[[gnu::noinline]] double ReadValue(CDataset& data, std::int64_t record, int slot) { return data.GetValue(record, slot); }
}  // namespace

// The per-record path: names read straight from the dataset, no virtual call per value.
double DatasetExpression::RunOn(std::int64_t record) {
  currentRecord_ = record;
  if (dataset_ != nullptr && record >= 0 && record < dataset_->GetRecordCount()) {
    CDataset& data = *dataset_;
    return Run([&data, record](int slot) { return ReadValue(data, record, slot); }, PresentFlag);
  }
  return Run([](int) { return kMissingValue; }, PresentFlag);
}

bool DatasetExpression::Parse(std::string_view text) {
  currentRecord_ = 0;
  Compile(text);
  // Without records there is nothing to read the names from; a text without names is
  // still evaluated, so that a division by zero in it is reported.
  if (!ReadsNames() || (dataset_ != nullptr && dataset_->GetRecordCount() > 0)) RunOn(0);
  const int code = GetErrorCode();
  return code < kSyntaxError || code > kVariableNotFound;
}

double DatasetExpression::EvaluateRecord(std::int64_t record) { return RunOn(record); }

bool DatasetExpression::IsTrueForRecord(std::int64_t record) { return IsTrue(RunOn(record)); }

void DatasetExpression::LoadColumn(int slot, std::int64_t first, std::size_t n, double* values) const {
  const std::int64_t records = dataset_ != nullptr ? dataset_->GetRecordCount() : 0;
  const auto last = first + static_cast<std::int64_t>(n);
  if (first >= 0 && last <= records) {
    CDataset& data = *dataset_;
    for (std::int64_t r = first; r < last; ++r) *values++ = data.GetValue(r, slot);
    return;
  }
  for (std::int64_t r = first; r < last; ++r) *values++ = (r >= 0 && r < records) ? dataset_->GetValue(r, slot) : kMissingValue;
}

void DatasetExpression::EvaluateRecords(std::int64_t first, std::int64_t count, double* out) {
  if (count <= 0) return;
  if (DrawsRandomNumbers()) {
    // Draws in record order, as one record after another would make them.
    for (std::int64_t i = 0; i < count; ++i) out[i] = RunOn(first + i);
    return;
  }
  for (std::int64_t done = 0; done < count;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count - done, static_cast<std::int64_t>(kBlockSize)));
    const std::int64_t start = first + done;
    RunBlock(n, [this, start, n](int slot, double* values) { LoadColumn(slot, start, n, values); }, PresentFlag,
             out + done);
    done += static_cast<std::int64_t>(n);
  }
  currentRecord_ = first + count - 1;
}

bool DatasetExpression::IsTrueForRecord(std::string_view text, std::int64_t record) {
  if (!IsCompiled() || GetCompiledText() != text) Compile(text);
  return IsTrueForRecord(record);
}

int DatasetExpression::ComputeIntoVariable(std::string_view targetName, std::string_view text) {
  if (dataset_ == nullptr) return 0;
  const int target = dataset_->FindVariable(targetName);
  if (target < 0) return 0;
  Compile(text);
  const std::int64_t count = dataset_->GetRecordCount();
  double values[kBlockSize];
  for (std::int64_t first = 0; first < count; first += static_cast<std::int64_t>(kBlockSize)) {
    const std::int64_t n = std::min<std::int64_t>(count - first, static_cast<std::int64_t>(kBlockSize));
    EvaluateRecords(first, n, values);
    for (std::int64_t i = 0; i < n; ++i) dataset_->SetValue(first + i, target, values[i]);
  }
  return 1;
}

}  // namespace qv
