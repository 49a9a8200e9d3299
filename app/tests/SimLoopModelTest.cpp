// The simulation loop without a window: twenty simulated files, each line of the ".out"
// against the same procedures run directly on the file; files that fail to import or to
// run; the known population values; cancelling; an ".out" that cannot be written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/ProcedureCommands.h"
#include "app/ProcedureFactory.h"
#include "app/SimLoopModel.h"
#include "app/SimulationMessages.h"
#include "app/SimulationSpec.h"
#include "data/database/EADDatabase.h"
#include "data/language/ParseLog.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/run/StatModel.h"
#include "estimation/spec/ModelSpec.h"
#include "procedures/design/RegressionModel.h"
#include "procedures/mml/MmlMeansModel.h"
#include "tests/support/LanguageTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SimulationFiles.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
namespace msg = simulation_messages;
using Outcome = SimLoopModel::Outcome;

constexpr int kRecords = 400;
constexpr int kRegressionCommand = 32820;
constexpr int kMeansCommand = 32873;
// Numbers per procedure on a line: the regression's intercept and slope, MML means' two
// cell means and σ, each with its standard error.
constexpr int kRegressionFields = 4;
constexpr int kMeansFields = 6;

// The line format written out here on its own, not through the loop's helpers.
std::string PathField(const std::string& path) {
  std::vector<char> buffer(path.size() + 100);
  std::snprintf(buffer.data(), buffer.size(), "%80s ", path.c_str());
  return buffer.data();
}
std::string Marks(int fields) {
  std::string text;
  char field[32];
  for (int i = 0; i < fields; ++i) {
    std::snprintf(field, sizeof field, "%12.6f ", 99999.9999);
    text += field;
  }
  return text;
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::unique_ptr<CEADDatabase> ReadSimFile(const fs::path& dictionary) {
  auto db = std::make_unique<CEADDatabase>(1000, "Untitled");
  std::unique_ptr<ParseLog> log;
  if (db->ReadDictionary(dictionary, log) != 1 || !db->ReadDataFile()) return nullptr;
  return db;
}

// The two specifications as a user gives them: Y on X; the subtest "Rasch" by G.
void SpecifyRegression(ModelSpec& spec) {
  CEADDatabase& db = *spec.GetDatabase();
  spec.ModelVariables.Clear();
  spec.ModelVariables.Add(db.FindVariable("Y"));
  spec.ModelVariables.Add(db.FindVariable("X"));
  spec.DependentCount = 1;
}
void SpecifyMeans(ModelSpec& spec) {
  CEADDatabase& db = *spec.GetDatabase();
  spec.AddSubtestSettings(*db.FindSubtestByName("Rasch"));
  spec.BuildQuadrecords();
  spec.ModelVariables.Clear();
  spec.ModelVariables.Add(db.FindVariable("G"));
  spec.DependentCount = 0;
}

// The same procedure run directly on a file's dataset, weighted by W as the list says:
// its estimates, or marks when it gives none.
template <class Model>
std::string DirectSegment(CEADDatabase& db, void (*specify)(ModelSpec&), int fields, bool* ran = nullptr) {
  auto spec = std::make_unique<ModelSpec>(&db);
  specify(*spec);
  spec->WeightVariable = db.FindVariable("W");
  spec->DesignFlags = static_cast<std::uint8_t>(spec->DesignFlags | ModelSpec::kDesignWeight);
  Model model(std::move(spec), nullptr);
  const bool ok = model.Run() == 0 && !model.IsFailed() && model.HasResults();
  if (ran != nullptr) *ran = ok;
  if (!ok) return Marks(fields);
  std::ostringstream out;
  model.WriteEstimates(out);
  return out.str();
}

class SimLoop : public ::testing::Test {
 protected:
  void SetUp() override { RegisterProcedureFactory(); }
  void TearDown() override { ModelFactory::Register({}); }

  // The files of the list; shapes[i] is file i's.
  std::vector<fs::path> WriteFiles(const std::vector<test::SimFileShape>& shapes) {
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      char stem[32];
      std::snprintf(stem, sizeof stem, "sim%02zu", i + 1);
      files.push_back(test::WriteSimulationFile(folder_.path(), stem, kRecords, 1000 + i, shapes[i]));
    }
    return files;
  }

  // A loop of the regression and MML means, specified on the dataset `patternFile`
  // (the open one) as the set-up dialog would hand them over, over the list.
  std::unique_ptr<SimLoopModel> MakeLoop(const fs::path& patternFile, const std::vector<fs::path>& files) {
    pattern_ = ReadSimFile(patternFile);
    EXPECT_NE(pattern_, nullptr);
    auto spec = std::make_unique<SimulationSpec>(pattern_.get());
    for (const auto& [command, specify] : {std::pair{kRegressionCommand, &SpecifyRegression},
                                           std::pair{kMeansCommand, &SpecifyMeans}}) {
      std::unique_ptr<qvBaseModel> procedure = BuildProcedureForCommand(command, pattern_.get());
      auto* modelSpec = dynamic_cast<ModelSpec*>(procedure->GetSpec());
      specify(*modelSpec);
      modelSpec->Ready = 1;
      spec->AddProcedure(std::move(procedure));
    }
    spec->InputPath = test::WriteSimulationList(folder_ / "files.lst", files, true);
    spec->OutputPath = folder_ / "estimates.out";
    std::unique_ptr<ParseLog> log;
    EXPECT_TRUE(spec->LoadFileList(pattern_.get(), log)) << (log ? test::LogMessages(*log).front() : "");
    spec->Ready = 1;
    return std::make_unique<SimLoopModel>(std::move(spec));
  }

  test::ScratchFolder folder_{"qv-simloop"};
  std::unique_ptr<CEADDatabase> pattern_;
};

