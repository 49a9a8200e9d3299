// Subtests: their definition and saved form, and scoring on them (expected score,
// information, theta for a score, maximum-likelihood theta) against R's uniroot on the
// same response functions (tests/reference/items_reference.R); the step object.

#include "data/items/Subtest.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "data/store/AttributeValue.h"
#include "data/store/Dataset.h"
#include "data/language/Keywords.h"
#include "data/items/Item.h"
#include "data/items/PolytomousItems.h"
#include "tests/support/ItemFixtures.h"
#include "numerics/Exceptions.h"
#include "platform/Archive.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

namespace tol = test::tol;
namespace kw = dict;
using Rows = std::vector<std::vector<double>>;
using Bytes = std::vector<std::uint8_t>;

Rows Reference(const std::string& name) {
  return test::ReadReferenceTable(test::TestDataPath("reference/items/" + name));
}

// The expected score sees theta in single precision, so a theta for a score is found to
// about 1e-7 at most; R's roots are found to 1e-13.
constexpr test::Tolerance kThetaResolution{0.0, 1e-6};
// A standard error from the last Newton iterate (about 1e-6 from the maximum) against R's
// at the maximum itself.
constexpr test::Tolerance kStandardErrorAtIterate{1e-5, 0.0};

std::vector<std::unique_ptr<item>> ReferenceItems() {
  std::vector<std::unique_ptr<item>> items;
  for (const auto& row : Reference("subtest_items.txt")) {
    const int m = static_cast<int>(row[5]);
    items.push_back(test::MakeItem(static_cast<int>(row[0]), row[1], row[2], row[3], row[4], m,
                                   test::StepsOf(row, 6, m)));
  }
  return items;
}

// The twelve reference items, with the reference response patterns as records.
class ReferenceSubtest : public ::testing::Test {
 protected:
  ReferenceSubtest() : fixture(ReferenceItems(), Patterns()) {
    for (int j = 0; j < fixture.data.GetVariableCount(); ++j) subtest.AddItem(j);
  }
  static std::vector<std::vector<int>> Patterns() {
    std::vector<std::vector<int>> patterns;
    for (const auto& row : Reference("ml_theta.txt")) {
      patterns.emplace_back(row.begin(), row.begin() + 12);
    }
    return patterns;
  }
  test::ItemDataset fixture;
  CSubtest subtest;
};

TEST_F(ReferenceSubtest, MaximumScoreSumsTheTopCategories) {
  int expected = 0;
  for (const auto& row : Reference("subtest_items.txt")) expected += row[0] <= 102 ? 1 : static_cast<int>(row[5]);
  EXPECT_EQ(expected, 22);
  EXPECT_EQ(subtest.GetMaxScore(fixture.data), expected);
}

TEST_F(ReferenceSubtest, ThetaForScoreMatchesUniroot) {
  for (const auto& row : Reference("theta_for_score.txt")) {
    QV_EXPECT_NEAR(subtest.ThetaForScore(fixture.data, row[0], 1e-10, -10, 10), row[1],
                   kThetaResolution)
        << "score " << row[0];
    // A tolerance that no single-precision theta meets still ends, at the resolution.
    QV_EXPECT_NEAR(subtest.ThetaForScore(fixture.data, row[0], 0.0, -10, 10), row[1],
                   kThetaResolution)
        << "score " << row[0];
  }
}

TEST_F(ReferenceSubtest, ThetaForScoreBoundsAndShortcuts) {
  // Every answer right is beyond any finite theta: the walk stops at the upper bound;
  // a score of 0 lies below the guessing floor of the 3PL items: the lower bound.
  EXPECT_EQ(subtest.ThetaForScore(fixture.data, 22.0, 1e-5, -4, 4), 4.0);
  EXPECT_EQ(subtest.ThetaForScore(fixture.data, 0.0, 1e-5, -4, 4), -4.0);
  EXPECT_EQ(subtest.ThetaForScore(fixture.data, subtest.ExpectedScore(fixture.data, 0.0), 1e-5, -4, 4),
            0.0);
  EXPECT_EQ(subtest.ThetaForScore(fixture.data, 7.0, 9999999.9, -4, 4), 0.0);
  // A score above the maximum with bounds no walk reaches: the walk gives up.
  EXPECT_EQ(subtest.ThetaForScore(fixture.data, 23.0, 1e-5, -1e9, 1e9), DBL_MAX);
}

