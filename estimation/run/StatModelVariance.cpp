// The statistical procedure base after the loop: Taylor-series variance, t and Wald
// tests, the run report and the shared tables.

#include <algorithm>
#include <cmath>
#include <ctime>

#include "data/database/EADDatabase.h"
#include "estimation/run/DesignRecords.h"
#include "estimation/run/StatModel.h"
#include "estimation/spec/ChartCellTable.h"
#include "numerics/BetaDistribution.h"
#include "numerics/Exceptions.h"
#include "numerics/NormalDistribution.h"
#include "numerics/NumberFormat.h"
#include "numerics/TestStatistic.h"

namespace qv {

namespace msg = statmodel_messages;

namespace {

// The number of chunks evaluated between two hand-overs to the stratum set: enough to
// keep every thread busy, few enough that the kept scores stay small.
constexpr std::int64_t kChunksPerBatch = 64;

// strftime returns 0 when the text does not fit the buffer, and building the string from that
// count gives an empty string instead of reading unspecified bytes. localtime_r fills the caller's
// own struct, so threads do not share a result.
std::string FormatCompletionTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[128];
  const std::size_t n = std::strftime(buffer, sizeof buffer, msg::kTimeFormat, &local);
  return std::string(buffer, n);
}

std::string FormatG(double x) { return FormatDouble("%g", x, "%g"); }

// A test that cannot be computed is warned about once per run, however often the
// report that runs it is written.
void AddWaldWarningOnce(qvBaseModel& model) {
  // The search is by substring in the accumulated warning text, so that text itself is the record
  // of what was already said and no separate flag has to be reset.
  if (model.GetWarnings().find(msg::kWaldFailed) == std::string::npos) model.AddWarning(msg::kWaldFailed);
}

// Replaces the one "%s" or "%d" of a message with the given text.
std::string Fill(std::string_view format, std::string_view value) {
  // Replaces the first '%' and the one character after it, whatever that is. A message with
  // several placeholders is therefore filled left to right by repeated calls, and a value that
  // itself contains '%' would be hit by the next call. A format without '%', or with its first '%'
  // at the very end, comes back unchanged.
  std::string out(format);
  const std::size_t at = out.find('%');
  if (at != std::string::npos && at + 1 < out.size()) out.replace(at, 2, value);
  return out;
}

}  // namespace

// Builds the sandwich variance A'MA, where A is the inverse of hessianSum_ and M the design-based
// meat gathered by the stratum set. The gathered records, theta_ and hessianSum_ must be in place
// first. On a non-zero return this method has not assigned variance_, designDf_ or psuCount_, so
// the caller must check the code before using them.
std::int16_t StatModel::RobustVariance() {
  const int n = theta_.GetRowCount();
  CStrataSet strata;
  const bool hasCluster = spec_->ClusterVariable >= 0;
  strata.Init(n, hasCluster);
  mergeScoreRuns_ = hasCluster;
  const std::int64_t rows = gathered_.rowCount;
  // Rounds up, so a last, partly filled chunk is still counted; with no rows there are no chunks
  // and the loop is skipped.
  const std::int64_t chunks = (rows + kRecordsPerChunk - 1) / kRecordsPerChunk;
  std::vector<ChunkSums> sums;
  for (std::int64_t batch = 0; batch < chunks; batch += kChunksPerBatch) {
    // The last batch may be short: 150 chunks are evaluated as 64, 64 and 22.
    const std::int64_t count = std::min(kChunksPerBatch, chunks - batch);
    // A record that cannot be read fails the variance: sums of part of the records
    // would give a variance that looks right and is not.
    const std::int16_t rc = EvaluateChunks(batch, count, PassKind::kVariance, sums);
    if (rc != 0) return rc;
    // The runs reach the stratum set in record order, each summed inside its own chunk,
    // so the meat does not depend on how the chunks were spread over threads.
    for (std::int64_t c = 0; c < count; ++c) {
      // scoreRuns_ is indexed by position within the batch, not by the overall chunk number, so
      // each batch must be handed over before the next one is evaluated.
      const ScoreRuns& runs = scoreRuns_[static_cast<std::size_t>(c)];
      for (std::size_t k = 0; k < runs.count.size(); ++k) {
        // Stratum and PSU are read from the first row of the run and applied to the whole run, so
        // a run must not cross a stratum or PSU boundary.
        const auto r = static_cast<std::size_t>(runs.firstRow[k]);
        // The score sums lie in one flat array with n values per run: with n = 3, run 2 starts at
        // element 6.
        strata.AddScores(gathered_.stratum[r], gathered_.psu[r], runs.weight[k],
                         runs.sums.data() + k * static_cast<std::size_t>(n), runs.count[k]);
      }
    }
  }
  // Swapping with an empty vector gives the memory back here; clear() would keep the capacity.
  std::vector<ScoreRuns>().swap(scoreRuns_);
  // The meat must be computed after the last AddScores and before GetMeatMatrix is read.
  strata.ComputeMeat(this);
  Matrix meat(strata.GetMeatMatrix());
  Matrix h(hessianSum_);
  Matrix a;
  // The inverse enters the product twice, so the sign of the Hessian cancels. With one parameter,
  // a Hessian of -4 and a meat of 8, A is -0.25 and the variance is -0.25 * 8 * -0.25 = 0.5.
  a.Assign(h.Inverse(true));
  Matrix am;
  am.Assign(a.Transpose().Multiply(meat));
  variance_.Assign(am.Multiply(a));
  designDf_ = strata.GetDegreesOfFreedom();
  psuCount_ = strata.GetPsuCount();
  return 0;
}

