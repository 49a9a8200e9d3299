#include "latentcal/engine/IRTModelEstimator.h"

#include <algorithm>
#include <cmath>

#include "data/database/EADDatabase.h"
#include "latentcal/engine/EngineMessages.h"
#include "latentcal/engine/NonparametricStructure.h"
#include "latentcal/engine/NormalMixtureStructure.h"
#include "latentcal/engine/PopulationStructure.h"
#include "latentcal/engine/RegressionStructure.h"
#include "latentcal/model/IRTTestSpec.h"
#include "numerics/Exceptions.h"
#include "numerics/NormalDistribution.h"
#include "platform/Exception.h"

namespace qv {

namespace msg = calibration_messages;

namespace {

constexpr int kSystemVariable = 1;

// "text" followed by "%f," for every parameter value of the item.
std::string ItemFailureText(std::string_view format, const IRTItemSpec& item) {
  std::string text = FormatText(format, {std::string_view(item.GetName())});
  const IRTParameterSet& set = item.GetParameters();
  for (int j = 0; set.IsSetUp() && j < set.GetCount(); ++j) text += FormatText(msg::kParameterValue, {set.GetValue(j)});
  return text;
}

}  // namespace

IRTModelEstimator::IRTModelEstimator(std::unique_ptr<IRTTestSpec> spec, RunStatusBlock* status)
    : qvBaseModel(status), spec_(std::move(spec)) {
  ResultTable() = Table(kResultRows, kResultColumns);
  AddPluginCommand(kTransferCommand, msg::kTransferCommand, msg::kLibraryName, "TransferTest");
  AddPluginCommand(kFitStatisticsCommand, msg::kFitStatisticsCommand, msg::kLibraryName, "RunFitStats");
  AddPluginCommand(kFitGraphsCommand, msg::kFitGraphsCommand, msg::kLibraryName, "PresentFitGraphics");
  AddPluginCommand(kOneFitGraphCommand, msg::kOneFitGraphCommand, msg::kLibraryName, "PresentOneFitGraph");
  AddPluginCommand(kCenterCommand, msg::kCenterCommand, msg::kLibraryName, "PresentCenterRasch");
}

IRTModelEstimator::~IRTModelEstimator() = default;

bool IRTModelEstimator::GetReady() const { return spec_ != nullptr && spec_->GetReady() != 0; }

void IRTModelEstimator::ClearReady() {
  if (spec_ != nullptr) spec_->ClearReady();
}

std::string IRTModelEstimator::GetTitle() const {
  return spec_ != nullptr && !spec_->title.empty() ? spec_->title : std::string(msg::kTitle);
}

std::string IRTModelEstimator::GetShortName() const { return std::string(msg::kShortName); }

RunSpec* IRTModelEstimator::GetSpec() { return spec_.get(); }

int IRTModelEstimator::SetDatabase(CEADDatabase* database) { return spec_->BindDatabase(database); }

// ---------------------------------------------------------------- the run

std::int16_t IRTModelEstimator::Finished(std::int16_t code) { return Finish(code); }

std::int16_t IRTModelEstimator::Run() {
  MarkRunStarted();
  try {
    Initialize();
    if (Aborted()) return Finished(2);
    iterations_ = 0;
    while (!TestConvergence()) {
      if (iterations_ == 0) {
        if (MaximizePopulation() != 0 || Aborted()) return Finished(2);
        SetIterationStatus();
        if (Aborted()) return Finished(2);
      }
      EStep();
      if (MaximizeItems() != 0 || Aborted()) return Finished(2);
      ++iterations_;
      if (MaximizePopulation() != 0 || Aborted()) return Finished(2);
      SetIterationStatus();
      if (Aborted()) return Finished(2);
    }
    WritePosteriorVariables();
    population_->FinishEstimation();
    if (spec_->seMethod != kNoErrors) {
      ComputeStandardErrors();
    } else {
      const int n = CountParameters();
      variance_.Resize(n, n);
      variance_.SetAll(0.0);
    }
    population_->EndRun(this);
    DropTemporaryVariables();
    return Finished(0);
  } catch (const Exception& e) {
    // A matrix that cannot be inverted inside a population structure, or a record the
    // marks should have kept out: the run stops with the library's message.
    return Fail(2, e.Message());
  }
}

void IRTModelEstimator::SetIterationStatus() {
  SetStatus(FormatText(msg::kIteration, {static_cast<std::int64_t>(iterations_), logLikelihood_}), 0);
}

void IRTModelEstimator::Initialize() {
  CEADDatabase* database = spec_->GetDatabase();
  if (database == nullptr) {
    SetAbortStatus(procedure_messages::kNoSpecification);
    return;
  }
  // Posterior variables left behind by an aborted run of this specification go now.
  population_.reset();
  DropTemporaryVariables();
  data_.Clear();
  errorsComputed_ = false;
  posteriorsComputed_ = false;
  IRTItemList& items = spec_->GetItems();
  for (int j = 0; j < items.GetCount(); ++j) {
    items.At(j)->SetUpParameterSet();
    items.At(j)->ResetIterationState();
  }
  MarkValidRecords();
  if (Aborted()) return;
  const bool omittedAllowed = spec_->omittedTreatment != 2;
  for (int j = 0; j < items.GetCount(); ++j) {
    items.At(j)->SetOmittedTreatment(spec_->omittedTreatment);
    items.At(j)->MarkValidRecords(*database, recordMarks_, omittedAllowed);
  }
  if (spec_->validCasesOnly != 0) {
    for (std::size_t r = 0; r < recordMarks_.GetSize(); ++r) {
      if (!recordMarks_.Test(r)) continue;
      bool any = false;
      for (int j = 0; j < items.GetCount() && !any; ++j) any = items.At(j)->GetRecordMarks().Test(r);
      if (!any) recordMarks_.Set(r, false);
    }
  }
  if (CreateTemporaryVariables() != 0) return;
  SetUpQuadrature();
  const std::vector<double>& points = spec_->GetQuadPoints();
  pointsInUse_ = points;
  const int n = static_cast<int>(points.size());
  for (int j = 0; j < items.GetCount(); ++j) items.At(j)->ComputeProbabilities(pointsInUse_.data(), n);
  data_.Gather(*database, recordMarks_, *spec_);
  data_.SetUpItemTables(*spec_, n);
  itemChanges_.assign(static_cast<std::size_t>(items.GetCount()), 0.0);
  CreatePopulationStructure();
}

void IRTModelEstimator::MarkValidRecords() {
  CEADDatabase& database = *spec_->GetDatabase();
  const std::int64_t n = database.GetRecordCount();
  recordMarks_.SetSize(static_cast<std::size_t>(n));
  const int strata = spec_->GetStrataVariable();
  const int cluster = spec_->GetClusterVariable();
  const int weight = spec_->GetWeightVariable();
  const IndexList& population = spec_->GetPopulationVariables();
  for (std::int64_t r = 0; r < n; ++r) {
    bool valid = true;
    if (strata >= 0 && database.GetValue(r, strata) == kMissingValue) valid = false;
    if (valid && cluster >= 0 && database.GetValue(r, cluster) == kMissingValue) valid = false;
    if (valid && weight >= 0) {
      const double w = database.GetValue(r, weight);
      if (w == kMissingValue || !(w > 0.0)) valid = false;
    }
    for (int k = 0; valid && k < population.GetCount(); ++k) {
      if (database.GetValue(r, population[k]) == kMissingValue) valid = false;
    }
    recordMarks_.Set(static_cast<std::size_t>(r), valid);
  }
  selectionText_ = database.GetFilter();
  if (database.ApplyFilter(recordMarks_) != 0) TakeDatabaseError(&database);
}

int IRTModelEstimator::CreateTemporaryVariables() {
  CEADDatabase& database = *spec_->GetDatabase();
  const std::vector<double>& points = spec_->ComputeQuadPoints();
  IndexList& columns = spec_->GetQuadrature().GetColumns();
  columns.Clear();
  for (std::size_t q = 0; q < points.size(); ++q) {
    const std::string name = database.MakeUniqueVariableName(msg::kPosteriorPrefix);
    const int index = database.AddNewVariable(name, name, 'D', kSystemVariable, false);
    if (index < 0) {
      TakeDatabaseError(&database);
      return -1;
    }
    columns.Add(index);
  }
  const std::int64_t n = database.GetRecordCount();
  for (std::int64_t r = 0; r < n; ++r) {
    for (int q = 0; q < columns.GetCount(); ++q) database.SetValue(r, columns[q], 1.0);
  }
  return 0;
}

void IRTModelEstimator::DropTemporaryVariables() {
  if (spec_ == nullptr) return;
  CEADDatabase* database = spec_->GetDatabase();
  IndexList& columns = spec_->GetQuadrature().GetColumns();
  if (database != nullptr) {
    for (int q = 0; q < columns.GetCount(); ++q) {
      if (columns[q] >= 0) database->DropVariableAt(columns[q]);
    }
  }
  columns.Clear();
}

void IRTModelEstimator::WritePosteriorVariables() {
  CEADDatabase* database = spec_->GetDatabase();
  const IndexList& columns = spec_->GetQuadrature().GetColumns();
  if (database == nullptr || columns.GetCount() != data_.GetPointCount() || !posteriorsComputed_) return;
  for (std::size_t i = 0; i < data_.GetRecordCount(); ++i) {
    const double* posterior = data_.GetPosterior(i);
    for (int q = 0; q < columns.GetCount(); ++q) database->SetValue(data_.GetRecord(i), columns[q], posterior[q]);
  }
}

void IRTModelEstimator::SetUpQuadrature() {
  const std::vector<double>& points = spec_->GetQuadPoints();
  quadWeights_.assign(points.size(), 0.0);
  double sum = 0.0;
  for (double x : points) sum += NormalPdf(x);
  for (std::size_t q = 0; q < points.size(); ++q) quadWeights_[q] = NormalPdf(points[q]) / sum;
  IRTItemList& items = spec_->GetItems();
  for (int j = 0; j < items.GetCount(); ++j) {
    items.At(j)->AllocateExpectedCounts(quadWeights_, static_cast<int>(points.size()));
  }
}

void IRTModelEstimator::CreatePopulationStructure() {
  population_.reset();
  if (spec_->populationType == 0 && spec_->populationDistribution == 0) {
    population_ = std::make_unique<NormalMixtureStructure>(spec_.get(), &recordMarks_, &data_);
  } else if (spec_->populationType == 0) {
    population_ = std::make_unique<NonparametricStructure>(spec_.get(), &recordMarks_, &data_);
  } else if (spec_->populationType == 1) {
    population_ = std::make_unique<RegressionStructure>(spec_.get(), &recordMarks_, &data_);
  }
  // A type the structures do not know, or a structure that cannot be built (its groups
  // cannot be tallied, a grid too small for its anchors), stops the run.
  if (population_ && population_->Initialize() != 0) population_.reset();
  if (!population_) {
    SetAbortStatus(msg::kPopulationFailed);
    return;
  }
  population_->SetQuadratureWeights(quadWeights_.data());
}

int IRTModelEstimator::MaximizePopulation() {
  if (!population_) {
    SetAbortStatus(msg::kPopulationFailed);
    return -1;
  }
  double L = 0.0;
  const int rc = population_->Maximize(&L);
  if (rc == -1) {
    SetAbortStatus(msg::kAllMassZero);
    return -1;
  }
  if (rc != 0) {
    SetAbortStatus(msg::kPopulationFailed);
    return rc;
  }
  if (!std::isfinite(L)) {
    SetAbortStatus(msg::kPopulationNotFinite);
    return -2;
  }
  IRTItemList& items = spec_->GetItems();
  for (int j = 0; j < items.GetCount(); ++j) {
    L += items.At(j)->LogPrior();
    if (!std::isfinite(L)) {
      SetAbortStatus(ItemFailureText(msg::kCannotMaximizeItem, *items.At(j)));
      return 0;
    }
  }
  previousLogLikelihood_ = logLikelihood_;
  logLikelihood_ = L;
  posteriorsComputed_ = true;
  RefreshItemPoints();
  return 0;
}

void IRTModelEstimator::RefreshItemPoints() {
  const std::vector<double>& points = spec_->GetQuadPoints();
  if (points == pointsInUse_) return;
  pointsInUse_ = points;
  IRTItemList& items = spec_->GetItems();
  for (int j = 0; j < items.GetCount(); ++j) {
    items.At(j)->ComputeProbabilities(pointsInUse_.data(), static_cast<int>(pointsInUse_.size()));
    data_.RefreshItem(j, *items.At(j));
  }
}

void IRTModelEstimator::EStep() { data_.AccumulateExpectedCounts(*spec_); }

int IRTModelEstimator::MaximizeItems() {
  IRTItemList& items = spec_->GetItems();
  for (int j = 0; j < items.GetCount(); ++j) {
    IRTItemSpec& item = *items.At(j);
    const Matrix before(item.GetParameters().GetFreeValues());
    try {
      item.Maximize(spec_->likelihoodCriterion, spec_->changeCriterion);
    } catch (const QvException& e) {
      SetAbortStatus(e.Message());
      return -1;
    }
    if (!std::isfinite(item.GetObjective())) {
      SetAbortStatus(ItemFailureText(msg::kItemNotFinite, item));
      return -1;
    }
    const Matrix& after = item.GetParameters().GetFreeValues();
    double change = 0.0;
    for (int k = 0; k < after.GetRowCount() && k < before.GetRowCount(); ++k) {
      change = std::max(change, std::fabs(after.At(k, 0) - before.At(k, 0)));
    }
    itemChanges_[static_cast<std::size_t>(j)] = change;
    item.RecomputeProbabilities();
    data_.RefreshItem(j, item);
  }
  return 0;
}

// Converged when the log likelihood rose by less than the criterion and no free item
// parameter moved by the change criterion over its last M-step; a fall of the log
// likelihood never counts, and the iteration limit always ends the loop.
bool IRTModelEstimator::TestConvergence() {
  const double d = logLikelihood_ - previousLogLikelihood_;
  spec_->lastLikelihoodChange = d;
  double m = 0.0;
  for (double change : itemChanges_) m = std::max(m, change);
  if (iterations_ >= spec_->maxIterations) return true;
  return iterations_ > 0 && 0.0 <= d && d < spec_->likelihoodCriterion && m < spec_->changeCriterion;
}

int IRTModelEstimator::CountParameters() {
  return spec_->CountFreeParameters(population_ ? population_->GetParameterCount() : 0);
}

int IRTModelEstimator::GetItemParameterCount() {
  if (!itemParameterCountKnown_) {
    itemParameterCount_ = 0;
    const IRTItemList& items = spec_->GetItems();
    for (int j = 0; j < items.GetCount(); ++j) itemParameterCount_ += items.At(j)->GetFreeParameterCount();
    itemParameterCountKnown_ = true;
  }
  return itemParameterCount_;
}

int IRTModelEstimator::CountValidRecords() const { return static_cast<int>(recordMarks_.Count()); }

void IRTModelEstimator::Reset() {
  recordMarks_.Clear();
  quadWeights_.clear();
  pointsInUse_.clear();
  logLikelihood_ = kInitialLogLikelihood;
  previousLogLikelihood_ = kInitialPreviousLogLikelihood;
  iterations_ = 0;
  variance_.SetAll(0.0);
  IRTItemList& items = spec_->GetItems();
  for (int j = 0; j < items.GetCount(); ++j) items.At(j)->ReleaseEstimationState();
  population_.reset();
  inversionSucceeded_ = false;
  itemParameterCountKnown_ = false;
  scoreProductKept_ = false;
  inverseInformationKept_ = false;
  errorsComputed_ = false;
  posteriorsComputed_ = false;
  itemChanges_.clear();
  DropTemporaryVariables();
  spec_->ReleaseRunState();
  data_.Clear();
}

}  // namespace qv
