#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class CEADDatabase;
class CSubtest;
class ModelSpec;
class ParamInputSpec;
class Prompter;

// Control ids of the Model Specification page that name its lists and the edits under them.
namespace model_spec_control {
inline constexpr int kDependentList = 1094;
inline constexpr int kIndependentList = 1101;
inline constexpr int kByList = 1100;
inline constexpr int kStrataList = 1097;
inline constexpr int kClusterList = 1098;
inline constexpr int kWeightList = 1099;
inline constexpr int kReplicateList = 1096;
inline constexpr int kDependentEdit = 1132;
inline constexpr int kIndependentEdit = 1026;
inline constexpr int kByEdit = 1027;
}  // namespace model_spec_control

// The rules of the Model Specification page apart from its widgets: what a typed or dropped
// name adds to which list, what a deletion undoes, the cut-score lines, and the checks and
// writes of the submit. The window forwards its events to the calls below and shows what
// they leave in the lists. The subtest settings and the cut scores of the specification
// change as entries come and go; the submit writes everything else.
class ModelSpecPageRules {
 public:
  // The replication radio buttons, in their group order.
  enum Replication : int { kJK2 = 0, kJK1 = 1, kBRR = 2, kFAY = 3 };
  // The number of cut scores the page always holds.
  static constexpr int kCutScoreSlots = 7;

  // One line of a list: its text and its item data (a variable index, or a packed
  // test and subtest id).
  struct Entry {
    std::string text;
    std::int32_t data = 0;
    bool operator==(const Entry&) const = default;
  };

  // What a typed or dropped name did.
  struct EnterOutcome {
    bool known = false;      // the control id is one of the page's lists or edits
    bool emptyEdit = false;  // the name came from an edit and was taken: empty that edit
  };

  // Brings the specification's cut scores to exactly seven (the first seven kept when it
  // has more, the rest unset); cut scores already there count as set by hand. "Use
  // Constant" takes the specification's flag when the procedure shows either check box.
  ModelSpecPageRules(ModelSpec& spec, const ParamInputSpec& launch, CEADDatabase& database,
                     Prompter& prompter);

  // What the page shows when it opens, each list only when the procedure shows it: a new
  // specification (neither copied from a run nor read from a file) gets the dataset's
  // first strata, cluster and weight variables; the replication method comes from the
  // specification's replicate weights or, when it lists none, from the dataset's
  // replicate-weight variables, which it then lists; then every list takes the
  // specification's own entries.
  void FillFromSpecification();

  // A name typed into an edit and confirmed, or dropped on a list, with the id of that
  // edit or list.
  EnterOutcome EnterName(int controlId, std::string_view text);
  // The user deleted the list's entry at the index.
  void DeleteEntry(int listId, int index);
  // The lines of a list, in the order the list shows them.
  const std::vector<Entry>& Entries(int listId) const;
  // The cut-score list's lines.
  const std::vector<std::string>& CutScoreLines() const { return cutLines_; }

  // Sorts the specification's cut scores ascending (unset ones last) and rewrites the
  // cut-score lines from them.
  void RebuildCutScoreLines();
  // The Cut Scores dialog closed on a line (by either button): its value is the user's
  // now, so adding or deleting subtests no longer refills the cut scores, and the list
  // shows the changed array.
  void CutScoreEdited() {
    cutsByHand_ = true;
    RebuildCutScoreLines();
  }

  // The page's own fields, as the widgets hold them.
  void SetTitle(std::string_view title) { title_.assign(title.substr(0, 256)); }
  void SetReplication(Replication radio) { radio_ = radio; }
  Replication GetReplication() const { return radio_; }
  void SetFayFactor(double factor) { fayFactor_ = factor; }
  // The Fay factor field's text, read as an edit field reads a number; on text that is
  // not one, the field's message is shown and the answer is false (the OK stops there,
  // before any of the submit's own checks).
  bool ReadFayFactorField(std::string_view text);
  void SetSelectedChannel(int channel) { channel_ = channel; }
  // A click on "Use Constant"; the specification's no-constant flag follows at once.
  void ToggleUseConstant();
  bool UseConstant() const { return useConstant_ != 0; }

  // The sheet's OK: checks the page in a fixed order and writes the specification. On a
  // fault it shows the message and answers false (the sheet stays open); true once the
  // specification is marked ready and the sheet may close.
  bool Submit();

 private:
  std::vector<Entry>& ListOf(int listId);
  std::uint32_t WordOf(int listId) const;
  bool AddEntry(int listId, const Entry& entry);
  void AddSubtest(int listId, const CSubtest& subtest);
  void FillCutScoresAutomatically();
  bool CheckRequired(int listId, const char* what);
  void AddVariable(int listId, int index);
  void AddSubtestSettingsEntries(int listId);

  ModelSpec& spec_;
  const ParamInputSpec& launch_;
  CEADDatabase& database_;
  Prompter& prompter_;

  std::vector<Entry> dependent_;
  std::vector<Entry> independent_;
  std::vector<Entry> by_;
  std::vector<Entry> strata_;
  std::vector<Entry> cluster_;
  std::vector<Entry> weight_;
  std::vector<Entry> replicate_;
  std::vector<std::string> cutLines_;

  std::string title_;
  int useConstant_ = 1;
  Replication radio_ = kJK2;
  double fayFactor_ = 0.0;
  int channel_ = -1;
  bool cutsByHand_ = false;
  bool warnedSeveralTests_ = false;
};

}  // namespace qv
