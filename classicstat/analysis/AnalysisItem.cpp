#include "classicstat/analysis/AnalysisItem.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/analysis/AnalysisTexts.h"
#include "classicstat/analysis/CategoryMeansModel.h"
#include "classicstat/analysis/ItemDescriptivesModel.h"
#include "data/database/EADDatabase.h"
#include "numerics/NormalDistribution.h"
#include "procedures/design/GenMantelHaenszelModel.h"
#include "procedures/design/RobustFreqsModel.h"

namespace qv {

namespace texts = analysis_texts;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

double DifGroupResult::GetCodeProportion(int i, int c) const {
  const std::vector<double>& p = groups[static_cast<std::size_t>(i)].codePercents;
  double sum = 0.0;
  for (const double x : p) sum += x;
  return sum != 0.0 ? p[static_cast<std::size_t>(c)] / sum : kNaN;
}

AnalysisItemStats::AnalysisItemStats() : responseTally(-1, 1) {}
AnalysisItemStats::~AnalysisItemStats() = default;

AnalysisItem::AnalysisItem(int position, int formIndex, int type)
    : position_(position), formIndex_(formIndex), itemType_(type) {}

AnalysisItem::~AnalysisItem() = default;

// ---------------------------------------------------------------------------------
// Responses

bool AnalysisItem::IsNotValidCode(double x) const {
  return x == omitCode_ || x < codeStart_ || x >= codeStart_ + codeCount_;
}

double AnalysisItem::Response(CEADDatabase& db, std::int64_t record) const {
  if (IsNotReached(record)) return omitCode_;
  return db.GetValue(record, variableIndex_);
}

double AnalysisItem::Recode(double x, std::int64_t record) const {
  if (IsNotReached(record)) return notReachedAs_ == 1 ? notPresentedCode_ : omitCode_;
  if (IsValidCode(x) || x == omitCode_ || x == notPresentedCode_ || x == DBL_MAX) return x;
  return otherCodesAs_ == 1 ? notPresentedCode_ : omitCode_;
}

bool AnalysisItem::IsNotPresented(double x, std::int64_t record) const {
  const double y = Recode(x, record);
  return y == DBL_MAX || y == notPresentedCode_;
}

double AnalysisItem::AnalysisResponse(double x, std::int64_t record) const {
  const double y = Recode(x, record);
  if (y == notPresentedCode_ || y == DBL_MAX) return DBL_MAX;
  if (y == omitCode_) return omitCode_;
  return IsValidCode(y) ? y : DBL_MAX;
}

double AnalysisItem::Score(double x) const {
  if (!IsValidCode(x) || x == omitCode_) return 0.0;
  if (IsMC()) return x == correctCode_ ? 1.0 : 0.0;
  if (collapsed_ && GetCollapseMap() != nullptr) return GetCollapseMap()->GetGroup(static_cast<int>(x));
  return x - codeStart_;
}

const CategoryCollapseMap* AnalysisItem::GetCollapseMap() const {
  return stats_.categoryModel != nullptr ? &stats_.categoryModel->GetCollapseMap() : nullptr;
}

int AnalysisItem::GetCategoryCount() const {
  if (collapsed_ && GetCollapseMap() != nullptr) return GetCollapseMap()->GetGroupCount();
  return codeCount_;
}

int AnalysisItem::GetCategoryIndex(double x) const {
  if (IsMC() || !collapsed_ || GetCollapseMap() == nullptr) return static_cast<int>(x) - codeStart_;
  return GetCollapseMap()->GetGroup(static_cast<int>(x));
}

int AnalysisItem::GetOptionCode(int i) const {
  if (IsMC() || !collapsed_) return codeStart_ + i;
  return i;
}

int AnalysisItem::GetScorePointCode(int i) const { return i >= 0 && i < codeCount_ ? codeStart_ + i : -1; }

void AnalysisItem::MarkUsableRecords(CEADDatabase& db, BitVector& marks, int criterion) const {
  const std::int64_t n = db.GetRecordCount();
  for (std::int64_t r = 0; r < n; ++r) {
    const auto ur = static_cast<std::size_t>(r);
    if (!marks.Test(ur)) continue;
    const double y = AnalysisResponse(Response(db, r), r);
    if (y == DBL_MAX || (criterion >= 0 && db.GetValue(r, criterion) == DBL_MAX)) marks.Set(ur, false);
  }
}

void AnalysisItem::WriteAnalysisResponses(CEADDatabase& db, int column) const {
  const std::int64_t n = db.GetRecordCount();
  for (std::int64_t r = 0; r < n; ++r) db.SetValue(r, column, AnalysisResponse(Response(db, r), r));
}

void AnalysisItem::WriteDifTargets(CEADDatabase& db, int column, bool includeOmits) const {
  const std::int64_t n = db.GetRecordCount();
  for (std::int64_t r = 0; r < n; ++r) {
    const double y = AnalysisResponse(Response(db, r), r);
    double target = DBL_MAX;
    if (y == omitCode_) {
      if (includeOmits) target = omitCode_;
    } else if (y != DBL_MAX) {
      target = Score(y);
    }
    db.SetValue(r, column, target);
  }
}

// ---------------------------------------------------------------------------------
// Not reached

void AnalysisItem::PrepareNotReached(std::int64_t records) {
  stats_.notReached.Clear();
  stats_.notReached.SetSize(static_cast<std::size_t>(records));
  stats_.notReachedCount = 0;
}

void AnalysisItem::MarkNotReached(std::int64_t record) { stats_.notReached.Set(static_cast<std::size_t>(record), true); }

int AnalysisItem::CountNotReached() {
  int n = 0;
  for (std::size_t r = 0; r < stats_.notReached.GetSize(); ++r) n += stats_.notReached.Test(r) ? 1 : 0;
  stats_.notReachedCount = n;
  return n;
}

// ---------------------------------------------------------------------------------
// Exclusions

void AnalysisItem::SetExclusion(int bit, bool value) {
  if (bit < 0 || bit >= texts::kExclusionCount) return;
  const auto mask = static_cast<std::uint8_t>(1u << bit);
  stats_.exclusions = static_cast<std::uint8_t>(value ? stats_.exclusions | mask : stats_.exclusions & ~mask);
}

int AnalysisItem::GetExclusionReason() const {
  for (int bit = 0; bit < texts::kExclusionCount; ++bit) {
    if ((stats_.exclusions & (1u << bit)) != 0) return bit;
  }
  return -1;
}

std::string AnalysisItem::GetExclusionText() const {
  const int bit = GetExclusionReason();
  if (bit < 0 || bit >= texts::kExclusionCount) return std::string(texts::kUnknownExclusion);
  return std::string(texts::kExclusionTexts[bit]);
}

// ---------------------------------------------------------------------------------
// Checks

void AnalysisItem::CheckModalResponse(CEADDatabase& db, const AnalysisSpec& spec) {
  if (!IsMC()) return;
  Varcoder& tally = stats_.responseTally;
  tally.Init(1, -1);
  const int weight = spec.GetWeightVariable().index;
  const std::int64_t n = db.GetRecordCount();
  for (std::int64_t r = 0; r < n; ++r) {
    const double x = Response(db, r);
    const double w = weight >= 0 ? db.GetValue(r, weight) : 1.0;
    if (x == DBL_MAX || w == DBL_MAX || !(w > 0.0)) continue;
    tally.Add(x, w);
  }
  tally.MakeVector();
  const auto weightOf = [&](int code) {
    const int cell = tally.FindCell(static_cast<double>(code));
    return cell >= 0 ? tally.CellWeight(cell) : 0.0;
  };
  const double k = weightOf(correctCode_);
  bool unused = false;
  bool notModal = false;
  for (int c = codeStart_; c < codeStart_ + codeCount_; ++c) {
    if (c == correctCode_) continue;
    if (tally.FindCell(static_cast<double>(c)) < 0) unused = true;
    if (weightOf(c) >= k) notModal = true;
  }
  if (IsExcluded()) return;
  if (spec.options.excludeDistractorUnused && unused) SetExclusion(texts::kUnusedDistractors, true);
  if (spec.options.excludeNonModal && notModal) SetExclusion(texts::kKeyNotModal, true);
}

void AnalysisItem::CheckLowCorrelation(double threshold, bool adjusted) {
  const double r = GetItemTotalCorrelation(adjusted);
  if (!IsExcluded() && !(r >= threshold)) SetExclusion(texts::kLowCorrelation, true);
}

bool AnalysisItem::CheckCategories(const AnalysisSpec& spec, int matching, int responseColumn) {
  std::unique_ptr<ModelSpec> model = spec.MakeModelSpec();
  model->ModelVariables.Add(matching);
  model->ModelVariables.Add(responseColumn);
  model->DependentCount = 1;
  model->NoConstant = 1;
  model->Ready = 1;
  stats_.categoryModel.reset();
  stats_.categoryModel = std::make_unique<CategoryMeansModel>(std::move(model));
  stats_.categoryModel->SetItem(this);
  if (stats_.categoryModel->Run() != 0) {
    stats_.categoryCheckFailed = true;
    return false;
  }
  stats_.categoryCheckFailed = false;
  std::vector<int> codes;
  for (int c = codeStart_; c < codeStart_ + codeCount_; ++c) codes.push_back(c);
  // A new map starts from the item's own codes.
  collapsed_ = false;
  stats_.categoryModel->SetCodes(codes);
  CollapseCategories(*stats_.categoryModel, spec);
  return true;
}

void AnalysisItem::CollapseCategories(CategoryMeansModel& model, const AnalysisSpec& spec) {
  const int groups = model.DropUnusedCodes();
  if (groups < codeCount_) collapsed_ = true;
  if (IsMC()) return;
  const FlagValue onP = spec.options.collapseOnPDif;
  const FlagValue onDif = spec.options.collapseOnDif;
  bool merged = true;
  while (merged) {
    merged = false;
    for (int i = 0; i + 1 < model.GetGroupCount(); ++i) {
      bool merge = false;
      if (onP.on) {
        const double p = NormalCdf(-model.GetMeanDifferenceZ(i + 1, i));
        merge = p > onP.value;
      }
      if (!merge && onDif.on) merge = model.GetCategoryMean(i + 1) - model.GetCategoryMean(i) < onDif.value;
      if (merge) {
        model.MergeCategories(i, i + 1);
        collapsed_ = true;
        merged = true;
        break;
      }
    }
  }
  if (!IsExcluded() && model.GetGroupCount() < 2) SetExclusion(texts::kNoScoreDifference, true);
}

// ---------------------------------------------------------------------------------
// Statistics

void AnalysisItem::SetStatsModel(std::unique_ptr<ItemDescriptivesModel> model) { stats_.statsModel = std::move(model); }

void AnalysisItem::SetFailureText(std::string text) {
  stats_.failureText = std::move(text);
  stats_.statsOk = false;
}

void AnalysisItem::SetDifFailureText(std::string text) {
  stats_.difFailureText = std::move(text);
  stats_.difOk = false;
}

void AnalysisItem::SetDifFrequencyFailureText(std::string text) {
  stats_.difFrequencyFailureText = std::move(text);
  stats_.difFrequencyOk = false;
}

bool AnalysisItem::HasStatistics() const {
  return stats_.statsOk && stats_.statsModel != nullptr && !stats_.categoryCheckFailed;
}

double AnalysisItem::GetPercentCorrectOrMean(double* se) const {
  if (stats_.statsModel == nullptr) {
    if (se != nullptr) *se = kNaN;
    return kNaN;
  }
  if (IsMC()) return stats_.statsModel->GetColumnMean(correctCode_ - codeStart_, se);
  return stats_.statsModel->GetScoreMean(se);
}

double AnalysisItem::GetOptionPercent(int code, double* se) const {
  if (stats_.statsModel == nullptr) {
    if (se != nullptr) *se = kNaN;
    return kNaN;
  }
  return stats_.statsModel->GetOptionPercent(code, se);
}

double AnalysisItem::GetItemTotalCorrelation(bool adjusted) const {
  if (stats_.statsModel == nullptr) return kNaN;
  if (IsMC()) return stats_.statsModel->GetOptionBiserial(correctCode_, adjusted);
  return stats_.statsModel->GetPolyserial(adjusted);
}

std::int64_t AnalysisItem::GetUnweightedN() const {
  return stats_.statsModel != nullptr ? stats_.statsModel->GetRecordCount() : 0;
}

int AnalysisItem::GetOmitCount() const {
  return stats_.categoryModel != nullptr ? stats_.categoryModel->GetOmitCount() : 0;
}

int AnalysisItem::GetN() const { return stats_.categoryModel != nullptr ? stats_.categoryModel->GetN() : 0; }

int AnalysisItem::GetWeightedN() const {
  return stats_.categoryModel != nullptr ? stats_.categoryModel->GetWeightedN() : 0;
}

// ---------------------------------------------------------------------------------
// DIF

void AnalysisItem::AllocateDifResults(int n) {
  stats_.difResults.assign(static_cast<std::size_t>(std::max(n, 0)), DifGroupResult());
  stats_.difOk = true;
  stats_.difFailureText.clear();
}

void AnalysisItem::StoreDifResults(int g, const GenMantelHaenszelModel& model) {
  if (g < 0 || static_cast<std::size_t>(g) >= stats_.difResults.size()) return;
  DifGroupResult& result = stats_.difResults[static_cast<std::size_t>(g)];
  const int n = model.GetGroupCount();
  result.codeStart = codeStart_;
  result.codeCount = codeCount_;
  result.groups.assign(static_cast<std::size_t>(n), DifGroupResult::Group());
  for (int i = 0; i < n; ++i) {
    DifGroupResult::Group& group = result.groups[static_cast<std::size_t>(i)];
    group.focal = model.GetGroupValue(i);
    group.reference = model.GetReferenceGroupValue(i);
    group.chiSquare = model.GetChiSquare(i, &group.chiSquareP);
    group.f = model.GetFStatistic(i, &group.fP);
    group.deltaDif = model.GetMhDeltaDif(i);
    group.smd = model.GetStandardizedMeanDifference(i);
    model.GetGroupCounts(i, &group.n, &group.weightedN);
    group.codePercents.assign(static_cast<std::size_t>(codeCount_), 0.0);
  }
  model.GetTotalCounts(&result.totalN, &result.totalWeightedN);
}

void AnalysisItem::StoreDifFrequencies(int g, const RobustFreqsModel& model) {
  if (g < 0 || static_cast<std::size_t>(g) >= stats_.difResults.size()) return;
  DifGroupResult& result = stats_.difResults[static_cast<std::size_t>(g)];
  for (DifGroupResult::Group& group : result.groups) group.codePercents.assign(static_cast<std::size_t>(codeCount_), 0.0);
  for (int c = 0; c < model.GetColumnCount(); ++c) {
    double focal = 0.0;
    model.GetColumnKey(c, &focal);
    for (DifGroupResult::Group& group : result.groups) {
      if (group.focal != focal) continue;
      for (int r = 0; r < model.GetRowCount(); ++r) {
        double code = 0.0;
        model.GetRowKey(r, &code);
        if (IsNotValidCode(code)) continue;
        group.codePercents[static_cast<std::size_t>(static_cast<int>(code) - codeStart_)] = model.GetEstimate(c, r);
      }
    }
  }
}

bool AnalysisItem::GetWorstDif(int g, WorstDif& out) const {
  if (!stats_.difOk || g < 0 || static_cast<std::size_t>(g) >= stats_.difResults.size()) return false;
  const DifGroupResult& result = stats_.difResults[static_cast<std::size_t>(g)];
  const DifGroupResult::Group* worst = nullptr;
  for (const DifGroupResult::Group& group : result.groups) {
    if (worst == nullptr || group.chiSquareP < worst->chiSquareP) worst = &group;
  }
  if (worst == nullptr) return false;
  out.focal = worst->focal;
  out.reference = worst->reference;
  out.n = worst->n;
  out.weightedN = worst->weightedN;
  out.chiSquare = worst->chiSquare;
  out.p = worst->chiSquareP;
  out.summary = IsMC() ? worst->deltaDif : worst->smd;
  return true;
}

bool AnalysisItem::HasSignificantDif(double threshold) const {
  for (const DifGroupResult& result : stats_.difResults) {
    for (const DifGroupResult::Group& group : result.groups) {
      if (group.fP < threshold) return true;
    }
  }
  return false;
}

}  // namespace qv
