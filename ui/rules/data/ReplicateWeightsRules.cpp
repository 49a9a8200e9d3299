/*
 * Keeps a working list of replicate weights and one method, loaded from the variables' design
 * flags and written back only by Apply. Drop, Remove and SetMethod change just this working state,
 * so the dataset stays as it was until Apply succeeds.
 */
#include "ui/rules/data/ReplicateWeightsRules.h"

#include <cctype>

#include "data/database/EADDatabase.h"
#include "data/store/IndexList.h"
#include "data/store/Variable.h"
#include "estimation/output/Prompter.h"
#include "ui/rules/data/ScoreDialogTexts.h"

namespace qv {

namespace texts = score_dialog_texts;
namespace flags = design_flags;

namespace {

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The cast matters because toupper is undefined for negative values, which a plain char above
    // 127 can have.
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

ReplicateWeightsRules::ReplicateWeightsRules(CEADDatabase& database, Prompter& prompter,
                                             std::function<bool()> runActive)
    : database_(database), prompter_(prompter), runActive_(std::move(runActive)) {
  IndexList flagged;
  if (database_.CollectFlaggedVariables(flags::kReplicateWeight, flagged) > 0) {
    // Only the first weight's method is read, while Apply writes one method to all, so a dataset
    // with mixed methods becomes uniform once applied.
    method_ = MethodOfFlags(database_.GetVariable(flagged[0])->GetDesignFlags());
    for (int i = 0; i < flagged.GetCount(); ++i) {
      entries_.push_back({database_.GetVariable(flagged[i])->GetName(), flagged[i]});
    }
  }
}

ReplicateWeightsRules::Method ReplicateWeightsRules::MethodOfFlags(std::uint8_t value) {
  // The order decides when several method bits are set: 0xD0 holds both 0x80 and 0x40 and reads as
  // FAY.
  if ((value & flags::kMethodFay) != 0) return kFay;
  if ((value & flags::kMethodBrr) != 0) return kBrr;
  if ((value & flags::kMethodJk1) != 0) return kJk1;
  return kJk2;
}

std::uint8_t ReplicateWeightsRules::FlagsOfMethod(int method) {
  switch (method) {
    case kJk1:
      return flags::kReplicateWeight | flags::kMethodJk1;
    case kBrr:
      return flags::kReplicateWeight | flags::kMethodBrr;
    case kFay:
      return flags::kReplicateWeight | flags::kMethodFay;
    // JK2 has no bit of its own, and a number outside the enum is treated like it. By contrast
    // kJk1 gives 0x10 | 0x20 = 0x30, which MethodOfFlags reads back as JK1.
    default:
      return flags::kReplicateWeight;
  }
}

void ReplicateWeightsRules::SetMethod(int method) {
  // A number outside 0 to 3 is ignored and the earlier method stays.
  if (method >= kJk2 && method <= kFay) method_ = method;
}

std::string ReplicateWeightsRules::CountText() const {
  std::string text(texts::kReplicateCount);
  const std::size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(entries_.size()));
  return text;
}

bool ReplicateWeightsRules::Drop(std::string_view name) {
  const int index = database_.FindVariable(name);
  if (index < 0) {
    prompter_.ShowMessage(texts::kVariableNotFound);
    return false;
  }
  // The dataset's own spelling is listed, not the dropped text, because Apply compares names
  // exactly to see whether an entry's index still holds.
  const std::string listed = database_.GetVariable(index)->GetName();
  for (const Entry& e : entries_) {
    if (SameText(e.name, listed)) return false;
  }
  entries_.push_back({listed, index});
  return true;
}

void ReplicateWeightsRules::Remove(int row) {
  if (row >= 0 && row < static_cast<int>(entries_.size())) entries_.erase(entries_.begin() + row);
}

bool ReplicateWeightsRules::Apply() {
  if (runActive_ && runActive_()) {
    prompter_.ShowMessage(texts::kReplicateWhileRunning);
    return false;
  }
  // Clearing comes first because the loop below visits only listed variables: one taken out of the
  // list would otherwise stay a replicate weight.
  database_.ClearDesignFlags(flags::kReplicateWeight);
  const std::uint8_t value = FlagsOfMethod(method_);
  for (const Entry& e : entries_) {
    // The window is modeless: the dataset may have changed under it since the entry was
    // listed. The entry's own variable still bears its name; else the name is looked up
    // again, and a variable that is gone is passed over.
    CVariable* v = database_.GetVariable(e.variable);
    // If "RW1" was listed at index 12 and that index now holds "AGE", the flags must not go to
    // "AGE"; the lookup by name finds where "RW1" has moved.
    if (v == nullptr || v->GetName() != e.name) v = database_.GetVariableByName(e.name);
    if (v != nullptr) v->SetDesignFlags(value);
  }
  return true;
}

}  // namespace qv
