#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/rules/browser/VariableDataCommands.h"

namespace qv {

class Prompter;

// The rules of the "Collapse Categories" dialog: one row per category of the variable's
// tally (in cell order, the missing value last) with its new code, old code and
// description; the editing of a row's new code; and the checks of OK.
//
// A new code is a signed byte from -126 to 126, or 127 for missing. Each category starts
// with its place in the list as its code (the missing value starts missing); a list of
// more than 127 categories therefore starts with codes a byte variable cannot hold, and
// OK refuses them with a message rather than store them wrapped into other codes.
class CollapseCategoriesRules {
 public:
  static constexpr int kMissingCode = 127;
  static constexpr int kLowestCode = -126;
  static constexpr int kHighestCode = 126;
  static constexpr int kMaxName = 7;
  static constexpr int kMaxLabel = 40;
  enum Column { kNewCodeColumn = 0, kOldCodeColumn = 1, kDescriptionColumn = 2 };

  CollapseCategoriesRules(const CollapseRequest& request, Prompter& prompter);

  // "Collapsing Categories of <name>".
  const std::string& Title() const { return title_; }
  // The new variable's label at start: "Recode of <name>".
  const std::string& DefaultLabel() const { return defaultLabel_; }

  int RowCount() const { return static_cast<int>(rows_.size()); }
  // The row's text in a column; the new code is "." while it is missing.
  std::string Text(int row, int column) const;
  // The row's code; nothing while the category is to be missing. (A category's starting
  // code can be 127 itself, so missing is kept apart from the codes.)
  std::optional<int> Code(int row) const { return rows_[static_cast<std::size_t>(row)].code; }

  // The end of an edit of a row's new code: the trimmed text empty makes the category
  // missing; otherwise it must be a whole integer from -126 to 126. A refused text shows
  // its message and the row keeps the code it had. True when the code was taken.
  bool EditCode(int row, std::string_view text);

  // OK with the fields: accepted when a new name is given (blanks alone are none) or the
  // variable itself is recoded, and every category's code fits a byte; otherwise the
  // message is shown and nothing is handed back. The name and label are cut to the
  // lengths their fields hold.
  std::optional<CollapseChoice> Ok(std::string_view newName, std::string_view newLabel, bool modifyExisting,
                                   bool autoGenerateLabels) const;

 private:
  struct Category {
    double value = 0;
    std::optional<int> code;
    std::string oldCode;
    std::string description;
  };

  Prompter& prompter_;
  std::string title_;
  std::string defaultLabel_;
  std::vector<Category> rows_;
};

}  // namespace qv
