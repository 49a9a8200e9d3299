/*
 * Estimates the ability distribution of each cell of the grouping variables as free masses on the
 * quadrature points, then derives moments and design-based standard errors from them. Run drives
 * the whole sequence: it narrows the grid, prepares the quadrature, loads records into an
 * NpMassEstimator, iterates to the final masses, and computes the covariance and the moments.
 * Group a of the estimator, cell a of the tally and entry a of the results are the same group
 * throughout. The offset stored in each result locates that group's free masses in θ and in the
 * variance matrix, so the moments and the table can be formed only after the standard errors.
 */
#include "procedures/mml/NpMmlMeansModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "data/database/EADDatabase.h"
#include "data/items/Subtest.h"
#include "data/items/Test.h"
#include "estimation/run/DesignRecords.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/Exceptions.h"
#include "numerics/Table.h"
#include "procedures/common/ProcedureTables.h"

namespace qv {

namespace texts = npmmlmeans_texts;

namespace {

constexpr double kMissing = 1.7976931348623157e308;

// The missing marker is the largest finite double, so a test for finiteness alone would let it
// through.
bool IsValue(double v) { return std::isfinite(v) && std::abs(v) < kMissing; }

template <class... Args>
std::string Format(const char* form, Args... args) {
  // The first call only measures the text. The buffer has one extra character for the terminating
  // null, which the final resize removes; a formatting error gives an empty string.
  const int size = std::snprintf(nullptr, 0, form, args...);
  std::string out(static_cast<std::size_t>(std::max(size, 0)) + 1, '\0');
  std::snprintf(out.data(), out.size(), form, args...);
  out.resize(static_cast<std::size_t>(std::max(size, 0)));
  return out;
}

}  // namespace

NpMmlMeansModel::NpMmlMeansModel(std::unique_ptr<ModelSpec> spec) : StatModel(std::move(spec), nullptr) {
  if (ModelSpec* s = GetModelSpec()) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
  }
}

NpMmlMeansModel::~NpMmlMeansModel() = default;

// The positions set here are the ones the three option getters read: 0 the minimum mass, 1 the
// automatic quadrature, 2 the minimum information. Current values are fetched before the options
// are written again, so a specification that already has all three keeps them.
void NpMmlMeansModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x4D;
  launch.DependentList = 0xA3;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0x1;
  launch.CutScores = 0x0;
  launch.OptimizationSettings = 0x1;
  launch.StartValuesButton = 0x1;
  launch.ByList = 0x0;
  launch.ReplicateList = 0x0;
  launch.TooFewCasesChoice = 0x0;
  ModelSpec& spec = *GetModelSpec();
  // The user's values survive a second look at the page.
  const bool fresh = spec.GetOptionCount() < 3;
  const double minimumMass = fresh ? texts::kDefaultMinimumMass : GetMinimumMass();
  const bool automatic = fresh ? true : AutomaticQuadrature();
  const double information = fresh ? texts::kDefaultMinimumInformation : MinimumInformation();
  if (spec.GetOptionCount() < 3) spec.SetOptionCount(3);
  spec.SetRealOption(0, minimumMass, texts::kMinimumMassOption, 0.000000001, 0.01);
  spec.SetYesNoOption(1, automatic, texts::kAutoQuadratureOption);
  spec.SetRealOption(2, information, texts::kMinimumInformationOption, 0.0, 2.0);
  spec.MaxIterations = texts::kPageIterationLimit;
  spec.Convergence = texts::kPageConvergence;
}

// Falls back to the default when the specification carries no options, as can happen when
// GetParamInputSpec was not called for it. The two getters below follow the same rule.
double NpMmlMeansModel::GetMinimumMass() const {
  const ModelSpec& spec = *GetModelSpec();
  return spec.GetOptionCount() >= 1 ? spec.GetOption(0).GetReal() : texts::kDefaultMinimumMass;
}

bool NpMmlMeansModel::AutomaticQuadrature() const {
  const ModelSpec& spec = *GetModelSpec();
  return spec.GetOptionCount() >= 2 ? spec.GetOption(1).GetBool() : true;
}

