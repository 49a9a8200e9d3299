#pragma once

// The sample of tests/reference/replicated_reference.R as an analysis database, and
// specifications of the replicated procedures on it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Matrix.h"
#include "numerics/Table.h"
#include "procedures/design/ReplicationModel.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/FactoryRegistration.h"
#include "tests/support/GoldenText.h"
#include "tests/support/TestData.h"
#include "tests/support/Tolerance.h"

namespace qv::test {

// Variable indexes of MakeReplicatedDatabase: then RJ1..RJ8 from kRjFirst (paired
// jackknife) and RF1..RF8 from kRfFirst (Fay, k = 0.5).
inline constexpr int kRStratumVar = 0, kRPsuVar = 1, kRWeightVar = 2, kRXVar = 3, kRYVar = 4, kRGVar = 5,
                     kRCVar = 6, kRZVar = 7, kRjFirst = 8, kRfFirst = 16, kReplicates = 8;

// Against survey and the replicate sums or fits formed in R: estimates to 1e-10,
// standard errors and covariances to 1e-8, relative.
inline constexpr Tolerance kReplicatedEstimate{1e-10, 1e-12};
inline constexpr Tolerance kReplicatedVariance{1e-8, 1e-14};

inline std::vector<std::vector<double>> LoadReplicatedReference(const std::string& name) {
  return ReadReferenceTable(TestDataPath("procedures/replicated/" + name));
}

// X labelled "Reading score", Y "Math score", G "Group", C "Answer" (values 1..3
// labelled "Often", "Sometimes", "Never"); all doubles. `sample` names a file of the
// same columns under testdata/procedures/replicated/.
inline std::unique_ptr<CEADDatabase> MakeReplicatedDatabase(const std::string& sample = "sample.txt") {
  std::vector<FixtureVariable> variables = {{"STRATUM"}, {"PSU"}, {"W"}, {"X", "Reading score"}, {"Y", "Math score"},
                                            {"G", "Group"}, {"C", "Answer", 'D', 0}, {"Z"}};
  for (int r = 1; r <= kReplicates; ++r) variables.push_back({"RJ" + std::to_string(r)});
  for (int r = 1; r <= kReplicates; ++r) variables.push_back({"RF" + std::to_string(r)});
  return MakeFixtureDatabase("Replicated", variables, LoadReplicatedReference(sample), 64,
                             {{"ANSWERS", {{1.0, "Often"}, {2.0, "Sometimes"}, {3.0, "Never"}}}});
}

// A replicated specification: the dependents, then the independents (or grouping
// variables), the replicate columns from `firstReplicate`, the method and the overall
// weight W unless told otherwise.
inline std::unique_ptr<ModelSpec> MakeReplicatedSpec(CEADDatabase& db, std::int16_t typeCode,
                                                     std::vector<int> dependents, std::vector<int> others,
                                                     int firstReplicate, int method, bool weighted = true,
                                                     double fay = 0.5) {
  auto spec = std::make_unique<ModelSpec>(&db);
  for (int v : dependents) spec->ModelVariables.Add(v);
  for (int v : others) spec->ModelVariables.Add(v);
  spec->DependentCount = static_cast<int>(dependents.size());
  spec->TypeCode = typeCode;
  for (int r = 0; r < kReplicates; ++r) spec->ReplicateWeights.Add(firstReplicate + r);
  spec->ReplicationMethod = method;
  spec->FayFactor = fay;
  if (weighted) {
    spec->WeightVariable = kRWeightVar;
    spec->DesignFlags |= ModelSpec::kDesignWeight;
  }
  return spec;
}

// A replication setting of the reference script: the method, the replicate columns it
// uses, and whether the overall weight W centres the estimates.
struct ReplicateMethodCase {
  const char* name;
  int method;
  int firstReplicate;
  bool weighted;
};
inline void PrintTo(const ReplicateMethodCase& c, std::ostream* out) { *out << c.name; }

// Every method on its replicate columns, and the paired jackknife without overall weight.
inline auto AllReplicateMethods() {
  namespace rtexts = replication_texts;
  return ::testing::Values(ReplicateMethodCase{"jk2", rtexts::kMethodJk2, kRjFirst, true},
                           ReplicateMethodCase{"jk1", rtexts::kMethodJk1, kRjFirst, true},
                           ReplicateMethodCase{"brr", rtexts::kMethodBrr, kRfFirst, true},
                           ReplicateMethodCase{"fay", rtexts::kMethodFay, kRfFirst, true},
                           ReplicateMethodCase{"jk2_unweighted", rtexts::kMethodJk2, kRjFirst, false});
}

// The sample of tests/reference/replicated_groups_reference.R (group 3 confined to one
// stratum), all doubles: STRATUM, PSU, W, X, G, C, then the replicate weights of each
// method in turn (4 paired jackknife, 8 delete-one jackknife, 4 BRR, 4 Fay with k = 0.5).
inline constexpr int kGsWeightVar = 2, kGsXVar = 3, kGsGVar = 4, kGsCVar = 5;

struct GroupsMethodCase {
  const char* name;  // the reference files' method
  int method;
  int firstReplicate;
  int replicates;
};
inline void PrintTo(const GroupsMethodCase& c, std::ostream* out) { *out << c.name; }

inline auto GroupsSampleMethods() {
  namespace rtexts = replication_texts;
  return ::testing::Values(GroupsMethodCase{"jk2", rtexts::kMethodJk2, 6, 4},
                           GroupsMethodCase{"jk1", rtexts::kMethodJk1, 10, 8},
                           GroupsMethodCase{"brr", rtexts::kMethodBrr, 18, 4},
                           GroupsMethodCase{"fay", rtexts::kMethodFay, 22, 4});
}

inline std::unique_ptr<CEADDatabase> MakeGroupsDatabase() {
  const std::vector<std::vector<double>> rows = LoadReplicatedReference("groups_sample.txt");
  auto db = std::make_unique<CEADDatabase>(64, "Groups");
  const std::size_t columns = rows.front().size();
  for (std::size_t j = 0; j < columns; ++j) {
    auto v = std::make_unique<CVariable>();
    v->SetName("V" + std::to_string(j));
    v->SetType('D');
    db->InsertVariable(v, true);
  }
  db->AllocateRecords(db->SetNewVariableReserve(64), static_cast<std::int64_t>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t j = 0; j < columns; ++j) db->SetValue(static_cast<std::int64_t>(r), static_cast<int>(j), rows[r][j]);
  }
  return db;
}