TEST_F(SimLoop, EveryLineMatchesTheProceduresRunDirectlyOnItsFile) {
  std::vector<test::SimFileShape> shapes(20);
  shapes[0].missingDataFile = true;  // before any procedure has told its width
  shapes[3].reordered = true;
  shapes[6].reordered = true;
  shapes[8].withoutX = true;
  shapes[12].constantX = true;
  shapes[15].missingDataFile = true;
  const std::vector<fs::path> files = WriteFiles(shapes);
  auto loop = MakeLoop(files[1], files);

  ASSERT_EQ(loop->Run(), 0);
  EXPECT_FALSE(loop->IsFailed());
  EXPECT_EQ(loop->GetRunState(), 1);

  const std::vector<std::string> lines = ReadLines(folder_ / "estimates.out");
  ASSERT_EQ(lines.size(), files.size());
  std::vector<std::vector<Outcome>> expectedOutcomes;
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].string());
    std::string expected = PathField(files[i].string());
    std::vector<Outcome> outcomes;
    if (shapes[i].missingDataFile) {
      expected += Marks(kRegressionFields) + Marks(kMeansFields);
      outcomes = {Outcome::kNotImported, Outcome::kNotImported};
    } else {
      auto db = ReadSimFile(files[i]);
      ASSERT_NE(db, nullptr);
      if (shapes[i].withoutX) {
        expected += Marks(kRegressionFields);
        outcomes.push_back(Outcome::kMissingVariables);
      } else {
        bool ran = false;
        expected += DirectSegment<RegressionModel>(*db, &SpecifyRegression, kRegressionFields, &ran);
        // A constant predictor leaves nothing to fit.
        EXPECT_EQ(ran, !shapes[i].constantX);
        outcomes.push_back(ran ? Outcome::kEstimates : Outcome::kFailed);
      }
      expected += DirectSegment<MmlMeansModel>(*db, &SpecifyMeans, kMeansFields);
      outcomes.push_back(Outcome::kEstimates);
    }
    // Every line ends with the blank after its last number.
    EXPECT_EQ(lines[i], expected);
    expectedOutcomes.push_back(outcomes);
  }
  ASSERT_EQ(loop->GetOutcomes().size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(loop->GetOutcomes()[i].procedures, expectedOutcomes[i]) << i;
    EXPECT_EQ(loop->GetOutcomes()[i].imported, !shapes[i].missingDataFile) << i;
  }
}

