// The random-effects regression against the values tests/reference/random_effects_reference.R
// works out in R from the description of the method (the alternating scheme, the moment
// variance components, the design-based standard errors, the limits and the shrunken
// effects), against lme4::lmer as a looser sanity check, and its tables against golden
// text files.
//
// Golden files: testdata/procedures/random-effects/golden_*.txt. To rewrite them after a
// deliberate change of the tables, run this test with QV_UPDATE_GOLDEN=1 and review the
// difference.
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "procedures/design/RandomEffectsRegression.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/GoldenText.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

namespace texts = random_effects_texts;

constexpr char kFolder[] = "procedures/random-effects/";

std::string StatusText(qvBaseModel& model) {
  std::string text;
  model.TakeStatus(text);
  return text;
}

std::vector<std::vector<double>> Load(const std::string& name) { return test::ReadReferenceTable(test::TestDataPath(kFolder + name)); }

// The columns of a sample file as a database of doubles, with one record more that is
// missing in every variable (no run reads it), and room for the work and EB variables.
std::unique_ptr<CEADDatabase> MakeDatabase(const std::string& file, const std::vector<std::string>& names,
                                           const std::vector<std::string>& labels) {
  std::vector<test::FixtureVariable> variables;
  for (std::size_t j = 0; j < names.size(); ++j) variables.push_back({names[j], labels[j]});
  auto rows = Load(file);
  rows.emplace_back(names.size(), kMissingValue);
  return test::MakeFixtureDatabase("RandomEffects", variables, rows, 256);
}

// nested.txt: SCHOOL CLASS W X1 X2 Y; crossed.txt: A B X1 Y.
enum NestedVar { kSchool, kClass, kW, kX1, kX2, kY };
enum CrossedVar { kA, kB, kCx1, kCy };

std::unique_ptr<CEADDatabase> NestedDatabase() {
  return MakeDatabase("nested.txt", {"SCHOOL", "CLASS", "W", "X1", "X2", "Y"},
                      {"School", "", "", "Hours of study", "", "Score"});
}
std::unique_ptr<CEADDatabase> CrossedDatabase() { return MakeDatabase("crossed.txt", {"A", "B", "X1", "Y"}, {"", "", "", ""}); }

struct ReferenceCase {
  const char* name;  // the reference files' prefix
  bool nested;       // nested.txt (else crossed.txt)
  bool weighted;     // weight W and clusters SCHOOL
  int grouping;      // 2: both factors; 1: the first only
  double criterion;
  int limit;
};
void PrintTo(const ReferenceCase& c, std::ostream* out) { *out << c.name; }

std::unique_ptr<ModelSpec> MakeSpec(CEADDatabase& db, const ReferenceCase& c) {
  auto spec = std::make_unique<ModelSpec>(&db);
  if (c.nested) {
    for (int v : {kY, kX1, kX2}) spec->ModelVariables.Add(v);
    spec->ByVariables.Add(kSchool);
    if (c.grouping == 2) spec->ByVariables.Add(kClass);
    if (c.weighted) {
      spec->WeightVariable = kW;
      spec->ClusterVariable = kSchool;
      spec->DesignFlags = ModelSpec::kDesignWeight | ModelSpec::kDesignCluster;
    }
  } else {
    for (int v : {kCy, kCx1}) spec->ModelVariables.Add(v);
    spec->ByVariables.Add(kA);
    if (c.grouping == 2) spec->ByVariables.Add(kB);
  }
  spec->DependentCount = 1;
  spec->Convergence = c.criterion;
  spec->MaxIterations = c.limit;
  return spec;
}

std::unique_ptr<CEADDatabase> DatabaseFor(const ReferenceCase& c) { return c.nested ? NestedDatabase() : CrossedDatabase(); }

const ReferenceCase kCases[] = {
    {"nested", true, true, 2, 1e-4, 50},
    {"nested_converged", true, true, 2, 1e-6, 2000},
    {"crossed", false, false, 2, 1e-4, 50},
    {"crossed_converged", false, false, 2, 1e-6, 2000},
    {"nested_unweighted", true, false, 2, 1e-6, 2000},
    {"single", true, false, 1, 1e-6, 2000},
};

