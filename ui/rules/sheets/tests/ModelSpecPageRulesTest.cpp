#include "ui/rules/sheets/ModelSpecPageRules.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/items/Subtest.h"
#include "data/items/Test.h"
#include "data/store/AttributeValue.h"
#include "data/store/PackedIds.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/OutputTestSupport.h"
#include "ui/rules/sheets/tests/PageFixtures.h"

namespace qv {
namespace {

namespace ctl = model_spec_control;
using Rules = ModelSpecPageRules;
using Entries = std::vector<Rules::Entry>;

const std::vector<std::string> kVariables = {"AGE", "SEX", "INCOME", "WT", "STRAT", "PSU", "RW1", "RW2"};
int Index(const std::string& name) {
  for (std::size_t i = 0; i < kVariables.size(); ++i) {
    if (kVariables[i] == name) return static_cast<int>(i);
  }
  return -1;
}

std::int32_t Packed(int test, int subtest) { return static_cast<std::int32_t>(PackId(test, subtest)); }

const std::string kSeveralTests =
    "Warning: You have selected more than one test or subtests from more than one test.\r\n"
    "You will need to set cut scores manually.";

// Eight variables; test 1 "Reading" (cut scores 1.5, -0.5, 0.25) with subtests 1
// "Literary" and 2 "Informational"; test 2 "Math Total" with subtest 1 "Algebra".
struct Page {
  std::unique_ptr<CEADDatabase> db;
  std::unique_ptr<ModelSpec> spec;
  ParamInputSpec launch;
  test::ScriptedPrompter prompter;
  std::unique_ptr<Rules> rules;

