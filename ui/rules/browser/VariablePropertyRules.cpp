/*
 * Edits one variable's metadata on a private copy and puts that copy into the database on OK. The
 * sheet copies the variable, then opens a properties page on the copy and, for an item, an item
 * page, so both pages work on one shared object. Label and format edits reach the copy at once,
 * while the design role waits in chosen_ until Ok applies it, which has to happen before Ok asks
 * whether the page changed. The free functions build the list lines and combo entries that the
 * page shows.
 */
#include "ui/rules/browser/VariablePropertyRules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "app/FrameMessages.h"
#include "app/QvDoc.h"
#include "data/database/DictionaryBuilder.h"
#include "data/database/EADDatabase.h"
#include "data/items/Item.h"
#include "data/store/Metadata.h"
#include "data/store/ValueLabelFormat.h"
#include "data/store/Variable.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/Prompter.h"
#include "ui/rules/browser/ItemPropertiesRules.h"
#include "ui/rules/shell/FieldText.h"

namespace qv {

namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";

std::string_view Trimmed(std::string_view text, std::string_view blanks = kBlanks) { return TrimmedField(text, blanks); }

// Folds A to Z alone, whatever the process locale; any other byte, such as part of an accented
// letter, is compared as it stands.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal reads as many characters from b
  // as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool LessIgnoringCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

// "%10.3f" without the process locale: three decimals, right-aligned in ten characters.
std::string ValueField(double value) {
  // The longest fixed form of a double (DBL_MAX) has 309 digits before the point.
  std::array<char, 400> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 3);
  // to_chars writes no terminating null, so the text ends at result.ptr.
  std::string text(buffer.data(), result.ptr);
  // Pads but never cuts: 2.5 becomes five blanks and "2.500", while 1234567.5 keeps its eleven
  // characters and pushes the label right.
  if (text.size() < 10) text.insert(0, 10 - text.size(), ' ');
  return text;
}

