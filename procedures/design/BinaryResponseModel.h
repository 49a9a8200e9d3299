#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/run/StatModel.h"
#include "numerics/Matrix.h"
#include "procedures/common/LinkFunctions.h"
#include "procedures/common/RegressionRow.h"

namespace qv {

// Texts the binary-response procedures share, kept byte for byte.
namespace binary_response_texts {
inline constexpr std::string_view kTStatistic = "t-statistic";
}  // namespace binary_response_texts

// What the logit and the probit have in common: a 0/1 outcome (a dependent above 0 is a
// success, anything else a failure) on the regressors of the data row, estimated by
// maximum likelihood through the statistical base's loop from all-zero estimates, with
// the Taylor-series sandwich variance H^-1 M H^-1 (H the information of the last pass,
// M the stratum/PSU meat of the weighted scores). A subclass gives its link (the record's
// ln L, score factor and information weight, LinkFunctions.h).
//
// The records are evaluated in log form, so a record whose likelihood is below the
// smallest double still adds its ln L. Both ways through the base give the same
// numbers: the per-record slots (ReadRecord, RecordLogLikelihood, Gradient, Hessian)
// and the thread-safe chunk slot (EvaluateRecords) compute each record alike and add it
// through the base's AccumulateRecordLog.
class BinaryResponseModel : public StatModel {
 public:
  BinaryResponseModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status, std::int16_t typeCode,
                      std::string_view longName, std::string_view shortName);
  ~BinaryResponseModel() override;

  Table& GetResultTable() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  std::string NewParameterLabel(int i) override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  void PrepareSpecification() override;
  // Every estimate starts at 0; starting values of the specification are not used.
  void SetStartValues() override;
  std::int16_t ReadRecord() override;
  // exp(ln L): 0 for a record whose likelihood is below the smallest double, which the
  // run never sees, since it asks for ln L.
  std::int16_t Likelihood(double& likelihood) override;
  std::int16_t RecordLogLikelihood(double& logLikelihood) override;
  std::int16_t Gradient(Matrix& g) override;
  // The information v x x' (positive semi-definite), so the base's Newton step is an
  // ascent step.
  std::int16_t Hessian(Matrix& h, const Matrix& g) override;
  bool HasRecordEvaluation() const override { return true; }
  bool HasOutcomeProbabilities() const override { return true; }
  // The margin of a record is q x'b (q = 1 for a success, -1 for a failure): the step
  // runs away when it widens some record's margin and narrows none's.
  bool StepRunsAway() const override;
  // No slope, no adjusted Wald test (a test of the constant alone is no test of the model).
  void AdjustedWaldTest(double& f, double& p, double& numeratorDf, double& denominatorDf) override;

 protected:
  // The record terms of the current data row at the current estimates.
  virtual BinaryRecordTerms EvaluateCurrent(double eta, bool success) const = 0;

  // Adds gathered rows [first, last) through the base's AccumulateRecordLog with the
  // link's terms; what EvaluateRecords of a subclass calls with its link.
  template <class Link>
  std::int16_t EvaluateRows(std::int64_t first, std::int64_t last, ChunkSums& sums) const;

  const RegressionLayout& Layout() const { return layout_; }

 private:
  const BinaryRecordTerms& CurrentTerms();

  RegressionLayout layout_;
  Matrix dataRow_;
  BinaryRecordTerms terms_{};
  bool termsReady_ = false;
};

namespace binary_response_detail {

// h (upper triangle, k x k row-major) := v x x'. The arrays never overlap.
inline void FillInformation(int k, double v, const double* __restrict x, double* __restrict h) {
  for (int i = 0; i < k; ++i) {
    const double vx = v * x[i];
    double* __restrict hi = h + static_cast<std::ptrdiff_t>(i) * k;
    for (int j = i; j < k; ++j) hi[j] = vx * x[j];
  }
}

}  // namespace binary_response_detail

template <class Link>
std::int16_t BinaryResponseModel::EvaluateRows(std::int64_t first, std::int64_t last, ChunkSums& sums) const {
  const GatheredRecords& gathered = Gathered();
  const int k = layout_.regressors;
  const auto uk = static_cast<std::size_t>(k);
  const double* b = GetTheta().Data();
  const bool iteration = sums.kind == PassKind::kIteration;
  std::vector<double> work(uk * (2 + (iteration ? uk : 0)));
  double* x = work.data();
  double* g = x + uk;
  // Only the upper triangle is read by the base.
  double* h = iteration ? g + uk : nullptr;
  const double* weight = gathered.weight.data();
  for (std::int64_t r = first; r < last; ++r) {
    const double* row = gathered.Row(r);
    layout_.Regressors(row, x);
    const BinaryRecordTerms terms = Link::Evaluate(LinearPredictor(x, b, k), row[0] > 0.0);
    for (int j = 0; j < k; ++j) g[j] = terms.score * x[j];
    if (iteration) binary_response_detail::FillInformation(k, terms.information, x, h);
    const std::int16_t rc =
        AccumulateRecordLog(sums, terms.logLikelihood, weight[static_cast<std::size_t>(r)], g, h);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace qv
