#include "classicstat/analysis/ItemAnalysisModel.h"

#include <cfloat>
#include <cmath>

#include "classicstat/analysis/AnalysisSpec.h"
#include "classicstat/analysis/AnalysisTexts.h"
#include "classicstat/analysis/CategoryMeansModel.h"
#include "classicstat/analysis/DifModel.h"
#include "classicstat/analysis/ItemDescriptivesModel.h"
#include "data/database/EADDatabase.h"
#include "procedures/design/RobustFreqsModel.h"
#include "procedures/design/RobustPercentilesModel.h"

namespace qv {

namespace texts = analysis_texts;

namespace {

// The number into the cell, or nothing when it is not finite.
void SetNumber(TableRow& row, int column, double value, std::string_view format = {}) {
  if (!std::isfinite(value)) return;
  TableCell* cell = row.GetCell(column);
  cell->SetDouble(value);
  if (!format.empty()) cell->SetFormat(format);
}

std::string IntText(int v) { return std::to_string(v); }

// The message of a run that cannot start because variables are missing.
constexpr char kMissingVariables[] = "Unable to run model. The following variables not on dataset:\n %s";

}  // namespace

ItemAnalysisModel::ItemAnalysisModel(std::unique_ptr<AnalysisSpec> spec, RunStatusBlock* status,
                                     const std::string& libraryName)
    : qvBaseModel(status), spec_(std::move(spec)), table_(100, 50), report_(100, 50) {
  AddPluginCommand(texts::kXmlOutputCommand, texts::kXmlOutputText, libraryName, texts::kXmlOutputExport);
  AddPluginCommand(texts::kWinstepsCommand, texts::kWinstepsText, libraryName, texts::kWinstepsExport);
  AddPluginCommand(texts::kDetailedReportCommand, texts::kDetailedReportText, libraryName,
                   texts::kDetailedReportExport);
}

ItemAnalysisModel::~ItemAnalysisModel() {
  DropTemporaryVariables();
  // The items' procedures read the database; they go before a database the
  // specification owns.
  spec_.reset();
}

bool ItemAnalysisModel::GetReady() const { return spec_ != nullptr && spec_->GetReady() != 0; }

void ItemAnalysisModel::ClearReady() {
  if (spec_ != nullptr) spec_->ClearReady();
}

std::string ItemAnalysisModel::GetTitle() const { return std::string(texts::kTitle); }

std::string ItemAnalysisModel::GetShortName() const { return std::string(texts::kShortName); }

RunSpec* ItemAnalysisModel::GetSpec() { return spec_.get(); }

int ItemAnalysisModel::GetMatchingVariable() const {
  const int stratifier = spec_->GetDifStratifier().index;
  return stratifier >= 0 ? stratifier : rawScore_;
}

// ---------------------------------------------------------------------------------
// Temporary variables

bool ItemAnalysisModel::CreateTemporaryVariables() {
  CEADDatabase& db = *spec_->GetDatabase();
  const auto add = [&](std::string_view base, int& index) {
    const std::string name = db.MakeUniqueVariableName(base);
    index = db.AddNewVariable(name, name, 'D', 1, true);
    return index >= 0;
  };
  if (!add(texts::kRawScoreVariable, rawScore_) || !add(texts::kTotalValidVariable, totalValid_) ||
      !add(texts::kTotalPointsVariable, totalPoints_)) {
    return false;
  }
  if (spec_->options.includeTertiles) {
    for (int i = 0; i < 3; ++i) {
      if (!add(texts::kTercileVariables[i], tercile_[i])) return false;
      spec_->AddPopulationGroup(db.GetVariableName(tercile_[i]));
    }
  }
  return add(texts::kItemResponseVariable, itemResponse_) && add(texts::kDifTargetVariable, difTarget_);
}

void ItemAnalysisModel::DropTemporaryVariables() {
  CEADDatabase* db = spec_ != nullptr ? spec_->GetDatabase() : nullptr;
  for (int* index : {&rawScore_, &totalValid_, &totalPoints_, &tercile_[0], &tercile_[1], &tercile_[2],
                     &itemResponse_, &difTarget_}) {
    if (*index >= 0 && db != nullptr) db->DropVariableAt(*index);
    *index = -1;
  }
}

void ItemAnalysisModel::WriteItemResponses(const AnalysisItem& item) {
  item.WriteAnalysisResponses(*spec_->GetDatabase(), itemResponse_);
}

// ---------------------------------------------------------------------------------
// The run

std::int16_t ItemAnalysisModel::Run() {
  MarkRunStarted();
  if (spec_ == nullptr || spec_->GetDatabase() == nullptr) return Fail(2, procedure_messages::kNoSpecification);
  CEADDatabase& db = *spec_->GetDatabase();
  db.ClearLastError();
  // Every item and design variable must be in the database before a record is read.
  std::string missing;
  if (!spec_->ResolveVariables(missing)) return Fail(2, texts::Fill(kMissingVariables, {missing}));
  if (!CreateTemporaryVariables()) {
    const std::string error = db.GetLastError();
    db.ClearLastError();
    return Fail(2, error);
  }
  for (int i = 0; i < spec_->Forms().GetCount(); ++i) {
    SetStatus(texts::Fill(texts::kBeginForm, {IntText(i)}), 0);
    const std::int16_t rc = RunForm(spec_->Forms().GetForm(i), i);
    if (rc != 0) return Finish(rc);
  }
  return Finish(0);
}

std::int16_t ItemAnalysisModel::EndAborted() { return 2; }

std::int16_t ItemAnalysisModel::RunForm(AnalysisForm& form, int index) {
  CEADDatabase& db = *spec_->GetDatabase();
  const AnalysisOptions& options = spec_->options;
  for (int i = 0; i < form.GetItemCount(); ++i) {
    AnalysisItem& item = form.GetItem(i);
    item.PrepareNotReached(db.GetRecordCount());
    item.SetOtherCodesAs(options.otherCodes);
    item.SetNotReachedAs(options.notReached);
  }
  SetStatus(texts::kPreprocessing, 0);
  PreprocessItems(form);
  if (Aborted()) return EndAborted();

  SetStatus(texts::kCheckingModal, 0);
  for (int i = 0; i < form.GetItemCount(); ++i) {
    if (form.GetItem(i).IsMC()) form.GetItem(i).CheckModalResponse(db, *spec_);
  }
  if (Aborted()) return EndAborted();

  SetStatus(texts::kUpdatingRawScore, 0);
  UpdateRawScore(form);
  SetStatus(texts::kCheckingCategories, 0);
  for (int i = 0; i < form.GetItemCount(); ++i) {
    AnalysisItem& item = form.GetItem(i);
    WriteItemResponses(item);
    item.CheckCategories(*spec_, GetMatchingVariable(), itemResponse_);
  }
  SetStatus(texts::kComputingStatistics, 0);
  ComputeItemStatistics(form);
  if (Aborted()) return EndAborted();

  SetStatus(texts::kUpdatingRawScore, 0);
  UpdateRawScore(form);
  if (options.includeTertiles) {
    if (index > 0) {
      SetAbortStatus(texts::kTercilesWithForms);
      return EndAborted();
    }
    SetStatus(texts::kComputingTerciles, 0);
    ComputeTerciles();
  }
  BuildGroupTallies();
  if (spec_->GetPopulationGroupCount() == 0) {
    UpdateRawScore(form);
    return 0;
  }
  SetStatus(texts::kBeginDif, 0);
  RunDifAnalyses(form);
  if (Aborted()) return EndAborted();

  ExcludeSignificantDifItems(form);
  if (options.excludeDif.on) {
    SetStatus(texts::kUpdatingRawScore, 0);
    UpdateRawScore(form);
    if (spec_->GetDifStratifier().index < 0) {
      SetStatus(texts::kPhase2Dif, 0);
      RunDifAnalyses(form);
    }
  }
  if (Aborted()) return EndAborted();
  if (options.difResponseFrequencies) {
    SetStatus(texts::kBeginDifFrequencies, 0);
    if (RunDifFrequencies(form) != 0) return EndAborted();
  }
  UpdateRawScore(form);
  return 0;
}

void ItemAnalysisModel::PreprocessItems(AnalysisForm& form) {
  CEADDatabase& db = *spec_->GetDatabase();
  const std::int64_t records = db.GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    for (int i = form.GetItemCount() - 1; i >= 0; --i) {
      AnalysisItem& item = form.GetItem(i);
      const double x = db.GetValue(r, item.GetVariableIndex());
      if (x >= item.GetCodeStart() && x < item.GetCodeStart() + item.GetCodeCount()) break;
      if (x == item.GetNotPresentedCode()) continue;
      // Marked only: the analysis reads the omit code there, the data keeps its value.
      item.MarkNotReached(r);
    }
  }
  for (int i = 0; i < form.GetItemCount(); ++i) form.GetItem(i).CountNotReached();
}

