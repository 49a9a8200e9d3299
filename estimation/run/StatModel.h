#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/run/BaseModel.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Matrix.h"
#include "numerics/Table.h"

namespace qv {

class ChartCellTable;
class ParamInputSpec;
class TestStatistic;
class Varcoder;

// Texts the statistical procedure base shows or writes, kept byte for byte.
namespace statmodel_messages {
inline constexpr std::string_view kIterationZero = "Iteration 0";
inline constexpr std::string_view kOptimizationError = "Error in optimization step";
inline constexpr std::string_view kCalculatingVariance = "Calculating Robust Variance Matrix";
inline constexpr std::string_view kTooFewObservations = "Too few observations/category.";
inline constexpr std::string_view kWaldFailed = "Unable to compute Wald test.";
// Failures the run reports instead of going on with numbers that mean nothing.
inline constexpr std::string_view kLikelihoodNotPositive = "Likelihood is not a positive number";
inline constexpr std::string_view kRecordPassFailed = "Error while reading the records of the run";
inline constexpr std::string_view kNoParameters = "The model has no parameters to estimate";
inline constexpr std::string_view kNoLikelihood = "The procedure gives no likelihood for its records";
// A model of a categorical outcome whose maximum lies at infinity.
inline constexpr std::string_view kSeparation =
    "The predictors separate the outcome categories perfectly or nearly (fitted probabilities go to 0 or 1): "
    "the estimates grow without bound, and their standard errors and tests are not valid";
// printf form: the matrix library's singular-matrix text, then the labels of the parameters
// whose predictors are linearly dependent.
inline constexpr char kCollinearPredictors[] = "%s. These predictors are collinear: %s";  // text, text

// printf forms; every one is formatted with values of the kinds shown in its comment.
inline constexpr char kBeginRunTrace[] = "\nBegin Run: %s\n";                    // text
inline constexpr char kLogLikelihood[] = " Ln(L)= %15.6f";                        // double
inline constexpr char kIterationStatus[] = "Iteration: %5d ... %20s";              // int, text
inline constexpr char kIterationTrace[] = "\nIteration: %5d ... %50s";             // int, text
inline constexpr char kEstimateTrace[] = "\nIteration: %5d -- Estimates ... \n%12.10m";
inline constexpr char kDerivativeTrace[] = "\nIteration: %5d -- Derivatives... \n%12.10m";
inline constexpr char kInverseTrace[] = "\nIteration: %5d -- Inverse 2nd Derivatives... \n%12.10m";
inline constexpr char kStepTrace[] = "\nIteration: %5d -- Step... \n%12.10m";
inline constexpr char kParameterLabel[] = "Parameter %d";                          // int
inline constexpr char kStdErrLabel[] = "Std. Err %s";                              // text

// Run report and command tables.
inline constexpr char kTimeFormat[] = "%A, %B %d, %Y. %I:%M:%S %p";
inline constexpr char kRunCompleted[] = "Run completed on %s\n";                  // text
inline constexpr std::string_view kWarningsIssued =
    "\nWARNINGS were issued. Right click on completed run and selected View Warnings\n";
inline constexpr std::string_view kAbortedRun =
    " ABORTED RUN: FAILED TO CONVERGE. Estimates reported for diagnostics only";
inline constexpr std::string_view kNotConverged =
    " CAUTION: MODEL NOT CONVERGED.  Maximum number of iterations hit";
inline constexpr std::string_view kSelection = "\n Selection:         \t";
inline constexpr std::string_view kSelectionAll = "ALL";
inline constexpr std::string_view kSelectionAlways = "(1 = 1)";
inline constexpr char kObservations[] = "\n Observations:      \t%d";                // int
inline constexpr char kStrataVariable[] = "\n Strata Variable:   \t%s";              // text
inline constexpr char kClusterVariable[] = "\n Cluster Variable:  \t%s";             // text
inline constexpr char kWeightVariable[] = "\n Weight Variable:   \t%s";              // text
inline constexpr char kIterations[] = "\n\nIterations: %d \nLog Likelihood: %g";   // int, double
inline constexpr char kMoreParameters[] =
    "\nWARNING: More Parameters than PSUs (clusters). Standard error estimates are unstable. "
    "Using %d degrees of freedom";                                                 // int
inline constexpr char kAdjustedWald[] = "\n\nAdjusted Wald Test\nF(%g,%g) = %g\np(F > f) = %g";
inline constexpr std::string_view kAdjustedWaldHeading = "\n\nAdjusted Wald Test\n";
inline constexpr std::string_view kEstimateField = "%12.6f";  // then a blank
inline constexpr double kMissingEstimate = 99999.9999;
inline constexpr std::string_view kViewWarnings = "View Warnings";
inline constexpr std::string_view kNoWarnings = "\nNo Warnings were issued.";
inline constexpr std::string_view kVariablesUsed = "Names and Labels of Variables Used";
inline constexpr std::string_view kName = "Name";
inline constexpr std::string_view kLabel = "Label";
inline constexpr std::string_view kVarianceTitle = "VCE";
inline constexpr std::string_view kVarianceFormat = "%12.6f";
inline constexpr std::string_view kParameters = "Parameters";

// Context commands.
inline constexpr std::string_view kCommandWarnings = "View &warnings";
inline constexpr std::string_view kCommandSave = "&Save specification to disk";
inline constexpr std::string_view kCommandCopy = "Copy &model to modify and re-run";
inline constexpr std::string_view kCommandVariance = "&Estimate Variance matrix";
inline constexpr std::string_view kCommandVariables = "&List variables used";
inline constexpr std::string_view kCommandSampleIndicator = "&Create sample indicator";
}  // namespace statmodel_messages

// Context command ids of every statistical procedure.
namespace statmodel_commands {
inline constexpr int kViewWarnings = 724;
inline constexpr int kSaveSpecification = 720;
inline constexpr int kCopyModel = 718;
inline constexpr int kVarianceMatrix = 719;
inline constexpr int kVariablesUsed = 714;
inline constexpr int kSampleIndicator = 717;
}  // namespace statmodel_commands

// The valid records of one run, gathered once at the start of the run so that every
// pass reads contiguous arrays instead of the record store.
//
// Row r is the r-th valid record in record order (`records[r]` is its record number in
// the dataset). `values` holds, row by row, the dataset columns the procedure asked for
// (`columns`, in the order asked; a missing value stays DBL_MAX). The design arrays
// give each row's stratum code (1.0 without a strata variable), PSU code (the row's
// position + 1 without a cluster variable, so every record is its own PSU) and weight
// (1.0 without a weight variable).
//
// Procedures with many columns per record (likelihood columns at Q quadrature points,
// one block per latent dimension) list them all in `GatherColumns`; a grouped procedure
// keeps its group codes as one more column.
struct GatheredRecords {
  std::int64_t rowCount = 0;
  int columnCount = 0;
  std::vector<int> columns;
  std::vector<std::int64_t> records;
  std::vector<double> values;
  std::vector<double> stratum;
  std::vector<double> psu;
  std::vector<double> weight;

