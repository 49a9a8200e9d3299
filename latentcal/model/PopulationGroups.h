#pragma once

#include <memory>
#include <vector>

#include "data/database/Varcoder.h"
#include "latentcal/model/IRTPriorSpec.h"

namespace qv {

class ArchiveReader;
class ArchiveWriter;
class CEADDatabase;
class IndexList;

// The groups of a population structure, one per observed combination of the group
// variables' values (in ascending key order), each with a prior of its mean and of its
// variance. Group 0 anchors the scale: its mean is fixed at 0 and its variance at 1.
class PopulationGroups {
 public:
  explicit PopulationGroups(CEADDatabase* database);

  // Tallies the records by the variables (missing values skipped) and makes the priors;
  // 0, or -1 when the tally fails.
  int Build(const IndexList& variables);
  void SetVariables(const IndexList* variables) { variables_ = variables; }

  // Maps each cell of a structure's own tally to the group of the same key; a cell that
  // matches no group takes group 0's priors.
  void MapCells(Varcoder& tally);
  bool IsMapped() const { return mapped_; }
  void SetMean(int i, double x) { cellMeans_.at(static_cast<std::size_t>(i)) = x; }
  void SetVariance(int i, double x) { cellVariances_.at(static_cast<std::size_t>(i)) = x; }
  void GetMeanVariance(int i, double& mean, double& variance) const;
  bool IsMeanFixed(int i) const;
  bool IsVarianceFixed(int i) const;
  int GetCellCount() const;
  void GetCellKey(int i, double* values) const;

  int GetGroupCount() const { return groupCount_; }
  IRTPriorList& GetMeanPriors() { return meanPriors_; }
  IRTPriorList& GetVariancePriors() { return variancePriors_; }
  const Varcoder& GetTally() const { return groupTally_; }

  // Positions of group n's mean and variance among the free population parameters
  // (mean 0, variance 0, mean 1, ... leaving fixed ones out; -1 for a fixed one); returns
  // whether group n's variance is fixed.
  bool GetFreePositions(int n, int& meanPosition, int& variancePosition) const;
  // 1 when group i's mean is free, else 2 with the flag set and 3 without.
  int GetFixState(int i, bool flag) const;
  void UnfixVariancePriors();

  // int32 group count, the tally's saved form, the mean priors, the variance priors.
  void Write(ArchiveWriter& out);
  void Read(ArchiveReader& in);

 private:
  const IndexList* variables_ = nullptr;
  int groupCount_ = 0;
  Varcoder groupTally_;
  CEADDatabase* database_;
  IRTPriorList meanPriors_;
  IRTPriorList variancePriors_;
  bool mapped_ = false;
  Varcoder* mappedTally_ = nullptr;
  std::vector<IRTPriorSpec*> cellMeanPriors_, cellVariancePriors_;
  std::vector<double> cellMeans_, cellVariances_;
};

}  // namespace qv