// The moment scheme worked in R: estimates, s2 and the outer iteration count, the
// variance components with their limits, the standard errors and the shrunken effects.
constexpr test::Tolerance kScheme{1e-8, 1e-10};
// svyglm's variance of the same regression.
constexpr test::Tolerance kVariance{1e-8, 1e-12};

class RandomEffectsReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(RandomEffectsReference, MatchesTheSchemeWorkedInR) {
  const ReferenceCase& c = GetParam();
  auto db = DatabaseFor(c);
  RandomEffectsRegression model(MakeSpec(*db, c));
  ASSERT_EQ(model.Run(), 0);
  ASSERT_FALSE(model.IsFailed());
  EXPECT_EQ(StatusText(model), "Estimation Complete");
  const std::string name = c.name;
  const int k = model.GetRegressorCount();
  const int effects = model.GetEffectCount();
  ASSERT_EQ(effects, c.grouping);

  const auto outer = Load(name + "_outer.txt");
  EXPECT_EQ(model.GetOuterIterations(), static_cast<int>(outer[0][0]));
  EXPECT_EQ(model.IsConverged(), model.GetOuterIterations() < c.limit);
  QV_EXPECT_NEAR(model.GetResidualVariance(), outer[1][0], kScheme);

  const auto estimates = Load(name + "_estimates.txt");
  ASSERT_EQ(model.GetTheta().GetRowCount(), static_cast<int>(estimates.size()));
  for (std::size_t i = 0; i < estimates.size(); ++i) {
    QV_EXPECT_NEAR(model.GetTheta().At(static_cast<int>(i), 0), estimates[i][0], kScheme) << "estimate " << i;
  }

  const auto components = Load(name + "_effects.txt");
  for (int i = 0; i < effects; ++i) {
    const auto& e = model.GetEffect(i);
    const auto& ref = components[static_cast<std::size_t>(i)];
    SCOPED_TRACE(i);
    QV_EXPECT_NEAR(e.tau2, ref[0], kScheme);
    QV_EXPECT_NEAR(e.total, ref[1], kScheme);
    QV_EXPECT_NEAR(e.sampling, ref[2], kScheme);
    QV_EXPECT_NEAR(e.tauVariance, ref[3], kScheme);
    QV_EXPECT_NEAR(e.lower, ref[4], kScheme);
    QV_EXPECT_NEAR(e.upper, ref[5], kScheme);
    EXPECT_FALSE(e.limitsMissing);
  }

  Matrix v;
  model.GetVarianceMatrix(v);
  ASSERT_EQ(v.GetRowCount(), k + 1 + effects);
  const auto vcov = Load(name + "_vcov.txt");
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < k; ++j) QV_EXPECT_NEAR(v.At(i, j), vcov[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)], kVariance);
  }
  // The root MSE and the effect SDs carry no variance.
  for (int i = k; i < k + 1 + effects; ++i) EXPECT_EQ(v.At(i, i), 0.0);

  // The EB command writes R's shrunken effects into new variables, record by record; the
  // record outside the run keeps the missing value.
  const int before = db->GetVariableCount();
  ASSERT_EQ(model.AddEbEstimates(), 0);
  const auto eb = Load(name + "_eb.txt");
  for (int i = 0; i < effects; ++i) {
    const int variable = db->FindVariable("RF" + std::to_string(i) + "_");
    ASSERT_GE(variable, before) << i;
    EXPECT_EQ(db->GetVariableDisplayName(variable), "RF" + std::to_string(i) + "_");
    for (std::size_t r = 0; r < eb.size(); ++r) {
      QV_EXPECT_NEAR(db->GetValue(static_cast<std::int64_t>(r), variable), eb[r][static_cast<std::size_t>(i)], kScheme)
          << "record " << r;
    }
    EXPECT_EQ(db->GetValue(static_cast<std::int64_t>(eb.size()), variable), kMissingValue);
  }
}

