#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/MatrixMessages.h"
#include "procedures/design/GenMultinomialLogitModel.h"
#include "procedures/design/LogitModel.h"
#include "procedures/design/OrderedProbitModel.h"
#include "procedures/design/ProbitModel.h"
#include "procedures/design/ReplicatedRegressionModels.h"
#include "procedures/design/tests/OutcomeProcedures.h"
#include "procedures/design/tests/ReplicatedFixtures.h"
#include "tests/support/DesignFixture.h"
#include "tests/support/FactoryRegistration.h"

namespace qv {
namespace {

using test::Procedure;
using test::ProcedureName;

// Predictors of the procedure sample (X1 is labelled "Hours of study") and variables
// made from them, each a linear combination of others by construction.
struct Shape {
  const char* name;
  std::vector<std::string> predictors;  // in model order, after the constant
  std::string collinear;                // the parameters the failure names
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      // TWICE = 2 X1.
      {"multiple", {"X1", "TWICE"}, "Hours of study, TWICE"},
      // SUM = X1 + X3; X2 takes no part.
      {"sum", {"X1", "X2", "X3", "SUM"}, "Hours of study, X3, SUM"},
      // FIVE = 5: a multiple of the constant.
      {"constant", {"X1", "FIVE"}, "Constant, FIVE"},
      // ZERO carries no information at all.
      {"zero", {"ZERO", "X1"}, "ZERO"},
  };
  return shapes;
}

struct Case {
  Procedure procedure;
  Shape shape;
};
void PrintTo(const Case& c, std::ostream* out) { *out << ProcedureName(c.procedure) << "_" << c.shape.name; }

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (Procedure p : {Procedure::kLogit, Procedure::kProbit, Procedure::kOrderedProbit, Procedure::kMultinomial}) {
    for (const Shape& s : Shapes()) cases.push_back({p, s});
  }
  return cases;
}

// The procedure sample with the made variables and a dependent for each procedure: B
// for the binary links, Y cut into 0, 1, 2 for the ordered probit, the same plus one
// (categories 1, 2, 3; 1 the reference) for the multinomial logit.
struct Sample {
  std::unique_ptr<CEADDatabase> db = test::MakeProcedureDatabase();
  int ordered = -1;
  int nominal = -1;

  Sample() {
    auto value = [this](int v) { return [this, v](std::int64_t r) { return db->GetValue(r, v); }; };
    auto x1 = value(test::kX1Var);
    auto x3 = value(test::kX3Var);
    test::AddDerivedVariable(*db, "TWICE", [&](std::int64_t r) { return 2.0 * x1(r); });
    test::AddDerivedVariable(*db, "SUM", [&](std::int64_t r) { return x1(r) + x3(r); });
    test::AddDerivedVariable(*db, "FIVE", [](std::int64_t) { return 5.0; });
    test::AddDerivedVariable(*db, "ZERO", [](std::int64_t) { return 0.0; });
    auto band = [this](std::int64_t r) {
      const double y = db->GetValue(r, test::kYVar);
      return y < 2.2 ? 0.0 : y < 3.0 ? 1.0 : 2.0;
    };
    ordered = test::AddDerivedVariable(*db, "BAND", band);
    nominal = test::AddDerivedVariable(*db, "TRACK", [&](std::int64_t r) { return band(r) + 1.0; });
  }

  int Find(const std::string& name) const { return db->FindVariable(name); }
};

class CollinearPredictors : public ::testing::TestWithParam<Case> {};

