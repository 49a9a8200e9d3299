/*
 * Computes group means for several plausible values by running a robust descriptives procedure
 * inside this one and pooling what it returns. Run chooses between one joint inner run and one run
 * per plausible value, maps each inner group to the first run's group order, and collects means
 * and covariances before combining them. The group tally, the design counter and the specification
 * of the first inner run are taken over, because labels, tables, the chart and pairwise tests read
 * them long after Run has ended. PrepareSpecification has to set the plausible value count before
 * Run, which refuses a count below two.
 */
#include "procedures/pv/PvMeansModel.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "estimation/spec/ChartCellTable.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "numerics/NumberFormat.h"
#include "numerics/Table.h"
#include "procedures/common/ProcedureTables.h"
#include "procedures/design/RobustDescriptivesModel.h"
#include "procedures/pv/PlausibleValueCombination.h"

namespace qv {

namespace texts = pv_means_texts;

namespace {

// Only the first "%d" is replaced, so a form such as "Dependent Plaus. Value %d: %s" keeps its
// "%s" for a later FillText.
std::string FillInt(std::string_view form, int value) {
  std::string out(form);
  const std::size_t at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(value));
  return out;
}

// The group of the first run that an inner run's group g is; -1 when there is none.
int MatchGroup(Varcoder& tally, const RobustDescriptivesModel& inner, int g) {
  // Without classification variables there is no key to look up: the whole sample is group 0, and
  // a further group could not belong to anything.
  if (tally.KeyLength() == 0) return g == 0 ? 0 : -1;
  const double* key = inner.GetGroupKey(g);
  return key != nullptr ? tally.FindCell(key) : -1;
}

}  // namespace

PvMeansModel::PvMeansModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : StatModel(std::move(spec), status) {
  AddCommand(texts::kTTestsCommand, texts::kTTests);
  AddCommand(texts::kLineChartCommand, texts::kLineChart);
  AddCommand(texts::kBarChartCommand, texts::kBarChart);
  ModelSpec* s = GetModelSpec();
  if (s != nullptr) {
    s->TypeCode = texts::kTypeCode;
    s->SetLongName(texts::kLongName);
    s->SetShortName(texts::kShortName);
  }
  SetStop(1);
}

PvMeansModel::~PvMeansModel() = default;

void PvMeansModel::GetParamInputSpec(ParamInputSpec& launch) {
  launch.IndependentList = 0x0D;
  launch.DependentList = 0x10D;
  launch.DesignLists = 0x1;
  launch.ConstantOption = 0;
  launch.CutScores = 0;
  launch.OptimizationSettings = 0;
  launch.StartValuesButton = 0;
  launch.ByList = 0;
  launch.ReplicateList = 0;
  launch.TooFewCasesChoice = 0;
}

void PvMeansModel::PrepareSpecification() {
  ModelSpec& spec = *GetModelSpec();
  spec.TypeCode = texts::kTypeCode;
  // The first DependentCount entries of the variable list are the plausible values and the rest
  // are the classification variables; the other methods index the list by this count.
  plausibleValueCount_ = spec.DependentCount;
  // The parameters are the groups, known once the first plausible value has run.
  spec.TermCount = 0;
}

std::int16_t PvMeansModel::InitEstimation() {
  const std::int16_t r = StatModel::InitEstimation();
  // The lower bound of 0 keeps a negative count from turning into a huge unsigned size.
  pvEstimates_.assign(static_cast<std::size_t>(std::max(plausibleValueCount_, 0)), Matrix());
  averageCovariance_ = Matrix();
  firstVariance_ = Matrix();
  between_ = Matrix();
  return r;
}

void PvMeansModel::FreeEstimation() {
  pvEstimates_.clear();
  // The design counter reads the tally and the first specification, so it is released before both
  // of them.
  cellStatistics_.reset();
  groupTally_.reset();
  firstSpec_.reset();
  averageCovariance_ = Matrix();
  firstVariance_ = Matrix();
  between_ = Matrix();
  StatModel::FreeEstimation();
}