  const double* Row(std::int64_t r) const {
    return values.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columnCount);
  }
  double Value(std::int64_t r, int c) const { return Row(r)[c]; }
  void Clear();
};

// What a pass asks of the records.
enum class PassKind {
  kIteration,  // w ln L, w g and w H summed
  kVariance,   // w ln L and each record's weighted score w g kept in record order
};

// The sums of one chunk of rows. Every chunk starts from zero and is combined with the
// others in chunk order, so a sum never depends on how chunks were spread over threads.
// Neighbouring chunks are written by different threads at once: each record starts a
// cache line of its own, and Reset pads its arrays by a line, so no two share one.
struct alignas(64) ChunkSums {
  void Reset(int n, PassKind kind, std::int64_t rows);

  int n = 0;
  PassKind kind = PassKind::kIteration;
  double logLikelihood = 0.0;
  std::vector<double> gradient;  // n
  std::vector<double> hessian;   // n x n, row-major (iteration passes only)
  std::vector<double> scores;    // rows x n, w_i g_i of each row (variance passes only)
  std::int64_t records = 0;
  // Records whose ln L puts the likelihood within 10 machine epsilons of 0 or 1 (see
  // StatModel::HasOutcomeProbabilities).
  std::int64_t extremeRecords = 0;
};

// The first quadrature grid of a specification as the procedure bases copy it; without
// a grid: no points, minimum -4.0, range 8.0, test and subtest -1.
struct FirstGridSettings {
  std::int16_t points = 0;
  double minimum = -4.0;
  double range = 8.0;
  int testId = -1;
  int subtestId = -1;
};
FirstGridSettings ReadFirstGrid(const ModelSpec& spec);
// Point i (of the matrix's rows) = minimum + range / (rows - 1) * i: the grid runs from
// the minimum to minimum + range inclusive.
void FillQuadraturePoints(Matrix& points, double minimum, double range);

