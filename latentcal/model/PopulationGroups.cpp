#include "latentcal/model/PopulationGroups.h"

#include "data/database/EADDatabase.h"
#include "data/store/IndexList.h"
#include "latentcal/model/ArchiveCounts.h"
#include "platform/Archive.h"

namespace qv {

PopulationGroups::PopulationGroups(CEADDatabase* database) : database_(database) {}

int PopulationGroups::Build(const IndexList& variables) {
  variables_ = &variables;
  groupTally_.Init(variables.GetCount(), -1);
  int cells = 0;
  if (database_ == nullptr || database_->TallyCategories(variables, cells, groupTally_, false) != 0) return -1;
  groupCount_ = groupTally_.CellCount();
  for (int i = 0; i < groupCount_; ++i) {
    auto mean = std::make_unique<IRTPriorSpec>();
    mean->SetValue(0.0);
    mean->SetMeanVariance(0.0, 1.0);
    mean->SetDistribution(IRTPriorSpec::kNormal);
    auto variance = std::make_unique<IRTPriorSpec>();
    variance->SetValue(1.0);
    variance->SetDistribution(IRTPriorSpec::kLogNormal);
    variance->SetMeanVariance(1.0, 0.25);
    for (IRTPriorSpec* prior : {mean.get(), variance.get()}) {
      if (i == 0) prior->SetFixed(true); else prior->SetStartOnly(true);
    }
    meanPriors_.Append(std::move(mean));
    variancePriors_.Append(std::move(variance));
  }
  return 0;
}

void PopulationGroups::MapCells(Varcoder& tally) {
  mappedTally_ = &tally;
  const int n = tally.CellCount();
  const int k = tally.KeyLength();
  cellMeanPriors_.assign(static_cast<std::size_t>(n), nullptr);
  cellVariancePriors_.assign(static_cast<std::size_t>(n), nullptr);
  cellMeans_.assign(static_cast<std::size_t>(n), 0.0);
  cellVariances_.assign(static_cast<std::size_t>(n), 1.0);
  std::vector<double> key(static_cast<std::size_t>(k > 0 ? k : 1));
  for (int i = 0; i < n; ++i) {
    tally.GetCellKey(i, key.data());
    int group = groupTally_.FindCell(key.data());
    if (group < 0 || group >= meanPriors_.GetCount()) group = 0;
    IRTPriorSpec* mean = meanPriors_.At(group);
    IRTPriorSpec* variance = variancePriors_.At(group);
    cellMeanPriors_[static_cast<std::size_t>(i)] = mean;
    cellVariancePriors_[static_cast<std::size_t>(i)] = variance;
    if (mean != nullptr) cellMeans_[static_cast<std::size_t>(i)] = mean->GetValue();
    if (variance != nullptr) cellVariances_[static_cast<std::size_t>(i)] = variance->GetValue();
  }
  mapped_ = true;
}

void PopulationGroups::GetMeanVariance(int i, double& mean, double& variance) const {
  mean = cellMeans_.at(static_cast<std::size_t>(i));
  variance = cellVariances_.at(static_cast<std::size_t>(i));
}

bool PopulationGroups::IsMeanFixed(int i) const {
  const IRTPriorSpec* prior = mapped_ ? cellMeanPriors_.at(static_cast<std::size_t>(i)) : meanPriors_.At(i);
  return prior != nullptr && prior->IsFixed();
}

bool PopulationGroups::IsVarianceFixed(int i) const {
  const IRTPriorSpec* prior = mapped_ ? cellVariancePriors_.at(static_cast<std::size_t>(i)) : variancePriors_.At(i);
  return prior != nullptr && prior->IsFixed();
}

int PopulationGroups::GetCellCount() const { return mapped_ ? mappedTally_->CellCount() : groupTally_.CellCount(); }

void PopulationGroups::GetCellKey(int i, double* values) const {
  (mapped_ ? *mappedTally_ : groupTally_).GetCellKey(i, values);
}

bool PopulationGroups::GetFreePositions(int n, int& meanPosition, int& variancePosition) const {
  int count = 0;
  for (int g = 0; g <= n; ++g) {
    if (!meanPriors_.At(g)->IsFixed()) ++count;
    if (!variancePriors_.At(g)->IsFixed()) ++count;
  }
  const bool meanFixed = meanPriors_.At(n)->IsFixed();
  const bool varianceFixed = variancePriors_.At(n)->IsFixed();
  meanPosition = meanFixed ? -1 : (varianceFixed ? count - 1 : count - 2);
  variancePosition = varianceFixed ? -1 : count - 1;
  return varianceFixed;
}

int PopulationGroups::GetFixState(int i, bool flag) const {
  if (!meanPriors_.At(i)->IsFixed()) return 1;
  return flag ? 2 : 3;
}

void PopulationGroups::UnfixVariancePriors() {
  for (int i = 0; i < variancePriors_.GetCount(); ++i) {
    IRTPriorSpec* prior = variancePriors_.At(i);
    const bool startOnly = prior->IsStartOnly();
    prior->SetFixed(false);
    prior->SetStartOnly(startOnly);
  }
}

void PopulationGroups::Write(ArchiveWriter& out) {
  out.WriteInt32(groupCount_);
  groupTally_.Serialize(out);
  meanPriors_.Write(out);
  variancePriors_.Write(out);
}

void PopulationGroups::Read(ArchiveReader& in) {
  groupCount_ = in.ReadInt32();
  if (groupTally_.Serialize(in) != 0) throw ArchiveError("Population groups hold no tally", in.Position());
  meanPriors_.Read(in);
  variancePriors_.Read(in);
}

}  // namespace qv