TEST_F(ReferenceSubtest, ScoreToThetaTableCoversTheInnerScores) {
  int count = -1;
  const std::vector<double> table = subtest.GetScoreToThetaTable(fixture.data, count, 1e-9, -10, 10);
  ASSERT_EQ(count, 21);
  ASSERT_EQ(table.size(), 21u);
  for (int s = 1; s <= count; ++s) {
    // Score 1 is the lowest entry; each entry's expected score is its raw score.
    QV_EXPECT_NEAR(subtest.ExpectedScore(fixture.data, table[static_cast<std::size_t>(s - 1)]), s,
                   (test::Tolerance{0.0, 1e-5}))
        << s;
  }
  for (const auto& row : Reference("theta_for_score.txt")) {
    if (row[0] == std::floor(row[0])) {
      QV_EXPECT_NEAR(table[static_cast<std::size_t>(row[0]) - 1], row[1], kThetaResolution);
    }
  }
}

TEST_F(ReferenceSubtest, MaximumLikelihoodThetaMatchesUniroot) {
  const Rows rows = Reference("ml_theta.txt");
  ASSERT_EQ(static_cast<std::int64_t>(rows.size()), fixture.data.GetRecordCount());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    for (const int seMode : {0, 1}) {
      Matrix theta(1, 1), g(1, 1), H(1, 1);
      double se = 0;
      const double estimate = subtest.EstimateTheta(static_cast<std::int64_t>(r), theta, g, H, se,
                                                    seMode, fixture.data, 1e-6, 50, 1);
      QV_EXPECT_NEAR(estimate, row[12], kThetaResolution) << "record " << r;
      EXPECT_EQ(theta.At(0, 0), estimate);
      QV_EXPECT_NEAR(se, row[seMode == 0 ? 13 : 14], kStandardErrorAtIterate)
          << "record " << r << " se mode " << seMode;
      EXPECT_LT(std::fabs(g.At(0, 0)), 1e-3) << "record " << r;
      EXPECT_LT(H.At(0, 0), 0.0);
    }
  }
}

// The log-likelihood is evaluated at theta in single precision, so below some change it
// stops changing at all; a criterion of 0 is met there, not missed for ever.
TEST_F(ReferenceSubtest, CriterionBelowTheLikelihoodResolutionStillConverges) {
  const Rows rows = Reference("ml_theta.txt");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    Matrix theta(1, 1), g(1, 1), H(1, 1);
    double se = 0;
    QV_EXPECT_NEAR(subtest.EstimateTheta(static_cast<std::int64_t>(r), theta, g, H, se, 0,
                                         fixture.data, 0.0, 50, 1),
                   rows[r][12], kThetaResolution)
        << "record " << r;
  }
}