// A procedure's title: the specification's long name (at most 299 characters), then,
// when the run has a title and room is left, ": " and the run title whole when it fits
// in what remains of 297 characters.
std::string ComposeProcedureTitle(const ModelSpec* spec);

// The statistical procedure base: the shared maximum-likelihood loop over the valid
// records and the Taylor-series variance of its estimates. (estimation/README.md walks
// a procedure author through it with the least-squares test procedure.)
//
// Life of a run (Run, on the run's worker thread):
//   1. set-up: the quadrature the specification needs and the marks of its valid
//      records; then InitEstimation, which calls PrepareSpecification and sizes θ from
//      the specification's TermCount. A run with no parameter to estimate fails here
//      with kNoParametersCode and kNoParameters.
//   2. gather: GatherRecords copies the GatherColumns of every valid record, with its
//      stratum, PSU and weight, into Gathered(), in record order.
//   3. SetStartValues, then passes until the log likelihood settles (its change below the
//      specification's Convergence), the iteration limit, a stop flag or a failure. Each
//      pass: OptimizationStep (from the second pass on: a step from the summed score and
//      information), BeginIteration, then the record slots for every gathered row.
//   4. variance: RobustVariance, one more pass that keeps each record's weighted score
//      and files it under its stratum and PSU, then A⁻¹ B A⁻¹ with A the summed
//      information and B the meat of the scores.
//   5. the table: BuildEstimatesTable and the result commands, on the caller's thread
//      once the run has ended.
//
// What a procedure sets before a run, in PrepareSpecification (or its InitEstimation
// before calling this one): the specification's TermCount, the number of parameters θ
// holds, and ParameterCount, the length of the model row; the labels of the parameters
// come from NewParameterLabel(i) ("Parameter i" unless the procedure replaces it).
//
// The record slots, called for each gathered row in this order within a pass:
//   ReadRecord            optional; reads what the other slots need from
//                         Gathered().Row(CurrentRow()). CurrentStratum(), CurrentPsu()
//                         and CurrentWeight() are the row's design values.
//   RecordLogLikelihood   ln L of the record: the slot a procedure writes. Likelihood
//                         (L itself) has a default from it, and a procedure that only
//                         gives L keeps working through the default of this slot.
//   Gradient              g = d ln L / dθ of the record (n x 1), the score.
//   Hessian               iteration passes only: the record's information, MINUS the
//                         second derivative of ln L (n x n, positive semi-definite),
//                         never the second derivative itself. Only its upper triangle
//                         is read. The Newton step is θ += (Σ w H)⁻¹ Σ w g, and the
//                         sandwich uses Σ w H as A. Default: the outer product g g'
//                         (BHHH), which pairs with the score in the same way.
// The base adds w ln L, w g and w H with the row's weight w.
//
// Threads: the record slots run on the calling thread, one row after another, unless the
// procedure says in HasThreadSafeRecordSlots that they may run at once on several rows.
// Then each pass cuts the rows into chunks of kRecordsPerChunk and runs the chunks on up
// to the configured number of threads (SetThreadCount, else the engine's setting: see
// platform/ParallelChunks.h), each chunk with its own row state: CurrentRow(), the design
// values and the g and H the slots fill are the chunk's own. Such slots keep everything
// of a record in that row state or in local variables, read θ and the gathered records
// only, and do not write members of the procedure. A procedure may instead give a whole
// chunk at once in EvaluateRecords (and say so in HasRecordEvaluation), adding each row
// through AccumulateRecordLog. Whichever path, the chunks' sums are added in chunk
// order, so the results agree to the last bit and do not depend on the thread count.
// BeginIteration, OptimizationStep and the set-up slots always run on the calling
// thread.
//
// The variance pass files each record's weighted score under the gathered stratum and
// PSU codes; a ReadRecord that sets other design values (ReadObservationDesign) changes
// the weight of its sums, not where the variance files the record. Procedures that need
// other design codes gather them as the design columns of the run.
//
// Failures: a log likelihood that is not finite ends the run with
// kLikelihoodNotPositiveCode; a non-zero code of a record slot, of BeginIteration or of
// the chunk slot ends it with that code, in the iteration passes and in the variance
// pass alike (the code of the first failing chunk in record order, whatever the thread
// count); an exception a slot throws ends it with the exception's message. Each sets the
// failed flag and the status before the run is marked finished.
class StatModel : public qvBaseModel {
 public:
  static constexpr std::int64_t kRecordsPerChunk = 4096;
  static constexpr double kInitialLogLikelihood = -99999999999.99;
  // Run codes of the failures the loop reports itself.
  static constexpr std::int16_t kLikelihoodNotPositiveCode = -3;
  static constexpr std::int16_t kStepFailedCode = -1;
  static constexpr std::int16_t kNoParametersCode = -4;
  // A procedure that gives neither ln L nor L.
  static constexpr std::int16_t kNoLikelihoodCode = -5;
  // The bounds on a record's ln L beyond which its fitted probability is numerically 1
  // (ln(1 - 10 eps)) or 0 (ln(10 eps)): R's glm warns of fitted probabilities within 10
  // machine epsilons of 0 or 1.
  static constexpr double kCertainLogLikelihood = -2.2204460492503154e-15;
  static constexpr double kImpossibleLogLikelihood = -33.74106829612311;
  // A pivot of the information, on the scale of its diagonal, at or below which a
  // parameter's column counts as a linear combination of the columns before it: the
  // predictor adds less than 1e-6 of its length to what the others span. Exactly
  // collinear predictors leave pivots of a few 1e-15 after summing millions of records,
  // far below it.
  static constexpr double kCollinearPivot = 1e-12;
  // A run whose last pass still raised ln L by this share of what is left of it (ln L
  // approaching 0, its supremum, by a constant factor per step) has estimates running
  // off to infinity.
  static constexpr double kRunawayShare = 0.5;
  // A separating step (StepRunsAway): on the scale of a record's linear predictor it
  // moves some record's category at least kRunawayMargin further from the others, and
  // no record's back by more than kRunawayTolerance times that (rounding, and what is
  // left of the fit of the records the step does not separate).
  static constexpr double kRunawayMargin = 1e-2;
  static constexpr double kRunawayTolerance = 1e-2;

  StatModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~StatModel() override;

  // --- Slots of the root -------------------------------------------------------------
  std::int16_t Run() override;
  bool GetReady() const override;
  void ClearReady() override;
  bool HasResults() const override { return stop_ != 0 || converged_ != 0; }
  std::string GetTitle() const override;
  Table& WriteSpecification(Table& table, int row) override { return WriteRunReport(table, row); }
  std::string GetShortName() const override;
  RunSpec* GetSpec() override { return spec_.get(); }
  ModelSpec* GetModelSpec() { return spec_.get(); }
  const ModelSpec* GetModelSpec() const { return spec_.get(); }
  Table& GetResultTable() override { return table_; }
  void WriteEstimates(std::ostream& out) override;
  void WriteMissingEstimates(std::ostream& out) override;
  OutputChannel* GetOutputChannel() override { return channel_; }
  void SetOutputChannel(OutputChannel* channel) override { channel_ = channel; }
  void BeginRun() override;
  Table& GetCommandResult(int id) override;
  void ShowInitialStatus() override;

  // --- Slots of the statistical base -----------------------------------------------
  virtual void GetParamInputSpec(ParamInputSpec& launch) = 0;
  virtual void TestAgainstValue(TestStatistic& record, double value, double valueStdErr, double valueDf, int kind);
  virtual void TestDifference(TestStatistic& record);
  // The two tests on any estimates and their covariance, for procedures whose tested
  // statistics are not the parameters themselves (row proportions, say).
  void TestEstimateAgainstValue(TestStatistic& record, const Matrix& estimates, const Matrix& covariance,
                                double value, double valueStdErr, double valueDf, int kind);
  void TestEstimateDifference(TestStatistic& record, const Matrix& estimates, const Matrix& covariance);
  std::string GetParameterName(int i);
  virtual std::string NewParameterLabel(int i);
  virtual Table& BuildEstimatesTable();
  virtual std::int16_t RobustVariance();
  virtual std::int16_t PostEstimate() { return 0; }
  virtual std::int16_t BeginIteration() { return 0; }
  // Appends the design variables to the list, then reads the listed variables of the
  // next qualifying record into the row; 1 at the end of the data, else 0.
  int CollectVariablesUsed(IndexList& list, bool requireAll, Matrix& row);
  virtual void SetParameterCount(int n);
  virtual std::string FormatLogLikelihood() const;
  // The log likelihood the run report prints, at the estimates. Default: that of the
  // last pass, the function the climb and its convergence test follow.
  virtual double ReportedLogLikelihood() { return logLikelihood_; }
  virtual std::int16_t OptimizationStep() { return Step(); }
  // Fills the test: F, p (-1.0 when it cannot be computed), numerator and denominator df.
  virtual void AdjustedWaldTest(double& f, double& p, double& numeratorDf, double& denominatorDf);
  virtual double GetDegreesOfFreedom() const { return static_cast<double>(designDf_); }
  virtual int GetDesignDf() const { return designDf_; }
  virtual int GetPsuCount() const { return psuCount_; }
  // A new chart table of the estimates; the caller owns it.
  virtual std::unique_ptr<ChartCellTable> GetChartTable();
  virtual int CreateResultVariable() { return -1; }
  virtual void GetEstimates(Matrix& out) const { out.Assign(theta_); }
  virtual std::int16_t InitEstimation();
  virtual void FreeEstimation();
  // The record's score g = d ln L / dθ (n x 1).
  virtual std::int16_t Gradient(Matrix& g) = 0;
  // The record's information, minus the second derivative of ln L (see above). Default:
  // the outer product g g' of the record's score.
  virtual std::int16_t Hessian(Matrix& h, const Matrix& g);
  virtual void SetStartValues() = 0;
  // Default: nothing to read (the other slots read the gathered row themselves).
  virtual std::int16_t ReadRecord() { return 0; }
  // step = scale H⁻¹ g with H the summed information.
  virtual std::int16_t NewtonStep(Matrix& step, const Matrix& g, const Matrix& h, double scale);
  virtual std::int16_t SteepestAscentStep(Matrix& step, const Matrix& g, const Matrix& h, double scale);
  // L of the current record. Default: exp of RecordLogLikelihood (0 below ln L ≈ -745,
  // which is why the passes ask for ln L).
  virtual std::int16_t Likelihood(double& likelihood);
  virtual void BeginScoreAccumulation() {}
  virtual void AccumulateObservationScore() {}
  virtual void PrepareSpecification() {}
  virtual double GetTestDegreesOfFreedom(int, int) const { return GetDegreesOfFreedom(); }
  // True when each record's likelihood is the fitted probability of the category it
  // fell in and the parameters are coefficients of predictors (the logit, probit,
  // ordered probit and multinomial logit). The run then checks the information of its
  // first pass for collinear predictors, names them when a step fails on a singular
  // information matrix, and does not call a fit converged whose fitted probabilities
  // reach 0 or 1 or whose estimates run away (IsSeparated).
  virtual bool HasOutcomeProbabilities() const { return false; }
  // For such a procedure: true when the last step of the run is a separating direction,
  // one that raises the fitted probability of some records' categories by a margin and
  // lowers none's (see kRunawayMargin). Along such a direction ln L rises for ever, so
  // the maximum lies at infinity. Default: the procedure cannot tell.
  virtual bool StepRunsAway() const { return false; }

