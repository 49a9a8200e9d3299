// The calibration's tables as text against golden files: the estimates report with each
// population structure, and the simulation output line with the description of its
// columns.
#include <gtest/gtest.h>

#include <sstream>

#include "latentcal/engine/EngineMessages.h"
#include "latentcal/engine/IRTModelEstimator.h"
#include "latentcal/engine/tests/CalibrationFixture.h"
#include "numerics/Table.h"
#include "tests/support/GoldenText.h"

namespace qv::test {
namespace {

const GoldenFiles golden("latentcal/engine/");

Simulation ReportSample() {
  Simulation s;
  s.records = 400;
  s.seed = 21;
  s.items = {{IRTItemSpec::kModel3PL, {1.0, -0.5, 0.2}},
             {IRTItemSpec::kModel3PL, {1.3, 0.4, 0.15}},
             {IRTItemSpec::kModelPCL, {1.0, -0.8, 0.1, 0.9}},
             {IRTItemSpec::kModelGRL, {0.9, -0.7, 0.8}}};
  s.means = {0.0, 0.4};
  s.sds = {1.0, 0.8};
  s.weights = true;
  s.strata = 3;
  s.psusPerStratum = 4;
  return s;
}

// Two groups by G (labelled), weights, strata and PSUs; the second item's parameters
// all fixed; a title; no fit statistics.
std::unique_ptr<IRTTestSpec> ReportSpec(CEADDatabase& db, const Simulation& s) {
  auto spec = MakeSpec(db, s, true);
  spec->title = "Report sample";
  spec->calculateDiagnostics = 0;
  spec->AddPopulationVariable(db.FindVariable("G"));
  SetItemValues(*spec->GetItems().At(1), {1.3, 0.4, 0.15}, true);
  return spec;
}

TEST(Report, NormalMixture) {
  const Simulation s = ReportSample();
  auto db = Simulate(s);
  IRTModelEstimator estimator(ReportSpec(*db, s));
  ASSERT_EQ(estimator.Run(), 0);
  golden(estimator.GetResultTable(), "report-mixture");
}

// With fit statistics asked for, the report has their two columns.
TEST(Report, FitColumnsWithDiagnostics) {
  const Simulation s = ReportSample();
  auto db = Simulate(s);
  auto spec = ReportSpec(*db, s);
  spec->calculateDiagnostics = 1;
  IRTModelEstimator estimator(std::move(spec));
  estimator.GetTestSpec().maxIterations = 3;
  ASSERT_EQ(estimator.Run(), 0);
  Table& table = estimator.GetResultTable();
  int header = -1;
  for (int r = 0; r < table.GetRowCount() && header < 0; ++r) {
    const TableCell* cell = table.GetRowIfExists(r).GetCellIfExists(0);
    if (cell != nullptr && cell->GetText() == calibration_messages::kItemVarName) header = r;
  }
  ASSERT_GE(header, 0);
  // Three columns, four pairs of Param and SE, the iterations, F and p < F.
  EXPECT_EQ(table.GetRow(header).GetCellIfExists(11)->GetText(), "Iter. Last Step");
  EXPECT_EQ(table.GetRow(header).GetCellIfExists(12)->GetText(), "F");
  EXPECT_EQ(table.GetRow(header).GetCellIfExists(13)->GetText(), "p < F");
}

// One PSU holding every record: its scores' total is the overall total, so the design
// meat is zero and cannot be inverted; the report says the pseudo-inverse stands in.
TEST(Report, PseudoInverseNote) {
  Simulation s = ReportSample();
  s.strata = 1;
  s.psusPerStratum = 1;
  auto db = Simulate(s);
  auto spec = MakeSpec(*db, s, true);
  spec->seMethod = IRTModelEstimator::kScoreProductErrors;
  spec->maxIterations = 2;
  IRTModelEstimator estimator(std::move(spec));
  ASSERT_EQ(estimator.Run(), 0);
  EXPECT_FALSE(estimator.InversionSucceeded());
  Table& table = estimator.GetResultTable();
  EXPECT_EQ(table.GetRow(3).GetCellIfExists(0)->GetText(), calibration_messages::kPseudoInverse);
}

// On G without a constant (the groups 1 and 2 place the scale's origin).
TEST(Report, GaussianRegression) {
  const Simulation s = ReportSample();
  auto db = Simulate(s);
  auto spec = MakeSpec(*db, s, true);
  spec->calculateDiagnostics = 0;
  spec->populationType = 1;
  spec->noConstant = 1;
  spec->AddPopulationVariable(db->FindVariable("G"));
  IRTModelEstimator estimator(std::move(spec));
  ASSERT_EQ(estimator.Run(), 0);
  golden(estimator.GetResultTable(), "report-regression");
}

// The empirical residual always has a constant (noConstant is cleared) and its report
// has no standard errors.
TEST(Report, EmpiricalRegression) {
  const Simulation s = ReportSample();
  auto db = Simulate(s);
  auto spec = MakeSpec(*db, s, true);
  spec->calculateDiagnostics = 0;
  spec->populationType = 1;
  spec->populationDistribution = 1;
  spec->noConstant = 1;
  spec->AddPopulationVariable(db->FindVariable("G"));
  IRTModelEstimator estimator(std::move(spec));
  ASSERT_EQ(estimator.Run(), 0);
  EXPECT_EQ(estimator.GetTestSpec().noConstant, 0);
  golden(estimator.GetResultTable(), "report-empirical");
}

TEST(Report, NonparametricMasses) {
  const Simulation s = ReportSample();
  auto db = Simulate(s);
  auto spec = MakeSpec(*db, s, true);
  spec->calculateDiagnostics = 0;
  spec->populationDistribution = 1;
  spec->useStartValuesForPopulation = 1;
  spec->setQuadPointsPerGroup = 1;
  spec->quadPointsPerGroup = 8;
  spec->AddPopulationVariable(db->FindVariable("G"));
  IRTModelEstimator estimator(std::move(spec));
  ASSERT_EQ(estimator.Run(), 0);
  golden(estimator.GetResultTable(), "report-nonparametric");
}

// One line of estimates and the rows that describe its columns.
TEST(Report, SimulationOutputLine) {
  const Simulation s = ReportSample();
  auto db = Simulate(s);
  IRTModelEstimator estimator(ReportSpec(*db, s));
  ASSERT_EQ(estimator.Run(), 0);
  std::ostringstream line;
  estimator.WriteEstimates(line);
  Table description(10, 3);
  const int rows = estimator.DescribeOutputLine(description, 0);
  EXPECT_EQ(rows, description.CountNonEmptyRows() + 1);  // one empty row before the population's
  golden(line.str() + GoldenTableText(description), "simulation-line");
}

}  // namespace
}  // namespace qv::test
