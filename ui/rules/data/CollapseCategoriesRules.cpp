/*
 * Turns a variable's tally into an editable list of recode rows and, on OK, into the byte codes of
 * the recode. The constructor builds one row per tally cell, Text and EditCode serve the grid row
 * by row, and Ok checks the result and packs it into a CollapseChoice. An empty code means missing
 * throughout and becomes kMissingCode only in Ok. The codes handed back stay in row order, which
 * is the tally's cell order.
 */
#include "ui/rules/data/CollapseCategoriesRules.h"

#include <cmath>
#include <algorithm>
#include <cstdint>

#include "data/database/Varcoder.h"
#include "data/store/Dataset.h"
#include "data/store/ValueLabelFormat.h"
#include "estimation/output/Prompter.h"
#include "numerics/NumberFormat.h"
#include "ui/rules/data/TransformFields.h"
#include "ui/rules/data/TransformTexts.h"

namespace qv {

namespace txt = transform_texts;

CollapseCategoriesRules::CollapseCategoriesRules(const CollapseRequest& request, Prompter& prompter)
    : prompter_(prompter),
      title_(FillMarks(txt::kCollapseTitle, {std::string(request.variableName)})),
      defaultLabel_(FillMarks(txt::kDefaultLabel, {std::string(request.variableName)})) {
  const int cells = request.tally.CellCount();
  // A negative cell count is raised to 0 first, as the cast would otherwise turn it into a huge
  // size.
  rows_.reserve(static_cast<std::size_t>(std::max(cells, 0)));
  for (int i = 0; i < cells; ++i) {
    Category c;
    request.tally.GetCellKey(i, &c.value);
    if (c.value == kMissingValue) {
      c.code = std::nullopt;
      c.oldCode = txt::kMissingCode;
      c.description = txt::kMissingDescription;
    } else {
      c.code = i;
      // Whole values print without decimals and others with three: 3 shows as 3 in six places, 2.5
      // as 2.500 in nine.
      c.oldCode = c.value != std::floor(c.value) ? FormatDouble("%9.3f", c.value) : FormatDouble("%6.0f", c.value);
      const std::string* label = request.format != nullptr ? request.format->Lookup(c.value) : nullptr;
      c.description = label != nullptr ? *label : std::string(txt::kNoDescription);
    }
    rows_.push_back(std::move(c));
  }
}

std::string CollapseCategoriesRules::Text(int row, int column) const {
  if (row < 0 || row >= RowCount()) return {};
  const Category& c = rows_[static_cast<std::size_t>(row)];
  switch (column) {
    case kNewCodeColumn:
      return c.code ? PaddedInteger(*c.code, 6) : std::string(txt::kMissingCode);
    case kOldCodeColumn:
      return c.oldCode;
    case kDescriptionColumn:
      return c.description;
    default:
      return {};
  }
}

bool CollapseCategoriesRules::EditCode(int row, std::string_view text) {
  if (row < 0 || row >= RowCount()) return false;
  Category& c = rows_[static_cast<std::size_t>(row)];
  text = TrimBlanks(text);
  if (text.empty()) {
    c.code = std::nullopt;
    return true;
  }
  const std::optional<std::int64_t> code = ReadWholeInteger(text);
  // The range is tested on the 64-bit value, so the narrowing to int below cannot wrap a large
  // number into a valid code.
  if (!code || *code < kLowestCode || *code > kHighestCode) {
    prompter_.ShowMessage(txt::kBadNewCode);
    return false;
  }
  c.code = static_cast<int>(*code);
  return true;
}

std::optional<CollapseChoice> CollapseCategoriesRules::Ok(std::string_view newName, std::string_view newLabel,
                                                          bool modifyExisting, bool autoGenerateLabels) const {
  // The cut comes before the trim, so leading blanks use up the limit: two blanks and AGEGROUP
  // leave AGEGR.
  const std::string_view name = TrimBlanks(newName.substr(0, kMaxName));
  if (name.empty() && !modifyExisting) {
    prompter_.ShowMessage(txt::kNoNewName);
    return std::nullopt;
  }
  CollapseChoice choice;
  choice.codes.reserve(rows_.size());
  for (const Category& c : rows_) {
    if (!c.code) {
      // 127 lies just above kHighestCode, so a missing category cannot be confused with an
      // accepted code.
      choice.codes.push_back(kMissingCode);
      continue;
    }
    // EditCode checks only typed codes; starting codes come from the row index unchecked. In a
    // list of 130 categories, row 127 would otherwise be stored as missing and row 128 as -128.
    if (*c.code < kLowestCode || *c.code > kHighestCode) {
      prompter_.ShowMessage(
          FillMarks(txt::kCodeDoesNotFit, {std::to_string(*c.code), std::string(TrimBlanks(c.oldCode))}));
      return std::nullopt;
    }
    // Stored as the signed byte the recode writes.
    choice.codes.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(*c.code)));
  }
  choice.modifyExisting = modifyExisting;
  // When the variable itself is recoded, a typed name or label is ignored and both stay at their
  // defaults.
  if (!modifyExisting) {
    choice.newName = std::string(name);
    choice.newLabel = std::string(newLabel.substr(0, kMaxLabel));
  }
  choice.autoGenerateLabels = autoGenerateLabels;
  return choice;
}

}  // namespace qv
