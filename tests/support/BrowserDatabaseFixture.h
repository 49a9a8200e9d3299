#pragma once

// A database of thousands of variables of every kind the dataset browser tells apart, for
// the tests of the variable list's rules and of its window.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "data/database/EADDatabase.h"
#include "ui/rules/shell/BrowserItemRecord.h"

namespace qv::test {

// What variable i of the browser database is, by i mod 8:
//   0, 1, 2  a user variable of type B, F, D (i mod 3), with the label "Label <name>",
//            except that 1 has no label
//   3        a user variable with a design role (weight), type D
//   4        a system variable, type D
//   5, 6     an item, type B, of class 101 + (i / 8) mod 6
//   7        a user variable of type F printed "%8.2f"
// Names are "V" and the index in five digits ("V00000").
struct BrowserVariableShape {
  std::string name;
  std::string label;
  char type;
  int kind;
  std::uint8_t designFlags;
  std::string printFormat;
  // What the browser should call it.
  std::uint16_t kindBit;
};

inline std::string BrowserVariableName(int i) {
  std::string digits = std::to_string(i);
  return "V" + std::string(5 - std::min<std::size_t>(5, digits.size()), '0') + digits;
}

inline BrowserVariableShape BrowserVariable(int i) {
  BrowserVariableShape v{BrowserVariableName(i), "Label " + BrowserVariableName(i), 'D', kKindUser, 0, "", 0};
  switch (i % 8) {
    case 0:
    case 1:
    case 2:
      v.type = "BFD"[i % 3];
      if (i % 8 == 1) v.label.clear();
      v.kindBit = BrowserItemRecord::kUserVariable;
      break;
    case 3:
      v.designFlags = design_flags::kWeight;
      v.kindBit = BrowserItemRecord::kDesignVariable;
      break;
    case 4:
      v.kind = kKindSystem;
      v.kindBit = BrowserItemRecord::kSystemVariable;
      break;
    case 5:
    case 6:
      v.type = 'B';
      v.kind = 101 + (i / 8) % 6;
      v.kindBit = BrowserItemRecord::kItemVariable;
      break;
    default:
      v.type = 'F';
      v.printFormat = "%8.2f";
      v.kindBit = BrowserItemRecord::kUserVariable;
      break;
  }
  return v;
}

// The database of `count` such variables, with no records.
inline std::unique_ptr<CEADDatabase> MakeBrowserDatabase(int count) {
  auto db = std::make_unique<CEADDatabase>(0, "Browser");
  for (int i = 0; i < count; ++i) {
    const BrowserVariableShape shape = BrowserVariable(i);
    std::unique_ptr<CVariable> v = db->CreateVariable(shape.kind);
    v->SetName(shape.name);
    v->SetLabel(shape.label);
    v->SetType(shape.type);
    v->SetKind(shape.kind);
    v->SetDesignFlags(shape.designFlags);
    EXPECT_EQ(v->SetPrintFormat(shape.printFormat), 1);
    EXPECT_EQ(db->InsertVariable(v, true), i) << shape.name;
  }
  return db;
}

}  // namespace qv::test
