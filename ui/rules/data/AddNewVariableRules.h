#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/QvDoc.h"

namespace qv {

class CDataset;
class Prompter;

namespace new_variable_text {
inline constexpr std::string_view kCaption = "Add New Variable";
inline constexpr std::string_view kName = "Name";
inline constexpr std::string_view kLabel = "Label";
inline constexpr std::string_view kType = "Type";
inline constexpr std::string_view kByte = "Byte";
inline constexpr std::string_view kFloat = "Float";
inline constexpr std::string_view kDouble = "Double ";
inline constexpr std::string_view kBytesLeft = "bytes left for new variables";
inline constexpr std::string_view kDefinition = "Definition";
inline constexpr std::string_view kVariables = "Variables";
inline constexpr std::string_view kOperators = "Operators/Functions";
inline constexpr std::string_view kOneByte = "(1 byte)";
inline constexpr std::string_view kNoVariableName = "No Variable Name";
inline constexpr std::string_view kVariableExists = "Variable already exists";
inline constexpr std::string_view kNoDefinition = "No Definition";
}  // namespace new_variable_text

// What the "Add New Variable" dialog holds: the new variable's name, label, type choice
// and defining expression, as its controls show them.
struct NewVariableFields {
  std::string name;
  std::string label;
  std::string definition;
  int typeChoice = 1;
  bool operator==(const NewVariableFields&) const = default;
};

// The rules of "Add New Variable", apart from its widgets: what the lists offer, what a
// double-click appends to the definition, and what OK checks, creates and computes.
//
// A variable reaches the document's history only once the dataset has taken it and its
// values are computed: a variable the dataset refuses, or whose computation fails, leaves
// neither a history record nor a variable of its name behind.
class AddNewVariableRules {
 public:
  enum TypeChoice : int { kByte = 0, kFloat = 1, kDouble = 2 };
  static constexpr std::size_t kMaxName = 20;
  static constexpr std::size_t kMaxLabel = 30;
  static constexpr std::size_t kMaxDefinition = 200;
  static constexpr int kHelpId = 1320;

  struct Services {
    Prompter& prompter;
    // Appends a record to the document's history of added variables.
    std::function<void(const AddedVariableRecord&)> addHistory = {};
    // On while the records are computed (the "Please Wait" note), off afterwards.
    std::function<void(bool)> setWaiting = {};
    // Computes the definition into the named variable for every record; 1 when done.
    // Empty: the dataset's expression evaluator does it. May throw the system's
    // exceptions (a record store that cannot page).
    std::function<int(CDataset&, std::string_view name, std::string_view definition)> compute = {};
  };

  // What OK came to: the dialog stays open with the user's input, a variable was added,
  // or the check passed but the dataset refused the variable or its computation failed
  // (the dialog closes and nothing changed).
  enum class Outcome { kStayOpen, kAdded, kNotAdded };

  // The dataset is not owned. The type choice starts at Float.
  AddNewVariableRules(CDataset& dataset, Services services);

  // The dialog's start: the free reserve is read again and the type choice goes back to
  // Float, whatever a record loaded before it said.
  void Start();
  // Pre-fills name, label and definition from a history record; its type is not taken.
  void LoadFromRecord(const AddedVariableRecord& record);

  // The fields, each cut to its control's limit when set.
  const NewVariableFields& Fields() const { return fields_; }
  void SetFields(const NewVariableFields& fields);
  int BytesLeft() const { return bytesLeft_; }

  // The names of the dataset's variables, in dataset order.
  std::vector<std::string> VariableNames() const;
  // The operators and functions the second list offers, in order.
  static const std::array<std::string_view, 15>& Operators();
  // The size text beside a type choice: "(1 byte)", "(4 bytes)", "(8 bytes)".
  static std::string SizeText(int typeChoice);
  // The storage type of a type choice: 'B', 'F' or 'D' (Float for anything else).
  static char StorageType(int typeChoice);

  // A double-click on an entry of either list: one blank and the entry go at the end of
  // the definition (as far as its limit allows).
  void AppendToDefinition(std::string_view entry);

  // OK. The name is trimmed and its inner blanks become "_" (and it is upper-cased, as
  // its edit types it); then, in this order: no name, a name the dataset has, no
  // definition, a definition that does not parse, each a message and the dialog stays.
  // Otherwise the variable is added, computed and recorded.
  Outcome OnOk();

  // The name as OK stores it.
  static std::string NormalizeName(std::string_view typed);

 private:
  Outcome Create();

  CDataset& dataset_;
  Services services_;
  NewVariableFields fields_;
  int bytesLeft_ = 0;
};

}  // namespace qv