// ---------------------------------------------------------------------------------
// t tests

std::string StatModel::NewParameterLabel(int i) { return Fill(msg::kParameterLabel, std::to_string(i)); }

std::string StatModel::GetParameterName(int i) { return NewParameterLabel(i); }

void StatModel::TestAgainstValue(TestStatistic& record, double value, double valueStdErr, double valueDf, int kind) {
  TestEstimateAgainstValue(record, theta_, variance_, value, valueStdErr, valueDf, kind);
}

// Tests the estimate at record.firstIndex, which the caller must have set, against an outside
// value. Taking the estimates and covariance as arguments lets the same arithmetic serve numbers
// other than theta_ and variance_.
void StatModel::TestEstimateAgainstValue(TestStatistic& record, const Matrix& estimates, const Matrix& covariance,
                                         double value, double valueStdErr, double valueDf, int kind) {
  const int i = record.firstIndex;
  record.kind = kind;
  record.firstValue = estimates.At(i, 0);
  record.secondValue = value;
  record.difference = record.firstValue - value;
  // The two variances are added without a covariance term, which treats the value as independent
  // of the estimate. A valueStdErr of 3 and a variance of 16 give 5; a fixed constant is passed
  // with a standard error of 0.
  record.standardError = std::sqrt(valueStdErr * valueStdErr + covariance.At(i, i));
  record.degreesOfFreedom = GetTestDegreesOfFreedom(i, i);
  if (kind == 0) record.degreesOfFreedom += valueDf;
  record.statistic = record.difference / record.standardError;
  record.firstName = NewParameterLabel(i);
  // The p-value is asked for last, once kind, statistic and degrees of freedom are all in the
  // record.
  record.PValue();
}

void StatModel::TestDifference(TestStatistic& record) { TestEstimateDifference(record, theta_, variance_); }

// Both indexes must be set beforehand and must differ: with equal ones the difference and the
// standard error are both 0 and the statistic is not a number.
void StatModel::TestEstimateDifference(TestStatistic& record, const Matrix& estimates, const Matrix& covariance) {
  const int i = record.firstIndex;
  const int j = record.secondIndex;
  record.firstValue = estimates.At(i, 0);
  record.secondValue = estimates.At(j, 0);
  record.difference = record.firstValue - record.secondValue;
  record.degreesOfFreedom = GetTestDegreesOfFreedom(i, j);
  // Both estimates come from the same fit, so their covariance has to be taken off: variances 4
  // and 9 with covariance 2 give sqrt(4 + 9 - 4) = 3.
  record.standardError = std::sqrt(covariance.At(i, i) + covariance.At(j, j) - 2.0 * covariance.At(i, j));
  record.statistic = record.difference / record.standardError;
  // Doubling the tail makes the test two-sided.
  record.pValue = 2.0 * TailT(record.statistic, record.degreesOfFreedom);
  record.firstName = NewParameterLabel(i);
  record.secondName = NewParameterLabel(j);
}

// ---------------------------------------------------------------------------------
// Wald tests

int StatModel::GetModelDf() const { return spec_->NoConstant == 0 ? n_ - 1 : n_; }