double NpMmlMeansModel::MinimumInformation() const {
  const ModelSpec& spec = *GetModelSpec();
  return spec.GetOptionCount() >= 3 ? spec.GetOption(2).GetReal() : texts::kDefaultMinimumInformation;
}

// Narrows the grid to where the subtest measures: the ends move in to the last point
// below the middle and the first at or above it whose information is at most the
// option's minimum, and the points thin out to what the item count supports. The set-up
// of the base calls this again, so it acts once per run.
void NpMmlMeansModel::PrepareSpecification() {
  if (quadratureAdjusted_) return;
  // Set before the early returns, so a call that finds nothing to adjust also counts as the one
  // for this run. Without the flag a second call would narrow the narrowed grid again.
  quadratureAdjusted_ = true;
  ModelSpec& spec = *GetModelSpec();
  if (!AutomaticQuadrature() || spec.Quadrecords.empty()) return;
  CEADDatabase* db = spec.GetDatabase();
  CQuadrecord& q = spec.Quadrecords.front();
  CTest* test = db != nullptr ? db->FindTest(q.GetTestId()) : nullptr;
  CSubtest* subtest = test != nullptr ? test->FindSubtest(q.GetSubtestId()) : nullptr;
  const int points = q.GetPoints();
  // Fewer than two points would make the step below a division by 0.
  if (subtest == nullptr || subtest->GetItemCount() == 0 || points < 2) return;
  std::vector<double> information(static_cast<std::size_t>(points));
  subtest->GetInformationCurve(*db, points, q.GetMinimum(), q.GetRange(), information);
  const double floor = MinimumInformation();
  const int middle = points / 2;
  // Both searches go outward from the middle and stop at the first point that qualifies, so a low
  // value further out has no effect. If none qualifies, that end of the grid stays where it was.
  int low = 0;
  for (int j = middle - 1; j >= 0; --j)
    if (information[static_cast<std::size_t>(j)] <= floor) {
      low = j;
      break;
    }
  int high = points - 1;
  for (int j = middle; j < points; ++j)
    if (information[static_cast<std::size_t>(j)] <= floor) {
      high = j;
      break;
    }
  const double step = q.GetRange() / (points - 1);
  // The count grows with the test length but never exceeds the present number of points, and its
  // fraction is cut off: 40 items allow 19 points, 30 items give 17.5 and so 17.
  const double count = std::min<double>(points, 0.15 * subtest->GetItemCount() + 13.0);
  // The new range is measured in old steps. A grid of 41 points from -4 over a range of 8 has step
  // 0.2; with low 5 and high 35 it becomes a start of -3 and a range of 6.
  q.SetGrid(static_cast<int>(count), q.GetMinimum() + low * step, (high - low) * step);
}

// The order is a contract with InitEstimation, which reads the point likelihoods from position 0
// and the grouping variables from position Q, the number of quadrature points. If the slot has too
// few columns the list comes out shorter, and InitEstimation rejects it by the column count.
void NpMmlMeansModel::GatherColumns(std::vector<int>& columns) const {
  columns.clear();
  const ModelSpec* spec = GetModelSpec();
  if (spec == nullptr || spec->GetDatabase() == nullptr) return;
  CEADDatabase* db = spec->GetDatabase();
  if (const CQuadrecord* slot = db->GetQuadratureSlot(db->GetCurrentSlot(0));
      slot != nullptr && !spec->Quadrecords.empty()) {
    const int points = spec->Quadrecords.front().GetPoints();
    for (int q = 0; q < points && q < slot->GetColumns().GetCount(); ++q) columns.push_back(slot->GetColumns()[q]);
  }
  for (int k = 0; k < spec->ModelVariables.GetCount(); ++k) columns.push_back(spec->ModelVariables[k]);
}

