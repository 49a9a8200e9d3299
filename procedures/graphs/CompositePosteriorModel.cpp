#include "procedures/graphs/CompositePosteriorModel.h"

#include <utility>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"

namespace qv {

namespace texts = composite_posterior_texts;

namespace {

// System variables, as the other temporary variables of the composite procedures.
constexpr int kTemporaryKind = 1;

std::string NameFor(int i) {
  std::string base(texts::kNameBase);
  base.replace(base.find("%d"), 2, std::to_string(i));
  return base;
}

}  // namespace

CompositePosteriorModel::CompositePosteriorModel(std::unique_ptr<ModelSpec> spec, bool computePosteriors,
                                                 RunStatusBlock* status)
    : MmlCompositeMeansSepVarModel(std::move(spec), computePosteriors, status) {}

CompositePosteriorModel::~CompositePosteriorModel() {
  try {
    DropTemporaryVariables();
  } catch (...) {
    // A destructor never throws; the variables are placeholders to be reused anyway.
  }
}

std::int16_t CompositePosteriorModel::Run() {
  inRun_ = true;
  const std::int16_t r = MmlCompositeMeansSepVarModel::Run();
  inRun_ = false;
  return r;
}

int CompositePosteriorModel::CreatePosteriorVariables() {
  DropTemporaryVariables();
  ModelSpec* spec = GetModelSpec();
  CEADDatabase* db = spec != nullptr ? spec->GetDatabase() : nullptr;
  if (db == nullptr) return -1;
  database_ = db;
  for (int i = 0; i < 3; ++i) names_[static_cast<std::size_t>(i)] = db->MakeUniqueVariableName(NameFor(i));
  SetStatus(texts::kCalculating, 0);
  // The combination writes the mean, the posterior variance and the error variance of
  // the mean under the names given for them: the first, the third and the second.
  const int r = CombineComponents(names_[0], "", 'D', kTemporaryKind, names_[1], names_[2]);
  if (r < 0) {
    // Whatever the combination added before it failed goes again.
    for (const std::string& name : names_) {
      if (!name.empty() && db->FindVariable(name) >= 0) db->DropVariable(name);
    }
    return r;
  }
  noVariables_ = false;
  for (int i = 0; i < 3; ++i) indexes_[static_cast<std::size_t>(i)] = db->FindVariable(names_[static_cast<std::size_t>(i)]);
  return 0;
}

void CompositePosteriorModel::DropPosteriorVariables() {
  MmlCompositeMeansSepVarModel::DropPosteriorVariables();
  if (!inRun_) DropTemporaryVariables();
}

void CompositePosteriorModel::DropTemporaryVariables() {
  if (!noVariables_ && database_ != nullptr) {
    for (const std::string& name : names_) {
      if (!name.empty() && database_->FindVariable(name) >= 0) database_->DropVariable(name);
    }
  }
  noVariables_ = true;
  indexes_ = {-1, -1, -1};
}

}  // namespace qv
