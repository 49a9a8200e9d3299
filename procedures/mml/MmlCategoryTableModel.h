#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/run/StatModel.h"
#include "procedures/mml/MmlCategoryRows.h"

namespace qv {

class TableRow;
class Varcoder;

// Names and texts the ordinal and the nominal MML table share, kept byte for byte.
namespace mmlcategory_texts {
inline constexpr int kUnderlyingCommand = 709;
inline constexpr int kVarianceCommand = 710;
inline constexpr std::string_view kUnderlying = "&Underlying Table";
inline constexpr std::string_view kVariance = "&Variance Covariance Matrix";
inline constexpr std::string_view kVarianceTitle = "Variance/Covariance matrix";
inline constexpr char kDependentIds[] = "Dependent Variable: \tTest: %-2d, Subtest: %-2d";  // test id, subtest id
inline constexpr std::string_view kParameter = "Parameter";
inline constexpr std::string_view kWeightedN = "Weighted N";
inline constexpr std::string_view kN = "N";
inline constexpr std::string_view kEstimate = "Estimate";
inline constexpr std::string_view kStandardError = "Standard Error";
inline constexpr std::string_view kCountFormat = "%12.0f";
inline constexpr std::string_view kMatrixFormat = "%12.6f";
inline constexpr std::string_view kMu = "Mu";
inline constexpr std::string_view kSigma = "Sigma";
inline constexpr std::string_view kFewerThanTwoLevels = "There are fewer than 2 levels!";
// Failures reported instead of computing with values that mean nothing.
inline constexpr std::string_view kNoQuadrature =
    "The model needs one quadrature grid with likelihood columns and one listed variable";
inline constexpr std::string_view kSigmaNotPositive = "The standard deviation of the latent ability reached zero";
inline constexpr std::string_view kParameterNotFinite = "A parameter of the model is not a finite number";
inline constexpr std::string_view kRecordNotUsable = "A record's likelihood cannot be computed";
}  // namespace mmlcategory_texts

// What the ordinal and the nominal MML table have in common: the latent ability
// θ ~ N(μ, σ²) is modelled jointly with one categorical variable, θ of the run loop starts
// with (μ, σ), and a record of category c has the likelihood L = Σ_i W_ic l_i over the
// quadrature points (MmlCategoryRows). This class tallies the categories, lays out the
// points and the record arrays, runs the passes over the tabulated weights, and writes
// the result tables; a derived class says how many parameters K categories take, how the
// weights and their derivatives are tabulated, which equivalent point a step is moved to,
// where the run starts, how its parameters are named and what the estimate columns of the
// category table hold.
//
// Failures (no grid, fewer than two categories, a parameter that is not finite, σ
// reaching 0, a record whose likelihood cannot be formed) end the run with a status and
// its message.
class MmlCategoryTableModel : public StatModel {
 public:
  static constexpr std::int16_t kRecordNotUsableCode = MmlCategoryRows::kRecordNotUsableCode;
  static constexpr std::int16_t kCategoryNotFoundCode = MmlCategoryRows::kCategoryNotFoundCode;
  static constexpr std::int16_t kParameterCode = 33;
  static constexpr std::int16_t kSetUpFailedCode = 34;
  static constexpr std::int16_t kFewerThanTwoLevelsCode = 35;

  // The names of a procedure: its type code, long and short names and the title of its
  // parameter tables.
  struct Names {
    std::int16_t typeCode;
    std::string_view longName;
    std::string_view shortName;
    std::string_view tableTitle;
  };

  MmlCategoryTableModel(std::unique_ptr<ModelSpec> spec, const Names& names);
  ~MmlCategoryTableModel() override;

  Table& GetResultTable() override;
  Table& GetCommandResult(int id) override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  void PrepareSpecification() override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  std::int16_t BeginIteration() override;
  void GatherColumns(std::vector<int>& columns) const override;
  bool HasRecordEvaluation() const override { return true; }
  std::int16_t EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const override;
  std::int16_t RecordLogLikelihood(double& logLikelihood) override;
  std::int16_t Gradient(Matrix& g) override;

  // --- For the result tables, callers and tests ---------------------------------------
  // The number of categories (0 before the set-up).
  int CategoryCount() const { return categoryCount_; }
  const Varcoder* GetCategoryTally() const { return categoryTally_.get(); }
  // Tabulates the weights and derivatives at the given parameters as they stand, without
  // moving them; 0 or kParameterCode (status set).
  virtual std::int16_t Tabulate(const double* theta) = 0;
  // ln L of gathered row r and its score at the last tabulation (after the first pass or
  // Tabulate; the record arrays are built on first use). 0 or kRecordNotUsableCode.
  std::int16_t EvaluateRow(std::int64_t r, double& logL, std::vector<double>& score);
  // The table name of parameter i of the model of CategoryCount() categories.
  virtual std::string ParameterLabel(int i) const = 0;

 protected:
  // The number of parameters of a model of `categories` categories.
  virtual int ParameterCountOf(int categories) const = 0;
  // Moves the stored parameters to the equivalent point the likelihood uses, before a
  // pass tabulates them.
  virtual void MoveToLikelihoodPoint(Matrix& theta) = 0;
  // The headings of the category table's columns after "Estimate" (none by default).
  virtual void AddEstimateHeadings(TableRow& header) const;
  // The estimate columns of the category table on the reported scale (scale · x +
  // location for a location, scale · x for a spread), one row a category; empty when
  // there is no estimate.
  virtual std::vector<std::vector<double>> CategoryEstimates(double scale, double location) = 0;
  // The status text of a record's failure code.
  virtual std::string_view RecordFailureText(std::int16_t code) const;

  // Checks that `rows` is laid out for the model's points and categories and that its
  // parameters are finite with σ > 0; 0, kRecordNotUsableCode or kParameterCode (status
  // set).
  std::int16_t CheckTabulation(const double* theta, const MmlCategoryRows& rows) const;
  // The weighted mean and standard deviation of the records' posterior means of θ under
  // a flat prior on the grid (1 when there is no spread): the start of (μ, σ).
  void AbilityStart(double& mean, double& sd) const;
  // A status the const parts of a pass may set.
  void SetStatusFromConst(std::string_view text) const;
  // One index formatted into a parameter name.
  static std::string FormatIndex(const char* form, int value);

  const std::vector<double>& Points() const { return points_; }
  MmlCategoryRows& Rows() { return rows_; }
  const Varcoder& Tally() const { return *categoryTally_; }

 private:
  void BuildRecordArrays();
  std::string FormatDependentIds() const;

  Names names_;
  RunStatusBlock* statusBlock_;
  std::unique_ptr<Varcoder> categoryTally_;
  int categoryCount_ = 0;
  std::vector<double> points_;
  MmlCategoryRows rows_;
  std::vector<double> recordScore_;
};

}  // namespace qv