// A specification of the method's replicate weights, centred on the overall weight W.
inline std::unique_ptr<ModelSpec> MakeGroupsSpec(CEADDatabase& db, std::int16_t typeCode, int dependent, int group,
                                                 const GroupsMethodCase& c) {
  auto spec = std::make_unique<ModelSpec>(&db);
  spec->ModelVariables.Add(dependent);
  spec->ModelVariables.Add(group);
  spec->DependentCount = 1;
  spec->TypeCode = typeCode;
  for (int r = 0; r < c.replicates; ++r) spec->ReplicateWeights.Add(c.firstReplicate + r);
  spec->ReplicationMethod = c.method;
  spec->FayFactor = 0.5;
  spec->WeightVariable = kGsWeightVar;
  spec->DesignFlags |= ModelSpec::kDesignWeight;
  return spec;
}

// A parameterised test of a replicated model that builds its inner procedures through
// the factory: `Build` is registered for the life of each test.
template <class Param, std::unique_ptr<qvBaseModel> (*Build)(std::unique_ptr<ModelSpec>, RunStatusBlock*)>
class WithInnerProcedures : public ::testing::TestWithParam<Param> {
  FactoryRegistration registration_{Build};
};

// Names a parameterised test by its case's `name`.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return std::string(info.param.name);
  }
};

// Each estimate of a run (column 0 of its row of `ref`) and its standard error (column
// 1) against the reference; with `vcov`, every element of the variance matrix too. `ref`
// may hold further rows after the estimates' (fit statistics).
inline void ExpectMatchesReference(const Matrix& theta, const Matrix& variance,
                                   const std::vector<std::vector<double>>& ref,
                                   const std::vector<std::vector<double>>* vcov, Tolerance estimate,
                                   Tolerance spread) {
  const auto p = static_cast<std::size_t>(theta.GetRowCount());
  ASSERT_GE(ref.size(), p);
  if (vcov != nullptr) {
    ASSERT_GE(vcov->size(), p);
  }
  for (std::size_t u = 0; u < p; ++u) {
    SCOPED_TRACE(u);
    const int i = static_cast<int>(u);
    QV_EXPECT_NEAR(theta.At(i, 0), ref[u][0], estimate);
    QV_EXPECT_NEAR(std::sqrt(variance.At(i, i)), ref[u][1], spread);
    if (vcov == nullptr) continue;
    for (std::size_t w = 0; w < p; ++w) QV_EXPECT_NEAR(variance.At(i, static_cast<int>(w)), (*vcov)[u][w], spread);
  }
}

