#include "classicstat/analysis/AnalysisSpec.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "classicstat/analysis/tests/InstrumentFixture.h"

namespace qv {
namespace {

TEST(AnalysisSpec, DesignVariablesComeFromTheRolesOfTheDatabase) {
  auto db = test::MakeInstrumentDatabase();
  {
    AnalysisSpec spec(db.get());
    for (const NamedVariable* v : {&spec.GetStrataVariable(), &spec.GetPsuVariable(), &spec.GetWeightVariable()}) {
      EXPECT_EQ(v->name, "");
      EXPECT_EQ(v->index, -1);
    }
  }
  db->GetVariable(test::kWeight)->SetDesignFlags(design_flags::kWeight);
  db->GetVariable(test::kPsu)->SetDesignFlags(design_flags::kCluster);
  db->GetVariable(test::kStratum)->SetDesignFlags(design_flags::kStrata);
  AnalysisSpec spec(db.get());
  EXPECT_EQ(spec.GetWeightVariable().name, "W");
  EXPECT_EQ(spec.GetWeightVariable().index, test::kWeight);
  EXPECT_EQ(spec.GetPsuVariable().index, test::kPsu);
  EXPECT_EQ(spec.GetStrataVariable().index, test::kStratum);
  EXPECT_EQ(spec.creator, "Enter creator");
  EXPECT_EQ(spec.options.rawScoreStrata, 5);
  EXPECT_TRUE(spec.options.excludeBelow.on);
  EXPECT_EQ(spec.options.excludeBelow.value, 3.0);
}

TEST(AnalysisSpec, PopulationGroupsAreKeptOnceAndOnlyWhenTheyExist) {
  auto db = test::MakeInstrumentDatabase();
  AnalysisSpec spec(db.get());
  EXPECT_EQ(spec.AddPopulationGroup("GROUP"), "GROUP");
  EXPECT_EQ(spec.AddPopulationGroup("GROUP"), "");
  EXPECT_EQ(spec.AddPopulationGroup("NOSUCH"), "");
  EXPECT_EQ(spec.GetPopulationGroupCount(), 1);
  EXPECT_EQ(spec.GetPopulationGroupIndexes().GetAt(0), test::kGroup);
  EXPECT_EQ(spec.GetPopulationGroupLabel(0), "Sex of student");
  EXPECT_EQ(spec.GetPopulationGroupName(1), "");
  EXPECT_EQ(spec.RemovePopulationGroup("NOSUCH"), 1);
  EXPECT_EQ(spec.RemovePopulationGroup("GROUP"), 0);
  EXPECT_EQ(spec.GetPopulationGroupIndexes().GetCount(), 0);
}

TEST(AnalysisSpec, ResolvingNamesListsTheMissingOnesInOrder) {
  auto db = test::MakeInstrumentDatabase();
  AnalysisSpec spec(db.get());
  spec.Forms().Create(1);
  for (const char* name : {"ITEMA", "M1", "ITEMB"}) {
    auto item = std::make_unique<AnalysisItem>(0, 0, AnalysisItem::kMultipleChoice);
    item->SetItemId(name);
    item->SetVariableName(name);
    spec.Forms().GetForm(0).AddItem(item);
  }
  spec.AddPopulationGroup("GROUP");
  spec.SetWeightVariable("WGT");
  spec.SetStrataVariable("STRATUM");
  std::string missing;
  EXPECT_FALSE(spec.ResolveVariables(missing));
  EXPECT_EQ(missing, "ITEMA,ITEMB,WGT,");
  EXPECT_EQ(spec.Forms().GetForm(0).GetItem(1).GetVariableIndex(), test::kM1);
  EXPECT_EQ(spec.GetStrataVariable().index, test::kStratum);
  AnalysisSpec none(nullptr);
  EXPECT_FALSE(none.ResolveVariables(missing));
}

TEST(AnalysisForm, ItemsGoInByPositionAndOnlyOncePerId) {
  AnalysisForm form;
  for (const int position : {3, 1, 2, 1}) {
    auto item = std::make_unique<AnalysisItem>(position, 0, AnalysisItem::kMultipleChoice);
    item->SetItemId("P" + std::to_string(position) + "-" + std::to_string(form.GetItemCount()));
    form.InsertItem(std::move(item), position);
  }
  std::vector<std::string> ids;
  for (int i = 0; i < form.GetItemCount(); ++i) ids.push_back(form.GetItem(i).GetItemId());
  EXPECT_EQ(ids, (std::vector<std::string>{"P1-1", "P1-3", "P2-2", "P3-0"}));
  auto again = std::make_unique<AnalysisItem>(9, 0, AnalysisItem::kMultipleChoice);
  again->SetItemId("P2-2");
  EXPECT_FALSE(form.AddItem(again));
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(form.GetItemCount(), 4);
  AnalysisSpec spec(nullptr);
  spec.instrumentId = "T1";
  spec.adminPeriod = "2004";
  EXPECT_EQ(spec.GetAdminId(), "T1::2004");
}

}  // namespace
}  // namespace qv
