#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "data/database/EADDatabase.h"
#include "latentcal/engine/IRTModelEstimator.h"
#include "latentcal/model/IRTItemSpec.h"
#include "latentcal/model/IRTTestSpec.h"
#include "numerics/Random.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/TestData.h"

namespace qv::test {

// One item of a simulated test: its model, its true parameters and, for the polytomous
// models, its category count (the parameter count).
struct SimulatedItem {
  int model = IRTItemSpec::kModel3PL;
  std::vector<double> values;
};

// A simulated sample: records with a latent ability from N(mean, sd²) (one per group,
// the group being 1 + record % groups), item responses drawn from the items' models,
// weights, strata and PSUs.
struct Simulation {
  int records = 1000;
  std::vector<SimulatedItem> items;
  std::vector<double> means = {0.0};
  std::vector<double> sds = {1.0};
  bool weights = false;
  int strata = 0;          // 0: no strata or PSU variables
  int psusPerStratum = 0;
  double notPresented = 0.0;  // share of responses coded 9
  double omitted = 0.0;       // share of dichotomous responses coded 8
  std::uint64_t seed = 1;
};

// The item of a model with the given values, scale and response options, as the
// response models read it.
inline std::unique_ptr<IRTItemSpec> ModelItem(int model, const std::vector<double>& values) {
  auto item = std::make_unique<IRTItemSpec>();
  item->SetModel(model);
  const bool dichotomous = model == IRTItemSpec::kModel3PL || model == IRTItemSpec::kModel3PN;
  item->SetCategoryCount(dichotomous ? 2 : static_cast<int>(values.size()));
  item->SetScale(model == IRTItemSpec::kModel3PN || model == IRTItemSpec::kModelGRN ? 1.0 : 1.7);
  item->SetResponseOptions(4);
  for (double v : values) {
    auto prior = std::make_unique<IRTPriorSpec>();
    prior->SetValue(v);
    item->GetPriors().Append(std::move(prior));
  }
  item->SetParameterCount(static_cast<int>(values.size()));
  item->SetUpParameterSet();
  return item;
}

// Variables I1 .. IJ (bytes), then G (group), W, STR, PSU (doubles), and room for the
// posterior variables of a grid of up to 64 points.
inline std::unique_ptr<CEADDatabase> Simulate(const Simulation& s, std::vector<double>* abilities = nullptr) {
  RandomSource random(s.seed);
  std::vector<FixtureVariable> variables;
  const int J = static_cast<int>(s.items.size());
  for (int j = 0; j < J; ++j) variables.push_back({"I" + std::to_string(j + 1), "", 'B'});
  for (const char* name : {"G", "W", "STR", "PSU"}) variables.push_back({name});
  std::vector<std::unique_ptr<IRTItemSpec>> models;
  for (const SimulatedItem& item : s.items) models.push_back(ModelItem(item.model, item.values));
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(s.records));
  std::vector<double> probabilities;
  const int groups = static_cast<int>(s.means.size());
  for (int r = 0; r < s.records; ++r) {
    const int g = r % groups;
    const double theta = s.means[static_cast<std::size_t>(g)] + s.sds[static_cast<std::size_t>(g)] * random.Normal();
    if (abilities != nullptr) abilities->push_back(theta);
    std::vector<double>& row = rows[static_cast<std::size_t>(r)];
    for (int j = 0; j < J; ++j) {
      IRTItemSpec& item = *models[static_cast<std::size_t>(j)];
      const int K = item.GetCategoryCount();
      probabilities.assign(static_cast<std::size_t>(K), 0.0);
      item.GetResponseModel()->CategoryProbabilities(theta, item, probabilities.data());
      double u = random.Unit();
      int k = 0;
      while (k < K - 1 && u >= probabilities[static_cast<std::size_t>(k)]) u -= probabilities[static_cast<std::size_t>(k++)];
      double code = k;
      if (random.Unit() < s.notPresented) code = 9;
      else if (K == 2 && random.Unit() < s.omitted) code = 8;
      row.push_back(code);
    }
    row.push_back(g + 1);
    row.push_back(s.weights ? 0.5 + 2.0 * random.Unit() : 1.0);
    const int strata = std::max(s.strata, 1);
    const int stratum = r % strata;
    row.push_back(stratum + 1);
    row.push_back(stratum * 100 + (r / strata) % std::max(s.psusPerStratum, 1) + 1);
  }
  return MakeFixtureDatabase("Simulated", variables, rows, 8 * 80);
}

// A specification over the database's items I1 .. IJ with the models of the simulation
// (start values from the data), and the design variables as asked.
inline std::unique_ptr<IRTTestSpec> MakeSpec(CEADDatabase& db, const Simulation& s, bool design) {
  auto spec = std::make_unique<IRTTestSpec>(&db);
  for (std::size_t j = 0; j < s.items.size(); ++j) {
    auto item = std::make_unique<IRTItemSpec>();
    const std::string name = "I" + std::to_string(j + 1);
    item->SetName(name);
    item->SetVariableIndex(db.FindVariable(name));
    const int at = spec->AddItem(std::move(item), false);
    EXPECT_GE(at, 0) << name;
    IRTItemSpec& added = *spec->GetItems().At(at);
    if (added.GetModel() != s.items[j].model) {
      added.SetModel(s.items[j].model);
      added.SetUpParameters(spec->GetPriorDefaults());
    }
  }
  if (design) {
    if (s.weights) spec->SetWeightVariable("W");
    if (s.strata > 0) {
      spec->SetStrataVariable("STR");
      spec->SetClusterVariable("PSU");
    }
  }
  return spec;
}

// Sets every parameter of the item to the value (as a start value, free) or fixes it.
inline void SetItemValues(IRTItemSpec& item, const std::vector<double>& values, bool fixed) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    IRTPriorSpec* prior = item.GetPrior(static_cast<int>(k));
    prior->SetValue(values[k]);
    if (fixed) prior->SetFixed(true);
  }
  item.SetUpParameterSet();
}

}  // namespace qv::test
