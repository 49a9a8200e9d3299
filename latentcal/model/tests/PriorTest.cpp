#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "latentcal/model/IRTParameterSet.h"
#include "latentcal/model/IRTPriorDefaults.h"
#include "latentcal/model/IRTPriorSpec.h"
#include "numerics/Exceptions.h"
#include "platform/Archive.h"
#include "tests/support/FiniteDifference.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/Tolerance.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
namespace tol = test::tol;
constexpr double kPi = 3.14159265358979323846;

IRTPriorSpec BayesPrior(int distribution, double mean, double variance) {
  IRTPriorSpec prior;
  prior.SetDistribution(distribution);
  prior.SetMeanVariance(mean, variance);
  prior.SetStartOnly(false);
  return prior;
}

// Densities and the derivatives of their logarithms against the closed forms, and the
// derivatives also against central differences of ln Density.
TEST(Prior, DensitiesAndLogDerivatives) {
  struct Case {
    int distribution;
    double mean, variance, x;
  };
  const std::vector<Case> cases = {
      {IRTPriorSpec::kNormal, 0.3, 2.0, -1.1}, {IRTPriorSpec::kNormal, -1.0, 0.25, 0.4},
      {IRTPriorSpec::kLogNormal, 0.0, 0.5, 1.6}, {IRTPriorSpec::kLogNormal, 0.2, 0.3, 0.7},
      {IRTPriorSpec::kBeta, 0.25, 0.01, 0.18}, {IRTPriorSpec::kBeta, 0.4, 0.02, 0.55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.distribution) + " at " + std::to_string(c.x));
    const IRTPriorSpec prior = BayesPrior(c.distribution, c.mean, c.variance);
    double density = 0.0, d1 = 0.0, d2 = 0.0;
    const double m = c.mean, v = c.variance, x = c.x;
    if (c.distribution == IRTPriorSpec::kNormal) {
      density = std::exp(-(x - m) * (x - m) / (2 * v)) / std::sqrt(2 * kPi * v);
      d1 = (m - x) / v;
      d2 = -1.0 / v;
    } else if (c.distribution == IRTPriorSpec::kLogNormal) {
      const double t = std::log(x);
      density = std::exp(-(t - m) * (t - m) / (2 * v)) / std::sqrt(2 * kPi * v);
      d1 = -(t - m) / (v * x);
      d2 = ((t - m) / v - 1.0 / v) / (x * x);
    } else {
      const double a = m * m * (1 - m) / v - m, b = m * (1 - m) * (1 - m) / v - (1 - m);
      density = std::exp((a - 1) * std::log(x) + (b - 1) * std::log(1 - x) - std::lgamma(a) - std::lgamma(b) +
                         std::lgamma(a + b));
      d1 = (a - 1) / x - (b - 1) / (1 - x);
      d2 = -(a - 1) / (x * x) - (b - 1) / ((1 - x) * (1 - x));
    }
    QV_EXPECT_NEAR(prior.Density(x), density, tol::kEstimate);
    QV_EXPECT_NEAR(prior.LogDensityDerivative(x), d1, tol::kEstimate);
    QV_EXPECT_NEAR(prior.LogDensitySecondDerivative(x), d2, tol::kEstimate);
    const double h = 1e-5;
    QV_EXPECT_NEAR(prior.LogDensityDerivative(x),
                   test::CentralDifference([&](double y) { return std::log(prior.Density(y)); }, x, h),
                   tol::kDerivative);
    QV_EXPECT_NEAR(prior.LogDensitySecondDerivative(x),
                   test::CentralDifference([&](double y) { return prior.LogDensityDerivative(y); }, x, h),
                   tol::kDerivative);
  }
}

TEST(Prior, RolesFlagsAndTypes) {
  IRTPriorSpec prior;
  EXPECT_EQ(prior.GetRoleName(), "Start. Values");
  EXPECT_EQ(prior.GetDistributionName(), "Normal");
  prior.SetMeanVariance(0.0, 1.0);
  // Start values and fixed values add nothing to the objective's derivatives.
  EXPECT_EQ(prior.LogDensityDerivative(1.5), 0.0);
  prior.SetFixed(true);
  EXPECT_FALSE(prior.IsStartOnly());
  EXPECT_EQ(prior.GetRoleName(), "Fixed");
  EXPECT_EQ(prior.LogDensitySecondDerivative(1.5), 0.0);
  prior.SetFixed(false);
  EXPECT_EQ(prior.GetRoleName(), "Bayes prior");
  EXPECT_EQ(prior.LogDensityDerivative(1.5), -1.5);
  prior.SetStartOnly(true);
  EXPECT_FALSE(prior.IsFixed());

  struct Case {
    int type;
    double mean;
    double kept;
  };
  for (const Case& c : std::vector<Case>{{IRTPriorSpec::kBeta, 0.0, 0.01},
                                         {IRTPriorSpec::kBeta, 1.5, 0.99},
                                         {IRTPriorSpec::kNormal, 1.5, 1.5}}) {
    IRTPriorSpec p;
    p.SetMean(c.mean);
    p.SetDistribution(c.type);
    EXPECT_EQ(p.GetMean(), c.kept);
  }
  IRTPriorSpec none;
  none.SetDistribution(7);
  EXPECT_EQ(none.GetDistributionName(), "None");
  EXPECT_EQ(none.Density(0.3), 0.0);

  // The log-normal of ln x: at 1 the normal density of 0 with sd sqrt(0.5), and a flat
  // logarithm there.
  const IRTPriorSpec logNormal = BayesPrior(IRTPriorSpec::kLogNormal, 0.0, 0.5);
  EXPECT_NEAR(logNormal.Density(1.0), 1.0 / std::sqrt(2 * kPi * 0.5), 1e-15);
  EXPECT_EQ(logNormal.LogDensityDerivative(1.0), 0.0);
}