// The averages over the files recover the population the files were drawn from, within
// five standard errors of an average.
TEST_F(SimLoop, EstimatesAverageToThePopulationValues) {
  const std::vector<fs::path> files = WriteFiles(std::vector<test::SimFileShape>(20));
  auto loop = MakeLoop(files[0], files);
  ASSERT_EQ(loop->Run(), 0);
  const std::vector<std::string> lines = ReadLines(folder_ / "estimates.out");
  ASSERT_EQ(lines.size(), files.size());
  std::vector<double> sums(kRegressionFields + kMeansFields, 0.0);
  for (const std::string& line : lines) {
    std::istringstream numbers(line.substr(81));
    for (double& sum : sums) {
      double value = 0.0;
      ASSERT_TRUE(numbers >> value) << line;
      sum += value;
    }
  }
  const double n = static_cast<double>(lines.size());
  // Pairs of (estimate, its standard error) averaged over the files.
  const std::vector<double> population = {test::kSimIntercept, test::kSimSlope, test::kSimMean1, test::kSimMean2,
                                          test::kSimSigma};
  for (std::size_t k = 0; k < population.size(); ++k) {
    const double mean = sums[2 * k] / n;
    const double standardError = sums[2 * k + 1] / n;
    EXPECT_GT(standardError, 0.0) << k;
    EXPECT_NEAR(mean, population[k], 5.0 * standardError / std::sqrt(n)) << k;
  }
}

// A cancel while the third file runs: its first procedure finishes, the second does not
// start, and the ".out" holds the two files done, whole.
TEST_F(SimLoop, CancelLeavesTheFilesDoneComplete) {
  const std::vector<fs::path> files = WriteFiles(std::vector<test::SimFileShape>(5));
  auto loop = MakeLoop(files[0], files);
  int builds = 0;
  SimLoopModel* running = loop.get();
  ModelFactory::Register([&](std::unique_ptr<ModelSpec> spec, RunStatusBlock* status) {
    if (++builds == 5) running->Cancel();
    return BuildProcedureForSpec(std::move(spec), status);
  });
  EXPECT_EQ(loop->Run(), 2);
  EXPECT_EQ(loop->GetRunState(), 1);
  EXPECT_EQ(builds, 5);
  const std::vector<std::string> lines = ReadLines(folder_ / "estimates.out");
  ASSERT_EQ(lines.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    auto db = ReadSimFile(files[i]);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(lines[i], PathField(files[i].string()) +
                            DirectSegment<RegressionModel>(*db, &SpecifyRegression, kRegressionFields) +
                            DirectSegment<MmlMeansModel>(*db, &SpecifyMeans, kMeansFields));
  }
  EXPECT_EQ(loop->GetOutcomes().size(), 2u);
}

// The ".out" is checked before any file is read, and a failed write ends the run as
// failed with the file named.
TEST_F(SimLoop, AnOutFileThatCannotBeWrittenFailsTheRun) {
  const std::vector<fs::path> files = WriteFiles(std::vector<test::SimFileShape>(2));
  struct Case {
    fs::path out;
    std::string status;
  };
  const std::vector<Case> cases = {
      {folder_ / "no-such-folder" / "estimates.out", "Unable to open file " + (folder_ / "no-such-folder" / "estimates.out").string()},
      {"/dev/full", "Unable to write to file /dev/full"},
  };
  for (const Case& c : cases) {
    if (c.out == "/dev/full" && !fs::exists(c.out)) continue;
    auto loop = MakeLoop(files[0], files);
    loop->GetSimulationSpec().OutputPath = c.out;
    EXPECT_EQ(loop->Run(), 2) << c.out;
    EXPECT_TRUE(loop->IsFailed()) << c.out;
    std::string status;
    EXPECT_EQ(loop->TakeStatus(status), 2);
    EXPECT_EQ(status, c.status);
  }
}

// The ".out" starts empty whatever it held, and the path field keeps long paths whole.
TEST_F(SimLoop, TheOutFileIsEmptiedAndLongPathsAreWrittenWhole) {
  const fs::path deep = folder_ / std::string(90, 'd');
  fs::create_directory(deep);
  const fs::path file = test::WriteSimulationFile(deep, "long", kRecords, 7);
  auto loop = MakeLoop(file, {file});
  test::WriteSimText(folder_ / "estimates.out", "an earlier run\n");
  ASSERT_EQ(loop->Run(), 0);
  const std::vector<std::string> lines = ReadLines(folder_ / "estimates.out");
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_GT(file.string().size(), 80u);
  EXPECT_EQ(lines[0].substr(0, file.string().size() + 1), file.string() + " ");
}

}  // namespace
}  // namespace qv
