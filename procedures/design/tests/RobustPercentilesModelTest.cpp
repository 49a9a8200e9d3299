#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "procedures/design/RobustPercentilesModel.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/DesignFixture.h"
#include "tests/support/GoldenText.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

// Against tests/reference/percentiles_reference.R: percentiles and shares are sums and
// interpolations of the sample's numbers; the standard errors and the bounds (which
// move with them through z SE) come from the meat.
constexpr test::Tolerance kPercentile{1e-12, 1e-12};
constexpr test::Tolerance kShare{1e-12, 1e-14};
constexpr test::Tolerance kShareSE{1e-9, 1e-12};
constexpr test::Tolerance kBound{1e-9, 1e-12};

// Variable indexes of MakePercentileDatabase.
constexpr int kStratum = 0, kPsu = 1, kWeight = 2, kGroup = 3, kScore = 4;

// The sample of the reference script: STRATUM, PSU, W, G (labelled "School type", values
// labelled "Public", "Private", "Charter"), Y (labelled "Reading score").
std::unique_ptr<CEADDatabase> MakePercentileDatabase() {
  return test::MakeFixtureDatabase(
      "Percentiles", {{"STRATUM"}, {"PSU"}, {"W"}, {"G", "School type", 'D', 0}, {"Y", "Reading score"}},
      test::ReadReferenceTable(test::TestDataPath("procedures/percentiles/sample.txt")), 64,
      {{"SCHOOL", {{1.0, "Public"}, {2.0, "Private"}, {3.0, "Charter"}}}});
}

enum DesignUse { kFull, kNoStrata, kNoCluster, kUnweighted };

std::unique_ptr<ModelSpec> MakeSpec(CEADDatabase& db, DesignUse design, bool grouped, std::vector<double> cuts) {
  auto spec = std::make_unique<ModelSpec>(&db);
  spec->ModelVariables.Add(kScore);
  if (grouped) spec->ModelVariables.Add(kGroup);
  spec->DependentCount = 1;
  if (design != kUnweighted) {
    spec->WeightVariable = kWeight;
    spec->DesignFlags |= ModelSpec::kDesignWeight;
  }
  if (design != kNoStrata) {
    spec->StrataVariable = kStratum;
    spec->DesignFlags |= ModelSpec::kDesignStrata;
  }
  if (design != kNoCluster) {
    spec->ClusterVariable = kPsu;
    spec->DesignFlags |= ModelSpec::kDesignCluster;
  }
  spec->CutPoints = std::move(cuts);
  return spec;
}

// One line of a reference file.
struct ReferenceLine {
  int group;
  double p, percentile, share, se, lower, upper, weightedN;
};

std::vector<ReferenceLine> LoadReference(const std::string& name) {
  std::vector<ReferenceLine> lines;
  for (const auto& f : test::ReadReferenceTable(test::TestDataPath("procedures/percentiles/" + name + ".txt"))) {
    lines.push_back({static_cast<int>(f.at(0)), f.at(1), f.at(2), f.at(3), f.at(4), f.at(5), f.at(6), f.at(7)});
  }
  return lines;
}

struct SurveyCase {
  const char* name;  // reference file
  DesignUse design;
  bool grouped;
  std::vector<double> cuts;  // as entered; the file lists them in increasing order
};
void PrintTo(const SurveyCase& c, std::ostream* out) { *out << c.name; }

class PercentilesAgainstSurvey : public ::testing::TestWithParam<SurveyCase> {};

