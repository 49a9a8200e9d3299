/*
 * Lists the variables added in a session, writes them as a table to an output channel, and carries
 * a chosen record on to the dialog that adds a new variable from it. The rules object only views
 * the records through a span, so it must not outlive them. RowOrder sorts indexes for the list,
 * while BuildTable keeps the records' own order. OutputAll builds the table, writes it and only
 * then displays the channel. BrowseDerivedVariables works on the document directly and needs no
 * rules object.
 */
#include "ui/rules/data/AddedVariablesHistoryRules.h"

#include <algorithm>
#include <iomanip>
#include <locale>
#include <sstream>
#include <utility>

#include "app/ShellMessages.h"
#include "data/database/EADDatabase.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "estimation/output/Prompter.h"
#include "ui/rules/browser/VariableListTexts.h"

namespace qv {

namespace txt = history_text;

namespace {

// The title's time: weekday, month, day, year, then the hour of the 12-hour clock, the
// minutes, the seconds, AM or PM and the time zone, always in English, whatever locale
// the windows have set.
constexpr const char* kTimeFormat = "%A, %B %d, %Y (%I:%M %S %p - %Z)";

// Folds the letters A to Z only; other bytes pass unchanged, so the sort order does not depend on
// a locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The result goes into the caller's own struct rather than the static buffer that std::localtime
  // shares.
  localtime_r(&now, &local);
  return local;
}

}  // namespace

AddedVariablesHistoryRules::AddedVariablesHistoryRules(std::span<const AddedVariableRecord> records,
                                                       Services services)
    : records_(records), services_(std::move(services)) {}

std::vector<std::size_t> AddedVariablesHistoryRules::RowOrder() const {
  std::vector<std::size_t> order(records_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The sort must be stable so that names equal apart from case keep the order they were added in:
  // B, a, A gives the indexes 1, 2, 0.
  std::stable_sort(order.begin(), order.end(),
                   [this](std::size_t a, std::size_t b) { return LessIgnoringCase(records_[a].name, records_[b].name); });
  return order;
}

std::string AddedVariablesHistoryRules::TitleText(const std::tm& when) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::put_time(&when, kTimeFormat);
  return FormatOutputMessage(txt::kTitleFormat, {out.str()});
}

Table AddedVariablesHistoryRules::BuildTable() const {
  // The two extra rows are the title and the headings, so three records make five rows and record
  // 0 lands in row 2.
  const int rows = static_cast<int>(records_.size()) + 2;
  Table table(rows, 3);
  table.SetKind(5);
  TableRow& title = table.GetRow(0);
  title.SetKind(1);
  title.GetCell(0)->SetText(TitleText(services_.now ? services_.now() : LocalNow()));
  TableRow& headings = table.GetRow(1);
  headings.SetKind(3);
  headings.GetCell(0)->SetText(txt::kNameHeading);
  headings.GetCell(1)->SetText(txt::kLabelHeading);
  headings.GetCell(2)->SetText(txt::kSourceHeading);
  for (std::size_t i = 0; i < records_.size(); ++i) {
    TableRow& row = table.GetRow(static_cast<int>(i) + 2);
    row.GetCell(0)->SetText(records_[i].name);
    row.GetCell(1)->SetText(records_[i].label);
    row.GetCell(2)->SetText(records_[i].source);
  }
  return table;
}

void AddedVariablesHistoryRules::OutputAll(int channel) {
  Table table = BuildTable();
  // Without a writer, or with a channel of 0 or less, nothing is called and the result counts as a
  // failed write.
  const int written = services_.writeTable && channel > 0 ? services_.writeTable(table, channel) : -1;
  if (written == -1) {
    services_.prompter.ShowMessage(shell_messages::kUnableToWriteOutput);
    return;
  }
  // Reached only after a successful write. Without a display service the channel counts as shown,
  // so no message follows.
  const int shown = services_.displayResults ? services_.displayResults(channel) : kDisplayed;
  // Nothing to display is no failure of the desktop's: there is no text to show for it.
  if (shown != kDisplayed && shown != kNothingToDisplay) {
    services_.prompter.ShowMessage(shell_messages::ShellExecuteErrorText(shown - 1));
  }
}

bool BrowseDerivedVariables(
    CQvDoc& document, Prompter& prompter,
    const std::function<std::optional<AddedVariableRecord>(std::span<const AddedVariableRecord>)>& historyDialog,
    const std::function<bool(CEADDatabase&, const AddedVariableRecord&)>& newVariableDialog,
    const std::function<void()>& refresh) {
  CEADDatabase* database = document.GetDatabase();
  if (database == nullptr || !historyDialog || !newVariableDialog) return false;
  // A copy: the dialog that follows adds to the history the record lives in.
  const std::optional<AddedVariableRecord> chosen = historyDialog(document.GetAddedVariables());
  if (!chosen) return false;
  // Tested after the history dialog has returned, so a run that became active while it was open
  // also blocks the new variable.
  if (document.IsRunActive()) {
    prompter.ShowMessage(variable_list_texts::kCannotChange);
    return false;
  }
  if (!newVariableDialog(*database, *chosen)) return false;
  document.SetModifiedFlag();
  if (refresh) refresh();
  return true;
}

}  // namespace qv