std::int16_t PvMeansModel::Run() {
  MarkRunStarted();
  SetConverged(0);
  try {
    ModelSpec* spec = GetModelSpec();
    if (spec == nullptr || spec->GetDatabase() == nullptr) return Fail(2, procedure_messages::kNoSpecification);
    // Results of an earlier run are dropped first; InitEstimation then makes one empty matrix per
    // plausible value, which the loop below fills by index.
    FreeEstimation();
    InitEstimation();
    const int m = plausibleValueCount_;
    if (m < 2 || spec->ModelVariables.GetCount() < m) {
      return Fail(2, plausible_value_texts::kTooFewPlausibleValues);
    }
    int groups = 0;
    // When no record has some plausible values but lacks others, every plausible value's
    // run reads the same records with the same design: one inner run with all of them as
    // its analysis variables gathers the records once and gives each plausible value's
    // group means, the first one's variance and each one's covariance, the same numbers
    // the runs one by one give. Otherwise one inner run per plausible value.
    const bool together = PlausibleValuesShareRecords(*spec, m);
    const int runs = together ? 1 : m;
    // k is the number of analysis variables per inner run, so runs * k is m either way: with five
    // plausible values, one run of five or five runs of one.
    const int k = together ? m : 1;
    for (int run = 0; run < runs; ++run) {
      auto inner = std::make_unique<RobustDescriptivesModel>(
          together ? MakeAllPlausibleValuesSpec(*spec, m) : MakePlausibleValueSpec(*spec, m, run), &GetStatusBlock());
      SetStatus(FillInt(texts::kProcessing, run), 0);
      const std::int16_t r = inner->Run();
      // A nonzero code without an abort code is a failure even if the inner run did not flag
      // itself as failed. A nonzero code with an abort code is a cancellation, handled by the next
      // check without marking this run failed.
      if (inner->IsFailed() || (r != 0 && GetAbortCode() == 0)) {
        // The inner run left its message as the shared status; this run ends with it.
        SetFailed(1);
        return Finish(r != 0 ? r : 2);
      }
      if (r != 0 || GetAbortCode() != 0) return Finish(2);

      Matrix q;
      inner->GetEstimates(q);
      Matrix s;
      Matrix innerVariance;
      if (run == 0) {
        // The design counter reads the tally and the specification of this run: both are
        // kept for the t-tests after the inner procedure is gone.
        cellStatistics_ = inner->TakeCellStatistics();
        groupTally_ = inner->TakeGroupTally();
        if (groupTally_ == nullptr) return Fail(2, procedure_messages::kNoMessage);
        groups = groupTally_->CellCount();
        // The variance can come only from this run, since MakePlausibleValueSpec sets SkipVariance
        // for the later ones.
        inner->GetVarianceMatrix(innerVariance);
        SetRecordCount(inner->GetRecordCount());
        SetDesignResults(inner->GetDesignDf(), inner->GetPsuCount());
        // The outer specification takes over which records were used and the selection text, so it
        // describes the sample of the first inner run.
        spec->ValidMarks = inner->GetModelSpec()->ValidMarks;
        spec->SelectionText = inner->GetModelSpec()->SelectionText;
        averageCovariance_ = Matrix(groups, groups);
        firstVariance_ = Matrix(groups, groups);
      } else {
        // Later runs skip their variance, so the covariance is requested explicitly before it is
        // read.
        inner->ComputeCovariance();
      }
      inner->GetCovariance(s);
      // Groups are matched by their key values, never by position.
      if (inner->GetGroupCount() != groups) {
        return Fail(2, FillInt(plausible_value_texts::kGroupMismatch, run));
      }
      // Entry c is the position in the first run's order of this run's group c. Equal group counts
      // together with a match for every key leave no group of the first run without an estimate.
      std::vector<int> at(static_cast<std::size_t>(groups));
      for (int c = 0; c < groups; ++c) {
        at[static_cast<std::size_t>(c)] = MatchGroup(*groupTally_, *inner, c);
        if (at[static_cast<std::size_t>(c)] < 0) return Fail(2, FillInt(plausible_value_texts::kGroupMismatch, run));
      }
      // Value j of the inner run (parameter a k + j of its group a) is plausible value
      // run + j.
      for (int j = 0; j < k; ++j) {
        Matrix& mine = pvEstimates_[static_cast<std::size_t>(run + j)];
        mine = Matrix(groups, 1);
        for (int a = 0; a < groups; ++a) {
          const int pa = at[static_cast<std::size_t>(a)];
          // Inner parameters are ordered by group and then by analysis variable. In a joint run
          // with k = 5, group a = 2 and plausible value j = 3 sit at 2 * 5 + 3 = 13. In single
          // runs k is 1 and j is 0, so the index is simply a.
          mine.At(pa, 0) = q.At(a * k + j, 0);
          for (int b = 0; b < groups; ++b) {
            const int pb = at[static_cast<std::size_t>(b)];
            // Only entries with the same j in row and column are read, so covariances between
            // different plausible values stay out of the sum.
            averageCovariance_.At(pa, pb) += s.At(a * k + j, b * k + j);
            if (run == 0 && j == 0) firstVariance_.At(pa, pb) = innerVariance.At(a * k, b * k);
          }
        }
      }
      // The specification is taken last, because the marks and the selection text were still read
      // through the inner model above.
      if (run == 0) firstSpec_ = inner->TakeSpec();
    }
    if (GetAbortCode() != 0) return Finish(2);

    SetParameterCount(groups);
    Matrix mean;
    Matrix variance;
    CombinePlausibleValues(pvEstimates_, firstVariance_, mean, between_, variance);
    Theta().Assign(mean);
    Variance().Assign(variance);
    // Each plausible value has added its covariance exactly once, in a joint run as well as in
    // single ones, so dividing by m gives the average.
    for (int a = 0; a < groups; ++a) {
      for (int b = 0; b < groups; ++b) averageCovariance_.At(a, b) /= m;
    }
    SetStop(1);
    return Finish(0);
  } catch (const std::exception& e) {
    std::string_view message = e.what();
    if (message.size() > 255) message = message.substr(0, 255);
    return Fail(2, message);
  }
}