TEST(Prior, SavedRecordIsThirtyOneBytesAndReadsBack) {
  IRTPriorSpec prior = BayesPrior(IRTPriorSpec::kBeta, 0.2, 0.01);
  prior.SetValue(0.17);
  std::vector<std::uint8_t> bytes;
  {
    ArchiveWriter out(bytes);
    prior.Write(out);
  }
  ASSERT_EQ(bytes.size(), 31u);
  // isFixed, isSetUp, isStartOnly, then the type.
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 1);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 2);
  ArchiveReader in(bytes);
  IRTPriorSpec back;
  back.Read(in);
  EXPECT_EQ(back.GetRoleName(), "Bayes prior");
  EXPECT_EQ(back.GetDistribution(), IRTPriorSpec::kBeta);
  EXPECT_EQ(back.GetMean(), 0.2);
  EXPECT_EQ(back.GetVariance(), 0.01);
  EXPECT_EQ(back.GetValue(), 0.17);
  EXPECT_EQ(back.Density(0.3), prior.Density(0.3));

  // A list that claims more records than its bytes hold is refused before any is made.
  std::vector<std::uint8_t> list = {3, 0, 0, 0};
  list.insert(list.end(), bytes.begin(), bytes.end());
  ArchiveReader short_list(list);
  IRTPriorList priors;
  EXPECT_THROW(priors.Read(short_list), ArchiveError);
  EXPECT_EQ(priors.GetCount(), 0);
}

TEST(Prior, ParameterSetSplitsFixedAndFreeParameters) {
  IRTPriorList priors;
  for (double v : {1.0, 2.0, 3.0}) {
    auto p = std::make_unique<IRTPriorSpec>();
    p->SetValue(v);
    priors.Append(std::move(p));
  }
  priors.At(1)->SetFixed(true);
  IRTParameterSet set;
  EXPECT_EQ(set.GetCount(), -1);
  try {
    set.IsFixed(0);
    FAIL();
  } catch (const QvException& e) {
    EXPECT_STREQ(e.what(), "IsFixed called without setting up IRTParameterSet");
  }
  try {
    set.SetValue(0, 1.0);
    FAIL();
  } catch (const QvException& e) {
    EXPECT_STREQ(e.what(), "SetParameterValue called without setting up IRTParameterSet");
  }
  set.SetUp(priors);
  EXPECT_EQ((std::vector<int>{set.GetFreePosition(0), set.GetFreePosition(1), set.GetFreePosition(2)}),
            (std::vector<int>{0, -1, 1}));
  EXPECT_EQ((std::vector<int>{set.GetFixedPosition(0), set.GetFixedPosition(1), set.GetFixedPosition(2)}),
            (std::vector<int>{-1, 0, -1}));
  EXPECT_EQ(set.GetFreeCount(), 2);
  EXPECT_EQ(set.GetFreeValues().At(1, 0), 3.0);
  EXPECT_EQ(set.GetValue(1), 2.0);
  try {
    set.SetValue(3, 1.0);
    FAIL();
  } catch (const QvException& e) {
    EXPECT_STREQ(e.what(), "SetParameterValue for a parameter out of bounds in IRTParameterSet");
  }
  set.SaveValues();
  set.SetValue(2, 9.0);
  set.RestoreValues();
  EXPECT_EQ(set.GetValue(2), 3.0);
}

