#include "procedures/design/RegressionModel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NumberFormat.h"
#include "numerics/Table.h"
#include "platform/ParallelChunks.h"
#include "procedures/common/ChunkedPass.h"
#include "procedures/common/ProcedureTables.h"

namespace qv {

namespace {

namespace texts = procedure_texts;

// Chunks evaluated between two hand-overs to the stratum set: enough to keep the threads
// busy, few enough that the kept scores stay small.
constexpr std::int64_t kChunksPerBatch = 64;

// The scores of one chunk, summed over runs of adjacent rows that share their stratum
// and PSU (a PSU's records are usually adjacent), with the chunk's residual sums.
struct ScoreChunk {
  std::vector<std::int64_t> firstRow;
  std::vector<int> count;
  std::vector<double> weight;
  std::vector<double> sums;  // runs x k
  double squaredErrors = 0.0;  // Σ w (y - x'b)²
  double scatterY = 0.0;       // Σ w (y - ȳ)²

  void Clear() {
    firstRow.clear();
    count.clear();
    weight.clear();
    sums.clear();
    squaredErrors = scatterY = 0.0;
  }
};

}  // namespace

RegressionModel::RegressionModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : RobustModel(std::move(spec), status) {
  ModelSpec* s = GetModelSpec();
  if (s != nullptr) {
    s->TypeCode = regression_texts::kTypeCode;
    s->SetLongName(regression_texts::kLongName);
    s->SetShortName(regression_texts::kShortName);
  }
  SetAdjustedWald(true);
  AddCommand(texts::kTTestsCommand, texts::kTTests);
  AddCommand(texts::kPredictedValueCommand, texts::kPredictedValue);
  AddCommand(texts::kWaldTestCommand, texts::kWaldTest);
}

RegressionModel::~RegressionModel() = default;

void RegressionModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x4D;
  launch.DependentList = 0x8B;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0x1;
  launch.CutScores = 0;
  launch.OptimizationSettings = 0;
  launch.StartValuesButton = 0;
  launch.ByList = 0;
  launch.ReplicateList = 0;
}

std::string RegressionModel::NewParameterLabel(int i) { return RegressionParameterLabel(*GetModelSpec(), i); }

void RegressionModel::PrepareSpecification() { PrepareRegressionSpecification(*GetModelSpec()); }

std::int16_t RegressionModel::InitEstimation() {
  RobustModel::InitEstimation();
  const ModelSpec& spec = *GetModelSpec();
  layout_ = RegressionLayout::Of(spec);
  if (layout_.listed == 0 || layout_.regressors == 0) {
    SetAbortStatus(texts::kNoParameters);
    return 1;
  }
  // The robust base sized θ for its record vector; the regression has k parameters.
  SetParameterCount(layout_.regressors);
  dataRow_ = Matrix(layout_.RowLength(), 1);
  moments_.Reset(layout_.regressors);
  inverse_ = Matrix(layout_.regressors, layout_.regressors);
  strata_.Clear();
  strata_.Init(layout_.regressors, spec.ClusterVariable >= 0);
  rSquare_ = meanSquareError_ = kNotComputed;
  pass_ = -1;
  // A model of the constant alone has no slopes to test.
  SetAdjustedWald(layout_.SlopeCount() > 0);
  return 0;
}

void RegressionModel::FreeEstimation() {
  dataRow_ = Matrix();
  inverse_ = Matrix();
  moments_.Reset(0);
  strata_.Clear();
  rSquare_ = meanSquareError_ = kNotComputed;
  pass_ = -1;
  RobustModel::FreeEstimation();
}

std::int16_t RegressionModel::BeginIteration() {
  ++pass_;
  if (pass_ == 1) {
    // The moments are complete: solve for b, and the estimates are final.
    SolveNormalEquations(moments_, inverse_, Theta());
    SetStop(1);
    SetConverged(1);
  }
  return 0;
}

std::int16_t RegressionModel::RunIterationPass() {
  SetLogLikelihoods(0.0, GetLogLikelihood());
  std::int16_t r = BeginIteration();
  if (r != 0) return r;
  moments_ = SumWeightedMoments(Gathered(), layout_, DefaultThreadCount());
  SetRecordCount(moments_.records);
  r = BeginIteration();
  if (r != 0) return r;
  if (GetModelSpec()->SkipVariance == 0) {
    r = ScorePass(true);
    if (r != 0) return r;
  }
  SetIteration(GetIteration() + 1);
  return 0;
}

