#pragma once

#include <memory>
#include <vector>

#include "latentcal/model/IRTItemSpec.h"
#include "numerics/Random.h"

namespace qv::test {

// An item of the model with the given parameter values (all free, start values only),
// K categories, scale D, r response options and an omitted-response treatment, with no
// data behind it.
inline std::unique_ptr<IRTItemSpec> MakeModelItem(int model, const std::vector<double>& values, double D = 1.7,
                                                  int r = 4, int treatment = 0) {
  auto item = std::make_unique<IRTItemSpec>();
  item->SetModel(model);
  const bool dichotomous = model == IRTItemSpec::kModel3PL || model == IRTItemSpec::kModel3PN;
  item->SetCategoryCount(dichotomous ? 2 : static_cast<int>(values.size()));
  item->SetScale(D);
  item->SetResponseOptions(r);
  item->SetOmittedTreatment(treatment);
  for (double v : values) {
    auto prior = std::make_unique<IRTPriorSpec>();
    prior->SetValue(v);
    item->GetPriors().Append(std::move(prior));
  }
  item->SetParameterCount(static_cast<int>(values.size()));
  item->SetUpParameterSet();
  return item;
}

// Random parameters of a model away from the bounds: slope in (0.5, 2), locations and
// thresholds in (-1.5, 1.5) (thresholds ascending), guessing in (0.05, 0.3).
inline std::vector<double> RandomParameters(int model, int K, RandomSource& random) {
  std::vector<double> v;
  v.push_back(0.5 + 1.5 * random.Unit());
  if (model == IRTItemSpec::kModel3PL || model == IRTItemSpec::kModel3PN) {
    v.push_back(-1.5 + 3.0 * random.Unit());
    v.push_back(0.05 + 0.25 * random.Unit());
    return v;
  }
  double d = -1.5;
  for (int k = 1; k < K; ++k) {
    d += 0.2 + 2.8 / K * random.Unit();
    v.push_back(d);
  }
  return v;
}

}  // namespace qv::test
