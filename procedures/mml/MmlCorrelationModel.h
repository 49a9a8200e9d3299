#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/run/StatModel.h"
#include "numerics/Matrix.h"

namespace qv {

class Varcoder;

// Names and texts of the MML correlation procedures, kept byte for byte.
namespace mmlcorrelation_texts {
inline constexpr std::int16_t kTypeCode = 4;
inline constexpr std::int16_t kTabTypeCode = 24;
inline constexpr std::string_view kLongName = "MML Correlation";
inline constexpr std::string_view kShortName = "MML Corr";
inline constexpr std::string_view kTabLongName = "MML tab Correlation (het)";
inline constexpr std::string_view kTabShortName = "Corr tab (het)";
inline constexpr int kPosteriorsCommand = 703;
inline constexpr std::string_view kPosteriors = "P&osteriors";
inline constexpr std::string_view kPosteriorCovarianceBase = "postC";
inline constexpr std::string_view kPosteriorCovarianceLabel = "Posterior Corr";
inline constexpr char kRhoStatus[] = " \n_rho = %f";
inline constexpr char kEstimateStatus[] = ", %f";
inline constexpr char kSubtestName[] = "%s, %s";  // test, subtest
// Failures reported instead of computing with values that mean nothing.
inline constexpr std::string_view kNeedsTwoGrids =
    "The correlation needs two subtests with likelihood columns and two listed variables";
inline constexpr std::string_view kBadVariances = "The variances of the two abilities must be positive";
inline constexpr std::string_view kNeedsGroups =
    "The grouped correlation needs the group tally, the group means and the group standard deviations";
inline constexpr std::string_view kRecordNotUsable = "A record's likelihood cannot be computed";
inline constexpr std::string_view kNotEstimated = "The correlation was not estimated";
}  // namespace mmlcorrelation_texts

// The correlation ρ of two latent abilities, each measured by the items of its own
// subtest, by marginal maximum likelihood over the product of the two subtests' grids.
// The abilities of a record are bivariate normal around centres (x1, x2) with variances
// τ1, τ2 and correlation ρ; a record's likelihood is
//   L = Σ_i Σ_j l1_i l2_j f(t1_i - x1, t2_j - x2),
//   f(d1, d2) = exp(-Q / (2(1 - ρ²))) / √(τ1 τ2 (1 - ρ²)),  Q = z1² - 2ρ z1 z2 + z2²,
// (the bivariate normal density without its 2π) with l1, l2 the record's point
// likelihoods and z = d / √τ. The score is the exact derivative of ln L in ρ; the
// second-derivative slot keeps the outer product, and the variance is the base's
// stratum/PSU sandwich.
//
// Each pass costs q1 + q2 exponentials per record, not q1·q2: on evenly spaced grids
// z1_i z2_j = ab + aβ j' + bα i' + αβ i'j' (i', j' indices from the grids' middles,
// a, b the centred z at the middles, α, β the spacings over √τ), so the exponent splits
// into a part of i alone, a part of j alone, a record constant and αβρ/(1-ρ²)·i'j',
// which is the same for every record and is tabulated once per pass. A record is then
// three matrix-vector products of the table with its scaled likelihoods. Where rows share
// their centres (the grouped procedures), the exponentials, the table and the score's
// polynomial in z1, z2 are folded into two tables per group and pass, and a row is two
// matrix-vector products with its second likelihoods. When the table
// would hold values beyond about e^±300 (ρ near ±1), or a record's scaled sum leaves the
// safe range, the record is summed pair by pair in logarithms instead; both forms give
// the same function.
//
// Between passes ρ is reflected into [-1, 1] (above 1: 2 - ρ; below -1: -2 - ρ). ρ = ±1
// has no density; the pass then fails through the base's not-a-number outcome.
//
// The estimate is read by GetCorrelation, which throws when the run produced none, so
// a failed correlation never becomes a number in a caller's algebra.
class MmlCorrelationModel : public StatModel {
 public:
  // Run codes: a record whose likelihood cannot be computed (a missing or negative point
  // likelihood, a missing centre, every term zero); a set-up the run cannot start from
  // (grids, centres, variances or groups missing). Each sets its status text first.
  static constexpr std::int16_t kRecordNotUsableCode = 32;
  static constexpr std::int16_t kSetUpFailedCode = 34;

