#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/AnalysisDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Random.h"
#include "procedures/mml/tests/MmlMeansFixture.h"
#include "tests/support/TestData.h"

namespace qv::test {

// Reference fits of tests/reference/mml_category_tables_reference.R on the fixture of
// the MML means (testdata/procedures/mml-category-tables): the estimates, ln L, the rows
// of V, then summary lines (the ordinal table: the category means; the nominal table:
// the category means, their standard errors, the within-category SDs).
struct CategoryTableReference {
  std::vector<double> theta;
  double logLikelihood = 0.0;
  std::vector<std::vector<double>> variance;
  std::vector<std::vector<double>> summaries;
};

inline CategoryTableReference LoadCategoryTableReference(const std::string& name) {
  const auto table = ReadReferenceTable(TestDataPath("procedures/mml-category-tables/" + name + ".txt"));
  CategoryTableReference ref;
  ref.theta = table.at(0);
  ref.logLikelihood = table.at(1).at(0);
  const std::size_t n = ref.theta.size();
  for (std::size_t i = 0; i < n; ++i) ref.variance.push_back(table.at(2 + i));
  for (std::size_t i = 2 + n; i < table.size(); ++i) ref.summaries.push_back(table[i]);
  return ref;
}

// A simulated sample for recovery: `records` records, no design (every record its own
// PSU, weight 1), 41 points from -5 to 5, the categorical variable in column 0 and the
// point likelihoods of 20 logistic items (slopes 0.8 .. 1.75 times 1.7, locations -2 .. 2)
// answered at each record's drawn ability.
inline constexpr int kSimPoints = 41;
inline constexpr double kSimMinimum = -5.0;
inline constexpr double kSimRange = 10.0;
inline constexpr int kSimItems = 20;

struct SimulatedRecord {
  double theta;
  double category;
};

inline std::unique_ptr<CEADDatabase> MakeSimulatedDatabase(const std::vector<SimulatedRecord>& sample,
                                                           RandomSource& random) {
  auto db = std::make_unique<CEADDatabase>(64, "MmlCategorySim");
  auto v = std::make_unique<CVariable>();
  v->SetName("Y");
  v->SetType('D');
  db->InsertVariable(v, true);
  const auto count = static_cast<std::int64_t>(sample.size());
  db->AllocateRecords(db->SetNewVariableReserve(8 * (kSimPoints + 8)), count);
  for (std::int64_t r = 0; r < count; ++r) db->SetValue(r, 0, sample[static_cast<std::size_t>(r)].category);
  auto spec = std::make_unique<ModelSpec>(db.get());
  spec->ModelVariables.Add(0);
  CQuadrecord q;
  q.SetGrid(kSimPoints, kSimMinimum, kSimRange);
  q.SetTestId(1);
  q.SetSubtestId(1);
  spec->Quadrecords.push_back(q);
  EXPECT_EQ(db->SetUpQuadrature(*spec), 0) << db->GetLastError();
  const CQuadrecord* slot = db->GetQuadratureSlot(db->GetCurrentSlot(0));
  std::vector<double> p(kSimPoints);
  for (std::int64_t r = 0; r < count; ++r) {
    std::fill(p.begin(), p.end(), 1.0);
    const double theta = sample[static_cast<std::size_t>(r)].theta;
    for (int j = 0; j < kSimItems; ++j) {
      const double slope = 1.7 * (0.8 + 0.05 * j);
      const double location = -2.0 + 4.0 * j / (kSimItems - 1);
      const bool right = random.Unit() < 1.0 / (1.0 + std::exp(-slope * (theta - location)));
      for (int k = 0; k < kSimPoints; ++k) {
        const double t = kSimMinimum + kSimRange * k / (kSimPoints - 1);
        const double prob = 1.0 / (1.0 + std::exp(-slope * (t - location)));
        p[static_cast<std::size_t>(k)] *= right ? prob : 1.0 - prob;
      }
    }
    for (int k = 0; k < kSimPoints; ++k) db->SetValue(r, slot->GetColumns()[k], p[static_cast<std::size_t>(k)]);
  }
  return db;
}

inline std::unique_ptr<ModelSpec> MakeSimulatedSpec(CEADDatabase& db) {
  auto spec = std::make_unique<ModelSpec>(&db);
  spec->ModelVariables.Add(0);
  CQuadrecord q;
  q.SetGrid(kSimPoints, kSimMinimum, kSimRange);
  q.SetTestId(1);
  q.SetSubtestId(1);
  spec->Quadrecords.push_back(q);
  spec->Convergence = 1e-9;
  spec->MaxIterations = 3000;
  return spec;
}

}  // namespace qv::test
