#include "procedures/graphs/CSectionDensityPlot.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "graphics/frame/ChartFrame.h"
#include "graphics/frame/Legend.h"
#include "graphics/scene/GraphElement.h"
#include "graphics/scene/GraphElementSet.h"
#include "graphics/scene/GraphicAttribute.h"
#include "graphics/scene/GraphPartSet.h"

namespace qv {

namespace texts = density_plot_texts;

namespace {

constexpr double kMissing = DBL_MAX;

std::string FillInt(const char* form, int value) {
  std::string out(form);
  const std::size_t at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(value));
  return out;
}

GraphicAttribute MakeAttribute(std::string_view name, std::string_view label, std::string_view help,
                               const GraphStyle& style, bool line, bool fill, bool text) {
  GraphicAttribute a;
  a.SetName(name);
  a.SetLabel(label);
  a.SetHelpText(help);
  a.SetStyle(style);
  a.SetHasLine(line);
  a.SetHasFill(fill);
  a.SetHasText(text);
  return a;
}

void SetChoiceOption(ModelSpec& spec, int i, int value, std::string_view description,
                     const std::vector<std::string>& choices) {
  spec.SetIntOption(i, value, description, INT_MIN, INT_MAX);
  spec.SetOptionChoices(i, choices);
}

// One channel of an ARGB colour, k steps of S - 1 from start to end, truncated.
std::uint32_t Channel(ArgbColor start, ArgbColor end, int shift, int k, int steps) {
  const int a = static_cast<int>((start >> shift) & 0xFFu);
  const int b = static_cast<int>((end >> shift) & 0xFFu);
  const double v = steps > 0 ? a + static_cast<double>(k) * (b - a) / steps : a;
  return static_cast<std::uint32_t>(static_cast<int>(v)) & 0xFFu;
}

}  // namespace

CSectionDensityPlot::CSectionDensityPlot(std::unique_ptr<GraphModelSpec> spec, RunStatusBlock* status)
    : GphModel(std::move(spec), status), pointTally_(std::make_unique<Varcoder>(2, 1)) {
  if (GraphModelSpec* s = GetGraphSpec()) {
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
  }
  points_ = 100;
  DefineAttributesAndOptions();
  AddCommand(texts::kChangeAttributesCommand, texts::kChangeAttributes);
}

CSectionDensityPlot::~CSectionDensityPlot() = default;

void CSectionDensityPlot::DefineAttributesAndOptions() {
  GraphModelSpec* spec = GetGraphSpec();
  if (spec == nullptr) return;
  // Each style starts from the one before it.
  GraphStyle style;
  style.SetFillColor(0xFF000000u);
  style.SetFill(1);
  style.SetLineColor(0xFFFFFFFFu);
  style.SetTextColor(0xFFFFFFFFu);
  style.SetDrawLine(1);
  style.SetDashed(0);
  style.SetLineWidth(2.0);
  style.SetFontFamily(texts::kFontFamily);
  style.SetFontStyle(0);
  style.SetHorizontalAlignment(1);
  spec->AddGraphPart(MakeAttribute(texts::kAxisAndBackground, texts::kAxisAndBackgroundLabel,
                                   texts::kAxisAndBackgroundHelp, style, true, true, true));
  style.SetFillColor(0xFF464646u);
  style.SetDrawLine(0);
  style.SetLineWidth(1.0);
  spec->AddGraphPart(
      MakeAttribute(texts::kStartBox, texts::kStartBoxLabel, texts::kStartBoxHelp, style, false, true, false));
  style.SetFillColor(0xFFF5F5F5u);
  spec->AddGraphPart(MakeAttribute(texts::kEndBox, texts::kEndBoxLabel, texts::kEndBoxHelp, style, false, true, false));
  style.SetLineColor(0xFF969696u);
  style.SetDrawLine(1);
  spec->AddGraphPart(
      MakeAttribute(texts::kGridLine, texts::kGridLineLabel, texts::kGridLineHelp, style, true, false, false));

  // The choices start beyond their last entry and land on it by the clamping.
  spec->SetOptionCount(texts::kOptionCount);
  spec->SetIntOption(texts::kSectionsOption, 10, texts::kSectionsText, 2, 50);
  spec->SetIntOption(texts::kPointsOption, 100, texts::kPointsText, 5, 100);
  SetChoiceOption(*spec, texts::kContinuousAxisOption, 2, texts::kContinuousAxisText,
                  {std::string(texts::kXAxis), std::string(texts::kYAxis)});
  spec->SetIntOption(texts::kTicksOption, 5, texts::kTicksText, 2, 30);
  SetChoiceOption(*spec, texts::kRangeChoiceOption, 2, texts::kRangeChoiceText,
                  {std::string(texts::kManual), std::string(texts::kAutomatic)});
  spec->SetRealOption(texts::kMinimumOption, 0.0, texts::kMinimumText, -DBL_MAX, DBL_MAX);
  spec->SetRealOption(texts::kMaximumOption, 100.0, texts::kMaximumText, -DBL_MAX, DBL_MAX);
  SetChoiceOption(*spec, texts::kDecimalsChoiceOption, 2, texts::kDecimalsChoiceText,
                  {std::string(texts::kManual), std::string(texts::kAutomatic)});
  spec->SetIntOption(texts::kDecimalsOption, 0, texts::kDecimalsText, 0, 30);
  SetChoiceOption(*spec, texts::kGridOption, 3, texts::kGridText,
                  {std::string(texts::kNoGridLines), std::string(texts::kAxisLabelLines),
                   std::string(texts::kBoxplotLines)});
  SetChoiceOption(*spec, texts::kLabelSizeOption, 5, texts::kLabelSizeText,
                  {std::string(texts::kTiny), std::string(texts::kSmall), std::string(texts::kLarge),
                   std::string(texts::kHuge), std::string(texts::kMedium)});
}

