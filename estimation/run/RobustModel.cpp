/*
 * Runs a design-based procedure as a single pass over the gathered records. Run marks and gathers
 * the records, then RunIterationPass drives BeginIteration, ReadRecord and Accumulate, which build
 * the weighted totals in θ and file the same scores in the stratum set. RobustVariance then turns
 * that set into the variance of the totals. The order matters: InitEstimation sizes θ, the record
 * vector and the set alike, and the pass relies on those sizes. The design summary reads the same
 * set and the pass's record count.
 */
#include "estimation/run/RobustModel.h"

#include <cstdio>
#include <exception>
#include <string>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NumberFormat.h"
#include "numerics/Table.h"

namespace qv {

namespace msg = statmodel_messages;

RobustModel::RobustModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : StatModel(std::move(spec), status) {}

RobustModel::~RobustModel() = default;

void RobustModel::ShowInitialStatus() { SetStatus(robust_messages::kCalculatingEstimates, 0); }

void RobustModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0;
  launch.DependentList = 0x8d;
  launch.DesignLists = 1;
  launch.ConstantOption = 0;
  launch.CutScores = 0;
  launch.OptimizationSettings = 1;
}

// The stop flag is tested at the head of Run's loop, not inside Pass, so the pass that sets it
// still covers its records and no second one follows. A second pass would add the same records to
// θ and the stratum set again, since neither is cleared between passes.
std::int16_t RobustModel::BeginIteration() {
  SetStop(1);
  return 0;
}

// The base goes first because it sizes θ from TermCount, which would undo the length set here. The
// length follows the record vector instead: a constant and three model variables give 4 totals.
std::int16_t RobustModel::InitEstimation() {
  StatModel::InitEstimation();
  const ModelSpec& spec = *GetModelSpec();
  const std::size_t length = static_cast<std::size_t>((spec.NoConstant == 0 ? 1 : 0) + spec.ModelVariables.GetCount());
  x_.assign(length, 0.0);
  s_.assign(length, 0.0);
  // θ holds one total per element of the record vector.
  if (GetParameterCount() != static_cast<int>(length)) SetParameterCount(static_cast<int>(length));
  passRecords_ = 0;
  // A re-run starts from an empty stratum set.
  strata_.Clear();
  // Must follow SetParameterCount, as the set takes its score length from the parameter count.
  // Without a cluster variable the gathered PSU codes are row numbers from 1, so each record is
  // its own PSU.
  strata_.Init(GetParameterCount(), spec.ClusterVariable >= 0);
  return 0;
}

void RobustModel::FreeEstimation() {
  strata_.Clear();
  StatModel::FreeEstimation();
}

// The gathered columns hold no constant, so k runs separately from at: with a constant and values
// 3 and 5, x becomes 1, 3, 5. The loop is bounded by x_ alone, so x_ must not be longer than the
// constant plus the gathered columns.
std::int16_t RobustModel::ReadRecord() {
  const double* row = Gathered().Row(CurrentRow());
  std::size_t at = 0;
  if (GetModelSpec()->NoConstant == 0) x_[at++] = 1.0;
  for (int k = 0; at < x_.size(); ++k) x_[at++] = row[k];
  return 0;
}

// With weight 2 and x = (1, 3), s is (2, 6); when x starts with the constant, θ[0] is therefore
// the sum of weights. The stratum, PSU and weight are those SetCurrentRow loaded.
std::int16_t RobustModel::Accumulate(double& likelihood) {
  const int n = GetParameterCount();
  double* theta = Theta().Data();
  for (int j = 0; j < n; ++j) {
    s_[static_cast<std::size_t>(j)] = weight_ * x_[static_cast<std::size_t>(j)];
    theta[j] += s_[static_cast<std::size_t>(j)];
  }
  strata_.AddScore(stratumCode_, psuCode_, weight_, s_.data());
  likelihood = 0.0;
  return 0;
}

std::int16_t RobustModel::RobustVariance() {
  strata_.ComputeMeat(this);
  Variance().Assign(strata_.GetMeatMatrix());
  SetDesignResults(strata_.GetDegreesOfFreedom(), strata_.GetPsuCount());
  return 0;
}

// ---------------------------------------------------------------------------------
// The run

std::int16_t RobustModel::RunIterationPass() {
  // Moves the old log likelihood to the previous one and makes the current one 0.0, the value a
  // pass without a likelihood ends with.
  SetLogLikelihoods(0.0, GetLogLikelihood());
  passRecords_ = 0;
  std::int16_t r = BeginIteration();
  if (r == 0) r = Pass();
  // Stored before the failure check, so a failed pass still reports how many records it completed.
  SetRecordCount(passRecords_);
  if (r != 0) return r;
  SetIteration(GetIteration() + 1);
  return 0;
}

