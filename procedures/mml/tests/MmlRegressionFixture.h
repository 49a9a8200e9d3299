#pragma once

// The datasets of tests/reference/mml_regression_reference.R, read through their
// dictionaries so that the program turns the item responses into point likelihoods
// itself, and MML regression specifications on them.

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "estimation/run/BaseModel.h"
#include "estimation/spec/ModelSpec.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/SpecTestSupport.h"
#include "tests/support/TestData.h"

namespace qv::test {

inline std::string MmlRegressionData(const std::string& name) {
  return TestDataPath("procedures/mml-regression/" + name).string();
}

inline std::vector<std::vector<double>> LoadMmlRegressionReference(const std::string& name) {
  return ReadReferenceTable(MmlRegressionData(name));
}

inline std::unique_ptr<CEADDatabase> LoadMmlDataset(const std::string& dictionary) {
  return LoadDictionaryDatabase(MmlRegressionData(dictionary));
}

struct MmlGrid {
  int points;
  double minimum;
  double range;
};

// X1 and X2 (with or without a constant) on subtest 1 of test 1; the design variables
// when the dataset has them.
inline std::unique_ptr<ModelSpec> MakeMmlRegressionSpec(CEADDatabase& db, MmlGrid grid, bool design,
                                                       bool constant = true) {
  auto spec = std::make_unique<ModelSpec>(&db);
  spec->ModelVariables.Add(db.FindVariable("X1"));
  spec->ModelVariables.Add(db.FindVariable("X2"));
  spec->NoConstant = constant ? 0 : 1;
  if (design) SetFullDesign(*spec, db.FindVariable("STRATUM"), db.FindVariable("PSU"), db.FindVariable("W"));
  spec->Quadrecords.push_back(GridRecord(grid.points, grid.minimum, grid.range));
  // ln L is some thousands here: changes of 1e-11 are a few rounding steps, and the
  // estimates then lie within about 1e-7 of the maximum.
  spec->Convergence = 1e-11;
  spec->MaxIterations = 500;
  return spec;
}

inline std::string StatusText(qvBaseModel& model) {
  std::string text;
  model.TakeStatus(text);
  return text;
}

}  // namespace qv::test
