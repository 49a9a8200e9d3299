#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "data/items/Subtest.h"
#include "data/items/Test.h"
#include "data/store/AttributeValue.h"
#include "estimation/spec/ModelSpec.h"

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

// Everything of the specification the page may write, to show that a refused leave
// writes nothing.
struct AdvancedWritten {
  std::vector<std::vector<double>> subtests;
  double convergence;
  int iterations, method, tooFew, traces[4], mode, diagnostic;
  std::string path;
  bool operator==(const AdvancedWritten&) const = default;
};

inline AdvancedWritten SnapshotAdvanced(const ModelSpec& spec) {
  AdvancedWritten w{};
  for (const CSubtestSettings& s : spec.SubtestSettings) {
    w.subtests.push_back({double(s.points), s.minimum, s.range, s.weight, s.location, s.scale});
  }
  w.convergence = spec.Convergence;
  w.iterations = spec.MaxIterations;
  w.method = spec.MethodCode;
  w.tooFew = spec.TooFewCasesAction;
  w.traces[0] = spec.IterationTrace;
  w.traces[1] = spec.EstimateTrace;
  w.traces[2] = spec.DerivativeTrace;
  w.traces[3] = spec.StepTrace;
  w.mode = spec.TraceMode;
  w.diagnostic = spec.DiagnosticLog;
  w.path = spec.GetTracePath();
  return w;
}

}  // namespace qv::test
