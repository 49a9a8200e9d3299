/*
 * Fits a linear regression with random effects for one or more grouping variables by alternating
 * two steps until the parameters settle. Each outer iteration regresses the adjusted dependent (y
 * less the shrunken group effects) on x, then updates group effects and variance components from
 * the residuals and rewrites the adjusted dependent for the next fit. InitEstimation must come
 * first: it tallies the groups, maps each gathered row to its group numbers and adds two work
 * variables to the database. A final regression gives the standard errors, and the confidence
 * limits follow. The group effects stay until ReleaseWork, so the tables and the added-variables
 * command can read them after the run.
 */
#include "procedures/design/RandomEffectsRegression.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "data/database/EADDatabase.h"
#include "estimation/run/MmlModel.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NormalDistribution.h"
#include "numerics/NumberFormat.h"
#include "numerics/Table.h"
#include "procedures/common/ProcedureTables.h"
#include "procedures/design/LeastSquaresModel.h"
#include "procedures/design/RegressionModel.h"

namespace qv {

namespace {

namespace texts = random_effects_texts;

// Two-sided level of the limits on a variance component: the points taken are 0.05 / 2 = 0.025 and
// 1 - 0.025 = 0.975.
constexpr double kAlpha = 0.05;

// The form must hold a single int conversion. snprintf cuts a longer result to 255 characters and
// still terminates it.
std::string FormatInt(const char* form, int value) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, form, value);
  return buffer;
}

// As FormatInt, for a form with one double conversion and at most 127 characters of result.
std::string FormatReal(const char* form, double value) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, form, value);
  return buffer;
}

// Fills the "%s" of a form in turn with each text, never reading a text as a format.
std::string FillTexts(std::string_view form, std::initializer_list<std::string_view> values) {
  std::string out(form);
  std::size_t from = 0;
  for (std::string_view value : values) {
    const std::size_t at = out.find("%s", from);
    if (at == std::string::npos) break;
    out.replace(at, 2, value);
    // The search resumes behind the inserted text. With the form "%s, %s" and a first text "x%s",
    // from becomes 3, so the second text lands after the comma and not inside the first.
    from = at + value.size();
  }
  return out;
}

// The blank after the value separates it from the next field, so each record of estimates also
// ends in a blank.
void WriteField(std::ostream& out, double value) {
  out << FormatDouble(statmodel_messages::kEstimateField, value) << ' ';
}

}  // namespace

RandomEffectsRegression::RandomEffectsRegression(std::unique_ptr<ModelSpec> spec)
    : StatModel(std::move(spec), nullptr) {
  ModelSpec* s = GetModelSpec();
  // A null specification is accepted here and refused later by Run, before anything else reads it.
  if (s != nullptr) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
  }
  SetAdjustedWald(false);
  AddCommand(texts::kAddEbCommand, texts::kAddEb);
}

// The work variables live in the database and not in this object, so they have to be dropped here;
// the database must therefore still exist when the model is destroyed.
RandomEffectsRegression::~RandomEffectsRegression() { ReleaseWork(); }

void RandomEffectsRegression::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x4D;
  launch.DependentList = 0x8B;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0;
  launch.CutScores = 0;
  launch.OptimizationSettings = 0x1;
  launch.ByList = 0x8D;
  ModelSpec* spec = GetModelSpec();
  // The option is set up once; a specification read back keeps the user's answer.
  if (spec != nullptr && spec->GetOptionCount() != 1) {
    spec->SetOptionCount(1);
    spec->SetYesNoOption(0, false, texts::kHierarchical);
  }
}

// The grouping variables go behind the base's columns. InitEstimation relies on this order when it
// reads grouping variable i at row[layout_.listed + i].
void RandomEffectsRegression::GatherColumns(std::vector<int>& columns) const {
  StatModel::GatherColumns(columns);
  const IndexList& by = GetModelSpec()->ByVariables;
  for (int i = 0; i < by.GetCount(); ++i) columns.push_back(by.GetAt(i));
}

std::int16_t RandomEffectsRegression::ReadRecord() {
  if (dataRow_.GetRowCount() == layout_.RowLength()) layout_.DataRow(Gathered().Row(CurrentRow()), dataRow_.Data());
  return 0;
}

// Gives an empty name when there is no database or i is out of range, so labels can be asked for
// before a run.
std::string RandomEffectsRegression::GroupingName(int i) const {
  const ModelSpec& spec = *GetModelSpec();
  const CEADDatabase* db = spec.GetDatabase();
  if (db == nullptr || i < 0 || i >= spec.ByVariables.GetCount()) return {};
  return db->GetVariableDisplayName(spec.ByVariables.GetAt(i));
}

// At least 2, because InnerIteration accepts convergence only from the second update on: with a
// limit of 1 a single grouping variable could not settle.
int RandomEffectsRegression::InnerLimit() const { return std::max(GetModelSpec()->MaxIterations, 2); }

// ---------------------------------------------------------------------------------
// Set-up and release

void RandomEffectsRegression::ReleaseWork() {
  // The inner fits read the work variables: they go first.
  fit_.reset();
  regression_.reset();
  ModelSpec* spec = GetModelSpec();
  CEADDatabase* db = spec != nullptr ? spec->GetDatabase() : nullptr;
  if (db != nullptr) {
    if (predictionVariable_ >= 0) db->DropVariable(predictionName_);
    if (adjustedVariable_ >= 0) db->DropVariable(adjustedName_);
  }
  // An index of -1 means that no work variable exists. Resetting both makes a second call
  // harmless, as when the destructor follows FreeEstimation.
  predictionVariable_ = adjustedVariable_ = -1;
  predictionName_.clear();
  adjustedName_.clear();
  effects_.clear();
  // Swapping with a temporary gives the memory back, which clear() would keep; these arrays grow
  // with the number of records.
  std::vector<int>().swap(groupIndex_);
  std::vector<double>().swap(prediction_);
  previous_ = Matrix();
  dataRow_ = Matrix();
}

