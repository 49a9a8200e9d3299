#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "estimation/spec/ModelSpec.h"
#include "numerics/Table.h"
#include "procedures/design/ReplicatePresenceIndex.h"
#include "procedures/design/ReplicatedDescriptivesModel.h"
#include "procedures/design/tests/ReplicatedFixtures.h"
#include "tests/support/GoldenText.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

namespace rtexts = replication_texts;
namespace texts = replicated_descriptives_texts;

// --- Presence index -------------------------------------------------------------------

TEST(ReplicatePresenceIndex, CountsOneGroupAndPairs) {
  ReplicatePresenceIndex index(3, 5);
  for (int r : {0, 1, 2}) index.Mark(0, r);
  for (int r : {2, 3}) index.Mark(1, r);
  index.Mark(1, 5);   // beyond the replicates: ignored
  index.Mark(7, 0);   // beyond the groups: ignored
  struct Case {
    int g, h, both, either;
  };
  for (const Case& c : {Case{0, 1, 1, 4}, Case{1, 0, 1, 4}, Case{0, 0, 3, 3}, Case{1, 1, 2, 2}, Case{2, 2, 0, 0},
                        Case{0, 2, 0, 3}}) {
    SCOPED_TRACE(std::to_string(c.g) + "," + std::to_string(c.h));
    EXPECT_EQ(index.CountBoth(c.g, c.h), c.both);
    EXPECT_EQ(index.CountEither(c.g, c.h), c.either);
  }
  EXPECT_EQ(index.CountFor(0), 3);
  EXPECT_EQ(index.CountFor(2), 0);
}

TEST(ReplicatePresenceIndex, CountsAreTakenOnceUntilCleared) {
  ReplicatePresenceIndex index(1, 70);
  index.Mark(0, 69);
  EXPECT_EQ(index.CountFor(0), 1);
  index.Mark(0, 3);
  EXPECT_EQ(index.CountFor(0), 1);  // counted on the first request
  index.Recount();
  EXPECT_EQ(index.CountFor(0), 2);
  index.Clear();
  EXPECT_EQ(index.GetGroupCount(), 0);
  EXPECT_FALSE(index.CountsValid());
  index.Setup(2, 4);
  EXPECT_EQ(index.CountFor(0), 0);
}

TEST(ReplicationFactor, MatchesEachMethod) {
  constexpr test::Tolerance kFactor{1e-15, 0.0};
  struct Case {
    int method;
    int m;
    double fay;
    double factor;
  };
  for (const Case& c : {Case{rtexts::kMethodJk2, 80, 0.0, 1.0}, Case{rtexts::kMethodJk1, 2, 0.0, 0.5},
                        Case{rtexts::kMethodJk1, 8, 0.0, 7.0 / 8.0}, Case{rtexts::kMethodBrr, 4, 0.0, 0.25},
                        Case{rtexts::kMethodFay, 4, 0.5, 1.0}, Case{rtexts::kMethodFay, 8, 0.3, 1.0 / (8 * 0.49)},
                        Case{0x10, 5, 0.0, 1.0}}) {
    QV_EXPECT_NEAR(ReplicationModel::ReplicationFactor(c.method, c.fay, c.m), c.factor, kFactor);
  }
}

// The mean of X by group, paired jackknife on RJ1..RJ8, centred on W.
std::unique_ptr<ModelSpec> MeanOfXByGroup(CEADDatabase& db) {
  return test::MakeReplicatedSpec(db, texts::kTypeCode, {test::kRXVar}, {test::kRGVar}, test::kRjFirst,
                                  rtexts::kMethodJk2);
}

// --- Replicated descriptive statistics against R ---------------------------------------

class ReplicatedMeans : public ::testing::TestWithParam<test::ReplicateMethodCase> {};

