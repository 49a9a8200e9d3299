#pragma once

#include <cfloat>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

class Prompter;

// The rules of the small dialog that edits one cut score of the Model Specification page,
// apart from its widgets. A double-click on a line of the cut-score list opens it on that
// line; the dialog works on the specification's cut-score array in place and does not own
// it. Once it has closed, whichever button closed it, the page rebuilds its cut-score lines
// and counts the cut scores as set by hand.
class CutScoresRules {
 public:
  // What an unset cut score holds.
  static constexpr double kUnset = DBL_MAX;
  // How many characters of the double-clicked line the read-only label shows.
  static constexpr std::size_t kLabelLength = 12;

  static constexpr std::string_view kCaption = "Cut Scores";
  static constexpr std::string_view kPrompt = "Enter Cut Score Value";
  // The edit field's message for text that does not read as a number.
  static constexpr std::string_view kNotANumber = "Please enter a number.";

  // Opens on the list's selected line; nothing opens when no line is selected (a negative
  // selection) or the selection lies past the lines or the array.
  static std::optional<CutScoresRules> Open(std::vector<double>& cuts, const std::vector<std::string>& lines,
                                            int selected, Prompter& prompter);

  int Index() const { return index_; }
  // The first twelve characters of the double-clicked line.
  const std::string& Label() const { return label_; }
  // The value the edit field shows when the dialog opens: the cut score, 0 when unset,
  // written the way an edit field writes a double (fifteen significant digits).
  std::string FieldText() const;

  // Reads a double the way an edit field does: blanks and tabs may surround the number; a
  // number that reads as zero is only taken when its text starts with the digit 0. Nothing
  // when the text is not a finite number.
  static std::optional<double> ReadField(std::string_view text);

  // OK with the edit field's text: stores the value into the cut score and answers true
  // (the dialog closes); on text that is not a number shows the message, leaves the cut
  // score as it was and answers false (the dialog stays).
  bool Ok(std::string_view fieldText);
  // Cancel: the cut score becomes unset. This is deliberate: Cancel is the way to clear a
  // cut score, and the page has no other.
  void Cancel();

 private:
  CutScoresRules(std::vector<double>& cuts, int index, std::string label, Prompter& prompter)
      : cuts_(&cuts), index_(index), label_(std::move(label)), prompter_(&prompter) {}

  std::vector<double>* cuts_;
  int index_;
  std::string label_;
  Prompter* prompter_;
};

}  // namespace qv
