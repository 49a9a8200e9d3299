/*
 * Checks the regression row layout, the parameter labels and the text filling against a small
 * in-memory database. Two helpers build the fixtures: one makes four named variables, the other a
 * specification that lists all four with the first as dependent. The specification keeps a pointer
 * to the database, so in each test the database is created first and outlives it.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "procedures/common/ProcedureTables.h"
#include "procedures/common/RegressionRow.h"

namespace qv {
namespace {

// The labels cover three cases: an ordinary label, an empty one (SES), and one of 300 characters
// that exceeds the 255 limit.
std::unique_ptr<CEADDatabase> MakeNamedDatabase() {
  auto db = std::make_unique<CEADDatabase>(0, "Names");
  const std::string longLabel(300, 'L');
  const std::vector<std::pair<std::string, std::string>> vars = {
      {"Y", "Outcome"}, {"AGE", "Age in years"}, {"SES", ""}, {"LONG", longLabel}};
  for (const auto& [name, label] : vars) {
    auto v = std::make_unique<CVariable>();
    v->SetName(name);
    v->SetLabel(label);
    v->SetType('D');
    db->InsertVariable(v, true);
  }
  return db;
}

// The numbers 0 to 3 are positions in insertion order, so Y comes first and AGE, SES and LONG are
// the independents.
std::unique_ptr<ModelSpec> MakeSpec(CEADDatabase& db, bool constant) {
  auto spec = std::make_unique<ModelSpec>(&db);
  for (int v : {0, 1, 2, 3}) spec->ModelVariables.Add(v);
  spec->DependentCount = 1;
  spec->NoConstant = constant ? 0 : 1;
  return spec;
}

TEST(RegressionRow, LayoutWithAndWithoutConstant) {
  auto db = MakeNamedDatabase();
  struct Case {
    bool constant;
    int regressors;
    int slopes;
    std::vector<double> row;
  };
  const double gathered[] = {5.0, 1.5, -2.0, 7.0};  // y, then three independents
  // With a constant the expected row gains 1.0 after y, giving five values; without it the row
  // equals the gathered one.
  for (const Case& c : {Case{true, 4, 3, {5.0, 1.0, 1.5, -2.0, 7.0}}, Case{false, 3, 3, {5.0, 1.5, -2.0, 7.0}}}) {
    auto spec = MakeSpec(*db, c.constant);
    PrepareRegressionSpecification(*spec);
    const RegressionLayout layout = RegressionLayout::Of(*spec);
    EXPECT_EQ(layout.regressors, c.regressors);
    EXPECT_EQ(layout.SlopeCount(), c.slopes);
    EXPECT_EQ(spec->ParameterCount, c.regressors + 1);
    EXPECT_EQ(spec->TermCount, c.regressors);
    std::vector<double> row(static_cast<std::size_t>(layout.RowLength()));
    layout.DataRow(gathered, row.data());
    EXPECT_EQ(row, c.row);
    // Regressor j sits at j + 1 in the data row because y takes position 0. This ties the in-place
    // reader to the copied row.
    for (int j = 0; j < layout.regressors; ++j) EXPECT_EQ(layout.Regressor(gathered, j), c.row[static_cast<std::size_t>(j + 1)]);
  }
}

// With the dependent alone, the constant is the single regressor and there are no slopes; dropping
// it leaves 0 regressors.
TEST(RegressionRow, ConstantOnlyAndEmptyModels) {
  auto db = MakeNamedDatabase();
  auto spec = std::make_unique<ModelSpec>(db.get());
  spec->ModelVariables.Add(0);
  RegressionLayout layout = RegressionLayout::Of(*spec);
  EXPECT_EQ(layout.regressors, 1);
  EXPECT_EQ(layout.SlopeCount(), 0);
  spec->NoConstant = 1;
  layout = RegressionLayout::Of(*spec);
  EXPECT_EQ(layout.regressors, 0);
}

// Without a constant the labels shift down by one, and SES shows its name because its label is
// empty.
TEST(ParameterLabels, ConstantThenDisplayNamesCutTo255) {
  auto db = MakeNamedDatabase();
  auto with = MakeSpec(*db, true);
  EXPECT_EQ(RegressionParameterLabel(*with, 0), "Constant");
  EXPECT_EQ(RegressionParameterLabel(*with, 1), "Age in years");
  EXPECT_EQ(RegressionParameterLabel(*with, 2), "SES");
  EXPECT_EQ(RegressionParameterLabel(*with, 3), std::string(255, 'L'));
  auto without = MakeSpec(*db, false);
  EXPECT_EQ(RegressionParameterLabel(*without, 0), "Age in years");
  EXPECT_EQ(RegressionParameterLabel(*without, 1), "SES");
  EXPECT_EQ(DependentDisplayName(*without), "Outcome");
}

// The inserted text itself contains a percent sign and %s, which must come through unchanged.
TEST(ProcedureTexts, FillTextNeverReadsTheTextAsAForm) {
  EXPECT_EQ(FillText("Dependent Variable: %s", "100% of %s"), "Dependent Variable: 100% of %s");
  EXPECT_EQ(FillText("no form", "x"), "no form");
}

}  // namespace
}  // namespace qv