TEST_F(ReferenceSubtest, RecordsWithoutAnEstimate) {
  // Three records: every answer 0, every answer at the top, and every answer 0 but one
  // (on a 3PL item without guessing, so that the likelihood has a finite maximum).
  std::vector<std::vector<int>> patterns(3);
  for (int j = 0; j < fixture.data.GetVariableCount(); ++j) {
    const int top = dynamic_cast<const item&>(*fixture.data.GetVariable(j)).GetCategories() - 1;
    patterns[0].push_back(0);
    patterns[1].push_back(top);
    patterns[2].push_back(j == 1 ? 1 : 0);
  }
  test::ItemDataset data(ReferenceItems(), patterns);
  const auto estimate = [&](std::int64_t record, double start, double criterion, int maxIterations,
                            int minItems, double& se, double h0 = 0.0, int seMode = 0) {
    Matrix theta(1, 1), g(1, 1), H(1, 1);
    theta.At(0, 0) = start;
    H.At(0, 0) = h0;
    return subtest.EstimateTheta(record, theta, g, H, se, seMode, data.data, criterion,
                                 maxIterations, minItems);
  };
  double se = 0;
  EXPECT_EQ(estimate(0, 0.25, 1e-4, 50, 1, se), DBL_MAX);
  EXPECT_EQ(se, DBL_MAX);
  EXPECT_EQ(estimate(1, 0.25, 1e-4, 50, 1, se), DBL_MAX);
  EXPECT_EQ(se, DBL_MAX);
  EXPECT_NE(estimate(2, 0.0, 1e-4, 50, 12, se), DBL_MAX) << "twelve items count";
  EXPECT_EQ(estimate(2, 0.0, 1e-4, 50, 13, se), DBL_MAX) << "fewer items than asked for";
  // One iteration can never meet the criterion (the first change is from -1e10).
  EXPECT_EQ(estimate(2, 0.0, 1e-4, 1, 1, se), DBL_MAX);
  EXPECT_EQ(se, DBL_MAX);
  // A criterion of 100000 skips the iterations: the start value, se from the H given.
  EXPECT_EQ(estimate(2, 0.3, 100000, 5, 1, se, -4.0), 0.3);
  EXPECT_EQ(se, 0.5);
  EXPECT_EQ(estimate(2, 0.3, 100000, 0, 1, se, -4.0), DBL_MAX) << "no iterations allowed at all";
}

// A criterion the second iteration meets (its change in log-likelihood is far below
// 1000, the first one's is about 1e10): the estimate that converged on the last
// iteration allowed is kept, the same as with iterations to spare.
TEST_F(ReferenceSubtest, EstimateConvergedOnTheLastIterationIsKept) {
  Matrix theta(1, 1), g(1, 1), H(1, 1);
  double se = 0, seLater = 0;
  const double atTwo = subtest.EstimateTheta(0, theta, g, H, se, 0, fixture.data, 1000, 2, 1);
  EXPECT_NE(atTwo, DBL_MAX);
  EXPECT_NE(se, DBL_MAX);
  theta.At(0, 0) = 0;
  EXPECT_EQ(subtest.EstimateTheta(0, theta, g, H, seLater, 0, fixture.data, 1000, 50, 1), atTwo);
  EXPECT_EQ(seLater, se);
}

// One partial credit item with symmetric steps: answered in the middle category, the
// maximum-likelihood theta is b = 0, with information (D a)^2 * 2 P(0),
// P(0) = 1 / (2 + exp(D a / 2)).
TEST(SubtestScoring, SingleItemStandardErrors) {
  std::vector<std::unique_ptr<item>> items;
  const std::vector<float> steps = {0.5f, -0.5f};
  items.push_back(std::make_unique<itempcl>(1.25f, 0.0f, steps, 2, 8, 1.7f));
  test::ItemDataset fixture(std::move(items), {{1}});
  CSubtest subtest;
  subtest.AddItem(0);
  const double da = 1.7f * 1.25;
  const double p0 = 1 / (2 + std::exp(da / 2));
  Matrix theta(1, 1), g(1, 1), H(1, 1);
  theta.At(0, 0) = 0.5;
  double se = 0;
  const double estimate =
      subtest.EstimateTheta(0, theta, g, H, se, 0, fixture.data, 1e-8, 50, 1);
  QV_EXPECT_NEAR(estimate, 0.0, kThetaResolution);
  QV_EXPECT_NEAR(se, 1 / std::sqrt(da * da * 2 * p0), kStandardErrorAtIterate);
  // The sandwich form has n / (n - 1) = 1 / 0 for a single item: no standard error.
  theta.At(0, 0) = 0.5;
  EXPECT_NE(subtest.EstimateTheta(0, theta, g, H, se, 1, fixture.data, 1e-8, 50, 1), DBL_MAX);
  EXPECT_EQ(se, DBL_MAX);
}

