#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "data/items/Subtest.h"
#include "data/items/Test.h"
#include "data/store/AttributeValue.h"

namespace qv::test {

// Adds the test the parameter-sheet pages are tried on: "Reading" (id 1) with the subtests
// "Literary" (1) and "Informational" (2), and the test's cut scores when any are given.
inline void AddReadingTest(CEADDatabase& db, const std::vector<double>& cutScores = {}) {
  auto reading = std::make_unique<CTest>();
  reading->SetId(1);
  reading->SetName("Reading");
  if (!cutScores.empty()) {
    AttributeValue cuts("CUTSCORES", 4);
    cuts.SetDoubles(cutScores);
    reading->SetProperty(cuts);
  }
  for (int id : {1, 2}) {
    auto subtest = std::make_unique<CSubtest>();
    subtest->SetId(id);
    subtest->SetTestId(1);
    subtest->SetName(id == 1 ? "Literary" : "Informational");
    reading->SetSubtest(std::move(subtest));
  }
  std::unique_ptr<CTest> owned = std::move(reading);
  EXPECT_EQ(db.AddTest(owned, false), 1);
}

}  // namespace qv::test