  // --- Gathered records and the chunk slot -------------------------------------------
  // The dataset columns ReadRecord and EvaluateRecords read, in the order they want
  // them. Default: the specification's model variables (dependents, then independents).
  virtual void GatherColumns(std::vector<int>& columns) const;
  // True when EvaluateRecords may be called on several threads at once.
  virtual bool HasRecordEvaluation() const { return false; }
  // True when the record slots (ReadRecord, RecordLogLikelihood, Gradient, Hessian) may
  // run on several rows at once, each chunk of rows on its own thread with its own row
  // state (see above). Ignored when HasRecordEvaluation is true.
  virtual bool HasThreadSafeRecordSlots() const { return false; }
  // Adds rows [first, last) of the gathered records into `sums` (which comes zeroed and
  // sized) through AccumulateRecord, reading only the gathered records, θ and other
  // state that the run does not change during a pass. 0 or an error code.
  virtual std::int16_t EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const;
  // Adds one record: kLikelihoodNotPositiveCode when the likelihood is not a positive
  // finite number, else 0. `h` (n x n, row-major) is read in iteration passes only, and
  // only its upper triangle (j >= i): the information matrix is symmetric.
  static std::int16_t AccumulateRecord(ChunkSums& sums, double likelihood, double weight, const double* g,
                                       const double* h);
  // The same from ln L, for likelihoods below the smallest double (ln L = -800):
  // kLikelihoodNotPositiveCode when ln L is not finite, else 0. AccumulateRecord checks
  // L and adds through this one, so both add the same numbers for the same ln L.
  static std::int16_t AccumulateRecordLog(ChunkSums& sums, double logLikelihood, double weight, const double* g,
                                          const double* h);
  // ln L of the current record, the slot a maximum-likelihood procedure writes. Default,
  // for procedures that give L instead: Likelihood, then its logarithm
  // (kLikelihoodNotPositiveCode when L is not a positive finite number). With neither
  // slot written, kNoLikelihoodCode.
  virtual std::int16_t RecordLogLikelihood(double& logLikelihood);
  // Threads for this procedure's passes; 0 uses the engine's setting
  // (DefaultThreadCount in platform/ParallelChunks.h).
  void SetThreadCount(int threads) { threadCount_ = threads; }
  // The threads the passes use: the count set above, else the engine's setting. A
  // procedure with parallel loops of its own gives them this count.
  int GetThreadCount() const;