TEST_P(PercentilesAgainstSurvey, PercentilesSharesStandardErrorsAndBoundsMatchR) {
  const SurveyCase& c = GetParam();
  auto db = MakePercentileDatabase();
  RobustPercentilesModel model(MakeSpec(*db, c.design, c.grouped, c.cuts));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  EXPECT_TRUE(model.HasResults());
  const int k = static_cast<int>(c.cuts.size());
  Matrix shares;
  Matrix v;
  model.GetEstimates(shares);
  model.GetVarianceMatrix(v);
  const std::vector<ReferenceLine> ref = LoadReference(c.name);
  const int groups = c.grouped ? 3 : 1;
  ASSERT_EQ(model.GetGroupCount(), groups);
  ASSERT_EQ(shares.GetRowCount(), groups * k);
  ASSERT_EQ(ref.size(), static_cast<std::size_t>(groups * k));
  int checked = 0;
  for (const ReferenceLine& line : ref) {
    // The entered order of this reference line's cut score.
    int j = 0;
    while (j < k && c.cuts[static_cast<std::size_t>(j)] != line.p) ++j;
    ASSERT_LT(j, k) << line.p;
    const int g = line.group;
    const int p = g * k + j;
    SCOPED_TRACE(::testing::Message() << "group " << g << " p " << line.p);
    QV_EXPECT_NEAR(model.GetPercentile(g, j), line.percentile, kPercentile);
    QV_EXPECT_NEAR(shares.At(p, 0), line.share, kShare);
    QV_EXPECT_NEAR(std::sqrt(v.At(p, p)), line.se, kShareSE);
    QV_EXPECT_NEAR(model.GetLowerBound(g, j), line.lower, kBound);
    QV_EXPECT_NEAR(model.GetUpperBound(g, j), line.upper, kBound);
    QV_EXPECT_NEAR(model.GetGroupWeight(p), line.weightedN, kShare);
    ++checked;
  }
  EXPECT_EQ(checked, groups * k);
}

INSTANTIATE_TEST_SUITE_P(
    Designs, PercentilesAgainstSurvey,
    ::testing::Values(SurveyCase{"all_full", kFull, false, {0.1, 0.25, 0.5, 0.75, 0.9}},
                      SurveyCase{"by_full", kFull, true, {0.1, 0.25, 0.5, 0.75, 0.9}},
                      // Cut scores in no order: each keeps its place in the parameters.
                      SurveyCase{"by_full", kFull, true, {0.9, 0.1, 0.5, 0.25, 0.75}},
                      SurveyCase{"by_nostrata", kNoStrata, true, {0.1, 0.25, 0.5, 0.75, 0.9}},
                      SurveyCase{"by_nocluster", kNoCluster, true, {0.1, 0.25, 0.5, 0.75, 0.9}},
                      SurveyCase{"all_unweighted", kUnweighted, false, {0.2, 0.35, 0.5, 0.65, 0.95}},
                      // 0 and 1 are accepted: the smallest and the largest value.
                      SurveyCase{"ends_full", kFull, false, {0.0, 0.05, 0.5, 1.0}}),
    [](const auto& info) { return std::string(info.param.name) + "_" + std::to_string(info.index); });

// The off-diagonal variance of the shares: the covariance of two groups' shares is
// non-zero only through PSUs the groups share, and the matrix is symmetric.
TEST(RobustPercentilesModel, VarianceIsSymmetricAndItsDiagonalMatchesTheBounds) {
  auto db = MakePercentileDatabase();
  RobustPercentilesModel model(MakeSpec(*db, kFull, true, {0.25, 0.5}));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  Matrix v;
  model.GetVarianceMatrix(v);
  for (int a = 0; a < v.GetRowCount(); ++a) {
    for (int b = 0; b < a; ++b) QV_EXPECT_NEAR(v.At(a, b), v.At(b, a), test::tol::kLinearAlgebra);
  }
}

// The record view: the data row of every record holds its indicators I(y <= q) and its
// group values, and the weighted indicators sum to the shares the pass found.
class RecordView : public RobustPercentilesModel {
 public:
  using RobustPercentilesModel::RobustPercentilesModel;
  void Select(std::int64_t r) { SetCurrentRow(r); }
  void ClearShares() { Theta().SetAll(0.0); }
};

