#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/TableWriter.h"
#include "procedures/design/DescriptiveByModel.h"
#include "procedures/design/RobustDescriptivesModel.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/DesignFixture.h"
#include "tests/support/FactoryRegistration.h"
#include "tests/support/GoldenText.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

// Against tests/reference/descriptive_by_reference.R (one svydesign per By group).
constexpr test::Tolerance kMean{1e-12, 1e-13};
constexpr test::Tolerance kVariance{1e-9, 1e-13};
constexpr test::Tolerance kDeviation{1e-10, 1e-13};

// Variable indexes of MakeByDatabase.
constexpr int kStratum = 0, kPsu = 1, kWeight = 2, kBy = 3, kX1 = 4, kX2 = 5;

// The sample of the reference script: STRATUM, PSU, W, B (labelled "Grade", values
// labelled "Fourth", "Eighth", "Twelfth"), X1 (labelled "Mathematics"), X2.
std::unique_ptr<CEADDatabase> MakeByDatabase() {
  return test::MakeFixtureDatabase(
      "ByGroups", {{"STRATUM"}, {"PSU"}, {"W"}, {"B", "Grade", 'D', 0}, {"X1", "Mathematics"}, {"X2"}},
      test::ReadReferenceTable(test::TestDataPath("procedures/descriptive-by/sample.txt")), 64,
      {{"GRADE", {{1.0, "Fourth"}, {2.0, "Eighth"}, {3.0, "Twelfth"}}}});
}

std::unique_ptr<ModelSpec> MakeBySpec(CEADDatabase& db, bool clusters = true) {
  auto spec = std::make_unique<ModelSpec>(&db);
  spec->ModelVariables.Add(kX1);
  spec->ModelVariables.Add(kX2);
  spec->DependentCount = 2;
  spec->ByVariables.Add(kBy);
  spec->WeightVariable = kWeight;
  spec->StrataVariable = kStratum;
  spec->DesignFlags = ModelSpec::kDesignWeight | ModelSpec::kDesignStrata;
  if (clusters) {
    spec->ClusterVariable = kPsu;
    spec->DesignFlags |= ModelSpec::kDesignCluster;
  }
  return spec;
}

// The groups are built by type code through the factory, as the shell registers it.
class DescriptiveBy : public ::testing::Test {
 protected:
  test::FactoryRegistration registration_{[](std::unique_ptr<ModelSpec> spec,
                                              RunStatusBlock* status) -> std::unique_ptr<qvBaseModel> {
    if (spec->TypeCode != 7) return nullptr;
    return std::make_unique<RobustDescriptivesModel>(std::move(spec), status);
  }};
};

class DescriptiveByAgainstSurvey : public DescriptiveBy, public ::testing::WithParamInterface<bool> {};

// Each By group against its own svydesign: means, their variance matrix, standard
// deviations, minima, maxima and weighted N.
TEST_P(DescriptiveByAgainstSurvey, EveryGroupMatchesItsOwnDesign) {
  const bool clusters = GetParam();
  auto db = MakeByDatabase();
  DescriptiveByModel model(MakeBySpec(*db, clusters));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  EXPECT_TRUE(model.HasResults());
  ASSERT_EQ(model.GetGroupCount(), 3);
  const auto ref = test::ReadReferenceTable(
      test::TestDataPath(std::string("procedures/descriptive-by/groups_") + (clusters ? "full" : "nocluster") + ".txt"));
  ASSERT_EQ(ref.size(), 6u);
  for (const auto& line : ref) {
    const int group = static_cast<int>(line[0]) - 1;
    const int j = static_cast<int>(line[1]);
    SCOPED_TRACE(::testing::Message() << "group " << group << " variable " << j);
    RobustDescriptivesModel* inner = model.GetGroupProcedure(group);
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->GetGroupCount(), 1);
    EXPECT_EQ(model.GetGroupKey(group), std::vector<double>{line[0]});
    Matrix means;
    Matrix v;
    Matrix s;
    inner->GetEstimates(means);
    inner->GetVarianceMatrix(v);
    inner->GetCovariance(s);
    ASSERT_EQ(means.GetRowCount(), 2);
    QV_EXPECT_NEAR(inner->GetGroupWeight(j), line[2], kMean);
    EXPECT_EQ(inner->GetGroupRecords(0), static_cast<std::int64_t>(line[3]));
    QV_EXPECT_NEAR(means.At(j, 0), line[4], kMean);
    QV_EXPECT_NEAR(std::sqrt(v.At(j, j)), line[5], kVariance);
    QV_EXPECT_NEAR(std::sqrt(s.At(j, j)), line[6], kDeviation);
    EXPECT_EQ(inner->GetMinimum(j), line[7]);
    EXPECT_EQ(inner->GetMaximum(j), line[8]);
    QV_EXPECT_NEAR(v.At(j, 0), line[9], kVariance);
    QV_EXPECT_NEAR(v.At(j, 1), line[10], kVariance);
  }
}

