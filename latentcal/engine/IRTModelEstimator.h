#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "data/store/BitVector.h"
#include "estimation/run/BaseModel.h"
#include "latentcal/engine/CalibrationData.h"
#include "latentcal/engine/ItemDerivatives.h"
#include "numerics/Matrix.h"

namespace qv {

class CEADDatabase;
class IRTTestSpec;
class PopulationStructure;

// The calibration of a test: the parameters of every item of an IRTTestSpec together
// with those of a latent population structure, by marginal maximum likelihood with the
// EM algorithm over a fixed quadrature grid of the latent ability; then the variance
// matrix of all free parameters by the specification's standard-error method, and the
// estimates report.
//
// Each EM iteration is a person E-step and population M-step (the structure's Maximize:
// every record's posterior weights at the points), the items' expected counts from those
// weights, and each item's M-step. The run gathers the records it marks once, so the
// passes run over contiguous arrays in fixed chunks on the engine's threads with the
// same results for any thread count. The posterior weights are also kept, for readers
// outside the engine, in temporary double variables of the dataset named from "~irtqp"
// (WritePosteriorVariables), which exist from the start of a run to its normal end.
class IRTModelEstimator : public qvBaseModel {
 public:
  static constexpr double kInitialLogLikelihood = -99999999.99;
  static constexpr double kInitialPreviousLogLikelihood = -99999999999.99;
  static constexpr int kResultRows = 100;
  static constexpr int kResultColumns = 50;

  // The context commands of a completed calibration.
  static constexpr int kTransferCommand = 1001;
  static constexpr int kFitStatisticsCommand = 1002;
  static constexpr int kFitGraphsCommand = 1003;
  static constexpr int kOneFitGraphCommand = 1005;
  static constexpr int kCenterCommand = 1006;

  // Standard-error methods (the specification's seMethod).
  static constexpr int kNoErrors = 0;
  static constexpr int kConditionalErrors = 1;
  static constexpr int kAnalyticErrors = 2;
  static constexpr int kScoreProductErrors = 3;
  static constexpr int kTaylorErrors = 4;

  // Takes the specification; with a null status block the estimator makes its own.
  explicit IRTModelEstimator(std::unique_ptr<IRTTestSpec> spec, RunStatusBlock* status = nullptr);
  ~IRTModelEstimator() override;

  std::int16_t Run() override;
  bool GetReady() const override;
  void ClearReady() override;
  bool HasResults() const override { return true; }
  std::string GetTitle() const override;
  std::string GetShortName() const override;
  RunSpec* GetSpec() override;
  // The estimates report.
  Table& GetResultTable() override;
  // One line of the simulation output file.
  void WriteEstimates(std::ostream& out) override;
  void WriteMissingEstimates(std::ostream&) override {}
  OutputChannel* GetOutputChannel() override { return channel_; }
  void SetOutputChannel(OutputChannel* channel) override { channel_ = channel; }
  void BeginRun() override {}
  // Back to the state after construction; the specification and its items stay.
  virtual void Reset();

  // Rebinds the specification and its items to another database by variable names: 0,
  // or -1 when an item variable is missing.
  int SetDatabase(CEADDatabase* database);

  // ---- the steps of a run (Run calls them in order)
  // Marks the records, prepares the items, the posterior variables, the quadrature
  // weights and the population structure; an abort status on failure.
  void Initialize();
  // The person E-step and population M-step; adds the items' log prior densities. 0, or
  // a negative code with an abort status.
  int MaximizePopulation();
  // The items' expected counts from the posterior weights.
  void EStep();
  // Every item's M-step in order; 0, or -1 with an abort status.
  int MaximizeItems();
  bool TestConvergence();
  int CreateTemporaryVariables();
  void DropTemporaryVariables();
  // Copies the records' posterior weights into the "~irtqp" variables.
  void WritePosteriorVariables();

