#pragma once

// The sample of tests/reference/descriptives_reference.R as an analysis database, and
// specifications of the descriptive procedures on it.

#include <memory>
#include <string>
#include <vector>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/TestData.h"

namespace qv::test {

// Variable indexes of MakeDescriptiveDatabase.
inline constexpr int kDStratumVar = 0, kDPsuVar = 1, kDWeightVar = 2, kDXVar = 3, kDYVar = 4, kDGVar = 5,
                     kDHVar = 6;

inline std::vector<std::vector<double>> LoadDescriptiveReference(const std::string& name) {
  return ReadReferenceTable(TestDataPath("procedures/descriptives/" + name));
}

// STRATUM, PSU, W, X (labelled "Reading score"), Y (labelled "Math score"), G (labelled
// "Grade", values 1 and 2 labelled "Lower" and "Upper"), H; all doubles; the sample's
// records in file order.
inline std::unique_ptr<CEADDatabase> MakeDescriptiveDatabase() {
  return MakeFixtureDatabase("Descriptives",
                             {{"STRATUM"}, {"PSU"}, {"W"}, {"X", "Reading score"}, {"Y", "Math score"},
                              {"G", "Grade", 'D', 0}, {"H"}},
                             LoadDescriptiveReference("sample.txt"), 64, {{"GRADES", {{1.0, "Lower"}, {2.0, "Upper"}}}});
}

// Means of X and Y (in that order) by the group variables, weighted, with strata and
// clusters unless told otherwise.
inline std::unique_ptr<ModelSpec> MakeDescriptiveSpec(CEADDatabase& db, std::vector<int> groups,
                                                      std::vector<int> analysis = {kDXVar, kDYVar},
                                                      bool weighted = true, bool design = true) {
  auto spec = std::make_unique<ModelSpec>(&db);
  for (int v : analysis) spec->ModelVariables.Add(v);
  for (int v : groups) spec->ModelVariables.Add(v);
  spec->DependentCount = static_cast<int>(analysis.size());
  spec->TypeCode = 7;
  if (weighted) {
    spec->WeightVariable = kDWeightVar;
    spec->DesignFlags |= ModelSpec::kDesignWeight;
  }
  if (design) {
    spec->StrataVariable = kDStratumVar;
    spec->ClusterVariable = kDPsuVar;
    spec->DesignFlags |= ModelSpec::kDesignStrata | ModelSpec::kDesignCluster;
  }
  return spec;
}

}  // namespace qv::test
