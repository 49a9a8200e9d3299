#pragma once

// A small analysis database for the tests of the metadata editors: user variables with
// and without value labels and design roles, and one item of every model class spread
// over two named tests and an unnamed one.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/database/EADDatabase.h"
#include "data/items/Item.h"
#include "data/items/PolytomousItems.h"
#include "data/items/Subtest.h"
#include "data/items/Test.h"
#include "data/store/ValueLabelFormat.h"
#include "data/store/Variable.h"
#include "tests/support/DatabaseTestSupport.h"

namespace qv::test {

// The value/label pairs of a format, by value.
using LabelPairs = std::vector<std::pair<double, std::string>>;
inline LabelPairs FormatPairs(const CEADDatabase& db, int format) {
  LabelPairs pairs;
  db.GetFormat(format)->ForEach([&](double v, const std::string& l) { pairs.emplace_back(v, l); });
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// Two formats for the value-label editors: SEXFMT (1 Male, 2 Female) and "scale", whose
// values are negative, fractional and wider than one digit.
inline std::unique_ptr<CEADDatabase> MakeLabelDatabase() {
  return MakeFixtureDatabase("Labels", {{"SEX", "Sex", 'B', 0}, {"SCORE", "Score", 'F', 1}}, {{1, 1.5}, {2, -9}}, 64,
                             {{"SEXFMT", {{1, "Male"}, {2, "Female"}}},
                              {"scale", {{-9, "Not asked"}, {1, "One"}, {1.5, "Half"}, {10, "Ten"}}}});
}

}  // namespace qv::test

namespace qv::test::metadata_fixture {

// The variables, by index.
enum Variable : int {
  kSex = 0,    // B, "Sex of student", value labels SEXF
  kWeight,     // F, "Student weight", the weight (0x02), print format "%8.3f"
  kRepWeight,  // D, "Replicate weight 1", flags 0x12: weight and replicate weight
  kSes,        // D, "  Socio-economic status  " (blanks at both ends), no labels
  kSchool,     // D, "School", the cluster (0x08)
  kCodes,      // D, "Coded answer", value labels CODESF
  kI3pl,       // 3PL a 1.23456789, b -0.5, c 0.2, D 1.7; Reading / Literacy
  kI3pn,       // 3PN a 0.8, b 0.3, c 0.1; Reading / Informational
  kIpcl,       // PCL a 1.1, b 0.2, steps 0.5 -0.5, D 1.7; Reading / Literacy
  kIgrn,       // GRN a 0.9, b 0, steps -1 1; Mathematics / Algebra
  kIgrl,       // GRL a 1.2, b 0.4, steps -0.7 0 0.7, D 1.7; Mathematics / Geometry
  kIgap,       // PCL a 1, b 0, steps 0.5 (unset) 0.25; Reading / Literacy
  kIwide,      // PCL a 1, b 0, steps 12 0.5; Test 5 / No Name
  kVariableCount
};

// The tests: 1 "Reading" (subtests 1 "Literacy", 2 "Informational"), 2 "Mathematics"
// (subtest 3 "Algebra" added before 1 "Geometry", so Geometry comes first in the test's
// own order, which lists the newest entry of a bucket first) and 5 unnamed, with one
// unnamed subtest 1.
inline constexpr int kReading = 1, kMathematics = 2, kUnnamedTest = 5;
inline constexpr int kLiteracy = 1, kInformational = 2, kAlgebra = 3, kGeometry = 1;

inline void AddTest(CEADDatabase& db, int id, const std::string& name,
                    const std::vector<std::pair<int, std::string>>& subtests) {
  auto test = std::make_unique<CTest>();
  test->SetId(id);
  if (!name.empty()) test->SetName(name);
  for (const auto& [subtestId, subtestName] : subtests) {
    auto subtest = std::make_unique<CSubtest>();
    subtest->SetId(subtestId);
    subtest->SetTestId(id);
    if (!subtestName.empty()) subtest->SetName(subtestName);
    test->SetSubtest(std::move(subtest));
  }
  ASSERT_EQ(db.AddTest(test, false), id);
}

inline std::unique_ptr<CEADDatabase> MakeDatabase() {
  auto db = std::make_unique<CEADDatabase>(64, "Metadata");
  auto sex = std::make_unique<ValueLabelFormat>("SEXF");
  sex->SetLabel(1, "Girl", true);
  sex->SetLabel(2, "Boy", true);
  db->AppendFormat(std::move(sex));
  auto codes = std::make_unique<ValueLabelFormat>("CODESF");
  codes->SetLabel(10, "Ten", true);
  codes->SetLabel(-9, "Not answered", true);
  codes->SetLabel(2.5, "Two and a half", true);
  db->AppendFormat(std::move(codes));

  AddTest(*db, kReading, "Reading", {{kLiteracy, "Literacy"}, {kInformational, "Informational"}});
  AddTest(*db, kMathematics, "Mathematics", {{kAlgebra, "Algebra"}, {kGeometry, "Geometry"}});
  AddTest(*db, kUnnamedTest, "", {{1, ""}});

  const auto add = [&](std::unique_ptr<CVariable> v, const std::string& name, const std::string& label, char type) {
    v->SetName(name);
    v->SetLabel(label);
    v->SetType(type);
    EXPECT_GE(db->InsertVariable(v, true), 0) << name;
  };
  const auto user = [&](const std::string& name, const std::string& label, char type, int format,
                        std::uint8_t flags, const std::string& printFormat = "") {
    auto v = std::make_unique<CVariable>();
    v->SetFormatIndex(format);
    v->SetDesignFlags(flags);
    if (!printFormat.empty()) v->SetPrintFormat(printFormat);
    add(std::move(v), name, label, type);
  };
  user("SEX", "Sex of student", 'B', 0, 0);
  user("WT", "Student weight", 'F', -1, 0x02, "%8.3f");
  user("REPWT1", "Replicate weight 1", 'D', -1, 0x12);
  user("SES", "  Socio-economic status  ", 'D', -1, 0);
  user("SCHOOL", "School", 'D', -1, 0x08);
  user("CODES", "Coded answer", 'D', 1, 0);

  const auto on = [&](std::unique_ptr<item> it, const std::string& name, int testId, int subtestId) {
    it->SetOnTest(testId);
    it->SetOnSubtest(subtestId);
    add(std::move(it), name, "Item " + name, 'B');
  };
  const std::vector<float> pclSteps{0.5f, -0.5f};
  const std::vector<float> grnSteps{-1.0f, 1.0f};
  const std::vector<float> grlSteps{-0.7f, 0.0f, 0.7f};
  const std::vector<float> gapSteps{0.5f, item::kUnset, 0.25f};
  const std::vector<float> wideSteps{12.0f, 0.5f};
  on(std::make_unique<item3pl>(1.23456789f, -0.5f, 0.2f, 8, 1.7f), "I3PL", kReading, kLiteracy);
  on(std::make_unique<item3pn>(0.8f, 0.3f, 0.1f, 8), "I3PN", kReading, kInformational);
  on(std::make_unique<itempcl>(1.1f, 0.2f, pclSteps, 2, 8, 1.7f), "IPCL", kReading, kLiteracy);
  on(std::make_unique<itemgrn>(0.9f, 0.0f, grnSteps, 2, 8), "IGRN", kMathematics, kAlgebra);
  on(std::make_unique<itemgrl>(1.2f, 0.4f, grlSteps, 3, 8, 1.7f), "IGRL", kMathematics, kGeometry);
  on(std::make_unique<itempcl>(1.0f, 0.0f, gapSteps, 3, 8, 1.7f), "IGAP", kReading, kLiteracy);
  on(std::make_unique<itempcl>(1.0f, 0.0f, wideSteps, 2, 8, 1.7f), "IWIDE", kUnnamedTest, 1);

  db->AllocateRecords(db->SetNewVariableReserve(64), 3);
  db->AddItemsToSubtests();
  return db;
}

}  // namespace qv::test::metadata_fixture