int PvMeansModel::ClassificationCount() const {
  const ModelSpec* spec = GetModelSpec();
  // Seven listed variables with five plausible values leave two classification variables.
  return spec != nullptr ? std::max(spec->ModelVariables.GetCount() - plausibleValueCount_, 0) : 0;
}

std::string PvMeansModel::VariableDisplayName(int listPosition) const {
  const ModelSpec& spec = *GetModelSpec();
  const CEADDatabase* db = spec.GetDatabase();
  if (db == nullptr || listPosition < 0 || listPosition >= spec.ModelVariables.GetCount()) return {};
  return db->GetVariableDisplayName(spec.ModelVariables.GetAt(listPosition));
}

std::string PvMeansModel::GroupValueText(int p, int i) const {
  const ModelSpec& spec = *GetModelSpec();
  CEADDatabase* db = spec.GetDatabase();
  if (db == nullptr || groupTally_ == nullptr) return {};
  // GetCellKey fills the whole key, not just value i, so the buffer has the full key length, and
  // at least one element so that data() points to real storage.
  std::vector<double> key(static_cast<std::size_t>(std::max(groupTally_->KeyLength(), 1)));
  groupTally_->GetCellKey(p, key.data());
  return db->FormatValue(spec.ModelVariables.GetAt(plausibleValueCount_ + i), key[static_cast<std::size_t>(i)]);
}

std::string PvMeansModel::NewParameterLabel(int p) {
  std::string label;
  // Two classification variables A and B give a label like "A=1, B=2, Mean of Y", where Y is the
  // first plausible value's name. The text is cut at kMaxLabelLength.
  for (int i = 0; i < ClassificationCount(); ++i) {
    label += VariableDisplayName(plausibleValueCount_ + i);
    label += "=";
    label += GroupValueText(p, i);
    label += ", ";
  }
  label += texts::kMeanOf;
  label += VariableDisplayName(0);
  if (label.size() > kMaxLabelLength) label.resize(kMaxLabelLength);
  return label;
}

