#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "estimation/run/MmlKernel.h"
#include "procedures/mml/MmlRegressionModel.h"
#include "procedures/mml/tests/MmlRegressionFixture.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/rules/data/PlausibleValuesRules.h"

namespace qv {
namespace {

using Fields = PlausibleValuesRules::Fields;
using Outcome = PlausibleValuesRules::Outcome;

constexpr double kMissing = MmlKernel::kMissing;

// A completed MML regression of the Rasch items of "Reading, Rasch" on X1 and X2.
struct CompletedRun {
  std::unique_ptr<CEADDatabase> db = test::LoadMmlDataset("rasch.dct");
  std::unique_ptr<MmlRegressionModel> run;
  CompletedRun() {
    run = std::make_unique<MmlRegressionModel>(test::MakeMmlRegressionSpec(*db, {21, -5.0, 10.0}, false));
    EXPECT_EQ(run->Run(), 0) << test::StatusText(*run);
  }
  std::vector<std::uint8_t> Bytes() {
    std::vector<std::uint8_t> bytes;
    SaveDataset(*db, bytes);
    return bytes;
  }
  std::vector<double> Column(const std::string& name) {
    const int v = db->FindVariable(name);
    EXPECT_GE(v, 0) << name;
    std::vector<double> out;
    if (v < 0) return out;
    for (std::int64_t r = 0; r < db->GetRecordCount(); ++r) out.push_back(db->GetValue(r, v));
    return out;
  }
};

Fields Typed(const std::string& root, const std::string& count, const std::string& seed) {
  Fields f;
  f.rootName = root;
  f.count = count;
  f.seed = seed;
  return f;
}

TEST(PlausibleValuesRules, StartsFromTheRunAndTheGivenSeed) {
  CompletedRun c;
  test::ShellPrompter prompter;
  PlausibleValuesRules rules(*c.run, prompter, 1700000000u);
  EXPECT_EQ(rules.Description(), "Reading, Rasch");
  EXPECT_EQ(rules.StartFields().rootName, "plsvals");
  EXPECT_EQ(rules.StartFields().count, "0");
  EXPECT_EQ(rules.StartFields().label, "Plausible Value");
  EXPECT_EQ(rules.StartFields().seed, "1700000000");
}

// OK at once fails the count's range check (the count starts at 0); a refused field
// leaves the dataset byte for byte as it was.
TEST(PlausibleValuesRules, RefusedFieldsChangeNothing) {
  struct Case {
    Fields fields;
    std::string message;
  };
  CompletedRun c;
  test::ShellPrompter prompter;
  PlausibleValuesRules rules(*c.run, prompter, 42u);
  const std::vector<Case> cases = {
      {rules.StartFields(), "Please enter an integer between 1 and 50."},
      {Typed("pv", "51", "1"), "Please enter an integer between 1 and 50."},
      {Typed("pv", "5", "-1"), "Please enter a positive integer."},
      {Typed("pv", "5", "4294967296"), "Please enter a positive integer."},
      {Typed("pv", "5", "seed"), "Please enter a positive integer."},
      {Typed("   ", "5", "7"), "You must supply a variable name"},
  };
  const std::vector<std::uint8_t> before = c.Bytes();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    prompter.messages.clear();
    EXPECT_EQ(rules.Accept(k.fields), Outcome::kStay);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{k.message});
  }
  EXPECT_EQ(c.Bytes(), before);
}

// The same seed gives the same values, draw after draw; another seed other values.
TEST(PlausibleValuesRules, OneSeedAlwaysGivesTheSameValues) {
  CompletedRun c;
  test::ShellPrompter prompter;
  PlausibleValuesRules rules(*c.run, prompter, 0u);
  ASSERT_EQ(rules.Accept(Typed("pv", "2", "4294967295")), Outcome::kGenerated);
  ASSERT_EQ(rules.Accept(Typed("pv", "2", "4294967295")), Outcome::kGenerated);
  ASSERT_EQ(rules.Accept(Typed("pv", "1", "4294967294")), Outcome::kGenerated);
  EXPECT_TRUE(prompter.messages.empty());
  // The root names the values PV, PV0, then PV1, PV2, then PV3.
  const std::vector<double> first = c.Column("PV");
  EXPECT_EQ(first.size(), 400u);
  EXPECT_EQ(c.Column("PV1"), first);
  EXPECT_EQ(c.Column("PV2"), c.Column("PV0"));
  EXPECT_NE(c.Column("PV0"), first);
  EXPECT_NE(c.Column("PV3"), first);
  for (double v : first) EXPECT_NE(v, kMissing);
  const int pv = c.db->FindVariable("PV");
  EXPECT_EQ(c.db->GetVariable(pv)->GetLabel().rfind("Plausible Value", 0), 0u) << c.db->GetVariable(pv)->GetLabel();

  // A second dataset and run, with the same seed, draws the same values again.
  CompletedRun d;
  PlausibleValuesRules other(*d.run, prompter, 0u);
  ASSERT_EQ(other.Accept(Typed("pv", "2", "4294967295")), Outcome::kGenerated);
  EXPECT_EQ(d.Column("PV"), first);
}

// A record whose posterior cannot be formed (X1 missing) gets missing values; the
// others get values, and the very values they get when that record is complete.
TEST(PlausibleValuesRules, RecordsWithoutAPosteriorGetMissingValues) {
  CompletedRun complete;
  CompletedRun gap;
  constexpr int kRecord = 17;
  gap.db->SetValue(kRecord, gap.db->FindVariable("X1"), kMissing);
  test::ShellPrompter prompter;
  for (CompletedRun* c : {&complete, &gap}) {
    PlausibleValuesRules rules(*c->run, prompter, 0u);
    ASSERT_EQ(rules.Accept(Typed("pv", "3", "2024")), Outcome::kGenerated);
  }
  for (const std::string name : {"PV", "PV0", "PV1"}) {
    SCOPED_TRACE(name);
    const std::vector<double> a = complete.Column(name);
    const std::vector<double> b = gap.Column(name);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t r = 0; r < a.size(); ++r) {
      if (r == kRecord) {
        EXPECT_EQ(b[r], kMissing);
        EXPECT_NE(a[r], kMissing);
      } else {
        EXPECT_EQ(b[r], a[r]) << r;
      }
    }
  }
}

// Without room for the values the message says so and the dialog closes; no value
// variable is added.
TEST(PlausibleValuesRules, NoRoomIsSaid) {
  CompletedRun c;
  while (c.db->GetFreeDoubleSlots() > 2) {
    ASSERT_GE(c.db->AddNewVariable(c.db->MakeUniqueVariableName("FILL"), "", 'D', 0, true), 0);
  }
  const std::vector<std::uint8_t> before = c.Bytes();
  test::ShellPrompter prompter;
  PlausibleValuesRules rules(*c.run, prompter, 5u);
  EXPECT_EQ(rules.Accept(Typed("pv", "5", "5")), Outcome::kNoRoom);
  EXPECT_EQ(prompter.messages, std::vector<std::string>{"Not enough room in the database.  Save and reopen the "
                                                        "database.  Make sure that the new variable reserve is "
                                                        "sufficient."});
  EXPECT_LT(c.db->FindVariable("PV"), 0);
  EXPECT_EQ(c.Bytes(), before);
}

}  // namespace
}  // namespace qv