void RandomEffectsRegression::FreeEstimation() {
  ReleaseWork();
  StatModel::FreeEstimation();
}

// Builds the specification of an inner fit: the same design, record marks, predictors and
// convergence settings as this model, but with the adjusted dependent in place of y. It reads
// adjustedVariable_ and layout_, so InitEstimation calls it after both are set.
std::unique_ptr<ModelSpec> RandomEffectsRegression::MakeInnerSpec(bool skipVariance) const {
  const ModelSpec& own = *GetModelSpec();
  auto spec = std::make_unique<ModelSpec>(own.GetDatabase());
  spec->DesignFlags = own.DesignFlags;
  spec->StrataVariable = own.StrataVariable;
  spec->ClusterVariable = own.ClusterVariable;
  spec->WeightVariable = own.WeightVariable;
  spec->ValidMarks.Assign(own.ValidMarks);
  spec->FilterMarks.Assign(own.FilterMarks);
  spec->SelectionText = own.SelectionText;
  spec->Convergence = own.Convergence;
  spec->MethodCode = own.MethodCode;
  spec->MaxIterations = own.MaxIterations;
  spec->TooFewCasesAction = own.TooFewCasesAction;
  spec->NoConstant = own.NoConstant;
  // The dependent takes position 0 of the list, hence the loop over this model's own variables
  // starts at 1 and leaves y out.
  spec->ModelVariables.Add(adjustedVariable_);
  for (int v = 1; v < layout_.listed; ++v) spec->ModelVariables.Add(own.ModelVariables.GetAt(v));
  spec->DependentCount = 1;
  spec->TermCount = layout_.regressors;
  spec->ParameterCount = static_cast<std::int16_t>(layout_.RowLength());
  spec->StartValues.assign(static_cast<std::size_t>(layout_.regressors), 0.0);
  spec->StartValueGiven.assign(static_cast<std::size_t>(layout_.regressors), 0);
  // The fit repeated in each outer iteration needs no variances; the one regression after the loop
  // does.
  spec->SkipVariance = skipVariance ? 1 : 0;
  return spec;
}

// Codes each grouping variable into groups and sets its sums and variance component to their
// starting state. Returns 0 when all can be used, -1 when the coding fails, and 1 when the data
// are refused, with the reason left as the aborting status.
std::int16_t RandomEffectsRegression::BuildTallies() {
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int grouping = spec.ByVariables.GetCount();
  effects_.clear();
  effects_.resize(static_cast<std::size_t>(grouping));
  for (int i = 0; i < grouping; ++i) {
    GroupingEffect& effect = effects_[static_cast<std::size_t>(i)];
    effect.variable = spec.ByVariables.GetAt(i);
    effect.tally = std::make_unique<Varcoder>(-1, 1);
    effect.tally->SetMinCategorySize(1);
    IndexList list;
    list.Add(effect.variable);
    int cells = 0;
    if (db->CodeCategories(list, cells, *effect.tally, spec) != 0) return -1;
    effect.groups = effect.tally->CellCount();
    const auto g = static_cast<std::size_t>(effect.groups);
    effect.count.resize(g);
    effect.weight.resize(g);
    for (int c = 0; c < effect.groups; ++c) {
      effect.count[static_cast<std::size_t>(c)] = effect.tally->CellFrequency(c);
      effect.weight[static_cast<std::size_t>(c)] = effect.tally->CellWeight(c);
    }
    effect.totalWeight = effect.tally->TotalWeight();
    // The moment formulas divide by G - 1, W - 1 and each W_g: refuse what they cannot
    // take rather than fill the tables with NaNs.
    const std::string name = GroupingName(i);
    // VarianceComponents divides by G - 1, which is 0 for a single group.
    if (effect.groups < 2) {
      SetAbortStatus(FillTexts(texts::kSingleGroup, {name}));
      return 1;
    }
    // Marking leaves out records without positive weight; this guards callers whose
    // marks were made otherwise.
    for (int c = 0; c < effect.groups; ++c) {
      // Written as a negated comparison so that a NaN weight is refused along with zero and
      // negative ones.
      if (!(effect.weight[static_cast<std::size_t>(c)] > 0.0)) {
        double key = 0.0;
        effect.tally->GetCellKey(c, &key);
        SetAbortStatus(FillTexts(texts::kGroupWithoutWeight, {name, db->FormatValue(effect.variable, key)}));
        return 1;
      }
    }
    // The sampling variance is divided by W - 1, so a total weight of exactly 1 would give a
    // division by zero and a smaller one a negative divisor.
    if (!(effect.totalWeight > 1.0)) {
      SetAbortStatus(FillTexts(texts::kTotalWeightTooSmall, {name}));
      return 1;
    }
    effect.effect.assign(g, 0.0);
    effect.sum.assign(g, 0.0);
    effect.square.assign(g, 0.0);
    // A positive start is needed: with tau2 = 0 the shrinkage factor is 0 and the first update
    // would ignore the starting effects. VarianceComponents replaces it after the first update.
    effect.tau2 = 1.0;
  }
  return 0;
}