std::int16_t RegressionModel::ScorePass(bool fileScores) {
  const GatheredRecords& gathered = Gathered();
  const int k = layout_.regressors;
  const auto uk = static_cast<std::size_t>(k);
  const bool mergeRuns = GetModelSpec()->ClusterVariable >= 0;
  const double* b = GetTheta().Data();
  const double meanY = moments_.sumWy / moments_.weight;

  const std::int64_t rows = gathered.rowCount;
  const std::int64_t chunks = ChunkCount(rows);
  std::vector<ScoreChunk> parts(static_cast<std::size_t>(std::min(chunks, kChunksPerBatch)));
  double squaredErrors = 0.0;
  double scatterY = 0.0;
  for (std::int64_t batch = 0; batch < chunks; batch += kChunksPerBatch) {
    const std::int64_t count = std::min(kChunksPerBatch, chunks - batch);
    ForEachChunk(rows, batch, count, DefaultThreadCount(), [&](std::int64_t c, std::int64_t first, std::int64_t last) {
      ScoreChunk& part = parts[static_cast<std::size_t>(c)];
      part.Clear();
      std::vector<double> x(uk);
      const double* stratum = gathered.stratum.data();
      const double* psu = gathered.psu.data();
      const double* weight = gathered.weight.data();
      for (std::int64_t r = first; r < last; ++r) {
        const auto ur = static_cast<std::size_t>(r);
        const double* row = gathered.Row(r);
        layout_.Regressors(row, x.data());
        const double w = weight[ur];
        const double fit = LinearPredictor(x.data(), b, k);
        const double e = row[0] - fit;
        part.squaredErrors += w * e * e;
        part.scatterY += w * (row[0] - meanY) * (row[0] - meanY);
        if (!fileScores) continue;
        const double we = w * e;
        if (mergeRuns && !part.firstRow.empty()) {
          const auto at = static_cast<std::size_t>(part.firstRow.back());
          if (stratum[ur] == stratum[at] && psu[ur] == psu[at]) {
            ++part.count.back();
            part.weight.back() += w;
            double* sum = part.sums.data() + (part.count.size() - 1) * uk;
            for (std::size_t j = 0; j < uk; ++j) sum[j] += we * x[j];
            continue;
          }
        }
        part.firstRow.push_back(r);
        part.count.push_back(1);
        part.weight.push_back(w);
        for (std::size_t j = 0; j < uk; ++j) part.sums.push_back(we * x[j]);
      }
    });
    // Chunk order, run order: the stratum set sees the same sums on any thread count.
    for (std::int64_t c = 0; c < count; ++c) {
      const ScoreChunk& part = parts[static_cast<std::size_t>(c)];
      squaredErrors += part.squaredErrors;
      scatterY += part.scatterY;
      for (std::size_t run = 0; run < part.count.size(); ++run) {
        const auto r = static_cast<std::size_t>(part.firstRow[run]);
        strata_.AddScores(gathered.stratum[r], gathered.psu[r], part.weight[run], part.sums.data() + run * uk,
                          part.count[run]);
      }
    }
  }
  meanSquareError_ = squaredErrors / moments_.weight;
  // A dependent without spread leaves nothing to explain.
  rSquare_ = scatterY > 0.0 ? 1.0 - squaredErrors / scatterY : 0.0;
  return 0;
}

std::int16_t RegressionModel::RobustVariance() {
  // Without the solved estimates there are no scores to form a variance from.
  if (pass_ < 1) return 1;
  strata_.ComputeMeat(this);
  Matrix meat(strata_.GetMeatMatrix());
  Matrix am;
  am.Assign(inverse_.Multiply(meat));
  Variance().Assign(am.Multiply(inverse_));
  SetDesignResults(strata_.GetDegreesOfFreedom(), strata_.GetPsuCount());
  return 0;
}

