/*
 * Checks the name and definition entered for a new variable, then adds its column to the dataset
 * and computes the values. Text enters the shared fields clipped to its limits, and OnOk() cleans
 * it there before Create() uses it. Input that can be corrected keeps the dialog open, while a
 * failed addition or computation ends with kNotAdded.
 */
#include "ui/rules/data/AddNewVariableRules.h"

#include <new>
#include <utility>

#include "data/language/DatasetExpression.h"
#include "data/store/Dataset.h"
#include "data/store/VirtualRecordArray.h"
#include "estimation/output/Prompter.h"
#include "platform/Exception.h"

namespace qv {

namespace txt = new_variable_text;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// The wider set serves definitions, which may end in line breaks. Names and labels are trimmed of
// blanks and tabs only.
bool IsSpace(char c) { return IsBlank(c) || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The result is a view into the caller's text and is valid only as long as that text is.
template <typename Pred>
std::string_view TrimBy(std::string_view text, Pred isTrimmed) {
  while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

// The text cut to at most `limit` bytes, never inside a UTF-8 sequence.
std::string Clip(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // The text is longer than the limit here, so text[end] exists. If it is a continuation byte, the
  // cut moves back to the start of that character: with a limit of 4 and a two-byte character at 3
  // and 4, three bytes remain.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace

AddNewVariableRules::AddNewVariableRules(CDataset& dataset, Services services)
    : dataset_(dataset), services_(std::move(services)) {
  bytesLeft_ = dataset_.GetFreeReserve();
}

void AddNewVariableRules::Start() {
  // Replaces the figure read in the constructor with the reserve at the time of the start.
  bytesLeft_ = dataset_.GetFreeReserve();
  fields_.typeChoice = kFloat;
}

// The type choice is left as it stands.
void AddNewVariableRules::LoadFromRecord(const AddedVariableRecord& record) {
  fields_.name = Clip(record.name, kMaxName);
  fields_.label = Clip(record.label, kMaxLabel);
  fields_.definition = Clip(record.source, kMaxDefinition);
}

void AddNewVariableRules::SetFields(const NewVariableFields& fields) {
  fields_.name = Clip(fields.name, kMaxName);
  fields_.label = Clip(fields.label, kMaxLabel);
  fields_.definition = Clip(fields.definition, kMaxDefinition);
  fields_.typeChoice = fields.typeChoice;
}

std::vector<std::string> AddNewVariableRules::VariableNames() const {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(dataset_.GetVariableCount()));
  for (int i = 0; i < dataset_.GetVariableCount(); ++i) names.push_back(dataset_.GetVariableName(i));
  return names;
}

const std::array<std::string_view, 15>& AddNewVariableRules::Operators() {
  static constexpr std::array<std::string_view, 15> kOperators = {
      "<", "<=", ">", ">=", "=", "<>", "+", "-", "*", "/", "%", "^", "log()", "log10()", "rand(0)"};
  return kOperators;
}

std::string AddNewVariableRules::SizeText(int typeChoice) {
  switch (typeChoice) {
    case kByte:
      return std::string(txt::kOneByte);
    case kDouble:
      return "(8 bytes)";
    default:
      return "(4 bytes)";
  }
}

// The cases must match those of SizeText(), so that the size shown is that of the column created.
// Any choice other than byte or double counts as float.
char AddNewVariableRules::StorageType(int typeChoice) {
  switch (typeChoice) {
    case kByte:
      return 'B';
    case kDouble:
      return 'D';
    default:
      return 'F';
  }
}

void AddNewVariableRules::AppendToDefinition(std::string_view entry) {
  // The blank is added even to an empty definition, and OnOk() trims it. Past the limit, the end
  // of the new entry is cut first.
  fields_.definition = Clip(fields_.definition + " " + std::string(entry), kMaxDefinition);
}

std::string AddNewVariableRules::NormalizeName(std::string_view typed) {
  // Outer blanks go first, so they do not become underscores: " my var " gives "MY_VAR". Only
  // ASCII letters are raised.
  std::string name(TrimBy(typed, IsBlank));
  for (char& c : name) {
    if (IsBlank(c)) c = '_';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

AddNewVariableRules::Outcome AddNewVariableRules::OnOk() {
  fields_.name = NormalizeName(fields_.name);
  if (fields_.name.empty()) {
    services_.prompter.ShowMessage(txt::kNoVariableName);
    return Outcome::kStayOpen;
  }
  // The lookup needs the normalized name, since that is the form in which the variable is added.
  if (dataset_.FindVariable(fields_.name) >= 0) {
    services_.prompter.ShowMessage(txt::kVariableExists);
    return Outcome::kStayOpen;
  }
  fields_.definition = std::string(TrimBy(fields_.definition, IsSpace));
  if (fields_.definition.empty()) {
    services_.prompter.ShowMessage(txt::kNoDefinition);
    return Outcome::kStayOpen;
  }
  {
    // A trial parse, so that a faulty definition is reported before the dataset is touched.
    // Create() works from the text again.
    DatasetExpression expression(&dataset_);
    if (!expression.Parse(fields_.definition)) {
      services_.prompter.ShowMessage(expression.GetErrorText());
      return Outcome::kStayOpen;
    }
  }
  return Create();
}

AddNewVariableRules::Outcome AddNewVariableRules::Create() {
  const std::string_view trimmedLabel = TrimBy(fields_.label, IsBlank);
  // An empty label falls back to the name.
  const std::string label = trimmedLabel.empty() ? fields_.name : std::string(trimmedLabel);
  const char type = StorageType(fields_.typeChoice);
  // The callback is optional. Each return below switches the note off again.
  const auto setWaiting = [this](bool on) {
    if (services_.setWaiting) services_.setWaiting(on);
  };

  // The note goes before any message is shown: it stays on top and would hide the box.
  setWaiting(true);
  const int index = dataset_.AddNewVariable(fields_.name, label, type, 0, true);
  if (index < 0) {
    setWaiting(false);
    // The error text is read before it is cleared.
    services_.prompter.ShowMessage(dataset_.GetLastError());
    dataset_.ClearLastError();
    return Outcome::kNotAdded;
  }
  // Stays empty on success; the column added above is dropped otherwise.
  std::string failure;
  try {
    const int computed = services_.compute ? services_.compute(dataset_, fields_.name, fields_.definition)
                                           : DatasetExpression(&dataset_).ComputeIntoVariable(fields_.name,
                                                                                              fields_.definition);
    if (computed != 1) failure = CQvDoc::OpenErrorText(0);
  } catch (const RecordStoreError& e) {
    failure = CQvDoc::OpenErrorText(e.GetCode());
  } catch (const std::bad_alloc&) {
    failure = CQvDoc::OpenErrorText(RecordStoreError::kNoMemory);
  } catch (const Exception& e) {
    failure = e.Message();
  }
  if (!failure.empty()) {
    // A column holding some records' values and not others' must not pass for the
    // variable: it goes, and its slot waits for the next variable of its type.
    dataset_.DropVariableAt(index);
    setWaiting(false);
    services_.prompter.ShowMessage(failure);
    return Outcome::kNotAdded;
  }
  // History is written only once the values are computed, with the cleaned name and final label.
  if (services_.addHistory) {
    AddedVariableRecord record;
    record.Set(fields_.name, label, type, fields_.definition);
    services_.addHistory(record);
  }
  setWaiting(false);
  return Outcome::kAdded;
}

}  // namespace qv
