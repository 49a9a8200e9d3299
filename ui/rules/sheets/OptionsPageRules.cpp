/*
 * Turns the options of a model specification into list rows and in-place editors, and stores what
 * a finished edit yields. EditorFor picks the editor from an option's kind; FinishEdit and
 * FinishChoice derive that setup again from the row, so no edit state is kept between opening and
 * closing. Typed numbers go through CheckInteger or CheckReal, which measure the numeric prefix,
 * convert it, then judge the rest of the text and the range. The specification is held by
 * reference and changed in place, so it must outlive this object.
 */
#include "ui/rules/sheets/OptionsPageRules.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "estimation/output/Prompter.h"
#include "estimation/spec/ModelSpec.h"
#include "ui/rules/shell/FieldNumbers.h"

namespace qv {
namespace {

// The characters an entry may end with after its number.
bool IsTrailingBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The cast is needed because isdigit is undefined for negative char values other than EOF.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// What may follow a number: nothing, or only blanks. A zero followed by a blank is not
// taken, so that an edit left holding a stray "0 " is never read as an intended zero.
bool RestIsAcceptable(std::string_view rest, bool isZero) {
  for (char c : rest) {
    if (!IsTrailingBlank(c)) return false;
  }
  return !(isZero && !rest.empty());
}

// Leading white space is skipped as the C library's number readers do.
std::size_t SkipLeadingSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
  return i;
}

// The length of an optionally signed decimal number in the usual notation starting at
// `from` (digits with an optional point and fraction, an optional exponent); 0 when none.
std::size_t RealLength(std::string_view text, std::size_t from) {
  std::size_t i = from;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) { ++i; ++digits; }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) { ++i; ++digits; }
  }
  // One digit on either side of the point is enough: ".5" and "5." count, while "." and "-" give
  // 0.
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent is scanned with its own index and taken only if a digit follows. For "2e" the
    // length stays 1, and the leftover "e" makes CheckReal refuse the entry.
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const std::size_t start = j;
    while (j < text.size() && IsDigit(text[j])) ++j;
    if (j > start) i = j;
  }
  return i - from;
}

// The length of an optionally signed run of digits at `from`, or 0 without a digit. For "12.5" it
// is 2, and CheckInteger then refuses the entry over the ".5" left behind.
std::size_t IntegerLength(std::string_view text, std::size_t from) {
  std::size_t i = from;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t start = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i > start ? i - from : 0;
}

// Row check shared by EditorFor, FinishEdit and FinishChoice: a row outside the option list throws
// before an option is read or changed.
ModelOption& OptionAt(ModelSpec& spec, int row) {
  if (row < 0 || row >= spec.GetOptionCount()) {
    throw std::out_of_range("not a row of the Other Model Options page");
  }
  return spec.GetOption(row);
}

}  // namespace

OptionsPageRules::OptionsPageRules(ModelSpec& spec, Prompter& prompter)
    : spec_(spec), prompter_(prompter) {}

bool OptionsPageRules::HasPage(const ModelSpec& spec) { return spec.GetOptionCount() > 0; }

std::vector<OptionsPageRules::Row> OptionsPageRules::Rows() const {
  std::vector<Row> rows;
  const std::vector<std::string>& descriptions = spec_.GetOptionDescriptions();
  for (int i = 0; i < spec_.GetOptionCount(); ++i) {
    const auto at = static_cast<std::size_t>(i);
    // The descriptions may be fewer than the options; a row beyond them gets an empty description
    // instead of a read past the end.
    rows.push_back(Row{spec_.GetOption(i).GetText(),
                       at < descriptions.size() ? descriptions[at] : std::string()});
  }
  return rows;
}

// Refusing row -1 here keeps a click beside the rows from reaching the throw in OptionAt.
bool OptionsPageRules::ClickOpensEditor(int row, int column) const {
  return row >= 0 && row < spec_.GetOptionCount() && column == 0;
}

