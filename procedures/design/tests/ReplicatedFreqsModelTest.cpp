#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "estimation/spec/ModelSpec.h"
#include "numerics/Table.h"
#include "numerics/TestStatistic.h"
#include "procedures/design/ReplicatedFreqsModel.h"
#include "procedures/design/tests/ReplicatedFixtures.h"
#include "tests/support/GoldenText.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

namespace rtexts = replication_texts;
namespace texts = replicated_freqs_texts;

// Against survey and the replicate sums formed in R: estimates to 1e-10, standard errors
// and covariances to 1e-8, relative.
constexpr test::Tolerance kReplicatedEstimate{1e-10, 1e-12};
constexpr test::Tolerance kReplicatedVariance{1e-8, 1e-14};

struct ReferenceCase {
  const char* name;
  int method;
  int firstReplicate;
  bool weighted;
};
void PrintTo(const ReferenceCase& c, std::ostream* out) { *out << c.name; }

class ReplicatedFreqs : public ::testing::TestWithParam<ReferenceCase> {};

// The column variable C (3 categories) by the row variable G (4 rows).
TEST_P(ReplicatedFreqs, CellsAndRowProportionsMatchTheReplicateVariance) {
  const ReferenceCase& c = GetParam();
  auto db = test::MakeReplicatedDatabase();
  ReplicatedFreqsModel model(test::MakeReplicatedSpec(*db, texts::kTypeCode, {test::kRCVar}, {test::kRGVar},
                                                      c.firstReplicate, c.method, c.weighted));
  ASSERT_EQ(model.Run(), 0) << model.GetWarnings();
  const std::string name = std::string("freq_") + c.name;
  const auto cells = test::LoadReplicatedReference(name + "_cells.txt");
  const auto props = test::LoadReplicatedReference(name + "_props.txt");
  const auto vcov = test::LoadReplicatedReference(name + "_props_vcov.txt");
  const int p = static_cast<int>(cells.size());
  ASSERT_EQ(model.GetParameterCount(), p);
  ASSERT_EQ(model.GetRowCount(), 4);
  ASSERT_EQ(model.GetColumnCount(), 3);
  Matrix theta;
  Matrix v;
  model.GetEstimates(theta);
  model.GetVarianceMatrix(v);
  const Matrix& prop = model.GetRowProportions();
  const Matrix& vp = model.GetRowProportionVariance();
  for (int i = 0; i < p; ++i) {
    SCOPED_TRACE(i);
    const auto u = static_cast<std::size_t>(i);
    QV_EXPECT_NEAR(theta.At(i, 0), cells[u][0], kReplicatedEstimate);
    QV_EXPECT_NEAR(std::sqrt(v.At(i, i)), cells[u][1], kReplicatedVariance);
    QV_EXPECT_NEAR(prop.At(i, 0), props[u][0], kReplicatedEstimate);
    QV_EXPECT_NEAR(std::sqrt(vp.At(i, i)), props[u][1], kReplicatedVariance);
    for (int j = 0; j < p; ++j) QV_EXPECT_NEAR(vp.At(i, j), vcov[u][static_cast<std::size_t>(j)], kReplicatedVariance);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, ReplicatedFreqs,
                         ::testing::Values(ReferenceCase{"jk2", rtexts::kMethodJk2, test::kRjFirst, true},
                                           ReferenceCase{"jk1", rtexts::kMethodJk1, test::kRjFirst, true},
                                           ReferenceCase{"brr", rtexts::kMethodBrr, test::kRfFirst, true},
                                           ReferenceCase{"fay", rtexts::kMethodFay, test::kRfFirst, true},
                                           ReferenceCase{"jk2_unweighted", rtexts::kMethodJk2, test::kRjFirst, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// t-tests work on the row proportions: a difference within row 3 (moved by three
// jackknife replicates) has three degrees of freedom, between rows 1 and 3 eight.
TEST(ReplicatedFreqsTests, TestsUseTheRowProportionsAndTheReplicatesThatMovedTheRows) {
  auto db = test::MakeReplicatedDatabase();
  ReplicatedFreqsModel model(test::MakeReplicatedSpec(*db, texts::kTypeCode, {test::kRCVar}, {test::kRGVar},
                                                      test::kRjFirst, rtexts::kMethodJk2));
  ASSERT_EQ(model.Run(), 0);
  const Matrix& p = model.GetRowProportions();
  const Matrix& v = model.GetRowProportionVariance();
  struct Case {
    int a, b;
    double df;
  };
  for (const Case& c : {Case{6, 7, 3.0}, Case{0, 6, 8.0}, Case{9, 10, 0.0}}) {
    SCOPED_TRACE(std::to_string(c.a) + "-" + std::to_string(c.b));
    TestStatistic record;
    record.firstIndex = c.a;
    record.secondIndex = c.b;
    model.TestDifference(record);
    EXPECT_EQ(record.firstValue, p.At(c.a, 0));
    EXPECT_EQ(record.difference, p.At(c.a, 0) - p.At(c.b, 0));
    EXPECT_EQ(record.degreesOfFreedom, c.df);
    QV_EXPECT_NEAR(record.standardError, std::sqrt(v.At(c.a, c.a) + v.At(c.b, c.b) - 2.0 * v.At(c.a, c.b)),
                   test::tol::kLinearAlgebra);
  }
  EXPECT_EQ(model.NewParameterLabel(7), "Group=3.000000, Row Proportion: Sometimes");
}

struct GoldenCase {
  const char* name;
  std::vector<int> rows;
  bool weighted;
  int command;  // 0: the main result
};
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

class ReplicatedFreqsGolden : public ::testing::TestWithParam<GoldenCase> {};

// The golden files live under testdata/procedures/replicated/golden/; QV_UPDATE_GOLDEN=1
// rewrites them.
TEST_P(ReplicatedFreqsGolden, TableIsTheGoldenText) {
  const GoldenCase& c = GetParam();
  auto db = test::MakeReplicatedDatabase();
  auto spec = test::MakeReplicatedSpec(*db, texts::kTypeCode, {test::kRCVar}, c.rows, test::kRfFirst,
                                       rtexts::kMethodFay, c.weighted);
  spec->RunTitle = "Answers";
  ReplicatedFreqsModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0);
  Table& table = c.command == 0 ? model.GetResultTable() : model.GetCommandResult(c.command);
  test::ExpectGoldenTable(table, test::TestDataPath(std::string("procedures/replicated/golden/") + c.name + ".txt"));
}

INSTANTIATE_TEST_SUITE_P(Tables, ReplicatedFreqsGolden,
                         ::testing::Values(GoldenCase{"freqs_by_group", {test::kRGVar}, true, 0},
                                           GoldenCase{"freqs_all_unweighted", {}, false, 0},
                                           GoldenCase{"freqs_totals", {test::kRGVar}, true, 713},
                                           GoldenCase{"freqs_design_effects", {test::kRGVar}, true, 716}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplicatedFreqsTests, Names) {
  auto db = test::MakeReplicatedDatabase();
  ReplicatedFreqsModel model(test::MakeReplicatedSpec(*db, 0, {test::kRCVar}, {}, test::kRjFirst,
                                                      rtexts::kMethodJk2));
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 26);
  EXPECT_EQ(model.GetModelSpec()->GetLongName(), "Replicated Frequenceies");
  EXPECT_EQ(model.GetShortName(), "Repl. Freq");
}

}  // namespace
}  // namespace qv
