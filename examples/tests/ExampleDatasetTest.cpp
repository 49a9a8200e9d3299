// The shipped example dataset: the generator makes it again byte for byte, and it holds
// the sample design and the booklet rotation the example's analyses rely on.
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/items/Subtest.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestData.h"

namespace qv {
namespace {

const std::filesystem::path kShipped = "examples/assessment.qv";

TEST(ExampleDataset, GeneratorMakesTheShippedFileAgain) {
  test::ScratchFolder folder("qv-example");
  const std::filesystem::path made = folder.path() / "made.qv";
  const std::string command = std::string(QV_MAKE_EXAMPLE_PATH) + " '" + made.string() + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(test::ReadFileBytes(made), test::ReadFileBytes(test::SourceDir() / kShipped))
      << "regenerate with: qv_make_example examples/assessment.qv";
}

TEST(ExampleDataset, HoldsTheDesignAndTheBookletRotation) {
  DatasetOpenResult opened = OpenDatasetFile(test::SourceDir() / kShipped, CEADDatabase::kDefaultReserve);
  ASSERT_NE(opened.database, nullptr) << opened.message;
  CEADDatabase& db = *opened.database;
  ASSERT_EQ(db.GetRecordCount(), 3000);

  const CSubtest* subtest = db.FindSubtestByName("Literacy");
  ASSERT_NE(subtest, nullptr);
  ASSERT_EQ(subtest->GetItems().size(), 24u);

  const auto column = [&](const char* name) { return db.GetMetadata().FindVariable(name); };
  const int stratum = column("STRATUM"), school = column("SCHOOL"), weight = column("WT"),
            booklet = column("BOOKLET");
  ASSERT_GE(stratum, 0);
  ASSERT_GE(school, 0);
  ASSERT_GE(weight, 0);
  ASSERT_GE(booklet, 0);
  std::set<double> strata, schools;
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) {
    strata.insert(db.GetValue(r, stratum));
    schools.insert(db.GetValue(r, school));
    EXPECT_GT(db.GetValue(r, weight), 0.0);
    // Each booklet holds two of the three blocks of eight items: sixteen items are given
    // (answered or omitted) and eight are missing.
    int given = 0;
    for (const int item : subtest->GetItems()) given += db.GetValue(r, item) == kMissingValue ? 0 : 1;
    EXPECT_EQ(given, 16) << "record " << r;
  }
  EXPECT_EQ(strata.size(), 50u);
  EXPECT_EQ(schools.size(), 100u);
}

}  // namespace
}  // namespace qv
