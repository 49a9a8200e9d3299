#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string_view>

#include "numerics/Matrix.h"
#include "procedures/composite/TirnTableModel.h"

namespace qv {

// Names and texts of the level summary, kept byte for byte (the long name's spelling is
// the one users know).
namespace tirnsum_texts {
inline constexpr std::int16_t kTypeCode = 49;
inline constexpr std::string_view kLongName = "TIRN Table Summay";
inline constexpr std::string_view kShortName = "TIRN TABSUM";
inline constexpr std::string_view kDependentCaption = "Subtest";
inline constexpr std::string_view kByCaption = "Summarize";
inline constexpr char kMeanValue[] = "Mean value: %s";  // display name
inline constexpr char kAverageIn[] = "Average in %8.3f";
inline constexpr char kAverageAbove[] = "Average for those above %8.3f";
}  // namespace tirnsum_texts

// The mean of an ordinary variable (the one "Summarize" variable) among the members of
// each performance level in each cell: the TIRN table's run, then each record's value
// weighted by its level probabilities. For cell g and level k, with S = Σ w p_k,
// mean = Σ w p_k x / S. Its variance is the Taylor-series variance of the ratio
// (scores p_k w (x - mean) under the record's stratum and PSU; covariance
// M_ij / (S_i S_j)) plus the measurement part Σ (x w p_k)² q_k / S².
//
// Records whose summarized value is missing are left out of every sum. A level that no
// record of a cell reaches (S = 0) has no mean: its cells stay empty and its values
// are written as placeholders.
class TirnTableSummaryModel : public TirnTableModel {
 public:
  explicit TirnTableSummaryModel(std::unique_ptr<ModelSpec> spec);
  ~TirnTableSummaryModel() override;

  Table& GetResultTable() override;
  void WriteEstimates(std::ostream& out) override;
  void WriteMissingEstimates(std::ostream& out) override;
  void GetParamInputSpec(ParamInputSpec& launch) override;
  Table& BuildEstimatesTable() override;
  void FreeEstimation() override;
  void PrepareSpecification() override;
  void BuildExtraResults() override;

  // N = cells x levels, position g L + k.
  const Matrix& GetLevelWeights() const { return levelWeights_; }
  const Matrix& GetLevelMeans() const { return levelMeans_; }
  const Matrix& GetLevelMeanMeasurementParts() const { return levelMeanMeasurementParts_; }
  const Matrix& GetLevelMeanCovariance() const { return levelMeanCovariance_; }

 private:
  void ComputeLevelMeans();
  double StandardError(int i) const;

  Matrix levelWeights_;
  Matrix levelMeans_;
  Matrix levelMeanMeasurementParts_;
  Matrix levelMeanCovariance_;
};

}  // namespace qv
