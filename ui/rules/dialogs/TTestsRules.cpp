#include "ui/rules/dialogs/TTestsRules.h"

#include <cmath>
#include <utility>

#include "estimation/output/OutputChannel.h"
#include "estimation/output/Prompter.h"
#include "estimation/run/StatModel.h"
#include "numerics/NumberFormat.h"
#include "ui/rules/dialogs/ResultDialogTexts.h"
#include "ui/rules/shell/FieldNumbers.h"

namespace qv {

namespace texts = result_dialog_texts;

namespace {

std::string BoundText(double x) { return FormatDouble("%.15g", x); }

// A field's number within its range, or the range message and nothing.
std::optional<double> CheckNumber(std::string_view text, double low, double high, Prompter& prompter) {
  const std::optional<double> value = ReadDecimalNumber(text);
  if (value && *value >= low && *value <= high) return value;
  prompter.ShowMessage(FormatOutputMessage(texts::kNumberRange, {BoundText(low), BoundText(high)}));
  return std::nullopt;
}

}  // namespace

std::string FormatRunCompletionTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[128];
  const std::size_t n = std::strftime(buffer, sizeof buffer, statmodel_messages::kTimeFormat, &local);
  return std::string(buffer, n);
}

// ---------------------------------------------------------------------------------------
// Compare to...

std::optional<CompareToChoice> CompareToRules::Accept(std::string_view label, int kind, std::string_view value,
                                                      std::string_view standardError,
                                                      std::string_view degreesOfFreedom, Prompter& prompter) {
  CompareToChoice choice;
  choice.label = std::string(label.substr(0, kLabelLimit));
  choice.kind = kind;
  const std::optional<double> v = CheckNumber(value, kValueLow, kValueHigh, prompter);
  if (!v) return std::nullopt;
  const std::optional<double> s = CheckNumber(standardError, 0.0, kStandardErrorHigh, prompter);
  if (!s) return std::nullopt;
  const std::optional<double> d = CheckNumber(degreesOfFreedom, kDfLow, kDfHigh, prompter);
  if (!d) return std::nullopt;
  choice.value = *v;
  choice.standardError = *s;
  choice.degreesOfFreedom = *d;
  if (kind != TestStatistic::kKnownConstant && !(choice.standardError > 0.0)) {
    prompter.ShowMessage(texts::kPositiveStandardError);
    return std::nullopt;
  }
  return choice;
}

// ---------------------------------------------------------------------------------------
// T-Tests

// The T-Tests grid: with a cell selected, a click on another estimate compares the two.
class TTestsRules::EstimateGrid : public TableGridRules {
 public:
  explicit EstimateGrid(TTestsRules& dialog) : dialog_(dialog) {}
  void OnCellClicked(int row, int column) override {
    const std::optional<std::pair<int, int>> selected = GetSelectedCell();
    if (selected && *selected != std::pair{row, column}) {
      dialog_.AddComparison(GetSelectedEstimateIndex(), GetEstimateIndex(row, column));
    } else {
      ToggleCell(row, column);
    }
  }

 private:
  TTestsRules& dialog_;
};

TTestsRules::TTestsRules(StatModel& run, Services services)
    : run_(run), services_(std::move(services)), grid_(std::make_unique<EstimateGrid>(*this)) {
  grid_->SetTable(run_.GetResultTable());
}

bool TTestsRules::AddComparison(int a, int b, bool quiet) {
  for (const auto& c : comparisons_) {
    if ((c->firstIndex == a && c->secondIndex == b) || (c->firstIndex == b && c->secondIndex == a)) {
      if (!quiet) services_.prompter.ShowMessage(texts::kAlreadyInList);
      return false;
    }
  }
  auto record = std::make_unique<TestStatistic>();
  record->firstIndex = static_cast<std::int16_t>(a);
  record->secondIndex = static_cast<std::int16_t>(b);
  run_.TestDifference(*record);
  comparisons_.push_back(std::move(record));
  return true;
}

void TTestsRules::CompareAll() {
  const std::vector<int> indices = grid_->GetEstimateCellIndices();
  for (std::size_t j = 0; j < indices.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) AddComparison(indices[j], indices[i], true);
  }
}

std::optional<int> TTestsRules::BeginCompareTo() {
  const int selected = grid_->GetSelectedEstimateIndex();
  if (selected < 0) {
    services_.prompter.ShowMessage(texts::kSelectCellFirst);
    return std::nullopt;
  }
  return selected;
}

