#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/rules/shell/OutputChannelChoice.h"

namespace qv {

class FileChooser;
class ModelSpec;
class OutputChannelSet;
class Prompter;

namespace spec_browser_text {
inline constexpr std::string_view kCaption = "Browse QV specification file";
inline constexpr std::string_view kModelColumn = "Model";
inline constexpr std::string_view kTitleColumn = "Title";
inline constexpr std::string_view kOutputTo = "Output to:";
inline constexpr std::string_view kRunImmediately = "Run Immediately";
inline constexpr std::string_view kModifyAndRun = "Modify and Run";
inline constexpr std::string_view kSaveSelected = "Save Selected";
inline constexpr std::string_view kUnavailableVariables =
    "Some models require unavailable variables (the ones with black icons).  Please uncheck "
    "these, or selected Modify and Run.";
}  // namespace spec_browser_text

// The rules of the browser that lists the specifications read from a saved-specification
// file, apart from its widgets: the rows and their images, the check marks, what each
// button leaves for the document, the description a row shows, and writing the checked
// specifications to a new file. The window forwards its events to the calls below.
class SpecFileBrowserRules {
 public:
  // What the document does with each specification afterwards.
  enum Mark : int { kNotChosen = 0, kRunImmediately = 1, kModifyAndRun = 2 };
  // The row images: all variables found, or some missing (the black one).
  static constexpr int kAvailableImage = 1;
  static constexpr int kMissingImage = 3;
  static constexpr int kModelColumnWidth = 140;
  static constexpr int kTitleColumnWidth = 800;
  static constexpr int kHelpId = 1420;

  struct Row {
    std::string model;  // the short name
    std::string title;  // the title, or the long name when the title is empty
    int image = kAvailableImage;
    int index = 0;      // the specification's place in the file
    bool operator==(const Row&) const = default;
  };

  // The specifications stay the caller's. The channel choice is filled from the channels
  // and every mark starts at 0.
  SpecFileBrowserRules(std::span<ModelSpec* const> specs, OutputChannelSet& channels,
                       Prompter& prompter);

  const std::vector<Row>& Rows() const { return rows_; }
  OutputChannelChoice& Channel() { return channel_; }

  void SetChecked(int row, bool checked);
  bool IsChecked(int row) const;
  // A click on a column header: the "Model" column (0) checks every row, and the next
  // click unchecks them all; other columns do nothing.
  void ClickHeader(int column);

  // "Run Immediately": true when the dialog ends with OK. A checked specification with
  // missing variables cannot run as it is: every mark goes back to 0, the user is told,
  // and the dialog stays.
  bool RunImmediately();
  // "Modify and Run": every checked specification goes to its sheet, whatever its
  // variables; the dialog ends with OK.
  void ModifyAndRun();

  // The text a row shows when activated, with CR LF line ends.
  std::string Description(int row) const;

  // "Save Selected": asks for a file until it can be written or the user cancels; writes
  // the checked specifications in row order. The dialog stays open either way.
  void SaveSelected(FileChooser& chooser);

  const std::vector<int>& Marks() const { return marks_; }
  // The channel chosen when a run button was pressed; -1 before that.
  int GetOutputChannel() const { return outputChannel_; }

 private:
  std::vector<ModelSpec*> CheckedSpecs() const;

  std::vector<ModelSpec*> specs_;
  Prompter& prompter_;
  OutputChannelChoice channel_;
  std::vector<Row> rows_;
  std::vector<bool> checked_;
  std::vector<int> marks_;
  int outputChannel_ = -1;
  bool allChecked_ = false;
};

}  // namespace qv