TEST_P(CollinearPredictors, FailTheRunNamingThePredictors) {
  const Case& c = GetParam();
  Sample sample;
  int dependent = test::kBVar;
  if (c.procedure == Procedure::kOrderedProbit) dependent = sample.ordered;
  if (c.procedure == Procedure::kMultinomial) dependent = sample.nominal;
  std::vector<int> predictors;
  for (const std::string& name : c.shape.predictors) {
    predictors.push_back(sample.Find(name));
    ASSERT_GE(predictors.back(), 0) << name;
  }
  auto spec = test::MakeProcedureSpec(*sample.db, dependent, test::Design::kFull, predictors);
  std::unique_ptr<StatModel> model;
  std::string expected = c.shape.collinear;
  switch (c.procedure) {
    case Procedure::kLogit:
      model = std::make_unique<LogitModel>(std::move(spec));
      break;
    case Procedure::kProbit:
      model = std::make_unique<ProbitModel>(std::move(spec));
      break;
    case Procedure::kOrderedProbit:
      model = std::make_unique<OrderedProbitModel>(std::move(spec));
      break;
    case Procedure::kMultinomial: {
      model = std::make_unique<GenMultinomialLogitModel>(std::move(spec));
      // The parameters of the first category's block, named after it as the table
      // names them.
      const std::string category = sample.db->FormatValue(dependent, 2.0) + ": ";
      expected.clear();
      std::string rest = c.shape.collinear;
      for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t comma = rest.find(", ", at);
        if (!expected.empty()) expected += ", ";
        expected += category + rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? comma : comma + 2;
      }
      break;
    }
  }
  EXPECT_NE(model->Run(), 0);
  EXPECT_TRUE(model->IsFailed());
  EXPECT_EQ(model->GetRunState(), 1);
  EXPECT_FALSE(model->IsConverged());
  EXPECT_EQ(test::TakeStatusText(*model),
            std::string(matrix_messages::kGaussJordanSingular2) + ". These predictors are collinear: " + expected);
}

INSTANTIATE_TEST_SUITE_P(Procedures, CollinearPredictors, ::testing::ValuesIn(Cases()), [](const auto& info) {
  return std::string(ProcedureName(info.param.procedure)) + "_" + info.param.shape.name;
});

// Predictors that are nearly but not exactly collinear still have their maximum: the
// check leaves them alone.
TEST(CollinearPredictorsCheck, NearlyCollinearPredictorsAreFitted) {
  Sample sample;
  const int x1 = test::kX1Var;
  const int x3 = test::kX3Var;
  // X1 plus a ten-thousandth of X3: the two share almost all their length, not all of it.
  const int near = test::AddDerivedVariable(*sample.db, "NEAR", [&](std::int64_t r) {
    return sample.db->GetValue(r, x1) + 1e-4 * sample.db->GetValue(r, x3);
  });
  LogitModel model(test::MakeProcedureSpec(*sample.db, test::kBVar, test::Design::kFull, {x1, near}));
  ASSERT_EQ(model.Run(), 0) << test::TakeStatusText(model);
  EXPECT_TRUE(model.IsConverged());
}

// The replicated logit fits the ordinary logit per weight: its run fails with the same
// text.
std::unique_ptr<qvBaseModel> BuildInner(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status) {
  if (spec->TypeCode == logit_texts::kTypeCode) return std::make_unique<LogitModel>(std::move(spec), status);
  return nullptr;
}

TEST(CollinearPredictorsReplicated, FailTheRunNamingThePredictors) {
  test::FactoryRegistration registration(&BuildInner);
  auto db = test::MakeReplicatedDatabase();
  const int twice = test::AddDerivedVariable(*db, "TWICE", [&](std::int64_t r) {
    return 2.0 * db->GetValue(r, test::kRXVar);
  });
  double sum = 0.0;
  for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) sum += db->GetValue(r, test::kRYVar);
  const double mean = sum / static_cast<double>(db->GetRecordCount());
  const int success = test::AddDerivedVariable(*db, "HIGH", [&](std::int64_t r) {
    return db->GetValue(r, test::kRYVar) > mean ? 1.0 : 0.0;
  });
  ReplicatedLogitModel model(test::MakeReplicatedSpec(*db, 0, {success}, {test::kRXVar, twice}, test::kRjFirst,
                                                      replication_texts::kMethodJk2, true));
  EXPECT_NE(model.Run(), 0);
  EXPECT_TRUE(model.IsFailed());
  EXPECT_EQ(test::TakeStatusText(model), std::string(matrix_messages::kGaussJordanSingular2) +
                                             ". These predictors are collinear: Reading score, TWICE");
}

}  // namespace
}  // namespace qv