TEST_P(ReplicatedMeans, MatchSurveyReplicateVariance) {
  const test::ReplicateMethodCase& c = GetParam();
  auto db = test::MakeReplicatedDatabase();
  ReplicatedDescriptivesModel model(test::MakeReplicatedSpec(*db, texts::kTypeCode, {test::kRXVar, test::kRYVar},
                                                             {test::kRGVar}, c.firstReplicate, c.method, c.weighted));
  ASSERT_EQ(model.Run(), 0) << model.GetWarnings();
  const auto mean = test::LoadReplicatedReference(std::string("descr_") + c.name + "_mean.txt");
  const auto vcov = test::LoadReplicatedReference(std::string("descr_") + c.name + "_vcov.txt");
  const int p = static_cast<int>(mean.size());
  ASSERT_EQ(model.GetParameterCount(), p);
  Matrix theta;
  Matrix v;
  model.GetEstimates(theta);
  model.GetVarianceMatrix(v);
  EXPECT_EQ(model.GetReplicateCount(), test::kReplicates);
  EXPECT_EQ(model.GetDegreesOfFreedom(), test::kReplicates);
  test::ExpectMatchesReference(theta, v, mean, &vcov, test::kReplicatedEstimate, test::kReplicatedVariance);
  for (int i = 0; i < p; ++i) {
    SCOPED_TRACE(i);
    const auto& ref = mean[static_cast<std::size_t>(i)];
    QV_EXPECT_NEAR(model.GetWeightedN(i / 2), ref[2], test::kReplicatedEstimate);
    QV_EXPECT_NEAR(model.GetStandardDeviation(i), ref[3], test::kReplicatedEstimate);
    EXPECT_EQ(model.GetTestDegreesOfFreedom(i, i), ref[4]);
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, ReplicatedMeans, test::AllReplicateMethods(), test::CaseName());

// A group confined to one stratum under every method, with survey's own replicate
// variance: the delete-one jackknife rescales every weight by 8/7, which leaves the
// group's mean equal to the full sample's or not as rounding falls, yet every replicate
// changes its weights and so counts. The degrees of freedom are the replicates that
// change some weight of the group.
class ReplicatedMeansOfAConfinedGroup : public ::testing::TestWithParam<test::GroupsMethodCase> {};

TEST_P(ReplicatedMeansOfAConfinedGroup, MatchSurvey) {
  const test::GroupsMethodCase& c = GetParam();
  auto db = test::MakeGroupsDatabase();
  ReplicatedDescriptivesModel model(test::MakeGroupsSpec(*db, texts::kTypeCode, test::kGsXVar, test::kGsGVar, c));
  ASSERT_EQ(model.Run(), 0) << model.GetWarnings();
  const auto ref = test::LoadReplicatedReference(std::string("groups_") + c.name + "_means.txt");
  ASSERT_EQ(model.GetParameterCount(), 3);
  ASSERT_EQ(ref.size(), 3u);
  EXPECT_EQ(model.GetReplicateCount(), c.replicates);
  Matrix theta;
  Matrix v;
  model.GetEstimates(theta);
  model.GetVarianceMatrix(v);
  test::ExpectMatchesReference(theta, v, ref, nullptr, test::kReplicatedEstimate, test::kReplicatedVariance);
  for (int g = 0; g < 3; ++g) EXPECT_EQ(model.GetTestDegreesOfFreedom(g, g), ref[static_cast<std::size_t>(g)][2]) << g;
}

INSTANTIATE_TEST_SUITE_P(Methods, ReplicatedMeansOfAConfinedGroup, test::GroupsSampleMethods(), test::CaseName());

// Group 3 lives in strata 1 to 3 only: t-tests between it and group 1 (moved by all
// eight) have eight degrees of freedom, within it three; group 4 (absent from RJ1, moved
// by no replicate) has none.
TEST(ReplicatedDescriptives, TestDegreesOfFreedomCountTheReplicatesThatMovedTheGroups) {
  auto db = test::MakeReplicatedDatabase();
  ReplicatedDescriptivesModel model(MeanOfXByGroup(*db));
  ASSERT_EQ(model.Run(), 0);
  EXPECT_EQ(model.GetTestDegreesOfFreedom(2, 2), 3.0);
  EXPECT_EQ(model.GetTestDegreesOfFreedom(0, 2), 8.0);
  EXPECT_EQ(model.GetTestDegreesOfFreedom(2, 3), 3.0);
  EXPECT_EQ(model.GetTestDegreesOfFreedom(3, 3), 0.0);
}

// A replicate that zeroes every weight of a group: the group is absent there (its
// variance stays finite) and a warning names the group and the replicate.
TEST(ReplicatedDescriptives, AbsentGroupIsWarnedAboutByNameAndReplicate) {
  auto db = test::MakeReplicatedDatabase();
  ReplicatedDescriptivesModel model(MeanOfXByGroup(*db));
  ASSERT_EQ(model.Run(), 0);
  EXPECT_NE(model.GetWarnings().find("Group=4.000000 has no positive weight in replicate(s) RJ1: it is counted as absent there"),
            std::string::npos)
      << model.GetWarnings();
  EXPECT_EQ(model.GetWarnings().find("Group=3.000000"), std::string::npos);
  Matrix v;
  model.GetVarianceMatrix(v);
  EXPECT_EQ(v.At(3, 3), 0.0);
}

// A group whose value label holds a "%": the warning keeps the label as it is and still
// names the replicate.
TEST(ReplicatedDescriptives, AbsentGroupWarningKeepsAPercentInTheGroupsLabel) {
  auto db = test::MakeReplicatedDatabase();
  auto format = std::make_unique<ValueLabelFormat>("SURE");
  format->SetLabel(4.0, "100% sure", true);
  db->GetVariable(test::kRGVar)->SetFormatIndex(db->AppendFormat(std::move(format)));
  ReplicatedDescriptivesModel model(MeanOfXByGroup(*db));
  ASSERT_EQ(model.Run(), 0);
  EXPECT_NE(model.GetWarnings().find(
                "Group=100% sure has no positive weight in replicate(s) RJ1: it is counted as absent there"),
            std::string::npos)
      << model.GetWarnings();
  EXPECT_EQ(model.NewParameterLabel(3), "Group=100% sure, Mean of Reading score");
}

// A replicate weight that is 0 on every valid record is dropped: R is one less.
TEST(ReplicatedDescriptives, ReplicateWithoutPositiveWeightIsDropped) {
  auto db = test::MakeReplicatedDatabase();
  test::SetEveryRecord(*db, test::kRfFirst + 2, 0.0);
  ReplicatedDescriptivesModel model(test::MakeReplicatedSpec(*db, texts::kTypeCode, {test::kRXVar}, {},
                                                             test::kRfFirst, rtexts::kMethodBrr));
  test::ExpectOneReplicateDropped(model);
}

// Missing and negative replicate weights on valid records are refused with the
// variable's name; the specification comes back as it was on every way out.
TEST(ReplicatedDescriptives, RefusesMissingOrNegativeReplicateWeightsAndRestoresTheSpecification) {
  struct Case {
    const char* name;
    double value;
    const char* message;
  };
  for (const Case& c : {Case{"missing", kMissingValue, "Replicate weight RJ3 is missing on valid record 5"},
                        Case{"negative", -0.5, "Replicate weight RJ3 is negative on valid record 5"}}) {
    SCOPED_TRACE(c.name);
    auto db = test::MakeReplicatedDatabase();
    db->SetValue(4, test::kRjFirst + 2, c.value);
    ReplicatedDescriptivesModel model(MeanOfXByGroup(*db));
    test::ExpectRunRefused(model, c.message, texts::kTypeCode);
  }
  auto db = test::MakeReplicatedDatabase();
  ReplicatedDescriptivesModel model(MeanOfXByGroup(*db));
  test::ExpectRunRestoresSpecification(model, texts::kTypeCode);
}

// The estimates and variance are the same to the last bit on one thread or several, over
// enough records for many chunks; a run again on the same object gives the same.
TEST(ReplicatedDescriptives, ResultsDoNotDependOnTheThreadCount) {
  auto db = std::make_unique<CEADDatabase>(64, "Threads");
  const int replicates = 12;
  for (int j = 0; j < 3 + replicates; ++j) {
    auto v = std::make_unique<CVariable>();
    v->SetName("V" + std::to_string(j));
    v->SetType('D');
    db->InsertVariable(v, true);
  }
  const std::int64_t n = 30000;
  db->AllocateRecords(db->SetNewVariableReserve(64), n);
  for (std::int64_t r = 0; r < n; ++r) {
    const double u = std::sin(0.37 * static_cast<double>(r)) * 100.0;
    db->SetValue(r, 0, 1.0 + static_cast<double>((r * 7) % 13) / 7.0);  // weight
    db->SetValue(r, 1, u);                                               // analysis
    db->SetValue(r, 2, static_cast<double>(r % 5));                      // group
    for (int k = 0; k < replicates; ++k) {
      const double f = (r / 97) % replicates == k ? ((r / 97) % 2 == 0 ? 2.0 : 0.0) : 1.0;
      db->SetValue(r, 3 + k, f * (1.0 + static_cast<double>((r * 7) % 13) / 7.0));
    }
  }
  auto makeSpec = [&] {
    auto spec = std::make_unique<ModelSpec>(db.get());
    spec->ModelVariables.Add(1);
    spec->ModelVariables.Add(2);
    spec->DependentCount = 1;
    spec->TypeCode = texts::kTypeCode;
    for (int k = 0; k < replicates; ++k) spec->ReplicateWeights.Add(3 + k);
    spec->WeightVariable = 0;
    spec->DesignFlags |= ModelSpec::kDesignWeight;
    return spec;
  };
  ReplicatedDescriptivesModel one(makeSpec());
  one.SetThreadCount(1);
  ASSERT_EQ(one.Run(), 0);
  ReplicatedDescriptivesModel many(makeSpec());
  many.SetThreadCount(4);
  ASSERT_EQ(many.Run(), 0);
  Matrix a, b, va, vb;
  one.GetEstimates(a);
  many.GetEstimates(b);
  one.GetVarianceMatrix(va);
  many.GetVarianceMatrix(vb);
  ASSERT_EQ(a.GetRowCount(), 5);
  test::ExpectSameNumbers(a, b);
  test::ExpectSameNumbers(va, vb);
  EXPECT_GT(va.At(0, 0), 0.0);
  ASSERT_EQ(many.Run(), 0);
  many.GetEstimates(b);
  test::ExpectSameNumbers(a, b);
}

// --- Result tables ------------------------------------------------------------------------

class ReplicatedDescriptivesGolden : public ::testing::TestWithParam<test::TableCase> {};

TEST_P(ReplicatedDescriptivesGolden, TableIsTheGoldenText) {
  const test::TableCase& c = GetParam();
  auto db = test::MakeReplicatedDatabase();
  auto spec = test::MakeReplicatedSpec(*db, texts::kTypeCode, {test::kRXVar, test::kRYVar}, c.variables,
                                       test::kRjFirst, rtexts::kMethodJk2, c.weighted);
  spec->RunTitle = "Scores";
  ReplicatedDescriptivesModel model(std::move(spec));
  test::ExpectGoldenRun(model, c);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ReplicatedDescriptivesGolden,
    ::testing::Values(test::TableCase{"descriptives_by_group", {test::kRGVar}, true, 0},
                      test::TableCase{"descriptives_all_unweighted", {}, false, 0},
                      test::TableCase{"descriptives_correlations", {test::kRGVar}, true, 704},
                      test::TableCase{"descriptives_warnings", {test::kRGVar}, true, 724}),
    test::CaseName());

TEST(ReplicatedDescriptives, NamesAndParameterLabels) {
  auto db = test::MakeReplicatedDatabase();
  ReplicatedDescriptivesModel model(test::MakeReplicatedSpec(*db, 0, {test::kRXVar}, {test::kRGVar}, test::kRjFirst,
                                                             rtexts::kMethodJk2));
  test::ExpectNames(model, 16, "Replicated Descriptive Statistics", "Repl. Descr");
  ASSERT_EQ(model.Run(), 0);
  EXPECT_EQ(model.NewParameterLabel(2), "Group=3.000000, Mean of Reading score");
}

}  // namespace
}  // namespace qv
