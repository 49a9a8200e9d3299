#include "ui/rules/dialogs/WaldTestRules.h"

#include <string>

#include "estimation/output/OutputChannel.h"
#include "estimation/output/Prompter.h"
#include "estimation/run/StatModel.h"
#include "ui/rules/dialogs/ResultDialogTexts.h"
#include "ui/rules/dialogs/TTestsRules.h"

namespace qv {

namespace texts = result_dialog_texts;

WaldTestRules::WaldTestRules(StatModel& run) : run_(run) { grid_.SetTable(run_.GetResultTable()); }

void WaldTestRules::Accept(Prompter& prompter) {
  const std::vector<int>& chosen = grid_.GetSelectedParameters();
  if (chosen.empty()) return;
  WaldTestOutcome outcome;
  outcome.parameters = chosen;
  run_.WaldTestForParameters(chosen, outcome.denominatorDf, outcome.f, outcome.p);
  // The run marks a test it could not compute with p = -1.
  if (!(outcome.p >= 0.0) || !(outcome.denominatorDf > 0.0)) {
    prompter.ShowMessage(statmodel_messages::kWaldFailed);
    return;
  }
  outcome_ = std::move(outcome);
}

Table WaldTestRules::BuildResultTable(StatModel& run, const WaldTestOutcome& outcome) {
  const int q = static_cast<int>(outcome.parameters.size());
  Table table(4 + q, 2);
  table.SetKind(kBodyRow);
  table.GetRow(0).GetCell(0)->SetText(texts::kWaldTitle);
  table.GetRow(0).SetKind(kHeadingRow);
  table.GetRow(1).GetCell(0)->SetText(run.GetTitle());
  table.GetRow(1).SetKind(kLabelRow);
  std::string note = FormatOutputMessage(texts::kCompletedOn, {FormatRunCompletionTime(run.GetCompletionTime())});
  note += FillNumbers(texts::kWaldNote, {static_cast<double>(q), outcome.denominatorDf, outcome.f, outcome.p});
  table.GetRow(2).GetCell(0)->SetText(note);
  table.GetRow(2).SetKind(kNoteRow);
  table.GetRow(3).GetCell(0)->SetText(texts::kEstimate);
  table.GetRow(3).GetCell(1)->SetText(texts::kRestriction);
  table.GetRow(3).SetKind(kLabelRow);
  for (int k = 0; k < q; ++k) {
    TableRow& row = table.GetRow(4 + k);
    row.GetCell(0)->SetText(run.NewParameterLabel(outcome.parameters[static_cast<std::size_t>(k)]));
    row.GetCell(1)->SetText(texts::kEqualsZero);
  }
  return table;
}

}  // namespace qv