// Computes the quadratic form b'V^-1 b. For a single parameter this is the squared t: b = 3 with
// variance 4 gives 2.25.
double StatModel::WaldStatistic(const Matrix& b, const Matrix& vb) {
  Matrix v(vb);
  Matrix inverse;
  try {
    inverse.Assign(v.Inverse(true));
  } catch (const CExceptionMatrix&) {
    // When the ordinary inverse fails, the generalized inverse starts afresh from vb and not from
    // the matrix of the failed attempt. Other exceptions pass through to the caller.
    Matrix again(vb);
    inverse.Assign(again.GeneralizedInverse());
  }
  const int k = b.GetRowCount();
  double w = 0.0;
  for (int i = 0; i < k; ++i) {
    for (int j = 0; j < k; ++j) w += b.At(i, 0) * inverse.At(i, j) * b.At(j, 0);
  }
  return w;
}

// Tests jointly that the parameters other than the constant are zero. Failure is reported by p =
// -1, not by an exception, so that a report can still be written; f may then hold a leftover
// value, so callers must look at p first.
void StatModel::AdjustedWaldTest(double& f, double& p, double& numeratorDf, double& denominatorDf) {
  const double d = GetDegreesOfFreedom();
  f = 0.0;
  p = -1.0;
  try {
    // With the constant as the sole parameter nothing would be left after skipping it, so the
    // constant itself is tested, using F = t squared on 1 and d degrees of freedom.
    if (n_ == 1 && spec_->NoConstant == 0) {
      const double t = theta_.At(0, 0) / std::sqrt(variance_.At(0, 0));
      f = t * t;
      numeratorDf = 1.0;
      denominatorDf = d;
    } else {
      // When the model has a constant it is taken to be parameter 0, and the copied vector and
      // matrix start one place later.
      const int skip = spec_->NoConstant == 0 ? 1 : 0;
      const int k = n_ - skip;
      Matrix b(k, 1);
      Matrix vb(k, k);
      for (int i = 0; i < k; ++i) {
        b.At(i, 0) = theta_.At(i + skip, 0);
        for (int j = 0; j < k; ++j) vb.At(i, j) = variance_.At(i + skip, j + skip);
      }
      const double w = WaldStatistic(b, vb);
      const double q = GetModelDf();
      denominatorDf = d - q + 1.0;
      numeratorDf = q;
      // Scales the Wald statistic to an F for a variance estimated on d degrees of freedom: d =
      // 20, q = 3 and W = 12 give 18 * 12 / 60 = 3.6 on 3 and 18.
      f = (d - q + 1.0) * w / (d * q);
    }
    // An F on no denominator degrees of freedom means nothing; it is not reported.
    if (!(denominatorDf > 0.0) || !(numeratorDf > 0.0) || !std::isfinite(f)) throw QvException(msg::kWaldFailed);
    p = FDistUpperTail(numeratorDf, denominatorDf, f);
  } catch (const std::exception&) {
    p = -1.0;
    AddWaldWarningOnce(*this);
  }
}

// The same adjusted F as AdjustedWaldTest, for a chosen set of parameters, with their number k as
// the numerator degrees of freedom. The indexes should be distinct, because a repeated one puts
// equal rows in vb while k counts it twice. Failure again shows as p = -1.
void StatModel::WaldTestForParameters(const std::vector<int>& indexes, double& denominatorDf, double& f, double& p) {
  const double d = GetDegreesOfFreedom();
  const int k = static_cast<int>(indexes.size());
  f = 0.0;
  p = -1.0;
  denominatorDf = d - k + 1.0;
  try {
    // An empty list is turned away before k is used as a divisor below; the negated comparison
    // also rejects a NaN.
    if (k == 0 || !(denominatorDf > 0.0)) throw QvException(msg::kWaldFailed);
    Matrix b(k, 1);
    Matrix vb(k, k);
    for (int i = 0; i < k; ++i) {
      const int a = indexes[static_cast<std::size_t>(i)];
      if (a < 0 || a >= n_) throw QvException(msg::kWaldFailed);
      b.At(i, 0) = theta_.At(a, 0);
      for (int j = 0; j < k; ++j) vb.At(i, j) = variance_.At(a, indexes[static_cast<std::size_t>(j)]);
    }
    const double w = WaldStatistic(b, vb);
    f = (d - k + 1.0) * w / (d * k);
    if (!std::isfinite(f)) throw QvException(msg::kWaldFailed);
    p = FDistUpperTail(k, denominatorDf, f);
  } catch (const std::exception&) {
    p = -1.0;
    AddWaldWarningOnce(*this);
  }
}

// ---------------------------------------------------------------------------------
// Report and tables