int CSectionDensityPlot::GetParamInputSpec(ParamInputSpec& launch) {
  CreateInnerModel();
  if (inner_ != nullptr) inner_->GetParamInputSpec(launch);
  return 0;
}

void CSectionDensityPlot::PrepareGrid() {
  const GraphModelSpec* spec = GetGraphSpec();
  if (spec != nullptr && spec->GetOptionCount() > texts::kPointsOption)
    points_ = spec->GetOption(texts::kPointsOption).GetInt();
}

std::int16_t CSectionDensityPlot::Run() {
  MarkRunStarted();
  try {
    GraphModelSpec* spec = GetGraphSpec();
    if (spec == nullptr || spec->GetDatabase() == nullptr) return Fail(2, procedure_messages::kNoSpecification);
    points_ = spec->GetOption(texts::kPointsOption).GetInt();
    PrepareGrid();
    if (inner_ == nullptr) CreateInnerModel();
    if (inner_ == nullptr) return Fail(2, procedure_messages::kNoSpecification);
    // The inner procedure records its own type code as it runs; the run stays the plot's.
    const std::int16_t typeCode = spec->TypeCode;
    const std::int16_t inner = inner_->Run();
    spec->TypeCode = typeCode;
    // A failure of the inner procedure is the plot's; a cancel only ends it.
    if (inner_->IsFailed()) SetFailed(1);
    if (GetAbortCode() != 0) return Finish(2);
    if (inner != 0 || inner_->IsFailed()) {
      // A failure the inner procedure reported without an aborting status: nothing to draw
      // from.
      SetFailed(1);
      return Finish(2);
    }
    TakeGroupTally();
    SetStatus(texts::kCalculating, 0);
    const std::int16_t computed = ComputeDensities();
    if (computed != 0) {
      SetFailed(1);
      return Finish(computed);
    }
    ComputeDensityRange();
    ComputeQuantiles(kQuartiles, 3);
    DrawPlot();
    return Finish(0);
  } catch (const std::exception& e) {
    std::string_view message = e.what();
    if (message.size() > 255) message = message.substr(0, 255);
    return Fail(2, message);
  }
}

double CSectionDensityPlot::GetGridValue(int i) const {
  return points_ > 1 ? gridMinimum_ + i * gridRange_ / (points_ - 1) : gridMinimum_;
}

double CSectionDensityPlot::GetDensity(int g, int i) const {
  if (g < 0 || g >= groups_ || i < 0 || i >= points_) return 0.0;
  return density_[static_cast<std::size_t>(g) * static_cast<std::size_t>(points_) + static_cast<std::size_t>(i)];
}

double CSectionDensityPlot::GetQuantile(int k) const { return k >= 0 && k < 3 ? quantileValues_[k] : kMissing; }

bool CSectionDensityPlot::AllocateDensityTable(int groups) {
  density_.clear();
  groups_ = 0;
  try {
    density_.assign(static_cast<std::size_t>(std::max(groups, 0)) * static_cast<std::size_t>(std::max(points_, 0)),
                    0.0);
  } catch (const std::bad_alloc&) {
    SetStatus(texts::kOutOfMemory, 1);
    return false;
  }
  groups_ = std::max(groups, 0);
  return true;
}