double PvMeansModel::GetTestDegreesOfFreedom(int i, int j) const {
  // Until a run has handed over its design counter there is nothing to count pairs with, and the
  // overall degrees of freedom serve instead.
  if (cellStatistics_ == nullptr) return GetDegreesOfFreedom();
  return static_cast<double>(cellStatistics_->GetPairDf(i, j));
}

Table& PvMeansModel::GetResultTable() {
  Table& table = StatModel::GetResultTable();
  int row = BeginResultTable(*this, table);
  std::string description;
  for (int v = 0; v < plausibleValueCount_; ++v) {
    std::string line = FillInt(texts::kDependentLine, v);
    description += FillText(line, VariableDisplayName(v));
  }
  WriteDescriptionRow(table, row++, description);
  const int g = ClassificationCount();
  TableRow& heading = table.GetRow(row++);
  for (int i = 0; i < g; ++i) heading.GetCell(i)->SetText(VariableDisplayName(plausibleValueCount_ + i));
  int c = g;
  for (std::string_view text : {GetModelSpec()->HasWeight() ? texts::kWeightedN : texts::kN, texts::kMean,
                                texts::kMeanStdErr, texts::kStdDev}) {
    heading.GetCell(c++)->SetText(text);
  }
  heading.SetKind(3);
  // Without results the table ends after its headings.
  if (groupTally_ == nullptr || !HasResults()) return table;
  const Matrix& v = Variance();
  const Matrix& m = GetTheta();
  const int groups = GetParameterCount();
  for (int p = 0; p < groups; ++p, ++row) {
    TableRow& line = table.GetRow(row);
    for (int i = 0; i < g; ++i) line.GetCell(i)->SetText(GroupValueText(p, i));
    line.GetCell(g)->SetDouble(groupTally_->CellWeight(p));
    line.GetCell(g)->SetFormat(texts::kCountFormat);
    line.GetCell(g + 1)->SetDouble(m.At(p, 0));
    line.GetCell(g + 1)->SetEstimateIndex(true, p);
    // The standard error comes from the pooled variance and so includes the spread between
    // plausible values. The standard deviation below is the root of the averaged within-group
    // variance: variances 9 and 16 give the root of 12.5, about 3.54, not the average 3.5.
    line.GetCell(g + 2)->SetDouble(std::sqrt(v.At(p, p)));
    line.GetCell(g + 3)->SetDouble(std::sqrt(averageCovariance_.At(p, p)));
  }
  return table;
}

std::unique_ptr<ChartCellTable> PvMeansModel::GetChartTable() {
  const int d = ClassificationCount();
  auto chart = std::make_unique<ChartCellTable>(d);
  std::string label = FillInt(texts::kChartLabel, plausibleValueCount_);
  chart->SetDependentLabel(FillText(label, VariableDisplayName(0)));
  chart->SetTitle(GetModelSpec()->RunTitle);
  // The categories are set on the chart before its cells are allocated.
  const ChartCategories categories(*chart, 0, *GetModelSpec(), plausibleValueCount_, d, groupTally_.get());
  chart->AllocateCells();
  if (groupTally_ == nullptr || !HasResults()) return chart;
  const Matrix& v = Variance();
  const Matrix& m = GetTheta();
  // With no classification variables both buffers still hold one element, so the pointers passed
  // on below are usable.
  std::vector<int> indexes(static_cast<std::size_t>(std::max(d, 1)), 0);
  std::vector<double> key(static_cast<std::size_t>(std::max(d, 1)));
  for (int p = 0; p < GetParameterCount(); ++p) {
    groupTally_->GetCellKey(p, key.data());
    // Groups are placed by their key values, so the order of the groups does not have to follow
    // the order of the chart's categories.
    categories.Locate(key.data(), indexes.data());
    chart->SetCell(indexes.data(), d, m.At(p, 0), std::sqrt(v.At(p, p)));
  }
  return chart;
}

}  // namespace qv
