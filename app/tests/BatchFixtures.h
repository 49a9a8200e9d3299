#pragma once

// What the batch processor's tests and its fuzz target run on: a tiny assessment
// dataset saved as a ".qv" file, and a small procedure that the tests register with the
// engine's factory in place of the real procedure table, so that every PROC name can be
// given a procedure that behaves as a test needs.

#include <cfloat>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/items/Item.h"
#include "data/items/Subtest.h"
#include "data/items/Test.h"
#include "estimation/run/BaseModel.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Table.h"

namespace qv::test {

// The dataset of the batch tests, record by record:
//
//   record   Y    X    W    G    I1   I2
//     0      1    10   1    1    1    0
//     1      2    20   1    1    0    1
//     2      3    30   2    2    1    1
//     3      6    40   2    2    0    0
//
// Y, X, W and G are doubles; I1 and I2 are 3PL items of test READING, subtest LITERARY.
// Worked by hand: the mean of Y is 3, weighted by W 3.5 (21 / 6); over G = 2 it is 4.5,
// weighted 4.5 (18 / 4).
inline std::unique_ptr<CEADDatabase> MakeBatchDatabase() {
  auto db = std::make_unique<CEADDatabase>(256, "Batch");
  auto test = std::make_unique<CTest>();
  test->SetId(1);
  test->SetName("READING");
  auto subtest = std::make_unique<CSubtest>();
  subtest->SetId(1);
  subtest->SetTestId(1);
  subtest->SetName("LITERARY");
  test->SetSubtest(std::move(subtest));
  db->AddTest(test, false);
  for (const char* name : {"Y", "X", "W", "G"}) {
    auto v = std::make_unique<CVariable>();
    v->SetName(name);
    v->SetType('D');
    db->InsertVariable(v, true);
  }
  for (const char* name : {"I1", "I2"}) {
    auto it = std::make_unique<item3pl>(1.0f, 0.0f, 0.0f, 8, 1.7f);
    it->SetName(name);
    it->SetType('B');
    it->SetOnTest(1);
    it->SetOnSubtest(1);
    std::unique_ptr<CVariable> v = std::move(it);
    db->InsertVariable(v, true);
  }
  db->SetNewVariableReserve(256);
  const double rows[4][6] = {{1, 10, 1, 1, 1, 0}, {2, 20, 1, 1, 0, 1}, {3, 30, 2, 2, 1, 1}, {6, 40, 2, 2, 0, 0}};
  db->AllocateRecords(db->GetAllocatedRecordLength(), 4);
  for (int r = 0; r < 4; ++r) {
    for (int j = 0; j < 4; ++j) db->SetValue(r, j, rows[r][j]);
    for (int j = 4; j < 6; ++j) db->SetValueFromByte(r, j, static_cast<std::uint8_t>(rows[r][j]));
  }
  db->AddItemsToSubtests();
  return db;
}

inline bool WriteBatchDataset(const std::filesystem::path& path) {
  auto db = MakeBatchDatabase();
  return SaveDatasetFile(*db, path);
}

// What a test procedure does when run.
enum class TestBehaviour {
  kMean,       // the weighted mean of the first variable over the run's valid records
  kNoResults,  // runs through but has no results
  kCancel,     // the user cancels it
  kFail,       // ends with an error code and no status text of its own
};

// What the procedures of a test did, in order: one line per run.
struct ProcedureJournal {
  std::vector<std::string> runs;
};

// A procedure on the procedure root that marks the valid records as every procedure
// does (so the database's selection and the design variables count) and reports the
// weighted mean of its first variable:
// - result table: a heading row with the title, then "Records" and the count, then
//   "Mean" and the mean (the default number format, "%10.3f");
// - plain output table: "Variable", "Records", "Mean"; then the first variable's name
//   followed by ", first" (a text holding a comma), the count and the mean.
class BatchTestProcedure : public qvBaseModel {
 public:
  BatchTestProcedure(std::unique_ptr<ModelSpec> spec, TestBehaviour behaviour, ProcedureJournal* journal)
      : spec_(std::move(spec)), behaviour_(behaviour), journal_(journal), output_(10, 5) {
    spec_->SetLongName("Test Mean");
  }