std::int16_t RobustModel::Pass() {
  const std::int64_t rows = Gathered().rowCount;
  for (std::int64_t r = 0; r < rows; ++r) {
    SetCurrentRow(r);
    // A record that cannot be read fails the run: totals of part of the records would
    // look like results.
    std::int16_t rc = ReadRecord();
    if (rc != 0) return rc;
    double likelihood = 0.0;
    rc = Likelihood(likelihood);
    if (rc != 0) return rc;
    ++passRecords_;
  }
  return 0;
}

std::int16_t RobustModel::Run() {
  MarkRunStarted();
  SetConverged(0);
  try {
    ModelSpec* spec = GetModelSpec();
    if (spec == nullptr || spec->GetDatabase() == nullptr) return Fail(2, procedure_messages::kNoSpecification);
    CEADDatabase* db = spec->GetDatabase();
    // An error left by earlier work would otherwise be picked up by TakeDatabaseError below and
    // fail this run.
    db->ClearLastError();

    if (!MarkRunRecords(*db, *spec)) return Finish(2);

    InitEstimation();
    TakeDatabaseError(GetModelSpec()->GetDatabase());
    if (GetAbortCode() != 0) return Finish(2);
    // No constant and no variable: no total to add up, which would pass for a result.
    if (GetParameterCount() <= 0) return Fail(kNoParametersCode, msg::kNoParameters);
    GatherRecords();

    SetStartValues();
    if (GetAbortCode() != 0) return Finish(2);

    ShowInitialStatus();
    SetIteration(0);
    // Previous 0.0 above current -999999.9 keeps the change test from ending the loop before the
    // first pass.
    SetLogLikelihoods(-999999.9, 0.0);
    while (GetIteration() < spec->MaxIterations) {
      if (IsStopped()) break;
      const double previous = GetPreviousLogLikelihood();
      const double current = GetLogLikelihood();
      if (previous <= current && current - previous < spec->Convergence) break;
      if (GetAbortCode() != 0) return Finish(2);
      if (GetIteration() > 0) {
        const std::int16_t e = OptimizationStep();
        if (e != 0) return Fail(e, msg::kOptimizationError);
      }
      const std::int16_t r = RunIterationPass();
      if (r != 0) return Fail(r, msg::kRecordPassFailed);
    }
    // The totals are final once the pass that set the stop flag is done (or once the
    // change fell below the criterion), so that a caller can tell such a run from one
    // that was stopped.
    {
      // After the one pass the change is 0.0 - (-999999.9) = 999999.9, so it is normally the stop
      // flag that marks the run converged.
      const double change = GetLogLikelihood() - GetPreviousLogLikelihood();
      SetConverged(IsStopped() || (change >= 0.0 && change < spec->Convergence) ? 1 : 0);
    }

    if (spec->SkipVariance == 0) {
      if (GetAbortCode() != 0) return Finish(2);
      SetStatus(msg::kCalculatingVariance, 0);
      const std::int16_t r = RobustVariance();
      if (r != 0) return Fail(r, msg::kRecordPassFailed);
    } else {
      SkipVariance();
    }
    return Finish(0);
  } catch (const std::exception& e) {
    std::string_view message = e.what();
    if (message.size() > 255) message = message.substr(0, 255);
    return Fail(2, message);
  }
}

// ---------------------------------------------------------------------------------
// Design summary

void RobustModel::WriteDesignSummary(Table& table, int row) {
  int strata = 0;
  int psus = 0;
  int largest = 0;
  int smallest = 0;
  strata_.GetPsuStatistics(strata, psus, largest, smallest);
  WriteDesignSummary(table, row, strata, psus, passRecords_);
}

// Copies the form's literal text up to each conversion and substitutes the value there. With 2
// strata, 10 PSUs and 55 records the average is 5.50.
void RobustModel::WriteDesignSummary(Table& table, int row, long long strata, long long psus,
                                     std::int64_t records) {
  // An empty pass has no clusters to average over.
  const double average = psus > 0 ? static_cast<double>(records) / static_cast<double>(psus) : 0.0;
  // The form's two integers are written as decimal text and its one real through the
  // locale-independent formatter.
  std::string_view form = robust_messages::kDesignSummary;
  std::string text;
  const long long integers[] = {strata, psus};
  int next = 0;
  while (!form.empty()) {
    const std::size_t at = form.find('%');
    text.append(form.substr(0, at));
    if (at == std::string_view::npos) break;
    form.remove_prefix(at);
    if (form.substr(0, 2) == "%d" && next < 2) {
      text += std::to_string(integers[next++]);
      form.remove_prefix(2);
    } else {
      // A conversion without a closing f consumes the rest of the form, so the loop still ends.
      const std::size_t end = form.find('f');
      text += FormatDouble(form.substr(0, end + 1), average, "%12.2f");
      form.remove_prefix(end == std::string_view::npos ? form.size() : end + 1);
    }
  }
  table.GetRow(row).GetCell(0)->SetText(text);
  table.GetRow(row).SetKind(2);
}

}  // namespace qv
