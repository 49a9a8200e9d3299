/*
 * Answers what a parameter sheet needs to know before it opens: its caption, its help id and its
 * extra pages. The three help functions read one constant table, forwards from type code to id and
 * backwards from id to codes, so a change to the table reaches them all. Nothing here keeps state.
 */
#include "ui/rules/sheets/ParamSheetRules.h"

#include <algorithm>

#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "ui/rules/sheets/OptionsPageRules.h"

namespace qv {
namespace {

// A run of model type codes and the help id their sheets take.
struct HelpRange {
  int firstType;
  int lastType;
  int helpId;
};

// The ranges do not overlap, so their order does not affect a lookup. An id may appear in several
// entries: 4413 covers types 15 to 17, 26 and 44.
constexpr HelpRange kHelpRanges[] = {
    {1, 1, 3213},   {2, 2, 3223},   {3, 3, 3233},   {5, 5, 3263},   {6, 6, 3243},   {7, 7, 3313},
    {8, 8, 3323},   {12, 12, 3323}, {9, 9, 3333},   {21, 21, 3333}, {10, 10, 3253}, {13, 13, 3283},
    {23, 23, 3283}, {14, 14, 3293}, {25, 25, 3293}, {15, 17, 4413}, {26, 26, 4413}, {44, 44, 4413},
    {18, 19, 4533}, {22, 22, 3350}, {27, 27, 3373}, {29, 32, 3413}, {33, 42, 7013}, {43, 43, 3383},
};

}  // namespace

std::string ParamSheetRules::Caption(std::string_view longName) {
  std::string caption(longName);
  caption += " Inputs";
  return caption;
}

int ParamSheetRules::HelpContextForType(int typeCode) {
  for (const HelpRange& range : kHelpRanges) {
    if (typeCode >= range.firstType && typeCode <= range.lastType) return range.helpId;
  }
  // Codes in the gaps of the table, such as 4 or 11, end here.
  return 0;
}

std::vector<int> ParamSheetRules::HelpContextIds() {
  std::vector<int> ids;
  for (const HelpRange& range : kHelpRanges) ids.push_back(range.helpId);
  std::sort(ids.begin(), ids.end());
  // unique drops only neighbouring duplicates, so the sort has to come first.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::vector<int> ParamSheetRules::TypeCodesWithHelpContext(int helpId) {
  std::vector<int> codes;
  for (const HelpRange& range : kHelpRanges) {
    if (range.helpId != helpId) continue;
    for (int code = range.firstType; code <= range.lastType; ++code) codes.push_back(code);
  }
  std::sort(codes.begin(), codes.end());
  return codes;
}

ParamSheetRules::Pages ParamSheetRules::PagesFor(const ParamInputSpec& launch, const ModelSpec& spec,
                                                 bool modelSpecificationOnly) {
  // Both flags false still means one page, since the Model Specification page has no flag.
  if (modelSpecificationOnly) return Pages{};
  return Pages{launch.NeedsAdvancedPage(), OptionsPageRules::HasPage(spec)};
}

}  // namespace qv