// Cells are tallied before any record is loaded, because the tally decides how many groups there
// are and which one a record joins. A nonzero return stops the run: 1 for a failed coding or an
// incomplete set-up, 2 for a failed check of the category counts, or the code of the step that
// failed.
std::int16_t NpMmlMeansModel::InitEstimation() {
  ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int g = spec.ModelVariables.GetCount();
  if (tally_ == nullptr) {
    tally_ = std::make_unique<Varcoder>(100, g);
    int cells = 0;
    if (db->CodeCategories(spec.ModelVariables, cells, *tally_, spec) != 0) return 1;
    if (CheckCategoryCounts(*tally_, false) != 0) {
      SetAbortStatus(texts::kTooFewObservations);
      return 2;
    }
  }
  if (tally_->TotalFrequency() <= 0) {
    SetAbortStatus(texts::kNoValidObservations);
    return kNoValidObservationsCode;
  }
  spec.TermCount = 0;
  const std::int16_t rc = StatModel::InitEstimation();
  if (rc != 0) return rc;
  if (spec.Quadrecords.empty()) return 1;
  const CQuadrecord& q = spec.Quadrecords.front();
  const int points = q.GetPoints();
  grid_.resize(static_cast<std::size_t>(points));
  // Spreads the points evenly with both ends included: 5 points from -4 over a range of 8 lie at
  // -4, -2, 0, 2 and 4. The lower bound on the divisor lets a single point sit at the minimum.
  for (int j = 0; j < points; ++j)
    grid_[static_cast<std::size_t>(j)] = q.GetMinimum() + j * q.GetRange() / std::max(points - 1, 1);

  GatherRecords();
  const GatheredRecords& gathered = Gathered();
  estimator_ = std::make_unique<NpMassEstimator>(points);
  // One group per cell, even for a cell that receives no record, keeps group and cell indices
  // equal.
  for (int a = 0; a < tally_->CellCount(); ++a) estimator_->AddGroup();
  std::vector<double> key(static_cast<std::size_t>(std::max(g, 1)));
  // The loop below reads Q + g values per row, so a shorter row would be read past its end.
  if (gathered.columnCount < points + g) return 1;
  for (std::int64_t r = 0; r < gathered.rowCount; ++r) {
    const double* row = gathered.Row(r);
    bool usable = IsValue(gathered.weight[static_cast<std::size_t>(r)]);
    // One missing or negative point likelihood drops the whole record, since L is a sum over all
    // points.
    for (int j = 0; j < points && usable; ++j) usable = IsValue(row[j]) && row[j] >= 0.0;
    if (!usable) continue;
    for (int j = 0; j < g; ++j) key[static_cast<std::size_t>(j)] = row[points + j];
    const int a = tally_->FindCell(key.data());
    if (a < 0 || a >= estimator_->GroupCount()) continue;
    // The gathered row index r is stored with the record because skipped records make the
    // positions differ. ComputeStandardErrors uses it to find the record's stratum and PSU.
    estimator_->AddRecord(a, row, gathered.weight[static_cast<std::size_t>(r)], r);
  }
  std::int64_t used = 0;
  for (int a = 0; a < estimator_->GroupCount(); ++a) used += estimator_->GetGroup(a).rows;
  SetRecordCount(used);
  // Needs all records in place, as the starting masses are sums over them.
  estimator_->StartMasses(grid_);
  results_.assign(static_cast<std::size_t>(estimator_->GroupCount()), GroupResults{});
  fullStep_ = true;
  return 0;
}

void NpMmlMeansModel::FreeEstimation() {
  StatModel::FreeEstimation();
  estimator_.reset();
  tally_.reset();
  results_.clear();
  grid_.clear();
  fullStep_ = true;
}