// Test characteristic and information curves of two 3PL items against the closed forms
// P = c + (1 - c) L and I = (D a)^2 (P - c)^2 (1 - P) / ((1 - c)^2 P).
TEST(SubtestScoring, CurvesSumTheItems) {
  struct Params {
    float a, b, c;
  } params[] = {{1.25f, -0.5f, 0.2f}, {0.75f, 1.0f, 0.0f}};
  std::vector<std::unique_ptr<item>> items;
  for (const Params& p : params) items.push_back(std::make_unique<item3pl>(p.a, p.b, p.c, 8, 1.7f));
  test::ItemDataset fixture(std::move(items), {});
  CSubtest subtest;
  subtest.AddItem(0);
  subtest.AddItem(1);
  subtest.AddItem(7);  // not a variable of the dataset: passed over
  std::vector<double> tcc(5), information(5);
  subtest.GetTccCurve(fixture.data, 5, -2.0, 4.0, tcc);
  subtest.GetInformationCurve(fixture.data, 5, -2.0, 4.0, information);
  for (int i = 0; i < 5; ++i) {
    const double theta = -2.0 + i;
    double score = 0, info = 0;
    for (const Params& p : params) {
      const double da = 1.7f * static_cast<double>(p.a);
      const double c = p.c;
      const double P = c + (1 - c) / (1 + std::exp(-da * (theta - p.b)));
      score += P;
      info += da * da * (P - c) * (P - c) * (1 - P) / ((1 - c) * (1 - c) * P);
    }
    QV_EXPECT_NEAR(tcc[static_cast<std::size_t>(i)], score, tol::kEstimate) << theta;
    QV_EXPECT_NEAR(information[static_cast<std::size_t>(i)], info, tol::kEstimate) << theta;
  }
}

TEST(SubtestScoring, ThreeDichotomousAndOnePartialCreditItem) {
  std::vector<std::unique_ptr<item>> items;
  for (int j = 0; j < 3; ++j) items.push_back(std::make_unique<item3pl>(1.0f, j - 1.0f, 0.1f, 8, 1.7f));
  const std::vector<float> steps = {0.5f, -0.5f};
  items.push_back(std::make_unique<itempcl>(1.0f, 0.0f, steps, 2, 8, 1.7f));
  test::ItemDataset fixture(std::move(items), {});
  CSubtest subtest;
  for (int j = 0; j < 4; ++j) subtest.AddItem(j);
  EXPECT_EQ(subtest.GetMaxScore(fixture.data), 5);
  int count = 0;
  EXPECT_EQ(subtest.GetScoreToThetaTable(fixture.data, count, 1e-5, -4, 4).size(), 4u);
  EXPECT_EQ(count, 4);
}

// NaN parameters make every expected score NaN: the search ends with no theta rather than
// halving its step for ever.
TEST(SubtestScoring, ThetaForScoreEndsOnNaNParameters) {
  std::vector<std::unique_ptr<item>> items;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  items.push_back(std::make_unique<item3pl>(nan, 0.0f, 0.0f, 8, 1.7f));
  test::ItemDataset fixture(std::move(items), {});
  CSubtest subtest;
  subtest.AddItem(0);
  EXPECT_EQ(subtest.ThetaForScore(fixture.data, 0.5, 1e-5, -4, 4), DBL_MAX);
}

// ---- Definition ----------------------------------------------------------------------------

TEST(SubtestDefinition, Defaults) {
  const CSubtest s;
  EXPECT_EQ(s.GetName(), "No Name");
  EXPECT_EQ(s.GetId(), -1);
  EXPECT_EQ(s.GetTestId(), -1);
  EXPECT_EQ(s.GetScale(), 1.0f);
  EXPECT_EQ(s.GetLocation(), 0.0f);
  EXPECT_EQ(s.GetWeight(), 1.0f);
  EXPECT_EQ(s.GetCutscoreCount(), 0);
  EXPECT_EQ(s.GetItemCount(), 0);
}