  // The specification holds two quadrature records (subtest 1, then subtest 2) and lists
  // the two centre variables x1, x2.
  MmlCorrelationModel(std::unique_ptr<ModelSpec> spec, double tau1, double tau2, RunStatusBlock* status = nullptr);
  ~MmlCorrelationModel() override;

  Table& GetResultTable() override;
  Table& GetCommandResult(int id) override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  void PrepareSpecification() override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  std::int16_t BeginIteration() override;
  void SetStartValues() override;
  void GatherColumns(std::vector<int>& columns) const override;
  bool HasRecordEvaluation() const override { return true; }
  std::int16_t EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const override;
  std::int16_t RecordLogLikelihood(double& logLikelihood) override;
  std::int16_t Gradient(Matrix& g) override;
  std::string NewParameterLabel(int i) override;

  // The first estimate; the index is not used. Throws QvException when the run has not
  // produced an estimate (failed, cancelled or never run) or the estimate is not inside
  // (-1, 1).
  double GetCorrelation(int index) const;
  // Command 703: a new double user variable from "postC", labelled "Posterior Corr",
  // holding for every record the run used the covariance of its two abilities in their
  // joint posterior at the final ρ (E[θ1θ2] - E[θ1]E[θ2] over the product grid). Records
  // the run did not use, or whose posterior cannot be formed, keep the missing value.
  // 0; -1 when the variable cannot be added or there is no estimate; 2 when the grids
  // cannot be set up again (the database's message becomes the status).
  int WritePosteriorCovariance();
  // "test, subtest" of subtest 1 and of subtest 2.
  void GetSubtestNames(std::string& first, std::string& second) const;

  double FirstVariance() const { return tau1_; }
  double SecondVariance() const { return tau2_; }
  // The correlation of the last pass (after reflection).
  double CurrentRho() const { return constants_.rho; }

 protected:
  // Whether the centres are available: two listed variables here, the groups' means for
  // the grouped procedures.
  virtual bool RequiresCentres() const;
  // The rows' centres: per record (x1, x2) here; the grouped procedures override.
  virtual void RecordCentre(std::int64_t row, double& x1, double& x2) const;
  // The group of a row (0 without groups).
  virtual int RowGroup(std::int64_t row) const;
  // Whether the pass can be evaluated (the grouped procedures tabulate here).
  virtual std::int16_t PreparePass();
  // Per-group (or single) constants of the pass.
  struct PassConstants {
    double rho = 0.0;
    double tau1 = 1.0;
    double tau2 = 1.0;
    double s1 = 1.0;
    double s2 = 1.0;
    double c = 0.5;            // 1 / (2(1 - ρ²))
    double k = 0.0;            // ρ / (1 - ρ²)
    double logNorm = 0.0;      // ln √(τ1 τ2 (1 - ρ²))
    bool factored = false;     // the cross table is usable
    // exp(k αβ i'j') by columns: q2 columns of `rows` entries each, rows being q1 rounded
    // up to whole vectors and the rows past q1 zero.
    std::size_t rows = 0;
    std::vector<double> cross;
  };
  // What a pass needs of a centre that many rows share (a group's means): the standardised
  // points; the logarithm of the scale of the weights (the largest terms u_i, v_j of the
  // factored exponent and the row constant); the whole scaled weight of every pair, exp(u_i + v_j - largest) times the
  // cross table; and that weight times the pair's term of the score's numerator,
  //   ρ(1 - ρ²) + (1 + ρ²) z1 z2 - ρ (z1² + z2²),
  // both laid out as the cross table. A row of the group is then two table products with
  // its l2 and two sums against its l1.
  struct CentreTerms {
    bool usable = false;
    double logScale = 0.0;
    std::vector<double> z1;  // q1
    std::vector<double> z2;  // q2
    std::vector<double> weight;
    std::vector<double> scoreWeight;
  };
  void MakeConstants(PassConstants& pc, double rho, double tau1, double tau2) const;
  // ln L and the score of a record with centres (x1, x2) under the constants.
  // centre: the shared terms of (x1, x2) under pc, or null.
  std::int16_t EvaluateRow(const PassConstants& pc, const double* l1, const double* l2, double x1, double x2,
                           double& logL, double& score, std::vector<double>& work,
                           const CentreTerms* centre = nullptr) const;
  // The shared terms of centre (x1, x2) under pc (left unusable when pc is not factored).
  void MakeCentreTerms(const PassConstants& pc, double x1, double x2, CentreTerms& terms) const;
  static double Reflect(double rho);
  // The parameter a row's score belongs to (0 except for one correlation per group), and
  // the constants of the correlation and variances that apply to it.
  virtual int ScoreIndex(std::int64_t) const { return 0; }
  virtual const PassConstants& ConstantsFor(std::int64_t) const { return constants_; }
  // The shared terms of a row's centre for this pass, or null when rows have centres of
  // their own.
  virtual const CentreTerms* CentreTermsFor(std::int64_t) const { return nullptr; }

