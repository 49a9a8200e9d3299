// The example analysis as a new user runs it: the program `qv` on the shipped command
// file and dataset, in a folder of their own. The exit status says every step ran; the
// descriptive statistics and the frequencies must equal R's survey package on the same
// data (to the digits the tables print), and the MML regression must recover the model
// the generator drew the abilities from.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ScratchFolder.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

// The numbers of the first comma-delimited line that starts with `label` (its first
// field); empty when there is none.
std::vector<double> RowNumbers(const std::string& text, const std::string& label) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream cells(line);
    while (std::getline(cells, field, ',')) fields.push_back(field);
    if (fields.empty() || fields[0] != label) continue;
    std::vector<double> numbers;
    for (std::size_t i = 1; i < fields.size(); ++i) {
      char* end = nullptr;
      const double value = std::strtod(fields[i].c_str(), &end);
      if (end != fields[i].c_str()) numbers.push_back(value);
    }
    return numbers;
  }
  return {};
}

class ExampleAnalysis : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test::ScratchFolder("qv-example-run");
    for (const char* name : {"assessment.qv", "analysis.txt"}) {
      std::filesystem::copy_file(test::SourceDir() / "examples" / name, folder_->path() / name);
    }
    const std::string command =
        std::string(QV_PROGRAM_PATH) + " '" + (folder_->path() / "analysis.txt").string() + "' 2>/dev/null";
    status_ = std::system(command.c_str());
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static std::string Output(const char* name) { return test::ReadFileBytes(folder_->path() / name); }

  static test::ScratchFolder* folder_;
  static int status_;
};

test::ScratchFolder* ExampleAnalysis::folder_ = nullptr;
int ExampleAnalysis::status_ = -1;

TEST_F(ExampleAnalysis, EveryStepRunsAndWritesItsResults) {
  ASSERT_EQ(status_, 0) << "see " << (folder_->path() / "analysis_log.htm").string();
  for (const char* name : {"descriptives.htm", "descriptives.csv", "frequencies.htm", "frequencies.csv",
                           "mml_regression.htm", "mml_regression.csv", "mml_means.htm", "analysis_log.htm"}) {
    EXPECT_TRUE(std::filesystem::exists(folder_->path() / name)) << name;
  }
}

TEST_F(ExampleAnalysis, DescriptiveStatisticsEqualSurveyPackage) {
  ASSERT_EQ(status_, 0);
  const std::string table = Output("descriptives.csv");
  // Per region: mean, its standard error, standard deviation, weighted N, records.
  const auto reference = test::ReadReferenceTable(test::TestDataPath("example/descriptives.txt"));
  ASSERT_EQ(reference.size(), 4u);
  const char* const regions[] = {"North", "East", "South", "West"};
  for (const auto& r : reference) {
    const int region = static_cast<int>(r[0]);
    ASSERT_GE(region, 1);
    ASSERT_LE(region, 4);
    SCOPED_TRACE(regions[region - 1]);
    // Weighted N, mean, SE, SD, minimum, maximum as the table prints them.
    const std::vector<double> row = RowNumbers(table, regions[region - 1]);
    ASSERT_GE(row.size(), 4u);
    EXPECT_NEAR(row[0], r[4], 0.5);
    EXPECT_NEAR(row[1], r[1], 0.0005 + 1e-9);
    EXPECT_NEAR(row[2], r[2], 0.0005 + 1e-9);
    EXPECT_NEAR(row[3], r[3], 0.0005 + 1e-9);
  }
}

TEST_F(ExampleAnalysis, FrequenciesEqualSurveyPackage) {
  ASSERT_EQ(status_, 0);
  const std::string table = Output("frequencies.csv");
  // Per sex and books category: row proportion and its standard error.
  const auto reference = test::ReadReferenceTable(test::TestDataPath("example/frequencies.txt"));
  ASSERT_EQ(reference.size(), 10u);
  const char* const sexes[] = {"Girl", "Boy"};
  for (const auto& r : reference) {
    const int sex = static_cast<int>(r[0]);
    const int books = static_cast<int>(r[1]);
    ASSERT_TRUE(sex == 1 || sex == 2);
    ASSERT_TRUE(books >= 1 && books <= 5);
    SCOPED_TRACE(std::string(sexes[sex - 1]) + ", books category " + std::to_string(books));
    // Weighted N, then a proportion and its standard error per category, printed with
    // three and four decimals.
    const std::vector<double> row = RowNumbers(table, sexes[sex - 1]);
    ASSERT_EQ(row.size(), 11u);
    EXPECT_NEAR(row[static_cast<std::size_t>(2 * books - 1)], r[2], 0.0005 + 1e-9);
    EXPECT_NEAR(row[static_cast<std::size_t>(2 * books)], r[3], 0.00005 + 1e-9);
  }
}

TEST_F(ExampleAnalysis, MmlRegressionRecoversTheGeneratingModel) {
  ASSERT_EQ(status_, 0);
  const std::string table = Output("mml_regression.csv");
  // The generator draws theta = 0.12 [girl] + 0.35 SES + region + school + 0.8 e, with
  // SEX 1 for girls and 2 for boys, region effects 0.15, -0.10, 0.05, -0.20 and school
  // effects of SD 0.3: per unit of SEX the slope is -0.12, and the residual SD around
  // SEX and SES is sqrt(0.8^2 + 0.3^2 + the variance of the region effects).
  const double regionMean = (0.15 - 0.10 + 0.05 - 0.20) / 4;
  double regionVariance = 0;
  for (double effect : {0.15, -0.10, 0.05, -0.20}) regionVariance += (effect - regionMean) * (effect - regionMean) / 4;
  struct Case {
    const char* label;
    double truth;
  };
  for (const Case& c : {Case{"Sex of student", -0.12}, Case{"Socio-economic status index", 0.35},
                        Case{"Root MSE", std::sqrt(0.64 + 0.09 + regionVariance)}}) {
    SCOPED_TRACE(c.label);
    const std::vector<double> row = RowNumbers(table, c.label);
    ASSERT_GE(row.size(), 2u);
    // One sample of 100 schools: the estimate lies within a few standard errors of
    // the truth; a sign, scale or variance fault would put it far outside.
    EXPECT_GT(row[1], 0.0);
    EXPECT_LT(std::fabs(row[0] - c.truth), 4.0 * row[1]) << "estimate " << row[0] << ", SE " << row[1];
  }
}

}  // namespace
}  // namespace qv
