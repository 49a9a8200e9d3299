#pragma once

#include <cfloat>
#include <cstdint>
#include <string_view>

#include "data/language/ExpressionParser.h"

namespace qv {

class CDataset;

// Expressions over the variables of a dataset: a name stands for the variable of that
// name (compared upper-cased) in the current record.
//
// The three uses: checking a text (Parse), testing it on records (IsTrueForRecord), and
// computing it into a variable for every record (ComputeIntoVariable). Names are bound
// to variable indexes when a text is compiled, so a caller whose loop runs over many
// records compiles once and evaluates per record; a text given again unchanged to
// IsTrueForRecord is not compiled again. After variables have been added, dropped or
// renamed, Parse the text again.
//
// One thread uses an evaluator at a time; the dataset is not owned.
class DatasetExpression : public ExpressionParser {
 public:
  explicit DatasetExpression(CDataset* dataset);
  ~DatasetExpression() override;

  // Compiles the text and evaluates it once on record 0 (when the dataset has records).
  // True unless it holds a syntax error or an unknown name (codes 1 to 5): a division by
  // zero (6) still leaves a valid expression. The error code, its position and the
  // relational flag stay readable afterwards.
  bool Parse(std::string_view text);

  // Whether the text is true for the record: its value is neither 0 nor the missing
  // value. Errors make a record false. The text is compiled only when it differs from
  // the one compiled last. The record becomes the current record.
  bool IsTrueForRecord(std::string_view text, std::int64_t record);
  // The same for the text compiled last.
  bool IsTrueForRecord(std::int64_t record);
  // The value of the text compiled last for the record, which becomes the current one.
  // A record outside the dataset reads every name as missing.
  double EvaluateRecord(std::int64_t record);

  // The values of the text compiled last for `count` records from `first` on, into out
  // (room for count values): value i is what EvaluateRecord(first + i) gives, computed
  // a block of records at a time. A run that evaluates its filter over the whole file
  // takes this path. Records outside the dataset read every name as missing. The error
  // code afterwards is that of the last block (a division by zero met in it, if any).
  // The current record is left at the last one evaluated.
  void EvaluateRecords(std::int64_t first, std::int64_t count, double* out);
  // Whether a value counts as true: neither 0 nor the missing value.
  static bool IsTrue(double value) { return value != 0 && value != DBL_MAX; }

  // Evaluates the text for every record, marked or not, and stores each value into the
  // variable of that exact name by its storage type (the dataset's rule: the missing
  // value, a value out of the type's range, NaN and infinities store as missing).
  // Returns 1, or 0 when there is no such variable (nothing is stored then).
  int ComputeIntoVariable(std::string_view targetName, std::string_view text);

  std::int64_t GetCurrentRecord() const { return currentRecord_; }
  void SetCurrentRecord(std::int64_t record) { currentRecord_ = record; }
  CDataset* GetDataset() const { return dataset_; }

 protected:
  // The index of the variable whose name is the upper-cased name, or -1.
  int LookUpName(std::string_view name) override;
  // The variable's value in the current record (missing outside the records).
  double GetVariableValue(int slot) override;
  // 0 for the missing value, else 1.
  double NotMissing(double value) override;

 private:
  static double PresentFlag(double value);
  double RunOn(std::int64_t record);
  // Fills values[0..n) with variable `slot` of records first..first+n-1.
  void LoadColumn(int slot, std::int64_t first, std::size_t n, double* values) const;

  CDataset* dataset_;
  std::int64_t currentRecord_ = 0;
};

}  // namespace qv