void ItemAnalysisModel::UpdateRawScore(AnalysisForm& form) {
  CEADDatabase& db = *spec_->GetDatabase();
  const AnalysisOptions& options = spec_->options;
  const std::int64_t records = db.GetRecordCount();
  for (std::int64_t r = 0; r < records; ++r) {
    double sum = 0.0;
    int count = 0;
    double points = 0.0;
    for (int i = 0; i < form.GetItemCount(); ++i) {
      const AnalysisItem& item = form.GetItem(i);
      if (item.IsExcluded()) continue;
      const double s = item.Score(item.Response(db, r));
      if (s < 0.0) continue;
      sum += s;
      ++count;
      points += item.IsMC() ? 1.0 : item.GetMaxPoints();
    }
    double raw = options.pctAsRaw ? sum / points : sum;
    if (options.excludeBelow.on && options.excludeBelow.value > count) raw = DBL_MAX;
    db.SetValue(r, rawScore_, raw);
    db.SetValue(r, totalValid_, count);
    db.SetValue(r, totalPoints_, points);
  }
}

void ItemAnalysisModel::ComputeItemStatistics(AnalysisForm& form) {
  for (int i = 0; i < form.GetItemCount(); ++i) {
    AnalysisItem& item = form.GetItem(i);
    WriteItemResponses(item);
    std::unique_ptr<ModelSpec> model = spec_->MakeModelSpec();
    model->ModelVariables.Add(itemResponse_);
    model->ModelVariables.Add(rawScore_);
    model->DependentCount = 2;
    auto statistics = std::make_unique<ItemDescriptivesModel>(std::move(model));
    statistics->Configure(item, *spec_);
    statistics->SetTotalPointsVariable(totalPoints_);
    SetStatus(texts::Fill(texts::kWorkingOnItem, {item.GetVariableName()}), 0);
    const std::int16_t rc = statistics->Run();
    if (rc != 0) {
      std::string text;
      statistics->TakeStatus(text);
      item.SetFailureText(text);
    }
    item.SetStatsModel(std::move(statistics));
    if (rc == 0 && spec_->options.excludeLowPolyserial.on) {
      item.CheckLowCorrelation(spec_->options.excludeLowPolyserial.value, spec_->options.adjPolyserial);
    }
  }
}