std::int16_t RandomEffectsRegression::InitEstimation() {
  // A run that follows another without FreeEstimation starts clean all the same.
  ReleaseWork();
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  layout_ = RegressionLayout::Of(spec);
  const int grouping = spec.ByVariables.GetCount();
  if (layout_.listed == 0 || layout_.regressors == 0) {
    SetAbortStatus(procedure_texts::kNoParameters);
    return 1;
  }
  if (grouping == 0) {
    SetAbortStatus(texts::kNoGroupingVariable);
    return 1;
  }
  // The parameters are the k coefficients, the root mean square error at index k, and one standard
  // deviation per grouping variable from k + 1 on. With k = 2 and one grouping variable that makes
  // 4, the last at index 3.
  spec.TermCount = layout_.regressors + 1 + grouping;
  spec.ParameterCount = static_cast<std::int16_t>(layout_.RowLength());
  StatModel::InitEstimation();
  dataRow_ = Matrix(layout_.RowLength(), 1);
  previous_ = Matrix(GetParameterCount(), 1);
  s2_ = 1.0;
  outerIterations_ = lastInnerUpdates_ = 0;
  updateCount_ = 0;
  innerLimitWarned_ = false;

  // The tallies come before the gathered rows are mapped, since FindCell below looks the group
  // numbers up in them.
  if (const std::int16_t r = BuildTallies(); r != 0) return r;

  GatherRecords();
  const GatheredRecords& gathered = Gathered();
  const std::int64_t rows = gathered.rowCount;
  // One block of group numbers per row, laid out by record and then by grouping variable: with two
  // grouping variables, row 3 and variable 1 are found at 3 * 2 + 1 = 7. The numbers index the
  // per-group sums directly.
  groupIndex_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(grouping), 0);
  for (std::int64_t r = 0; r < rows; ++r) {
    const double* row = gathered.Row(r);
    for (int i = 0; i < grouping; ++i) {
      const int cell = effects_[static_cast<std::size_t>(i)].tally->FindCell(row[layout_.listed + i]);
      groupIndex_[static_cast<std::size_t>(r * grouping + i)] = cell;
    }
  }
  prediction_.assign(static_cast<std::size_t>(rows), 0.0);

  // The work variables: the adjusted dependent starts as y.
  adjustedName_ = db->MakeUniqueVariableName(texts::kAdjustedBase);
  adjustedVariable_ = db->AddNewVariable(adjustedName_, adjustedName_, 'D', 1, true);
  if (adjustedVariable_ < 0) return -1;
  predictionName_ = db->MakeUniqueVariableName(texts::kPredictionBase);
  predictionVariable_ = db->AddNewVariable(predictionName_, predictionName_, 'D', 1, true);
  if (predictionVariable_ < 0) return -2;
  WriteAdjustedDependent();

  // Both inner models name the adjusted variable in their specification, so they are made after it
  // exists. This one runs in every outer iteration; the second, which reports into this run's
  // status block, runs once at the end.
  fit_ = std::make_unique<LeastSquaresModel>(MakeInnerSpec(true));
  regression_ = std::make_unique<RegressionModel>(MakeInnerSpec(false), &GetStatusBlock());
  return 0;
}

// ---------------------------------------------------------------------------------
// The run

std::int16_t RandomEffectsRegression::Run() {
  MarkRunStarted();
  SetConverged(0);
  SetStop(0);
  try {
    ModelSpec* spec = GetModelSpec();
    if (spec == nullptr || spec->GetDatabase() == nullptr) return Fail(2, procedure_messages::kNoSpecification);
    CEADDatabase* db = spec->GetDatabase();
    db->ClearLastError();
    if (!MarkRunRecords(*db, *spec)) return Finish(2);

    SetStatus(texts::kInitialization, 0);
    const std::int16_t init = InitEstimation();
    // A database error is looked at before the return code, so that its own message ends the run.
    if (TakeDatabaseError(db)) return Finish(2);
    // The set-up's own refusals left their text as the aborting status.
    if (init != 0) return Fail(2, procedure_messages::kNoMessage);
    if (GetAbortCode() != 0) return Finish(2);

    const double criterion = spec->Convergence;
    // At least one outer iteration: a run without one would have no estimates.
    const int limit = std::max(spec->MaxIterations, 1);
    bool converged = false;
    int t = 0;
    while (t < limit && !converged) {
      SetStatus(FormatInt(texts::kIteration, t), 0);
      ++t;
      outerIterations_ = t;
      SetIteration(t);
      FixedPartFit();
      if (GetAbortCode() != 0) return Finish(2);
      // The starting effects need the residuals of a first fit, so they cannot be set in
      // InitEstimation. Later iterations go on from the effects they already have.
      if (t == 1) StartingEffects();
      if (InnerIteration() != 0) return Finish(2);
      // Must follow the inner iteration: the next fit, or the final regression after the last
      // pass, reads the dependent net of the newest effects.
      WriteAdjustedDependent();
      double change = 0.0;
      const Matrix& theta = GetTheta();
      for (int j = 0; j < GetParameterCount(); ++j) {
        // The largest absolute change covers coefficients, root mean square error and standard
        // deviations alike. With a criterion of 0.001, a move of the root error from 2.0000 to
        // 2.0004 and smaller moves elsewhere give 0.0004, which counts as converged.
        change = std::max(change, std::fabs(theta.At(j, 0) - previous_.At(j, 0)));
      }
      // The first iteration has no earlier estimates to compare with, so convergence is possible
      // from the second on.
      converged = t >= 2 && change < criterion;
      if (!converged) previous_.Assign(theta);
    }
    // The estimates are final either way; a run stopped by the limit says so in its
    // report ("MODEL NOT CONVERGED") rather than passing for a converged one.
    SetStop(1);
    SetConverged(converged ? 1 : 0);
    SetStatus(texts::kConverged, 0);
    SetStatus(texts::kEstimatingErrors, 0);
    if (const std::int16_t r = ComputeStandardErrors(); r != 0) {
      // The inner regression shares the status block. An abort code without a failure of the
      // regression itself ends the run as aborted; otherwise the run is marked as failed with the
      // regression's own code.
      if (GetAbortCode() != 0 && !regression_->IsFailed()) return Finish(2);
      return Fail(r, procedure_messages::kNoMessage);
    }
    // The limits come before the warnings, because limitsMissing is set there.
    ComputeConfidenceLimits();
    for (int i = 0; i < GetEffectCount(); ++i) {
      const GroupingEffect& effect = effects_[static_cast<std::size_t>(i)];
      // The uncut difference is tested rather than tau2, which has already been cut at 0.
      if (effect.total - effect.sampling <= 0.0) AddWarning(FillTexts(texts::kZeroComponent, {GroupingName(i)}));
      if (effect.limitsMissing) AddWarning(FillTexts(texts::kLimitsMissing, {GroupingName(i)}));
    }
    SetStatus(texts::kComplete, 0);
    return Finish(0);
  } catch (const std::exception& e) {
    std::string_view message = e.what();
    if (message.size() > 255) message = message.substr(0, 255);
    return Fail(2, message);
  }
}