Table& StatModel::WriteRunReport(Table& table, int row) {
  // The Wald test runs first: a test that cannot be computed adds a warning, and the
  // warnings line below must know of it.
  double f = 0.0;
  double p = 0.0;
  double df1 = 0.0;
  double df2 = 0.0;
  if (adjustedWald_ != 0) AdjustedWaldTest(f, p, df1, df2);
  std::string text = Fill(msg::kRunCompleted, FormatCompletionTime(GetCompletionTime()));
  if (HasWarnings()) text += msg::kWarningsIssued;
  if (converged_ == 0) {
    // A run that stopped short of the iteration limit is called aborted if stop_ is 0; with a
    // non-zero stop_ nothing is added. At the limit it is reported as not converged.
    if (iteration_ < spec_->MaxIterations) {
      if (stop_ == 0) text += msg::kAbortedRun;
    } else {
      text += msg::kNotConverged;
    }
  }
  text += msg::kSelection;
  const std::string& selection = spec_->SelectionText;
  // rfind with position 0 is a prefix test, so any selection text beginning with that phrase is
  // reported as using all records.
  if (selection.empty() || selection.rfind(msg::kSelectionAlways, 0) == 0) {
    text += msg::kSelectionAll;
  } else {
    text += selection;
  }
  text += Fill(msg::kObservations, std::to_string(recordCount_));
  const CEADDatabase* db = spec_->GetDatabase();
  // Without a database the name is empty, and the line that uses it is still written.
  auto display = [&](int index) { return db != nullptr ? db->GetVariableDisplayName(index) : std::string(); };
  if (spec_->StrataVariable >= 0) text += Fill(msg::kStrataVariable, display(spec_->StrataVariable));
  if (spec_->ClusterVariable >= 0) text += Fill(msg::kClusterVariable, display(spec_->ClusterVariable));
  if (spec_->HasWeight()) text += Fill(msg::kWeightVariable, display(spec_->WeightVariable));
  if (estimationDone_ != 0) {
    // This message takes two values: the first call fills in the iteration count, the second the
    // log-likelihood.
    std::string line = Fill(msg::kIterations, std::to_string(iteration_));
    text += Fill(line, FormatG(ReportedLogLikelihood()));
  }
  if (adjustedWald_ != 0) {
    const double d = GetDegreesOfFreedom();
    // This note is separate from the failure of the test. With d = 10 and 10 parameters including
    // a constant it appears, yet the F still has 10 - 9 + 1 = 2 denominator degrees of freedom and
    // can be printed.
    if (d - n_ < 1.0) text += Fill(msg::kMoreParameters, std::to_string(static_cast<int>(d)));
    if (p < 0.0) {
      // No F is printed for a test that could not be computed.
      text += msg::kAdjustedWaldHeading;
      text += msg::kWaldFailed;
    } else {
      std::string line(msg::kAdjustedWald);
      // Each pass fills the first placeholder still open, so the order of this list must match the
      // order in the message.
      for (double x : {df1, df2, f, p}) line = Fill(line, FormatG(x));
      text += line;
    }
  }
  table.GetRow(row).GetCell(0)->SetText(text);
  table.GetRow(row).SetKind(2);
  return table;
}

// Lays out the title in row 0, the run report in row 1 and the parameter labels below. The result
// refers to the shared table_, so a later call here or to GetCommandResult overwrites it.
Table& StatModel::BuildEstimatesTable() {
  table_.Reset();
  table_.SetKind(5);
  table_.GetRow(0).GetCell(0)->SetText(GetTitle());
  table_.GetRow(0).SetKind(3);
  WriteRunReport(table_, 1);
  table_.GetRow(1).SetKind(2);
  for (int i = 0; i < n_; ++i) {
    const std::string name = GetParameterName(i);
    // Each parameter takes two rows, estimate then standard error: parameter 0 has rows 2 and 3,
    // parameter 1 rows 4 and 5.
    table_.GetRow(2 + 2 * i).GetCell(0)->SetText(name);
    table_.GetRow(3 + 2 * i).GetCell(0)->SetText(Fill(msg::kStdErrLabel, name));
  }
  return table_;
}