INSTANTIATE_TEST_SUITE_P(Designs, DescriptiveByAgainstSurvey, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "full" : "nocluster"); });

// The blocks' weighted N add up to the weighted N of all valid records, and the group
// that reaches a stratum through one PSU is warned about under its own number.
TEST_F(DescriptiveBy, BlocksShareTheRecordsAndWarnAboutTheirOwnDesign) {
  auto db = MakeByDatabase();
  DescriptiveByModel model(MakeBySpec(*db));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  double total = 0.0;
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) total += db->GetValue(r, kWeight);
  double sum = 0.0;
  for (int j = 0; j < model.GetGroupCount(); ++j) sum += model.GetGroupProcedure(j)->GetGroupWeight(0);
  QV_EXPECT_NEAR(sum, total, kMean);
  EXPECT_NE(model.GetWarnings().find("Group 2: Stratum 3 has single PSU (cluster)"), std::string::npos)
      << model.GetWarnings();
  EXPECT_EQ(model.GetWarnings().find("Group 1: Stratum"), std::string::npos) << model.GetWarnings();
}

// The By tally's smallest group size is five: four records stop the run with the
// tally's message, five run.
TEST_F(DescriptiveBy, AByGroupNeedsFiveRecords) {
  for (const int size : {4, 5}) {
    auto db = MakeByDatabase();
    for (int r = 0; r < size; ++r) db->SetValue(r, kBy, 9.0);
    DescriptiveByModel model(MakeBySpec(*db));
    if (size == 4) {
      EXPECT_EQ(model.Run(), 2);
      EXPECT_EQ(test::TakeStatusText(model),
                "Run aborted.  At least one category had 5 or fewer observations.  The model is unlikely to converge");
    } else {
      ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
      ASSERT_EQ(model.GetGroupCount(), 4);
      EXPECT_EQ(model.GetGroupProcedure(3)->GetGroupRecords(0), 5);
    }
  }
}

TEST_F(DescriptiveBy, HeadingNamesEveryByVariableWithItsLabelAlone) {
  auto db = MakeByDatabase();
  // A second By variable without a label and without value labels.
  auto spec = MakeBySpec(*db);
  spec->ByVariables.Add(kStratum);
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) {
    db->SetValue(r, kStratum, db->GetValue(r, kStratum) <= 2.0 ? 1.0 : 2.0);
  }
  spec->StrataVariable = -1;
  spec->DesignFlags = ModelSpec::kDesignWeight | ModelSpec::kDesignCluster;
  DescriptiveByModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  ASSERT_EQ(model.GetGroupCount(), 6);
  EXPECT_EQ(model.GroupHeading(0), "Descriptive Statistics By:  Grade = Fourth,  = 1.000000");
  EXPECT_EQ(model.GroupHeading(5), "Descriptive Statistics By:  Grade = Twelfth,  = 2.000000");
}

TEST_F(DescriptiveBy, NamesAndParameterPage) {
  auto db = MakeByDatabase();
  DescriptiveByModel model(MakeBySpec(*db));
  EXPECT_EQ(model.GetModelSpec()->GetLongName(), "Robust Descriptive Statistics");
  EXPECT_EQ(model.GetModelSpec()->GetShortName(), "Descr");
  ParamInputSpec launch;
  model.GetParamInputSpec(launch);
  EXPECT_EQ(launch.IndependentList, 0u);
  EXPECT_EQ(launch.DependentList, 0x8Du);
  EXPECT_EQ(launch.ByList, 0x8Du);
  EXPECT_EQ(launch.DesignLists, 0x1u);
  std::string text;
  int id = 0;
  model.FirstCommand();
  EXPECT_NE(model.NextCommand(id, text), 0) << "no context commands";
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  // The groups were built from the procedure's type code.
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 7);
}

// ---------------------------------------------------------------------------------
// The result table against golden text. QV_UPDATE_GOLDEN=1 rewrites the golden file
// (review the change before keeping it).

TEST_F(DescriptiveBy, ResultTableIsTheGoldenText) {
  auto db = MakeByDatabase();
  auto spec = MakeBySpec(*db);
  spec->RunTitle = "Mathematics by grade";
  DescriptiveByModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  std::ostringstream out;
  TableWriter writer;
  writer.SetTable(&model.GetResultTable());
  writer.WriteAll(out);
  const std::string text = out.str();
  EXPECT_EQ(text.find("Run completed on"), std::string::npos) << "the run reports are replaced by the headings";
  const auto path = test::TestDataPath("procedures/descriptive-by/golden/by_grade.txt");
  test::ExpectMatchesGolden(text, path);
}

}  // namespace
}  // namespace qv