// Regresses the adjusted dependent on x, then copies the coefficients and the residual variance
// into this model. The inner model is released first because the same object is run again in each
// outer iteration.
void RandomEffectsRegression::FixedPartFit() {
  fit_->FreeEstimation();
  fit_->Run();
  // s2_ is the residual variance that ShrunkenEffect weighs against tau2, so every shrunken value
  // changes with this line, even before the raw effects are updated.
  s2_ = fit_->GetMeanSquareError();
  Matrix& theta = Theta();
  const Matrix& b = fit_->GetTheta();
  const int k = layout_.regressors;
  for (int j = 0; j < k; ++j) theta.At(j, 0) = b.At(j, 0);
  theta.At(k, 0) = std::sqrt(s2_);
  SetRecordCount(fit_->GetRecordCount());
  fit_->WritePredictions(predictionVariable_);
  // The same x'b for the passes, from the gathered rows.
  const GatheredRecords& gathered = Gathered();
  // One buffer serves all rows. The predictions hold x'b alone, without group effects, so y minus
  // prediction still contains them.
  std::vector<double> x(static_cast<std::size_t>(k));
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    layout_.Regressors(gathered.Row(r), x.data());
    prediction_[static_cast<std::size_t>(r)] = LinearPredictor(x.data(), b.Data(), k);
  }
}

// Sets the first raw effects from the residuals of the first fit in two passes over the records.
// The first pass gives each group its weighted mean residual; the second recomputes the means net
// of the overall mean and of the grouping variables listed earlier, so the order of the variables
// matters.
void RandomEffectsRegression::StartingEffects() {
  const GatheredRecords& gathered = Gathered();
  const int grouping = GetEffectCount();
  const auto ug = static_cast<std::size_t>(grouping);
  for (GroupingEffect& effect : effects_) std::fill(effect.sum.begin(), effect.sum.end(), 0.0);
  double total = 0.0;
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    const auto ur = static_cast<std::size_t>(r);
    const double w = gathered.weight[ur];
    const double d = gathered.Row(r)[0] - prediction_[ur];
    total += w * d;
    for (std::size_t i = 0; i < ug; ++i) effects_[i].sum[static_cast<std::size_t>(groupIndex_[ur * ug + i])] += w * d;
  }
  // The overall weighted mean residual. Reading effects_[0] needs at least one grouping variable,
  // which InitEstimation has made sure of.
  const double c0 = total / effects_[0].totalWeight;
  for (GroupingEffect& effect : effects_) {
    for (int g = 0; g < effect.groups; ++g) {
      const auto ugg = static_cast<std::size_t>(g);
      effect.effect[ugg] = effect.sum[ugg] / effect.weight[ugg];
    }
    std::fill(effect.sum.begin(), effect.sum.end(), 0.0);
  }
  // Each grouping variable sees the residual net of c0 and of the first-pass effects of
  // the grouping variables before it.
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    const auto ur = static_cast<std::size_t>(r);
    const double w = gathered.weight[ur];
    double residual = gathered.Row(r)[0] - prediction_[ur];
    double c = c0;
    for (std::size_t i = 0; i < ug; ++i) {
      const auto g = static_cast<std::size_t>(groupIndex_[ur * ug + i]);
      // With a residual of 5, c0 = 1 and a first-pass effect of 2 for the record's group in
      // variable 0, variable 0 is given 5 - 1 = 4 and variable 1 is given 4 - 2 = 2. The effects
      // read here stay those of the first pass until the loop over the records ends.
      residual -= c;
      effects_[i].sum[g] += w * residual;
      c = effects_[i].effect[g];
    }
  }
  for (GroupingEffect& effect : effects_) {
    for (int g = 0; g < effect.groups; ++g) {
      const auto ugg = static_cast<std::size_t>(g);
      effect.effect[ugg] = effect.sum[ugg] / effect.weight[ugg];
    }
  }
}