TEST(SubtestDefinition, NamesMatchWithoutBlanksAndCase) {
  CSubtest s;
  s.SetName("Reading Form 1");
  struct Case {
    const char* text;
    bool matches;
  } cases[] = {{"readingform1", true}, {"READING FORM 1", true}, {" Reading  Form1 ", true},
               {"Reading Form 2", false}, {"Reading-Form 1", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(s.NameIs(c.text), c.matches) << c.text;
}

TEST(SubtestDefinition, DictionaryStatements) {
  CSubtest s;
  AttributeValue id("ID", kw::kId);
  id.SetInt(7);
  AttributeValue scale("SCALE", kw::kScale);
  scale.SetDouble(50.0);
  AttributeValue location("LOCATION", kw::kLocation);
  location.SetDouble(250.0);
  AttributeValue weight("WEIGHT", kw::kWeight);
  weight.SetDouble(0.5);
  AttributeValue cuts("CUTSCORES", kw::kCutscores);
  cuts.SetDoubles({200.0, 275.5});
  AttributeValue other("LABEL", 10);
  other.SetString("x");
  for (const AttributeValue* v : {&id, &scale, &location, &weight, &cuts, &other}) {
    EXPECT_TRUE(s.SetProperty(*v));
  }
  EXPECT_EQ(s.GetId(), 7);
  EXPECT_EQ(s.GetScale(), 50.0f);
  EXPECT_EQ(s.GetLocation(), 250.0f);
  EXPECT_EQ(s.GetWeight(), 0.5f);
  EXPECT_EQ(s.GetCutscores(), (std::vector<double>{200.0, 275.5}));
  AttributeValue one("CUTSCORES", kw::kCutscores);
  one.SetDoubles({300.0});
  EXPECT_TRUE(s.SetProperty(one));
  EXPECT_EQ(s.GetCutscoreCount(), 1);
}

TEST(SubtestDefinition, CheckFlagsCutScoresFarFromTheLocation) {
  CSubtest s;
  s.SetName("Maths");
  struct Recorder {
    std::vector<std::string> lines;
    void Write(const std::string& text) { lines.push_back(text); }
  };
  s.SetCutscores({6.0, 5.0, -5.0, -5.5, std::numeric_limits<double>::quiet_NaN(), 1e12});
  Recorder log;
  EXPECT_TRUE(s.Check(log));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"<SMaths", " m_cutscore[0] has value 6,",
                                                 " m_cutscore[3] has value -5,",
                                                 " m_cutscore[4] has value -2147483648,",
                                                 " m_cutscore[5] has value 2147483647,"}));
  s.SetCutscores({5.0, 0.0});
  Recorder quiet;
  EXPECT_FALSE(s.Check(quiet));
  EXPECT_EQ(quiet.lines, std::vector<std::string>{"<SMaths"});
}

TEST(SubtestDefinition, Description) {
  CSubtest s;
  s.SetName("Maths");
  s.SetId(3);
  s.SetScale(50.0f);
  s.SetLocation(250.0f);
  s.SetWeight(0.5f);
  EXPECT_EQ(s.GetDescription(),
            "subtest= \"Maths\" id = 3 scale=50.000000 location=250.000000 weight=0.500000");
  s.SetCutscores({1.5, 2.0});
  EXPECT_EQ(s.GetDescription(),
            "subtest= \"Maths\" id = 3 scale=50.000000 location=250.000000 weight=0.500000 "
            "Cutscores = 1.500000,2.000000");
}

