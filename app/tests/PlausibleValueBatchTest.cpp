// PROC PVMEANS through the batch processor with the real procedures: the command file's
// lists become the plausible values, the classification variable and the design, and the
// delimited output holds the combined means of the reference script.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/BatchProcessor.h"
#include "app/ProcedureFactory.h"
#include "app/tests/BatchTestSupport.h"
#include "data/database/DatasetFile.h"
#include "estimation/run/ModelFactory.h"
#include "tests/support/PlausibleValueFixture.h"
#include "tests/support/ScratchFolder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The numbers of the first comma-delimited line whose first field is `label`.
std::vector<double> RowNumbers(const std::string& text, const std::string& label) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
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

class PlausibleValueBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterProcedureFactory();
    auto db = test::MakePvDatabase();
    ASSERT_TRUE(SaveDatasetFile(*db, folder_ / "data.qv"));
  }
  void TearDown() override { ModelFactory::Register({}); }

  int Run(const std::string& commands) {
    commandFile_ = folder_ / "commands.txt";
    test::WriteFileText(commandFile_, commands);
    BatchProcessor processor;
    return processor.Run(commandFile_);
  }

  test::ScratchFolder folder_;
  fs::path commandFile_;
};

TEST_F(PlausibleValueBatch, PvMeansWritesTheCombinedMeans) {
  const int result = Run(
      "USE \"data.qv\"\n"
      "PROC NAME = PVMEANS DEPENDENT = PV1, PV2, PV3, PV4, PV5 INDEPENDENT = G WEIGHTVAR = W "
      "STRATAVAR = STRATUM CLUSTERVAR = PSU OUTPUT \"pv.csv\" DATASET REPLACE\n");
  const std::string log = test::ReadFileText(BatchProcessor::GetLogPath(commandFile_));
  ASSERT_EQ(result, 0) << log;
  ASSERT_TRUE(fs::exists(folder_ / "pv.csv")) << log;
  const std::string text = test::ReadFileText(folder_ / "pv.csv");
  const auto reference = test::LoadPvReference("means_g.txt");
  const char* groups[] = {"low", "middle", "high"};
  for (std::size_t g = 0; g < 3; ++g) {
    SCOPED_TRACE(groups[g]);
    const std::vector<double> numbers = RowNumbers(text, groups[g]);
    ASSERT_EQ(numbers.size(), 4u) << text;
    // Weighted N ("%12.0f"), mean, SE and SD at the printed digits.
    EXPECT_EQ(numbers[0], std::round(reference[g][2]));
    EXPECT_NEAR(numbers[1], reference[g][0], 5e-4);
    EXPECT_NEAR(numbers[2], reference[g][1], 5e-4);
    EXPECT_NEAR(numbers[3], reference[g][3], 5e-4);
  }
}

// A single plausible value is refused and the log says why.
TEST_F(PlausibleValueBatch, OnePlausibleValueIsRefused) {
  Run("USE \"data.qv\"\nPROC NAME = PVMEANS DEPENDENT = PV1 INDEPENDENT = G OUTPUT \"pv.csv\" DATASET REPLACE\n");
  const auto messages = test::ProcessorMessages(test::ReadLogRows(BatchProcessor::GetLogPath(commandFile_)));
  bool refused = false;
  for (const std::string& m : messages) {
    refused = refused || m.find("At least two plausible values (dependent variables) are needed") != std::string::npos;
  }
  EXPECT_TRUE(refused) << ::testing::PrintToString(messages);
  EXPECT_FALSE(fs::exists(folder_ / "pv.csv"));
}

}  // namespace
}  // namespace qv