// Pulls the raw effect of group g toward 0, the more so the fewer its records and the smaller tau2
// is against the residual variance. The raw effect itself is kept, and the shrunken one is
// computed anew from the current s2_ and tau2.
double RandomEffectsRegression::ShrunkenEffect(int i, int g) const {
  const GroupingEffect& effect = effects_[static_cast<std::size_t>(i)];
  const auto ug = static_cast<std::size_t>(g);
  const int n = effect.count[ug];
  const double denominator = s2_ + (n - 1) * effect.tau2;
  // A group of one record, and a model with neither residual nor group variance, have
  // nothing to share between the group and the rest: the effect shrinks to 0.
  if (n <= 1 || !(denominator > 0.0)) return 0.0;
  // With s2 = 4, tau2 = 1 and n = 5 the denominator is 4 + 4 * 1 = 8 and the factor 1 - 4 / 8 =
  // 0.5, so a raw effect of 3 becomes 1.5. With tau2 = 0 the factor is 0.
  return effect.effect[ug] * (1.0 - s2_ / denominator);
}

void RandomEffectsRegression::ShrunkenEffects(int i, std::vector<double>& out) const {
  const GroupingEffect& effect = effects_[static_cast<std::size_t>(i)];
  out.resize(static_cast<std::size_t>(effect.groups));
  for (int g = 0; g < effect.groups; ++g) out[static_cast<std::size_t>(g)] = ShrunkenEffect(i, g);
}

int RandomEffectsRegression::GroupOf(std::int64_t r, int i) const {
  return groupIndex_[static_cast<std::size_t>(r) * effects_.size() + static_cast<std::size_t>(i)];
}

// Recomputes the raw effects and the variance components of grouping variables first..last (both
// included) in one pass over the records, and returns the largest absolute change of a raw effect.
// The other variables keep their effects but still count in the residual.
double RandomEffectsRegression::UpdateEffects(int first, int last) {
  const GatheredRecords& gathered = Gathered();
  const std::size_t grouping = effects_.size();
  std::vector<std::vector<double>> shrunk(grouping);
  for (std::size_t i = 0; i < grouping; ++i) {
    // The shrunken effects of all variables are taken before any is changed, so the result for two
    // variables updated together does not depend on which is handled first.
    ShrunkenEffects(static_cast<int>(i), shrunk[i]);
    std::fill(effects_[i].sum.begin(), effects_[i].sum.end(), 0.0);
    std::fill(effects_[i].square.begin(), effects_[i].square.end(), 0.0);
  }
  const auto from = static_cast<std::size_t>(first);
  const auto to = static_cast<std::size_t>(last);
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    const auto ur = static_cast<std::size_t>(r);
    const int* groups = groupIndex_.data() + ur * grouping;
    double residual = gathered.Row(r)[0] - prediction_[ur];
    for (std::size_t i = 0; i < grouping; ++i) residual -= shrunk[i][static_cast<std::size_t>(groups[i])];
    const double w = gathered.weight[ur];
    for (std::size_t i = from; i <= to; ++i) {
      const auto g = static_cast<std::size_t>(groups[i]);
      // The residual is net of all grouping variables. Adding the variable's own effect back
      // leaves what the other variables and x'b do not explain, and its weighted mean is the new
      // raw effect.
      const double partial = shrunk[i][g] + residual;
      effects_[i].sum[g] += w * partial;
      effects_[i].square[g] += w * partial * partial;
    }
  }
  double largest = 0.0;
  for (std::size_t i = from; i <= to; ++i) {
    GroupingEffect& effect = effects_[i];
    for (int g = 0; g < effect.groups; ++g) {
      const auto ug = static_cast<std::size_t>(g);
      const double updated = effect.sum[ug] / effect.weight[ug];
      // The old effect is compared before the next line overwrites it.
      largest = std::max(largest, std::fabs(updated - effect.effect[ug]));
      effect.effect[ug] = updated;
      // Turns the sum of squares into the weighted variance within the group. Two records of equal
      // weight with partial residuals 1 and 3 have mean 2 and mean square 5, hence a variance of 5
      // - 4 = 1.
      effect.square[ug] = effect.square[ug] / effect.weight[ug] - updated * updated;
    }
  }
  // Reads the new effects and the within-group variances, so it has to follow the loop that
  // finishes them.
  VarianceComponents(first, last);
  ++updateCount_;
  return largest;
}

// Derives each variance component by moments from the raw effects: their spread over the groups,
// less the part that sampling within the groups accounts for. BuildTallies has ensured that the
// divisors G - 1 and W - 1 are positive.
void RandomEffectsRegression::VarianceComponents(int first, int last) {
  const int k = layout_.regressors;
  for (int i = first; i <= last; ++i) {
    GroupingEffect& effect = effects_[static_cast<std::size_t>(i)];
    double within = 0.0;
    double between = 0.0;
    double spread = 0.0;
    for (int g = 0; g < effect.groups; ++g) {
      const auto ug = static_cast<std::size_t>(g);
      const double e2 = effect.effect[ug] * effect.effect[ug];
      within += effect.weight[ug] * effect.square[ug] / effect.count[ug];
      between += e2;
      const double d = e2 - effect.square[ug] / effect.weight[ug];
      spread += d * d;
    }
    const double groupsLess = effect.groups - 1.0;
    effect.sampling = within / (effect.totalWeight - 1.0);
    effect.total = between / groupsLess;
    // With three groups and raw effects -1, 0 and 1, the total is 2 / 2 = 1; a sampling part of
    // 0.25 leaves tau2 = 0.75. A difference below 0 is cut to 0, while total and sampling stay as
    // computed for the report.
    effect.tau2 = std::max(effect.total - effect.sampling, 0.0);
    // An estimated variance of tau2 itself, not of its root. It is a difference and can come out
    // negative; ComputeConfidenceLimits then marks the limits as missing.
    effect.tauVariance = (spread / groupsLess - effect.tau2 * effect.tau2) / groupsLess;
    // The parameter is the standard deviation, so the outer convergence test works on the root:
    // 0.75 is stored as about 0.866.
    Theta().At(k + 1 + i, 0) = std::sqrt(effect.tau2);
  }
}

