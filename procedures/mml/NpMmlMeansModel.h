#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/database/Varcoder.h"
#include "estimation/run/StatModel.h"
#include "numerics/Matrix.h"
#include "procedures/mml/NpMassEstimator.h"

namespace qv {

// Names and texts of the nonparametric MML means, kept byte for byte.
namespace npmmlmeans_texts {
inline constexpr std::int16_t kTypeCode = 48;
inline constexpr std::string_view kLongName = "Nonparametric MML Means";
inline constexpr std::string_view kShortName = "NP MML Means";
inline constexpr std::string_view kMinimumMassOption = "Minimum quadrature mass";
inline constexpr std::string_view kAutoQuadratureOption = "Automatically set quadrature";
inline constexpr std::string_view kMinimumInformationOption = "Minimum information for auto quad range";
inline constexpr double kDefaultMinimumMass = 0.000001;
inline constexpr double kDefaultMinimumInformation = 0.05;
inline constexpr int kPageIterationLimit = 500;
inline constexpr double kPageConvergence = 0.000001;
inline constexpr int kMaxDensityIterations = 20000;

inline constexpr std::string_view kUpdatingMark = "Updating Mark";
inline constexpr std::string_view kCalculatingDensities = "Calculating Densities";
inline constexpr std::string_view kCalculatingStandardErrors = "Calculating Standard Errors";
inline constexpr char kIterationStatus[] = "Iteration: %d, Log Likelihood: %f";  // int, double
inline constexpr std::string_view kRetry = "Retry";
inline constexpr char kExcludingPoint[] = "Excluding point: %d";  // int
inline constexpr std::string_view kAccumulating = "Accumulating Score-Product Matrix";
inline constexpr std::string_view kInverting = "Inverting Approximate Information Matrix";
inline constexpr std::string_view kTooFewObservations = "Too few observation in a category";
inline constexpr std::string_view kNoValidObservations = "There are no valid observations!";
inline constexpr char kLowTail[] = "Group %d: Mass at lowest point after gap suggests tail may not be identified";
inline constexpr char kLowRisk[] = "This approximate scale value for the lowest %7.4f percent of cases is at risk.";
inline constexpr char kHighTail[] =
    "Group %d: Mass at highest point after gap suggests possible tail may not be identified.";
inline constexpr char kHighRisk[] = "This approximate scale value for the highest %7.4f percent of cases is at risk.";

inline constexpr char kLogLikelihoodRow[] = "Log Likelihood: %f\nIterations: %d";  // double, int
inline constexpr std::string_view kNoHeading = "--";
inline constexpr std::string_view kWeightedN = "Weighted N";
inline constexpr std::string_view kN = "N";
inline constexpr std::string_view kMean = "Mean";
inline constexpr std::string_view kSeMean = "se(Mean)";
inline constexpr std::string_view kVariance = "Variance";
inline constexpr std::string_view kSeVariance = "se(Variance)";
inline constexpr std::string_view kLocation = "Location";
inline constexpr std::string_view kRelativeFrequency = "Relative Frequency";
inline constexpr std::string_view kSe1 = "se1(rf)";
inline constexpr std::string_view kSe2 = "se2(rf)";
inline constexpr std::string_view kDropped = "Dropped";
inline constexpr std::string_view kConstraint = "Constraint";
inline constexpr std::string_view kMoment = "Moment";
inline constexpr std::string_view kEstimate = "Estimate";
inline constexpr std::string_view kStandardError = "Standard Error";
inline constexpr std::string_view kCountFormat = "%12.0f";
inline constexpr std::string_view kMassFormat = "%12.7f";
inline constexpr std::string_view kErrorFormat = "%12.8f";
inline constexpr std::string_view kOrderFormat = "%2.0f";
}  // namespace npmmlmeans_texts

// Nonparametric MML means: for every group of the classification variables, the
// distribution of the latent ability as probability masses on the quadrature points,
// by maximum likelihood straight from the point likelihoods (NpMassEstimator does the
// passes), with each group's mean and variance on the reporting scale, the masses with
// two kinds of standard error, and the raw moments with theirs. The variance is the
// Taylor-series sandwich H⁻¹ M H⁻¹ of the free masses, H the score-product matrix and M
// the meat of the scores over strata and PSUs.
//
// It runs its own loop, not the base's: the framework's record slots are empty. After
// the run the base's estimate vector holds the free masses (group by group, point by
// point) and its variance matrix V, so the variance command and the simulation lines
// read them like any procedure's. A cancel is honoured before every iteration.
class NpMmlMeansModel : public StatModel {
 public:
  static constexpr std::int16_t kNoValidObservationsCode = 34;

  explicit NpMmlMeansModel(std::unique_ptr<ModelSpec> spec);
  ~NpMmlMeansModel() override;

  std::int16_t Run() override;
  Table& GetResultTable() override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  std::int16_t Gradient(Matrix&) override { return 0; }
  std::int16_t Hessian(Matrix&, const Matrix&) override { return 0; }
  void SetStartValues() override {}
  std::int16_t ReadRecord() override { return 0; }
  std::int16_t Likelihood(double&) override { return 0; }
  void PrepareSpecification() override;
  // The point columns of the quadrature record, then the classification variables.
  void GatherColumns(std::vector<int>& columns) const override;

  // The variance of the free masses (step of the run; public for the tests).
  std::int16_t ComputeStandardErrors();

  // --- Results -----------------------------------------------------------------------
  int GroupCount() const { return estimator_ != nullptr ? estimator_->GroupCount() : 0; }
  const std::vector<double>& GetGrid() const { return grid_; }
  // Masses of group a on every point (0 at excluded points).
  const std::vector<double>& GetMasses(int a) const { return estimator_->GetGroup(a).masses; }
  bool IsExcluded(int a, int j) const { return estimator_->GetGroup(a).excluded[static_cast<std::size_t>(j)] != 0; }
  int GetReferencePoint(int a) const { return estimator_->GetGroup(a).reference; }
  // Covariance of the non-excluded masses of group a, in point order.
  const Matrix& GetMassCovariance(int a) const { return results_[static_cast<std::size_t>(a)].massCovariance; }
  // Raw moments Σ p_i x_i^(k+1), k = 0 .. m-1, and their covariance.
  const std::vector<double>& GetMoments(int a) const { return results_[static_cast<std::size_t>(a)].moments; }
  const Matrix& GetMomentCovariance(int a) const { return results_[static_cast<std::size_t>(a)].momentCovariance; }
  // Where group a's free masses start in the estimate vector.
  int GetFreeOffset(int a) const { return results_[static_cast<std::size_t>(a)].offset; }
  double GetMinimumMass() const;
  const Varcoder* GetTally() const { return tally_.get(); }

 private:
  struct GroupResults {
    int offset = 0;
    Matrix massCovariance;
    std::vector<double> moments;
    Matrix momentCovariance;
  };

  bool AutomaticQuadrature() const;
  double MinimumInformation() const;
  bool Cancelled() const { return const_cast<NpMmlMeansModel*>(this)->GetAbortCode() != 0; }
  std::int16_t Iterate();
  void ComputeMoments();
  void TailWarnings();
  void WriteGroupLabels(Table& table, int row, int a);

  std::unique_ptr<Varcoder> tally_;
  std::unique_ptr<NpMassEstimator> estimator_;
  std::vector<double> grid_;
  std::vector<GroupResults> results_;
  bool quadratureAdjusted_ = false;
  bool fullStep_ = true;
};

}  // namespace qv
