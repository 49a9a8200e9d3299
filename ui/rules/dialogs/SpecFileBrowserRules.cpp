#include "ui/rules/dialogs/SpecFileBrowserRules.h"

#include <algorithm>

#include "data/database/EADDatabase.h"
#include "estimation/output/Prompter.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/SpecificationFile.h"

namespace qv {
namespace {

namespace text = spec_browser_text;

// A reader marks a specification 1 when every variable was found on the dataset and 2
// when some were not.
constexpr int kSomeVariablesMissing = 2;

std::string RowTitle(const ModelSpec& spec) {
  return spec.RunTitle.empty() ? spec.GetLongName() : spec.RunTitle;
}

std::string VariableName(const ModelSpec& spec, int index) {
  const CEADDatabase* database = spec.GetDatabase();
  return database != nullptr ? database->GetVariableName(index) : std::string();
}

std::string ReplaceFirst(std::string_view pattern, const std::string& value) {
  std::string out(pattern);
  const auto at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

}  // namespace

SpecFileBrowserRules::SpecFileBrowserRules(std::span<ModelSpec* const> specs,
                                           OutputChannelSet& channels, Prompter& prompter)
    : specs_(specs.begin(), specs.end()), prompter_(prompter) {
  channel_.Fill(channels);
  for (std::size_t i = 0; i < specs_.size(); ++i) {
    const ModelSpec& spec = *specs_[i];
    rows_.push_back(Row{spec.GetShortName(), RowTitle(spec),
                        spec.LoadState == 1 ? kAvailableImage : kMissingImage,
                        static_cast<int>(i)});
  }
  checked_.assign(specs_.size(), false);
  marks_.assign(specs_.size(), kNotChosen);
}

void SpecFileBrowserRules::SetChecked(int row, bool checked) {
  if (row >= 0 && row < static_cast<int>(checked_.size())) checked_[static_cast<std::size_t>(row)] = checked;
}

bool SpecFileBrowserRules::IsChecked(int row) const {
  return row >= 0 && row < static_cast<int>(checked_.size()) && checked_[static_cast<std::size_t>(row)];
}

void SpecFileBrowserRules::ClickHeader(int column) {
  if (column != 0) return;
  checked_.assign(checked_.size(), !allChecked_);
  allChecked_ = !allChecked_;
}

bool SpecFileBrowserRules::RunImmediately() {
  outputChannel_ = channel_.GetSelectedId();
  bool failed = false;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (!checked_[row]) continue;
    const auto index = static_cast<std::size_t>(rows_[row].index);
    if (specs_[index]->LoadState == kSomeVariablesMissing) {
      failed = true;
    } else {
      marks_[index] = kRunImmediately;
    }
  }
  if (!failed) return true;
  marks_.assign(marks_.size(), kNotChosen);
  prompter_.ShowMessage(text::kUnavailableVariables);
  return false;
}

void SpecFileBrowserRules::ModifyAndRun() {
  outputChannel_ = channel_.GetSelectedId();
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (checked_[row]) marks_[static_cast<std::size_t>(rows_[row].index)] = kModifyAndRun;
  }
}

std::string SpecFileBrowserRules::Description(int row) const {
  const Row& shown = rows_.at(static_cast<std::size_t>(row));
  const ModelSpec& spec = *specs_[static_cast<std::size_t>(shown.index)];
  std::string out = "Model: " + shown.model + "\r\nTitle: " + shown.title + "\r\n\r\n";
  if (spec.LoadState == kSomeVariablesMissing) {
    out += "WARNING: Some variables not available on this dataset!\r\n\r\n";
  }
  const IndexList& variables = spec.ModelVariables;
  const int dependent = std::min(spec.DependentCount, variables.GetCount());
  out += "Dependent: ";
  if (dependent > 0) {
    for (int i = 0; i < dependent; ++i) out += VariableName(spec, variables[i]) + " ";
  } else {
    for (const CSubtestSettings& subtest : spec.SubtestSettings) out += "(subtest) " + subtest.name + " ";
  }
  out += "\r\n\r\nIndependent: ";
  for (int i = std::max(dependent, 0); i < variables.GetCount(); ++i) {
    out += VariableName(spec, variables[i]) + " ";
  }
  if (spec.ByVariables.GetCount() > 0) {
    out += "\r\n\r\nOther: ";
    for (int i = 0; i < spec.ByVariables.GetCount(); ++i) {
      out += VariableName(spec, spec.ByVariables[i]) + " ";
    }
  }
  return out;
}

std::vector<ModelSpec*> SpecFileBrowserRules::CheckedSpecs() const {
  std::vector<ModelSpec*> checked;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (checked_[row]) checked.push_back(specs_[static_cast<std::size_t>(rows_[row].index)]);
  }
  return checked;
}

void SpecFileBrowserRules::SaveSelected(FileChooser& chooser) {
  const std::vector<ModelSpec*> checked = CheckedSpecs();
  while (const auto path = chooser.ChooseSaveFile(msg::kSaveSelectedSpecificationsTitle, "sQV",
                                                 msg::kSpecificationFileFilter)) {
    if (WriteSpecificationFile(*path, checked) != SpecFileStatus::kCannotOpen) return;
    prompter_.ShowMessage(ReplaceFirst(msg::kUnableToOpenSpecificationFile, path->string()));
  }
}

}  // namespace qv
