#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "latentcal/engine/CalibrationData.h"

namespace qv {

class BitVector;
class IRTModelEstimator;
class IRTTestSpec;
class ItemDerivatives;
class Matrix;
class PopulationHessian;
class Table;

// The distribution of the latent ability in the population of a calibration run: the
// prior weight of every point for every record, the person E-step and the population
// M-step of each EM iteration, the structure's part of the score vectors and of the
// matrix of second derivatives behind the standard errors, and its block of the report.
//
// Records are addressed by their place i among the run's gathered records
// (CalibrationData), which hold the posterior weights.
class PopulationStructure : public PriorSource {
 public:
  PopulationStructure(IRTTestSpec* spec, const BitVector* recordMarks, CalibrationData* data);
  PopulationStructure(const PopulationStructure&) = delete;
  PopulationStructure& operator=(const PopulationStructure&) = delete;
  ~PopulationStructure() override;

  virtual int Initialize() = 0;
  // The standard normal weights of the points (summing to 1).
  virtual void SetQuadratureWeights(const double* weights) = 0;
  // The person E-step (posterior weights of every record) and the population M-step;
  // adds Σ w ln L_r over the records to *logLikelihood. 0, or an error code.
  virtual int Maximize(double* logLikelihood) = 0;
  virtual int FinishEstimation() { return 0; }
  virtual int EndRun(IRTModelEstimator* engine);

  // Parameters in the variance matrix, free parameters, and all parameters (fixed ones
  // included) as GetParameterValue counts them.
  virtual int GetParameterCount() const = 0;
  virtual int GetFreeParameterCount() const = 0;
  virtual int GetModelParameterCount() const = 0;
  virtual double GetParameterValue(int i) const = 0;
  virtual std::string GetParameterName(int i) const;

  // The prior weight of point q for record i.
  virtual double GetPriorDensity(std::size_t i, int q) const = 0;
  // The record's score over the structure's parameters, from the joint values J_q (prior
  // x item likelihood): added at score[offset ...], not yet divided by L = Σ J_q.
  virtual int AddRecordScore(const double* joint, double* score, int offset, std::size_t i) = 0;
  // The per-point scores J_q x ∂ ln prior_q into row q of `scores` from column offset.
  virtual int AddRecordPointScores(const double* joint, Matrix& scores, int offset, std::size_t i) = 0;
  // The second derivatives of ln L of the record in the structure's rows of H; with
  // `items` (standard-error methods 2 and 4) also those between the structure's and the
  // items' parameters.
  virtual int AddRecordHessian(const double* joint, double likelihood, PopulationHessian& H, std::size_t i,
                               const ItemDerivatives* items) = 0;
  // The marginal distribution of the points over the population (Q x 1).
  virtual void GetMarginalDistribution(Matrix& out) = 0;

  // The structure's block of the result table from `row` on; V the variance matrix of
  // all free parameters, `index` the place of the structure's first parameter in it.
  virtual int WriteReport(Table& table, int row, const Matrix& variance, int index) = 0;
  // The rows describing the structure's estimates in a simulation output line.
  virtual int DescribeOutput(Table& table, int row);
  // The structure's estimates in a simulation output line (no line end).
  virtual void WriteEstimates(std::ostream& out);

  IRTTestSpec* GetSpec() const { return spec_; }
  CalibrationData* GetData() const { return data_; }

 protected:
  IRTTestSpec* spec_;
  const BitVector* recordMarks_;
  CalibrationData* data_;
};

// "%12.6f " of each value, locale-independent.
void WriteFixed(std::ostream& out, double value, const char* format = "%12.6f ");

}  // namespace qv