// The shared table is cleared before the id is looked at, so a reference kept from an earlier call
// loses its content even when the id is passed on to the base class.
Table& StatModel::GetCommandResult(int id) {
  table_.Reset();
  switch (id) {
    case statmodel_commands::kViewWarnings: {
      table_.GetRow(0).SetKind(1);
      table_.GetRow(0).GetCell(0)->SetText(msg::kViewWarnings);
      table_.GetRow(1).SetKind(3);
      table_.GetRow(1).GetCell(0)->SetText(GetTitle());
      table_.GetRow(2).SetKind(2);
      std::string text = Fill(msg::kRunCompleted, FormatCompletionTime(GetCompletionTime()));
      const std::string warnings = GetWarnings();
      text += warnings.empty() ? std::string(msg::kNoWarnings) : warnings;
      table_.GetRow(2).GetCell(0)->SetText(text);
      return table_;
    }
    case statmodel_commands::kVariablesUsed: {
      table_.SetKind(5);
      table_.GetRow(0).SetKind(1);
      table_.GetRow(0).GetCell(0)->SetText(msg::kVariablesUsed);
      table_.GetRow(1).SetKind(3);
      table_.GetRow(1).GetCell(0)->SetText(msg::kName);
      table_.GetRow(1).GetCell(1)->SetText(msg::kLabel);
      const CEADDatabase* db = spec_->GetDatabase();
      int row = 2;
      // The row counter runs on across both lists: three model variables fill rows 2 to 4 and the
      // first by-variable goes to row 5. A variable in both lists is shown twice.
      for (const IndexList* list : {&spec_->ModelVariables, &spec_->ByVariables}) {
        for (int k = 0; k < list->GetCount(); ++k, ++row) {
          const int v = list->GetAt(k);
          table_.GetRow(row).GetCell(0)->SetText(db != nullptr ? db->GetVariableName(v) : std::string());
          table_.GetRow(row).GetCell(1)->SetText(db != nullptr ? db->GetVariableDisplayName(v) : std::string());
        }
      }
      return table_;
    }
    case statmodel_commands::kVarianceMatrix: {
      table_.SetKind(5);
      table_.GetRow(0).GetCell(0)->SetText(msg::kVarianceTitle);
      table_.GetRow(0).SetKind(3);
      const int k = variance_.GetRowCount();
      // Names fill row 0 and column 0, so element (i, j) sits at cell (i + 1, j + 1). Row names
      // are written from the column count, which relies on the matrix being square.
      for (int j = 0; j < variance_.GetColumnCount(); ++j) {
        const std::string name = GetParameterName(j);
        table_.GetRow(0).GetCell(j + 1)->SetText(name);
        table_.GetRow(j + 1).GetCell(0)->SetText(name);
      }
      table_.GetColumn(0).SetKind(3);
      for (int i = 0; i < k; ++i) {
        for (int j = 0; j < variance_.GetColumnCount(); ++j) {
          TableCell* cell = table_.GetRow(i + 1).GetCell(j + 1);
          cell->SetDouble(variance_.At(i, j));
          cell->SetFormat(msg::kVarianceFormat);
        }
      }
      return table_;
    }
    default:
      return qvBaseModel::GetCommandResult(id);
  }
}

// Writes estimate and standard error in pairs, each followed by a space and with no line end,
// which is left to the caller.
void StatModel::WriteEstimates(std::ostream& out) {
  for (int i = 0; i < n_; ++i) {
    out << FormatDouble(msg::kEstimateField, theta_.At(i, 0)) << ' ';
    out << FormatDouble(msg::kEstimateField, std::sqrt(variance_.At(i, i))) << ' ';
  }
}

// Writes as many fields as WriteEstimates, two per parameter, so that a failed fit keeps the
// columns of the output aligned.
void StatModel::WriteMissingEstimates(std::ostream& out) {
  const std::string missing = FormatDouble(msg::kEstimateField, msg::kMissingEstimate);
  for (int i = 0; i < n_; ++i) out << missing << ' ' << missing << ' ';
}

// Returns a new one-dimensional chart owned by the caller. The category count must be set before
// AllocateCells, and the cells must exist before they are filled.
std::unique_ptr<ChartCellTable> StatModel::GetChartTable() {
  auto chart = std::make_unique<ChartCellTable>(1);
  ChartDimension& dimension = chart->GetDimension(0);
  const int terms = spec_->TermCount;
  dimension.SetName(msg::kParameters);
  dimension.SetCategoryCount(terms);
  for (int i = 0; i < terms; ++i) dimension.SetCategoryLabel(i, NewParameterLabel(i));
  chart->AllocateCells();
  // Stops at the shorter of the two counts: with 5 terms and 4 parameters the fifth category keeps
  // its label but gets no value. The address of i serves as the one-element index list of a chart
  // with a single dimension.
  for (int i = 0; i < terms && i < n_; ++i) chart->SetCell(&i, 1, theta_.At(i, 0), std::sqrt(variance_.At(i, i)));
  chart->SetDependentLabel(msg::kParameters);
  chart->SetTitle(spec_->GetLongName());
  return chart;
}

}  // namespace qv