TEST(RobustPercentilesModel, RecordIndicatorsSumToTheShares) {
  auto db = MakePercentileDatabase();
  const std::vector<double> cuts = {0.75, 0.1, 0.5};
  RecordView model(MakeSpec(*db, kFull, true, cuts));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  const int k = 3;
  std::vector<double> sums(static_cast<std::size_t>(3 * k), 0.0);
  std::vector<double> weights(3, 0.0);
  const GatheredRecords& rows = model.Gathered();
  ASSERT_EQ(rows.rowCount, 75);  // the sample's records
  for (std::int64_t r = 0; r < rows.rowCount; ++r) {
    model.Select(r);
    ASSERT_EQ(model.ReadRecord(), 0);
    const std::vector<double>& x = model.GetDataRow();
    ASSERT_EQ(x.size(), 4u);
    const double y = rows.Row(r)[0];
    const int g = static_cast<int>(x[3]) - 1;  // groups 1, 2, 3 in order
    EXPECT_EQ(x[3], rows.Row(r)[1]);
    weights[static_cast<std::size_t>(g)] += rows.weight[static_cast<std::size_t>(r)];
    for (int j = 0; j < k; ++j) {
      EXPECT_EQ(x[static_cast<std::size_t>(j)], y <= model.GetPercentile(g, j) ? 1.0 : 0.0);
      sums[static_cast<std::size_t>(g * k + j)] += rows.weight[static_cast<std::size_t>(r)] * x[static_cast<std::size_t>(j)];
    }
  }
  Matrix shares;
  model.GetEstimates(shares);
  for (int p = 0; p < 3 * k; ++p) {
    QV_EXPECT_NEAR(shares.At(p, 0), sums[static_cast<std::size_t>(p)] / weights[static_cast<std::size_t>(p / k)], kShare);
  }
  // The record slot adds the same weighted indicators to the estimates.
  model.ClearShares();
  for (std::int64_t r = 0; r < rows.rowCount; ++r) {
    model.Select(r);
    ASSERT_EQ(model.ReadRecord(), 0);
    double likelihood = -1.0;
    ASSERT_EQ(model.Likelihood(likelihood), 0);
    EXPECT_EQ(likelihood, 0.0);
  }
  Matrix added;
  model.GetEstimates(added);
  for (int p = 0; p < 3 * k; ++p) QV_EXPECT_NEAR(added.At(p, 0), sums[static_cast<std::size_t>(p)], kShare);
}

// A hand-worked case: unit weights, values 1, 2, 3, 4 in one group and 10, 20 in the
// other, every record its own PSU in one stratum. Medians: T = 2 falls on the second
// cumulative weight, so 2; T = 1 on the first, so 10. Shares at or below: 2/4 and 1/2.
// The score of a record is I - F; the meat without clusters is n/(n-1) Σ (u - ū)²; with
// both groups in one stratum, the group 1 variance is 6/5 (4 × 0.25) / 16 = 0.075.
TEST(RobustPercentilesModel, HandWorkedMediansAndShares) {
  auto db = std::make_unique<CEADDatabase>(16, "Tiny");
  for (const char* name : {"G", "Y"}) {
    auto v = std::make_unique<CVariable>();
    v->SetName(name);
    v->SetType('D');
    db->InsertVariable(v, true);
  }
  const double values[6][2] = {{1, 3}, {2, 20}, {1, 1}, {1, 4}, {2, 10}, {1, 2}};
  db->AllocateRecords(db->SetNewVariableReserve(16), 6);
  for (int r = 0; r < 6; ++r) {
    for (int j = 0; j < 2; ++j) db->SetValue(r, j, values[r][j]);
  }
  auto spec = std::make_unique<ModelSpec>(db.get());
  spec->ModelVariables.Add(1);
  spec->ModelVariables.Add(0);
  spec->DependentCount = 1;
  spec->CutPoints = {0.5};
  RobustPercentilesModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  EXPECT_EQ(model.GetPercentile(0, 0), 2.0);
  EXPECT_EQ(model.GetPercentile(1, 0), 10.0);
  Matrix shares;
  Matrix v;
  model.GetEstimates(shares);
  model.GetVarianceMatrix(v);
  EXPECT_EQ(shares.At(0, 0), 0.5);
  EXPECT_EQ(shares.At(1, 0), 0.5);
  // Scores of group 1: ±0.5 on its four records, 0 on the other two; mean 0.
  QV_EXPECT_NEAR(v.At(0, 0), 6.0 / 5.0 * 4.0 * 0.25 / 16.0, test::tol::kLinearAlgebra);
  QV_EXPECT_NEAR(v.At(1, 1), 6.0 / 5.0 * 2.0 * 0.25 / 4.0, test::tol::kLinearAlgebra);
  QV_EXPECT_NEAR(v.At(0, 1), 0.0, test::tol::kLinearAlgebra);
}

TEST(RobustPercentilesModel, WithoutCutScoresTheQuartilesAreAppended) {
  auto db = MakePercentileDatabase();
  RobustPercentilesModel model(MakeSpec(*db, kFull, false, {}));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  EXPECT_EQ(model.GetModelSpec()->CutPoints, (std::vector<double>{0.25, 0.5, 0.75}));
  EXPECT_EQ(model.GetModelSpec()->TypeCode, 22);
  // The same percentiles as asked for explicitly.
  RobustPercentilesModel asked(MakeSpec(*db, kFull, false, {0.25, 0.5, 0.75}));
  ASSERT_EQ(asked.Run(), 0);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(model.GetPercentile(0, j), asked.GetPercentile(0, j));
}

