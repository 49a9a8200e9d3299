#include "procedures/graphs/DescriptiveGraphicsModel.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"

namespace qv {

namespace texts = descriptive_graphics_texts;

DescriptiveGraphicsModel::DescriptiveGraphicsModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : StatModel(std::move(spec), status) {
  if (ModelSpec* s = GetModelSpec()) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
  }
}

DescriptiveGraphicsModel::~DescriptiveGraphicsModel() = default;

void DescriptiveGraphicsModel::SetPlausibleValues(bool on) {
  plausibleValues_ = on;
  if (ModelSpec* s = GetModelSpec()) {
    s->SetLongName(on ? texts::kPvLongName : texts::kVariableLongName);
    s->SetShortName(on ? texts::kPvShortName : texts::kVariableShortName);
  }
}

void DescriptiveGraphicsModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = texts::kIndependentWord;
  launch.DependentList = plausibleValues_ ? texts::kPlausibleValuesWord : texts::kVariableWord;
  launch.DesignLists = texts::kDesignWord;
  launch.ConstantOption = 0;
  launch.CutScores = 0;
  launch.OptimizationSettings = 0;
  launch.StartValuesButton = 0;
}

void DescriptiveGraphicsModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  spec.TypeCode = texts::kTypeCode;
  // The record row holds the listed variables alone: no constant, no subtests.
  spec.NoConstant = 1;
  spec.SubtestSettings.clear();
  spec.ParameterCount = static_cast<std::int16_t>(spec.ModelVariables.GetCount());
  spec.TermCount = std::max(spec.DependentCount, 0);
}

std::int16_t DescriptiveGraphicsModel::InitEstimation() {
  const std::int16_t r = StatModel::InitEstimation();
  const ModelSpec& spec = *GetModelSpec();
  plottedCount_ = std::clamp(spec.DependentCount, 0, spec.ModelVariables.GetCount());
  classificationCount_ = spec.ModelVariables.GetCount() - plottedCount_;
  return r;
}

std::int16_t DescriptiveGraphicsModel::Run() {
  MarkRunStarted();
  try {
    ModelSpec* spec = GetModelSpec();
    if (spec == nullptr || spec->GetDatabase() == nullptr) return Fail(2, procedure_messages::kNoSpecification);
    CEADDatabase& db = *spec->GetDatabase();
    db.ClearLastError();
    minimum_ = kInitialMinimum;
    maximum_ = kInitialMaximum;
    groupTally_.reset();
    if (!MarkRunRecords(db, *spec)) return Finish(2);
    if (GetAbortCode() != 0) return Finish(2);

    InitEstimation();
    GatherRecords();
    const GatheredRecords& rows = Gathered();
    if (rows.rowCount == 0) return Fail(2, texts::kNoValidObservations);
    SetRecordCount(rows.rowCount);

    groupTally_ = std::make_unique<Varcoder>(0, classificationCount_);
    const int m = plottedCount_;
    for (std::int64_t r = 0; r < rows.rowCount; ++r) {
      const double* row = rows.Row(r);
      groupTally_->Add(row + m, rows.weight[static_cast<std::size_t>(r)]);
      for (int j = 0; j < m; ++j) {
        minimum_ = std::min(minimum_, row[j]);
        maximum_ = std::max(maximum_, row[j]);
      }
    }
    groupTally_->MakeVector();
    SetStop(1);
    return Finish(GetAbortCode() != 0 ? 2 : 0);
  } catch (const std::exception& e) {
    std::string_view message = e.what();
    if (message.size() > 255) message = message.substr(0, 255);
    return Fail(2, message);
  }
}

}  // namespace qv
