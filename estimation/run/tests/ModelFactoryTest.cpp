/*
 * Exercises the path from a ModelSpec to a running procedure: a builder is registered, the factory
 * is handed a specification, and it returns what the builder makes or null. The registration is
 * shared by the whole process, since Register and BuildsTypeCode are called without a factory
 * object, so the tests that expect no builder depend on no other test leaving one behind. The
 * tests cover which type codes reach the builder, what is handed to it, and registrations that
 * change while other threads build.
 */
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/run/BaseModel.h"
#include "estimation/run/ModelFactory.h"
#include "estimation/spec/ModelSpec.h"
#include "tests/support/FactoryRegistration.h"

namespace qv {
namespace {

using test::FactoryRegistration;

// A procedure that only holds its specification and status block.
class StubProcedure : public qvBaseModel {
 public:
  // Keeps the very specification object it is handed, so that a test can compare its address
  // later; the status pointer goes to the base as it came, null by default.
  explicit StubProcedure(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr)
      : qvBaseModel(status), spec_(std::move(spec)) {}
  std::int16_t Run() override { return 0; }
  bool GetReady() const override { return false; }
  void ClearReady() override {}
  bool HasResults() const override { return false; }
  std::string GetTitle() const override { return {}; }
  std::string GetShortName() const override { return {}; }
  RunSpec* GetSpec() override { return spec_.get(); }
  OutputChannel* GetOutputChannel() override { return nullptr; }
  void SetOutputChannel(OutputChannel*) override {}
  void BeginRun() override {}

