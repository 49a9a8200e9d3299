#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/QvDoc.h"
#include "numerics/Table.h"

namespace qv {

class CEADDatabase;
class Prompter;

namespace history_text {
inline constexpr std::string_view kCaption = "History of variables added";
inline constexpr std::string_view kVariableColumn = "Variable";
inline constexpr std::string_view kLabelColumn = "Label";
inline constexpr std::string_view kOutputTo = "Output to:";
inline constexpr std::string_view kOutputAll = "Output All";
inline constexpr std::string_view kTitleFormat = "Record of variables added during session on %s";
inline constexpr std::string_view kNameHeading = "Variable Name";
inline constexpr std::string_view kLabelHeading = "Variable Label";
inline constexpr std::string_view kSourceHeading = "Variable Source Code";
}  // namespace history_text

// The rules of "History of variables added", apart from its widgets: the rows it lists,
// the table "Output All" writes and where it goes.
class AddedVariablesHistoryRules {
 public:
  static constexpr int kVariableColumnWidth = 70;
  static constexpr int kLabelColumnWidth = 400;
  static constexpr int kHelpId = 1410;

  struct Services {
    Prompter& prompter;
    // Writes a table to an output channel: the channel's number, or -1 when it cannot.
    std::function<int(Table&, int channel)> writeTable = {};
    // Shows a channel's file: 0 when shown, else the output manager's failure code.
    std::function<int(int channel)> displayResults = {};
    // The local time the title names; empty: now.
    std::function<std::tm()> now = {};
  };

  // The records stay the document's.
  AddedVariablesHistoryRules(std::span<const AddedVariableRecord> records, Services services);

  // The records in the order the list shows them: ascending by name, case ignored,
  // records of one name in the order they were added. Indexes into the records.
  std::vector<std::size_t> RowOrder() const;

  // The "Output All" table: a title row, the headings, then one row per record, oldest
  // first.
  Table BuildTable() const;
  static std::string TitleText(const std::tm& when);
  // Writes the table to the channel and shows the channel; a channel that cannot be
  // written says "Unable to write to specified output file", a display that fails says
  // why. The history is left as it is.
  void OutputAll(int channel);

 private:
  std::span<const AddedVariableRecord> records_;
  Services services_;
};

// "Browse variables derived in this session": the history dialog on the document's
// records; when it hands back a record, "Add New Variable" on the document's database,
// pre-filled from a copy of the record. While a run is current the history can be looked
// at and written, but no variable is added: the run reads the database ("Cannot change
// variables while database is in use"). When a variable was added the document is
// marked changed and `refresh` runs. True when a variable was added.
bool BrowseDerivedVariables(
    CQvDoc& document, Prompter& prompter,
    const std::function<std::optional<AddedVariableRecord>(std::span<const AddedVariableRecord>)>& historyDialog,
    const std::function<bool(CEADDatabase&, const AddedVariableRecord&)>& newVariableDialog,
    const std::function<void()>& refresh);

}  // namespace qv