// Each stage relies on the one before, so the order is fixed. Cancellation is tested between
// stages and ends through Finish with 2, while a failure goes through Fail with a text. Exceptions
// from any stage are turned into a failure here and do not reach the caller.
std::int16_t NpMmlMeansModel::Run() {
  MarkRunStarted();
  SetConverged(0);
  try {
    ModelSpec* spec = GetModelSpec();
    if (spec == nullptr || spec->GetDatabase() == nullptr) return Fail(2, procedure_messages::kNoSpecification);
    CEADDatabase* db = spec->GetDatabase();
    db->ClearLastError();
    // Every run starts from its own set-up: a re-run (the simulation runner's) builds
    // its tally and arrays afresh.
    estimator_.reset();
    tally_.reset();
    results_.clear();
    spec->NoConstant = 1;
    // Without this reset PrepareSpecification would return at once on a second run of the same
    // object.
    quadratureAdjusted_ = false;
    // Has to come before the quadrature is prepared and the records are gathered, because it can
    // change both the number of points and their positions.
    PrepareSpecification();
    if (!PrepareQuadrature(*db, *spec)) return Finish(2);
    SetStatus(texts::kUpdatingMark, 0);
    db->MarkValidRecords(*spec, true);
    TakeDatabaseError(db);
    if (Cancelled()) return Finish(2);
    const std::int16_t init = InitEstimation();
    TakeDatabaseError(db);
    if (Cancelled()) return Finish(2);
    if (init != 0) return Fail(init, statmodel_messages::kRecordPassFailed);

    SetStatus(texts::kCalculatingDensities, 0);
    std::int16_t rc = Iterate();
    // Iterate returns 2 only when cancelled, so this code ends the run without a failure text.
    if (rc == 2 || Cancelled()) return Finish(2);
    if (rc != 0) return Fail(rc, PassFailureText(rc));

    SetStatus(texts::kCalculatingStandardErrors, 0);
    rc = ComputeStandardErrors();
    if (rc != 0) return Fail(rc, PassFailureText(rc));
    if (Cancelled()) return Finish(2);
    ComputeMoments();
    if (Cancelled()) return Finish(2);
    TailWarnings();
    if (Cancelled()) return Finish(2);
    return Finish(0);
  } catch (const std::exception& e) {
    std::string_view message = e.what();
    if (message.size() > 255) message = message.substr(0, 255);
    return Fail(2, message);
  }
}

// Repeats pass, step and exclusion until the gain in log-likelihood is small or the iteration
// limit is reached. The loop ends after an update, so the final masses are one step later than the
// last likelihood recorded, and ComputeStandardErrors makes a pass of its own at those masses.
std::int16_t NpMmlMeansModel::Iterate() {
  const ModelSpec& spec = *GetModelSpec();
  const double criterion = spec.Convergence;
  const double minimumMass = GetMinimumMass();
  double previous = kInitialLogLikelihood;
  double d = 0.0;
  int iterations = 0;
  fullStep_ = true;
  CNewtonStep steps;
  for (;;) {
    // At least one iteration is required, as d means nothing before the first pass. A small gain
    // does not end the loop when the latest step was halved for some group, because a shortened
    // step can leave the masses short of the maximum.
    if (iterations >= 1 && ((0.0 <= d && d <= criterion && fullStep_) || iterations >= texts::kMaxDensityIterations))
      break;
    if (Cancelled()) return 2;
    SetStatus(Format(texts::kIterationStatus, iterations, previous), 0);
    estimator_->ChooseReferences();
    bool ok = true;
    const double logL = estimator_->Pass(ok);
    if (!ok || !std::isfinite(logL)) return kLikelihoodNotPositiveCode;
    // The gain belongs to the update and exclusions of the previous iteration. What this iteration
    // changes is measured by the next pass.
    d = logL - previous;
    fullStep_ = true;
    const int method = spec.MethodCode;
    // Methods 1 and 3 always take Newton steps, 2 and 4 always steepest steps. For other codes the
    // gain decides: 0.4 leads to a Newton step, while 3 or a fall in likelihood leads to a
    // steepest step.
    const bool newton = method == 1 || method == 3 || (method != 2 && method != 4 && d > 0.0 && d < 1.0);
    for (int a = 0; a < estimator_->GroupCount(); ++a) {
      NpMassEstimator::Group& group = estimator_->GetGroup(a);
      const int b = static_cast<int>(group.free.size());
      // A group with a single point left has its mass fixed at 1, so there is nothing to move.
      if (b == 0) continue;
      Matrix direction(b, 1);
      if (newton) {
        // Solving on a copy leaves the group's score products as the pass formed them.
        Matrix h(group.product);
        steps.NewtonStep(direction, group.score, h, 0.0);
      } else if (group.score.SumOfSquares() > 0.0) {
        steps.SteepestStep(direction, group.score, group.product, 1.0);
      }
      const double factor = estimator_->Update(group, direction, [this] { SetStatus(texts::kRetry, 0); });
      if (factor < 1.0) fullStep_ = false;
    }
    // Runs after every group has been updated and can remove points from any of them. An excluded
    // point never returns during the run, so the number of free masses can only fall.
    for (int a = 0; a < estimator_->GroupCount(); ++a)
      estimator_->Exclude(estimator_->GetGroup(a), minimumMass,
                          [this](int j) { SetStatus(Format(texts::kExcludingPoint, j), 0); });
    SetLogLikelihoods(logL, previous);
    previous = logL;
    ++iterations;
    SetIteration(iterations);
  }
  // Converged only by the loop's own rule: a likelihood that fell is no convergence.
  SetConverged(0.0 <= d && d <= criterion ? 1 : 0);
  return 0;
}

