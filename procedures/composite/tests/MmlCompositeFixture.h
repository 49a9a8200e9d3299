#pragma once

// The two-subtest composite fixture the composite procedures' tests share: a dictionary
// with the Rasch subtests "Left" (ID 1) and "Right" (ID 2) of test 1, and the grids,
// weights and reporting scales of two subtests (composite scale 17.5, location 175).

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/SpecTestSupport.h"
#include "tests/support/TestData.h"

namespace qv::test {

// The dictionary under testdata/ and its data file.
inline std::unique_ptr<CEADDatabase> LoadCompositeFixture(const std::string& dictionary) {
  return LoadDictionaryDatabase(TestDataPath(dictionary));
}

struct Subtest {
  int points;
  double minimum;
  double range;
  int id;
  double weight;
  double scale;
  double location;
};
inline const Subtest kLeft{15, -4.0, 8.0, 1, 1.0, 10.0, 100.0};
inline const Subtest kRight{13, -3.5, 7.0, 2, 3.0, 20.0, 200.0};

// The classification variables, the subtests with their grids, weights and scales.
inline std::unique_ptr<ModelSpec> CompositeSpec(CEADDatabase& db, const std::vector<Subtest>& subtests,
                                                const std::vector<std::string>& variables, bool constant = false) {
  auto spec = std::make_unique<ModelSpec>(&db);
  for (const std::string& v : variables) spec->ModelVariables.Add(db.FindVariable(v));
  spec->NoConstant = constant ? 0 : 1;
  for (const Subtest& s : subtests) {
    CQuadrecord q = GridRecord(s.points, s.minimum, s.range, 1, s.id);
    q.SetWeight(s.weight);
    spec->Quadrecords.push_back(q);
    CSubtestSettings settings;
    settings.testId = 1;
    settings.subtestId = s.id;
    settings.scale = s.scale;
    settings.location = s.location;
    spec->SubtestSettings.push_back(settings);
  }
  // Tight enough for the printed digits of the golden tables to be final, far above the
  // rounding of ln L.
  spec->Convergence = 1e-9;
  spec->MaxIterations = 1000;
  return spec;
}

}  // namespace qv::test
