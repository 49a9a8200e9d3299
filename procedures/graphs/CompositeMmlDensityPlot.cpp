#include "procedures/graphs/CompositeMmlDensityPlot.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/spec/ModelSpec.h"
#include "procedures/graphs/CompositePosteriorModel.h"

namespace qv {

namespace texts = composite_density_texts;

CompositeMmlDensityPlot::CompositeMmlDensityPlot(std::unique_ptr<GraphModelSpec> spec, RunStatusBlock* status)
    : CSectionDensityPlot(std::move(spec), status) {}

CompositeMmlDensityPlot::~CompositeMmlDensityPlot() = default;

CompositePosteriorModel* CompositeMmlDensityPlot::GetPosteriorModel() {
  return dynamic_cast<CompositePosteriorModel*>(inner_.get());
}

void CompositeMmlDensityPlot::CreateInnerModel() {
  inner_.reset();
  // With the components' posteriors, which the composite posteriors are formed from.
  inner_ = BuildOnSharedSpec<StatModel, std::unique_ptr<ModelSpec>>(*this, [this](std::unique_ptr<ModelSpec> s) {
    return std::make_unique<CompositePosteriorModel>(std::move(s), true, &GetStatusBlock());
  });
  if (GraphModelSpec* spec = GetGraphSpec()) {
    spec->TypeCode = texts::kTypeCode;
    spec->SetLongName(texts::kLongName);
    spec->SetShortName(texts::kShortName);
  }
}

void CompositeMmlDensityPlot::TakeGroupTally() {
  CompositePosteriorModel* composite = GetPosteriorModel();
  groupTally_ = composite != nullptr ? composite->GetCellTally() : nullptr;
  if (composite != nullptr) composite->GetCompositeTransform(scale_, location_);
}

void CompositeMmlDensityPlot::PrepareGrid() {
  CSectionDensityPlot::PrepareGrid();
  GraphModelSpec* spec = GetGraphSpec();
  if (spec == nullptr || spec->Quadrecords.empty()) return;
  gridMinimum_ = spec->Quadrecords.front().GetMinimum();
  gridRange_ = spec->Quadrecords.front().GetRange();
}

int CompositeMmlDensityPlot::GetClassificationCount() const {
  const GraphModelSpec* spec = const_cast<CompositeMmlDensityPlot*>(this)->GetGraphSpec();
  return spec != nullptr ? spec->ModelVariables.GetCount() : 0;
}

int CompositeMmlDensityPlot::GetClassificationVariable(int c) const {
  const GraphModelSpec* spec = const_cast<CompositeMmlDensityPlot*>(this)->GetGraphSpec();
  return spec != nullptr && c >= 0 && c < spec->ModelVariables.GetCount() ? spec->ModelVariables.GetAt(c) : -1;
}

std::string CompositeMmlDensityPlot::GetValueAxisTitle() {
  GraphModelSpec* spec = GetGraphSpec();
  CEADDatabase* db = Database();
  if (spec == nullptr || db == nullptr || spec->Quadrecords.empty()) return {};
  const int test = spec->Quadrecords.front().GetTestId();
  const bool oneTest = std::all_of(spec->Quadrecords.begin(), spec->Quadrecords.end(),
                                   [test](const CQuadrecord& q) { return q.GetTestId() == test; });
  if (oneTest) return db->GetTestName(test);
  std::string title(density_plot_texts::kCompositePrefix);
  for (std::size_t i = 0; i < spec->Quadrecords.size(); ++i) {
    const CQuadrecord& q = spec->Quadrecords[i];
    if (i > 0) title += density_plot_texts::kCompositeSeparator;
    std::string part(density_plot_texts::kSubtestTitle);
    part.replace(part.find("%s"), 2, db->GetTestName(q.GetTestId()));
    part.replace(part.find("%s"), 2, db->GetSubtestName(q.GetTestId(), q.GetSubtestId()));
    title += part;
  }
  return title;
}

std::int16_t CompositeMmlDensityPlot::ComputeDensities() {
  CompositePosteriorModel* composite = GetPosteriorModel();
  if (composite == nullptr || composite->HasNoPosteriorVariables()) {
    // An earlier, more precise message (the database's) stays: an aborting status is
    // never overwritten.
    SetAbortStatus(texts::kNoPosteriors);
    return 2;
  }
  const std::array<int, 3> variables = composite->GetPosteriorVariables();
  const std::int16_t r = AccumulatePosteriors(variables[0], variables[2]);
  composite->DropPosteriorVariables();
  return r;
}

std::int16_t CompositeMmlDensityPlot::AccumulatePosteriors(int meanVariable, int varianceVariable) {
  GraphModelSpec* spec = GetGraphSpec();
  CEADDatabase* db = Database();
  if (spec == nullptr || db == nullptr || groupTally_ == nullptr) {
    SetAbortStatus(procedure_messages::kNoSpecification);
    return 2;
  }
  const int n = points_;
  const int groups = groupTally_->CellCount();
  if (!AllocateDensityTable(groups)) return 2;
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = GetGridValue(i);

  const IndexList& listed = spec->ModelVariables;
  const int k = listed.GetCount();
  std::vector<double> key(static_cast<std::size_t>(std::max(k, 1)));
  const BitVector* valid = spec->HasMarks() ? &spec->ValidMarks : nullptr;
  const std::int64_t records = db->GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    if (valid != nullptr && !valid->Test(static_cast<std::size_t>(r))) continue;
    const double w = spec->HasWeight() ? db->GetValue(r, spec->WeightVariable) : 1.0;
    for (int j = 0; j < k; ++j) key[static_cast<std::size_t>(j)] = db->GetValue(r, listed.GetAt(j));
    const int g = FindGroup(key.data());
    if (g < 0 || g >= groups) continue;
    // A record whose posterior could not be formed keeps missing values: it adds nothing.
    const double m = db->GetValue(r, meanVariable);
    const double v = db->GetValue(r, varianceVariable);
    if (!(v > 0.0) || !std::isfinite(v) || !std::isfinite(m) || m == DBL_MAX || v == DBL_MAX) continue;
    AddNormalOnGrid(x.data(), n, m, std::sqrt(v), w, DensityRow(g));
  }
  DivideByGroupWeights();
  return 0;
}

}  // namespace qv
