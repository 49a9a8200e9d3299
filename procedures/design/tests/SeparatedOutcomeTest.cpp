#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/Table.h"
#include "procedures/design/GenMultinomialLogitModel.h"
#include "procedures/design/LogitModel.h"
#include "procedures/design/OrderedProbitModel.h"
#include "procedures/design/ProbitModel.h"
#include "procedures/design/ReplicatedRegressionModels.h"
#include "procedures/design/tests/OutcomeProcedures.h"
#include "procedures/design/tests/ReplicatedFixtures.h"
#include "tests/support/DesignFixture.h"
#include "tests/support/FactoryRegistration.h"

namespace qv {
namespace {

namespace msg = statmodel_messages;

using test::Procedure;
using test::ProcedureName;

// A small data set: the dependent Y, then the predictors, one row per record. Whether
// its outcome is separated is known from the data themselves: `separated` says so.
struct Case {
  const char* name;
  Procedure procedure;
  std::vector<std::string> names;
  std::vector<std::vector<double>> rows;
  bool separated;
  // The run fails at a step that the probabilities pushed to 0 or 1 leave without
  // information, instead of ending with estimates.
  bool stepFails = false;
};
void PrintTo(const Case& c, std::ostream* out) { *out << ProcedureName(c.procedure) << "_" << c.name; }

std::unique_ptr<StatModel> MakeModel(Procedure p, std::unique_ptr<ModelSpec> spec) {
  switch (p) {
    case Procedure::kLogit:
      return std::make_unique<LogitModel>(std::move(spec));
    case Procedure::kProbit:
      return std::make_unique<ProbitModel>(std::move(spec));
    case Procedure::kOrderedProbit:
      return std::make_unique<OrderedProbitModel>(std::move(spec));
    case Procedure::kMultinomial:
      return std::make_unique<GenMultinomialLogitModel>(std::move(spec));
  }
  return nullptr;
}

// The dependent (variable 0) on every other variable, with a constant, unweighted, with
// the default convergence criterion (the multinomial logit's steps need more than the
// default count of iterations).
std::unique_ptr<ModelSpec> MakeSpec(CEADDatabase& db, int variables) {
  auto spec = std::make_unique<ModelSpec>(&db);
  for (int v = 0; v < variables; ++v) spec->ModelVariables.Add(v);
  spec->DependentCount = 1;
  spec->MaxIterations = 500;
  return spec;
}

// One case for both binary links.
std::vector<Case> BothLinks(const char* name, std::vector<std::string> names, std::vector<std::vector<double>> rows,
                            bool separated) {
  return {Case{name, Procedure::kLogit, names, rows, separated}, Case{name, Procedure::kProbit, names, rows, separated}};
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto add = [&](std::vector<Case> more) { cases.insert(cases.end(), more.begin(), more.end()); };
  // X below 3.5 always fails, above always succeeds.
  add(BothLinks("complete", {"Y", "X"}, {{0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {1, 6}}, true));
  // The same with two values of X: no record's probability is yet numerically 0 or 1
  // when the likelihood stops changing, but the estimates still run away.
  add(BothLinks("complete_two_values", {"Y", "X"}, {{0, 3}, {0, 3}, {0, 3}, {1, 4}, {1, 4}, {1, 4}}, true));
  // Quasi-complete: both outcomes at X = 4, one outcome only on either side.
  add(BothLinks("quasi_tied_at_the_cut", {"Y", "X"},
                {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 4}, {1, 5}, {1, 6}, {1, 7}}, true));
  // Quasi-complete through a dummy: every record with D = 1 fails, X overlaps.
  const std::vector<std::vector<double>> dummy = {{0, 1, 0}, {1, 2, 0}, {0, 3, 0}, {1, 4, 0}, {0, 5, 0},
                                                  {1, 6, 0}, {0, 2, 1}, {0, 5, 1}, {1, 3, 0}, {0, 4, 0}};
  add(BothLinks("quasi_dummy", {"Y", "X", "D"}, dummy, true));
  // Overlapping outcomes: a finite maximum.
  add(BothLinks("overlapping", {"Y", "X"}, {{0, 1}, {0, 2}, {1, 3}, {0, 4}, {1, 5}, {1, 6}}, false));
  std::vector<std::vector<double>> mixedDummy = dummy;
  mixedDummy.push_back({1, 3, 1});
  add(BothLinks("overlapping_dummy", {"Y", "X", "D"}, mixedDummy, false));

  const Procedure ordered = Procedure::kOrderedProbit;
  cases.push_back({"complete", ordered, {"Y", "X"}, {{0, 1}, {0, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}}, true});
  // Categories 0 and 1 meet at X = 3; 1 and 2 are apart, with two values of X each.
  cases.push_back({"quasi_two_values", ordered, {"Y", "X"},
                   {{0, 3}, {0, 3}, {1, 3}, {1, 4}, {1, 4}, {2, 5}, {2, 5}}, true});
  cases.push_back({"overlapping", ordered, {"Y", "X"},
                   {{0, 1}, {0, 2}, {0, 3}, {1, 3}, {1, 4}, {1, 5}, {2, 5}, {2, 6}, {2, 7}, {1, 2}}, false});

  const Procedure nominal = Procedure::kMultinomial;
  // Its steps grow with the separation until the information is gone.
  cases.push_back(
      {"complete", nominal, {"Y", "X"}, {{0, 1}, {0, 2}, {1, 3}, {1, 4}, {2, 5}, {2, 6}}, true, true});
  cases.push_back({"overlapping", nominal, {"Y", "X"},
                   {{0, 1}, {1, 1}, {0, 2}, {2, 2}, {1, 3}, {0, 3}, {2, 4}, {1, 4}, {2, 5}, {0, 5}, {1, 6}, {2, 6}},
                   false});
  return cases;
}

class SeparatedOutcome : public ::testing::TestWithParam<Case> {};

TEST_P(SeparatedOutcome, IsWarnedAboutAndNotCalledConverged) {
  const Case& c = GetParam();
  auto db = test::MakeSmallDatabase(c.names, c.rows);
  std::unique_ptr<StatModel> model = MakeModel(c.procedure, MakeSpec(*db, static_cast<int>(c.names.size())));
  const std::int16_t rc = model->Run();
  EXPECT_EQ(model->IsSeparated(), c.separated);
  EXPECT_NE(model->IsConverged(), c.separated);
  const std::string warning = std::string("WARNING: ") + std::string(msg::kSeparation) + "\n";
  EXPECT_EQ(model->GetWarnings(), c.separated ? warning : "");
  if (c.stepFails) {
    EXPECT_NE(rc, 0);
    EXPECT_TRUE(model->IsFailed());
    EXPECT_EQ(test::TakeStatusText(*model), msg::kSeparation);
    return;
  }
  ASSERT_EQ(rc, 0) << test::TakeStatusText(*model);
  for (int i = 0; i < model->GetParameterCount(); ++i) EXPECT_TRUE(std::isfinite(model->GetTheta().At(i, 0)));

  // The table: its report says the run did not converge and that warnings were issued,
  // and the warning itself is the last row, under the estimates.
  Table& table = model->GetResultTable();
  const std::string report = table.GetRow(1).GetCell(0)->GetText();
  EXPECT_EQ(report.find(msg::kAbortedRun) != std::string::npos, c.separated) << report;
  EXPECT_EQ(report.find("WARNINGS were issued") != std::string::npos, c.separated) << report;
  const std::string remark = std::string("WARNING: ") + std::string(msg::kSeparation);
  int last = -1;
  int lastEstimate = -1;
  int remarks = 0;
  for (int row = 0; row < table.GetRowCount(); ++row) {
    const TableCell* cell = table.GetRow(row).GetCellIfExists(0);
    if (cell == nullptr || cell->IsEmpty()) continue;
    last = row;
    if (cell->GetText() == remark) ++remarks;
    const TableCell* estimate = table.GetRow(row).GetCellIfExists(1);
    if (estimate != nullptr && estimate->IsEstimate()) lastEstimate = row;
  }
  ASSERT_GT(lastEstimate, 2);
  EXPECT_EQ(remarks, c.separated ? 1 : 0);
  if (c.separated) {
    EXPECT_GT(last, lastEstimate);
    EXPECT_EQ(table.GetRow(last).GetCell(0)->GetText(), remark);
    EXPECT_EQ(table.GetRow(last).GetCell(0)->GetStyle(), table_style::kRemark);
  }
}

INSTANTIATE_TEST_SUITE_P(Procedures, SeparatedOutcome, ::testing::ValuesIn(Cases()), [](const auto& info) {
  return std::string(ProcedureName(info.param.procedure)) + "_" + info.param.name;
});

// The replicated logit and probit fit the ordinary procedure once per weight: a
// separated outcome in those fits is the whole run's warning, once, and the run says it
// did not converge because of it, not that the iterations ran out.
std::unique_ptr<qvBaseModel> BuildInner(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status) {
  if (spec->TypeCode == logit_texts::kTypeCode) return std::make_unique<LogitModel>(std::move(spec), status);
  if (spec->TypeCode == probit_texts::kTypeCode) return std::make_unique<ProbitModel>(std::move(spec), status);
  return nullptr;
}

TEST(SeparatedOutcomeReplicated, IsTheWarningOfTheWholeRun) {
  test::FactoryRegistration registration(&BuildInner);
  auto db = test::MakeReplicatedDatabase();
  double sum = 0.0;
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) sum += db->GetValue(r, test::kRXVar);
  const double mean = sum / static_cast<double>(db->GetRecordCount());
  // Above the mean reading score, always a success.
  const int above = test::AddDerivedVariable(*db, "ABOVE", [&](std::int64_t r) {
    return db->GetValue(r, test::kRXVar) > mean ? 1.0 : 0.0;
  });
  for (bool logit : {true, false}) {
    SCOPED_TRACE(logit ? "logit" : "probit");
    auto spec = test::MakeReplicatedSpec(*db, 0, {above}, {test::kRXVar}, test::kRjFirst,
                                         replication_texts::kMethodJk2, true);
    std::unique_ptr<ReplicatedModelFit> model;
    if (logit) {
      model = std::make_unique<ReplicatedLogitModel>(std::move(spec));
    } else {
      model = std::make_unique<ReplicatedProbitModel>(std::move(spec));
    }
    ASSERT_EQ(model->Run(), 0) << test::TakeStatusText(*model);
    EXPECT_TRUE(model->IsSeparated());
    EXPECT_FALSE(model->IsConverged());
    EXPECT_EQ(model->GetWarnings(), std::string("WARNING: ") + std::string(msg::kSeparation) + "\n");
    Table& table = model->GetResultTable();
    const std::string report = table.GetRow(1).GetCell(0)->GetText();
    EXPECT_NE(report.find(msg::kAbortedRun), std::string::npos) << report;
    EXPECT_EQ(report.find("CAUTION: MODEL NOT CONVERGED"), std::string::npos) << report;
    // Title, report, description and headings, then the constant and X, then the remark.
    EXPECT_TRUE(table.GetRow(5).GetCell(1)->IsEstimate());
    EXPECT_EQ(table.GetRow(6).GetCell(0)->GetText(), std::string("WARNING: ") + std::string(msg::kSeparation));
  }
}

}  // namespace
}  // namespace qv