OptionsPageRules::EditorSetup OptionsPageRules::EditorFor(int row) const {
  const ModelOption& option = OptionAt(spec_, row);
  EditorSetup setup;
  // Large enough for "%f" of any finite double: at most a sign, 309 digits, the point and six
  // decimals, 317 characters.
  char buffer[512];
  switch (option.GetKind()) {
    case ModelOption::kReal: {
      setup.editor = Editor::kRealEdit;
      option.GetRealRange(setup.minimum, setup.maximum);
      std::snprintf(buffer, sizeof buffer, "%f", option.GetReal());
      setup.startText = buffer;
      break;
    }
    case ModelOption::kInteger: {
      std::vector<std::string> labels;
      int count = 0;
      // An integer option that has choices gets a drop-down list; otherwise it gets a number edit
      // with its range.
      if (option.GetChoices(labels, count)) {
        setup.editor = Editor::kChoiceCombo;
        for (std::size_t i = 0; i < labels.size(); ++i) {
          // The item data is the label's position, so picking the third label makes FinishChoice
          // store 2.
          setup.choices.push_back(Choice{labels[i], static_cast<int>(i)});
        }
        setup.selectedData = option.GetInt();
      } else {
        setup.editor = Editor::kIntegerEdit;
        int minimum = 0;
        int maximum = 0;
        option.GetIntRange(minimum, maximum);
        setup.minimum = minimum;
        setup.maximum = maximum;
        setup.startText = std::to_string(option.GetInt());
      }
      break;
    }
    case ModelOption::kYesNo:
      setup.editor = Editor::kYesNoCombo;
      setup.choices = {Choice{"No", 0}, Choice{"Yes", 1}};
      setup.selectedData = option.GetBool() ? 1 : 0;
      break;
    default:
      setup.editor = Editor::kTextEdit;
      setup.startText = option.GetText();
      break;
  }
  return setup;
}

bool OptionsPageRules::FinishEdit(int row, std::string_view text) {
  ModelOption& option = OptionAt(spec_, row);
  // The range comes from the option itself at the moment the edit ends, not from what the window
  // was given when it opened.
  const EditorSetup setup = EditorFor(row);
  switch (setup.editor) {
    case Editor::kRealEdit:
      if (const auto value = CheckReal(text, setup.minimum, setup.maximum)) {
        option.SetReal(*value);
        return true;
      }
      prompter_.ShowMessage(RealRangeMessage(setup.minimum, setup.maximum));
      return false;
    case Editor::kIntegerEdit:
      if (const auto value = CheckInteger(text, setup.minimum, setup.maximum)) {
        option.SetInt(*value);
        return true;
      }
      prompter_.ShowMessage(IntegerRangeMessage(setup.minimum, setup.maximum));
      return false;
    case Editor::kTextEdit:
      option.SetText(text);
      return true;
    default:
      throw std::logic_error("this option is edited with a drop-down list");
  }
}

void OptionsPageRules::FinishChoice(int row, std::optional<int> selectedData) {
  ModelOption& option = OptionAt(spec_, row);
  const EditorSetup setup = EditorFor(row);
  // This comes after the row check but before the editor check: a bad row throws even without a
  // selection, while a missing selection is accepted for every editor kind.
  if (!selectedData) return;
  switch (setup.editor) {
    case Editor::kChoiceCombo: option.SetInt(*selectedData); break;
    case Editor::kYesNoCombo: option.SetBool(*selectedData != 0); break;
    default: throw std::logic_error("this option is edited in an edit box");
  }
}

std::optional<int> OptionsPageRules::CheckInteger(std::string_view text, double minimum,
                                                  double maximum) {
  const std::size_t from = SkipLeadingSpace(text);
  const std::size_t length = IntegerLength(text, from);
  if (length == 0) return std::nullopt;
  const std::string number(text.substr(from, length));
  // strtoll reports overflow through errno but does not reset it on success, so an old ERANGE
  // would refuse a good number.
  errno = 0;
  const long long value = std::strtoll(number.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  if (!RestIsAcceptable(text.substr(from + length), value == 0)) return std::nullopt;
  const auto asDouble = static_cast<double>(value);
  if (asDouble < minimum || asDouble > maximum) return std::nullopt;
  // The cast keeps the value only while the range lies within int, as the one from EditorFor does.
  // An entry of 3000000000 fits long long and is refused by the range check before it gets here.
  return static_cast<int>(value);
}

std::optional<double> OptionsPageRules::CheckReal(std::string_view text, double minimum,
                                                  double maximum) {
  const std::size_t from = SkipLeadingSpace(text);
  const std::size_t length = RealLength(text, from);
  if (length == 0) return std::nullopt;
  const std::optional<double> read = ReadDecimalNumber(text.substr(from, length));
  if (!read) return std::nullopt;
  const double value = *read;
  if (!RestIsAcceptable(text.substr(from + length), value == 0.0)) return std::nullopt;
  // Written as a negated conjunction so that a NaN on either side of a comparison refuses the
  // entry.
  if (!(value >= minimum && value <= maximum)) return std::nullopt;
  return value;
}

std::string OptionsPageRules::IntegerRangeMessage(double minimum, double maximum) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "You must enter an integer between %d and %d",
                static_cast<int>(minimum), static_cast<int>(maximum));
  return buffer;
}

std::string OptionsPageRules::RealRangeMessage(double minimum, double maximum) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "You must enter a number between %g and %g", minimum,
                maximum);
  return buffer;
}

}  // namespace qv