INSTANTIATE_TEST_SUITE_P(Designs, RandomEffectsReference, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// lme4's REML estimates are another estimator of the same components: a sanity check
// only. On these samples the dominant components (school, factor A) come within 3% of
// lmer's, the smaller class component and s2 within 40%, and a factor without effect is
// 0 in both.
TEST(RandomEffectsRegression, VarianceComponentsAreNearLmer) {
  struct LmerCase {
    const ReferenceCase* run;
    std::vector<double> relative;  // per component, then s2
  };
  const LmerCase cases[] = {
      {&kCases[4], {0.03, 0.40, 0.25}},
      {&kCases[3], {0.03, -1.0, 0.20}},  // -1: lmer's component is 0, and so must ours be
      {&kCases[5], {0.03, 0.10}},
  };
  for (const LmerCase& c : cases) {
    SCOPED_TRACE(c.run->name);
    auto db = DatabaseFor(*c.run);
    RandomEffectsRegression model(MakeSpec(*db, *c.run));
    ASSERT_EQ(model.Run(), 0);
    const auto lmer = Load(std::string(c.run->nested ? (c.run->grouping == 1 ? "single" : "nested") : "crossed") +
                           "_lmer.txt");
    const int effects = model.GetEffectCount();
    for (int i = 0; i < effects; ++i) {
      const double theirs = lmer[static_cast<std::size_t>(i)][0];
      const double ours = model.GetEffect(i).tau2;
      if (c.relative[static_cast<std::size_t>(i)] < 0.0) {
        EXPECT_LT(theirs, 1e-8);
        EXPECT_LT(ours, 0.01);
      } else {
        EXPECT_NEAR(ours, theirs, c.relative[static_cast<std::size_t>(i)] * theirs) << "component " << i;
      }
    }
    const double s2 = lmer[static_cast<std::size_t>(effects)][0];
    EXPECT_NEAR(model.GetResidualVariance(), s2, c.relative.back() * s2);
  }
}

// ---------------------------------------------------------------------------------
// Tables and the simulation line

// The golden tables are the files golden_<name>.txt of the folder.
const test::GoldenFiles ExpectGolden(std::string(kFolder) + "golden_");

TEST(RandomEffectsRegression, ResultTablesAreTheGoldenText) {
  for (const ReferenceCase* c : {&kCases[1], &kCases[3]}) {
    SCOPED_TRACE(c->name);
    auto db = DatabaseFor(*c);
    auto spec = MakeSpec(*db, *c);
    spec->RunTitle = c->nested ? "Pupils in classes in schools" : "";
    RandomEffectsRegression model(std::move(spec));
    ASSERT_EQ(model.Run(), 0);
    ExpectGolden(model.GetResultTable(), c->name);
    ExpectGolden(model.BuildEstimatesTable(), std::string(c->name) + "_estimates");
    ExpectGolden(model.GetCommandResult(texts::kAddEbCommand), std::string(c->name) + "_eb");
  }
}

// The numbers of the result table are R's (the golden text shows them rounded).
TEST(RandomEffectsRegression, ResultTableHoldsTheReferenceNumbers) {
  const ReferenceCase& c = kCases[1];
  auto db = DatabaseFor(c);
  RandomEffectsRegression model(MakeSpec(*db, c));
  ASSERT_EQ(model.Run(), 0);
  Table& table = model.GetResultTable();
  const auto estimates = Load("nested_converged_estimates.txt");
  const auto vcov = Load("nested_converged_vcov.txt");
  const auto components = Load("nested_converged_effects.txt");
  const char* labels[] = {"Constant", "Hours of study", "X2", "Root MSE"};
  for (int i = 0; i < 4; ++i) {
    TableRow& row = table.GetRow(4 + i);
    EXPECT_EQ(row.GetCell(0)->GetText(), labels[i]);
    QV_EXPECT_NEAR(row.GetCell(1)->GetValue(), estimates[static_cast<std::size_t>(i)][0], kScheme);
    EXPECT_TRUE(row.GetCell(1)->IsEstimate());
    const double se = i < 3 ? std::sqrt(vcov[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)]) : 0.0;
    QV_EXPECT_NEAR(row.GetCell(2)->GetValue(), se, kVariance);
  }
  EXPECT_EQ(table.GetRow(8).GetCell(0)->GetText(), "Random Effects");
  EXPECT_EQ(table.GetRow(9).GetCell(2)->GetText(), "Confidence Limit, lower");
  const char* effectLabels[] = {"StDev(Rand Effect) School", "StDev(Rand Effect) CLASS"};
  for (int i = 0; i < 2; ++i) {
    TableRow& row = table.GetRow(10 + i);
    const auto& ref = components[static_cast<std::size_t>(i)];
    EXPECT_EQ(row.GetCell(0)->GetText(), effectLabels[i]);
    QV_EXPECT_NEAR(row.GetCell(1)->GetValue(), std::sqrt(ref[0]), kScheme);
    QV_EXPECT_NEAR(row.GetCell(2)->GetValue(), std::sqrt(ref[4]), kScheme);
    QV_EXPECT_NEAR(row.GetCell(3)->GetValue(), std::sqrt(ref[5]), kScheme);
    QV_EXPECT_NEAR(row.GetCell(4)->GetValue(), ref[1], kScheme);
    QV_EXPECT_NEAR(row.GetCell(5)->GetValue(), ref[2], kScheme);
  }
}

