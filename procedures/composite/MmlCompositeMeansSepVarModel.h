#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "procedures/composite/MmlCompositeMeansModel.h"

namespace qv {

// MML composite means with a residual variance of its own in every cell: each subtest is
// an MML table with separate variances on the shared tally, each pair of subtests one
// residual correlation common to all cells (over the cells' means and standard
// deviations). θ = (composite means of the cells, then the composite residual variances
// c'P^(a)c of the cells); the variance matrix covers the means. The covariance term of
// two components and two cells takes the mean of the two cells' correlations.
//
// CombineComponents gives every record its composite posterior from the components'
// posteriors (composite::CellPosterior); it needs the component posterior variables, so
// it runs with the posteriors flag set, from BuildExtraResults.
class MmlCompositeMeansSepVarModel : public MmlCompositeMeansModel {
 public:
  MmlCompositeMeansSepVarModel(std::unique_ptr<ModelSpec> spec, bool computePosteriors,
                               RunStatusBlock* status = nullptr);
  ~MmlCompositeMeansSepVarModel() override;

  Table& GetResultTable() override;
  std::string NewParameterLabel(int i) override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  Table& BuildCorrelationTable() override;

  // Writes each valid record's composite posterior mean, variance and sampling variance
  // into three new variables (mean, then variance, then SE²) with the label, type and
  // kind given. 0; -1 when the component posteriors are not there or a variable cannot
  // be added (the database's text becomes the status with the abort flag). Records
  // with a missing classification value or posterior value, or of a cell whose prior
  // cannot be formed, keep missing values.
  int CombineComponents(const std::string& meanName, std::string_view label, char type, int kind,
                        const std::string& se2Name, const std::string& varianceName);

  // R^(a): residual variances of cell a on the diagonal, the correlations off it.
  const Matrix& GetCellResidualMatrix(int a) const { return cellResidualMatrices_[static_cast<std::size_t>(a)]; }

 protected:
  std::unique_ptr<MmlMeansModel> MakeComponent(std::unique_ptr<ModelSpec> spec) override;
  void TakeComponentResults(int k, MmlMeansModel& component) override;
  std::unique_ptr<MmlCorrelationModel> MakeCorrelation(std::unique_ptr<ModelSpec> spec, int j, int i,
                                                       RunStatusBlock* status) override;
  void StoreCorrelation(int j, int i, double rho) override;
  void Combine() override;

  std::vector<Matrix> cellResidualMatrices_;
};

}  // namespace qv