  int FirstPoints() const { return q1_; }
  int SecondPoints() const { return q2_; }
  double previousRho_ = 0.0;
  PassConstants constants_;
  double tau1_;
  double tau2_;
  std::vector<double> points1_;
  std::vector<double> points2_;

 private:
  std::int16_t EvaluateOne(std::int64_t row, double& logL, double& score, std::vector<double>& work) const;
  // The status block is safe from any thread, so the chunk slot may report through it.
  void SetStatusFromConst(std::string_view text) const;
  RunStatusBlock* statusBlock_;
  int q1_ = 0;
  int q2_ = 0;
  double lastScore_ = 0.0;
};

// Correlations of two latent abilities whose means are known per group of records (the
// cells of a tally over the listed classification variables) rather than per record.
// One correlation with common variances τ1, τ2; the density is centred on the record's
// group means.
class MmlGroupCorrelationModel : public MmlCorrelationModel {
 public:
  // The tally is the caller's and must outlive the run; the means (G x 1 each) are
  // copied.
  MmlGroupCorrelationModel(std::unique_ptr<ModelSpec> spec, double tau1, double tau2, Varcoder* groups,
                           const Matrix& firstMeans, const Matrix& secondMeans, RunStatusBlock* status = nullptr);
  // No posterior command: the callers read the estimate.
  Table& GetCommandResult(int id) override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  int GroupCount() const { return firstMeans_.GetRowCount(); }

 protected:
  bool RequiresCentres() const override;
  void RecordCentre(std::int64_t row, double& x1, double& x2) const override;
  int RowGroup(std::int64_t row) const override;
  std::int16_t PreparePass() override;
  const CentreTerms* CentreTermsFor(std::int64_t row) const override;
  // The constants of a group's correlation and variances.
  virtual const PassConstants& GroupConstants(int) const { return constants_; }
  // The tally cell of every gathered row, once per run.
  std::int16_t AssignGroups();
  // Every group's shared terms under the pass's constants; after those are made.
  void PrepareCentreTerms();
  Varcoder* groups_;
  Matrix firstMeans_;
  Matrix secondMeans_;
  std::vector<int> rowGroups_;
  std::vector<CentreTerms> centreTerms_;
};

// One correlation per group, with per-group variances (the squares of the given
// standard deviations); the score of a record is its group's element.
class MmlTabCorrelationModel : public MmlGroupCorrelationModel {
 public:
  MmlTabCorrelationModel(std::unique_ptr<ModelSpec> spec, const Matrix& firstSDs, const Matrix& secondSDs,
                         Varcoder* groups, const Matrix& firstMeans, const Matrix& secondMeans,
                         RunStatusBlock* status = nullptr);
  Table& GetResultTable() override;
  void PrepareSpecification() override;
  std::int16_t InitEstimation() override;
  std::int16_t BeginIteration() override;
  void SetStartValues() override;

 protected:
  int ScoreIndex(std::int64_t row) const override;
  const PassConstants& ConstantsFor(std::int64_t row) const override;
  const PassConstants& GroupConstants(int g) const override;
  // Whether every group has a correlation of its own.
  virtual bool PerGroupCorrelations() const { return true; }
  Matrix firstVariances_;
  Matrix secondVariances_;
  std::vector<PassConstants> groupConstants_;
};

// One correlation common to all groups, with per-group means and variances.
class MmlCorrelationSepVarModel : public MmlTabCorrelationModel {
 public:
  using MmlTabCorrelationModel::MmlTabCorrelationModel;
  Table& GetResultTable() override;
  void PrepareSpecification() override;

 protected:
  bool PerGroupCorrelations() const override { return false; }
};

}  // namespace qv