std::vector<double> ParseFields(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> out;
  double x = 0.0;
  while (in >> x) out.push_back(x);
  return out;
}

TEST(RandomEffectsRegression, SimulationLineHoldsTheReferenceValues) {
  const ReferenceCase& c = kCases[3];  // crossed: k = 2, R = 2
  auto db = DatabaseFor(c);
  RandomEffectsRegression model(MakeSpec(*db, c));
  ASSERT_EQ(model.Run(), 0);
  std::ostringstream line;
  model.WriteEstimates(line);
  const std::vector<double> fields = ParseFields(line.str());
  ASSERT_EQ(fields.size(), 2u * 3u + 10u);
  const auto estimates = Load("crossed_converged_estimates.txt");
  const auto vcov = Load("crossed_converged_vcov.txt");
  const auto components = Load("crossed_converged_effects.txt");
  std::vector<double> expected;
  for (int i = 0; i < 3; ++i) {
    expected.push_back(estimates[static_cast<std::size_t>(i)][0]);
    expected.push_back(i < 2 ? std::sqrt(vcov[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)]) : 0.0);
  }
  for (const auto& ref : components) {
    for (double x : {std::sqrt(ref[0]), std::sqrt(ref[4]), std::sqrt(ref[5]), ref[1] - ref[2], std::sqrt(ref[3])}) {
      expected.push_back(x);
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_NEAR(fields[i], expected[i], 6e-7) << "field " << i;
  // Every value is "%12.6f" and a blank, so even the widest stays apart from the next.
  EXPECT_EQ(line.str().size(), fields.size() * 13u);

  std::ostringstream missing;
  model.WriteMissingEstimates(missing);
  const std::vector<double> placeholders = ParseFields(missing.str());
  ASSERT_EQ(placeholders.size(), fields.size());
  for (double x : placeholders) EXPECT_EQ(x, 99999.9999);
  EXPECT_EQ(missing.str().size(), fields.size() * 13u);

  // The names of the values, in the same order.
  Table& names = model.BuildEstimatesTable();
  const char* expectedNames[] = {"Constant", "Constant (SE)", "X1", "X1 (SE)", "Root MSE", "Root MSE (SE)",
                                 "StDev(Rand Effect) A", "StDev(Rand Effect) A (lower bound)",
                                 "StDev(Rand Effect) A (upper bound)", "StDev(Rand Effect) A (uncensored varnc)",
                                 "StDev(Rand Effect) A (uncensored std err)"};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(names.GetRow(2 + i).GetCell(0)->GetText(), expectedNames[i]);
  EXPECT_EQ(names.GetRow(2 + 15).GetCell(0)->GetText(), "StDev(Rand Effect) B (uncensored std err)");
}

// ---------------------------------------------------------------------------------
// Edge cases and faults of the moment scheme

TEST(RandomEffectsRegression, ZeroComponentShrinksEveryEffectToZeroWithAWarning) {
  // Factor B of the crossed sample has no effect: its total variance is below its
  // sampling variance (R: tot 0.00499 < samp 0.0345).
  const ReferenceCase& c = kCases[3];
  auto db = DatabaseFor(c);
  RandomEffectsRegression model(MakeSpec(*db, c));
  ASSERT_EQ(model.Run(), 0);
  const auto& b = model.GetEffect(1);
  EXPECT_EQ(b.tau2, 0.0);
  EXPECT_EQ(model.GetTheta().At(model.GetRegressorCount() + 2, 0), 0.0);
  for (int g = 0; g < b.groups; ++g) EXPECT_EQ(model.ShrunkenEffect(1, g), 0.0);
  EXPECT_NE(model.GetWarnings().find("The variance component of B is 0"), std::string::npos) << model.GetWarnings();
}

TEST(RandomEffectsRegression, GroupOfOneRecordShrinksToZero) {
  // Class 41 has a single pupil.
  const ReferenceCase& c = kCases[1];
  auto db = DatabaseFor(c);
  RandomEffectsRegression model(MakeSpec(*db, c));
  ASSERT_EQ(model.Run(), 0);
  const int g = model.GetEffect(1).tally->FindCell(41.0);
  ASSERT_GE(g, 0);
  EXPECT_EQ(model.GetEffect(1).count[static_cast<std::size_t>(g)], 1);
  EXPECT_NE(model.GetEffect(1).effect[static_cast<std::size_t>(g)], 0.0);
  EXPECT_EQ(model.ShrunkenEffect(1, g), 0.0);
}

struct FaultCase {
  const char* name;
  const char* message;  // a part of the run's status
  void (*prepare)(CEADDatabase& db, ModelSpec& spec);
};
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class RandomEffectsFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RandomEffectsFaults, RunFailsWithAClearMessage) {
  const FaultCase& c = GetParam();
  auto db = NestedDatabase();
  auto spec = MakeSpec(*db, kCases[0]);
  c.prepare(*db, *spec);
  RandomEffectsRegression model(std::move(spec));
  EXPECT_NE(model.Run(), 0);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_EQ(model.GetRunState(), 1);
  std::string status;
  model.TakeStatus(status);
  EXPECT_NE(status.find(c.message), std::string::npos) << status;
  // Nothing of the run stays in the database once its estimation is released.
  model.FreeEstimation();
  EXPECT_LT(db->FindVariable("~POSTY"), 0);
  EXPECT_LT(db->FindVariable("~PREDY"), 0);
}

