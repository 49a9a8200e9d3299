#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/store/Dataset.h"
#include "data/items/Item.h"
#include "data/items/PolytomousItems.h"

namespace qv::test {

// The item of a model code with the given parameters (floats, as items hold them); the
// steps are used by the polytomous models only, the first m of them.
inline std::unique_ptr<item> MakeItem(int model, double D, double a, double b, double c, int m,
                                      const std::vector<float>& steps, int omitted = 8) {
  const auto f = [](double x) { return static_cast<float>(x); };
  switch (model) {
    case kKindItem3pl:
      return std::make_unique<item3pl>(f(a), f(b), f(c), omitted, f(D));
    case kKindItem3pn:
      return std::make_unique<item3pn>(f(a), f(b), f(c), omitted);
    case kKindItemPcl:
      return std::make_unique<itempcl>(f(a), f(b), steps, m, omitted, f(D));
    case kKindItemGrn:
      return std::make_unique<itemgrn>(f(a), f(b), steps, m, omitted);
    case kKindItemGrl:
      return std::make_unique<itemgrl>(f(a), f(b), steps, m, omitted, f(D));
    default:
      return nullptr;
  }
}

// Steps d_1 .. d_m from fields first .. first + m - 1 of a reference row.
inline std::vector<float> StepsOf(const std::vector<double>& row, std::size_t first, int m) {
  std::vector<float> steps;
  for (int k = 0; k < m; ++k) steps.push_back(static_cast<float>(row[first + static_cast<std::size_t>(k)]));
  return steps;
}

// A dataset whose variables are the given items (named I1, I2, ...), in order, and whose
// records hold the given response patterns (127: no answer).
class ItemDataset {
 public:
  ItemDataset(std::vector<std::unique_ptr<item>> items,
              const std::vector<std::vector<int>>& patterns) {
    int n = 0;
    for (auto& it : items) {
      it->SetName("I" + std::to_string(++n));
      it->SetType('B');
      std::unique_ptr<CVariable> v = std::move(it);
      EXPECT_GE(data.InsertVariable(v, true), 0);
    }
    if (patterns.empty()) return;
    data.AllocateRecords(data.SetNewVariableReserve(0), static_cast<std::int64_t>(patterns.size()));
    for (std::size_t r = 0; r < patterns.size(); ++r) {
      for (std::size_t j = 0; j < patterns[r].size(); ++j) {
        data.SetValueFromByte(static_cast<std::int64_t>(r), static_cast<int>(j),
                              static_cast<std::uint8_t>(patterns[r][j]));
      }
    }
  }
  CDataset data;
};

}  // namespace qv::test
