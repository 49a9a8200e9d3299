#include "classicstat/analysis/AnalysisSpec.h"

#include <algorithm>

#include "data/database/EADDatabase.h"

namespace qv {

bool AnalysisForm::AddItem(std::unique_ptr<AnalysisItem>& item) {
  for (const auto& present : items_) {
    if (present->GetItemId() == item->GetItemId()) return false;
  }
  items_.push_back(std::move(item));
  return true;
}

void AnalysisForm::InsertItem(std::unique_ptr<AnalysisItem> item, int position) {
  const auto at = std::find_if(items_.begin(), items_.end(),
                               [&](const auto& present) { return present->GetPosition() > position; });
  items_.insert(at, std::move(item));
}

void FormList::Create(int n) {
  forms_.clear();
  forms_.resize(static_cast<std::size_t>(std::max(n, 0)));
}

AnalysisSpec::AnalysisSpec(CEADDatabase* database, std::int16_t firstChannel) {
  OutputChannelNumber = firstChannel;
  SetDatabase(database);
}

AnalysisSpec::~AnalysisSpec() {
  // The forms go before a database the specification owns.
  forms_.Clear();
}

void AnalysisSpec::SetOwnsDatabase(std::unique_ptr<CEADDatabase> database) {
  ownedDatabase_ = std::move(database);
  SetDatabase(ownedDatabase_.get());
}

int AnalysisSpec::Find(const std::string& name) const {
  return database_ != nullptr ? database_->FindVariable(name) : -1;
}

void AnalysisSpec::SetNamed(NamedVariable& v, const std::string& name) {
  v.name = name;
  v.index = name.empty() ? -1 : Find(name);
}

void AnalysisSpec::SetDatabase(CEADDatabase* database) {
  database_ = database;
  if (database == nullptr) return;
  const auto role = [&](std::uint8_t flag, NamedVariable& v) {
    const int i = database->FindFirstVariableWithFlags(flag);
    SetNamed(v, i >= 0 ? database->GetVariableName(i) : std::string());
  };
  role(design_flags::kWeight, weight_);
  role(design_flags::kCluster, psu_);
  role(design_flags::kStrata, strata_);
  dataFile = database->GetSourcePath().string();
  switch (database->GetSourceKind()) {
    case 1: dataSourceType = "QV"; break;
    case 2: dataSourceType = "SASTRANSPORT"; break;
    case 3: dataSourceType = "SPSS"; break;
    case 4: dataSourceType = "QVDCT"; break;
    default: break;
  }
}

std::string AnalysisSpec::AddPopulationGroup(const std::string& name) {
  if (std::find(groupNames_.begin(), groupNames_.end(), name) != groupNames_.end()) return {};
  if (database_ != nullptr) {
    const int i = Find(name);
    if (i < 0) return {};
    groupIndexes_.Add(i);
  }
  groupNames_.push_back(name);
  return name;
}

int AnalysisSpec::RemovePopulationGroup(const std::string& name) {
  if (database_ != nullptr) {
    const int i = Find(name);
    if (i >= 0) groupIndexes_.Remove(i);
  }
  const auto at = std::find(groupNames_.begin(), groupNames_.end(), name);
  if (at != groupNames_.end()) groupNames_.erase(at);
  return GetPopulationGroupCount();
}

std::string AnalysisSpec::GetPopulationGroupName(int i) const {
  if (i < 0 || i >= GetPopulationGroupCount()) return {};
  return groupNames_[static_cast<std::size_t>(i)];
}

std::string AnalysisSpec::GetPopulationGroupLabel(int i) const {
  if (i < 0 || i >= GetPopulationGroupCount() || database_ == nullptr) return {};
  return database_->GetVariableDisplayName(Find(groupNames_[static_cast<std::size_t>(i)]));
}

bool AnalysisSpec::ResolveVariables(std::string& missing) {
  if (database_ == nullptr) return false;
  bool all = true;
  const auto note = [&](const std::string& name) {
    missing += name;
    missing += ',';
    all = false;
  };
  for (int f = 0; f < forms_.GetCount(); ++f) {
    AnalysisForm& form = forms_.GetForm(f);
    for (int i = 0; i < form.GetItemCount(); ++i) {
      AnalysisItem& item = form.GetItem(i);
      const int index = Find(item.GetVariableName());
      if (index >= 0) {
        item.SetVariableIndex(index);
      } else {
        note(item.GetVariableName());
      }
    }
  }
  groupIndexes_.Clear();
  for (const std::string& name : groupNames_) {
    const int index = Find(name);
    if (index >= 0) {
      groupIndexes_.Add(index);
    } else {
      note(name);
    }
  }
  for (NamedVariable* v : {&strata_, &psu_, &weight_, &stratifier_}) {
    if (v->name.empty()) continue;
    v->index = Find(v->name);
    if (v->index < 0) note(v->name);
  }
  return all;
}

void AnalysisSpec::RenumberItems() {
  for (int f = 0; f < forms_.GetCount(); ++f) {
    AnalysisForm& form = forms_.GetForm(f);
    for (int i = 0; i < form.GetItemCount(); ++i) form.GetItem(i).SetPosition(i);
  }
}

int AnalysisSpec::GetMaxCrCodeCount(int f) const {
  if (f < 0 || f >= forms_.GetCount()) return 0;
  int most = 0;
  const AnalysisForm& form = forms_.GetForm(f);
  for (int i = 0; i < form.GetItemCount(); ++i) {
    if (!form.GetItem(i).IsMC()) most = std::max(most, form.GetItem(i).GetCodeCount());
  }
  return most;
}

std::unique_ptr<ModelSpec> AnalysisSpec::MakeModelSpec() const {
  auto spec = std::make_unique<ModelSpec>(database_);
  spec->StrataVariable = strata_.index;
  spec->ClusterVariable = psu_.index;
  spec->WeightVariable = weight_.index;
  spec->DesignFlags = static_cast<std::uint8_t>((weight_.index >= 0 ? ModelSpec::kDesignWeight : 0) |
                                                (strata_.index >= 0 ? ModelSpec::kDesignStrata : 0) |
                                                (psu_.index >= 0 ? ModelSpec::kDesignCluster : 0));
  return spec;
}

}  // namespace qv
