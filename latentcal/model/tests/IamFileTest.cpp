#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "latentcal/model/IRTTestSpec.h"
#include "latentcal/model/tests/ItemDatabase.h"
#include "platform/Archive.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

std::vector<std::uint8_t> Fixture(const std::string& name) {
  const std::string bytes = test::ReadFileBytes(test::TestDataPath("latentcal/" + name));
  return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> Written(IRTTestSpec& spec) {
  std::vector<std::uint8_t> bytes;
  ArchiveWriter out(bytes);
  spec.Write(out);
  out.Flush();
  return bytes;
}

int ReadInto(IRTTestSpec& spec, const std::vector<std::uint8_t>& bytes) {
  ArchiveReader in(bytes);
  return spec.Read(in);
}

// Every version read from files written by hand from the layout (see
// testdata/latentcal/make_iam_fixtures.py): the fields a version holds come from the
// file, the others take their defaults.
TEST(IamFile, EveryVersionReadsWithTheDefaultsOfWhatItLacks) {
  auto db = test::MakeCalibrationDatabase();
  for (int v = 1; v <= 7; ++v) {
    SCOPED_TRACE(v);
    IRTTestSpec spec(db.get());
    ASSERT_EQ(ReadInto(spec, Fixture("version" + std::to_string(v) + ".iam")), 0);
    EXPECT_EQ(spec.title, "Reading " + std::to_string(v));
    EXPECT_EQ(spec.raschEstimates, 1);
    EXPECT_EQ(spec.updateSlopePriors, 1);
    EXPECT_EQ(spec.calculateDiagnostics, v >= 2 ? 1 : 0);
    EXPECT_EQ(spec.useStartValuesForPopulation, v >= 5 ? 1 : 0);
    EXPECT_EQ(spec.conditionTrimming, v >= 4 ? 0.00002 : 0.000001);
    EXPECT_EQ(spec.likelihoodCriterion, 0.001);
    EXPECT_EQ(spec.changeCriterion, 0.002);
    EXPECT_EQ(spec.populationDistribution, 1);
    EXPECT_EQ(spec.freeParameterCount, 6);
    EXPECT_EQ(spec.maxIterations, 150);
    EXPECT_EQ(spec.notReachedCode, v >= 7 ? 7 : 9);
    EXPECT_EQ(spec.omittedTreatment, 1);
    EXPECT_EQ(spec.seMethod, 3);
    EXPECT_EQ(spec.setQuadPointsPerGroup, v >= 6 ? 1 : 0);
    EXPECT_EQ(spec.quadPointsPerGroup, v >= 6 ? 12 : 0);
    EXPECT_EQ(spec.PeekGroups(), nullptr);

    // The scheme: its name and entries; the four-list form leaves the graded logistic
    // list built in.
    IRTPriorDefaults& scheme = spec.GetPriorDefaults();
    EXPECT_EQ(scheme.GetName(), "Mine");
    EXPECT_EQ(scheme.Entry(IRTPriorDefaults::k3PN, 0).GetValue(), 1.5);
    EXPECT_EQ(scheme.Entry(IRTPriorDefaults::k3PL, 2).GetVariance(), 0.02);
    EXPECT_EQ(scheme.Entry(IRTPriorDefaults::kGRN, 1).GetAllowedRules(), (std::vector<int>{0, 2}));
    EXPECT_EQ(scheme.Entry(IRTPriorDefaults::kGRL, 1).GetValue(), v >= 3 ? 0.7 : 0.0);
    EXPECT_EQ(scheme.Entry(IRTPriorDefaults::kGRL, 1).GetRule(), v >= 3 ? 0 : 2);

    EXPECT_EQ(spec.GetQuadPointCount(), 5);
    EXPECT_EQ(spec.GetQuadPoints(), (std::vector<double>{-3.0, -1.5, 0.0, 1.5, 3.0}));
    EXPECT_EQ(spec.GetQuadrature().GetTestId(), 2);
    EXPECT_EQ(spec.GetWeightVariable(), test::kWeight);
    EXPECT_EQ(spec.GetStrataVariable(), -1);
    ASSERT_EQ(spec.GetPopulationVariables().GetCount(), 1);
    EXPECT_EQ(spec.GetPopulationVariables()[0], test::kQ3);

    ASSERT_EQ(spec.GetItemCount(), 2);
    const IRTItemSpec& q1 = *spec.GetItems().At(0);
    EXPECT_EQ(q1.GetName(), "Q1");
    EXPECT_EQ(q1.GetModel(), IRTItemSpec::kModel3PL);
    EXPECT_EQ(q1.GetVariableIndex(), test::kQ1);
    EXPECT_EQ(q1.GetParameters().GetValue(0), 1.25);
    EXPECT_EQ(q1.GetParameters().GetValue(1), -0.5);
    EXPECT_EQ(q1.GetPrior(2)->GetRoleName(), "Bayes prior");
    const IRTItemSpec& q2 = *spec.GetItems().At(1);
    EXPECT_EQ(q2.GetModel(), IRTItemSpec::kModelPCL);
    EXPECT_EQ(q2.GetCategoryCount(), 3);
    EXPECT_EQ(q2.GetParameters().GetValue(2), 0.6);

    ASSERT_EQ(spec.GetHistory().GetCount(), 1);
    const SpecHistorySnapshot& entry = spec.GetHistory().At(0);
    EXPECT_EQ(entry.GetControlFile(), "/data/spec.iam");
    EXPECT_EQ(entry.GetStampTime(), 1700000000);
    EXPECT_EQ(entry.GetComment(), "First save");
    EXPECT_EQ(entry.GetDataPath(), "/data/set.qv");
  }
}

// Writing gives the current version: the current fixture back byte for byte, and every
// older one in a form that reads and writes again to the same bytes.
TEST(IamFile, WriteAndReadAgainGiveTheSameBytes) {
  auto db = test::MakeCalibrationDatabase();
  for (int v = 1; v <= 7; ++v) {
    SCOPED_TRACE(v);
    const std::vector<std::uint8_t> fixture = Fixture("version" + std::to_string(v) + ".iam");
    IRTTestSpec first(db.get());
    ASSERT_EQ(ReadInto(first, fixture), 0);
    const std::vector<std::uint8_t> written = Written(first);
    if (v == 7) {
      EXPECT_EQ(written, fixture);
    }
    // The tag, then the header byte 1.
    EXPECT_EQ(std::string(written.begin(), written.begin() + 20), "QVXIRTVersionXX0.007");
    EXPECT_EQ(written[20], 1);
    IRTTestSpec second(db.get());
    ASSERT_EQ(ReadInto(second, written), 0);
    EXPECT_EQ(Written(second), written);
  }
}

// A specification made here, with population groups, an empty title (one byte 0) and a
// comment that becomes a history snapshot once, round-trips through its file.
TEST(IamFile, ASpecificationWithGroupsAndHistoryRoundTrips) {
  auto db = test::MakeCalibrationDatabase();
  IRTTestSpec spec(db.get());
  auto item = std::make_unique<IRTItemSpec>();
  item->SetName("Q2");
  item->SetVariableIndex(test::kQ2);
  ASSERT_EQ(spec.AddItem(std::move(item), false), 0);
  spec.AddPopulationVariable(test::kQ3);
  ASSERT_NE(spec.GetGroups(), nullptr);
  spec.GetGroups()->GetMeanPriors().At(1)->SetValue(0.35);
  spec.GetCurrentEntry().SetComment("calibrated once");

  const std::vector<std::uint8_t> bytes = Written(spec);
  EXPECT_EQ(spec.GetHistory().GetCount(), 1);
  EXPECT_EQ(spec.GetCurrentEntry().GetComment(), "");
  // Writing again without a new comment adds no snapshot.
  const std::vector<std::uint8_t> again = Written(spec);
  EXPECT_EQ(spec.GetHistory().GetCount(), 1);
  EXPECT_EQ(again, bytes);
  // Item 25, the title, is the single byte 0 after the 71 bytes before it.
  EXPECT_EQ(bytes[20 + 9 + 32 + 40], 0);

  IRTTestSpec back(db.get());
  ASSERT_EQ(ReadInto(back, bytes), 0);
  ASSERT_NE(back.PeekGroups(), nullptr);
  EXPECT_EQ(back.PeekGroups()->GetGroupCount(), 2);
  EXPECT_EQ(back.PeekGroups()->GetMeanPriors().At(1)->GetValue(), 0.35);
  EXPECT_TRUE(back.PeekGroups()->GetMeanPriors().At(0)->IsFixed());
  EXPECT_EQ(back.GetHistory().At(0).GetComment(), "calibrated once");
  EXPECT_EQ(Written(back), bytes);
}

TEST(IamFile, MissingVariablesBecomeWarnings) {
  auto db = test::MakeCalibrationDatabase();
  IRTTestSpec spec(db.get());
  ASSERT_EQ(ReadInto(spec, Fixture("missing-variables.iam")), 2);
  ASSERT_EQ(spec.GetWarningCount(), 2);
  EXPECT_EQ(spec.GetWarnings()[0].text, "Not all population structure variables found. Population structure not read.");
  EXPECT_EQ(spec.GetWarnings()[0].code, 1);
  EXPECT_EQ(spec.GetWarnings()[1].text, "2 item variables not found, deleted from analysis.");
  EXPECT_EQ(spec.GetWarnings()[1].code, 2);
  EXPECT_EQ(spec.GetWarnings()[1].severity, 1);
  EXPECT_EQ(spec.GetPopulationVariables().GetCount(), 0);
  ASSERT_EQ(spec.GetItemCount(), 1);
  EXPECT_EQ(spec.GetItems().At(0)->GetName(), "Q1");
}

// A code that did not occur when the file was saved counts as not presented.
TEST(IamFile, CodesNotSavedAreNotPresented) {
  auto db = test::MakeCalibrationDatabase();
  db->SetValue(3, test::kQ1, 5.0);  // Q1 now also holds the code 5
  IRTTestSpec spec(db.get());
  ASSERT_EQ(ReadInto(spec, Fixture("version7.iam")), 0);
  const IRTItemSpec& q1 = *spec.GetItems().At(0);
  std::vector<int> codes, map;
  for (int i = 0; i < q1.GetCodeCount(); ++i) {
    codes.push_back(q1.GetCode(i));
    map.push_back(q1.GetMappedCategory(i));
  }
  EXPECT_EQ(codes, (std::vector<int>{0, 1, 5, 8}));
  EXPECT_EQ(map, (std::vector<int>{0, 1, 9, 8}));
}

// Every cut of a file, a wrong tag and counts the file cannot hold are refused: -1, the
// message, and a specification reset to its defaults (a wrong tag changes nothing).
TEST(IamFile, DamagedFilesAreRefusedWithAMessage) {
  auto db = test::MakeCalibrationDatabase();
  const std::vector<std::uint8_t> good = Fixture("version7.iam");
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    IRTTestSpec spec(db.get());
    const std::vector<std::uint8_t> prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    ASSERT_EQ(ReadInto(spec, prefix), -1) << cut;
    EXPECT_EQ(spec.GetItemCount(), 0) << cut;
    EXPECT_EQ(spec.title, "") << cut;
  }

  std::vector<std::uint8_t> wrongTag = good;
  wrongTag[19] = '8';
  IRTTestSpec kept(db.get());
  kept.title = "kept";
  EXPECT_EQ(ReadInto(kept, wrongTag), -1);
  EXPECT_EQ(kept.title, "kept");

  // The counts of the names, of the items and of the history made huge: refused before
  // anything is made for them.
  const auto offsetOf = [&](const std::string& mark) {
    const auto found = std::search(good.begin(), good.end(), mark.begin(), mark.end());
    return static_cast<std::size_t>(found - good.begin());
  };
  const std::size_t names = offsetOf(std::string("\x07-1 NULL")) - 4;
  // Past the four names: "-1 NULL" twice, "W", "Q3".
  const std::size_t items = names + 4 + 8 + 8 + 2 + 3;
  const std::size_t history = offsetOf(std::string("\x0e/data/spec.iam")) - 4;
  for (std::size_t at : {names, items, history}) {
    std::vector<std::uint8_t> bad = good;
    bad[at] = 0xFF;
    bad[at + 1] = 0xFF;
    bad[at + 2] = 0xFF;
    bad[at + 3] = 0x7F;
    IRTTestSpec spec(db.get());
    EXPECT_EQ(ReadInto(spec, bad), -1) << at;
  }

  test::ScratchFolder folder("qv-iam");
  const auto path = folder.Add("cut.iam", std::string(good.begin(), good.begin() + 300));
  IRTTestSpec spec(db.get());
  std::string message;
  EXPECT_EQ(spec.ReadFile(path, message), -1);
  EXPECT_EQ(message, "Error in file, unable to read IRT specification");
  const auto whole = folder.Add("whole.iam", std::string(good.begin(), good.end()));
  EXPECT_EQ(spec.ReadFile(whole, message), 0);
  EXPECT_EQ(message, "");
  EXPECT_EQ(spec.GetFilePath(), whole);
}

}  // namespace
}  // namespace qv
