/*
 * Checks that a specification's type code selects the right procedure class and that the built
 * procedure can be run. The fixture registers the application's factory before a test, and Build
 * then sends a sample specification with a chosen code through ModelFactory, which answers null
 * when it has nothing for that code. One test walks a range of codes and inspects the class behind
 * the returned base pointer. Two others execute regression, logit and probit models, with their
 * own status block or a shared one, to see where messages go and how a cancel gets in. The last
 * one empties the registration and expects nothing to be built.
 */
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/ProcedureFactory.h"
#include "estimation/run/BaseModel.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/spec/ModelSpec.h"
#include "procedures/composite/MmlCompositeMeansModel.h"
#include "procedures/composite/MmlCompositeMeansSepVarModel.h"
#include "procedures/composite/MmlCompositeRegressionModel.h"
#include "procedures/composite/TirnTableModel.h"
#include "procedures/composite/TirnTableSummaryModel.h"
#include "procedures/composite/VeskTableModel.h"
#include "procedures/design/GenMantelHaenszelModel.h"
#include "procedures/design/GenMultinomialLogitModel.h"
#include "procedures/design/LogitModel.h"
#include "procedures/design/OrderedProbitModel.h"
#include "procedures/design/ProbitModel.h"
#include "procedures/design/RandomEffectsRegression.h"
#include "procedures/design/RegressionModel.h"
#include "procedures/design/ReplicatedDescriptivesModel.h"
#include "procedures/design/ReplicatedFreqsModel.h"
#include "procedures/design/ReplicatedRegressionModels.h"
#include "procedures/design/RobustDescriptivesModel.h"
#include "procedures/design/RobustPercentilesModel.h"
#include "procedures/mml/MmlMeansModel.h"
#include "procedures/mml/MmlNominalTableModel.h"
#include "procedures/mml/MmlOrdinalTableModel.h"
#include "procedures/mml/MmlProbitLatentIndepModel.h"
#include "procedures/mml/MmlRegLatentIndepModel.h"
#include "procedures/mml/MmlRegressionModel.h"
#include "procedures/mml/MmlTableSepVarModel.h"
#include "procedures/mml/NpMmlMeansModel.h"
#include "procedures/pv/PvMeansModel.h"
#include "procedures/pv/PvRegressionModel.h"
#include "tests/support/DesignFixture.h"

namespace qv {
namespace {

using test::MakeProcedureDatabase;
using test::MakeProcedureSpec;

// Takes the registration back after each test, so no other test sees it.
class ProcedureFactoryTest : public ::testing::Test {
 protected:
  // The registration belongs to ModelFactory as a whole, not to one instance: Build makes a
  // temporary ModelFactory for a call and still finds what was registered here.
  void SetUp() override { RegisterProcedureFactory(); }
  void TearDown() override { ModelFactory::Register({}); }