void CSectionDensityPlot::DivideByGroupWeights() {
  for (int g = 0; g < groups_; ++g) {
    const double total = groupTally_ != nullptr ? groupTally_->CellWeight(g) : 0.0;
    if (!(total > 0.0)) continue;
    double* row = DensityRow(g);
    for (int i = 0; i < points_; ++i) row[i] /= total;
  }
}

int CSectionDensityPlot::FindGroup(const double* key) const {
  if (groupTally_ == nullptr) return -1;
  if (groupTally_->KeyLength() == 0) return 0;
  return groupTally_->FindCell(key);
}

bool CSectionDensityPlot::AddNormalOnGrid(const double* x, int n, double m, double s, double w, double* row) {
  if (n < 1 || m == kMissing || s == kMissing || !(s > 0.0) || !std::isfinite(m) || !std::isfinite(s)) return false;
  // The normal density's constant cancels in p(i) / sum p; so does any common factor,
  // which lets the sum be formed without the underflow of points far out in the tails.
  double top = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < n; ++i) {
    const double z = (x[i] - m) / s;
    top = std::max(top, -0.5 * z * z);
  }
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double z = (x[i] - m) / s;
    sum += std::exp(-0.5 * z * z - top);
  }
  if (!(sum > 0.0) || !std::isfinite(sum)) return false;
  const double scale = w / sum;
  for (int i = 0; i < n; ++i) {
    const double z = (x[i] - m) / s;
    row[i] += scale * std::exp(-0.5 * z * z - top);
  }
  return true;
}

bool CSectionDensityPlot::AddLogDensityOnGrid(const double* logP, int n, double w, double* row) {
  double top = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < n; ++i) {
    if (std::isfinite(logP[i])) top = std::max(top, logP[i]);
  }
  if (!std::isfinite(top)) return false;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += std::exp(logP[i] - top);
  const double scale = w / sum;
  for (int i = 0; i < n; ++i) row[i] += scale * std::exp(logP[i] - top);
  return true;
}

void CSectionDensityPlot::ComputeQuantiles(const double* probabilities, int count) {
  std::vector<double> pooled(static_cast<std::size_t>(std::max(points_, 0)), 0.0);
  for (int i = 0; i < points_; ++i) {
    for (int g = 0; g < groups_; ++g) pooled[static_cast<std::size_t>(i)] += GetDensity(g, i);
  }
  pointTally_ = std::make_unique<Varcoder>(2, 1);
  for (int i = 0; i < points_; ++i) pointTally_->Add(1.0, pooled[static_cast<std::size_t>(i)]);
  pointTally_->MakeVector();
  quantiles_.Init(*pointTally_, probabilities, count);
  for (int i = 0; i < points_; ++i) quantiles_.Add(GetPointValue(i), 0, pooled[static_cast<std::size_t>(i)]);
  quantiles_.Sort();
  for (int k = 0; k < 3; ++k) quantileValues_[k] = k < count ? quantiles_.GetQuantile(0, k) : kMissing;
}

void CSectionDensityPlot::ComputeDensityRange() {
  densityLo_ = 0.0;
  densityHi_ = 0.0;
  for (const double d : density_) {
    densityLo_ = std::min(densityLo_, d);
    densityHi_ = std::max(densityHi_, d);
  }
}

double CSectionDensityPlot::GetLevelStep(int sections) const { return (densityHi_ - densityLo_) / (sections + 1); }

std::vector<bool> CSectionDensityPlot::SectionMask(int g, int k, int sections) const {
  const double level = densityLo_ + (k + 1) * GetLevelStep(sections);
  std::vector<bool> mask(static_cast<std::size_t>(std::max(points_, 0)));
  for (int i = 0; i < points_; ++i) mask[static_cast<std::size_t>(i)] = GetDensity(g, i) > level;
  return mask;
}

std::vector<std::pair<int, int>> CSectionDensityPlot::SectionRuns(int g, int k, int sections) const {
  const std::vector<bool> mask = SectionMask(g, k, sections);
  std::vector<std::pair<int, int>> runs;
  for (int i = 0; i < points_;) {
    if (!mask[static_cast<std::size_t>(i)]) {
      ++i;
      continue;
    }
    int last = i;
    while (last + 1 < points_ && mask[static_cast<std::size_t>(last + 1)]) ++last;
    runs.emplace_back(i, last);
    i = last + 1;
  }
  return runs;
}

