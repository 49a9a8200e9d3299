/*
 * Runs the replicated frequencies model on small fixture databases and checks what it reports.
 * Each test builds a database, hands the model a specification that points at it, runs the model,
 * and only then reads estimates, variances or tables; the names test alone needs no run. The
 * specification keeps a plain pointer to the database, so the database is declared first and
 * outlives the model. Numbers are held to reference files computed in R, tables to golden text.
 * Cells are numbered row by row, the categories of the column variable running fastest.
 */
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

class ReplicatedFreqs : public ::testing::TestWithParam<test::ReplicateMethodCase> {};

// The column variable C (3 categories) by the row variable G (4 rows).
TEST_P(ReplicatedFreqs, CellsAndRowProportionsMatchTheReplicateVariance) {
  const test::ReplicateMethodCase& c = GetParam();
  auto db = test::MakeReplicatedDatabase();
  ReplicatedFreqsModel model(test::MakeReplicatedSpec(*db, texts::kTypeCode, {test::kRCVar}, {test::kRGVar},
                                                      c.firstReplicate, c.method, c.weighted));
  ASSERT_EQ(model.Run(), 0) << model.GetWarnings();
  // The case name selects the files as well as the test: jk2_unweighted reads
  // freq_jk2_unweighted_cells.txt and its two companions.
  const std::string name = std::string("freq_") + c.name;
  const auto cells = test::LoadReplicatedReference(name + "_cells.txt");
  const auto props = test::LoadReplicatedReference(name + "_props.txt");
  const auto vcov = test::LoadReplicatedReference(name + "_props_vcov.txt");
  // The expected count comes from the reference file, not from the model, so a model that lost or
  // added a cell fails here.
  const int p = static_cast<int>(cells.size());
  ASSERT_EQ(model.GetParameterCount(), p);
  ASSERT_EQ(model.GetRowCount(), 4);
  ASSERT_EQ(model.GetColumnCount(), 3);
  Matrix theta;
  Matrix v;
  model.GetEstimates(theta);
  model.GetVarianceMatrix(v);
  // ExpectMatchesReference accepts surplus reference rows, so the exact size is asserted
  // beforehand.
  ASSERT_EQ(static_cast<int>(props.size()), p);
  test::ExpectMatchesReference(theta, v, cells, nullptr, test::kReplicatedEstimate, test::kReplicatedVariance);
  // Unlike the cells, which are compared by standard error only, the proportions are checked on
  // the whole matrix, covariances between different rows included.
  test::ExpectMatchesReference(model.GetRowProportions(), model.GetRowProportionVariance(), props, &vcov,
                               test::kReplicatedEstimate, test::kReplicatedVariance);
}

INSTANTIATE_TEST_SUITE_P(Methods, ReplicatedFreqs, test::AllReplicateMethods(), test::CaseName());

// The categories of C by group, group 3 confined to one stratum, under every method
// against survey's own replicate variance of the proportions; the degrees of freedom of
// a row are the replicates that change some weight of its records.
class ReplicatedProportionsOfAConfinedGroup : public ::testing::TestWithParam<test::GroupsMethodCase> {};

TEST_P(ReplicatedProportionsOfAConfinedGroup, MatchSurvey) {
  const test::GroupsMethodCase& c = GetParam();
  auto db = test::MakeGroupsDatabase();
  ReplicatedFreqsModel model(test::MakeGroupsSpec(*db, texts::kTypeCode, test::kGsCVar, test::kGsGVar, c));
  ASSERT_EQ(model.Run(), 0) << model.GetWarnings();
  const auto props = test::LoadReplicatedReference(std::string("groups_") + c.name + "_props.txt");
  const auto means = test::LoadReplicatedReference(std::string("groups_") + c.name + "_means.txt");
  ASSERT_EQ(model.GetRowCount(), 3);
  ASSERT_EQ(model.GetColumnCount(), 3);
  ASSERT_EQ(props.size(), 9u);
  test::ExpectMatchesReference(model.GetRowProportions(), model.GetRowProportionVariance(), props, nullptr,
                               test::kReplicatedEstimate, test::kReplicatedVariance);
  for (int i = 0; i < 3; ++i) {
    // Both indexes lie in row i (for i = 1 they are 3 and 5), so the result is that row's own
    // degrees of freedom, kept in the third column of the means file.
    EXPECT_EQ(model.GetTestDegreesOfFreedom(3 * i, 3 * i + 2), means[static_cast<std::size_t>(i)][2]) << i;
  }
}