  const GatheredRecords& Gathered() const { return gathered_; }
  // The row the record slots are called for, and its design values (the gathered ones,
  // unless ReadObservationDesign changed them). On a chunk's thread these are the chunk's
  // own row state.
  std::int64_t CurrentRow() const;
  double CurrentStratum() const;
  double CurrentPsu() const;
  double CurrentWeight() const;

  // --- Driven by another procedure ---------------------------------------------------
  // A grouped run drives one procedure per group without calling its Run: after
  // InitEstimation it gathers the records its specification marks valid (the group's),
  // then makes one pass at a time and tests convergence between passes.
  void GatherRecords();
  // One pass as the run loop makes it: the current log likelihood becomes the previous
  // one, the sums start from zero, BeginIteration, the pass over the gathered records,
  // and the iteration count goes up by one. 0, or the code of the slot that failed
  // (kLikelihoodNotPositiveCode for a likelihood that is not a positive number). A
  // procedure whose pass is not the likelihood pass (the robust base) replaces it.
  virtual std::int16_t RunIterationPass();

  // The status text of a pass that failed with the code: the likelihood messages for
  // kLikelihoodNotPositiveCode and kNoLikelihoodCode, else kRecordPassFailed.
  static std::string_view PassFailureText(std::int16_t code);

  // --- Non-virtual operations --------------------------------------------------------
  int TestConvergence();
  int ReadObservationDesign(const Matrix& vector, int position);
  double GetLogLikelihoodChange() const { return logLikelihood_ - previousLogLikelihood_; }
  void SetStepScale(double scale) { stepScale_ = scale; }
  double GetStepScale() const { return stepScale_; }
  bool IsConverged() const { return converged_ != 0; }
  // True when the last run found its outcome separated by the predictors (see
  // HasOutcomeProbabilities); such a run is not converged and carries kSeparation among
  // its warnings.
  bool IsSeparated() const { return separated_; }
  void SetConverged(int flag) { converged_ = flag; }
  std::unique_ptr<ModelSpec> TakeSpec() { return std::move(spec_); }
  void SetWeightVariable(int index);
  void GetVarianceMatrix(Matrix& out) const { out.Assign(variance_); }
  int CheckCategoryCounts(const Varcoder& tally, bool warn);
  int GetModelDf() const;
  // F and p of the test that the listed parameters are all zero; p is -1.0 (and the
  // warning added) when it cannot be computed.
  void WaldTestForParameters(const std::vector<int>& indexes, double& denominatorDf, double& f, double& p);
  Table& WriteRunReport(Table& table, int row);