// The built-in and Rasch schemes, entry by entry: value, distribution, mean, variance,
// role, start rule and allowed rules.
TEST(PriorDefaults, BuiltInAndRaschSchemes) {
  struct Entry {
    double value;
    int distribution;
    double mean, variance;
    const char* role;
    int rule;
    std::vector<int> allowed;
  };
  const std::vector<Entry> builtIn = {{1.0, IRTPriorSpec::kLogNormal, 0.0, 0.5, "Start. Values", 0, {0}},
                                      {0.0, IRTPriorSpec::kNormal, 0.0, 2.0, "Start. Values", 2, {0, 2}},
                                      {0.25, IRTPriorSpec::kBeta, 0.25, 0.01, "Bayes prior", 1, {0, 1}}};
  const std::vector<Entry> rasch = {{1.0, IRTPriorSpec::kLogNormal, 0.0, 0.5, "Fixed", 0, {0}},
                                    {0.0, IRTPriorSpec::kNormal, 0.0, 2.0, "Start. Values", 2, {2}},
                                    {0.0, IRTPriorSpec::kBeta, 0.01, 0.01, "Fixed", 0, {0}}};
  const auto check = [](const IRTPriorSpecDefault& d, const Entry& e) {
    EXPECT_EQ(d.GetValue(), e.value);
    EXPECT_EQ(d.GetDistribution(), e.distribution);
    EXPECT_EQ(d.GetMean(), e.mean);
    EXPECT_EQ(d.GetVariance(), e.variance);
    EXPECT_EQ(d.GetRoleName(), e.role);
    EXPECT_EQ(d.GetRule(), e.rule);
    EXPECT_EQ(d.GetAllowedRules(), e.allowed);
  };
  IRTPriorDefaults scheme;
  EXPECT_EQ(scheme.GetName(), "");
  const std::vector<int> lengths = {3, 3, 2, 2, 2};
  for (int l = 0; l < IRTPriorDefaults::kListCount; ++l) {
    ASSERT_EQ(scheme.GetEntryCount(l), lengths[static_cast<std::size_t>(l)]);
    for (int i = 0; i < scheme.GetEntryCount(l); ++i) check(scheme.Entry(l, i), builtIn[static_cast<std::size_t>(i)]);
  }
  scheme.SetRaschDefaults();
  for (int l = 0; l < IRTPriorDefaults::kListCount; ++l) {
    const bool raschList = l == IRTPriorDefaults::k3PL || l == IRTPriorDefaults::kPCL;
    for (int i = 0; i < scheme.GetEntryCount(l); ++i) {
      SCOPED_TRACE(std::to_string(l) + "/" + std::to_string(i));
      check(scheme.Entry(l, i), (raschList ? rasch : builtIn)[static_cast<std::size_t>(i)]);
    }
  }
}

std::vector<std::uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PriorDefaults, SchemesFileSavesLoadsAndDeletes) {
  test::ScratchFolder folder("qv-schemes");
  const PriorSchemesFile file(folder.path());
  EXPECT_EQ(file.GetPath(), folder / "DefaultSchemes.QVD");
  std::vector<std::unique_ptr<IRTPriorDefaults>> schemes;
  EXPECT_FALSE(file.Load(schemes));

  IRTPriorDefaults edited;
  edited.Entry(IRTPriorDefaults::kGRL, 1).SetValue(-0.75);
  EXPECT_EQ(file.SaveAs(schemes, edited, ""), "You must supply a name");
  EXPECT_EQ(file.SaveAs(schemes, edited, "Test"), "");
  EXPECT_EQ(file.SaveAs(schemes, edited, "test"), "A scheme by that name already exists, please try again.");
  EXPECT_EQ(file.SaveAs(schemes, edited, "Second"), "");

  // The old file stays as it was under another link: the new one replaces it whole.
  const fs::path kept = folder / "kept.QVD";
  fs::create_hard_link(file.GetPath(), kept);
  const std::vector<std::uint8_t> before = FileBytes(kept);
  EXPECT_EQ(file.SaveAs(schemes, edited, "Third"), "");
  EXPECT_EQ(FileBytes(kept), before);

  std::vector<std::unique_ptr<IRTPriorDefaults>> loaded;
  ASSERT_TRUE(file.Load(loaded));
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[2]->GetName(), "Third");
  EXPECT_EQ(loaded[0]->Entry(IRTPriorDefaults::kGRL, 1).GetValue(), -0.75);
  const std::vector<std::uint8_t> bytes = FileBytes(file.GetPath());
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<std::uint8_t>{3, 0, 0, 0}));

  EXPECT_EQ(file.Delete(loaded, 0), "");
  EXPECT_EQ(file.Delete(loaded, 0), "");
  EXPECT_EQ(file.Delete(loaded, 0), "");
  EXPECT_EQ(FileBytes(file.GetPath()), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  // Nothing else is left in the folder: no half-written files.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder.path())) files += entry.path() != kept;
  EXPECT_EQ(files, 1);
}

// The schemes file lives in the program's folder of the user's data folder, made when
// the first scheme is saved.
TEST(PriorDefaults, SchemesFileOfTheUsersDataFolder) {
  test::ScratchFolder folder("qv-data-home");
  const char* before = std::getenv("XDG_DATA_HOME");
  const std::string saved = before != nullptr ? before : "";
  ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
  const std::optional<PriorSchemesFile> file = PriorSchemesFile::InUserDataFolder();
  if (before != nullptr) {
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->GetPath(), folder / "qv" / "DefaultSchemes.QVD");
  std::vector<std::unique_ptr<IRTPriorDefaults>> schemes;
  EXPECT_EQ(file->SaveAs(schemes, IRTPriorDefaults(), "Only"), "");
  EXPECT_TRUE(fs::is_regular_file(folder / "qv" / "DefaultSchemes.QVD"));
}

}  // namespace
}  // namespace qv
