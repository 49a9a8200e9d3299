#include "platform/ClassRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

// Two small hierarchies with roots of their own.
class Shape : public CObject {
 public:
  static const RuntimeClass kRuntimeClass;
  const RuntimeClass& GetRuntimeClass() const override { return kRuntimeClass; }
  virtual int Corners() const { return 0; }
};
class Square : public Shape {
 public:
  static const RuntimeClass kRuntimeClass;
  const RuntimeClass& GetRuntimeClass() const override { return kRuntimeClass; }
  int Corners() const override { return 4; }
};
struct Record {
  virtual ~Record() = default;
  static const RuntimeClass kRuntimeClass;
  int value = 7;
};

constinit const RuntimeClass Shape::kRuntimeClass{"TestShape", 0, nullptr};
constinit const RuntimeClass Square::kRuntimeClass{"TestSquare", 0, &Shape::kRuntimeClass};
constinit const RuntimeClass Record::kRuntimeClass{"TestRecord", 0, nullptr};
constinit const RuntimeClass kSquareAgain{"TestSquare", 1, nullptr};
constinit const RuntimeClass kUnnamed{"", 0, nullptr};

TEST(ClassRegistry, CreatesRegisteredClassesByName) {
  ASSERT_TRUE((ClassRegistry::RegisterClass<Shape, CObject>()));
  ASSERT_TRUE((ClassRegistry::RegisterClass<Square, CObject>()));
  ASSERT_TRUE((ClassRegistry::RegisterClass<Record, Record>()));

  const auto square = ClassRegistry::CreateObject<CObject>("TestSquare");
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(&square->GetRuntimeClass(), &Square::kRuntimeClass);
  EXPECT_EQ(dynamic_cast<Shape&>(*square).Corners(), 4);
  EXPECT_TRUE(square->IsKindOf(Shape::kRuntimeClass));
  EXPECT_FALSE(ClassRegistry::CreateObject<CObject>("TestShape")->IsKindOf(Square::kRuntimeClass));
  EXPECT_EQ(ClassRegistry::CreateObject<Record>("TestRecord")->value, 7);
  EXPECT_EQ(ClassRegistry::FindClass("TestSquare"), &Square::kRuntimeClass);

  // Unknown names, names of another case, and names of another root make nothing.
  EXPECT_EQ(ClassRegistry::CreateObject<CObject>("TestCircle"), nullptr);
  EXPECT_EQ(ClassRegistry::CreateObject<CObject>("testsquare"), nullptr);
  EXPECT_EQ(ClassRegistry::CreateObject<CObject>("TestRecord"), nullptr);
  EXPECT_EQ(ClassRegistry::CreateObject<Record>("TestSquare"), nullptr);
  EXPECT_EQ(ClassRegistry::FindClass("TestCircle"), nullptr);

  // A name is registered once; the first class keeps it.
  EXPECT_FALSE((ClassRegistry::Register<CObject>(
      kSquareAgain, []() -> std::unique_ptr<CObject> { return std::make_unique<Shape>(); })));
  EXPECT_EQ(ClassRegistry::FindClass("TestSquare"), &Square::kRuntimeClass);
  EXPECT_FALSE((ClassRegistry::Register<CObject>(kUnnamed, nullptr)));
  EXPECT_FALSE((ClassRegistry::Register<CObject>(
      kUnnamed, []() -> std::unique_ptr<CObject> { return std::make_unique<Shape>(); })));
}

TEST(ClassRegistry, LooksUpFromManyThreads) {
  ClassRegistry::RegisterClass<Square, CObject>();  // already there, or now
  std::vector<std::thread> threads;
  std::vector<int> corners(8, 0);
  for (std::size_t t = 0; t < corners.size(); ++t) {
    threads.emplace_back([&corners, t] {
      for (int i = 0; i < 200; ++i) {
        const auto s = ClassRegistry::CreateObject<CObject>("TestSquare");
        corners[t] += s ? dynamic_cast<Shape&>(*s).Corners() : 0;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const int c : corners) EXPECT_EQ(c, 800);
}

TEST(RuntimeClass, DerivationFollowsTheBaseChain) {
  EXPECT_TRUE(Square::kRuntimeClass.IsDerivedFrom(Square::kRuntimeClass));
  EXPECT_TRUE(Square::kRuntimeClass.IsDerivedFrom(Shape::kRuntimeClass));
  EXPECT_FALSE(Shape::kRuntimeClass.IsDerivedFrom(Square::kRuntimeClass));
  EXPECT_FALSE(Square::kRuntimeClass.IsDerivedFrom(Record::kRuntimeClass));
}

}  // namespace
}  // namespace qv
