#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Random.h"
#include "procedures/mml/MmlCategoryTableModel.h"
#include "procedures/mml/tests/MmlMeansFixture.h"
#include "tests/support/FiniteDifference.h"
#include "tests/support/GoldenText.h"
#include "tests/support/SpecTestSupport.h"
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

// The spec of a fit of the simulated sample: the variable in column 0 on the sample's grid,
// converged to 1e-9.
inline std::unique_ptr<ModelSpec> MakeSimulatedSpec(CEADDatabase& db) {
  auto spec = std::make_unique<ModelSpec>(&db);
  spec->ModelVariables.Add(0);
  spec->Quadrecords.push_back(GridRecord(kSimPoints, kSimMinimum, kSimRange));
  spec->Convergence = 1e-9;
  spec->MaxIterations = 3000;
  return spec;
}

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
  EXPECT_EQ(db->SetUpQuadrature(*MakeSimulatedSpec(*db)), 0) << db->GetLastError();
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

// Builds a category table model of the given kind on a spec.
using MakeCategoryModel = std::function<std::unique_ptr<MmlCategoryTableModel>(std::unique_ptr<ModelSpec>)>;

// The column of the means fixture that holds a variable of `categories` categories: A (2),
// B (3), or D rewritten to the four categories 1 .. 4 in turn (4).
inline int ColumnOfCategories(CEADDatabase& db, int categories) {
  if (categories == 2) return kACol;
  if (categories == 3) return kBCol;
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) db.SetValue(r, kDCol, static_cast<double>(r % 4 + 1));
  return kDCol;
}

// A case of the score checks: the parameters of a model on the variable of `categories`
// categories (ColumnOfCategories).
struct CategoryDerivativeCase {
  const char* name;
  int categories;
  std::vector<double> theta;
};
inline void PrintTo(const CategoryDerivativeCase& c, std::ostream* out) { *out << c.name; }
inline std::string CaseName(const ::testing::TestParamInfo<CategoryDerivativeCase>& info) { return info.param.name; }

// A model set up on the means fixture (design and weights), its records gathered, ready
// for Tabulate and EvaluateRow.
template <class Model>
std::unique_ptr<Model> SetUpCategoryModel(CEADDatabase& db, std::unique_ptr<Model> model) {
  db.MarkValidRecords(*model->GetModelSpec(), true);
  EXPECT_EQ(model->InitEstimation(), 0) << StatusOf(*model);
  model->GatherRecords();
  return model;
}

// Every score entry at `theta` against the central difference of the same record's ln L,
// on the gathered records 0, step, 2 step, ...
inline void ExpectScoresAreDerivatives(MmlCategoryTableModel& model, const std::vector<double>& theta,
                                       std::int64_t step) {
  const std::int64_t rows = model.Gathered().rowCount;
  for (std::int64_t r = 0; r < rows; r += step) {
    SCOPED_TRACE(r);
    ASSERT_EQ(model.Tabulate(theta.data()), 0);
    double logL = 0.0;
    std::vector<double> score;
    ASSERT_EQ(model.EvaluateRow(r, logL, score), 0);
    for (std::size_t p = 0; p < theta.size(); ++p) {
      SCOPED_TRACE(model.ParameterLabel(static_cast<int>(p)));
      auto f = [&](double x) {
        std::vector<double> moved = theta;
        moved[p] = x;
        EXPECT_EQ(model.Tabulate(moved.data()), 0);
        double value = 0.0;
        std::vector<double> ignored;
        EXPECT_EQ(model.EvaluateRow(r, value, ignored), 0);
        return value;
      };
      QV_EXPECT_NEAR(score[p], CentralDifference(f, theta[p], 1e-5), tol::kDerivative);
    }
  }
}