// The integer part of a value, truncated toward zero, as a 32-bit row value. A value
// whose integer part does not fit (a missing value, an infinity, NaN) gives the
// processor's "indefinite" integer, the lowest one.
std::int32_t RowValueOf(double value) {
  const double whole = std::trunc(value);
  // Written as a negated range test so that NaN, which fails both comparisons, takes this branch
  // too; casting a value outside the range would be undefined. -99.7 passes as -99, 3e9 does not
  // pass.
  if (!(whole >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
        whole <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(whole);
}

}  // namespace

// --- The two small format controls ------------------------------------------------------

ValueLabelLine MakeValueLabelLine(double value, std::string_view label) {
  ValueLabelLine line;
  line.text = ValueField(value);
  // LabelOfValueLabelLine finds the label by this tab, so the separator must stay the same in
  // both.
  line.text.append(" \t");
  line.text.append(label);
  // The cut falls on the end of the label: after a ten-character value and the separator, 243
  // characters of it remain.
  if (line.text.size() > ValueLabelLine::kMaxLength) line.text.resize(ValueLabelLine::kMaxLength);
  line.rowValue = RowValueOf(value);
  return line;
}

bool ValueLabelLineBefore(std::string_view a, std::string_view b) { return LessIgnoringCase(a, b); }

std::vector<ValueLabelLine> ValueLabelLines(const ValueLabelFormat* format) {
  std::vector<ValueLabelLine> lines;
  if (format == nullptr) return lines;
  format->ForEach([&](double value, const std::string& label) { lines.push_back(MakeValueLabelLine(value, label)); });
  // Sorts by characters, not by value: a blank precedes '-' and '-' precedes digits, so 1, -1 and
  // 10 come in that order. Lines equal but for case keep the order ForEach gave them.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const ValueLabelLine& a, const ValueLabelLine& b) { return LessIgnoringCase(a.text, b.text); });
  return lines;
}

std::string LabelOfValueLabelLine(std::string_view line) {
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return {};
  return std::string(Trimmed(line.substr(tab), " \t"));
}

std::vector<FormatChoice> FormatChoices(const CMetadata& metadata) {
  std::vector<FormatChoice> choices;
  // -1 is also what a variable without a format holds, so choosing this entry takes the format off
  // the copy.
  choices.push_back({"", -1});
  for (int i = 0; i < metadata.GetFormatCount(); ++i) choices.push_back({metadata.GetFormat(i)->GetName(), i});
  return choices;
}

// --- The Variable Properties page ----------------------------------------------------------

VariablePropertiesPageRules::VariablePropertiesPageRules(CEADDatabase& database, CVariable& copy, Prompter& prompter)
    : database_(database), copy_(copy), prompter_(prompter) {
  name_ = copy_.GetName();
  kindName_ = std::string(copy_.GetKindName());
  // Kept before the trimming below: a label " Age " is shown with its blanks while the copy
  // already holds "Age".
  descriptionText_ = copy_.GetLabel();
  DescriptionEdited(descriptionText_);

  if (copy_.GetFormatIndex() == -1) {
    mode_ = FormatMode::kDisplay;
    listEnabled_ = false;
  } else {
    mode_ = FormatMode::kLabels;
    FillChoices();
    // Needs the filled choices_, and must follow FillChoices, which resets selected_ to -1.
    selected_ = PositionOfCopysFormat();
    if (selected_ >= 0) ShowFormat(copy_.GetFormatIndex());
  }

  // Both start equal, so a role left alone writes no flags. A flag byte that shows as None, such
  // as a replicate weight's, thus survives an OK.
  found_ = RoleOfFlags(copy_.GetDesignFlags());
  chosen_ = found_;
}

std::string VariablePropertiesPageRules::PrintFormatText() const { return copy_.GetPrintFormat(); }

void VariablePropertiesPageRules::FillChoices() {
  choices_ = FormatChoices(database_);
  selected_ = -1;
}

int VariablePropertiesPageRules::PositionOfCopysFormat() const {
  const ValueLabelFormat* format = database_.GetFormat(copy_.GetFormatIndex());
  if (format == nullptr) return -1;
  for (std::size_t p = 0; p < choices_.size(); ++p) {
    // Matches by name rather than by position, and the first match wins.
    if (EqualIgnoringCase(choices_[p].text, format->GetName())) return static_cast<int>(p);
  }
  return -1;
}

void VariablePropertiesPageRules::ShowFormat(int formatIndex) {
  lines_ = formatIndex < 0 ? std::vector<ValueLabelLine>{} : ValueLabelLines(database_.GetFormat(formatIndex));
}

void VariablePropertiesPageRules::DisplayClicked() {
  mode_ = FormatMode::kDisplay;
  lines_.clear();
  listEnabled_ = false;
}

void VariablePropertiesPageRules::LabelsClicked() {
  mode_ = FormatMode::kLabels;
  FillChoices();
  lines_.clear();
  // Without a format the combo stays unselected and the list empty, but the list is still enabled.
  if (database_.GetFormat(copy_.GetFormatIndex()) != nullptr) {
    selected_ = PositionOfCopysFormat();
    ShowFormat(copy_.GetFormatIndex());
  }
  listEnabled_ = true;
}

void VariablePropertiesPageRules::FormatChosen(int position) {
  // The negative test comes before the cast, which would turn -1 into a huge position. A refused
  // position leaves the selection, the copy and the list as they were.
  if (position < 0 || static_cast<std::size_t>(position) >= choices_.size()) {
    prompter_.ShowMessage(kNoValueLabelSelected);
    return;
  }
  selected_ = position;
  const int formatIndex = choices_[static_cast<std::size_t>(position)].formatIndex;
  // Confirming the format the copy already has is no change. The entry's own index is compared,
  // not the position: position 3 stands for format 2.
  if (formatIndex != copy_.GetFormatIndex()) {
    copy_.SetFormatIndex(formatIndex);
    changed_ = true;
  }
  // Done even for an unchanged index, because LabelsEdited arrives here after the labels of that
  // same format may have changed.
  ShowFormat(formatIndex);
}

void VariablePropertiesPageRules::EditLabelsUnavailable() {
  prompter_.ShowMessage(FormatOutputMessage(frame_messages::kWindowNotBuilt, {kEditLabelsName}));
}

void VariablePropertiesPageRules::LabelsEdited(int position) {
  FillChoices();
  FormatChosen(position);
}

void VariablePropertiesPageRules::DescriptionEdited(std::string_view text) {
  const std::string_view label = Trimmed(text);
  if (label != copy_.GetLabel()) {
    copy_.SetLabel(label);
    changed_ = true;
  }
}

std::optional<std::string> VariablePropertiesPageRules::PrintFormatLeft(std::string_view text) {
  const std::string_view read = text.substr(0, std::min(text.size(), kPrintFormatReadLength));
  const std::string format = copy_.GetPrintFormat();
  if (EqualIgnoringCase(read, format)) return std::nullopt;
  prompter_.ShowMessage(kCannotChangeDisplayFormat);
  return format;
}

bool VariablePropertiesPageRules::ApplyDesignRole() {
  if (chosen_ == found_) return false;
  copy_.SetDesignFlags(FlagsOfRole(chosen_));
  changed_ = true;
  return true;
}

DesignRole VariablePropertiesPageRules::RoleOfFlags(std::uint8_t flags) {
  switch (flags) {
    case design_flags::kWeight:
      return DesignRole::kWeight;
    case design_flags::kStrata:
      return DesignRole::kStrata;
    case design_flags::kCluster:
      return DesignRole::kCluster;
    default:
      return DesignRole::kNone;
  }
}

std::uint8_t VariablePropertiesPageRules::FlagsOfRole(DesignRole role) {
  switch (role) {
    case DesignRole::kWeight:
      return design_flags::kWeight;
    case DesignRole::kCluster:
      return design_flags::kCluster;
    case DesignRole::kStrata:
      return design_flags::kStrata;
    case DesignRole::kNone:
      break;
  }
  return 0;
}

// --- The sheet ----------------------------------------------------------------------------

VariablePropertySheetRules::VariablePropertySheetRules(CEADDatabase& database, int index, Prompter& prompter)
    : database_(database), index_(index), prompter_(prompter) {
  const CVariable* source = database_.GetVariable(index);
  hasVariable_ = source != nullptr;
  // Copying into the variable's own class is what lets the cast to item below succeed. The empty
  // variable gives the page something to refer to when the index names none.
  copy_ = hasVariable_ ? DictionaryBuilder::CopyVariableOfClass(*source) : std::make_unique<CVariable>();
  kind_ = copy_->GetKind();
  // The page keeps a reference to the copy, so the copy is made first; being declared before the
  // pages, it is also destroyed after them.
  page_ = std::make_unique<VariablePropertiesPageRules>(database_, *copy_, prompter_);
  if (kind_ > 100) {
    // A class code without an item class of its own (104) gives a plain variable, which
    // has no model to edit.
    if (auto* asItem = dynamic_cast<item*>(copy_.get())) {
      itemPage_ = std::make_unique<ItemPropertiesRules>(database_, *asItem, kind_, index_, prompter_);
    }
  }
}

// Defined here because the header only declares ItemPropertiesRules, and unique_ptr needs the full
// type to delete it.
VariablePropertySheetRules::~VariablePropertySheetRules() = default;

bool VariablePropertySheetRules::Ok() {
  if (document_ != nullptr && document_->IsRunActive()) {
    prompter_.ShowMessage(kCannotEditWhileRunning);
    return false;
  }
  if (document_ != nullptr) document_->SetModifiedFlag();
  if (!copy_) return true;  // handed over by an earlier OK

  // Comes before IsChanged below, since a new role raises that flag only here.
  const bool roleChanged = page_->ApplyDesignRole();
  const bool itemChanged = itemPage_ != nullptr && itemPage_->IsChanged();
  if (hasVariable_ && (page_->IsChanged() || itemChanged)) {
    const std::uint8_t flags = copy_->GetDesignFlags();
    // Clears the other holders before the copy goes in, so the copy keeps its own flag. A role
    // changed to None has no flag to clear elsewhere.
    if (roleChanged && flags != 0) database_.ClearDesignFlags(flags);
    if (database_.ReplaceVariable(copy_)) {
      replaced_ = true;
    } else {
      // A failed replacement still ends in true; the message is shown once and then cleared, and
      // replaced_ stays false.
      prompter_.ShowMessage(database_.GetLastError());
      database_.ClearLastError();
    }
  }
  // Follows the replacement, so the lists are rebuilt from the new item, and precedes the reload
  // of the views.
  if (hasVariable_ && itemChanged) database_.RefreshSubtestItems();
  if (document_ != nullptr) document_->UpdateAllViews();
  return true;
}

}  // namespace qv