void ItemAnalysisModel::ComputeTerciles() {
  CEADDatabase& db = *spec_->GetDatabase();
  const int matching = GetMatchingVariable();
  std::unique_ptr<ModelSpec> model = spec_->MakeModelSpec();
  model->ModelVariables.Add(matching);
  model->DependentCount = 1;
  model->CutPoints = {1.0 / 3.0, 2.0 / 3.0};
  RobustPercentilesModel percentiles(std::move(model));
  percentiles.Run();
  const double lower = percentiles.GetPercentile(0, 0);
  const double upper = percentiles.GetPercentile(0, 1);
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) {
    const double x = db.GetValue(r, matching);
    const int which = x <= lower ? 0 : x > upper ? 2 : 1;
    for (int i = 0; i < 3; ++i) db.SetValue(r, tercile_[i], i == which ? 1.0 : 0.0);
  }
}

void ItemAnalysisModel::BuildGroupTallies() {
  CEADDatabase& db = *spec_->GetDatabase();
  const int weight = spec_->GetWeightVariable().index;
  const IndexList& groups = spec_->GetPopulationGroupIndexes();
  groupTallies_.clear();
  for (int g = 0; g < groups.GetCount(); ++g) {
    auto tally = std::make_unique<Varcoder>(-1, 1);
    for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) {
      const double value = db.GetValue(r, groups.GetAt(g));
      const double w = weight >= 0 ? db.GetValue(r, weight) : 1.0;
      if (value == DBL_MAX || w == DBL_MAX || !(w > 0.0)) continue;
      tally->Add(value, w);
    }
    tally->MakeVector();
    groupTallies_.push_back(std::move(tally));
  }
}

std::unique_ptr<DifModel> ItemAnalysisModel::CreateDifModel(AnalysisItem& item, int groupVariable) {
  std::unique_ptr<ModelSpec> model = spec_->MakeModelSpec();
  model->ModelVariables.Add(difTarget_);
  model->ModelVariables.Add(groupVariable);
  model->DependentCount = 1;
  model->ByVariables.Add(GetMatchingVariable());
  auto dif = std::make_unique<DifModel>(std::move(model), spec_->GetDifStratifier().index);
  dif->SetItem(&item);
  dif->SetOmitTreatment(item.GetOmitCode(), spec_->options.includeOmits);
  dif->SetCompareToModal(spec_->options.compareToModalGroup);
  dif->SetStrataCount(spec_->options.rawScoreStrata);
  return dif;
}

