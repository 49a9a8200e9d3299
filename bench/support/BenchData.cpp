#include "bench/support/BenchData.h"

#include <cmath>

namespace qv::bench {

std::unique_ptr<CEADDatabase> MakeDatabase(const std::vector<VariableShape>& variables,
                                           std::int64_t records) {
  auto db = std::make_unique<CEADDatabase>(0, "Bench");
  for (const VariableShape& shape : variables) {
    auto v = std::make_unique<CVariable>();
    v->SetName(shape.name);
    v->SetType(shape.type);
    db->InsertVariable(v, true);
  }
  db->SetNewVariableReserve(0);
  db->AllocateRecords(db->GetAllocatedRecordLength(), records);
  return db;
}

std::vector<std::string> NumberedNames(char prefix, int count) {
  std::vector<std::string> names;
  for (int j = 1; j <= count; ++j) names.push_back(std::string(1, prefix).append(std::to_string(j)));
  return names;
}

double Predictor(std::int64_t i, int j) {
  return std::sin(0.37 * static_cast<double>(i) * (j + 1) + j);
}

void FillDesign(CEADDatabase& db, int stratumColumn, int psuColumn, int weightColumn) {
  const std::int64_t records = db.GetRecordCount();
  for (std::int64_t i = 0; i < records; ++i) {
    const std::int64_t psu = i / 1000 + 1;
    db.SetValue(i, stratumColumn, static_cast<double>((psu - 1) / 2 + 1));
    db.SetValue(i, psuColumn, static_cast<double>(psu));
    db.SetValue(i, weightColumn, 1.0 + static_cast<double>(i % 7) / 7.0);
  }
}

}  // namespace qv::bench