// Forms the sandwich covariance of all free masses, with the inverse score-product matrix on both
// sides of the stratum and PSU variation of the scores. It also fixes the parameter numbering that
// ComputeMoments and the table use.
std::int16_t NpMmlMeansModel::ComputeStandardErrors() {
  const ModelSpec& spec = *GetModelSpec();
  // The last iteration may have excluded points, so the references and free lists are renewed
  // before the parameters are counted.
  estimator_->ChooseReferences();
  bool ok = true;
  estimator_->Pass(ok);  // the score-product blocks at the final masses
  if (!ok) return kLikelihoodNotPositiveCode;
  int total = 0;
  for (int a = 0; a < estimator_->GroupCount(); ++a) {
    // Free masses are stacked group by group: groups with 3 and 4 free points get offsets 0 and 3,
    // and 7 parameters in all.
    results_[static_cast<std::size_t>(a)].offset = total;
    total += static_cast<int>(estimator_->GetGroup(a).free.size());
  }
  SetParameterCount(total);
  if (total == 0) return 0;
  CStrataSet strata;
  strata.Init(total, spec.ClusterVariable >= 0);
  Matrix h(total, total);
  const GatheredRecords& gathered = Gathered();
  const auto q = static_cast<std::size_t>(estimator_->PointCount());
  // One vector as long as θ is reused for all records. Only the block of the record's own group is
  // filled, since a record does not depend on the masses of other groups.
  std::vector<double> score(static_cast<std::size_t>(total), 0.0);
  for (int a = 0; a < estimator_->GroupCount(); ++a) {
    const NpMassEstimator::Group& group = estimator_->GetGroup(a);
    const int offset = results_[static_cast<std::size_t>(a)].offset;
    const int b = static_cast<int>(group.free.size());
    // For the same reason the matrix has blocks on the diagonal and stays 0 between groups.
    for (int i = 0; i < b; ++i)
      for (int j = 0; j < b; ++j) h.At(offset + i, offset + j) = group.product.At(i, j);
    const auto ref = static_cast<std::size_t>(group.reference);
    for (std::int64_t r = 0; r < group.rows; ++r) {
      const double* o = group.points.data() + static_cast<std::size_t>(r) * q;
      // The pass does not keep L per record, so it is formed again. The division below relies on
      // that pass having found every L positive.
      double l = 0.0;
      for (std::size_t j = 0; j < q; ++j) l += group.masses[j] * o[j];
      const double w = group.weights[static_cast<std::size_t>(r)];
      for (int i = 0; i < b; ++i)
        score[static_cast<std::size_t>(offset + i)] =
            w * (o[static_cast<std::size_t>(group.free[static_cast<std::size_t>(i)])] - o[ref]) / l;
      const auto source = static_cast<std::size_t>(group.source[static_cast<std::size_t>(r)]);
      strata.AddScore(gathered.stratum[source], gathered.psu[source], w, score.data());
    }
    // Clears this group's block before the next one, or its last record's scores would be carried
    // into all later records.
    for (int i = 0; i < b; ++i) score[static_cast<std::size_t>(offset + i)] = 0.0;
  }
  SetStatus(texts::kAccumulating, 0);
  strata.ComputeMeat(this);
  const Matrix meat(strata.GetMeatMatrix());
  SetStatus(texts::kInverting, 0);
  Matrix inverse;
  try {
    Matrix copy(h);
    inverse.Assign(copy.Inverse(true));
  } catch (const CExceptionMatrix&) {
    // Starts from a fresh copy of h, since the failed inversion may have altered the first one.
    Matrix copy(h);
    inverse.Assign(copy.GeneralizedInverse());
  }
  Matrix left;
  left.Assign(inverse.Transpose().Multiply(meat));
  Variance().Assign(left.Multiply(inverse));
  Matrix& theta = Theta();
  // Only free masses become parameters. The reference mass follows from them and is left out of θ.
  for (int a = 0; a < estimator_->GroupCount(); ++a) {
    const NpMassEstimator::Group& group = estimator_->GetGroup(a);
    const int offset = results_[static_cast<std::size_t>(a)].offset;
    for (std::size_t i = 0; i < group.free.size(); ++i)
      theta.At(offset + static_cast<int>(i), 0) = group.masses[static_cast<std::size_t>(group.free[i])];
  }
  SetDesignResults(strata.GetDegreesOfFreedom(), strata.GetPsuCount());
  return 0;
}

