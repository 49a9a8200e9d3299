#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/run/MmlKernel.h"
#include "estimation/run/StatModel.h"
#include "numerics/Random.h"

namespace qv {

// Texts of the MML procedure base, kept byte for byte.
namespace mmlmodel_messages {
inline constexpr std::string_view kCommandPredicted = "&Predicted Value";
inline constexpr std::string_view kCommandPosteriors = "P&osteriors";
inline constexpr std::string_view kCommandTTests = "&T-Tests";
inline constexpr std::string_view kCommandPlausibleValues = "Plausible &Values";

inline constexpr char kDependentVariable[] = "Dependent Variable: %s, %s";  // test, subtest
inline constexpr char kDependentName[] = "%s, %s";                          // test, subtest
inline constexpr std::string_view kParameterName = "Parameter Name";
inline constexpr std::string_view kEstimate = "Estimate";
inline constexpr std::string_view kStandardError = "Standard Error";
inline constexpr std::string_view kTStatistic = "t Statistic";
inline constexpr std::string_view kPValue = "p > |t|";
inline constexpr std::string_view kConstant = "Constant";
inline constexpr std::string_view kRootMse = "Root MSE";
inline constexpr std::string_view kNotApplicable = "---";

inline constexpr std::string_view kGeneratePlausibleValues = "Generate Plausible Values";
inline constexpr std::string_view kNoRoom = "No room in database. Try closing and reopening the database";
inline constexpr std::string_view kCreateFailed = "Failed to create plausible values.  Rerun model and try again.";
inline constexpr std::string_view kCreated = "Plausible values successfully created.";
inline constexpr std::string_view kPosteriorMeanRoot = "~pstM";
inline constexpr std::string_view kPosteriorVarianceRoot = "~pstV";
inline constexpr std::string_view kPosteriorErrorRoot = "~pstSE2";
inline constexpr char kPlausibleLabel[] = "%s_%d";  // label, index

// Failures the base reports instead of computing with values that mean nothing.
inline constexpr std::string_view kSigmaNotPositive = "Residual standard deviation is not positive";
inline constexpr std::string_view kSigmaOutOfRange = "Residual standard deviation is too small to compute the likelihood";
inline constexpr std::string_view kCoefficientNotFinite = "A regression coefficient is not a finite number";
inline constexpr std::string_view kRecordNotUsable = "A record's likelihood cannot be computed";
inline constexpr std::string_view kNoQuadrature =
    "The model needs one quadrature grid with likelihood columns and parameters (b, sigma)";

// The note under a result table that says what its printed log likelihood is.
inline constexpr std::string_view kLogLikelihoodNote =
    "Log Likelihood: the sum over the records of w ln L, L = sum_t p(t) phi(t) / sum_t phi(t), with p(t) the "
    "likelihood of the record's item responses at quadrature point t and phi(t) = exp(-(t - mu)^2 / (2 sigma^2)) "
    "for the record's mean mu and standard deviation sigma.";
}  // namespace mmlmodel_messages

namespace mmlmodel_commands {
inline constexpr int kPredictedValue = 701;
inline constexpr int kResultTable = 702;
inline constexpr int kPosteriors = 703;
inline constexpr int kTTests = 708;
inline constexpr int kPlausibleValues = 711;
}  // namespace mmlmodel_commands

// The base of the marginal-maximum-likelihood procedures: a normal latent regression
// θ ~ N(β'x, σ²) integrated over the quadrature grid of the specification's first
// quadrature record, whose point columns hold each record's likelihood of its item
// responses at each point. θ of the run loop is (β', σ)'.
//
// The objective of a record is ln L = ln(Δ/(σ√(2π)) Σ_q φ_q p_q), Δ the grid's spacing:
// the point likelihoods integrated against the normal density by the grid's sum. The
// kernel's derivatives are exactly those of this ln L; the kernel runs with its density
// objective, so its ln L is ln(Σ_q φ_q p_q / σ), and only the grid's constant ln(Δ/√(2π))
// is added here: the climb and its convergence test follow one function.
//
// The run report prints another function of the same estimates: Σ w ln(Σ_q φ_q p_q / Φ),
// Φ = Σ_q φ_q, the probability of the record's responses when its ability takes the grid's
// points with the normal weights normalised by their sum, which is what users compare
// across runs and programs. (With a factor 1/σ on top of weights already normalised, L
// would be no probability of the data, and ln L would shift by -W ln σ between models
// that fit the data alike.) The table says so in a note under it.
//
// The record pass reads arrays gathered once per run (model row with its constant,
// point likelihoods), and the per-record work is MmlKernel's; the same kernel serves the
// serial slots (ReadRecord, Likelihood, Gradient) and the chunk slot, and both feed the
// base's AccumulateRecordLog with ln L (never exp(ln L), which is 0 below ln L ≈ -745),
// so both paths add the same numbers. The second-derivative slot keeps the base's outer
// product (BHHH).
//
// A σ that a step leaves negative is reflected (σ := |σ|) before the next pass; a σ of
// 0, not a number, or too small for σ² to be a normal double ends the run with
// kSigmaNotPositiveCode; a coefficient that is not finite with kCoefficientNotFiniteCode.
// A record whose likelihood cannot be computed (a missing value the marking let
// through, terms that overflow) ends it with kRecordNotUsableCode, and every p_q 0 as
// a non-positive likelihood. Each of these sets its own status text first, so the run
// shows why it stopped rather than the loop's generic record-pass text.
class MmlModel : public StatModel {
 public:
  static constexpr std::int16_t kSigmaNotPositiveCode = 31;
  static constexpr std::int16_t kRecordNotUsableCode = 32;
  static constexpr std::int16_t kCoefficientNotFiniteCode = 33;
  static constexpr int kMaxHalvings = 40;

  MmlModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~MmlModel() override;

  // --- Slots of the statistical base ------------------------------------------------
  Table& GetResultTable() override;
  Table& GetCommandResult(int id) override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  // Builds the pass arrays on the first pass and reflects a negative σ. A procedure
  // that replaces it calls this one first.
  std::int16_t BeginIteration() override;
  std::int16_t ReadRecord() override;
  std::int16_t Likelihood(double& likelihood) override;
  // ln L straight from the kernel, so that a record whose L lies below the smallest
  // double still counts.
  std::int16_t RecordLogLikelihood(double& logLikelihood) override;
  std::int16_t Gradient(Matrix& g) override;
  // With the default method (1): a step from the summed score and outer-product
  // information; when ln L fell below the last accepted point, back to that point and
  // half the last step (up to kMaxHalvings times). Other methods keep the base's rule.
  std::int16_t OptimizationStep() override;
  // The point columns of the database's current quadrature record, then the model
  // variables.
  void GatherColumns(std::vector<int>& columns) const override;
  bool HasRecordEvaluation() const override { return true; }
  std::int16_t EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const override;
  // Σ w ln(Σ_q φ_q p_q / Φ) over the gathered records at the estimates (see above), in the
  // engine's fixed chunks; not a number when a record cannot be evaluated.
  double ReportedLogLikelihood() override;

  // --- Slots of the MML base --------------------------------------------------------
  // Reads the next qualifying record in list form into `row` (model variables, then the
  // design variables), fills the x vector and the record's design values. 1 at the end
  // of the data, else 0.
  virtual int ReadNextModelRecord(bool requireAll, Matrix& row);
  // Adds the posterior variables of every record to the dataset.
  virtual void ComputePosteriors() = 0;
  // Creates three double variables of the given names and fills, for every record, its
  // posterior mean, posterior variance and the error variance of the posterior mean;
  // negative on failure.
  virtual int CreatePosteriorVariables(const std::string& meanName, const std::string& varianceName,
                                       const std::string& errorName, char type, int flag) = 0;
  // Adds the predicted-value variable.
  virtual void CreatePredictedValues() = 0;

  // --- Other operations --------------------------------------------------------------
  // Element (row, column) of β.
  double GetCoefficient(int row, int column) const;
  double GetSigma2() const;
  // "test, subtest" of the specification's first quadrature record.
  std::string FormatDependentName() const;
  // Draws `count` plausible values per record of the dataset from the posterior
  // variables of CreatePosteriorVariables; 0, -1 (posterior variables failed) or -2 (no
  // room). The draws come from the procedure's own generator, so they are the same for
  // one seed whichever thread makes them.
  int GeneratePlausibleValues(int count, const std::string& rootName, const std::string& label);
  // Restarts the procedure's generator of plausible values from the seed; until a seed is
  // given it starts from RandomSource::kDefaultSeed.
  void SetRandomSeed(std::uint64_t seed) { random_.Seed(seed); }

  // The kernel of the run (null outside InitEstimation .. FreeEstimation).
  const MmlKernel* Kernel() const { return kernel_.get(); }
  // Posterior mean and variance of any record of the dataset at the current estimates,
  // read straight from the dataset (missing when it cannot be formed).
  MmlPosterior RecordPosterior(std::int64_t record);

 protected:
  int ModelVariableCount() const;
  bool HasConstant() const;
  // The record's model row (constant first) into x; false when a value is missing.
  bool ReadModelRow(std::int64_t record, std::vector<double>& x);
  // The note on the printed log likelihood in `row`, when the report prints one.
  void WriteLogLikelihoodNote(Table& table, int row);
  // The current record's model row and point likelihoods (set by ReadRecord).
  const double* CurrentX() const { return currentX_; }
  const double* CurrentPoints() const { return currentPoints_; }

 private:
  void BuildPassArrays();
  // The run code of a kernel outcome; sets the failure's status text (the status block
  // is safe from any thread, so the chunk slot may call it).
  std::int16_t StatusCode(MmlStatus status, const double* beta) const;

  // The root's status block, reachable from the const chunk slot.
  RunStatusBlock* statusBlock_;
  std::unique_ptr<MmlKernel> kernel_;
  std::unique_ptr<MmlWorkspace> workspace_;  // the serial slots' scratch
  // Gathered once per run: row r's model row (constant first) and point likelihoods.
  std::vector<double> passX_;
  std::vector<double> passPoints_;
  bool passArraysBuilt_ = false;
  const double* currentX_ = nullptr;
  const double* currentPoints_ = nullptr;
  std::vector<double> recordGradient_;
  std::vector<double> listX_;  // x of the record read by ReadNextModelRecord
  // ln(Δ/√(2π)) of the grid: the objective's constant per record.
  double logSpacing_ = 0.0;
  // The step rule with halving: the last accepted θ, its ln L and the step from it.
  Matrix acceptedTheta_;
  Matrix acceptedStep_;
  double acceptedLogL_ = 0.0;
  bool hasAccepted_ = false;
  int halvings_ = 0;
  RandomSource random_;
};

}  // namespace qv
