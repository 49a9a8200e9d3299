#pragma once

// The sample of tests/reference/replicated_reference.R as an analysis database, and
// specifications of the replicated procedures on it.

#include <memory>
#include <string>
#include <vector>

#include "data/database/AnalysisDatabase.h"
#include "data/store/ValueLabelFormat.h"
#include "estimation/spec/ModelSpec.h"
#include "tests/support/TestData.h"

namespace qv::test {

// Variable indexes of MakeReplicatedDatabase: then RJ1..RJ8 from kRjFirst (paired
// jackknife) and RF1..RF8 from kRfFirst (Fay, k = 0.5).
inline constexpr int kRStratumVar = 0, kRPsuVar = 1, kRWeightVar = 2, kRXVar = 3, kRYVar = 4, kRGVar = 5,
                     kRCVar = 6, kRZVar = 7, kRjFirst = 8, kRfFirst = 16, kReplicates = 8;

inline std::vector<std::vector<double>> LoadReplicatedReference(const std::string& name) {
  return ReadReferenceTable(TestDataPath("procedures/replicated/" + name));
}

// X labelled "Reading score", Y "Math score", G "Group", C "Answer" (values 1..3
// labelled "Often", "Sometimes", "Never"); all doubles. `sample` names a file of the
// same columns under testdata/procedures/replicated/.
inline std::unique_ptr<CEADDatabase> MakeReplicatedDatabase(const std::string& sample = "sample.txt") {
  const std::vector<std::vector<double>> rows = LoadReplicatedReference(sample);
  auto db = std::make_unique<CEADDatabase>(64, "Replicated");
  std::vector<std::string> names = {"STRATUM", "PSU", "W", "X", "Y", "G", "C", "Z"};
  std::vector<std::string> labels = {"", "", "", "Reading score", "Math score", "Group", "Answer", ""};
  for (int r = 1; r <= kReplicates; ++r) names.push_back("RJ" + std::to_string(r));
  for (int r = 1; r <= kReplicates; ++r) names.push_back("RF" + std::to_string(r));
  labels.resize(names.size());
  auto format = std::make_unique<ValueLabelFormat>("ANSWERS");
  format->SetLabel(1.0, "Often", true);
  format->SetLabel(2.0, "Sometimes", true);
  format->SetLabel(3.0, "Never", true);
  const int formatIndex = db->AppendFormat(std::move(format));
  for (std::size_t j = 0; j < names.size(); ++j) {
    auto v = std::make_unique<CVariable>();
    v->SetName(names[j]);
    v->SetLabel(labels[j]);
    v->SetType('D');
    if (static_cast<int>(j) == kRCVar) v->SetFormatIndex(formatIndex);
    db->InsertVariable(v, true);
  }
  db->AllocateRecords(db->SetNewVariableReserve(64), static_cast<std::int64_t>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t j = 0; j < names.size(); ++j) {
      db->SetValue(static_cast<std::int64_t>(r), static_cast<int>(j), rows[r][j]);
    }
  }
  return db;
}

// A replicated specification: the dependents, then the independents (or grouping
// variables), the replicate columns from `firstReplicate`, the method and the overall
// weight W unless told otherwise.
inline std::unique_ptr<ModelSpec> MakeReplicatedSpec(CEADDatabase& db, std::int16_t typeCode,
                                                     std::vector<int> dependents, std::vector<int> others,
                                                     int firstReplicate, int method, bool weighted = true,
                                                     double fay = 0.5) {
  auto spec = std::make_unique<ModelSpec>(&db);
  for (int v : dependents) spec->ModelVariables.Add(v);
  for (int v : others) spec->ModelVariables.Add(v);
  spec->DependentCount = static_cast<int>(dependents.size());
  spec->TypeCode = typeCode;
  for (int r = 0; r < kReplicates; ++r) spec->ReplicateWeights.Add(firstReplicate + r);
  spec->ReplicationMethod = method;
  spec->FayFactor = fay;
  if (weighted) {
    spec->WeightVariable = kRWeightVar;
    spec->DesignFlags |= ModelSpec::kDesignWeight;
  }
  return spec;
}

}  // namespace qv::test