// Updates the group effects against fixed x'b until they settle. One grouping variable is updated
// by itself; several are updated in neighbouring pairs, sweep after sweep. Returns 2 after an
// abort and 0 otherwise: reaching the limit leaves a warning and the run goes on.
std::int16_t RandomEffectsRegression::InnerIteration() {
  const double criterion = GetModelSpec()->Convergence;
  const int limit = InnerLimit();
  const int grouping = GetEffectCount();
  int n = 0;
  bool settled = true;
  // n counts the updates over the whole call, not per pair, so the demand for two updates holds
  // back the first pair alone.
  auto update = [&](int first, int last) {
    const double change = UpdateEffects(first, last);
    ++n;
    SetStatus(FormatReal(texts::kMaxChange, change), 0);
    return change;
  };
  // Repeats the update of grouping variables first..last until it settles, at most
  // `limit` times; the largest change over the calls, or -1 after a cancel.
  auto repeat = [&](int first, int last) {
    double largest = 0.0;
    double change = 0.0;
    int calls = 0;
    do {
      change = update(first, last);
      largest = std::max(largest, change);
      ++calls;
      if (GetAbortCode() != 0) return -1.0;
    } while (!(change <= criterion && n >= 2) && calls < limit);
    if (!(change <= criterion && n >= 2)) settled = false;
    return largest;
  };
  if (grouping == 1) {
    if (repeat(0, 0) < 0.0) return 2;
  } else {
    double sweep = 0.0;
    int sweeps = 0;
    do {
      // Three grouping variables give the pairs (0, 1) and (1, 2), so the middle one is updated
      // twice in each sweep.
      for (int j = 0; j + 1 < grouping; ++j) {
        sweep = repeat(j, j + 1);
        if (sweep < 0.0) return 2;
      }
      ++sweeps;
    } while ((sweep > criterion || n < 2) && sweeps < limit);
    if (sweep > criterion) settled = false;
  }
  lastInnerUpdates_ = n;
  // The flag lives as long as the run, so the warning appears once however many outer iterations
  // reach the limit.
  if (!settled && !innerLimitWarned_) {
    innerLimitWarned_ = true;
    AddWarning(FormatInt(texts::kInnerLimit, limit));
  }
  return 0;
}

// Writes y less the shrunken effects of the record's groups into the work variable the inner fits
// regress on. During set-up the effects are still 0, so this first writes y itself.
void RandomEffectsRegression::WriteAdjustedDependent() {
  CEADDatabase* db = GetModelSpec()->GetDatabase();
  const GatheredRecords& gathered = Gathered();
  const std::size_t grouping = effects_.size();
  std::vector<std::vector<double>> shrunk(grouping);
  for (std::size_t i = 0; i < grouping; ++i) ShrunkenEffects(static_cast<int>(i), shrunk[i]);
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    const auto ur = static_cast<std::size_t>(r);
    double value = gathered.Row(r)[0];
    // A record with y = 10 and shrunken effects 1.5 and -0.5 gets 10 - 1.5 + 0.5 = 9. The start is
    // the gathered y each time, so adjustments do not pile up over the iterations.
    for (std::size_t i = 0; i < grouping; ++i) value -= shrunk[i][static_cast<std::size_t>(groupIndex_[ur * grouping + i])];
    db->SetValue(gathered.records[ur], adjustedVariable_, value);
  }
}

// Runs the design-based regression on the final adjusted dependent and takes over its variance
// matrix, degrees of freedom and warnings. A non-zero code of that run is passed on before
// anything is copied.
std::int16_t RandomEffectsRegression::ComputeStandardErrors() {
  regression_->FreeEstimation();
  const std::int16_t r = regression_->Run();
  if (r != 0) return r;
  Matrix v;
  regression_->GetVarianceMatrix(v);
  Matrix& variance = Variance();
  const int n = GetParameterCount();
  variance = Matrix(n, n);
  // The inner matrix covers the coefficients, while this one also has places for the root error
  // and the standard deviations; the double bounds keep the copy inside both.
  for (int i = 0; i < v.GetRowCount() && i < n; ++i) {
    for (int j = 0; j < v.GetColumnCount() && j < n; ++j) variance.At(i, j) = v.At(i, j);
  }
  // The mean of the random effects moves the constant; without a constant no parameter
  // carries it.
  if (layout_.constant) {
    // The constant is parameter 0. A component of tau2 = 0.75 over 3 groups adds 0.75 / 3 = 0.25
    // to its variance, and several grouping variables add up.
    for (const GroupingEffect& effect : effects_) variance.At(0, 0) += effect.tau2 / effect.groups;
  }
  SetDesignResults(regression_->GetDesignDf(), regression_->GetPsuCount());
  // The inner regression's warnings (single-PSU strata) are this run's.
  const std::string warnings = regression_->GetWarnings();
  const std::string prefix(procedure_messages::kWarningPrefix);
  std::size_t at = 0;
  while (at < warnings.size()) {
    std::size_t end = warnings.find('\n', at);
    if (end == std::string::npos) end = warnings.size();
    std::string_view line(warnings.data() + at, end - at);
    // The prefix is taken off so that AddWarning gets the bare text. A last line without a line
    // break is handled too, as end then falls on the end of the text.
    if (line.substr(0, prefix.size()) == prefix) line.remove_prefix(prefix.size());
    if (!line.empty()) AddWarning(line);
    at = end + 1;
  }
  return 0;
}

