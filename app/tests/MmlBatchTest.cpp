// MML procedures through the batch processor with the real procedures, on the example
// assessment: what the log and the tables tell a user whose run did not converge, who
// wrote SCALE and LOCATION, or whose cut scores are on another metric than the
// estimates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/BatchProcessor.h"
#include "app/ProcedureFactory.h"
#include "app/tests/BatchTestSupport.h"
#include "estimation/run/ModelFactory.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDesign = " INDEPENDENT = REGION WEIGHTVAR = WT STRATAVAR = STRATUM CLUSTERVAR = SCHOOL";

class MmlBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterProcedureFactory();
    fs::copy_file(test::SourceDir() / "examples" / "assessment.qv", folder_ / "assessment.qv");
  }
  void TearDown() override { ModelFactory::Register({}); }

  int Run(const std::string& commands) {
    commandFile_ = folder_ / "commands.txt";
    test::WriteFileText(commandFile_, "USE \"assessment.qv\"\n" + commands);
    BatchProcessor processor;
    return processor.Run(commandFile_);
  }
  std::vector<std::string> Messages() const {
    return test::ProcessorMessages(test::ReadLogRows(BatchProcessor::GetLogPath(commandFile_)));
  }
  // The log's warnings, each "step|message".
  std::vector<std::string> Warnings() const {
    std::vector<std::string> warnings;
    for (const std::string& m : Messages()) {
      if (m.find("|Warning at line") != std::string::npos) warnings.push_back(m);
    }
    return warnings;
  }
  // The lines of a delimited output that begin with one of the example's regions.
  std::vector<std::string> RegionRows(const std::string& name) const {
    std::istringstream lines(test::ReadFileText(folder_ / name));
    std::vector<std::string> rows;
    std::string line;
    while (std::getline(lines, line)) {
      for (const char* region : {"North,", "East,", "South,", "West,"}) {
        if (line.rfind(region, 0) == 0) rows.push_back(line);
      }
    }
    return rows;
  }

  test::ScratchFolder folder_{"qv-mml-batch"};
  fs::path commandFile_;
};

TEST_F(MmlBatch, ARunThatStopsAtItsIterationLimitIsWarnedAbout) {
  const std::string proc = std::string("PROC NAME = MMLMEANS SUBTEST \"Literacy\"") + kDesign;
  EXPECT_EQ(Run(proc + " OUTPUT \"converged.csv\" DATASET\n" +  // line 2
                proc + "\n  MAXITER = 1 OUTPUT \"stopped.csv\" DATASET\n"),  // lines 3 and 4
            0);
  // Only the PROC cut short is named, at its statement's line; the run still succeeds.
  EXPECT_EQ(Warnings(), (std::vector<std::string>{"1|Warning at line 3. PROC MMLMEANS did not converge: it stopped "
                                                  "at its iteration limit (MAXITER = 1). Its estimates are not final"}));
  EXPECT_TRUE(fs::exists(folder_ / "stopped.csv"));
}

TEST_F(MmlBatch, ScaleAndLocationAreNamedAsNotAppliedAndTheTableNamesItsMetric) {
  const std::string proc = std::string("PROC NAME = MMLMEANS SUBTEST \"Literacy\"");
  EXPECT_EQ(Run(proc + kDesign + " OUTPUT \"theta.csv\" DATASET\n" +                     // line 2
                proc + "\n  SCALE 50\n  LOCATION 250" + kDesign + " OUTPUT \"scaled.csv\" DATASET\n"),  // 3 to 5
            0);
  EXPECT_EQ(Warnings(), (std::vector<std::string>{"1|Warning at line 4. SCALE and LOCATION are not applied: the "
                                                  "estimates of PROC MMLMEANS are on the ability (theta) metric"}));
  // The computation is the one without SCALE and LOCATION: every region's row is the
  // same, and the means are near 0, not near 250.
  const std::vector<std::string> theta = RegionRows("theta.csv");
  ASSERT_EQ(theta.size(), 4u);
  EXPECT_EQ(RegionRows("scaled.csv"), theta);
  // (The delimited row: region, weighted N, weighted percent, mean, standard error.)
  for (const std::string& row : theta) {
    std::istringstream cells(row);
    std::vector<std::string> fields;
    for (std::string field; std::getline(cells, field, ',');) fields.push_back(field);
    ASSERT_GE(fields.size(), 5u) << row;
    EXPECT_LT(std::abs(std::stod(fields[3])), 3.0) << row;
  }
  // Both tables end with the note of their metric.
  for (const char* name : {"theta.csv", "scaled.csv"}) {
    const std::vector<std::string> lines = test::CrLfLines(test::ReadFileText(folder_ / name));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Estimates are on the ability (theta) metric: SCALE and LOCATION are not applied.,")
        << name;
  }
}

TEST_F(MmlBatch, CutScoresThatPutEveryRecordInOneLevelAreWarnedAbout) {
  const std::string proc = std::string("PROC NAME = TIRNTAB SUBTEST \"Literacy\"");
  EXPECT_EQ(Run(proc + " CUTSCORES = -0.5, 0.5" + kDesign + " OUTPUT \"theta.htm\"\n" +  // line 2
                proc + "\n  CUTSCORES = 225, 275" + kDesign + " OUTPUT \"scaled.htm\"\n"),  // lines 3 and 4
            0);
  EXPECT_EQ(Warnings(), (std::vector<std::string>{"1|Warning at line 4. The cut scores of PROC TIRNTAB put every "
                                                  "record in one level. Are they on the ability (theta) metric?"}));
  // The run's own warnings hold it too, so its table says warnings were issued.
  const std::string warned = "WARNINGS were issued.";
  EXPECT_NE(test::ReadFileText(folder_ / "scaled.htm").find(warned), std::string::npos);
  EXPECT_EQ(test::ReadFileText(folder_ / "theta.htm").find(warned), std::string::npos);
}

}  // namespace
}  // namespace qv