TEST(RobustPercentilesModel, CutScoresOutsideZeroToOneAbortTheRun) {
  for (const std::vector<double>& cuts : {std::vector<double>{0.5, 1.5}, std::vector<double>{-0.1},
                                          std::vector<double>{0.25, std::nan("")}}) {
    auto db = MakePercentileDatabase();
    RobustPercentilesModel model(MakeSpec(*db, kFull, true, cuts));
    EXPECT_EQ(model.Run(), 2);
    EXPECT_FALSE(model.HasResults());
    EXPECT_EQ(test::TakeStatusText(model), percentile_texts::kCutScoreRange);
  }
}

// A group of a single valid record stops the run under the default too-few-cases choice
// (a percentile needs two records); with "Warn" it runs.
TEST(RobustPercentilesModel, AGroupOfOneRecordAbortsUnlessTheSpecificationWarns) {
  auto db = MakePercentileDatabase();
  db->SetValue(0, kGroup, 7.0);
  {
    RobustPercentilesModel model(MakeSpec(*db, kFull, true, {0.5}));
    EXPECT_EQ(model.Run(), 2);
    EXPECT_EQ(test::TakeStatusText(model),
              "Run aborted.  At least one category had 2 or fewer observations.  The model is unlikely to converge");
    EXPECT_FALSE(model.HasResults());
  }
  auto spec = MakeSpec(*db, kFull, true, {0.5});
  spec->TooFewCasesAction = 1;
  RobustPercentilesModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  EXPECT_EQ(model.GetGroupCount(), 4);
  EXPECT_EQ(model.GetPercentile(3, 0), db->GetValue(0, kScore));
}

// A run that skips its variance (as an inner run would) keeps the shares and gives the
// percentile itself for both bounds.
TEST(RobustPercentilesModel, SkippedVarianceGivesBoundsAtThePercentile) {
  auto db = MakePercentileDatabase();
  auto spec = MakeSpec(*db, kFull, true, {0.1, 0.5, 0.9});
  spec->SkipVariance = 1;
  RobustPercentilesModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  const std::vector<ReferenceLine> ref = LoadReference("by_full");
  Matrix shares;
  model.GetEstimates(shares);
  for (int g = 0; g < 3; ++g) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(model.GetLowerBound(g, j), model.GetPercentile(g, j));
      EXPECT_EQ(model.GetUpperBound(g, j), model.GetPercentile(g, j));
    }
  }
  // by_full lists p = 0.1 first (groups 0, 1, 2), then 0.25, 0.5, ...
  for (int g = 0; g < 3; ++g) QV_EXPECT_NEAR(shares.At(g * 3, 0), ref[static_cast<std::size_t>(g)].share, kShare);
}

// The numbers do not depend on the thread count: the sample copied 100 times (PSU codes
// made unique per copy), grouped, run on one thread and on four.
TEST(RobustPercentilesModel, ThreadCountDoesNotChangeTheNumbers) {
  const auto rows = test::ReadReferenceTable(test::TestDataPath("procedures/percentiles/sample.txt"));
  auto copies = std::make_unique<CEADDatabase>(64, "Copies");
  for (const char* name : {"STRATUM", "PSU", "W", "G", "Y"}) {
    auto v = std::make_unique<CVariable>();
    v->SetName(name);
    v->SetType('D');
    copies->InsertVariable(v, true);
  }
  constexpr int kCopies = 100;
  copies->AllocateRecords(copies->SetNewVariableReserve(64), static_cast<std::int64_t>(rows.size()) * kCopies);
  std::int64_t r = 0;
  for (int c = 0; c < kCopies; ++c) {
    for (const auto& row : rows) {
      for (int j = 0; j < 5; ++j) copies->SetValue(r, j, row[static_cast<std::size_t>(j)] + (j == kPsu ? 1000.0 * c : 0.0));
      ++r;
    }
  }
  Matrix shares[2];
  Matrix v[2];
  std::vector<double> bounds[2];
  for (int t = 0; t < 2; ++t) {
    RobustPercentilesModel model(MakeSpec(*copies, kFull, true, {0.1, 0.5, 0.9}));
    model.SetThreadCount(t == 0 ? 1 : 4);
    ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
    model.GetEstimates(shares[t]);
    model.GetVarianceMatrix(v[t]);
    for (int g = 0; g < 3; ++g) {
      for (int j = 0; j < 3; ++j) {
        bounds[t].push_back(model.GetLowerBound(g, j));
        bounds[t].push_back(model.GetUpperBound(g, j));
      }
    }
  }
  for (int p = 0; p < 9; ++p) {
    EXPECT_EQ(shares[0].At(p, 0), shares[1].At(p, 0));
    for (int q = 0; q < 9; ++q) EXPECT_EQ(v[0].At(p, q), v[1].At(p, q));
  }
  EXPECT_EQ(bounds[0], bounds[1]);
}

