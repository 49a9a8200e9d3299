/*
 * Pairs each hidden-menu command id with its caption in one static table and hands it out as a
 * span, so callers read the shared entries and own nothing.
 */
#include "ui/rules/data/HiddenMenu.h"

#include "ui/rules/data/TransformTexts.h"

namespace qv {

namespace txt = transform_texts;

std::span<const HiddenMenu::Entry> HiddenMenu::Entries() {
  static constexpr Entry kEntries[] = {{kWhatIsThisMenu, txt::kWhatIsThisMenu},
                                       {kRecodeTestItems, txt::kRecodeTestItems},
                                       {kSetUpSimulations, txt::kSetUpSimulations},
                                       {kTest, txt::kTest}};
  return kEntries;
}

std::string_view HiddenMenu::Explanation() { return txt::kHiddenMenuInfo; }

}  // namespace qv