void ItemAnalysisModel::RunDifAnalyses(AnalysisForm& form) {
  const IndexList& groups = spec_->GetPopulationGroupIndexes();
  for (int i = 0; i < form.GetItemCount(); ++i) {
    AnalysisItem& item = form.GetItem(i);
    SetStatus(texts::Fill(texts::kDifItem, {item.GetVariableName()}), 0);
    item.AllocateDifResults(groups.GetCount());
    item.WriteDifTargets(*spec_->GetDatabase(), difTarget_, spec_->options.includeOmits);
    for (int g = 0; g < groups.GetCount(); ++g) {
      std::unique_ptr<DifModel> dif = CreateDifModel(item, groups.GetAt(g));
      if (dif->Run() != 0) {
        std::string text;
        dif->TakeStatus(text);
        item.SetDifFailureText(text);
      } else {
        item.StoreDifResults(g, *dif);
      }
    }
  }
}

void ItemAnalysisModel::ExcludeSignificantDifItems(AnalysisForm& form) {
  const FlagValue rule = spec_->options.excludeDif;
  if (!rule.on) return;
  for (int i = 0; i < form.GetItemCount(); ++i) {
    AnalysisItem& item = form.GetItem(i);
    if (!item.IsExcluded() && item.HasSignificantDif(rule.value)) item.SetExclusion(texts::kSignificantDif, true);
  }
}