CEADDatabase* CSectionDensityPlot::Database() {
  GraphModelSpec* spec = GetGraphSpec();
  return spec != nullptr ? spec->GetDatabase() : nullptr;
}

std::string CSectionDensityPlot::GetClassificationName(int c) {
  const CEADDatabase* db = Database();
  return db != nullptr ? db->GetVariableDisplayName(GetClassificationVariable(c)) : std::string();
}

std::string CSectionDensityPlot::GetCategoryLabel(int c, int g) {
  const CEADDatabase* db = Database();
  if (db == nullptr || groupTally_ == nullptr || c < 0 || c >= groupTally_->KeyLength()) return {};
  std::vector<double> key(static_cast<std::size_t>(groupTally_->KeyLength()));
  groupTally_->GetCellKey(g, key.data());
  return db->FormatValue(GetClassificationVariable(c), key[static_cast<std::size_t>(c)]);
}

void CSectionDensityPlot::DefineSectionStyles(int sections) {
  GraphFigure* figure = GetFigure();
  GraphModelSpec* spec = GetGraphSpec();
  if (figure == nullptr || figure->GetParts() == nullptr || spec == nullptr) return;
  const GraphicAttribute* start = spec->GetAttributes()->FindElement(GraphKey(texts::kStartBox));
  const GraphicAttribute* end = spec->GetAttributes()->FindElement(GraphKey(texts::kEndBox));
  const ArgbColor a = start != nullptr && start->GetStyle() != nullptr ? start->GetStyle()->GetFillColor() : 0xFF464646u;
  const ArgbColor b = end != nullptr && end->GetStyle() != nullptr ? end->GetStyle()->GetFillColor() : 0xFFF5F5F5u;
  GraphPartSet& parts = *figure->GetParts();
  for (int k = 0; k < sections; ++k) {
    const std::string name = FillInt(texts::kSectionPart, k);
    if (parts.FindPart(name) != nullptr) continue;
    const ArgbColor colour = 0xFF000000u | (Channel(a, b, 16, k, sections - 1) << 16) |
                             (Channel(a, b, 8, k, sections - 1) << 8) | Channel(a, b, 0, k, sections - 1);
    GraphStyle style;
    style.SetFillColor(colour);
    style.SetFill(1);
    style.SetDrawLine(0);
    style.SetLineColor(colour);
    style.SetDashed(0);
    style.SetDashLength(0.0);
    style.SetLineWidth(1.0);
    parts.Insert(GraphPart(name, style));
  }
}

AxisSpec CSectionDensityPlot::MakeValueAxisSpec(bool valuesOnY) {
  AxisSpec spec;
  spec.kind = AxisSpec::kBoxPlot;
  // From the first point to one step beyond the last, where the last box ends.
  spec.SetWorldRange(GetPointValue(0), GetPointValue(points_));
  spec.SetPositions(valuesOnY ? 100.0 : 0.0, valuesOnY ? 0.0 : 100.0);
  spec.boxEndA = GetQuantile(2);
  spec.boxEndB = GetQuantile(0);
  spec.boxMedian = GetQuantile(1);
  spec.SetLongLabelCount(1);
  spec.SetLongLabel(0, GetValueAxisTitle());
  return spec;
}

AxisSpec CSectionDensityPlot::MakeGroupAxisSpec(bool valuesOnY) {
  AxisSpec spec;
  spec.kind = AxisSpec::kCategory;
  const double width = kGroupWidth * groups_;
  spec.SetWorldRange(0.0, width);
  spec.SetPositions(valuesOnY ? 0.0 : width, valuesOnY ? width : 0.0);
  const int k = GetClassificationCount();
  if (k > 0 && spec.SetShortLabelGrid(groups_, k) != 0) {
    // Level r of the labels belongs to the classification variable k - 1 - r: the first
    // variable's labels lie farthest from the plot.
    for (int r = 0; r < k; ++r) {
      const int c = k - 1 - r;
      spec.SetLongLabel(r, GetClassificationName(c));
      for (int g = 0; g < groups_; ++g) spec.SetShortLabel(r * groups_ + g, GetCategoryLabel(c, g));
    }
  } else {
    spec.categoryCount = std::max(groups_, 1);
  }
  return spec;
}