  // ---- standard errors (seMethod), report and simulation output
  int ComputeStandardErrors();
  int WriteRunHeader(int row);
  int DescribeOutputLine(Table& table, int row);
  int CountValidRecords() const;
  // L_r = Σ_q joint_q for gathered record i, joint_q = prior × item likelihood at q.
  double RecordPosterior(std::size_t i, double* joint) const;
  // The record's score over all P free parameters (s, P x 1), divided by L.
  void RecordScore(std::size_t i, Matrix& s, const double* joint, double L);
  // The record's whole P x P matrix of second derivatives of ln L_r: item blocks, the
  // cross blocks between items with methods 2 and 4, and the population structure's
  // rows.
  void RecordHessian(std::size_t i, Matrix& H, const double* joint, double L);
  // Tabulates the items' derivatives at their current parameters, which RecordScore and
  // RecordHessian read (the standard errors do it themselves).
  void PrepareRecordDerivatives();
  // After a change of item j's parameters: its probabilities at the points again.
  void RefreshItem(int j);

  // ---- state
  IRTTestSpec& GetTestSpec() { return *spec_; }
  PopulationStructure* GetPopulation() const { return population_.get(); }
  const BitVector& GetRecordMarks() const { return recordMarks_; }
  const std::vector<double>& GetQuadWeights() const { return quadWeights_; }
  const Matrix& GetVariance() const { return variance_; }
  const Matrix& GetScoreProduct() const { return scoreProduct_; }
  const Matrix& GetInverseInformation() const { return inverseInformation_; }
  bool IsScoreProductKept() const { return scoreProductKept_; }
  bool IsInverseInformationKept() const { return inverseInformationKept_; }
  bool InversionSucceeded() const { return inversionSucceeded_; }
  double GetLogLikelihood() const { return logLikelihood_; }
  double GetPreviousLogLikelihood() const { return previousLogLikelihood_; }
  int GetIterations() const { return iterations_; }
  const std::string& GetSelectionText() const { return selectionText_; }
  CalibrationData& GetData() { return data_; }
  const ItemDerivatives& GetItemDerivatives() const { return derivatives_; }
  int GetItemParameterCount();
  // The engine's thread count for this estimator (0: the default count).
  void SetThreadCount(int threads) { data_.SetThreadCount(threads); }
  // The largest table of pair counts (doubles per chunk) the standard errors keep;
  // beyond it they add each record's cross products directly.
  void SetPairTableLimit(std::size_t doubles);
  static constexpr std::size_t kDefaultPairTableLimit = std::size_t{2} << 20;

 private:
  std::int16_t Finished(std::int16_t code);
  bool Aborted() const { return GetAbortCode() != 0; }
  void MarkValidRecords();
  void SetUpQuadrature();
  void CreatePopulationStructure();
  void SetIterationStatus();
  // The points moved by the population structure reach the items.
  void RefreshItemPoints();
  int CountParameters();
  std::string DesignVariableName(int index) const;

  std::unique_ptr<IRTTestSpec> spec_;
  std::unique_ptr<PopulationStructure> population_;
  OutputChannel* channel_ = nullptr;
  BitVector recordMarks_;
  std::vector<double> quadWeights_;
  std::vector<double> pointsInUse_;
  double logLikelihood_ = kInitialLogLikelihood;
  double previousLogLikelihood_ = kInitialPreviousLogLikelihood;
  int iterations_ = 0;
  Matrix variance_;
  Matrix scoreProduct_;
  Matrix inverseInformation_;
  bool scoreProductKept_ = false;
  bool inverseInformationKept_ = false;
  bool inversionSucceeded_ = false;
  bool errorsComputed_ = false;
  bool posteriorsComputed_ = false;
  std::string selectionText_;
  int itemParameterCount_ = 0;
  bool itemParameterCountKnown_ = false;
  // The largest change of each item's free parameters over its last M-step.
  std::vector<double> itemChanges_;
  CalibrationData data_;
  ItemDerivatives derivatives_;
  std::size_t pairTableLimit_ = kDefaultPairTableLimit;
};

}  // namespace qv
