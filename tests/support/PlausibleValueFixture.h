#pragma once

// The sample of tests/reference/pv_reference.R as an analysis database, and
// specifications of the plausible-value procedures on it.

#include <memory>
#include <string>
#include <vector>

#include "data/database/EADDatabase.h"
#include "data/store/ValueLabelFormat.h"
#include "estimation/spec/ModelSpec.h"
#include "tests/support/TestData.h"

namespace qv::test {

// Variable indexes of MakePvDatabase: the design, two regressors, two classification
// variables, the five plausible values, and PVCOPY, a copy of PV1.
inline constexpr int kPvStratum = 0, kPvPsu = 1, kPvWeight = 2, kPvX1 = 3, kPvX2 = 4, kPvG = 5, kPvH = 6,
                     kPvFirst = 7, kPvCount = 5, kPvCopy = 12;

inline std::vector<std::vector<double>> LoadPvReference(const std::string& name) {
  return ReadReferenceTable(TestDataPath("procedures/pv/" + name));
}

// X1 is labelled "Hours of reading", G "Grade" (values labelled "low", "middle",
// "high"), PV1 "Reading score"; the other variables have no label.
inline std::unique_ptr<CEADDatabase> MakePvDatabase() {
  const std::vector<std::vector<double>> rows = LoadPvReference("sample.txt");
  auto db = std::make_unique<CEADDatabase>(64, "Plausible values");
  auto format = std::make_unique<ValueLabelFormat>("GRADES");
  format->SetLabel(1.0, "low", true);
  format->SetLabel(2.0, "middle", true);
  format->SetLabel(3.0, "high", true);
  const int formatIndex = db->AppendFormat(std::move(format));
  const char* names[] = {"STRATUM", "PSU", "W", "X1", "X2", "G", "H", "PV1", "PV2", "PV3", "PV4", "PV5", "PVCOPY"};
  const char* labels[] = {"", "", "", "Hours of reading", "", "Grade", "", "Reading score", "", "", "", "", ""};
  for (int j = 0; j < 13; ++j) {
    auto v = std::make_unique<CVariable>();
    v->SetName(names[j]);
    v->SetLabel(labels[j]);
    v->SetType('D');
    if (j == kPvG) v->SetFormatIndex(formatIndex);
    db->InsertVariable(v, true);
  }
  db->AllocateRecords(db->SetNewVariableReserve(64), static_cast<std::int64_t>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (int j = 0; j < 12; ++j) db->SetValue(static_cast<std::int64_t>(r), j, rows[r][static_cast<std::size_t>(j)]);
    db->SetValue(static_cast<std::int64_t>(r), kPvCopy, rows[r][static_cast<std::size_t>(kPvFirst)]);
  }
  return db;
}

// The plausible values as dependents, then `independents`; weighted, stratified, clustered.
inline std::unique_ptr<ModelSpec> MakePvSpec(CEADDatabase& db, std::vector<int> independents,
                                             std::vector<int> dependents = {kPvFirst, kPvFirst + 1, kPvFirst + 2,
                                                                            kPvFirst + 3, kPvFirst + 4}) {
  auto spec = std::make_unique<ModelSpec>(&db);
  for (int v : dependents) spec->ModelVariables.Add(v);
  for (int v : independents) spec->ModelVariables.Add(v);
  spec->DependentCount = static_cast<int>(dependents.size());
  spec->WeightVariable = kPvWeight;
  spec->StrataVariable = kPvStratum;
  spec->ClusterVariable = kPvPsu;
  spec->DesignFlags = 0x02 | 0x04 | 0x08;
  return spec;
}

}  // namespace qv::test