// The cases read adjoining column blocks of one sample: 6 to 9, 10 to 17, 18 to 21 and 22 to 25.
INSTANTIATE_TEST_SUITE_P(Methods, ReplicatedProportionsOfAConfinedGroup, test::GroupsSampleMethods(),
                         test::CaseName());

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
  // With three categories, index k is row k / 3 and category k % 3, counted from 0. So 6 and 7
  // share the third row, 0 and 6 are the first category of the first and third rows, and 9 and 10
  // share the fourth row, where 0 degrees of freedom are expected.
  for (const Case& c : {Case{6, 7, 3.0}, Case{0, 6, 8.0}, Case{9, 10, 0.0}}) {
    SCOPED_TRACE(std::to_string(c.a) + "-" + std::to_string(c.b));
    TestStatistic record;
    // The two indexes are the input; TestDifference fills in the fields checked below.
    record.firstIndex = c.a;
    record.secondIndex = c.b;
    model.TestDifference(record);
    EXPECT_EQ(record.firstValue, p.At(c.a, 0));
    EXPECT_EQ(record.difference, p.At(c.a, 0) - p.At(c.b, 0));
    EXPECT_EQ(record.degreesOfFreedom, c.df);
    // The covariance term matters because proportions of one row sum to one and so vary together.
    QV_EXPECT_NEAR(record.standardError, std::sqrt(v.At(c.a, c.a) + v.At(c.b, c.b) - 2.0 * v.At(c.a, c.b)),
                   test::tol::kLinearAlgebra);
  }
  // Index 7 is 2 * 3 + 1: the third group, printed as a number because G has no value labels, and
  // the second category, which has one.
  EXPECT_EQ(model.NewParameterLabel(7), "Group=3.000000, Row Proportion: Sometimes");
}

class ReplicatedFreqsGolden : public ::testing::TestWithParam<test::TableCase> {};

TEST_P(ReplicatedFreqsGolden, TableIsTheGoldenText) {
  const test::TableCase& c = GetParam();
  auto db = test::MakeReplicatedDatabase();
  auto spec = test::MakeReplicatedSpec(*db, texts::kTypeCode, {test::kRCVar}, c.variables, test::kRfFirst,
                                       rtexts::kMethodFay, c.weighted);
  // The title has to be set before the move, which leaves spec empty.
  spec->RunTitle = "Answers";
  ReplicatedFreqsModel model(std::move(spec));
  test::ExpectGoldenRun(model, c);
}

// Each name is both the golden file and the test name, so it must be unique. The empty variable
// list gives a table without a row variable.
INSTANTIATE_TEST_SUITE_P(Tables, ReplicatedFreqsGolden,
                         ::testing::Values(test::TableCase{"freqs_by_group", {test::kRGVar}, true, 0},
                                           test::TableCase{"freqs_all_unweighted", {}, false, 0},
                                           test::TableCase{"freqs_totals", {test::kRGVar}, true, 713},
                                           test::TableCase{"freqs_design_effects", {test::kRGVar}, true, 716}),
                         test::CaseName());

TEST(ReplicatedFreqsTests, Names) {
  auto db = test::MakeReplicatedDatabase();
  // The specification is given type code 0, so the 26 expected below must come from the model
  // itself.
  ReplicatedFreqsModel model(test::MakeReplicatedSpec(*db, 0, {test::kRCVar}, {}, test::kRjFirst,
                                                      rtexts::kMethodJk2));
  test::ExpectNames(model, 26, "Replicated Frequenceies", "Repl. Freq");
}

}  // namespace
}  // namespace qv