TEST(SubtestDefinition, SavedFormAndRoundTrip) {
  CSubtest s;
  s.SetName("Maths");
  s.SetId(3);
  s.SetTestId(9);
  s.SetScale(50.0f);
  s.SetLocation(250.0f);
  s.SetWeight(0.5f);
  s.SetCutscores({200.0});
  for (const int index : {4, 7, 2}) s.AddItem(index);
  Bytes bytes;
  {
    ArchiveWriter out(bytes);
    s.Serialize(out);
  }
  Bytes expected;
  const auto raw = [&](const auto v) {
    std::uint8_t b[sizeof(v)];
    std::memcpy(b, &v, sizeof(v));
    expected.insert(expected.end(), b, b + sizeof(v));
  };
  raw(std::int32_t{3});
  raw(250.0f);
  expected.push_back(5);
  for (const char c : std::string("Maths")) expected.push_back(static_cast<std::uint8_t>(c));
  raw(50.0f);
  raw(std::int32_t{9});
  raw(0.5f);
  raw(std::int32_t{1});
  raw(200.0);
  expected.insert(expected.end(), {0x03, 0x00});  // three items: a two-byte count
  for (const std::int32_t index : {4, 7, 2}) raw(index);
  EXPECT_EQ(bytes, expected);

  CSubtest loaded;
  ArchiveReader in(bytes);
  loaded.Serialize(in);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(loaded.GetDescription(), s.GetDescription());
  EXPECT_EQ(loaded.GetTestId(), 9);
  EXPECT_EQ(loaded.GetItems(), (std::vector<int>{4, 7, 2}));

  // A copy has the definition and the items; the copied list is appended.
  const CSubtest copy(s);
  EXPECT_EQ(copy.GetDescription(), s.GetDescription());
  EXPECT_EQ(copy.GetItems(), s.GetItems());
  CSubtest more;
  more.AddItem(1);
  more.CopyFrom(s);
  EXPECT_EQ(more.GetItems(), (std::vector<int>{1, 4, 7, 2}));

  for (std::size_t n = 0; n < bytes.size(); ++n) {
    CSubtest cut;
    ArchiveReader short_(std::span<const std::uint8_t>(bytes.data(), n));
    EXPECT_THROW(cut.Serialize(short_), ArchiveError) << n;
  }
  Bytes negative = bytes;
  const std::size_t countAt = 4 + 4 + 6 + 4 + 4 + 4;
  negative[countAt + 3] = 0x80;
  CSubtest refused;
  ArchiveReader bad(negative);
  EXPECT_THROW(refused.Serialize(bad), ArchiveError);
}

TEST(SubtestDefinition, MaximumScoreFollowsTheItemList) {
  std::vector<std::unique_ptr<item>> items;
  items.push_back(std::make_unique<item3pl>(1.0f, 0.0f, 0.0f, 8, 1.7f));
  const std::vector<float> steps = {0.5f, 0.0f, -0.5f};
  items.push_back(std::make_unique<itemgrn>(1.0f, 0.0f, steps, 3, 8));
  test::ItemDataset fixture(std::move(items), {});
  CSubtest s;
  s.AddItem(0);
  EXPECT_EQ(s.GetMaxScore(fixture.data), 1);
  s.AddItem(1);
  EXPECT_EQ(s.GetMaxScore(fixture.data), 4);
}

// ---- Settings ------------------------------------------------------------------------------

TEST(SubtestSettings, BuiltFromASubtestStoredAndLoaded) {
  CSubtest s;
  s.SetName("Maths");
  s.SetId(3);
  s.SetTestId(9);
  s.SetScale(50.0f);
  s.SetLocation(250.0f);
  s.SetWeight(0.5f);
  CSubtestSettings settings(s);
  EXPECT_EQ(settings.testId, 9);
  EXPECT_EQ(settings.subtestId, 3);
  EXPECT_EQ(settings.scale, 50.0);
  EXPECT_EQ(settings.location, 250.0);
  EXPECT_EQ(settings.weight, 0.5);
  EXPECT_EQ(settings.minimum, -4.0);
  EXPECT_EQ(settings.range, 8.0);
  EXPECT_EQ(settings.points, 34);
  EXPECT_EQ(settings.name, "Maths");

  Bytes bytes;
  {
    ArchiveWriter out(bytes);
    settings.Store(out);
  }
  // location, name, minimum, points, range, scale, subtestId, testId, weight.
  ASSERT_EQ(bytes.size(), 8u + 6u + 8u + 4u + 8u + 8u + 4u + 4u + 8u);
  double location;
  std::memcpy(&location, bytes.data(), 8);
  EXPECT_EQ(location, 250.0);
  EXPECT_EQ(bytes[8], 5);
  std::int32_t points;
  std::memcpy(&points, bytes.data() + 22, 4);
  EXPECT_EQ(points, 34);
  std::int32_t testId;
  std::memcpy(&testId, bytes.data() + 46, 4);
  EXPECT_EQ(testId, 9);

  CSubtestSettings loaded;
  ArchiveReader in(bytes);
  loaded.Load(in);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(loaded.name, "Maths");
  EXPECT_EQ(loaded.points, 34);
  EXPECT_EQ(loaded.testId, 9);
  EXPECT_EQ(loaded.weight, 0.5);

  for (const std::int32_t bad : {1, 0, -34, 1001}) {
    Bytes changed = bytes;
    std::memcpy(changed.data() + 22, &bad, 4);
    CSubtestSettings refused;
    ArchiveReader r(changed);
    EXPECT_THROW(refused.Load(r), ArchiveError) << bad;
  }
}

