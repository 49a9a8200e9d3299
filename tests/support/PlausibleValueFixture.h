#pragma once

// The sample of tests/reference/pv_reference.R as an analysis database, and
// specifications of the plausible-value procedures on it.

#include <memory>
#include <string>
#include <vector>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "tests/support/DatabaseTestSupport.h"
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
  std::vector<std::vector<double>> rows = LoadPvReference("sample.txt");
  for (std::vector<double>& row : rows) {
    row.resize(kPvCopy);
    row.push_back(row[kPvFirst]);
  }
  return MakeFixtureDatabase("Plausible values",
                             {{"STRATUM"}, {"PSU"}, {"W"}, {"X1", "Hours of reading"}, {"X2"}, {"G", "Grade", 'D', 0},
                              {"H"}, {"PV1", "Reading score"}, {"PV2"}, {"PV3"}, {"PV4"}, {"PV5"}, {"PVCOPY"}},
                             rows, 64, {{"GRADES", {{1.0, "low"}, {2.0, "middle"}, {3.0, "high"}}}});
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
