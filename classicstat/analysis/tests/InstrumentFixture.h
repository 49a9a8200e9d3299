#pragma once

// The two-form instrument of tests/reference/item_analysis_reference.R as an analysis
// database, and item-analysis specifications on it.

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "classicstat/analysis/AnalysisSpec.h"
#include "data/database/EADDatabase.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/TestData.h"

namespace qv::test {

// Variable indexes of MakeInstrumentDatabase.
inline constexpr int kStratum = 0, kPsu = 1, kWeight = 2, kGroup = 3, kM1 = 4, kM2 = 5, kM3 = 6, kC1 = 7, kC2 = 8,
                     kM4 = 9, kM5 = 10, kC3 = 11, kRaw1 = 12, kRaw2 = 13;

inline std::vector<std::vector<double>> LoadClassicReference(const std::string& name) {
  return ReadReferenceTable(TestDataPath("classicstat/" + name));
}

// The sample's records; the grouping variable has the labels "Girls" (1) and "Boys" (2).
// The design roles are not set: a test names the design variables it wants.
inline std::unique_ptr<CEADDatabase> MakeInstrumentDatabase(int reserve = 128) {
  std::vector<std::vector<double>> rows = LoadClassicReference("instrument.txt");
  for (auto& row : rows) {
    for (double& x : row) {
      if (std::isnan(x)) x = DBL_MAX;
    }
  }
  std::vector<FixtureVariable> variables = DoubleVariables(
      {"STRATUM", "PSU", "W", "GROUP", "M1", "M2", "M3", "C1", "C2", "M4", "M5", "C3", "RAW1", "RAW2"});
  variables[kGroup].label = "Sex of student";
  variables[kGroup].format = 0;
  return MakeFixtureDatabase("Instrument", variables, rows, reserve, {{"SexFmt", {{1.0, "Girls"}, {2.0, "Boys"}}}});
}

// An item of the instrument: MC items have the codes 1-4 and their key, CR items 0..last.
inline std::unique_ptr<AnalysisItem> MakeItem(const CEADDatabase& db, const std::string& name, int position, int form,
                                              int key, int lastCode = 3) {
  const bool mc = key > 0;
  auto item = std::make_unique<AnalysisItem>(position, form, mc ? AnalysisItem::kMultipleChoice
                                                                   : AnalysisItem::kConstructedResponse);
  item->SetItemId(name + "-ID");
  item->SetVariableName(name);
  item->SetVariableIndex(db.FindVariable(name));
  item->SetCodeStart(mc ? 1 : 0);
  item->SetCodeCount(mc ? 4 : lastCode + 1);
  item->SetCorrectCode(mc ? key : -1);
  return item;
}

// The instrument's two forms: form 0 M1 M2 M3 C1 C2, form 1 M1 M4 M5 C3.
inline void AddInstrumentForms(AnalysisSpec& spec) {
  const CEADDatabase& db = *spec.GetDatabase();
  spec.Forms().Create(2);
  struct Entry {
    const char* name;
    int key;
    int last;
  };
  const std::vector<std::vector<Entry>> forms = {{{"M1", 2, 0}, {"M2", 3, 0}, {"M3", 1, 0}, {"C1", 0, 3}, {"C2", 0, 2}},
                                                 {{"M1", 2, 0}, {"M4", 4, 0}, {"M5", 2, 0}, {"C3", 0, 3}}};
  for (int f = 0; f < 2; ++f) {
    AnalysisForm& form = spec.Forms().GetForm(f);
    form.SetName("Form " + std::to_string(f + 1));
    for (std::size_t i = 0; i < forms[static_cast<std::size_t>(f)].size(); ++i) {
      const Entry& e = forms[static_cast<std::size_t>(f)][i];
      auto item = MakeItem(db, e.name, static_cast<int>(i), f, e.key, e.last);
      form.AddItem(item);
    }
  }
}

// The full design: strata, PSUs and weights.
inline void UseInstrumentDesign(AnalysisSpec& spec) {
  spec.SetStrataVariable("STRATUM");
  spec.SetPsuVariable("PSU");
  spec.SetWeightVariable("W");
}

}  // namespace qv::test