  Page() {
    db = test::MakeValueDatabase(kVariables, {{30, 1, 100, 1, 1, 1, 1, 1}});
    test::AddReadingTest(*db, {1.5, -0.5, 0.25});
    test::AddTestWithSubtest(*db, 2, "Math Total", 1, "Algebra");
    spec = std::make_unique<ModelSpec>(db.get());
  }
  Rules& Open() {
    rules = std::make_unique<Rules>(*spec, launch, *db, prompter);
    return *rules;
  }
};

std::vector<std::string> Texts(const Entries& entries) {
  std::vector<std::string> texts;
  for (const auto& e : entries) texts.push_back(e.text);
  return texts;
}

std::vector<int> Items(const IndexList& list) {
  std::vector<int> items;
  for (int i = 0; i < list.GetCount(); ++i) items.push_back(list[i]);
  return items;
}

std::vector<std::string> UnsetLines() {
  return {"Cut 1", "Cut 2", "Cut 3", "Cut 4", "Cut 5", "Cut 6", "Cut 7"};
}

TEST(ModelSpecPageRules, EnteringANameResolvesItForTheListItTargets) {
  struct Case {
    const char* what;
    std::uint32_t dependentWord;
    int control;
    const char* text;
    std::vector<std::string> messages;
    Entries entries;
    bool emptyEdit;
  };
  const std::vector<Case> cases = {
      {"lower case with blanks", 0x05, ctl::kDependentEdit, "  income ", {}, {{"INCOME", Index("INCOME")}}, true},
      {"dropped variable", 0x05, ctl::kDependentList, "sex", {}, {{"SEX", Index("SEX")}}, false},
      {"unknown variable", 0x05, ctl::kDependentEdit, "HEIGHT", {"Variable not found."}, {}, false},
      {"blank text", 0x05, ctl::kDependentEdit, "   ", {}, {}, false},
      {"test on a subtests-only list", 0x25, ctl::kDependentEdit, "reading",
       {"This procedure requires a subtest rather than a test."}, {}, false},
      {"test name ignores blanks and case", 0x15, ctl::kDependentEdit, "MATHTOTAL", {}, {{"Algebra", Packed(2, 1)}}, true},
      // The test's subtest map hands out the later of two keys of a bucket first.
      {"test adds every subtest in map order", 0x15, ctl::kDependentList, "Reading", {},
       {{"Informational", Packed(1, 2)}, {"Literary", Packed(1, 1)}}, false},
      {"subtest by name", 0x25, ctl::kDependentEdit, "informational", {}, {{"Informational", Packed(1, 2)}}, true},
      {"unknown subtest", 0x15, ctl::kDependentEdit, "Geometry", {"Test/Subtest not found."}, {}, false},
      {"variable name on a tests list", 0x15, ctl::kDependentEdit, "AGE", {"Test/Subtest not found."}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    page.launch.DependentList = c.dependentWord;
    Rules& rules = page.Open();
    const Rules::EnterOutcome outcome = rules.EnterName(c.control, c.text);
    EXPECT_TRUE(outcome.known);
    EXPECT_EQ(outcome.emptyEdit, c.emptyEdit);
    EXPECT_EQ(page.prompter.messages, c.messages);
    EXPECT_EQ(rules.Entries(ctl::kDependentList), c.entries);
    EXPECT_EQ(page.spec->SubtestSettings.size(),
              (c.dependentWord & 0x30) != 0 ? c.entries.size() : 0u);
  }
}

TEST(ModelSpecPageRules, AnUnknownControlIsNotHandled) {
  Page page;
  EXPECT_FALSE(page.Open().EnterName(1145, "AGE").known);
  EXPECT_TRUE(page.prompter.messages.empty());
}

TEST(ModelSpecPageRules, ADesignListHoldsTheLastDropAsItIs) {
  Page page;
  Rules& rules = page.Open();
  rules.EnterName(ctl::kWeightList, "RW1");
  rules.EnterName(ctl::kWeightList, "WT");
  rules.EnterName(ctl::kStrataList, "nothing");
  EXPECT_EQ(rules.Entries(ctl::kWeightList), (Entries{{"WT", Index("WT")}}));
  EXPECT_EQ(rules.Entries(ctl::kStrataList), (Entries{{"nothing", -1}}));
  EXPECT_TRUE(page.prompter.messages.empty());
}

TEST(ModelSpecPageRules, TheSameSubtestTwiceOnASeveralEntriesListIsAddedOnce) {
  Page page;
  page.launch.DependentList = 0x15;
  Rules& rules = page.Open();
  rules.EnterName(ctl::kDependentList, "Literary");
  rules.EnterName(ctl::kDependentList, "literary");
  rules.EnterName(ctl::kDependentEdit, "Reading");
  EXPECT_EQ(Texts(rules.Entries(ctl::kDependentList)), (std::vector<std::string>{"Literary", "Informational"}));
  EXPECT_EQ(page.spec->SubtestSettings.size(), 2u);
}

TEST(ModelSpecPageRules, ReplacingTheSubtestOfAOneEntryListDropsItsSettings) {
  Page page;
  page.launch.DependentList = 0x11;
  Rules& rules = page.Open();
  rules.EnterName(ctl::kDependentList, "Literary");
  rules.EnterName(ctl::kDependentList, "Algebra");
  EXPECT_EQ(rules.Entries(ctl::kDependentList), (Entries{{"Algebra", Packed(2, 1)}}));
  ASSERT_EQ(page.spec->SubtestSettings.size(), 1u);
  EXPECT_EQ(page.spec->SubtestSettings[0].testId, 2);
  EXPECT_EQ(page.spec->SubtestSettings[0].subtestId, 1);
}

TEST(ModelSpecPageRules, IndependentsKeepEntryOrderWhileByAndReplicatesAreSortedByName) {
  Page page;
  page.launch.IndependentList = 0x05;
  page.launch.ByList = 0x05;
  page.launch.ReplicateList = 0x05;
  Rules& rules = page.Open();
  for (const char* name : {"SEX", "AGE", "INCOME"}) {
    rules.EnterName(ctl::kIndependentEdit, name);
    rules.EnterName(ctl::kByEdit, name);
  }
  for (const char* name : {"RW2", "AGE", "RW1"}) rules.EnterName(ctl::kReplicateList, name);
  ASSERT_TRUE(rules.Submit());
  EXPECT_EQ(Items(page.spec->ModelVariables),
            (std::vector<int>{Index("SEX"), Index("AGE"), Index("INCOME")}));
  EXPECT_EQ(page.spec->DependentCount, 0);
  EXPECT_EQ(Items(page.spec->ByVariables),
            (std::vector<int>{Index("AGE"), Index("INCOME"), Index("SEX")}));
  EXPECT_EQ(Items(page.spec->ReplicateWeights),
            (std::vector<int>{Index("AGE"), Index("RW1"), Index("RW2")}));
}

TEST(ModelSpecPageRules, CutScoreLinesAreSortedWithUnsetOnesLast) {
  Page page;
  page.spec->CutPoints = {2.0, DBL_MAX, -12.25, 100.5};
  page.launch.DependentList = 0x15;
  Rules& rules = page.Open();
  // Present cut scores count as set by hand: adding a test keeps them.
  rules.EnterName(ctl::kDependentEdit, "Reading");
  rules.RebuildCutScoreLines();
  EXPECT_EQ(rules.CutScoreLines(),
            (std::vector<std::string>{"Cut 1    -12.250000", "Cut 2      2.000000", "Cut 3    100.500000",
                                      "Cut 4", "Cut 5", "Cut 6", "Cut 7"}));
  EXPECT_EQ(page.spec->CutPoints,
            (std::vector<double>{-12.25, 2.0, 100.5, DBL_MAX, DBL_MAX, DBL_MAX, DBL_MAX}));
}

TEST(ModelSpecPageRules, AddingSubtestsOfOneTestFillsItsCutScores) {
  Page page;
  page.launch.DependentList = 0x15;
  page.launch.CutScores = 0x1;
  Rules& rules = page.Open();
  EXPECT_EQ(rules.CutScoreLines(), UnsetLines());
  rules.EnterName(ctl::kDependentEdit, "Informational");
  EXPECT_EQ(rules.CutScoreLines(),
            (std::vector<std::string>{"Cut 1     -0.500000", "Cut 2      0.250000", "Cut 3      1.500000",
                                      "Cut 4", "Cut 5", "Cut 6", "Cut 7"}));
  // Deleting the last dependent subtest removes its settings and refills (to nothing).
  rules.DeleteEntry(ctl::kDependentList, 0);
  EXPECT_TRUE(page.spec->SubtestSettings.empty());
  EXPECT_EQ(rules.CutScoreLines(), UnsetLines());
  EXPECT_TRUE(page.prompter.messages.empty());
}

TEST(ModelSpecPageRules, ACutScoreEditedByTheUserIsNotRefilledBySubtests) {
  Page page;
  page.launch.DependentList = 0x15;
  page.launch.CutScores = 0x1;
  Rules& rules = page.Open();
  page.spec->CutPoints[0] = 3.0;
  rules.CutScoreEdited();
  EXPECT_EQ(rules.CutScoreLines(),
            (std::vector<std::string>{"Cut 1      3.000000", "Cut 2", "Cut 3", "Cut 4", "Cut 5", "Cut 6", "Cut 7"}));
  // Without the edit, this subtest would bring its test's cut scores (-0.5, 0.25, 1.5).
  rules.EnterName(ctl::kDependentEdit, "Informational");
  EXPECT_EQ(page.spec->CutPoints[0], 3.0);
  EXPECT_EQ(rules.CutScoreLines()[0], "Cut 1      3.000000");
  EXPECT_EQ(rules.CutScoreLines()[1], "Cut 2");
}

TEST(ModelSpecPageRules, SubtestsOfTwoTestsWarnOnceAndLeaveCutScoresUnset) {
  Page page;
  page.launch.DependentList = 0x15;
  page.launch.CutScores = 0x1;
  Rules& rules = page.Open();
  rules.EnterName(ctl::kDependentEdit, "Literary");
  rules.EnterName(ctl::kDependentEdit, "Algebra");
  rules.EnterName(ctl::kDependentEdit, "Informational");
  rules.DeleteEntry(ctl::kDependentList, 0);
  EXPECT_EQ(page.prompter.messages, std::vector<std::string>{kSeveralTests});
  EXPECT_EQ(rules.CutScoreLines(), UnsetLines());
}

TEST(ModelSpecPageRules, DeletingFromTheByListRemovesSettingsButKeepsCutScores) {
  Page page;
  page.launch.DependentList = 0x15;
  page.launch.ByList = 0x15;
  page.launch.CutScores = 0x1;
  Rules& rules = page.Open();
  rules.EnterName(ctl::kDependentEdit, "Literary");
  rules.EnterName(ctl::kByEdit, "Algebra");
  EXPECT_EQ(page.spec->SubtestSettings.size(), 2u);
  rules.DeleteEntry(ctl::kByList, 0);
  ASSERT_EQ(page.spec->SubtestSettings.size(), 1u);
  EXPECT_EQ(page.spec->SubtestSettings[0].testId, 1);
  // The warning of the second test was shown; the deletion does not refill.
  EXPECT_EQ(page.prompter.messages, std::vector<std::string>{kSeveralTests});
  EXPECT_EQ(rules.CutScoreLines(), UnsetLines());
}

TEST(ModelSpecPageRules, SubmitShowsTheFirstFaultInItsFixedOrder) {
  struct Case {
    const char* what;
    std::function<void(Page&)> setUp;
    std::string message;
  };
  const auto fay = [](double f) {
    return [f](Page& p) {
      p.Open();
      p.rules->SetReplication(Rules::kFAY);
      p.rules->SetFayFactor(f);
    };
  };
  const std::vector<Case> cases = {
      {"two dependents required, one subtest listed",
       [](Page& p) {
         p.launch.DependentList = 0x115;
         p.Open().EnterName(ctl::kDependentEdit, "Literary");
       },
       "2 Dependent Variables are required"},
      {"one dependent required",
       [](Page& p) {
         p.launch.DependentList = 0x81;
         p.Open();
       },
       "1 Dependent Variable is required"},
      {"no parameters",
       [](Page& p) {
         p.launch.ConstantOption = 0x1;
         p.launch.IndependentList = 0x101;
         p.Open().ToggleUseConstant();
       },
       "The model you requested has no parameters to estimate. At least include a constant."},
      {"two independents required",
       [](Page& p) {
         p.launch.ConstantOption = 0x1;
         p.launch.IndependentList = 0x105;
         p.Open().EnterName(ctl::kIndependentEdit, "AGE");
       },
       "2 Independent Variables are required"},
      {"one By required",
       [](Page& p) {
         p.launch.ByList = 0x81;
         p.Open();
       },
       "1 'By' Variable is required"},
      {"two replicates required",
       [](Page& p) {
         p.launch.ReplicateList = 0x105;
         p.Open().EnterName(ctl::kReplicateList, "RW1");
       },
       "2 'Replicate Weights' Variables are required"},
      {"Fay factor 1", fay(1.0), "Please re-enter Fay constant. Must be between .00001 and .99999"},
      {"Fay factor 0", fay(0.0), "Please re-enter Fay constant. Must be between .00001 and .99999"},
      {"Fay factor just above the bound", fay(0.9999991), "Please re-enter Fay constant. Must be between .00001 and .99999"},
      {"all cut scores unset",
       [](Page& p) {
         p.launch.CutScores = 0x1;
         p.Open();
       },
       "No cut-scores enterd. Cut scores are required"},
      {"missing dependent before a bad Fay factor and missing cut scores",
       [](Page& p) {
         p.launch.DependentList = 0x81;
         p.launch.CutScores = 0x1;
         p.Open().SetReplication(Rules::kFAY);
       },
       "1 Dependent Variable is required"},
      {"missing replicate before a bad Fay factor",
       [](Page& p) {
         p.launch.ReplicateList = 0x81;
         p.Open().SetReplication(Rules::kFAY);
       },
       "1 'Replicate Weights' Variable is required"},
      {"bad Fay factor before missing cut scores",
       [](Page& p) {
         p.launch.CutScores = 0x1;
         p.Open().SetReplication(Rules::kFAY);
       },
       "Please re-enter Fay constant. Must be between .00001 and .99999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    c.setUp(page);
    EXPECT_FALSE(page.rules->Submit());
    EXPECT_EQ(page.prompter.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(page.spec->Ready, 0);
  }
}

TEST(ModelSpecPageRules, MissingCutScoresLeaveSevenUnsetLines) {
  Page page;
  page.launch.CutScores = 0x1;
  Rules& rules = page.Open();
  EXPECT_FALSE(rules.Submit());
  EXPECT_EQ(page.spec->CutPoints, std::vector<double>(7, DBL_MAX));
  EXPECT_EQ(rules.CutScoreLines(), UnsetLines());
}

TEST(ModelSpecPageRules, FayFactorsAtTheBoundsAreAccepted) {
  for (double f : {0.999999, 0.00001}) {
    SCOPED_TRACE(f);
    Page page;
    Rules& rules = page.Open();
    rules.SetReplication(Rules::kFAY);
    rules.SetFayFactor(f);
    EXPECT_TRUE(rules.Submit());
    EXPECT_TRUE(page.prompter.messages.empty());
    EXPECT_EQ(page.spec->FayFactor, f);
    EXPECT_EQ(page.spec->ReplicationMethod, 0x80);
    EXPECT_EQ(page.spec->Ready, 1);
  }
}

TEST(ModelSpecPageRules, SubmitWritesTheReplicationMethodCode) {
  struct Case {
    Rules::Replication radio;
    int code;
  };
  for (const Case& c : std::vector<Case>{{Rules::kJK2, 0}, {Rules::kJK1, 0x20}, {Rules::kBRR, 0x40}}) {
    SCOPED_TRACE(c.code);
    Page page;
    page.spec->ReplicationMethod = 0x80;
    Rules& rules = page.Open();
    rules.SetReplication(c.radio);
    ASSERT_TRUE(rules.Submit());
    EXPECT_EQ(page.spec->ReplicationMethod, c.code);
  }
}

TEST(ModelSpecPageRules, SubmitWritesVariablesDesignTitleChannelAndCutScores) {
  Page page;
  page.launch.DependentList = 0x05;
  page.launch.IndependentList = 0x05;
  page.launch.DesignLists = 0x01;
  page.launch.CutScores = 0x1;
  page.spec->CutPoints = {DBL_MAX, 3.0, DBL_MAX, -1.0};
  Rules& rules = page.Open();
  rules.EnterName(ctl::kDependentEdit, "income");
  rules.EnterName(ctl::kIndependentList, "SEX");
  rules.EnterName(ctl::kIndependentList, "AGE");
  rules.EnterName(ctl::kStrataList, "STRAT");
  rules.EnterName(ctl::kClusterList, "PSU");
  rules.EnterName(ctl::kWeightList, "WT");
  rules.SetTitle("Income model");
  rules.SetSelectedChannel(3);
  // Nothing typed on the page reaches the specification before OK.
  EXPECT_TRUE(page.spec->RunTitle.empty());
  EXPECT_EQ(page.spec->ModelVariables.GetCount(), 0);
  ASSERT_TRUE(rules.Submit());
  EXPECT_TRUE(page.prompter.messages.empty());
  EXPECT_EQ(page.spec->RunTitle, "Income model");
  EXPECT_EQ(page.spec->DependentCount, 1);
  EXPECT_EQ(Items(page.spec->ModelVariables),
            (std::vector<int>{Index("INCOME"), Index("SEX"), Index("AGE")}));
  EXPECT_EQ(page.spec->StrataVariable, Index("STRAT"));
  EXPECT_EQ(page.spec->ClusterVariable, Index("PSU"));
  EXPECT_EQ(page.spec->WeightVariable, Index("WT"));
  EXPECT_EQ(page.spec->DesignFlags, 0x02 | 0x04 | 0x08);
  EXPECT_EQ(page.spec->OutputChannelNumber, 3);
  // The page sorted the cut scores when it opened; OK drops the unset ones.
  EXPECT_EQ(page.spec->CutPoints, (std::vector<double>{-1.0, 3.0}));
  EXPECT_EQ(page.spec->Ready, 1);
}

TEST(ModelSpecPageRules, WeightIsWrittenWithoutTheDesignListsButStrataAndClusterAreNot) {
  Page page;
  page.launch.ReplicateList = 0x05;
  page.spec->StrataVariable = Index("STRAT");
  Rules& rules = page.Open();
  rules.EnterName(ctl::kWeightList, "WT");
  rules.EnterName(ctl::kClusterList, "PSU");
  ASSERT_TRUE(rules.Submit());
  EXPECT_EQ(page.spec->WeightVariable, Index("WT"));
  EXPECT_EQ(page.spec->DesignFlags, 0x02);
  EXPECT_EQ(page.spec->StrataVariable, Index("STRAT"));
  EXPECT_EQ(page.spec->ClusterVariable, -1);
}

// The dataset's design roles: INCOME and WT weights (INCOME first), STRAT strata, PSU
// cluster, RW1 and RW2 replicate weights with the BRR bit.
TEST(ModelSpecPageRules, TheListsOpenWithTheDatasetsDesign) {
  struct Case {
    const char* what;
    std::uint32_t designWord;
    std::uint32_t replicateWord;
    bool copied;
    int loadState;
    Entries strata, cluster, weight, replicates;
    int method;  // written by OK
  };
  const Entries none;
  const Entries strat{{"STRAT", Index("STRAT")}}, psu{{"PSU", Index("PSU")}}, wt{{"INCOME", Index("INCOME")}};
  const Entries rw{{"RW1", Index("RW1")}, {"RW2", Index("RW2")}};
  const std::vector<Case> cases = {
      {"new, design shown", 0x01, 0x00, false, 0, strat, psu, wt, none, 0},
      {"new, replicates shown", 0x00, 0x105, false, 0, none, none, wt, rw, 0x40},
      {"new, both shown", 0x01, 0x105, false, 0, strat, psu, wt, rw, 0x40},
      {"new, neither shown", 0x00, 0x00, false, 0, none, none, none, none, 0},
      {"copied from a run", 0x01, 0x105, true, 0, none, none, none, rw, 0x40},
      {"read from a file", 0x01, 0x105, false, 1, none, none, none, rw, 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    for (const auto& [name, flags] : std::vector<std::pair<std::string, int>>{
             {"WT", 0x02}, {"INCOME", 0x02}, {"STRAT", 0x04}, {"PSU", 0x08}, {"RW2", 0x50}, {"RW1", 0x50}}) {
      page.db->GetVariable(Index(name))->SetDesignFlags(static_cast<std::uint8_t>(flags));
    }
    page.launch.DesignLists = c.designWord;
    page.launch.ReplicateList = c.replicateWord;
    page.spec->SetCopied(c.copied);
    page.spec->LoadState = c.loadState;
    Rules& rules = page.Open();
    rules.FillFromSpecification();
    EXPECT_EQ(rules.Entries(ctl::kStrataList), c.strata);
    EXPECT_EQ(rules.Entries(ctl::kClusterList), c.cluster);
    EXPECT_EQ(rules.Entries(ctl::kWeightList), c.weight);
    EXPECT_EQ(rules.Entries(ctl::kReplicateList), c.replicates);
    ASSERT_TRUE(rules.Submit());
    EXPECT_EQ(page.spec->ReplicationMethod, c.method);
    EXPECT_EQ(page.spec->WeightVariable, c.weight.empty() ? -1 : Index("INCOME"));
    EXPECT_TRUE(page.prompter.messages.empty());
  }
}

TEST(ModelSpecPageRules, ASpecificationWithReplicateWeightsGetsNoneOfTheDatasets) {
  Page page;
  page.db->GetVariable(Index("RW1"))->SetDesignFlags(0x10);
  page.launch.ReplicateList = 0x05;
  page.spec->ReplicateWeights.Add(Index("AGE"));
  Rules& rules = page.Open();
  rules.FillFromSpecification();
  EXPECT_EQ(rules.Entries(ctl::kReplicateList), (Entries{{"AGE", Index("AGE")}}));
}

TEST(ModelSpecPageRules, SubmitOnTestsBuildsQuadratureAndKeepsTheDependentCount) {
  Page page;
  page.launch.DependentList = 0x115;
  page.spec->DependentCount = 1;
  Rules& rules = page.Open();
  rules.EnterName(ctl::kDependentEdit, "Reading");
  ASSERT_TRUE(rules.Submit());
  EXPECT_EQ(page.spec->DependentCount, 1);
  EXPECT_EQ(page.spec->ModelVariables.GetCount(), 0);
  ASSERT_EQ(page.spec->Quadrecords.size(), 2u);
  // One record per listed subtest, in the order they were listed (the test's map order).
  EXPECT_EQ(page.spec->GetQuadSubtestId(0), 2);
  EXPECT_EQ(page.spec->GetQuadSubtestId(1), 1);
  EXPECT_EQ(page.spec->GetQuadTestId(1), 1);
}

// The fixture's design: STRAT, PSU and WT carry their design roles; RW1 and RW2 are
// replicate weights of the method given.
void MarkDesign(CEADDatabase& db, std::uint8_t replicateMethod) {
  db.GetVariable(Index("STRAT"))->SetDesignFlags(0x04);
  db.GetVariable(Index("PSU"))->SetDesignFlags(0x08);
  db.GetVariable(Index("WT"))->SetDesignFlags(0x02);
  for (const char* rw : {"RW1", "RW2"}) {
    db.GetVariable(Index(rw))->SetDesignFlags(static_cast<std::uint8_t>(0x10 | replicateMethod));
  }
}

TEST(ModelSpecPageRules, ANewSpecificationGetsTheDatasetsDesignWhileACopyOrASavedOneKeepsItsOwn) {
  struct Case {
    const char* what;
    bool copied;
    int loadState;
    Entries strata, cluster, weight;
  };
  const std::vector<Case> cases = {
      {"new", false, 0, {{"STRAT", Index("STRAT")}}, {{"PSU", Index("PSU")}}, {{"WT", Index("WT")}}},
      {"copied from a run", true, 0, {{"SEX", Index("SEX")}}, {}, {{"INCOME", Index("INCOME")}}},
      {"read from a file", false, 1, {{"SEX", Index("SEX")}}, {}, {{"INCOME", Index("INCOME")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    MarkDesign(*page.db, 0);
    page.launch.DesignLists = 0x01;
    if (c.copied || c.loadState != 0) {
      page.spec->SetCopied(c.copied);
      page.spec->LoadState = c.loadState;
      page.spec->StrataVariable = Index("SEX");
      page.spec->WeightVariable = Index("INCOME");
    }
    Rules& rules = page.Open();
    rules.FillFromSpecification();
    EXPECT_EQ(rules.Entries(ctl::kStrataList), c.strata);
    EXPECT_EQ(rules.Entries(ctl::kClusterList), c.cluster);
    EXPECT_EQ(rules.Entries(ctl::kWeightList), c.weight);
    EXPECT_TRUE(page.prompter.messages.empty());
  }
}

TEST(ModelSpecPageRules, TheReplicationMethodComesFromTheSpecificationOrTheDatasetsReplicateWeights) {
  struct Case {
    const char* what;
    std::vector<int> specReplicates;
    int specMethod;
    std::uint8_t datasetMethod;
    bool datasetHasReplicates;
    Rules::Replication radio;
    Entries replicates;
  };
  const Entries both = {{"RW1", Index("RW1")}, {"RW2", Index("RW2")}};
  const std::vector<Case> cases = {
      {"the specification's own, BRR", {Index("RW2")}, 0x40, 0x80, true, Rules::kBRR, {{"RW2", Index("RW2")}}},
      {"the specification's own, JK2", {Index("RW2")}, 0, 0x80, true, Rules::kJK2, {{"RW2", Index("RW2")}}},
      {"the dataset's, Fay", {}, 0, 0x80, true, Rules::kFAY, both},
      {"the dataset's, BRR", {}, 0, 0x40, true, Rules::kBRR, both},
      {"the dataset's, JK1", {}, 0, 0x20, true, Rules::kJK1, both},
      {"the dataset's, JK2", {}, 0, 0x00, true, Rules::kJK2, both},
      {"none anywhere", {}, 0x80, 0x00, false, Rules::kJK2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    if (c.datasetHasReplicates) MarkDesign(*page.db, c.datasetMethod);
    page.launch.ReplicateList = 0x05;
    for (int v : c.specReplicates) page.spec->ReplicateWeights.Add(v);
    page.spec->ReplicationMethod = c.specMethod;
    Rules& rules = page.Open();
    rules.FillFromSpecification();
    EXPECT_EQ(rules.GetReplication(), c.radio);
    EXPECT_EQ(rules.Entries(ctl::kReplicateList), c.replicates);
    // The dataset's replicate weights are the specification's from now on.
    std::vector<int> listed;
    for (const auto& e : c.replicates) listed.push_back(e.data);
    EXPECT_EQ(Items(page.spec->ReplicateWeights), listed);
  }
}

TEST(ModelSpecPageRules, TheWeightBesideTheReplicatesIsTheSpecificationsOrANewOnesDatasetWeight) {
  {
    Page page;
    MarkDesign(*page.db, 0);
    page.launch.ReplicateList = 0x01;
    Rules& rules = page.Open();
    rules.FillFromSpecification();
    EXPECT_EQ(rules.Entries(ctl::kWeightList), (Entries{{"WT", Index("WT")}}));
  }
  {
    Page page;
    MarkDesign(*page.db, 0);
    page.launch.ReplicateList = 0x01;
    page.spec->SetCopied(true);
    page.spec->WeightVariable = Index("INCOME");
    Rules& rules = page.Open();
    rules.FillFromSpecification();
    EXPECT_EQ(rules.Entries(ctl::kWeightList), (Entries{{"INCOME", Index("INCOME")}}));
  }
}

TEST(ModelSpecPageRules, ShownListsTakeTheSpecificationsVariablesAndSubtestsHiddenOnesStayEmpty) {
  struct Case {
    const char* what;
    std::uint32_t dependentWord, independentWord, byWord;
    Entries dependent, independent, by;
  };
  const std::vector<Case> cases = {
      {"variables", 0x05, 0x05, 0x05,
       {{"INCOME", Index("INCOME")}},
       {{"SEX", Index("SEX")}, {"AGE", Index("AGE")}},
       {{"AGE", Index("AGE")}, {"SEX", Index("SEX")}}},
      {"subtests, whose runs list only independents", 0x15, 0x05, 0x15,
       {{"Literary", Packed(1, 1)}, {"Algebra", Packed(2, 1)}},
       {{"INCOME", Index("INCOME")}, {"SEX", Index("SEX")}, {"AGE", Index("AGE")}},
       {{"Algebra", Packed(2, 1)}, {"Literary", Packed(1, 1)}}},
      {"one subtest entry keeps the last", 0x11, 0x00, 0x00, {{"Algebra", Packed(2, 1)}}, {}, {}},
      {"hidden lists", 0x04, 0x04, 0x04, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page page;
    page.launch.DependentList = c.dependentWord;
    page.launch.IndependentList = c.independentWord;
    page.launch.ByList = c.byWord;
    for (const char* v : {"INCOME", "SEX", "AGE"}) page.spec->ModelVariables.Add(Index(v));
    page.spec->DependentCount = 1;
    page.spec->ByVariables.Add(Index("SEX"));
    page.spec->ByVariables.Add(Index("AGE"));
    if ((c.dependentWord & 0x10) != 0) {
      page.spec->AddSubtestSettings(*page.db->FindSubtestByName("Literary"));
      page.spec->AddSubtestSettings(*page.db->FindSubtestByName("Algebra"));
    }
    Rules& rules = page.Open();
    rules.FillFromSpecification();
    EXPECT_EQ(rules.Entries(ctl::kDependentList), c.dependent);
    EXPECT_EQ(rules.Entries(ctl::kIndependentList), c.independent);
    EXPECT_EQ(rules.Entries(ctl::kByList), c.by);
  }
}

TEST(ModelSpecPageRules, TheFayFactorFieldIsReadAsANumberBeforeAnyCheck) {
  struct Case {
    const char* text;
    bool read;
    double factor;
  };
  const std::vector<Case> cases = {
      {"0.5", true, 0.5}, {" 0.25\t", true, 0.25}, {"0", true, 0.0},  {"1e-3", true, 0.001},
      {"", false, 0.0},   {"half", false, 0.0},    {"0.5x", false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Page page;
    page.launch.DependentList = 0x81;
    Rules& rules = page.Open();
    rules.SetReplication(Rules::kFAY);
    EXPECT_EQ(rules.ReadFayFactorField(c.text), c.read);
    if (c.read) {
      EXPECT_TRUE(page.prompter.messages.empty());
      // The submit's own checks come next, the missing dependent first.
      EXPECT_FALSE(rules.Submit());
      rules.EnterName(ctl::kDependentEdit, "AGE");
      EXPECT_EQ(rules.Submit(), c.factor >= 0.00001);
      EXPECT_EQ(page.spec->FayFactor, c.factor);
    } else {
      EXPECT_EQ(page.prompter.messages, std::vector<std::string>{"Please enter a number."});
    }
  }
}

TEST(ModelSpecPageRules, UseConstantTakesAndSetsTheNoConstantFlag) {
  Page page;
  page.launch.ConstantOption = 0x1;
  page.spec->NoConstant = 1;
  Rules& rules = page.Open();
  EXPECT_FALSE(rules.UseConstant());
  rules.ToggleUseConstant();
  EXPECT_TRUE(rules.UseConstant());
  EXPECT_EQ(page.spec->NoConstant, 0);
  rules.ToggleUseConstant();
  EXPECT_EQ(page.spec->NoConstant, 1);
}

}  // namespace
}  // namespace qv