  // Read access for reports and tests.
  const Matrix& GetTheta() const { return theta_; }
  const Matrix& GetGradientSum() const { return gradientSum_; }
  const Matrix& GetHessianSum() const { return hessianSum_; }
  double GetLogLikelihood() const { return logLikelihood_; }
  double GetPreviousLogLikelihood() const { return previousLogLikelihood_; }
  int GetIteration() const { return iteration_; }
  std::int64_t GetRecordCount() const { return recordCount_; }
  int GetParameterCount() const { return n_; }
  bool IsStopped() const { return stop_ != 0; }
  bool IsEstimationDone() const { return estimationDone_ != 0; }
  void SetAdjustedWald(bool flag) { adjustedWald_ = flag ? 1 : 0; }
  const Matrix& GetQuadraturePoints() const { return quadPoints_; }
  const Matrix& GetLastStep() const { return step_; }

 protected:
  std::int16_t Step();
  std::int16_t ChooseStep(Matrix& step, Matrix& g, Matrix& h);
  // Sets the stop flag: the estimates are final after this pass.
  void SetStop(int flag) { stop_ = flag; }
  // For a procedure that fits others: marks the run separated, warns once and clears the
  // converged flag.
  void MarkSeparated();
  void SetIteration(int i) { iteration_ = i; }
  void SetLogLikelihoods(double current, double previous) {
    logLikelihood_ = current;
    previousLogLikelihood_ = previous;
  }
  Matrix& Theta() { return theta_; }
  Matrix& Variance() { return variance_; }
  Matrix& HessianSum() { return hessianSum_; }
  Matrix& GradientSum() { return gradientSum_; }
  void SetDesignResults(int df, int psus) {
    designDf_ = df;
    psuCount_ = psus;
  }
  void SetRecordCount(std::int64_t count) { recordCount_ = count; }
  // Makes gathered row r the current record: its stratum, PSU and weight.
  void SetCurrentRow(std::int64_t r);

  // The current record's design values and likelihood in the serial passes; record slots
  // that run on several threads read CurrentStratum(), CurrentPsu() and CurrentWeight().
  double stratumCode_ = 0.0;
  double psuCode_ = 0.0;
  double weight_ = 0.0;
  double recordLikelihood_ = 0.0;