// Sets limits for each tau2 from a normal law around it. They are on the variance scale; the
// writers of results take the roots.
void RandomEffectsRegression::ComputeConfidenceLimits() {
  for (GroupingEffect& effect : effects_) {
    // The negated comparison also catches a NaN, and isfinite an infinite value, neither of which
    // could serve as a spread.
    effect.limitsMissing = !(effect.tauVariance >= 0.0) || !std::isfinite(effect.tauVariance);
    if (effect.limitsMissing) {
      effect.lower = effect.upper = 0.0;
      continue;
    }
    const NormalDistribution law(effect.tau2, std::sqrt(effect.tauVariance));
    effect.lower = law.BoundedInvCDF(kAlpha / 2.0, 0.0, true);
    effect.upper = law.BoundedInvCDF(1.0 - kAlpha / 2.0, 0.0, true);
  }
}

// ---------------------------------------------------------------------------------
// Results

std::string RandomEffectsRegression::NewParameterLabel(int i) {
  const ModelSpec& spec = *GetModelSpec();
  // The layout is worked out from the specification and not read from layout_, so labels are right
  // even before InitEstimation has run.
  const RegressionLayout layout = RegressionLayout::Of(spec);
  std::string label;
  if (i < layout.regressors) {
    label = RegressionParameterLabel(spec, i);
  } else if (i == layout.regressors) {
    label = texts::kRootMse;
  } else {
    label = FillText(texts::kEffectLabel, GroupingName(i - layout.regressors - 1));
  }
  if (label.size() > kMaxLabelLength) label.resize(kMaxLabelLength);
  return label;
}

Table& RandomEffectsRegression::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  table.SetKind(5);
  table.GetColumn(0).SetKind(3);
  table.GetRow(0).GetCell(0)->SetText(GetTitle());
  table.GetRow(0).SetKind(1);
  WriteRunReport(table, 1);
  table.GetRow(2).SetKind(2);
  WriteDescriptionRow(table, 2, FillText(procedure_texts::kDependentVariable, DependentDisplayName(*GetModelSpec())));
  WriteHeadingRow(table, 3, {procedure_texts::kParameterName, procedure_texts::kEstimate,
                             procedure_texts::kStandardError});
  int row = 4;
  const Matrix& theta = GetTheta();
  Matrix v;
  GetVarianceMatrix(v);
  const int k = layout_.regressors;
  // Without a full set of parameters the table ends after its headings, since the rows below would
  // read past theta.
  if (theta.GetRowCount() < k + 1 + GetEffectCount()) return table;
  for (int i = 0; i <= k; ++i, ++row) {
    TableRow& line = table.GetRow(row);
    line.GetCell(0)->SetText(NewParameterLabel(i));
    line.GetCell(1)->SetDouble(theta.At(i, 0));
    // The root mean square error at i = k has no standard error of its own and shows 0.
    line.GetCell(2)->SetDouble(i < k && v.GetRowCount() > i ? std::sqrt(v.At(i, i)) : 0.0);
    line.SetKind(5);
    line.GetCell(1)->SetEstimateIndex(true, i);
  }
  WriteHeadingRow(table, row++, {texts::kRandomEffects});
  WriteHeadingRow(table, row++,
                  {procedure_texts::kParameterName, procedure_texts::kEstimate, texts::kLowerLimit, texts::kUpperLimit,
                   texts::kTotalVariance, texts::kSamplingVariance});
  for (int i = 0; i < GetEffectCount(); ++i, ++row) {
    const GroupingEffect& effect = effects_[static_cast<std::size_t>(i)];
    TableRow& line = table.GetRow(row);
    line.GetCell(0)->SetText(NewParameterLabel(k + 1 + i));
    line.GetCell(1)->SetDouble(std::sqrt(effect.tau2));
    if (effect.limitsMissing) {
      line.GetCell(2)->SetText(procedure_texts::kNoValue);
      line.GetCell(3)->SetText(procedure_texts::kNoValue);
    } else {
      // The stored limits are variances, while the estimate beside them is a standard deviation,
      // hence the roots.
      line.GetCell(2)->SetDouble(std::sqrt(effect.lower));
      line.GetCell(3)->SetDouble(std::sqrt(effect.upper));
    }
    line.GetCell(4)->SetDouble(effect.total);
    line.GetCell(5)->SetDouble(effect.sampling);
    line.SetKind(5);
    line.GetCell(1)->SetEstimateIndex(true, k + 1 + i);
  }
  return table;
}

