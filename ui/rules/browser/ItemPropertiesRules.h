#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class CEADDatabase;
class Prompter;
class item;

// The rules of the Item Properties page of the "Edit Metadata" sheet, apart from its
// widgets: which test and subtest the item belongs to and the parameters of its response
// model. Every accepted edit goes at once into the sheet's copy of the item, through the
// item's own parameter setting with the dictionary's keyword codes, so an edit has the
// effect the keyword has in a dictionary file. The sheet reads the changed flag on OK.
//
// The rules keep the text of every parameter edit: the step parameter checks read the
// neighbouring edits' texts, and a refused text is replaced (emptied or put back), which
// the page then shows. Putting a text into an edit counts as an edit of it, as typing
// does: opening the page prints every shown parameter into its edit and so sets each
// from its six-decimal text, and an emptied or restored edit is checked again.
class ItemPropertiesRules {
 public:
  // The parameter edits other than the steps.
  enum class Field : int { kIpa = 0, kIpb = 1, kIpc = 2, kScale = 3 };
  static constexpr int kFieldCount = 4;
  static constexpr int kStepCount = 10;
  static constexpr float kUnset = -99.0f;
  // The steps are accepted from -10 to 10, both included.
  static constexpr double kStepLimit = 10.0;

  static constexpr std::string_view kCaption = "Item Properties";
  static constexpr std::string_view kRemoveFollowingFirst =
      "You must remove all IPD values that follow before removing this one";
  // "%d" are the previous step's number and the edited one's.
  static constexpr std::string_view kEnterEarlierFirst =
      "You must enter all values through IPD%d before entering a value for IPD%d";
  static constexpr std::string_view kStepOutOfRange = "IPD values must be between -10 and 10 (inclusive)";

  // An entry of the test or subtest combo: the name and the id.
  struct Choice {
    std::string text;
    int id = 0;
    bool operator==(const Choice&) const = default;
  };

  // Opens the page on the sheet's copy of the item, of class code `kind`: fills the test
  // combo, prints the model's parameters into their edits (each passing through its edit
  // action), fills the subtest combo with the item's test's subtests and selects the
  // item's test and subtest.
  ItemPropertiesRules(CEADDatabase& database, item& copy, int kind, int index, Prompter& prompter);

  int Kind() const { return kind_; }
  int Index() const { return index_; }

  // --- What the page shows ---------------------------------------------------------------
  // Which parameter edits the model has: IPA and IPB always; IPC for 3PL and 3PN; Scale
  // for 3PL and partial credit; the ten steps for partial credit and graded items.
  bool Shows(Field field) const;
  bool ShowsSteps() const;
  const std::string& Text(Field field) const { return texts_[static_cast<std::size_t>(field)]; }
  // The text of step edit k (1 to 10).
  const std::string& StepText(int k) const { return stepTexts_[static_cast<std::size_t>(k - 1)]; }
  // The kept value of step k (1 to 10), -99 when unset.
  float Step(int k) const { return steps_[static_cast<std::size_t>(k - 1)]; }
  // The combos' entries in the order they show (each combo sorts its entries as text),
  // and the selected positions (-1: none).
  const std::vector<Choice>& Tests() const { return tests_; }
  const std::vector<Choice>& Subtests() const { return subtests_; }
  int SelectedTest() const { return selectedTest_; }
  int SelectedSubtest() const { return selectedSubtest_; }
  bool IsChanged() const { return changed_; }
  // The step edit (1 to 10) that a refusal gave the focus last, 0 when none; reading
  // it clears it.
  int TakeFocusRequest();

  // --- The controls' actions ---------------------------------------------------------------
  // A test chosen at a position of the test combo: the item moves to that test (a change
  // when it is another), the subtest combo lists the test's subtests, and the item takes
  // the test's first subtest (in the test's own order), which the combo selects; that
  // alone is no change.
  void TestChosen(int position);
  // A subtest chosen: the item moves to it, a change when it is another.
  void SubtestChosen(int position);
  // Every change of IPA, IPB, IPC or Scale: the text read as a number (0 when it is not
  // one) is set; a change. No range applies.
  void ParameterEdited(Field field, std::string_view text);
  // Every change of step edit k (1 to 10): an empty text unsets the step (-99), else the
  // text read as a number is the step. Refused, with its message and the focus, are
  // emptying a step that a set step follows (the kept value comes back), setting a step
  // whose previous one is unset, and a value outside -10 to 10 (the edit is emptied);
  // the step keeps its value then. Accepted values are set; a change.
  void StepEdited(int k, std::string_view text);

  // A number as an edit field's text is read: leading blanks, then the longest decimal
  // number at the front (the rest is ignored); 0 when there is none. Without the process
  // locale.
  static double ReadNumber(std::string_view text);
  // A number printed with "%f" (six decimals), without the process locale.
  static std::string PrintNumber(double value);

 private:
  // A text put into an edit (by opening the page or by a refusal) raises the edit's
  // action as typing does; the depth guards the restored texts from bouncing.
  void StepEditedAt(int k, std::string_view text, int depth);
  double StepValueOfText(int k) const;
  void SetItemParameter(int code, double value);
  void FillSubtests(int testId);
  static void SortChoices(std::vector<Choice>& choices);

  CEADDatabase& database_;
  item& item_;
  int kind_;
  int index_;
  Prompter& prompter_;
  std::array<std::string, kFieldCount> texts_{};
  std::array<std::string, kStepCount> stepTexts_{};
  std::array<float, kStepCount> steps_{kUnset, kUnset, kUnset, kUnset, kUnset,
                                       kUnset, kUnset, kUnset, kUnset, kUnset};
  std::vector<Choice> tests_;
  std::vector<Choice> subtests_;
  int selectedTest_ = -1;
  int selectedSubtest_ = -1;
  bool changed_ = false;
  int focusRequest_ = 0;
};

}  // namespace qv