const FaultCase kFaults[] = {
    {"no_grouping", "at least one grouping", [](CEADDatabase&, ModelSpec& s) { s.ByVariables.Clear(); }},
    {"single_group", "Grouping variable CLASS has a single group",
     [](CEADDatabase& db, ModelSpec&) {
       for (std::int64_t r = 0; r + 1 < db.GetRecordCount(); ++r) db.SetValue(r, kClass, 7.0);
     }},
    {"total_weight_one", "the total weight must exceed 1",
     [](CEADDatabase& db, ModelSpec&) {
       for (std::int64_t r = 0; r + 1 < db.GetRecordCount(); ++r) db.SetValue(r, kW, 0.001);
     }},
    {"singular_fixed_part", "Singular",
     [](CEADDatabase& db, ModelSpec&) {
       for (std::int64_t r = 0; r + 1 < db.GetRecordCount(); ++r) db.SetValue(r, kX2, 0.0);
     }},
    {"no_parameters", "no parameters to estimate", [](CEADDatabase&, ModelSpec& s) {
       s.ModelVariables.Truncate(1);
       s.NoConstant = 1;
     }},
};

INSTANTIATE_TEST_SUITE_P(Faults, RandomEffectsFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// A level whose records are all left out of the run (here: no positive weight) is no
// group at all: the tally holds only levels with analysed records, so no group is empty.
TEST(RandomEffectsRegression, LevelWithoutAnalysedRecordsIsNoGroup) {
  auto db = NestedDatabase();
  int dropped = 0;
  for (std::int64_t r = 0; r + 1 < db->GetRecordCount(); ++r) {
    if (db->GetValue(r, kSchool) == 103.0) {
      db->SetValue(r, kW, 0.0);
      ++dropped;
    }
  }
  ASSERT_GT(dropped, 0);
  RandomEffectsRegression model(MakeSpec(*db, kCases[0]));
  ASSERT_EQ(model.Run(), 0);
  EXPECT_EQ(model.GetEffect(0).groups, 9);
  EXPECT_LT(model.GetEffect(0).tally->FindCell(103.0), 0);
  EXPECT_EQ(model.GetRecordCount(), db->GetRecordCount() - 1 - dropped);
  for (int i = 0; i < model.GetTheta().GetRowCount(); ++i) EXPECT_TRUE(std::isfinite(model.GetTheta().At(i, 0)));
}

TEST(RandomEffectsRegression, InnerIterationIsBoundedAndTheLimitIsReported) {
  // A limit of 2 stops the inner iteration before the effects settle, and the outer one
  // before the estimates do.
  ReferenceCase c = kCases[0];
  c.limit = 2;
  auto db = DatabaseFor(c);
  RandomEffectsRegression model(MakeSpec(*db, c));
  ASSERT_EQ(model.Run(), 0);
  EXPECT_EQ(model.GetOuterIterations(), 2);
  EXPECT_FALSE(model.IsConverged());
  // Two sweeps of at most two updates each.
  EXPECT_LE(model.GetLastInnerUpdates(), 4);
  EXPECT_NE(model.GetWarnings().find("The group effects did not settle within 2 update passes"), std::string::npos);
  const std::string table = test::GoldenTableText(model.GetResultTable());
  EXPECT_NE(table.find("MODEL NOT CONVERGED"), std::string::npos);
  EXPECT_EQ(table.find("nan"), std::string::npos);
}

TEST(RandomEffectsRegression, NegativeVarianceOfAComponentLeavesItsLimitsMissing) {
  // Two schools of two pupils each, the pupils of a school far apart and the schools
  // close: E² - Q/W is the same for both, so the spread term is 0 and vtau = -tau2²/(G-1).
  auto db = std::make_unique<CEADDatabase>(64, "Tiny");
  for (const char* name : {"G", "X", "Y"}) {
    auto v = std::make_unique<CVariable>();
    v->SetName(name);
    v->SetType('D');
    db->InsertVariable(v, true);
  }
  const double rows[][3] = {{1, 0, 1.0}, {1, 1, 3.0}, {2, 0, -1.0}, {2, 1, -3.0}, {3, 0, 0.5}, {3, 1, 0.7}};
  db->AllocateRecords(db->SetNewVariableReserve(64), 6);
  for (int r = 0; r < 6; ++r) {
    for (int j = 0; j < 3; ++j) db->SetValue(r, j, rows[r][j]);
  }
  auto spec = std::make_unique<ModelSpec>(db.get());
  spec->ModelVariables.Add(2);
  spec->DependentCount = 1;
  spec->ByVariables.Add(0);
  RandomEffectsRegression model(std::move(spec));
  ASSERT_EQ(model.Run(), 0);
  const auto& e = model.GetEffect(0);
  // Worked by hand: whatever the effects, vtau is the spread term less tau2², over G - 1.
  double spread = 0.0;
  for (int g = 0; g < e.groups; ++g) {
    const auto ug = static_cast<std::size_t>(g);
    const double d = e.effect[ug] * e.effect[ug] - e.square[ug] / e.weight[ug];
    spread += d * d;
  }
  QV_EXPECT_NEAR(e.tauVariance, (spread / 2.0 - e.tau2 * e.tau2) / 2.0, test::tol::kLinearAlgebra);
  ASSERT_LT(e.tauVariance, 0.0);
  EXPECT_TRUE(e.limitsMissing);
  EXPECT_NE(model.GetWarnings().find("The confidence limits of G are missing"), std::string::npos);
  Table& table = model.GetResultTable();
  const int row = 4 + model.GetRegressorCount() + 1 + 2;
  EXPECT_EQ(table.GetRow(row).GetCell(2)->GetText(), "--");
  EXPECT_EQ(table.GetRow(row).GetCell(3)->GetText(), "--");
  std::ostringstream line;
  model.WriteEstimates(line);
  EXPECT_EQ(line.str().find("nan"), std::string::npos) << line.str();
  const std::vector<double> fields = ParseFields(line.str());
  ASSERT_EQ(fields.size(), 2u * 2u + 5u);
  EXPECT_EQ(fields[5], 99999.9999);
  EXPECT_EQ(fields[6], 99999.9999);
  EXPECT_EQ(fields[8], 99999.9999);
}

// ---------------------------------------------------------------------------------
// Life of the procedure

TEST(RandomEffectsRegression, WorkVariablesLiveWithTheEstimation) {
  const ReferenceCase& c = kCases[2];
  auto db = DatabaseFor(c);
  const int variables = db->GetVariableCount();
  {
    RandomEffectsRegression model(MakeSpec(*db, c));
    ASSERT_EQ(model.Run(), 0);
    const int adjusted = model.GetAdjustedVariable();
    const int prediction = model.GetPredictionVariable();
    ASSERT_GE(adjusted, variables);
    ASSERT_GE(prediction, variables);
    EXPECT_EQ(db->GetVariableName(adjusted), "~POSTY");
    EXPECT_EQ(db->GetVariableName(prediction), "~PREDY");
    // The adjusted dependent is y less the record's shrunken effects; the prediction x'b.
    const auto eb = Load("crossed_eb.txt");
    const Matrix& b = model.GetTheta();
    for (std::int64_t r = 0; r < 5; ++r) {
      const double y = db->GetValue(r, kCy);
      const auto ur = static_cast<std::size_t>(r);
      QV_EXPECT_NEAR(db->GetValue(r, adjusted), y - eb[ur][0] - eb[ur][1], kScheme);
      QV_EXPECT_NEAR(db->GetValue(r, prediction), b.At(0, 0) + b.At(1, 0) * db->GetValue(r, kCx1), kScheme);
    }
    EXPECT_EQ(db->GetValue(db->GetRecordCount() - 1, adjusted), kMissingValue);
    model.FreeEstimation();
    EXPECT_LT(db->FindVariable("~POSTY"), 0);
    EXPECT_LT(db->FindVariable("~PREDY"), 0);
    // Run again, as the simulation runner does: the same estimates.
    ASSERT_EQ(model.Run(), 0);
    const auto estimates = Load("crossed_estimates.txt");
    QV_EXPECT_NEAR(model.GetTheta().At(0, 0), estimates[0][0], kScheme);
    EXPECT_GE(db->FindVariable("~POSTY"), 0);
  }
  // The destructor drops them too.
  EXPECT_LT(db->FindVariable("~POSTY"), 0);
  EXPECT_LT(db->FindVariable("~PREDY"), 0);
}

TEST(RandomEffectsRegression, SecondEbCommandAddsNewVariables) {
  const ReferenceCase& c = kCases[2];
  auto db = DatabaseFor(c);
  RandomEffectsRegression model(MakeSpec(*db, c));
  ASSERT_EQ(model.Run(), 0);
  Table& first = model.GetCommandResult(texts::kAddEbCommand);
  EXPECT_EQ(first.GetRow(0).GetCell(0)->GetText(), "Posteriors Added");
  model.GetCommandResult(texts::kAddEbCommand);
  const int a0 = db->FindVariable("RF0_");
  const int a1 = db->FindVariable("RF0_0");
  ASSERT_GE(a0, 0);
  ASSERT_GE(a1, 0);
  EXPECT_GE(db->FindVariable("RF1_0"), 0);
  for (std::int64_t r = 0; r < 10; ++r) EXPECT_EQ(db->GetValue(r, a0), db->GetValue(r, a1));
}

TEST(RandomEffectsRegression, CancelledRunHasNoResultsAndAFullPlaceholderLine) {
  auto db = CrossedDatabase();
  RandomEffectsRegression model(MakeSpec(*db, kCases[2]));
  model.Cancel();
  EXPECT_EQ(model.Run(), 2);
  EXPECT_EQ(model.GetRunState(), 1);
  EXPECT_FALSE(model.HasResults());
  EXPECT_LT(db->FindVariable("~POSTY"), 0);
  std::ostringstream line;
  model.WriteEstimates(line);
  const std::vector<double> fields = ParseFields(line.str());
  ASSERT_EQ(fields.size(), 2u * 3u + 10u);
  for (double x : fields) EXPECT_EQ(x, 99999.9999);
}

TEST(RandomEffectsRegression, EbCommandBeforeARunAddsNothing) {
  auto db = CrossedDatabase();
  RandomEffectsRegression model(MakeSpec(*db, kCases[2]));
  EXPECT_EQ(model.AddEbEstimates(), -1);
  EXPECT_LT(db->FindVariable("RF0_"), 0);
}

// With the new-variable reserve used up, or holding fewer slots than there are effects,
// the EB command fails with the database's no-room message and adds no variable at all.
TEST(RandomEffectsRegression, EbCommandWithoutRoomFailsAndAddsNothing) {
  for (int free : {0, 1}) {
    SCOPED_TRACE(free);
    auto db = CrossedDatabase();
    RandomEffectsRegression model(MakeSpec(*db, kCases[2]));
    ASSERT_EQ(model.Run(), 0) << StatusText(model);
    ASSERT_EQ(model.GetEffectCount(), 2);
    for (int i = 0; db->GetFreeDoubleSlots() > free; ++i) {
      const std::string name = "FILL" + std::to_string(i);
      ASSERT_GE(db->AddNewVariable(name, name, 'D', 0, true), 0);
    }
    ASSERT_EQ(db->GetFreeDoubleSlots(), free);
    const int variables = db->GetVariableCount();
    EXPECT_EQ(model.AddEbEstimates(), RandomEffectsRegression::kNoRoomCode);
    Table& table = model.GetCommandResult(texts::kAddEbCommand);
    EXPECT_EQ(table.GetRow(0).GetCell(0)->GetText(), "No room in database. Try closing and reopening the database");
    EXPECT_EQ(db->GetVariableCount(), variables);
    EXPECT_LT(db->FindVariable("RF0_"), 0);
    EXPECT_LT(db->FindVariable("RF1_"), 0);
  }
}

TEST(RandomEffectsRegression, SpecificationPageAndLabels) {
  auto db = NestedDatabase();
  RandomEffectsRegression model(MakeSpec(*db, kCases[0]));
  ModelSpec& spec = *model.GetModelSpec();
  EXPECT_EQ(spec.GetLongName(), "Rand. Effect Regression");
  EXPECT_EQ(spec.GetShortName(), "RE Reg");
  EXPECT_EQ(spec.TypeCode, texts::kTypeCode);
  ParamInputSpec launch;
  model.GetParamInputSpec(launch);
  EXPECT_EQ(launch.IndependentList, 0x4D);
  EXPECT_EQ(launch.DependentList, 0x8B);
  EXPECT_EQ(launch.DesignLists, 0x1);
  EXPECT_EQ(launch.ConstantOption, 0);
  EXPECT_EQ(launch.CutScores, 0);
  EXPECT_EQ(launch.OptimizationSettings, 0x1);
  EXPECT_EQ(launch.ByList, 0x8D);
  ASSERT_EQ(spec.GetOptionCount(), 1);
  EXPECT_EQ(spec.GetOptionDescriptions()[0], "Are effects hierarchical?");
  const char* labels[] = {"Constant", "Hours of study", "X2", "Root MSE", "StDev(Rand Effect) School",
                          "StDev(Rand Effect) CLASS"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(model.NewParameterLabel(i), labels[i]);
  bool hasEb = false;
  int id = 0;
  std::string text;
  for (model.FirstCommand(); model.NextCommand(id, text) == 0;) {
    if (id == 703) hasEb = text == "&Add EB Estimates";
  }
  EXPECT_TRUE(hasEb);
}

}  // namespace
}  // namespace qv