// ---- Steps ------------------------------------------------------------------------------------

Matrix Make(int rows, int cols, std::initializer_list<double> values) {
  Matrix m(rows, cols);
  std::copy(values.begin(), values.end(), m.Data());
  return m;
}

void ExpectMatrix(const Matrix& actual, int rows, int cols, std::initializer_list<double> values) {
  ASSERT_EQ(actual.GetRowCount(), rows);
  ASSERT_EQ(actual.GetColumnCount(), cols);
  int i = 0;
  for (const double v : values) {
    QV_EXPECT_NEAR(actual.Data()[i], v, tol::kLinearAlgebra) << "element " << i;
    ++i;
  }
}

TEST(NewtonStep, RobustInverseRegularisesASingularMatrix) {
  CNewtonStep steps;
  Matrix singular = Make(2, 2, {1, 1, 1, 1});
  // s = 2 (the second row's lower triangle): (M + 2I) / 2 = rows (1.5, 0.5), (0.5, 1.5).
  ExpectMatrix(steps.RobustInverse(singular, 0), 2, 2, {0.75, -0.25, -0.25, 0.75});
  ExpectMatrix(singular, 2, 2, {1.5, 0.5, 0.5, 1.5});

  Matrix regular = Make(2, 2, {4, 1, 1, 3});
  ExpectMatrix(steps.RobustInverse(regular, 0), 2, 2, {3.0 / 11, -1.0 / 11, -1.0 / 11, 4.0 / 11});
  ExpectMatrix(regular, 2, 2, {4, 1, 1, 3});

  // A zero matrix has no scale: it becomes the identity rather than 0 / 0.
  Matrix zero(3, 3);
  ExpectMatrix(steps.RobustInverse(zero, 0), 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  ExpectMatrix(zero, 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});

  // No regularisation makes a matrix square: after the last attempt, the exception.
  Matrix wide = Make(2, 3, {1, 2, 3, 4, 5, 6});
  try {
    steps.RobustInverse(wide, 0);
    ADD_FAILURE() << "a 2 x 3 matrix was inverted";
  } catch (const QvException& e) {
    EXPECT_EQ(e.Message(), "Unable to invert D2 matrix");
  }
}

TEST(NewtonStep, NewtonAndSteepestSteps) {
  CNewtonStep steps;
  const Matrix g = Make(2, 1, {1, 2});
  Matrix H = Make(2, 2, {4, 1, 1, 3});
  Matrix out;
  EXPECT_EQ(steps.NewtonStep(out, g, H, 0.0), 0);
  ExpectMatrix(out, 2, 1, {1.0 / 11, 7.0 / 11});
  EXPECT_EQ(steps.NewtonStep(out, g, H, 0.5), 0);
  ExpectMatrix(out, 2, 1, {0.5 / 11, 3.5 / 11});
  // g'g = 5, g'Hg = 20.
  EXPECT_EQ(steps.SteepestStep(out, g, H, 2.0), 0);
  ExpectMatrix(out, 2, 1, {0.5, 1.0});

  const Matrix g3 = Make(3, 1, {1, 2, 3});
  Matrix untouched = Make(1, 1, {42});
  EXPECT_EQ(steps.NewtonStep(untouched, g3, H, 1.0), -1);
  EXPECT_EQ(steps.SteepestStep(untouched, g3, H, 1.0), -1);
  ExpectMatrix(untouched, 1, 1, {42});
}

}  // namespace
}  // namespace qv
