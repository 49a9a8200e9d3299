#include "procedures/graphs/MmlDensityPlot.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "data/items/Item.h"
#include "data/items/Subtest.h"
#include "estimation/spec/ModelSpec.h"
#include "procedures/mml/MmlTableSepVarModel.h"

namespace qv {

namespace texts = mml_density_texts;

namespace {

constexpr double kMissing = DBL_MAX;
// A response is one byte: every code an item can meet, from -128 to 127.
constexpr int kCodes = 256;

}  // namespace

MmlDensityPlot::MmlDensityPlot(std::unique_ptr<GraphModelSpec> spec, RunStatusBlock* status)
    : CSectionDensityPlot(std::move(spec), status) {}

MmlDensityPlot::~MmlDensityPlot() = default;

MmlTableSepVarModel* MmlDensityPlot::GetMmlModel() { return dynamic_cast<MmlTableSepVarModel*>(inner_.get()); }

void MmlDensityPlot::CreateInnerModel() {
  inner_.reset();
  inner_ = BuildOnSharedSpec<StatModel, std::unique_ptr<ModelSpec>>(*this, [this](std::unique_ptr<ModelSpec> s) {
    return std::make_unique<MmlTableSepVarModel>(std::move(s), &GetStatusBlock());
  });
  if (GraphModelSpec* spec = GetGraphSpec()) {
    spec->TypeCode = texts::kTypeCode;
    spec->SetLongName(texts::kLongName);
    spec->SetShortName(texts::kShortName);
  }
}

void MmlDensityPlot::TakeGroupTally() {
  MmlTableSepVarModel* mml = GetMmlModel();
  groupTally_ = mml != nullptr ? mml->GetCellTally() : nullptr;
}

void MmlDensityPlot::PrepareGrid() {
  CSectionDensityPlot::PrepareGrid();
  GraphModelSpec* spec = GetGraphSpec();
  if (spec == nullptr || spec->Quadrecords.empty()) return;
  const CQuadrecord& q = spec->Quadrecords.front();
  gridMinimum_ = q.GetMinimum();
  gridRange_ = q.GetRange();
  spec->GetSubtestScale(q.GetTestId(), q.GetSubtestId(), scale_, location_);
}

int MmlDensityPlot::GetClassificationCount() const {
  const GraphModelSpec* spec = const_cast<MmlDensityPlot*>(this)->GetGraphSpec();
  return spec != nullptr ? spec->ModelVariables.GetCount() : 0;
}

int MmlDensityPlot::GetClassificationVariable(int c) const {
  const GraphModelSpec* spec = const_cast<MmlDensityPlot*>(this)->GetGraphSpec();
  return spec != nullptr && c >= 0 && c < spec->ModelVariables.GetCount() ? spec->ModelVariables.GetAt(c) : -1;
}

std::string MmlDensityPlot::GetValueAxisTitle() {
  GraphModelSpec* spec = GetGraphSpec();
  CEADDatabase* db = Database();
  if (spec == nullptr || db == nullptr || spec->Quadrecords.empty()) return {};
  const CQuadrecord& q = spec->Quadrecords.front();
  std::string title(density_plot_texts::kSubtestTitle);
  title.replace(title.find("%s"), 2, db->GetTestName(q.GetTestId()));
  title.replace(title.find("%s"), 2, db->GetSubtestName(q.GetTestId(), q.GetSubtestId()));
  return title;
}

std::int16_t MmlDensityPlot::ComputeDensities() {
  MmlTableSepVarModel* mml = GetMmlModel();
  if (mml == nullptr || groupTally_ == nullptr) {
    SetAbortStatus(procedure_messages::kNoSpecification);
    return 2;
  }
  Matrix means;
  mml->GetEstimates(means);
  const int cells = groupTally_->CellCount();
  Matrix variances(cells, 1);
  for (int g = 0; g < cells; ++g) variances.At(g, 0) = mml->GetCellVariance(g);
  return AccumulatePosteriors(means, variances);
}

std::int16_t MmlDensityPlot::AccumulatePosteriors(const Matrix& means, const Matrix& variances) {
  GraphModelSpec* spec = GetGraphSpec();
  CEADDatabase* db = Database();
  if (spec == nullptr || db == nullptr || groupTally_ == nullptr || spec->Quadrecords.empty()) {
    SetAbortStatus(procedure_messages::kNoSpecification);
    return 2;
  }
  const CQuadrecord& q = spec->Quadrecords.front();
  const int n = points_;

  // Each item's likelihood of every response code at every grid point, as logarithms:
  // a record's posterior is then a sum per point over its items.
  std::vector<int> itemColumns;
  std::vector<double> logLikelihood;
  if (const CSubtest* subtest = db->FindSubtest(q.GetTestId(), q.GetSubtestId())) {
    for (int index : subtest->GetItems()) {
      auto* it = dynamic_cast<item*>(db->GetVariable(index));
      if (it == nullptr || it->GetKind() <= 100) continue;
      it->FillProbabilityTable(n, static_cast<float>(gridMinimum_), static_cast<float>(gridRange_));
      itemColumns.push_back(index);
      const std::size_t base = logLikelihood.size();
      logLikelihood.resize(base + static_cast<std::size_t>(kCodes) * static_cast<std::size_t>(n));
      for (int code = -128; code < 128; ++code) {
        double* row = &logLikelihood[base + static_cast<std::size_t>(code + 128) * static_cast<std::size_t>(n)];
        for (int i = 0; i < n; ++i) row[i] = std::log(it->TableLikelihood(code, i));
      }
    }
  }

  const int groups = groupTally_->CellCount();
  if (!AllocateDensityTable(groups)) return 2;
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = GetGridValue(i);

  const IndexList& listed = spec->ModelVariables;
  const int k = listed.GetCount();
  std::vector<double> key(static_cast<std::size_t>(std::max(k, 1)));
  std::vector<double> logP(static_cast<std::size_t>(n));
  const BitVector* valid = spec->HasMarks() ? &spec->ValidMarks : nullptr;
  const std::int64_t records = db->GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    if (valid != nullptr && !valid->Test(static_cast<std::size_t>(r))) continue;
    const double w = spec->HasWeight() ? db->GetValue(r, spec->WeightVariable) : 1.0;
    for (int j = 0; j < k; ++j) key[static_cast<std::size_t>(j)] = db->GetValue(r, listed.GetAt(j));
    const int g = FindGroup(key.data());
    if (g < 0 || g >= groups || g >= means.GetRowCount() || g >= variances.GetRowCount()) continue;
    const double mean = means.At(g, 0);
    const double variance = variances.At(g, 0);
    if (mean == kMissing || variance == kMissing || !(variance > 0.0)) continue;
    const double sigma = std::sqrt(variance);
    // The prior's constant 1 / (sigma sqrt(2 pi)) is the same at every point and cancels.
    for (int i = 0; i < n; ++i) {
      const double z = (x[static_cast<std::size_t>(i)] - mean) / sigma;
      logP[static_cast<std::size_t>(i)] = -0.5 * z * z;
    }
    for (std::size_t it = 0; it < itemColumns.size(); ++it) {
      const int code = static_cast<std::int8_t>(db->GetByte(r, itemColumns[it]));
      const double* row =
          &logLikelihood[(it * kCodes + static_cast<std::size_t>(code + 128)) * static_cast<std::size_t>(n)];
      for (int i = 0; i < n; ++i) logP[static_cast<std::size_t>(i)] += row[i];
    }
    AddLogDensityOnGrid(logP.data(), n, w, DensityRow(g));
  }
  DivideByGroupWeights();
  return 0;
}

}  // namespace qv