// Two matrices equal to the last bit.
inline void ExpectSameNumbers(const Matrix& a, const Matrix& b) {
  ASSERT_EQ(a.GetRowCount(), b.GetRowCount());
  ASSERT_EQ(a.GetColumnCount(), b.GetColumnCount());
  for (int i = 0; i < a.GetRowCount(); ++i) {
    for (int j = 0; j < a.GetColumnCount(); ++j) EXPECT_EQ(a.At(i, j), b.At(i, j)) << i << "," << j;
  }
}

// The golden files live under testdata/procedures/replicated/golden/; QV_UPDATE_GOLDEN=1
// rewrites them.
inline const GoldenFiles ExpectReplicatedGolden("procedures/replicated/golden/");

// A result table of a grouped procedure: the grouping (or row) variables, whether the
// overall weight centres the estimates, and the command whose table it is (0: the main
// result).
struct TableCase {
  const char* name;
  std::vector<int> variables;
  bool weighted;
  int command;
};
inline void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

// Runs the model and checks the table of `c` against its golden file.
inline void ExpectGoldenRun(StatModel& model, const TableCase& c) {
  ASSERT_EQ(model.Run(), 0);
  Table& table = c.command == 0 ? model.GetResultTable() : model.GetCommandResult(c.command);
  ExpectReplicatedGolden(table, c.name);
}

// The procedure's type code and names in the specification.
inline void ExpectNames(StatModel& model, int typeCode, const std::string& longName, const std::string& shortName) {
  EXPECT_EQ(model.GetModelSpec()->TypeCode, typeCode);
  EXPECT_EQ(model.GetModelSpec()->GetLongName(), longName);
  EXPECT_EQ(model.GetShortName(), shortName);
}

// Sets a variable to `value` on every record.
inline void SetEveryRecord(CEADDatabase& db, int variable, double value) {
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) db.SetValue(r, variable, value);
}

// A run with one replicate weight 0 on every valid record: it is dropped, so R, the
// degrees of freedom and the report's replicate count are one less.
inline void ExpectOneReplicateDropped(ReplicationModel& model) {
  ASSERT_EQ(model.Run(), 0);
  EXPECT_EQ(model.GetReplicateCount(), kReplicates - 1);
  EXPECT_EQ(model.GetDegreesOfFreedom(), kReplicates - 1);
  const std::string report = model.GetResultTable().GetRow(1).GetCell(0)->GetText();
  EXPECT_NE(report.find("\n Using 7 replicate weights"), std::string::npos) << report;
}

// A run that is refused with a status beginning with `message`, and one that succeeds:
// either way the specification's replicate list and type code come back as they were.
inline void ExpectRunRefused(StatModel& model, const std::string& message, int typeCode) {
  const IndexList before = model.GetModelSpec()->ReplicateWeights;
  EXPECT_NE(model.Run(), 0);
  EXPECT_TRUE(model.IsFailed());
  std::string status;
  model.TakeStatus(status);
  EXPECT_EQ(status.rfind(message, 0), 0u) << status;
  EXPECT_TRUE(model.GetModelSpec()->ReplicateWeights == before);
  EXPECT_EQ(model.GetModelSpec()->TypeCode, typeCode);
}
inline void ExpectRunRestoresSpecification(StatModel& model, int typeCode) {
  const IndexList before = model.GetModelSpec()->ReplicateWeights;
  ASSERT_EQ(model.Run(), 0);
  EXPECT_TRUE(model.GetModelSpec()->ReplicateWeights == before);
  EXPECT_EQ(model.GetModelSpec()->TypeCode, typeCode);
}

}  // namespace qv::test
