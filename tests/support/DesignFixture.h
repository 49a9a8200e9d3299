#pragma once

// The sample of tests/reference/procedures_reference.R as an analysis database, and
// specifications of the regression-type procedures on it.

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/TestData.h"

namespace qv::test {

// Variable indexes of MakeProcedureDatabase.
inline constexpr int kStratumVar = 0, kPsuVar = 1, kWeightVar = 2, kX1Var = 3, kX2Var = 4, kX3Var = 5, kYVar = 6,
                     kBVar = 7;

inline std::vector<std::vector<double>> LoadProcedureReference(const std::string& name) {
  return ReadReferenceTable(TestDataPath("procedures/reference/" + name));
}

// STRATUM, PSU, W, X1 (labelled "Hours of study"), X2, X3, Y (labelled "Test score"),
// B (labelled "Passed"), all doubles, the sample's 79 records and then one record more
// with X2 missing, which the valid-record marks leave out of a model with X2. A model
// without X2 is fitted to the sample alone after ExcludeExtraRecord.
inline std::unique_ptr<CEADDatabase> MakeProcedureDatabase(int reserve = 64) {
  std::vector<std::vector<double>> rows = ReadReferenceTable(TestDataPath("procedures/design.txt"));
  std::vector<double> extra(8, 1.0);
  extra[kX2Var] = kMissingValue;
  rows.push_back(extra);
  return MakeFixtureDatabase("Procedures",
                             {{"STRATUM"}, {"PSU"}, {"W"}, {"X1", "Hours of study"}, {"X2"}, {"X3"}, {"Y", "Test score"},
                              {"B", "Passed"}},
                             rows, reserve);
}

// The sample copied `copies` times (PSU codes made unique per copy), without the extra
// record: a database of many chunks with the sample's estimates.
inline std::unique_ptr<CEADDatabase> MakeCopiedProcedureDatabase(int copies) {
  const std::vector<std::vector<double>> sample = ReadReferenceTable(TestDataPath("procedures/design.txt"));
  std::vector<std::vector<double>> rows;
  for (int c = 0; c < copies; ++c) {
    for (std::vector<double> row : sample) {
      row[kPsuVar] += 1000.0 * c;
      rows.push_back(std::move(row));
    }
  }
  return MakeFixtureDatabase("Copies", DoubleVariables({"STRATUM", "PSU", "W", "X1", "X2", "X3", "Y", "B"}), rows);
}

// Makes the record after the sample's missing in every variable, so that no model reads it.
inline void ExcludeExtraRecord(CEADDatabase& db) {
  for (int j = 0; j < 8; ++j) db.SetValue(db.GetRecordCount() - 1, j, kMissingValue);
}

// A small database of doubles: one variable per name, one record per row of values.
inline std::unique_ptr<CEADDatabase> MakeSmallDatabase(const std::vector<std::string>& names,
                                                       const std::vector<std::vector<double>>& rows) {
  auto db = std::make_unique<CEADDatabase>(16, "Small");
  for (const std::string& name : names) {
    auto v = std::make_unique<CVariable>();
    v->SetName(name);
    v->SetType('D');
    db->InsertVariable(v, true);
  }
  db->AllocateRecords(db->SetNewVariableReserve(16), static_cast<std::int64_t>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t j = 0; j < rows[r].size(); ++j) {
      db->SetValue(static_cast<std::int64_t>(r), static_cast<int>(j), rows[r][j]);
    }
  }
  return db;
}

// A new double variable holding f(record) for every record of the database; its index.
template <class F>
int AddDerivedVariable(CEADDatabase& db, const std::string& name, F f) {
  const int v = db.AddNewVariable(name, "", 'D', 0, true);
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) db.SetValue(r, v, f(r));
  return v;
}

// The designs of the reference script.
enum class Design { kFull, kNoStrata, kNoCluster };

inline const char* DesignName(Design d) {
  switch (d) {
    case Design::kFull:
      return "full";
    case Design::kNoStrata:
      return "nostrata";
    case Design::kNoCluster:
      return "nocluster";
  }
  return "";
}

// Readable test names.
inline void PrintTo(Design d, std::ostream* out) { *out << DesignName(d); }

// A specification of `dependent` on X1, X2 and X3 with a constant, weighted, with the
// design's strata and clusters. The convergence criterion lets the likelihood procedures
// reach their maximum to the last digits: the probit steps with the expected
// information, which converges only linearly, and a change of 1e-13 in ln L still leaves
// its estimates some 1e-10 short.
inline std::unique_ptr<ModelSpec> MakeProcedureSpec(CEADDatabase& db, int dependent, Design design = Design::kFull,
                                                    std::vector<int> independents = {kX1Var, kX2Var, kX3Var}) {
  auto spec = std::make_unique<ModelSpec>(&db);
  spec->ModelVariables.Add(dependent);
  for (int v : independents) spec->ModelVariables.Add(v);
  spec->DependentCount = 1;
  spec->WeightVariable = kWeightVar;
  spec->DesignFlags = 0x02;
  if (design != Design::kNoStrata) {
    spec->StrataVariable = kStratumVar;
    spec->DesignFlags |= 0x04;
  }
  if (design != Design::kNoCluster) {
    spec->ClusterVariable = kPsuVar;
    spec->DesignFlags |= 0x08;
  }
  spec->Convergence = 1e-15;
  spec->MaxIterations = 100;
  return spec;
}

// The status text a run left, taken from its block.
template <class Model>
std::string TakeStatusText(Model& model) {
  std::string text;
  model.TakeStatus(text);
  return text;
}

}  // namespace qv::test
