#include "procedures/graphs/PvDensityPlot.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/spec/ModelSpec.h"
#include "graphics/frame/AxisSpec.h"
#include "procedures/graphs/DescriptiveGraphicsModel.h"

namespace qv {

namespace texts = pv_density_texts;

PvDensityPlot::PvDensityPlot(std::unique_ptr<GraphModelSpec> spec, RunStatusBlock* status)
    : CSectionDensityPlot(std::move(spec), status) {}

PvDensityPlot::~PvDensityPlot() = default;

void PvDensityPlot::SetPlausibleValues(bool on) {
  plausibleValues_ = on;
  if (GraphModelSpec* spec = GetGraphSpec()) {
    spec->SetLongName(on ? texts::kPvLongName : texts::kVariableLongName);
    spec->SetShortName(on ? texts::kPvShortName : texts::kVariableShortName);
  }
}

DescriptiveGraphicsModel* PvDensityPlot::GetDescriptiveModel() {
  return dynamic_cast<DescriptiveGraphicsModel*>(inner_.get());
}

void PvDensityPlot::CreateInnerModel() {
  inner_.reset();
  inner_ = BuildOnSharedSpec<StatModel, std::unique_ptr<ModelSpec>>(*this, [this](std::unique_ptr<ModelSpec> s) {
    return std::make_unique<DescriptiveGraphicsModel>(std::move(s), &GetStatusBlock());
  });
  if (DescriptiveGraphicsModel* inner = GetDescriptiveModel()) inner->SetPlausibleValues(plausibleValues_);
  SetPlausibleValues(plausibleValues_);
  if (GraphModelSpec* spec = GetGraphSpec()) spec->TypeCode = plausibleValues_ ? texts::kPvTypeCode : texts::kVariableTypeCode;
}

void PvDensityPlot::TakeGroupTally() {
  DescriptiveGraphicsModel* inner = GetDescriptiveModel();
  groupTally_ = inner != nullptr ? inner->GetGroupTally() : nullptr;
}

int PvDensityPlot::GetClassificationCount() const { return classificationCount_; }

int PvDensityPlot::GetClassificationVariable(int c) const {
  const GraphModelSpec* spec = const_cast<PvDensityPlot*>(this)->GetGraphSpec();
  const int at = plausibleValueCount_ + c;
  return spec != nullptr && c >= 0 && at < spec->ModelVariables.GetCount() ? spec->ModelVariables.GetAt(at) : -1;
}

std::string PvDensityPlot::GetValueAxisTitle() {
  GraphModelSpec* spec = GetGraphSpec();
  CEADDatabase* db = Database();
  if (spec == nullptr || db == nullptr || spec->ModelVariables.GetCount() == 0) return {};
  const std::string name = db->GetVariableDisplayName(spec->ModelVariables.GetAt(0));
  if (!plausibleValues_) return name;
  std::string title(density_plot_texts::kPvTitle);
  title.replace(title.find("%d"), 2, std::to_string(plausibleValueCount_));
  title.replace(title.find("%s"), 2, name);
  return title;
}

void PvDensityPlot::GridOfValues(double minimum, double maximum, double& gridMinimum, double& gridRange) {
  if (maximum > minimum) {
    gridMinimum = minimum;
    gridRange = maximum - minimum;
    return;
  }
  const AxisRange widened = WidenRange(minimum, maximum);
  gridMinimum = widened.minimum;
  gridRange = widened.maximum - widened.minimum;
}

int PvDensityPlot::BinOf(double v, double minimum, double range, int n) {
  const double at = std::floor((v - minimum) * n / range);
  if (!(at > 0.0)) return 0;
  return at >= n - 1 ? n - 1 : static_cast<int>(at);
}

std::int16_t PvDensityPlot::ComputeDensities() {
  DescriptiveGraphicsModel* inner = GetDescriptiveModel();
  GraphModelSpec* spec = GetGraphSpec();
  if (inner == nullptr || spec == nullptr || groupTally_ == nullptr) {
    SetAbortStatus(procedure_messages::kNoSpecification);
    return 2;
  }
  double minimum = 0.0, maximum = 0.0;
  inner->GetValueRange(minimum, maximum);
  // Nothing to bin: no plotted variable, or no value found.
  if (inner->GetPlottedCount() <= 0 || !(maximum >= minimum)) {
    SetAbortStatus(descriptive_graphics_texts::kNoValidObservations);
    return 2;
  }
  GridOfValues(minimum, maximum, gridMinimum_, gridRange_);
  plausibleValueCount_ = inner->GetPlottedCount();
  classificationCount_ = inner->GetClassificationCount();

  const int n = points_;
  const int groups = groupTally_->CellCount();
  if (!AllocateDensityTable(groups)) return 2;
  const int m = plausibleValueCount_;
  // The inner run gathered every valid record's listed values and weight.
  const GatheredRecords& rows = inner->Gathered();
  for (std::int64_t r = 0; r < rows.rowCount; ++r) {
    const double* row = rows.Row(r);
    const int g = FindGroup(row + m);
    if (g < 0 || g >= groups) continue;
    double* density = DensityRow(g);
    const double w = rows.weight[static_cast<std::size_t>(r)] / m;
    for (int j = 0; j < m; ++j) density[BinOf(row[j], gridMinimum_, gridRange_, n)] += w;
  }
  DivideByGroupWeights();
  // The gathered records have served; the group tally stays for the labels.
  inner->FreeEstimation();
  return 0;
}

}  // namespace qv