// The covariance of a group's non-excluded masses from that of its free masses: the
// reference carries 1 minus the others, so cov(p_r, p_j) = -Σ_i V_ij and
// var(p_r) = Σ_ij V_ij (P V P' with P the identity over a row of -1s), laid out in
// point order. The raw moments are W'p with W_ik = x_i^(k+1), their covariance W'CW.
void NpMmlMeansModel::ComputeMoments() {
  const Matrix& v = Variance();
  for (int a = 0; a < estimator_->GroupCount(); ++a) {
    const NpMassEstimator::Group& group = estimator_->GetGroup(a);
    GroupResults& out = results_[static_cast<std::size_t>(a)];
    std::vector<int> kept;
    for (int j = 0; j < estimator_->PointCount(); ++j)
      if (group.excluded[static_cast<std::size_t>(j)] == 0) kept.push_back(j);
    const int m = static_cast<int>(kept.size());
    // Position of each kept point among the free ones (-1 for the reference).
    std::vector<int> freeIndex(static_cast<std::size_t>(m), -1);
    // Free points are stored in point order, so counting the kept points other than the reference
    // reproduces their positions. With points 2, 3, 4 and 5 kept and reference 4, the entries are
    // 0, 1, -1 and 2.
    for (int i = 0, f = 0; i < m; ++i)
      if (kept[static_cast<std::size_t>(i)] != group.reference) freeIndex[static_cast<std::size_t>(i)] = f++;
    const int b = static_cast<int>(group.free.size());
    std::vector<double> columnSum(static_cast<std::size_t>(b), 0.0);
    double allSum = 0.0;
    for (int i = 0; i < b; ++i)
      for (int j = 0; j < b; ++j) {
        const double vij = v.At(out.offset + i, out.offset + j);
        columnSum[static_cast<std::size_t>(j)] += vij;
        allSum += vij;
      }
    Matrix& c = out.massCovariance;
    c = Matrix(m, m);
    // Every row of the result sums to 0, because the masses have a fixed total. With V = (4, -1;
    // -1, 2) the column sums are 3 and 1 and the total is 4, so with the reference last the rows
    // are (4, -1, -3), (-1, 2, -1) and (-3, -1, 4).
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) {
        const int fi = freeIndex[static_cast<std::size_t>(i)];
        const int fj = freeIndex[static_cast<std::size_t>(j)];
        double value = 0.0;
        if (fi >= 0 && fj >= 0) value = v.At(out.offset + fi, out.offset + fj);
        else if (fi >= 0) value = -columnSum[static_cast<std::size_t>(fi)];
        else if (fj >= 0) value = -columnSum[static_cast<std::size_t>(fj)];
        else value = allSum;
        c.At(i, j) = value;
      }
    Matrix w(m, m);
    for (int i = 0; i < m; ++i) {
      const double x = grid_[static_cast<std::size_t>(kept[static_cast<std::size_t>(i)])];
      double power = 1.0;
      // A group gets as many moments as it has kept points. Multiplying up gives the powers from 1
      // on: a point at 2 yields 2, 4, 8 and so on.
      for (int k = 0; k < m; ++k) {
        power *= x;
        w.At(i, k) = power;
      }
    }
    out.moments.assign(static_cast<std::size_t>(m), 0.0);
    for (int k = 0; k < m; ++k) {
      double sum = 0.0;
      for (int i = 0; i < m; ++i) sum += w.At(i, k) * group.masses[static_cast<std::size_t>(kept[static_cast<std::size_t>(i)])];
      out.moments[static_cast<std::size_t>(k)] = sum;
    }
    Matrix left;
    left.Assign(w.Transpose().Multiply(c));
    out.momentCovariance.Assign(left.Multiply(w));
  }
}

