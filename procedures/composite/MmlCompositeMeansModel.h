#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/run/DesignHelper.h"
#include "numerics/Matrix.h"
#include "procedures/composite/MmlCompositeModel.h"

namespace qv {

class ChartCellTable;
class MmlCorrelationModel;
class MmlMeansModel;
class Varcoder;

// MML composite means: the mean of a composite latent ability, the weighted sum of the
// subtests' abilities, in each cell of the classification variables. Each subtest is
// estimated by the per-component form of MML means on one shared tally of cells, each
// pair of subtests by the grouped MML correlation of their residuals; the composite
// means, their sampling covariance and the composite residual variance are combined
// from these (composite::CombineEstimates, CombineCovariance, CompositeResidualVariance)
// and reported on the composite reporting scale S·x + L.
//
// A correlation that cannot be estimated keeps the not-estimated marker (shown as
// -2.000 in the correlation table) and is never used as a value: the run goes on with a
// warning, the means are reported, and the standard errors and the residual variance
// that need the correlation are left empty. A composite residual variance that is not
// positive is left empty with a warning. The correlations run on a status block of their
// own, so that a failing correlation does not end the composite; a cancel is honoured
// before and after each of them.
class MmlCompositeMeansModel : public MmlCompositeModel {
 public:
  MmlCompositeMeansModel(std::unique_ptr<ModelSpec> spec, bool computePosteriors,
                         RunStatusBlock* status = nullptr);
  ~MmlCompositeMeansModel() override;

  Table& GetResultTable() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  std::string NewParameterLabel(int i) override;
  std::int16_t RobustVariance() override;
  std::unique_ptr<ChartCellTable> GetChartTable() override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  void PrepareSpecification() override;
  double GetTestDegreesOfFreedom(int i, int j) const override;

  int AppendComponentResults(int k, int row) override;

  // Accessors (the graphics procedures and the subclasses).
  Varcoder* GetCellTally() { return cellTally_.get(); }
  int CellCount() const { return cellCount_; }
  const MmlMeansModel* GetComponent(int k) const;
  // The posterior variable names of component k (empty without posteriors).
  std::string PosteriorMeanName(int k) const;
  std::string PosteriorVarianceName(int k) const;
  std::string PosteriorErrorName(int k) const;

 protected:
  std::int16_t EstimateComponent(int k) override;
  std::unique_ptr<MmlCorrelationModel> MakePairCorrelation(int j, int i, RunStatusBlock* status) override;
  int CombinedCount() const override { return cellCount_; }
  void CompleteCombination() override;
  double ReportedEstimate(int a) const override;

  // The per-component procedure on its specification and the shared tally.
  virtual std::unique_ptr<MmlMeansModel> MakeComponent(std::unique_ptr<ModelSpec> spec);
  // Takes a finished component's results into B, R and V_k.
  virtual void TakeComponentResults(int k, MmlMeansModel& component);
  // The grouped correlation of components j and i on its specification.
  virtual std::unique_ptr<MmlCorrelationModel> MakeCorrelation(std::unique_ptr<ModelSpec> spec, int j, int i,
                                                               RunStatusBlock* status);

  std::unique_ptr<ModelSpec> BuildComponentSpecification(int k) const;
  std::unique_ptr<ModelSpec> BuildCorrelationSpecification(int j, int i) const;
  // "name=value, " for each classification variable (with the trailing ", ").
  std::string CellDescription(int c) const;
  void WriteCellLabels(Table& table, int row, int c) const;
  // Cell c's labels, weighted count, composite mean and its standard error from column
  // `first` on.
  void WriteCellRow(Table& table, int row, int c, int first) const;
  // Rows 0 to 3 and the header row; the first body row.
  int WriteResultFrame(Table& table, std::initializer_list<std::string_view> valueHeadings, int headingRow = 3);
  int ClassificationCount() const;
  double ComposedStandardError(int a) const;

  int cellCount_ = 0;
  std::unique_ptr<Varcoder> cellTally_;
  std::vector<std::unique_ptr<MmlMeansModel>> components_;
  std::unique_ptr<CDesignHelper> designCounts_;

 private:
  void CreateComponentPosteriors(int k);
};

}  // namespace qv