void TTestsRules::CompareTo(int estimate, const CompareToChoice& choice) {
  auto record = std::make_unique<TestStatistic>();
  record->firstIndex = static_cast<std::int16_t>(estimate);
  record->secondIndex = -1;
  record->SetParameterName(2, choice.label.substr(0, CompareToRules::kLabelLimit));
  run_.TestAgainstValue(*record, choice.value, choice.standardError, choice.degreesOfFreedom, choice.kind);
  comparisons_.push_back(std::move(record));
}

bool TTestsRules::SetAlphaText(std::string_view text) {
  const std::optional<double> v = ReadDecimalNumber(text);
  if (!v || !(*v > 0.0 && *v < 1.0)) return false;
  alpha_ = *v;
  return true;
}

double TTestsRules::AdjustedAlpha(double alpha, int comparisons) {
  if (comparisons <= 0) return alpha;
  return 1.0 - std::pow(1.0 - alpha, 1.0 / comparisons);
}

double TTestsRules::GetTestAlpha() const {
  return bonferroni_ ? AdjustedAlpha(alpha_, GetComparisonCount()) : alpha_;
}

std::string TTestsRules::GetCountText() const {
  return bonferroni_ ? FillNumbers(texts::kComparisonCount, {static_cast<double>(GetComparisonCount())})
                     : std::string();
}

bool TTestsRules::IsSignificant(int k) const { return GetComparison(k).pValue <= GetTestAlpha(); }

std::array<std::string, 9> TTestsRules::GetListTexts(int k) const {
  const TestStatistic& c = GetComparison(k);
  const auto number = [](double x) { return FormatDouble(texts::kListNumberFormat, x); };
  return {c.firstName.value_or(""),
          c.secondName.value_or(""),
          number(c.firstValue),
          number(c.secondValue),
          number(c.difference),
          number(c.standardError),
          c.kind == TestStatistic::kNormal ? std::string(texts::kInfinite)
                                           : FormatDouble(texts::kListDfFormat, c.degreesOfFreedom),
          number(c.statistic),
          number(c.pValue)};
}

Table TTestsRules::BuildResultTable() const {
  const int count = GetComparisonCount();
  Table table(count + 10, 20);
  table.SetKind(kBodyRow);
  const auto text = [&table](int row, int column, std::string_view value) {
    table.GetRow(row).GetCell(column)->SetText(value);
  };
  text(1, 0, run_.GetTitle());
  table.GetRow(1).SetKind(kHeadingRow);
  text(2, 0, texts::kTTestResults);
  table.GetRow(2).SetKind(kHeadingRow);
  std::string note = FormatOutputMessage(texts::kCompletedOn, {FormatRunCompletionTime(run_.GetCompletionTime())});
  note += bonferroni_ ? FillNumbers(texts::kBonferroniNote,
                                    {static_cast<double>(count), alpha_, AdjustedAlpha(alpha_, count)})
                      : FillNumbers(texts::kAlphaNote, {alpha_});
  text(3, 0, note);
  table.GetRow(3).SetKind(kNoteRow);
  for (int c = 0; c < 9; ++c) text(4, c, texts::kTableHeadings[c]);
  for (int k = 0; k < count; ++k) {
    const TestStatistic& s = GetComparison(k);
    TableRow& row = table.GetRow(5 + k);
    row.GetCell(0)->SetText(s.firstName.value_or(""));
    row.GetCell(1)->SetText(s.secondName.value_or(""));
    row.GetCell(2)->SetDouble(s.firstValue);
    row.GetCell(3)->SetDouble(s.secondValue);
    row.GetCell(4)->SetDouble(s.difference);
    row.GetCell(5)->SetDouble(s.standardError);
    if (s.kind == TestStatistic::kNormal) {
      row.GetCell(6)->SetText(texts::kInfinite);
    } else {
      row.GetCell(6)->SetDouble(s.degreesOfFreedom);
    }
    row.GetCell(7)->SetDouble(s.statistic);
    row.GetCell(8)->SetDouble(s.pValue);
    if (IsSignificant(k)) row.SetKind(kHighlightRow);
  }
  return table;
}

bool TTestsRules::Accept(std::string_view alphaText) {
  if (!CheckNumber(alphaText, kAlphaLow, kAlphaHigh, services_.prompter)) return false;
  if (comparisons_.empty()) return true;
  Table table = BuildResultTable();
  if (services_.writeTable) services_.writeTable(table);
  return true;
}

}  // namespace qv