  std::int16_t Run() override {
    MarkRunStarted();
    CEADDatabase& db = *spec_->GetDatabase();
    if (journal_ != nullptr) {
      std::string line = "type " + std::to_string(spec_->TypeCode) + " filter [" + db.GetFilter() + "]";
      if (spec_->GetOptionCount() > 3) {
        line += " option 3 " + std::string(spec_->GetOption(3).GetBool() ? "yes" : "no") + " [" +
                spec_->GetOptionDescriptions()[3] + "]";
      }
      journal_->runs.push_back(line);
    }
    if (behaviour_ == TestBehaviour::kCancel) {
      Cancel();
      return Finish(2);
    }
    if (behaviour_ == TestBehaviour::kFail) return Finish(5);
    if (db.MarkValidRecords(*spec_, false) < 0) {
      TakeDatabaseError(&db);
      return Finish(2);
    }
    double sum = 0.0;
    double weights = 0.0;
    int count = 0;
    const int variable = spec_->ModelVariables.GetCount() > 0 ? spec_->ModelVariables[0] : -1;
    for (std::int64_t r = 0; r < db.GetRecordCount() && variable >= 0; ++r) {
      if (!spec_->ValidMarks.Test(static_cast<std::size_t>(r))) continue;
      const double w = spec_->HasWeight() ? db.GetValue(r, spec_->WeightVariable) : 1.0;
      sum += w * db.GetValue(r, variable);
      weights += w;
      ++count;
    }
    const double mean = weights > 0 ? sum / weights : DBL_MAX;
    hasResults_ = behaviour_ != TestBehaviour::kNoResults;
    if (hasResults_) {
      Table& table = ResultTable();
      table.GetRow(0).GetCell(0)->SetText(GetTitle());
      table.GetRow(0).SetKind(kHeadingRow);
      table.GetRow(1).GetCell(0)->SetText("Records");
      table.GetRow(1).GetCell(1)->SetInt(count);
      table.GetRow(2).GetCell(0)->SetText("Mean");
      table.GetRow(2).GetCell(1)->SetDouble(mean);
      output_.GetRow(0).GetCell(0)->SetText("Variable");
      output_.GetRow(0).GetCell(1)->SetText("Records");
      output_.GetRow(0).GetCell(2)->SetText("Mean");
      output_.GetRow(1).GetCell(0)->SetText(db.GetVariableName(variable) + ", first");
      output_.GetRow(1).GetCell(1)->SetInt(count);
      output_.GetRow(1).GetCell(2)->SetDouble(mean);
    }
    return Finish(0);
  }

  bool GetReady() const override { return spec_->Ready != 0; }
  void ClearReady() override { spec_->Ready = 0; }
  bool HasResults() const override { return hasResults_; }
  std::string GetTitle() const override { return spec_->GetLongName(); }
  std::string GetShortName() const override { return "TMEAN"; }
  RunSpec* GetSpec() override { return spec_.get(); }
  Table& GetResultTable() override { return hasResults_ ? ResultTable() : qvBaseModel::GetResultTable(); }
  Table& GetOutput() override { return output_; }
  OutputChannel* GetOutputChannel() override { return nullptr; }
  void SetOutputChannel(OutputChannel*) override {}
  void BeginRun() override {}

 private:
  std::unique_ptr<ModelSpec> spec_;
  TestBehaviour behaviour_;
  ProcedureJournal* journal_;
  bool hasResults_ = false;
  Table output_;
};

// A builder for ModelFactory: the PROC names' type codes that a test gives a procedure,
// each with its behaviour; any other code builds nothing. A code mapped to `throws`
// makes the builder itself throw.
struct TestProcedureTable {
  std::vector<std::pair<int, TestBehaviour>> codes;
  std::vector<int> throwing;
  ProcedureJournal* journal = nullptr;

  ModelFactory::Builder Builder() const {
    return [table = *this](std::unique_ptr<ModelSpec> spec, RunStatusBlock*) -> std::unique_ptr<qvBaseModel> {
      for (const int code : table.throwing) {
        if (spec->TypeCode == code) throw std::runtime_error("the procedure could not be built");
      }
      for (const auto& [code, behaviour] : table.codes) {
        if (spec->TypeCode == code) return std::make_unique<BatchTestProcedure>(std::move(spec), behaviour, table.journal);
      }
      return nullptr;
    };
  }
};

}  // namespace qv::test
