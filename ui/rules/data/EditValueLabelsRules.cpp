/*
 * Shows the value-label pairs of one format as a sorted list and turns the user's choices, entries
 * and deletions into changes of the database. A choice, by position or by typed name, ends in
 * SelectionChanged, which sets the current format and rebuilds the list from it. Entering a label
 * is a two-step call: BeginEntry supplies the starting pair and StoreEntry writes the result.
 * After each change the list is rebuilt from the database, so a row number holds only until the
 * next rebuild.
 */
#include "ui/rules/data/EditValueLabelsRules.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

#include "data/database/EADDatabase.h"
#include "data/store/ValueLabelFormat.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/Prompter.h"
#include "ui/rules/shell/FieldText.h"

namespace qv {

namespace {

std::string_view TrimBlanks(std::string_view text) { return TrimmedField(text); }

std::string UpperCased(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace

EditValueLabelsRules::EditValueLabelsRules(CEADDatabase& database, Prompter& prompter, std::function<bool()> runActive)
    : database_(database), prompter_(prompter), runActive_(std::move(runActive)) {}

// The first call clears the selection and the list, so a preset of -1 leaves the dialog with
// nothing chosen. A preset past the last choice ends the same way, through the range test in
// SelectionChanged.
void EditValueLabelsRules::Start() {
  FillChoices();
  SelectionChanged(-1);
  if (preset_ >= 0) SelectionChanged(preset_);
}

void EditValueLabelsRules::FillChoices() { choices_ = FormatChoices(database_); }

bool EditValueLabelsRules::SayIfRunning() {
  // An empty std::function throws when called, so it is tested before the call.
  if (!runActive_ || !runActive_()) return false;
  prompter_.ShowMessage(kCannotEditWhileRunning);
  return true;
}

void EditValueLabelsRules::SelectionChanged(int position) {
  if (position < 0 || position >= static_cast<int>(choices_.size())) {
    selected_ = -1;
    current_ = -1;
  } else {
    selected_ = position;
    current_ = choices_[static_cast<std::size_t>(position)].formatIndex;
  }
  Refill();
}

void EditValueLabelsRules::Refill() {
  // Cleared before the early return, so that having no format leaves an empty list and not the
  // previous format's pairs.
  pairs_.clear();
  const ValueLabelFormat* format = current_ >= 0 ? database_.GetFormat(current_) : nullptr;
  if (format == nullptr) return;
  format->ForEach([&](double value, const std::string& label) {
    pairs_.push_back(ValueLabelPair{MakeValueLabelLine(value, label), value, label});
  });
  // The list sorts its lines as text, and a line goes after the equal lines already there.
  std::stable_sort(pairs_.begin(), pairs_.end(), [](const ValueLabelPair& a, const ValueLabelPair& b) {
    return ValueLabelLineBefore(a.line.text, b.line.text);
  });
}

EditValueLabelsRules::NameOutcome EditValueLabelsRules::FormatNameLeft(std::string_view text) {
  const std::string name = UpperCased(TrimBlanks(text));
  if (name.empty()) return NameOutcome::kNothing;
  // Format names match ignoring blanks and case, as the database finds them: a name that
  // matches an existing format chooses that format rather than offering to create one.
  if (const int found = database_.FindFormat(name); found >= 0) {
    // The combo's first entry is the empty one, so format 2 stands at position 3.
    SelectionChanged(found + 1);
    return NameOutcome::kSelected;
  }
  // Asked only after the search, so an existing format can still be chosen by name during a run;
  // only creating one is refused.
  if (SayIfRunning()) return NameOutcome::kRefused;
  if (!prompter_.AskYesNo(FormatOutputMessage(kCreateFormat, {name}))) return NameOutcome::kDeclined;
  const int index = database_.FindOrAddFormat(name);
  changed_ = true;
  // The choices must be refilled before the selection. With three formats the old list has
  // positions 0 to 3, so a new format at index 3 needs position 4, which SelectionChanged would
  // treat as no selection.
  FillChoices();
  SelectionChanged(index + 1);
  return NameOutcome::kCreated;
}

std::optional<ValueLabelEntry> EditValueLabelsRules::BeginEntry(std::optional<int> row) {
  if (selected_ <= 0 || current_ < 0 || database_.GetFormat(current_) == nullptr) {
    prompter_.ShowMessage(kSelectFormat);
    return std::nullopt;
  }
  if (SayIfRunning()) return std::nullopt;
  // A row outside the list is treated like no row: the entry starts with value 0 and an empty
  // label.
  if (row && *row >= 0 && *row < static_cast<int>(pairs_.size())) {
    // The pair itself, not its line: the line shows three decimals and is cut at 255
    // characters, so reading it back could change the pair on OK.
    const ValueLabelPair& pair = pairs_[static_cast<std::size_t>(*row)];
    return ValueLabelEntry{pair.value, pair.label};
  }
  return ValueLabelEntry{};
}

bool EditValueLabelsRules::StoreEntry(const ValueLabelEntry& entry) {
  ValueLabelFormat* format = current_ >= 0 ? database_.GetFormat(current_) : nullptr;
  if (format == nullptr) {
    prompter_.ShowMessage(kSelectFormat);
    return false;
  }
  // Asked again although BeginEntry asked already, because a run may have become current while the
  // entry was being filled in.
  if (SayIfRunning()) return false;
  format->SetLabel(entry.value, entry.label, true);
  changed_ = true;
  Refill();
  return true;
}

std::optional<int> EditValueLabelsRules::DeleteRow(int row) {
  ValueLabelFormat* format = current_ >= 0 ? database_.GetFormat(current_) : nullptr;
  if (format == nullptr || row < 0 || row >= static_cast<int>(pairs_.size())) return std::nullopt;
  if (SayIfRunning()) return std::nullopt;
  if (!prompter_.AskYesNo(kDeleteLabel)) return std::nullopt;
  // Removed by the exact value kept in the pair, since two values that differ after the third
  // decimal can show the same number.
  format->RemoveLabel(pairs_[static_cast<std::size_t>(row)].value);
  changed_ = true;
  Refill();
  // With three pairs, deleting row 2 leaves two and gives min(2, 1) = 1; deleting the only row
  // gives min(0, -1) = -1.
  return std::min(row, static_cast<int>(pairs_.size()) - 1);
}

namespace value_label_entry {

std::string ValueText(double value) {
  char buffer[64];
  // Without a format or precision, to_chars writes the shortest text that reads back exactly. That
  // fits well within 64 characters for any double, and as no terminating zero is written, the
  // length comes from result.ptr.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

ReadValue ReadValueText(std::string_view text) {
  std::string_view number = TrimBlanks(text);
  // A leading plus sign is read as the number's sign; a second sign is no number.
  if (!number.empty() && number.front() == '+') {
    number.remove_prefix(1);
    if (!number.empty() && (number.front() == '+' || number.front() == '-')) return {std::nullopt, kEnterNumber};
  }
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The end test refuses trailing text such as "12abc". A number too large for a double, such as
  // "1e999", is consumed whole and so passes on to the range message below.
  if (number.empty() || error == std::errc::invalid_argument || end != number.data() + number.size()) {
    return {std::nullopt, kEnterNumber};
  }
  // Written as a negated "within range" because from_chars also reads "nan", for which every
  // comparison is false; testing for below or above the limits would let it through.
  if (error == std::errc::result_out_of_range || !(value >= kMinValue && value <= kMaxValue)) {
    return {std::nullopt, kEnterNumberInRange};
  }
  return {value, {}};
}

}  // namespace value_label_entry

}  // namespace qv