// A finished run on the means fixture against a reference fit: converged on the 638
// records that answer items (two answer none), the estimates, V and ln L.
inline void ExpectFitMatchesReference(const StatModel& model, const CategoryTableReference& ref) {
  EXPECT_TRUE(model.IsConverged());
  EXPECT_EQ(model.GetRecordCount(), 638);
  const Matrix& theta = model.GetTheta();
  ASSERT_EQ(theta.GetRowCount(), static_cast<int>(ref.theta.size()));
  Matrix v;
  model.GetVarianceMatrix(v);
  for (int i = 0; i < theta.GetRowCount(); ++i) {
    SCOPED_TRACE(i);
    QV_EXPECT_NEAR(theta.At(i, 0), ref.theta[static_cast<std::size_t>(i)], kOptimEstimate);
    for (int j = 0; j < theta.GetRowCount(); ++j)
      QV_EXPECT_NEAR(v.At(i, j), ref.variance[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)],
                     kOptimStandardError);
  }
  QV_EXPECT_NEAR(model.GetLogLikelihood(), ref.logLikelihood, tol::kEstimate);
}

// Fits the simulated sample on one thread and on three: every parameter within two
// standard errors of the value it was drawn with, and the same estimates to the last bit.
inline void ExpectRecoversTheTruth(CEADDatabase& db, const std::vector<double>& truth,
                                   const MakeCategoryModel& make) {
  const int n = static_cast<int>(truth.size());
  Matrix first;
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    const std::unique_ptr<MmlCategoryTableModel> model = make(MakeSimulatedSpec(db));
    model->SetThreadCount(threads);
    ASSERT_EQ(model->Run(), 0) << StatusOf(*model);
    ASSERT_TRUE(model->IsConverged());
    Matrix v;
    model->GetVarianceMatrix(v);
    const Matrix& theta = model->GetTheta();
    ASSERT_EQ(theta.GetRowCount(), n);
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(model->ParameterLabel(i));
      EXPECT_LT(std::abs(theta.At(i, 0) - truth[static_cast<std::size_t>(i)]), 2.0 * std::sqrt(v.At(i, i)));
    }
    if (threads == 1) {
      first.Assign(theta);
    } else {
      for (int i = 0; i < n; ++i) EXPECT_EQ(theta.At(i, 0), first.At(i, 0));
    }
  }
}

// A variable of one category only (column D set to 7) ends the run with "There are fewer
// than 2 levels!".
inline void ExpectOneCategoryFails(const MakeCategoryModel& make) {
  auto db = MakeMeansDatabase();
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) db->SetValue(r, kDCol, 7.0);
  const std::unique_ptr<MmlCategoryTableModel> model = make(MakeMeansSpec(*db, {kDCol}));
  EXPECT_NE(model->Run(), 0);
  EXPECT_TRUE(model->IsFailed());
  EXPECT_EQ(StatusOf(*model), mmlcategory_texts::kFewerThanTwoLevels);
}

// The parameter page the two category tables share.
inline void ExpectCategoryTablePage(MmlCategoryTableModel& model) {
  ParamInputSpec page;
  model.GetParamInputSpec(page);
  EXPECT_EQ(page.IndependentList, 0x8Bu);
  EXPECT_EQ(page.DependentList, 0xA3u);
  EXPECT_EQ(page.StartValuesButton, 0u);
  EXPECT_EQ(page.TooFewCasesChoice, 0x1u);
}

// The golden tables' run: B on the means fixture with a run title, converged to 1e-8, the
// subtest reported on the scale 50 · θ + 250. QV_UPDATE_GOLDEN=1 rewrites the golden files
// from this run (check the difference before keeping them).
inline std::unique_ptr<ModelSpec> MakeGoldenTableSpec(CEADDatabase& db) {
  auto spec = MakeMeansSpec(db, {kBCol});
  spec->RunTitle = "Ability by B";
  spec->Convergence = 1e-8;
  AddReportingScale(*spec);
  return spec;
}

// The category table, the underlying table and the variance matrix of a finished run
// against the golden files of the given names.
inline void ExpectGoldenTables(MmlCategoryTableModel& model, const std::array<const char*, 3>& names) {
  struct Case {
    const char* name;
    int command;  // 0: the category table
  };
  for (const Case c : {Case{names[0], 0}, Case{names[1], mmlcategory_texts::kUnderlyingCommand},
                       Case{names[2], mmlcategory_texts::kVarianceCommand}}) {
    SCOPED_TRACE(c.name);
    Table& table = c.command == 0 ? model.GetResultTable() : model.GetCommandResult(c.command);
    ExpectGoldenTable(table, TestDataPath(std::string("procedures/mml-category-tables/golden/") + c.name + ".txt"));
  }
}

}  // namespace qv::test