// A procedure object runs again (the simulation runner frees and re-runs it) to the same
// numbers.
TEST(RobustPercentilesModel, FreedAndRunAgainGivesTheSameNumbers) {
  auto db = MakePercentileDatabase();
  RobustPercentilesModel model(MakeSpec(*db, kFull, true, {0.25, 0.75}));
  ASSERT_EQ(model.Run(), 0);
  Matrix first;
  Matrix firstV;
  model.GetEstimates(first);
  model.GetVarianceMatrix(firstV);
  const double lower = model.GetLowerBound(2, 1);
  model.FreeEstimation();
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  Matrix second;
  Matrix secondV;
  model.GetEstimates(second);
  model.GetVarianceMatrix(secondV);
  ASSERT_EQ(second.GetRowCount(), first.GetRowCount());
  for (int p = 0; p < first.GetRowCount(); ++p) {
    EXPECT_EQ(second.At(p, 0), first.At(p, 0));
    EXPECT_EQ(secondV.At(p, p), firstV.At(p, p));
  }
  EXPECT_EQ(model.GetLowerBound(2, 1), lower);
}

TEST(RobustPercentilesModel, NamesCommandsAndParameterPage) {
  auto db = MakePercentileDatabase();
  RobustPercentilesModel model(MakeSpec(*db, kFull, true, {0.5}));
  EXPECT_EQ(model.GetModelSpec()->GetLongName(), "Robust Percentile Cut Scores");
  EXPECT_EQ(model.GetModelSpec()->GetShortName(), "Centiles");
  // The statistical base's commands without the variance matrix; none of the
  // descriptive family's.
  std::vector<int> ids;
  std::string text;
  int id = 0;
  model.FirstCommand();
  while (model.NextCommand(id, text) == 0) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int>{724, 720, 718, 714, 717}));
  ParamInputSpec launch;
  model.GetParamInputSpec(launch);
  EXPECT_EQ(launch.IndependentList, 0x0Du);
  EXPECT_EQ(launch.DependentList, 0x89u);
  EXPECT_EQ(launch.DesignLists, 0x1u);
  EXPECT_EQ(launch.CutScores, 0x1u);
  EXPECT_EQ(launch.ConstantOption, 0u);
  EXPECT_EQ(launch.CutScoresCaption, "Percentiles (e.g.,.5 for median)");
  ASSERT_EQ(model.Run(), 0);
  EXPECT_EQ(model.NewParameterLabel(1), "Parameter 1");
}

// ---------------------------------------------------------------------------------
// Result tables against golden text. QV_UPDATE_GOLDEN=1 rewrites the golden files
// (review the change before keeping it).

const test::GoldenFiles ExpectGolden("procedures/percentiles/golden/");

struct GoldenCase {
  const char* name;
  DesignUse design;
  bool grouped;
  std::vector<double> cuts;
  const char* title;
};
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

class PercentileGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(PercentileGolden, ResultTableIsTheGoldenText) {
  const GoldenCase& c = GetParam();
  auto db = MakePercentileDatabase();
  auto spec = MakeSpec(*db, c.design, c.grouped, c.cuts);
  spec->RunTitle = c.title;
  RobustPercentilesModel model(std::move(spec));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  ExpectGolden(model.GetResultTable(), c.name);
}

INSTANTIATE_TEST_SUITE_P(Tables, PercentileGolden,
                         ::testing::Values(GoldenCase{"by_school", kFull, true, {0.1, 0.5, 0.9}, "Reading by school"},
                                           GoldenCase{"all_quartiles", kFull, false, {}, ""},
                                           GoldenCase{"unweighted", kUnweighted, false, {0.5}, "Median"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