 private:
  std::unique_ptr<ModelSpec> spec_;
};

// The registration says which codes stand for procedures; the factory knows none of its
// own. Registered with the codes of the shell's table (1 to 27 but 4, 8 and 24, 43 to 49,
// 51 and 52), it builds those and nothing else.
TEST(ModelFactory, BuildsOnlyTheCodesOfTheTable) {
  struct Case {
    int code;
    bool built;
  };
  // The codes sit on both sides of each gap and end of the table (3, 4, 5; 23, 24; 27, 28; 42, 43;
  // 49, 50, 51; 52, 53), so a bound that is off by one shows up.
  const Case cases[] = {{-1, false}, {0, false}, {1, true},  {3, true},   {4, false}, {5, true},
                        {8, false},  {9, true},  {23, true}, {24, false}, {27, true}, {28, false},
                        {42, false}, {43, true}, {49, true}, {50, false}, {51, true}, {52, true}, {53, false}};
  std::vector<int> table;
  for (int code = 1; code <= 27; ++code) {
    if (code != 4 && code != 8 && code != 24) table.push_back(code);
  }
  for (int code = 43; code <= 49; ++code) table.push_back(code);
  // Given out of order: the registration sorts them.
  table.insert(table.begin(), {52, 51});
  // Declared before the registration, whose builder holds a reference to it, so that it outlives
  // that builder.
  int calls = 0;
  FactoryRegistration registration(
      [&calls](std::unique_ptr<ModelSpec> spec, RunStatusBlock*) -> std::unique_ptr<qvBaseModel> {
        ++calls;
        return std::make_unique<StubProcedure>(std::move(spec));
      },
      table);
  const ModelFactory factory;
  int expectedCalls = 0;
  for (const Case& c : cases) {
    // Each turn needs a new specification, because the call below moves it away.
    auto spec = std::make_unique<ModelSpec>(nullptr);
    spec->TypeCode = static_cast<std::int16_t>(c.code);
    EXPECT_EQ(factory.CreateModelForSpec(std::move(spec), nullptr) != nullptr, c.built) << c.code;
    // Asking must not run the builder: ten of the cases are built, and the count at the end has to
    // be ten, not twenty.
    EXPECT_EQ(ModelFactory::BuildsTypeCode(c.code), c.built) << c.code;
    if (c.built) ++expectedCalls;
  }
  // Excluded codes never reach the builder.
  EXPECT_EQ(calls, expectedCalls);
}

TEST(ModelFactory, NoCodeIsBuiltWithoutARegistration) {
  for (int code : {-1, 0, 1, 50, 53}) EXPECT_FALSE(ModelFactory::BuildsTypeCode(code)) << code;
}

// A builder registered without codes is offered every code and decides itself; its null
// is the factory's null.
TEST(ModelFactory, ABuilderWithoutCodesIsOfferedEveryCode) {
  std::vector<int> offered;
  FactoryRegistration registration(
      [&offered](std::unique_ptr<ModelSpec> spec, RunStatusBlock*) -> std::unique_ptr<qvBaseModel> {
        // The code is read before the specification is moved into the procedure.
        offered.push_back(spec->TypeCode);
        if (spec->TypeCode != 50) return nullptr;
        return std::make_unique<StubProcedure>(std::move(spec));
      });
  const ModelFactory factory;
  for (int code : {-1, 4, 50, 53}) {
    auto spec = std::make_unique<ModelSpec>(nullptr);
    spec->TypeCode = static_cast<std::int16_t>(code);
    EXPECT_EQ(factory.CreateModelForSpec(std::move(spec), nullptr) != nullptr, code == 50) << code;
    // True even for -1, 4 and 53, where this builder returns null: without a list of codes the
    // answer means that the code is offered, not that a procedure will result.
    EXPECT_TRUE(ModelFactory::BuildsTypeCode(code)) << code;
  }
  EXPECT_EQ(offered, (std::vector<int>{-1, 4, 50, 53}));
}

TEST(ModelFactory, NothingIsBuiltWithoutARegistration) {
  auto spec = std::make_unique<ModelSpec>(nullptr);
  spec->TypeCode = 1;
  EXPECT_EQ(ModelFactory().CreateModelForSpec(std::move(spec), nullptr), nullptr);
}

TEST(ModelFactory, TheBuilderGetsTheSpecificationAndTheStatusBlock) {
  // Outlives the procedure below, which only points at it.
  RunStatusBlock shared;
  FactoryRegistration registration(
      [](std::unique_ptr<ModelSpec> spec, RunStatusBlock* status) -> std::unique_ptr<qvBaseModel> {
        return std::make_unique<StubProcedure>(std::move(spec), status);
      });
  auto spec = std::make_unique<ModelSpec>(nullptr);
  spec->TypeCode = 2;
  // Taken before the move, which leaves spec null; the same address afterwards shows that the
  // object was passed on and not copied.
  ModelSpec* raw = spec.get();
  std::unique_ptr<qvBaseModel> built = ModelFactory().CreateModelForSpec(std::move(spec), &shared);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->GetSpec(), raw);
  EXPECT_EQ(&built->GetStatusBlock(), &shared);
  EXPECT_FALSE(built->OwnsStatusBlock());
}

TEST(ModelFactory, RegistrationWhileOtherThreadsBuild) {
  std::atomic<bool> stop{false};
  // Captures nothing, so several threads can run it at once without sharing state.
  auto builder = [](std::unique_ptr<ModelSpec> spec, RunStatusBlock*) -> std::unique_ptr<qvBaseModel> {
    return std::make_unique<StubProcedure>(std::move(spec));
  };
  FactoryRegistration registration(builder);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      const ModelFactory factory;
      while (!stop.load()) {
        auto spec = std::make_unique<ModelSpec>(nullptr);
        spec->TypeCode = 1;
        // The result is ignored: it is null or a procedure depending on which registration holds
        // at that moment.
        factory.CreateModelForSpec(std::move(spec), nullptr);
      }
    });
  }
  for (int i = 0; i < 200; ++i)
    ModelFactory::Register(i % 2 == 0 ? ModelFactory::Builder() : ModelFactory::Builder(builder));
  stop = true;
  // The threads use stop by reference and must end before it does; joining first also leaves the
  // checks below with no competing calls.
  for (std::thread& t : threads) t.join();
  // The last registration holds: the builder (i = 199), then none.
  auto spec = std::make_unique<ModelSpec>(nullptr);
  spec->TypeCode = 1;
  EXPECT_NE(ModelFactory().CreateModelForSpec(std::move(spec), nullptr), nullptr);
  ModelFactory::Register({});
  spec = std::make_unique<ModelSpec>(nullptr);
  spec->TypeCode = 1;
  EXPECT_EQ(ModelFactory().CreateModelForSpec(std::move(spec), nullptr), nullptr);
}

}  // namespace
}  // namespace qv
