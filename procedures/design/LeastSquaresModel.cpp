/*
 * Fits weighted least squares in a single pass and answers for the fit afterwards. Run sets up the
 * layout and work matrices, gathers the records, sums their weighted moments, solves the normal
 * equations into b_ and copies b_ into Theta. The mean square error and the predictions are not
 * kept from that pass: they are worked out from the gathered rows and b_, so they have to be asked
 * for after Run and before FreeEstimation.
 */
#include "procedures/design/LeastSquaresModel.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "platform/ParallelChunks.h"
#include "procedures/common/ChunkedPass.h"

namespace qv {

LeastSquaresModel::LeastSquaresModel(std::unique_ptr<ModelSpec> spec) : StatModel(std::move(spec), nullptr) {}

LeastSquaresModel::~LeastSquaresModel() = default;

void LeastSquaresModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x4D;
  launch.DependentList = 0x8B;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0x1;
  launch.CutScores = 0;
  launch.OptimizationSettings = 0x1;
}

Table& LeastSquaresModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  return table;
}

std::int16_t LeastSquaresModel::InitEstimation() {
  StatModel::InitEstimation();
  layout_ = RegressionLayout::Of(*GetModelSpec());
  // The estimates hold at least the k coefficients, whatever count the caller gave.
  if (GetParameterCount() < layout_.regressors) SetParameterCount(layout_.regressors);
  moments_.Reset(layout_.regressors);
  inverse_ = Matrix(layout_.regressors, layout_.regressors);
  b_ = Matrix(layout_.regressors, 1);
  dataRow_ = Matrix(layout_.RowLength(), 1);
  // The negative marker makes GetMeanSquareError compute afresh after every set-up instead of
  // returning the value of an earlier fit.
  meanSquareError_ = kNotComputed;
  return 0;
}

void LeastSquaresModel::FreeEstimation() {
  meanSquareError_ = kNotComputed;
  moments_.Reset(0);
  inverse_ = Matrix();
  b_ = Matrix();
  dataRow_ = Matrix();
  StatModel::FreeEstimation();
}

std::int16_t LeastSquaresModel::Run() {
  MarkRunStarted();
  try {
    InitEstimation();
    GatherRecords();
    moments_ = SumWeightedMoments(Gathered(), layout_, DefaultThreadCount());
    SetRecordCount(moments_.records);
    SolveNormalEquations(moments_, inverse_, b_);
  } catch (const std::exception& e) {
    // The caller's run reports the failure; this run is over either way.
    Fail(2, e.what());
    // Rethrown so that the procedure that started the fit can choose its own fallback, as the
    // ordered probit does when the matrix is singular.
    throw;
  }
  // Only the first layout_.regressors entries are written; a larger parameter count given by the
  // caller leaves the rest as they are.
  for (int j = 0; j < layout_.regressors; ++j) Theta().At(j, 0) = b_.At(j, 0);
  return Finish(0);
}

std::int16_t LeastSquaresModel::ReadRecord() {
  layout_.DataRow(Gathered().Row(CurrentRow()), dataRow_.Data());
  return 0;
}

std::int16_t LeastSquaresModel::ComputeMeanSquareError() {
  const GatheredRecords& gathered = Gathered();
  // Before a run, or after its estimation was freed, there is nothing to compute from.
  if (gathered.rowCount == 0 || b_.GetRowCount() != layout_.regressors) return 0;
  const int k = layout_.regressors;
  const double* b = b_.Data();
  const std::int64_t chunks = ChunkCount(gathered.rowCount);
  struct Part {
    double squaredErrors = 0.0;
    double weight = 0.0;
  };
  // Each chunk adds into its own Part, so threads share no running sum; adding the parts in chunk
  // order keeps the rounding independent of which thread finishes first.
  std::vector<Part> parts(static_cast<std::size_t>(chunks));
  ForEachChunk(gathered.rowCount, 0, chunks, DefaultThreadCount(),
               [&](std::int64_t c, std::int64_t first, std::int64_t last) {
                 Part& part = parts[static_cast<std::size_t>(c)];
                 std::vector<double> x(static_cast<std::size_t>(k));
                 for (std::int64_t r = first; r < last; ++r) {
                   const double* row = gathered.Row(r);
                   layout_.Regressors(row, x.data());
                   const double w = gathered.weight[static_cast<std::size_t>(r)];
                   // The dependent is row[0]. With prediction 2.5, y = 2 and weight 4, the record
                   // adds 4 * 0.25 = 1 to the squared errors and 4 to the weight.
                   const double e = LinearPredictor(x.data(), b, k) - row[0];
                   part.squaredErrors += w * e * e;
                   part.weight += w;
                 }
               });
  double squaredErrors = 0.0;
  double weight = 0.0;
  for (const Part& part : parts) {
    squaredErrors += part.squaredErrors;
    weight += part.weight;
  }
  SetRecordCount(gathered.rowCount);
  meanSquareError_ = squaredErrors / weight;
  return 0;
}

double LeastSquaresModel::GetMeanSquareError() {
  // The negated comparison also holds for NaN, which a plain "<= 0" test would let through.
  if (!(meanSquareError_ > 0.0)) ComputeMeanSquareError();
  return meanSquareError_;
}

std::int16_t LeastSquaresModel::WritePredictions(int variable) {
  const GatheredRecords& gathered = Gathered();
  CEADDatabase* db = GetModelSpec()->GetDatabase();
  const int k = layout_.regressors;
  std::vector<double> x(static_cast<std::size_t>(k));
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    layout_.Regressors(gathered.Row(r), x.data());
    // Row r of the gathered data is not database record r; gathered.records maps it back.
    db->SetValue(gathered.records[static_cast<std::size_t>(r)], variable, LinearPredictor(x.data(), b_.Data(), k));
  }
  return 0;
}

}  // namespace qv