void CSectionDensityPlot::DrawSectionBoxes(const AxisSpec& values, const AxisSpec& groups, bool valuesOnY,
                                           int sections) {
  GraphElementSet& elements = *GetFigure()->GetElements();
  const double margin = 0.05 * kGroupWidth;
  const double f = (kGroupWidth - 2.0 * margin) / (sections + 1);
  for (int g = 0; g < groups_; ++g) {
    for (int k = 0; k < sections; ++k) {
      const double from =
          valuesOnY ? kGroupWidth * (g + 1) - margin - k * f - 2.0 * f : kGroupWidth * g + margin + k * f;
      const double to = from + 2.0 * f;
      for (const auto& [first, last] : SectionRuns(g, k, sections)) {
        const double v0 = GetPointValue(first);
        const double v1 = GetPointValue(last == points_ - 1 ? points_ : last);
        auto box = std::make_unique<PolygonElement>(4, FillInt(texts::kSectionPart, k));
        const double corners[4][2] = {{from, v0}, {to, v0}, {to, v1}, {from, v1}};
        for (int c = 0; c < 4; ++c) {
          const double a = groups.Map(corners[c][0]);
          const double v = values.Map(corners[c][1]);
          if (valuesOnY) {
            box->SetPoint(c, a, v);
          } else {
            box->SetPoint(c, v, a);
          }
        }
        elements.Add(std::move(box));
      }
    }
  }
}

std::unique_ptr<AxisSet> CSectionDensityPlot::BuildAxisSet(const AxisSpec& horizontal, const AxisSpec& vertical) {
  const GraphModelSpec& spec = *GetGraphSpec();
  const AxisSpec& continuous =
      vertical.kind == AxisSpec::kContinuous || vertical.kind == AxisSpec::kBoxPlot ? vertical : horizontal;
  double min = continuous.worldMin;
  double max = continuous.worldMax;
  if (spec.GetOption(texts::kRangeChoiceOption).GetText() != texts::kAutomatic) {
    min = spec.GetOption(texts::kMinimumOption).GetReal();
    max = spec.GetOption(texts::kMaximumOption).GetReal();
  }
  const double ticks = spec.GetOption(texts::kTicksOption).GetInt();
  const std::string grid = spec.GetOption(texts::kGridOption).GetText();
  const int gridMode = grid == texts::kNoGridLines   ? CChartAxis::kNoGrid
                       : grid == texts::kBoxplotLines ? CChartAxis::kBoxPlotGrid
                                                      : CChartAxis::kTickGrid;
  const int decimals = spec.GetOption(texts::kDecimalsChoiceOption).GetText() != texts::kAutomatic
                           ? spec.GetOption(texts::kDecimalsOption).GetInt()
                           : -1;
  const std::string size = spec.GetOption(texts::kLabelSizeOption).GetText();
  const double labelSize = size == texts::kTiny    ? 1.0
                           : size == texts::kSmall ? 1.5
                           : size == texts::kLarge ? 3.0
                           : size == texts::kHuge  ? 4.5
                                                   : 2.0;
  auto axes = std::make_unique<AxisSet>();
  for (int index : {0, 1}) {
    // The density plots set their axes off the plot.
    std::unique_ptr<CChartAxis> axis =
        MakeChartAxis(index, index == 0 ? horizontal : vertical, true, min, max, ticks, gridMode);
    axis->SetDecimals(decimals);
    if (index == 1) axis->SetLabelSizeFactor(labelSize);
    axes->Insert(std::move(axis));
  }
  return axes;
}

std::int16_t CSectionDensityPlot::DrawPlot() {
  GraphFigure* figure = GetFigure();
  GraphModelSpec* spec = GetGraphSpec();
  if (figure == nullptr || spec == nullptr) return 0;
  figure->Reset();
  Legend legend;
  legend.SetVisible(false);
  const bool valuesOnY = spec->GetOption(texts::kContinuousAxisOption).GetText() == texts::kYAxis;
  const int sections = spec->GetOption(texts::kSectionsOption).GetInt();
  const AxisSpec values = MakeValueAxisSpec(valuesOnY);
  const AxisSpec groups = MakeGroupAxisSpec(valuesOnY);
  DrawSectionBoxes(values, groups, valuesOnY, sections);
  DefineSectionStyles(sections);
  std::unique_ptr<AxisSet> axes = valuesOnY ? BuildAxisSet(groups, values) : BuildAxisSet(values, groups);
  ChartFrame frame(figure->GetElements(), figure->GetParts(), axes.get(), spec->GetAttributes(), &legend);
  if (!spec->RunTitle.empty()) frame.SetTitle(spec->RunTitle);
  frame.Draw();
  return 0;
}

}  // namespace qv