  // The specification is moved into the factory, so the caller keeps nothing but the returned
  // model, which may be null. A null status asks for a procedure with its own status block;
  // otherwise the block must outlive the model, because the procedure refers to it rather than
  // copying it.
  std::unique_ptr<qvBaseModel> Build(CEADDatabase& db, int code, int dependent, RunStatusBlock* status) {
    auto spec = MakeProcedureSpec(db, dependent);
    // The code is set after the sample specification is made, so the same specification serves for
    // any code. The cast narrows to 16 bits, which the codes used here, -3 to 60, fit.
    spec->TypeCode = static_cast<std::int16_t>(code);
    return ModelFactory().CreateModelForSpec(std::move(spec), status);
  }
};

TEST_F(ProcedureFactoryTest, BuiltCodesMakeTheirProceduresAndEveryOtherCodeNothing) {
  auto db = MakeProcedureDatabase();
  // Adding a procedure to the factory means adding its code here too; otherwise the loop below
  // expects null for it and fails.
  const std::set<int> built = {1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25, 26, 27, 43, 44, 45, 46, 47, 48, 49, 51, 52};
  // The range runs past both ends of the built codes, so negative codes, 0 and 53 to 60 are tried,
  // as well as gaps such as 4, 8, 24 and 50.
  for (int code = -3; code <= 60; ++code) {
    SCOPED_TRACE(code);
    // The same dependent variable does for all codes, since the models are built here but not run.
    auto model = Build(*db, code, test::kYVar, nullptr);
    if (built.count(code) == 0) {
      EXPECT_EQ(model, nullptr);
      continue;
    }
    // A fatal check, because the lines below dereference the model; a failure ends the whole test,
    // and later codes are not tried.
    ASSERT_NE(model, nullptr);
    // The specification is reached through StatModel, so a built procedure must derive from it as
    // well as from the base class the factory returns.
    auto* stat = dynamic_cast<StatModel*>(model.get());
    ASSERT_NE(stat, nullptr);
    // The procedure records its own code in the specification it took over (MML means
    // built for 11 records 13).
    EXPECT_EQ(stat->GetModelSpec()->TypeCode, code == 11 ? 13 : code);
    // A dynamic_cast also succeeds for classes derived from its target. Where that could hide a
    // mix-up, a case adds a check that a second, related class is not what was built. A code
    // without a case, such as 20, gets just the checks above.
    switch (code) {
      case 1:
        EXPECT_NE(dynamic_cast<MmlRegressionModel*>(model.get()), nullptr);
        break;
      case 9:
        EXPECT_NE(dynamic_cast<ProbitModel*>(model.get()), nullptr);
        break;
      case 46:
        EXPECT_NE(dynamic_cast<MmlRegLatentIndepModel*>(model.get()), nullptr);
        break;
      case 47:
        EXPECT_NE(dynamic_cast<MmlProbitLatentIndepModel*>(model.get()), nullptr);
        break;
      case 12:
        EXPECT_NE(dynamic_cast<RegressionModel*>(model.get()), nullptr);
        break;
      case 21:
        EXPECT_NE(dynamic_cast<LogitModel*>(model.get()), nullptr);
        break;
      case 16:
        EXPECT_NE(dynamic_cast<ReplicatedDescriptivesModel*>(model.get()), nullptr);
        break;
      case 26:
        EXPECT_NE(dynamic_cast<ReplicatedFreqsModel*>(model.get()), nullptr);
        break;
      case 15:
        EXPECT_NE(dynamic_cast<ReplicatedRegressionModel*>(model.get()), nullptr);
        break;
      case 17:
        EXPECT_NE(dynamic_cast<ReplicatedProbitModel*>(model.get()), nullptr);
        break;
      case 44:
        EXPECT_NE(dynamic_cast<ReplicatedLogitModel*>(model.get()), nullptr);
        break;
      case 45:
        EXPECT_NE(dynamic_cast<ReplicatedMNLogitModel*>(model.get()), nullptr);
        break;
      case 18:
        EXPECT_NE(dynamic_cast<PvMeansModel*>(model.get()), nullptr);
        break;
      case 19:
        EXPECT_NE(dynamic_cast<PvRegressionModel*>(model.get()), nullptr);
        break;
      case 51:
        EXPECT_NE(dynamic_cast<RandomEffectsRegression*>(model.get()), nullptr);
        break;
      case 52:
        // Its own code, so a copied ordered probit comes back as one, not as a probit.
        EXPECT_NE(dynamic_cast<OrderedProbitModel*>(model.get()), nullptr);
        break;
      case 11:
      case 13:
        EXPECT_NE(dynamic_cast<MmlMeansModel*>(model.get()), nullptr);
        // Separates codes 11 and 13 from 23, which must give the class that is ruled out here.
        EXPECT_EQ(dynamic_cast<MmlTableSepVarModel*>(model.get()), nullptr);
        break;
      case 23:
        EXPECT_NE(dynamic_cast<MmlTableSepVarModel*>(model.get()), nullptr);
        break;
      case 2:
        EXPECT_NE(dynamic_cast<MmlOrdinalTableModel*>(model.get()), nullptr);
        break;
      case 3:
        // Fatal, because the next line dereferences the result of the same cast.
        ASSERT_NE(dynamic_cast<MmlNominalTableModel*>(model.get()), nullptr);
        EXPECT_EQ(dynamic_cast<MmlNominalTableModel*>(model.get())->InnerGridSize(), 21);
        break;
      case 5:
        EXPECT_NE(dynamic_cast<MmlCompositeRegressionModel*>(model.get()), nullptr);
        break;
      case 14:
        EXPECT_NE(dynamic_cast<MmlCompositeMeansModel*>(model.get()), nullptr);
        EXPECT_EQ(dynamic_cast<MmlCompositeMeansSepVarModel*>(model.get()), nullptr);
        break;
      case 25:
        EXPECT_NE(dynamic_cast<MmlCompositeMeansSepVarModel*>(model.get()), nullptr);
        break;
      case 6:
        EXPECT_NE(dynamic_cast<VeskTableModel*>(model.get()), nullptr);
        EXPECT_EQ(dynamic_cast<TirnTableModel*>(model.get()), nullptr);
        // Build passed a null status, so the procedure has to bring its own block.
        EXPECT_TRUE(model->OwnsStatusBlock());
        break;
      case 10:
        EXPECT_NE(dynamic_cast<TirnTableModel*>(model.get()), nullptr);
        EXPECT_EQ(dynamic_cast<TirnTableSummaryModel*>(model.get()), nullptr);
        EXPECT_TRUE(model->OwnsStatusBlock());
        break;
      case 49:
        EXPECT_NE(dynamic_cast<TirnTableSummaryModel*>(model.get()), nullptr);
        EXPECT_TRUE(model->OwnsStatusBlock());
        break;
      case 27:
        EXPECT_NE(dynamic_cast<GenMultinomialLogitModel*>(model.get()), nullptr);
        break;
      case 43:
        EXPECT_NE(dynamic_cast<GenMantelHaenszelModel*>(model.get()), nullptr);
        break;
      case 7:
        EXPECT_NE(dynamic_cast<RobustDescriptivesModel*>(model.get()), nullptr);
        break;
      case 22:
        EXPECT_NE(dynamic_cast<RobustPercentilesModel*>(model.get()), nullptr);
        break;
      case 48:
        EXPECT_NE(dynamic_cast<NpMmlMeansModel*>(model.get()), nullptr);
        // Built from the specification alone: its own status block, whatever was passed.
        EXPECT_TRUE(model->OwnsStatusBlock());
        break;
    }
  }
}

// Runs three codes twice, once with a null status and once with a caller's block, and expects the
// same results both ways.
TEST_F(ProcedureFactoryTest, ProceduresRunByTypeCodeWithAndWithoutAStatusBlock) {
  auto db = MakeProcedureDatabase();
  struct Case {
    int code;
    int dependent;
    const char* longName;
  };
  // Regression gets kYVar as its dependent variable, logit and probit get kBVar. The long name is
  // expected both as the model's title and in the first cell of its result table.
  for (const Case& c : {Case{12, test::kYVar, "Regression"}, Case{21, test::kBVar, "Logit"},
                        Case{9, test::kBVar, "Probit"}}) {
    for (bool shared : {false, true}) {
      SCOPED_TRACE(std::string(c.longName) + (shared ? " with a shared status block" : " with its own block"));
      // Declared before the model, so it is destroyed after it; the model may still refer to the
      // block until then.
      RunStatusBlock block;
      auto model = Build(*db, c.code, c.dependent, shared ? &block : nullptr);
      ASSERT_NE(model, nullptr);
      // Compares addresses, not contents. With sharing the model must hand back this very block
      // and not own it; without sharing both answers flip.
      EXPECT_EQ(&model->GetStatusBlock() == &block, shared);
      EXPECT_EQ(model->OwnsStatusBlock(), !shared);
      EXPECT_EQ(ExecuteProcedure(*model), 0);
      // The run state is 1 after a cancelled run as well, as the next test shows, so HasResults is
      // what tells a completed run from a cancelled one.
      EXPECT_EQ(model->GetRunState(), 1);
      EXPECT_TRUE(model->HasResults());
      EXPECT_EQ(model->GetTitle(), c.longName);
      // The result table names the procedure and lists its four parameters.
      Table& table = model->GetResultTable();
      EXPECT_EQ(table.GetRow(0).GetCell(0)->GetText(), c.longName);
      EXPECT_EQ(table.GetRow(4).GetCell(0)->GetText(), "Constant");
      EXPECT_EQ(table.GetRow(7).GetCell(0)->GetText(), "X3");
      if (shared) {
        // The run's messages went to the shared block.
        std::string text;
        // The return value shows that something was reported; the text itself is not compared.
        EXPECT_NE(block.TakeStatus(text), 0);
      }
    }
  }
}

TEST_F(ProcedureFactoryTest, CancelThroughASharedBlockReachesTheProcedure) {
  auto db = MakeProcedureDatabase();
  RunStatusBlock block;
  // The cancel is set once, before any model exists, and must stop all three runs below. A run
  // that cleared it would let the next one finish and return 0 instead of 2.
  block.SetStatus("Canceled by user", 1);
  for (int code : {9, 12, 21}) {
    auto model = Build(*db, code, code == 12 ? test::kYVar : test::kBVar, &block);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(ExecuteProcedure(*model), 2);
    EXPECT_EQ(model->GetRunState(), 1);
    EXPECT_FALSE(model->HasResults());
  }
}

// SetUp has already registered the factory, so the test must empty the registration itself. Code
// 12 is one that is built when the registration is in place, so the null result comes from its
// absence.
TEST_F(ProcedureFactoryTest, WithoutRegistrationNothingIsBuilt) {
  ModelFactory::Register({});
  auto db = MakeProcedureDatabase();
  EXPECT_EQ(Build(*db, 12, test::kYVar, nullptr), nullptr);
}

}  // namespace
}  // namespace qv
