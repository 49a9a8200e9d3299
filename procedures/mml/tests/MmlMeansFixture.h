#pragma once

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "data/items/Subtest.h"
#include "estimation/spec/ModelSpec.h"
#include "tests/support/SpecTestSupport.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv::test {

// The fixture of tests/reference/mml_means_reference.R (testdata/procedures/mml-means):
// 640 records in 4 strata of nested PSUs with weights, classification variables A, B,
// C, the point likelihoods of six 3PL and three partial-credit items on 41 points from
// -5 to 5. D (record number mod 50, plus 1) is a classification into cells of 12 or 13
// records, all under the "Warn" threshold.
inline constexpr int kMeansPoints = 41;
inline constexpr double kMeansMinimum = -5.0;
inline constexpr double kMeansRange = 10.0;
inline constexpr int kStratumCol = 0, kPsuCol = 1, kWeightCol = 2, kACol = 3, kBCol = 4, kCCol = 5, kDCol = 6;

// The reference agreement the MML references aim for.
inline constexpr Tolerance kOptimEstimate{1e-6, 1e-8};
inline constexpr Tolerance kOptimStandardError{1e-5, 1e-9};

inline const std::vector<std::vector<double>>& MeansFixtureRows() {
  static const auto rows = ReadReferenceTable(TestDataPath("procedures/mml-means/fixture.txt"));
  return rows;
}

inline std::unique_ptr<CEADDatabase> MakeMeansDatabase(int spareDoubles = 32) {
  const auto& rows = MeansFixtureRows();
  auto db = std::make_unique<CEADDatabase>(64, "MmlMeans");
  for (const char* name : {"STRATUM", "PSU", "W", "A", "B", "C", "D"}) {
    auto v = std::make_unique<CVariable>();
    v->SetName(name);
    v->SetType('D');
    db->InsertVariable(v, true);
  }
  const auto count = static_cast<std::int64_t>(rows.size());
  db->AllocateRecords(db->SetNewVariableReserve(8 * (kMeansPoints + 1 + spareDoubles)), count);
  for (std::int64_t r = 0; r < count; ++r) {
    const auto& row = rows[static_cast<std::size_t>(r)];
    for (int j = 0; j < 6; ++j) db->SetValue(r, j, row[static_cast<std::size_t>(j)]);
    db->SetValue(r, kDCol, static_cast<double>(r % 50 + 1));
  }
  return db;
}

// Reports the fixture's subtest (test 1, subtest 1) on the scale 50 · θ + 250.
inline void AddReportingScale(ModelSpec& spec) {
  CSubtestSettings scale;
  scale.testId = 1;
  scale.subtestId = 1;
  scale.scale = 50.0;
  scale.location = 250.0;
  spec.SubtestSettings.push_back(scale);
}

// Writes the fixture's point likelihoods into the grid's columns (the database has no
// items of its own for the subtest).
inline void FillPointColumns(CEADDatabase& db) {
  const CQuadrecord* slot = db.GetQuadratureSlot(db.GetCurrentSlot(0));
  ASSERT_NE(slot, nullptr);
  const auto& rows = MeansFixtureRows();
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r)
    for (int q = 0; q < kMeansPoints; ++q)
      db.SetValue(r, slot->GetColumns()[q], rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(6 + q)]);
}

// A specification of the full design over the given classification variables.
inline std::unique_ptr<ModelSpec> MakeMeansSpec(CEADDatabase& db, std::vector<int> cells, int tooFewCases = 1) {
  auto spec = std::make_unique<ModelSpec>(&db);
  for (int v : cells) spec->ModelVariables.Add(v);
  SetFullDesign(*spec, kStratumCol, kPsuCol, kWeightCol);
  spec->TooFewCasesAction = static_cast<std::int16_t>(tooFewCases);
  spec->Quadrecords.push_back(GridRecord(kMeansPoints, kMeansMinimum, kMeansRange));
  // The outer-product steps converge linearly, so the criterion is drawn tight: the
  // estimates settle to about 1e-9 (ln L is about -6000; its rounding is near 1e-12).
  spec->Convergence = 1e-12;
  spec->MaxIterations = 2000;
  EXPECT_EQ(db.SetUpQuadrature(*spec), 0) << db.GetLastError();
  FillPointColumns(db);
  return spec;
}

struct MeansReference {
  std::vector<double> theta;
  double logLikelihood = 0.0;
  std::vector<std::vector<double>> variance;
};

inline MeansReference LoadMeansReference(const std::string& name) {
  const auto table = ReadReferenceTable(TestDataPath("procedures/mml-means/" + name + ".txt"));
  MeansReference ref;
  ref.theta = table.at(0);
  ref.logLikelihood = table.at(1).at(0);
  for (std::size_t i = 2; i < table.size(); ++i) ref.variance.push_back(table[i]);
  return ref;
}

inline std::vector<std::vector<double>> LoadPosteriors(const std::string& name) {
  return ReadReferenceTable(TestDataPath("procedures/mml-means/" + name + "_posteriors.txt"));
}

template <class Model>
std::string StatusOf(Model& model) {
  std::string text;
  model.TakeStatus(text);
  return text;
}

}  // namespace qv::test