std::int16_t ItemAnalysisModel::RunDifFrequencies(AnalysisForm& form) {
  const IndexList& groups = spec_->GetPopulationGroupIndexes();
  for (int i = 0; i < form.GetItemCount(); ++i) {
    AnalysisItem& item = form.GetItem(i);
    SetStatus(texts::Fill(texts::kDifFrequencyItem, {item.GetVariableName()}), 0);
    WriteItemResponses(item);
    for (int g = 0; g < groups.GetCount(); ++g) {
      std::unique_ptr<ModelSpec> model = spec_->MakeModelSpec();
      model->ModelVariables.Add(groups.GetAt(g));
      model->ModelVariables.Add(itemResponse_);
      model->DependentCount = 1;
      model->SkipVariance = 1;
      RobustFreqsModel freqs(std::move(model));
      if (freqs.Run() != 0) {
        std::string text;
        freqs.TakeStatus(text);
        item.SetDifFrequencyFailureText(text);
      } else {
        item.StoreDifFrequencies(g, freqs);
      }
      if (Aborted()) return 2;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------
// Tables

Table& ItemAnalysisModel::GetResultTable() {
  Table& table = table_;
  table.Reset();
  table.SetKind(5);
  if (spec_ == nullptr) return table;
  const bool adjusted = spec_->options.adjPolyserial;
  int row = 0;
  for (int f = 0; f < spec_->Forms().GetCount(); ++f) {
    const AnalysisForm& form = spec_->Forms().GetForm(f);
    TableRow& title = table.GetRow(row++);
    title.GetCell(0)->SetText(texts::Fill(texts::kFormTitle, {IntText(f)}));
    title.SetKind(1);
    TableRow& heading = table.GetRow(row++);
    int c = 0;
    for (const std::string_view text :
         {texts::kItemName, texts::kItemType, texts::kUnweightedN, texts::kPercentRight, texts::kSe,
          texts::kPercentOmit, adjusted ? texts::kAdjustedSerial : texts::kSerial, texts::kExcluded}) {
      heading.GetCell(c++)->SetText(text);
    }
    heading.SetKind(3);
    for (int i = 0; i < form.GetItemCount(); ++i) {
      const AnalysisItem& item = form.GetItem(i);
      if (!item.Stats().statsOk || item.Stats().statsModel == nullptr) continue;
      TableRow& line = table.GetRow(row++);
      line.GetCell(0)->SetText(item.GetVariableName());
      line.GetCell(1)->SetText(item.IsMC() ? texts::kMc : texts::kCr);
      SetNumber(line, 2, static_cast<double>(item.GetUnweightedN()), texts::kCountFormat);
      double se = 0.0;
      SetNumber(line, 3, item.GetPercentCorrectOrMean(&se));
      SetNumber(line, 4, se);
      SetNumber(line, 5, item.GetOptionPercent(item.GetOmitCode(), nullptr));
      SetNumber(line, 6, item.GetItemTotalCorrelation(adjusted));
      line.GetCell(7)->SetText(item.IsExcluded() ? item.GetExclusionText() : std::string(texts::kNotExcluded));
    }
    for (int i = 0; i < form.GetItemCount(); ++i) {
      const AnalysisItem& item = form.GetItem(i);
      if (item.Stats().statsOk && item.Stats().statsModel != nullptr) continue;
      TableRow& line = table.GetRow(row++);
      line.GetCell(0)->SetText(item.GetVariableName());
      line.GetCell(1)->SetText(item.Stats().failureText);
    }
  }
  if (spec_->GetPopulationGroupCount() > 0) BuildDifSummary(table, row);
  return table;
}

void ItemAnalysisModel::BuildDifSummary(Table& table, int& row) {
  CEADDatabase* db = spec_->GetDatabase();
  const IndexList& groups = spec_->GetPopulationGroupIndexes();
  for (int f = 0; f < spec_->Forms().GetCount(); ++f) {
    const AnalysisForm& form = spec_->Forms().GetForm(f);
    TableRow& title = table.GetRow(row++);
    title.GetCell(0)->SetText(texts::Fill(texts::kDifSummaryTitle, {IntText(f)}));
    title.SetKind(1);
    TableRow& heading = table.GetRow(row++);
    int c = 0;
    for (const std::string_view text :
         {texts::kItemName, texts::kItemType, texts::kWorstVariable, texts::kWorstFocal, texts::kWorstReference,
          texts::kWorstN, texts::kWorstWeightedN, texts::kWorstChi, texts::kWorstP, texts::kWorstSummary}) {
      heading.GetCell(c++)->SetText(text);
    }
    heading.SetKind(3);
    for (int i = 0; i < form.GetItemCount(); ++i) {
      const AnalysisItem& item = form.GetItem(i);
      if (!item.Stats().difOk) continue;
      AnalysisItem::WorstDif worst;
      int worstGroup = -1;
      for (int g = 0; g < groups.GetCount(); ++g) {
        AnalysisItem::WorstDif candidate;
        if (item.GetWorstDif(g, candidate) && candidate.p < worst.p) {
          worst = candidate;
          worstGroup = g;
        }
      }
      TableRow& line = table.GetRow(row++);
      line.GetCell(0)->SetText(item.GetVariableName());
      line.GetCell(1)->SetText(item.IsMC() ? texts::kMc : texts::kCr);
      if (worstGroup < 0 || db == nullptr) continue;
      const int variable = groups.GetAt(worstGroup);
      line.GetCell(2)->SetText(db->GetVariableDisplayName(variable));
      line.GetCell(3)->SetText(db->FormatValue(variable, worst.focal));
      line.GetCell(4)->SetText(worst.reference == DBL_MAX ? std::string(texts::kAllOthersSummary)
                                                          : db->FormatValue(variable, worst.reference));
      SetNumber(line, 5, worst.n);
      SetNumber(line, 6, worst.weightedN);
      SetNumber(line, 7, worst.chiSquare);
      SetNumber(line, 8, worst.p);
      SetNumber(line, 9, worst.summary);
    }
    for (int i = 0; i < form.GetItemCount(); ++i) {
      const AnalysisItem& item = form.GetItem(i);
      if (item.Stats().difOk) continue;
      TableRow& line = table.GetRow(row++);
      line.GetCell(0)->SetText(item.GetVariableName());
      line.GetCell(1)->SetText(item.Stats().difFailureText);
    }
  }
}

Table& ItemAnalysisModel::BuildNote(const std::string& text) {
  report_.Reset();
  report_.SetKind(5);
  report_.GetRow(0).GetCell(0)->SetText(text);
  report_.GetRow(0).SetKind(7);
  return report_;
}

Table& ItemAnalysisModel::BuildDetailedReport() {
  report_.Reset();
  report_.SetKind(5);
  if (spec_ == nullptr) return report_;
  int row = 0;
  for (int f = 0; f < spec_->Forms().GetCount(); ++f) {
    const AnalysisForm& form = spec_->Forms().GetForm(f);
    TableRow& title = report_.GetRow(row++);
    title.GetCell(0)->SetText(texts::Fill(texts::kDetailedReportTitle, {IntText(f)}));
    title.SetKind(1);
    for (int i = 0; i < form.GetItemCount(); ++i) row = form.GetItem(i).WriteReport(report_, row, *spec_);
  }
  return report_;
}

}  // namespace qv
