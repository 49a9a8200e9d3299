#pragma once

// Completed runs on the example assessment (examples/assessment.qv) for the result
// dialogs' tests, with the reference values that tests/reference/result_tests_reference.R
// wrote for them from R's survey package:
//   means       the mean of SES in each REGION over the example's design;
//   regression  SES on SEX and REGION with a constant, over the same design.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "procedures/design/RegressionModel.h"
#include "procedures/design/RobustDescriptivesModel.h"
#include "tests/support/TestData.h"

namespace qv::test {

// The example's design and the variables of a run, dependent first, on a specification.
inline std::unique_ptr<ModelSpec> MakeExampleSpec(CEADDatabase& db, const std::vector<std::string>& variables,
                                                  std::string title) {
  auto spec = std::make_unique<ModelSpec>(&db);
  for (const std::string& name : variables) {
    const int v = db.FindVariable(name);
    EXPECT_GE(v, 0) << name;
    spec->ModelVariables.Add(v);
  }
  spec->DependentCount = 1;
  spec->WeightVariable = db.FindVariable("WT");
  spec->StrataVariable = db.FindVariable("STRATUM");
  spec->ClusterVariable = db.FindVariable("SCHOOL");
  spec->DesignFlags = ModelSpec::kDesignWeight | ModelSpec::kDesignStrata | ModelSpec::kDesignCluster;
  spec->RunTitle = std::move(title);
  return spec;
}

inline std::unique_ptr<CEADDatabase> OpenExampleDataset() {
  DatasetOpenResult opened = OpenDatasetFile(SourceDir() / "examples" / "assessment.qv", 0);
  EXPECT_NE(opened.database, nullptr) << opened.message;
  return std::move(opened.database);
}

struct ExampleRuns {
  std::unique_ptr<CEADDatabase> db = OpenExampleDataset();
  std::unique_ptr<RobustDescriptivesModel> means;
  std::unique_ptr<RegressionModel> regression;

  ExampleRuns() {
    means = std::make_unique<RobustDescriptivesModel>(MakeExampleSpec(*db, {"SES", "REGION"}, "SES by region"));
    EXPECT_EQ(means->Run(), 0);
    regression =
        std::make_unique<RegressionModel>(MakeExampleSpec(*db, {"SES", "SEX", "REGION"}, "SES on sex and region"));
    EXPECT_EQ(regression->Run(), 0);
  }
};

// The reference files: one record a line (see the script for the fields).
inline std::vector<std::vector<double>> ResultReference(const char* name) {
  return ReadReferenceTable(TestDataPath(std::string("results/") + name));
}

}  // namespace qv::test