// Warns when an end point of the grid kept its mass although its neighbour was excluded, which
// leaves mass isolated at the edge. The second text gives that mass as a percentage, so 0.02 is
// reported as 2.
void NpMmlMeansModel::TailWarnings() {
  const int q = estimator_->PointCount();
  // With two points the neighbour of one end is the other end, so the test would not describe a
  // tail.
  if (q < 3) return;
  for (int a = 0; a < estimator_->GroupCount(); ++a) {
    const NpMassEstimator::Group& group = estimator_->GetGroup(a);
    const auto& x = group.excluded;
    if (x[0] == 0 && x[1] != 0) {
      AddWarning(Format(texts::kLowTail, a));
      AddWarning(Format(texts::kLowRisk, 100.0 * group.masses[0]));
    }
    const auto top = static_cast<std::size_t>(q - 1);
    if (x[top] == 0 && x[top - 1] != 0) {
      AddWarning(Format(texts::kHighTail, a));
      AddWarning(Format(texts::kHighRisk, 100.0 * group.masses[top]));
    }
  }
}

void NpMmlMeansModel::WriteGroupLabels(Table& table, int row, int a) {
  WriteCellKeyLabels(table, row, *GetModelSpec(), *tally_, a);
}

// Writes a heading, then a summary with one line per group, then the masses of each group and last
// its raw moments. The summary is on the subtest's reporting scale, while the point locations and
// the raw moments stay on the metric of the grid.
Table& NpMmlMeansModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  const int g = spec.ModelVariables.GetCount();
  // Without grouping variables one label column is still needed, so the figures start at column 1
  // at the earliest.
  const int first = std::max(g, 1);
  table.Reset();
  table.SetKind(5);
  for (int j = 0; j < first; ++j) table.GetColumn(j).SetKind(3);
  table.GetRow(0).SetKind(1);
  table.GetRow(0).GetCell(0)->SetText(GetTitle());
  WriteRunReport(table, 1);
  const SubtestLabel subtest = spec.FirstSubtest();
  const double scale = subtest.scale;
  const double location = subtest.location;
  table.GetRow(2).SetKind(2);
  table.GetRow(2).GetCell(0)->SetText(
      Format("Dependent Variable: %s, %s", subtest.test.c_str(), subtest.subtest.c_str()));
  table.GetRow(3).GetCell(0)->SetText(Format(texts::kLogLikelihoodRow, GetLogLikelihood(), GetIteration()));
  // A table requested before a complete run, or after FreeEstimation, ends with the heading rows,
  // since everything below reads the tally, the results and the variance matrix.
  if (estimator_ == nullptr || tally_ == nullptr || results_.size() != static_cast<std::size_t>(GroupCount()) ||
      Variance().GetRowCount() != GetParameterCount())
    return table;
  TableRow& header = table.GetRow(5);
  header.SetKind(3);
  if (g == 0) header.GetCell(0)->SetText(texts::kNoHeading);
  for (int j = 0; j < g; ++j) header.GetCell(j)->SetText(db->GetVariableDisplayName(spec.ModelVariables[j]));
  int column = first;
  for (std::string_view text : {spec.HasWeight() ? texts::kWeightedN : texts::kN, texts::kMean, texts::kSeMean,
                                texts::kVariance, texts::kSeVariance})
    header.GetCell(column++)->SetText(text);
  int row = 6;
  const int groups = GroupCount();
  for (int a = 0; a < groups; ++a, ++row) {
    WriteGroupLabels(table, row, a);
    TableRow& line = table.GetRow(row);
    const GroupResults& r = results_[static_cast<std::size_t>(a)];
    line.GetCell(first)->SetDouble(tally_->CellWeight(a));
    line.GetCell(first)->SetFormat(texts::kCountFormat);
    // A group reduced to one point has no second moment and shows its count alone.
    if (r.moments.size() < 2) continue;
    const double mean = r.moments[0];
    line.GetCell(first + 1)->SetDouble(mean * scale + location);
    line.GetCell(first + 2)->SetDouble(std::sqrt(r.momentCovariance.At(0, 0)) * scale);
    // The second moment is about 0, so the squared mean is taken off first. Moments 0.5 and 1.25
    // give a variance of 1, which a scale of 50 turns into 2500; the location cancels out.
    line.GetCell(first + 3)->SetDouble((r.moments[1] - mean * mean) * scale * scale);
    line.GetCell(first + 4)->SetDouble(std::sqrt(r.momentCovariance.At(1, 1)) * scale * scale);
  }
  const Matrix& v = Variance();
  for (int a = 0; a < groups; ++a) {
    const NpMassEstimator::Group& group = estimator_->GetGroup(a);
    const GroupResults& r = results_[static_cast<std::size_t>(a)];
    WriteGroupLabels(table, row++, a);
    TableRow& heads = table.GetRow(row++);
    heads.SetKind(3);
    int c = 0;
    for (std::string_view text : {texts::kLocation, texts::kRelativeFrequency, texts::kSe1, texts::kSe2})
      heads.GetCell(c++)->SetText(text);
    // Two counters are needed because the matrices differ in size: kept indexes the group's mass
    // covariance, which includes the reference, and freeIndex indexes the variance matrix, which
    // does not. Both skip excluded points.
    int kept = 0, freeIndex = 0;
    for (int j = 0; j < estimator_->PointCount(); ++j, ++row) {
      TableRow& line = table.GetRow(row);
      line.GetCell(0)->SetDouble(grid_[static_cast<std::size_t>(j)]);
      line.GetCell(1)->SetDouble(group.masses[static_cast<std::size_t>(j)]);
      line.GetCell(1)->SetFormat(texts::kMassFormat);
      if (group.excluded[static_cast<std::size_t>(j)] != 0) {
        line.GetCell(2)->SetText(texts::kDropped);
        line.GetCell(3)->SetText(texts::kDropped);
        continue;
      }
      // The reference has no parameter and hence no entry in the variance matrix, so the first
      // error column shows a text. The second column still gives its error, derived from the other
      // masses.
      if (j == group.reference) {
        line.GetCell(2)->SetText(texts::kConstraint);
      } else {
        const int p = r.offset + freeIndex++;
        line.GetCell(2)->SetDouble(std::sqrt(v.At(p, p)));
        line.GetCell(2)->SetFormat(texts::kErrorFormat);
      }
      line.GetCell(3)->SetDouble(std::sqrt(r.massCovariance.At(kept, kept)));
      line.GetCell(3)->SetFormat(texts::kErrorFormat);
      ++kept;
    }
  }
  ++row;  // one empty row
  for (int a = 0; a < groups; ++a) {
    const GroupResults& r = results_[static_cast<std::size_t>(a)];
    WriteGroupLabels(table, row++, a);
    TableRow& heads = table.GetRow(row++);
    heads.SetKind(3);
    int c = 0;
    for (std::string_view text : {texts::kMoment, texts::kEstimate, texts::kStandardError}) heads.GetCell(c++)->SetText(text);
    for (std::size_t k = 0; k < r.moments.size(); ++k, ++row) {
      TableRow& line = table.GetRow(row);
      line.GetCell(0)->SetDouble(static_cast<double>(k + 1));
      line.GetCell(0)->SetFormat(texts::kOrderFormat);
      line.GetCell(1)->SetDouble(r.moments[k]);
      line.GetCell(1)->SetFormat(texts::kErrorFormat);
      const double variance = r.momentCovariance.At(static_cast<int>(k), static_cast<int>(k));
      // Rounding in the matrix products can leave a variance slightly below 0, which is shown as
      // an error of 0 rather than NaN.
      line.GetCell(2)->SetDouble(variance > 0.0 ? std::sqrt(variance) : 0.0);
      line.GetCell(2)->SetFormat(texts::kErrorFormat);
    }
  }
  return table;
}

}  // namespace qv
