/*
 * Checks the count, seed and root name, then has the run draw the values and turns its integer
 * result into an outcome for the dialog. The run is not touched until all three checks have
 * passed, so a refused field leaves its generator as it was.
 */
#include "ui/rules/data/PlausibleValuesRules.h"

#include <optional>

#include "data/database/EADDatabase.h"
#include "estimation/output/Prompter.h"
#include "estimation/run/MmlModel.h"
#include "estimation/spec/ModelSpec.h"
#include "ui/rules/data/FieldChecks.h"
#include "ui/rules/data/ScoreDialogTexts.h"

namespace qv {

namespace texts = score_dialog_texts;

PlausibleValuesRules::PlausibleValuesRules(MmlModel& run, Prompter& prompter, std::uint32_t seed)
    : run_(run), prompter_(prompter) {
  start_.seed = std::to_string(seed);
}

std::string PlausibleValuesRules::Description() const { return run_.FormatDependentName(); }

PlausibleValuesRules::Outcome PlausibleValuesRules::Accept(const Fields& fields) {
  const std::optional<int> count = CheckIntegerField(fields.count, kCountLow, kCountHigh, prompter_);
  if (!count) return Outcome::kStay;
  const std::optional<std::uint32_t> seed = CheckUnsignedField(fields.seed, prompter_);
  if (!seed) return Outcome::kStay;
  const std::string root = Trimmed(LimitedText(fields.rootName, kRootLimit));
  if (root.empty()) {
    prompter_.ShowMessage(texts::kMustSupplyName);
    return Outcome::kStay;
  }

  int result = 0;
  {
    prompter_.SetBusy(true);
    // Seeding has to come before the draws, or the seed shown would not govern them.
    run_.SetRandomSeed(*seed);
    result = run_.GeneratePlausibleValues(*count, root, LimitedText(fields.label, kLabelLimit));
    prompter_.SetBusy(false);
  }
  // This code is negative too, so it must be tested before the general failure below.
  if (result == -2) {
    prompter_.ShowMessage(texts::kPvNoRoom);
    return Outcome::kNoRoom;
  }
  if (result < 0) {
    // The posterior variables could not be added: say why when the database knows.
    ModelSpec* spec = run_.GetModelSpec();
    CEADDatabase* db = spec != nullptr ? spec->GetDatabase() : nullptr;
    if (db != nullptr && db->HasError()) {
      prompter_.ShowMessage(db->GetLastError());
      // Clearing the error once it is shown keeps it from being reported again as the failure of
      // some later step.
      db->ClearLastError();
    }
    return Outcome::kFailed;
  }
  return Outcome::kGenerated;
}

}  // namespace qv