void RegressionModel::ComputeFitStatistics() {
  // The score pass computes both; a run that skipped its variance computes them here,
  // from the records the run kept, without filing any score.
  if (pass_ < 1 || Gathered().rowCount == 0 || !(moments_.weight > 0.0)) return;
  ScorePass(false);
}

double RegressionModel::GetRSquare() {
  if (rSquare_ < 0.0) ComputeFitStatistics();
  return rSquare_;
}

double RegressionModel::GetMeanSquareError() {
  if (meanSquareError_ < 0.0) ComputeFitStatistics();
  return meanSquareError_;
}

std::int16_t RegressionModel::ReadRecord() {
  layout_.DataRow(Gathered().Row(CurrentRow()), dataRow_.Data());
  return 0;
}

std::int16_t RegressionModel::Likelihood(double& likelihood) {
  likelihood = 1.0;
  return 0;
}

std::int16_t RegressionModel::RecordLogLikelihood(double& logLikelihood) {
  logLikelihood = 0.0;
  return 0;
}

std::int16_t RegressionModel::Gradient(Matrix& g) {
  const int k = layout_.regressors;
  const double* x = dataRow_.Data() + 1;
  const double e = dataRow_.Data()[0] - LinearPredictor(x, GetTheta().Data(), k);
  for (int j = 0; j < k; ++j) g.At(j, 0) = x[j] * e;
  return 0;
}

void RegressionModel::AdjustedWaldTest(double& f, double& p, double& numeratorDf, double& denominatorDf) {
  if (RegressionLayout::Of(*GetModelSpec()).SlopeCount() == 0) {
    f = numeratorDf = denominatorDf = 0.0;
    p = -1.0;
    return;
  }
  StatModel::AdjustedWaldTest(f, p, numeratorDf, denominatorDf);
}

Table& RegressionModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  int row = BeginResultTable(*this, table);
  const std::string dependent = DependentDisplayName(*GetModelSpec());
  // The R-square goes in first, so that a "%" in the name is never read as a conversion.
  std::string description(regression_texts::kDescription);
  const std::size_t at = description.find("%6.3f");
  description.replace(at, 5, FormatDouble("%6.3f", GetRSquare()));
  description = FillText(description, dependent);
  WriteDescriptionRow(table, row++, description);
  WriteHeadingRow(table, row++,
                  {texts::kParameterName, texts::kEstimate, texts::kStandardError, regression_texts::kTStatistic,
                   texts::kPValue});
  row = WriteEstimateRows(table, row, *this);
  WriteBodyRow(table, row, regression_texts::kMeanSquareError, GetMeanSquareError(), 3);
  return table;
}

int RegressionModel::CreateResultVariable(std::string_view name, std::string_view label) {
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  // Estimates of this run's model are needed: none before a run, none after its
  // estimation was freed.
  if (db == nullptr || !HasResults() || layout_.regressors == 0 || GetTheta().GetRowCount() != layout_.regressors) {
    return -1;
  }
  if (db->FindVariable(name) >= 0) return -1;
  const int index = db->AddNewVariable(name, label.empty() ? name : label, 'D', 0, true);
  if (index < 0) return -1;
  const std::int64_t total = db->GetRecordCount();
  const bool marked = spec.HasMarks();
  const int k = layout_.regressors;
  std::vector<double> gathered(static_cast<std::size_t>(layout_.listed));
  std::vector<double> x(static_cast<std::size_t>(k));
  const double* b = GetTheta().Data();
  for (std::int64_t r = 0; r < total; ++r) {
    if (marked && (static_cast<std::size_t>(r) >= spec.ValidMarks.GetSize() ||
                   !spec.ValidMarks.Test(static_cast<std::size_t>(r)))) {
      continue;
    }
    bool missing = false;
    for (int v = 0; v < layout_.listed; ++v) {
      const double value = db->GetValue(r, spec.ModelVariables.GetAt(v));
      gathered[static_cast<std::size_t>(v)] = value;
      // Without marks, a record with a missing independent has no prediction.
      if (v > 0 && value == kMissingValue) missing = true;
    }
    if (missing) continue;
    layout_.Regressors(gathered.data(), x.data());
    db->SetValue(r, index, LinearPredictor(x.data(), b, k));
  }
  return 0;
}

}  // namespace qv