// The order of the fields must match the rows of BuildEstimatesTable and the count in
// WriteMissingEstimates: two per coefficient and for the root error, then five per grouping
// variable. With k = 2 and one grouping variable that is 6 + 5 = 11 fields.
void RandomEffectsRegression::WriteEstimates(std::ostream& out) {
  const Matrix& theta = GetTheta();
  const int k = layout_.regressors;
  if (theta.GetRowCount() < k + 1 + GetEffectCount()) {
    WriteMissingEstimates(out);
    return;
  }
  Matrix v;
  GetVarianceMatrix(v);
  for (int i = 0; i <= k; ++i) {
    WriteField(out, theta.At(i, 0));
    WriteField(out, i < k ? std::sqrt(v.At(i, i)) : 0.0);
  }
  const double missing = statmodel_messages::kMissingEstimate;
  for (const GroupingEffect& effect : effects_) {
    WriteField(out, std::sqrt(effect.tau2));
    WriteField(out, effect.limitsMissing ? missing : std::sqrt(effect.lower));
    WriteField(out, effect.limitsMissing ? missing : std::sqrt(effect.upper));
    // The difference before the cut at 0, so it can be negative where the first field of the group
    // shows 0. The next field is the standard error of this variance, not of the root.
    WriteField(out, effect.total - effect.sampling);
    WriteField(out, effect.limitsMissing ? missing : std::sqrt(effect.tauVariance));
  }
}

// Writes as many fields as a successful run, so the columns stay aligned. The count comes from the
// specification because a failed run may have no layout or effects.
void RandomEffectsRegression::WriteMissingEstimates(std::ostream& out) {
  const ModelSpec& spec = *GetModelSpec();
  const RegressionLayout layout = RegressionLayout::Of(spec);
  const double missing = statmodel_messages::kMissingEstimate;
  for (int i = 0; i <= layout.regressors; ++i) {
    WriteField(out, missing);
    WriteField(out, missing);
  }
  for (int i = 0; i < spec.ByVariables.GetCount(); ++i) {
    for (int f = 0; f < 5; ++f) WriteField(out, missing);
  }
}

Table& RandomEffectsRegression::BuildEstimatesTable() {
  Table& table = StatModel::GetResultTable();
  table.Reset();
  table.SetKind(5);
  table.GetRow(0).GetCell(0)->SetText(GetTitle());
  table.GetRow(0).SetKind(3);
  WriteRunReport(table, 1);
  table.GetRow(1).SetKind(2);
  const ModelSpec& spec = *GetModelSpec();
  // Taken from the specification, so the row names can be built without a run. Each field of
  // WriteEstimates gets one row here, starting at row 2.
  const RegressionLayout layout = RegressionLayout::Of(spec);
  int row = 2;
  for (int i = 0; i <= layout.regressors; ++i) {
    const std::string label = NewParameterLabel(i);
    table.GetRow(row++).GetCell(0)->SetText(label);
    table.GetRow(row++).GetCell(0)->SetText(label + std::string(texts::kSeSuffix));
  }
  for (int i = 0; i < spec.ByVariables.GetCount(); ++i) {
    const std::string label = NewParameterLabel(layout.regressors + 1 + i);
    table.GetRow(row++).GetCell(0)->SetText(label);
    for (std::string_view suffix :
         {texts::kLowerSuffix, texts::kUpperSuffix, texts::kUncensoredSuffix, texts::kUncensoredSeSuffix}) {
      table.GetRow(row++).GetCell(0)->SetText(label + std::string(suffix));
    }
  }
  return table;
}

Table& RandomEffectsRegression::GetCommandResult(int id) {
  if (id != texts::kAddEbCommand) return StatModel::GetCommandResult(id);
  Table& table = StatModel::GetResultTable();
  table.Reset();
  // Codes other than 0 and kNoRoomCode write no text into the table.
  const int added = AddEbEstimates();
  if (added == 0) {
    table.GetRow(0).SetKind(1);
    table.GetRow(0).GetCell(0)->SetText(texts::kPosteriorsAdded);
  } else if (added == kNoRoomCode) {
    table.GetRow(0).SetKind(7);
    table.GetRow(0).GetCell(0)->SetText(mmlmodel_messages::kNoRoom);
  }
  return table;
}

// Adds one database variable per grouping variable and fills it with the shrunken effect of each
// record's group. Returns 0 on success, -1 without usable results and kNoRoomCode when the
// variables do not fit.
int RandomEffectsRegression::AddEbEstimates() {
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const GatheredRecords& gathered = Gathered();
  // The group numbers must still match the gathered rows, one per row and grouping variable; after
  // ReleaseWork the effects are gone and the command is refused.
  if (db == nullptr || !HasResults() || effects_.empty() ||
      groupIndex_.size() != static_cast<std::size_t>(gathered.rowCount) * effects_.size()) {
    return -1;
  }
  // The command adds every effect's variable or none: with too few free slots it fails
  // before it adds any.
  if (db->GetFreeDoubleSlots() < GetEffectCount()) return kNoRoomCode;
  std::vector<double> shrunk;
  for (int i = 0; i < GetEffectCount(); ++i) {
    const std::string name = db->MakeUniqueVariableName(FormatInt(texts::kEbBase, i));
    const int variable = db->AddNewVariable(name, name, 'D', 0, true);
    if (variable < 0) {
      db->ClearLastError();
      return kNoRoomCode;
    }
    // Uses the s2_, tau2 and raw effects the run ended with, the same values that made the last
    // adjusted dependent.
    ShrunkenEffects(i, shrunk);
    for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
      db->SetValue(gathered.records[static_cast<std::size_t>(r)], variable,
                   shrunk[static_cast<std::size_t>(GroupOf(r, i))]);
    }
  }
  return 0;
}

}  // namespace qv