 private:
  // The row state of a chunk whose record slots run on a thread of their own.
  struct RowState {
    std::int64_t row = 0;
    double stratum = 0.0;
    double psu = 0.0;
    double weight = 0.0;
    Matrix gradient;
    Matrix hessian;
  };
  // The calling thread's row state while it runs a chunk of this procedure, else null.
  RowState* ThreadRowState() const;
  // One chunk through the record slots: with the base's own members (state null, the
  // calling thread only) or with the chunk's row state.
  std::int16_t EvaluateChunkThroughSlots(std::int64_t first, std::int64_t last, ChunkSums& sums, RowState* state);
  // Evaluates the chunks [firstChunk, firstChunk + count) into sums[0..count).
  std::int16_t EvaluateChunks(std::int64_t firstChunk, std::int64_t count, PassKind kind,
                              std::vector<ChunkSums>& sums);
  std::int16_t IterationPass();
  // The kept scores of one chunk summed over runs of adjacent rows that share their
  // stratum and PSU codes (the records of a PSU are usually adjacent), so that the
  // stratum set files a run at once instead of each record.
  struct ScoreRuns {
    std::vector<std::int64_t> firstRow;
    std::vector<int> count;
    std::vector<double> weight;
    std::vector<double> sums;  // runs x n
  };
  void SumScoreRuns(std::int64_t first, const ChunkSums& sums, ScoreRuns& runs) const;
  // Gathers rows [first, last) of the gathered records' values and design arrays.
  void GatherRows(std::int64_t first, std::int64_t last);
  double WaldStatistic(const Matrix& b, const Matrix& vb);
  // The failure text of collinear predictors found in the summed information of the last
  // pass (kCollinearPredictors), or empty when its columns are independent.
  std::string CollinearPredictorsText();
  // The status of a step that failed with the code (see HasOutcomeProbabilities).
  std::string StepFailureText(std::int16_t code);
  // A fit at estimates that run off to infinity: fitted probabilities numerically 0 or 1
  // in the last pass, a last step that separates (StepRunsAway), or ln L still rising by
  // kRunawayShare of what is left of it.
  bool FitLooksSeparated() const;

  std::unique_ptr<ModelSpec> spec_;
  Table table_;
  OutputChannel* channel_ = nullptr;
  std::int16_t xLength_ = 0;
  std::int16_t quadPointCount_ = 0;
  double quadMinimum_ = -4.0;
  double quadRange_ = 8.0;
  int stop_ = 0;
  int quadTestId_ = -1;
  int quadSubtestId_ = -1;
  Matrix xVector_;
  Matrix theta_;
  Matrix quadWork_;
  Matrix quadPoints_;
  Matrix recordGradient_;
  Matrix recordHessian_;
  Matrix gradientSum_;
  Matrix hessianSum_;
  Matrix variance_;
  int iteration_ = 0;
  std::int64_t recordCount_ = 0;
  double criterion_ = 0.0001;
  double logLikelihood_ = 0.0;
  double previousLogLikelihood_ = 0.0;
  int designFlags_ = 0;
  int n_ = 0;
  double stepScale_ = 1.0;
  int backtracking_ = 0;
  int failureCount_ = 0;
  Matrix step_;
  Matrix savedGradient_;
  Matrix savedHessian_;
  Matrix savedTheta_;
  int psuCount_ = 0;
  std::uint8_t adjustedWald_ = 0;
  int designDf_ = 0;
  std::uint8_t estimationDone_ = 0;
  int converged_ = 0;
  bool separated_ = false;
  std::int64_t extremeRecords_ = 0;

  GatheredRecords gathered_;
  std::vector<ScoreRuns> scoreRuns_;
  bool mergeScoreRuns_ = false;
  std::int64_t row_ = 0;
  int threadCount_ = 0;
};

}  // namespace qv
