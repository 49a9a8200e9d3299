/*
 * Fits one model separately in each group formed by the BY variables, but steps the groups
 * together until they have all finished. Run marks the records, sizes the work matrices, codes the
 * groups and has BuildGroups make one StatModel per group, each with its own copy of the
 * specification. The loop then alternates convergence tests, optimization steps and record passes
 * over the groups still at work. groupResults_ runs parallel to groups_ and holds 0 while a group
 * is going on, else its finishing code. The variance step comes last and passes the groups'
 * warnings on to this model.
 */
#include "estimation/run/DesignModel.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "data/database/EADDatabase.h"
#include "data/store/IndexList.h"
#include "estimation/run/ModelFactory.h"
#include "numerics/NumberFormat.h"

namespace qv {

namespace msg = statmodel_messages;
namespace dmsg = design_model_messages;

DesignModel::DesignModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : qvBaseModel(status), spec_(std::move(spec)), table_(100, 50), startTime_(std::time(nullptr)) {}

// The groups own their copies of the specification, so each is deleted once.
DesignModel::~DesignModel() = default;

// The specification may be null; a model without one is not ready, and Run refuses it.
bool DesignModel::GetReady() const { return spec_ != nullptr && spec_->GetReady() != 0; }

void DesignModel::ClearReady() {
  if (spec_ != nullptr) spec_->ClearReady();
}

std::string DesignModel::GetTitle() const { return ComposeProcedureTitle(spec_.get()); }

std::string DesignModel::GetShortName() const { return spec_ != nullptr ? spec_->GetShortName() : std::string(); }

void DesignModel::WriteEstimates(std::ostream& out) {
  for (int i = 0; i < estimates_.GetRowCount(); ++i)
    out << FormatDouble(msg::kEstimateField, estimates_.At(i, 0)) << ' ';
}

// Writes one field per parameter from n_, not from the estimates matrix, so it still works after
// FreeEstimation.
void DesignModel::WriteMissingEstimates(std::ostream& out) {
  const std::string missing = FormatDouble(msg::kEstimateField, msg::kMissingEstimate);
  for (int i = 0; i < n_; ++i) out << missing << ' ';
}

void DesignModel::ShowInitialStatus() { SetStatus(msg::kIterationZero, 0); }

std::string DesignModel::FormatLogLikelihood() const { return FormatDouble(" Ln(L)= %15.6f", logLikelihood_); }

// Gives an empty key before the groups are coded or when there are no BY variables. j is not
// checked against the number of groups.
std::vector<double> DesignModel::GetGroupKey(int j) const {
  std::vector<double> key(static_cast<std::size_t>(grouping_ != nullptr ? grouping_->KeyLength() : 0));
  if (!key.empty()) grouping_->GetCellKey(j, key.data());
  return key;
}

// ---------------------------------------------------------------------------------
// Estimation set-up

std::int16_t DesignModel::InitEstimation() {
  // Comes first, because the settings copied below are read from the prepared specification.
  PrepareSpecification();
  // The factory builds the group procedures from the specification's type code.
  spec_->TypeCode = typeCode_;
  designFlags_ = spec_->DesignFlags;
  criterion_ = spec_->Convergence;
  xLength_ = spec_->ParameterCount;
  const FirstGridSettings grid = ReadFirstGrid(*spec_);
  quadPointCount_ = grid.points;
  quadMinimum_ = grid.minimum;
  quadRange_ = grid.range;
  quadTestId_ = grid.testId;
  quadSubtestId_ = grid.subtestId;
  // A negative point count is taken as zero, so the matrices below get a valid size.
  const int points = std::max<int>(quadPointCount_, 0);
  xVector_ = Matrix(std::max<int>(xLength_, 0), 1);
  quadWork_ = Matrix(points, 1);
  quadPoints_ = Matrix(points, 1);
  FillQuadraturePoints(quadPoints_, quadMinimum_, quadRange_);
  byValues_ = Matrix(spec_->ByVariables.GetCount(), 1);
  SetParameterCount(std::max(spec_->TermCount, 0));
  return 0;
}

// Sizes everything that depends on the number of parameters: n by 1 for gradients, estimates and
// the step, n by n for Hessians and the variance. The matrices are replaced, so earlier contents
// are lost.
void DesignModel::SetParameterCount(int n) {
  n_ = static_cast<std::int16_t>(n);
  estimates_ = Matrix(n, 1);
  recordGradient_ = Matrix(n, 1);
  recordHessian_ = Matrix(n, n);
  gradientSum_ = Matrix(n, 1);
  hessianSum_ = Matrix(n, n);
  variance_ = Matrix(n, n);
  savedGradient_ = Matrix(n, 1);
  savedHessian_ = Matrix(n, n);
  savedEstimates_ = Matrix(n, 1);
  step_ = Matrix(n, 1);
}

// Replaces the work matrices with empty ones and resets stop_. The groups, their coding and n_
// stay as they are.
void DesignModel::FreeEstimation() {
  for (Matrix* m :
       {&xVector_, &estimates_, &quadWork_, &quadPoints_, &byValues_, &recordGradient_, &recordHessian_, &gradientSum_,
        &hessianSum_, &variance_, &savedGradient_, &savedHessian_, &savedEstimates_, &step_}) {
    *m = Matrix();
  }
  stop_ = 0;
}

// Appends the design and weight variables to what the list already holds, in the order strata,
// cluster, weight, then reads the next record for that list. designFlags_ is set by
// InitEstimation, which therefore has to run first, and the specification needs a database.
int DesignModel::CollectVariablesUsed(IndexList& list, Matrix& row, bool requireAll) {
  if ((designFlags_ & ModelSpec::kDesignStrata) != 0) list.Add(spec_->StrataVariable);
  if ((designFlags_ & ModelSpec::kDesignCluster) != 0) list.Add(spec_->ClusterVariable);
  if (spec_->HasWeight()) list.Add(spec_->WeightVariable);
  CEADDatabase* db = spec_->GetDatabase();
  const BitVector* marks = spec_->HasFilterMarks() ? &spec_->FilterMarks : nullptr;
  return db->ReadNextRecord(list, row, requireAll, marks);
}

// ---------------------------------------------------------------------------------
// The joint run

std::int16_t DesignModel::BuildGroups() {
  // Sorts the valid records into one set of marks per group, then builds and starts a procedure
  // for each. It needs grouping_ filled and the type code set in the specification, since the
  // copies made here carry it to the factory. A nonzero return has already been reported through
  // Fail.
  groups_.clear();
  groupResults_.clear();
  CEADDatabase* db = spec_->GetDatabase();
  const IndexList& by = spec_->ByVariables;
  const int k = by.GetCount();
  const int count = grouping_->CellCount();

  // Each group's procedure gets the specification with only its own records valid.
  const BitVector& valid = spec_->ValidMarks;
  std::vector<BitVector> marks(static_cast<std::size_t>(count));
  for (BitVector& m : marks) m.SetSize(valid.GetSize());
  std::vector<double> key(static_cast<std::size_t>(k));
  // Stops at the shorter of the database and the marks, so that neither is read past its end.
  const std::int64_t records = std::min<std::int64_t>(db->GetRecordCount(), static_cast<std::int64_t>(valid.GetSize()));
  for (std::int64_t r = 0; r < records; ++r) {
    if (!valid.Test(static_cast<std::size_t>(r))) continue;
    for (int j = 0; j < k; ++j) key[static_cast<std::size_t>(j)] = db->GetValue(r, by[j]);
    // Without BY variables there is no key to look up, and the valid records go to group 0.
    const int cell = k == 0 ? 0 : grouping_->FindCell(key.data());
    // A record whose key has no cell is left out of the groups.
    if (cell >= 0 && cell < count) marks[static_cast<std::size_t>(cell)].Set(static_cast<std::size_t>(r), true);
  }

  const ModelFactory factory;
  for (int j = 0; j < count; ++j) {
    auto copy = std::make_unique<ModelSpec>(*spec_);
    copy->ValidMarks = marks[static_cast<std::size_t>(j)];
    std::unique_ptr<qvBaseModel> built = factory.CreateModelForSpec(std::move(copy), nullptr);
    // Tested while built still owns the object, so a procedure of another type is destroyed on
    // return; a null result fails the same way.
    if (dynamic_cast<StatModel*>(built.get()) == nullptr) return Fail(2, dmsg::kNoGroupProcedure);
    groups_.emplace_back(static_cast<StatModel*>(built.release()));
    StatModel& group = *groups_.back();
    // The order matters: the parameter count is tested after the set-up that determines it, and
    // before records are gathered for a group that could not be estimated.
    group.InitEstimation();
    // A group with nothing to estimate would pass for a converged one.
    if (group.GetParameterCount() <= 0) return Fail(StatModel::kNoParametersCode, msg::kNoParameters);
    group.GatherRecords();
    group.SetStartValues();
    // 0 marks the group as still iterating; one entry per group keeps the two vectors in step.
    groupResults_.push_back(0);
  }
  return 0;
}

// Tests the groups not yet finished and records their codes; a finished group is not tested again.
// Returns 0 as long as one group is going on, else a joint code from the OR of the group codes, in
// which bit 1 wins over bit 2: codes 1 and 2 combine to 3 and give 1, codes 2 and 2 give 2.
int DesignModel::JointConvergence() {
  bool goingOn = false;
  int all = 0;
  for (std::size_t j = 0; j < groups_.size(); ++j) {
    if (groupResults_[j] == 0) {
      const int code = groups_[j]->TestConvergence();
      // A log likelihood that is not a number ends nothing by itself; the iteration
      // limit ends such a group.
      if (code != 0 && code != 4) groupResults_[j] = code;
    }
    if (groupResults_[j] == 0) goingOn = true;
    all |= groupResults_[j];
  }
  if (goingOn) return 0;
  if ((all & 0x1) != 0) return 1;
  return (all & 0x2) != 0 ? 2 : 0;
}

// Returns through Finish or Fail, and exceptions from the steps inside the try block are turned
// into a failure with their message.
std::int16_t DesignModel::Run() {
  MarkRunStarted();
  try {
    if (spec_ == nullptr || spec_->GetDatabase() == nullptr) return Fail(2, procedure_messages::kNoSpecification);
    CEADDatabase* db = spec_->GetDatabase();
    db->ClearLastError();
    if (!PrepareQuadrature(*db, *spec_)) return Finish(2);
    if (!MarkRunRecords(*db, *spec_)) return Finish(2);

    // Has to precede BuildGroups, which copies the specification with the type code set here.
    InitEstimation();

    grouping_ = std::make_unique<Varcoder>(100, spec_->ByVariables.GetCount());
    int cells = 0;
    if (db->CodeCategories(spec_->ByVariables, cells, *grouping_, *spec_) == -1) {
      // The general message is set only if there is no database error to take over.
      if (!TakeDatabaseError(spec_->GetDatabase())) SetStatus(msg::kRecordPassFailed, 1);
      SetFailed(1);
      return Finish(2);
    }
    std::int16_t rc = BuildGroups();
    // BuildGroups has already called Fail, so the code is passed on without a second message.
    if (rc != 0) return rc;

    logLikelihood_ = -999999.9;
    ShowInitialStatus();
    for (bool first = true;; first = false) {
      // The first round has no pass behind it, so there is nothing to test or step from yet; it
      // goes straight to the record passes.
      if (!first) {
        const int code = JointConvergence();
        if (code != 0) {
          finishedCode_ = code;
          SetStatus(msg::kCalculatingVariance, 0);
          rc = RobustVariance();
          if (rc != 0) return Fail(rc, StatModel::PassFailureText(rc));
          for (int j = 0; j < GetGroupCount(); ++j) {
            // Code 3 does not stop the run: the variance is computed and the group is named in a
            // warning, counted from 1.
            if (groupResults_[static_cast<std::size_t>(j)] == 3) {
              char prefix[32];
              std::snprintf(prefix, sizeof prefix, dmsg::kGroupPrefix, j + 1);
              std::string_view text = msg::kNotConverged;
              if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
              AddWarning(std::string(prefix).append(text));
            }
          }
          return Finish(0);
        }
      }
      // Looked at after the convergence test, so an abort request that arrives when the groups
      // have just finished does not discard the result.
      if (GetAbortCode() != 0) break;
      if (!first) {
        for (std::size_t j = 0; j < groups_.size(); ++j) {
          if (groupResults_[j] != 0) continue;
          rc = groups_[j]->OptimizationStep();
          if (rc != 0) return Fail(rc, msg::kOptimizationError);
        }
      }
      // Summed afresh in each round, finished groups included, so the total covers the whole run
      // and does not grow with the iterations.
      recordsUsed_ = 0;
      for (std::size_t j = 0; j < groups_.size(); ++j) {
        // A group that is done keeps the sums of its last pass for its variance.
        if (groupResults_[j] == 0) {
          rc = groups_[j]->RunIterationPass();
          if (rc != 0) return Fail(rc, StatModel::PassFailureText(rc));
        }
        recordsUsed_ += groups_[j]->GetRecordCount();
      }
    }
    return Finish(2);
  } catch (const std::exception& e) {
    // The view points into the exception's own text, so it is used within this handler; messages
    // are cut to 255 characters.
    std::string_view message = e.what();
    if (message.size() > 255) message = message.substr(0, 255);
    return Fail(2, message);
  }
}

// ---------------------------------------------------------------------------------
// Variance

void DesignModel::ForwardGroupWarnings(int j) {
  const std::string warnings = groups_[static_cast<std::size_t>(j)]->GetWarnings();
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, dmsg::kGroupPrefix, j + 1);
  // A view into warnings, which has to stay alive until the loop ends.
  std::string_view rest = warnings;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // The group's own warning prefix is taken off, as it would otherwise stand in the middle of
    // the line, behind the group number.
    if (line.substr(0, procedure_messages::kWarningPrefix.size()) == procedure_messages::kWarningPrefix) {
      line.remove_prefix(procedure_messages::kWarningPrefix.size());
    }
    if (!line.empty()) AddWarning(std::string(prefix).append(line));
  }
}

// Runs the groups' variance steps in order and stops at the first failure, whose code Run turns
// into a message. Warnings of the groups before it have been forwarded by then; those of the
// failing group are not.
std::int16_t DesignModel::RobustVariance() {
  recordGradient_.SetAll(0.0);
  gradientSum_.SetAll(0.0);
  logLikelihood_ = 0.0;
  for (int j = 0; j < GetGroupCount(); ++j) {
    const std::int16_t rc = groups_[static_cast<std::size_t>(j)]->RobustVariance();
    if (rc != 0) return rc;
    ForwardGroupWarnings(j);
  }
  return 0;
}

}  // namespace qv
