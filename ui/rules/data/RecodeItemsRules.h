#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ItemRecodeCommand.h"

namespace qv {

class CEADDatabase;
class Prompter;

// The rules of the "Recode Test Items" dialog: the database's tests to choose from, the
// item model whose items are recoded, and the table of byte recodes being built with
// "Add Value". Nothing reaches the database here: the dialog's caller applies the request
// that Ok gives, and a cancelled dialog gives none, whatever was added before.
class RecodeItemsRules {
 public:
  // The item models the buttons choose, by their variable class codes.
  static constexpr int kModel3PL = 101;
  static constexpr int kModel3PN = 102;
  static constexpr int kModelPCL = 103;
  static constexpr int kModelGRN = 105;
  static constexpr int kMaxRecodes = 50;

  struct TestEntry {
    std::string name;
    int id = -1;
  };

  // Over the database's tests (null: none); messages go to the prompter.
  RecodeItemsRules(CEADDatabase* database, Prompter& prompter);

  // The tests as the combo lists them, sorted by name; the entry of the first test of the
  // database's map is selected at start (-1: there are no tests).
  const std::vector<TestEntry>& Tests() const { return tests_; }
  int SelectedTest() const { return selected_; }
  void SelectTest(int entry);
  // The chosen test's id, -1 when none.
  int SelectedTestId() const;

  // 0 until a model button is clicked.
  int ItemModel() const { return model_; }
  void SetItemModel(int code) { model_ = code; }

  // "Add Value" with the texts of the From and To fields: each must be an integer from 0
  // to 255, else its message is shown and nothing changes. A From value already in the
  // table gets the new To value; a new one is appended unless the table is full ("Too
  // many recodes. Sorry this is a kludge"). True when the table took the pair.
  bool AddValue(std::string_view fromText, std::string_view toText);
  const std::vector<std::pair<std::uint8_t, std::uint8_t>>& Recodes() const { return recodes_; }
  // The "Output" text: the count, then one line per pair in the order entered.
  std::string OutputText() const;

  // What OK hands to the caller: the chosen test, the model and the pairs.
  ItemRecodeRequest Request() const;

 private:
  std::optional<std::uint8_t> ReadByte(std::string_view text);

  Prompter& prompter_;
  std::vector<TestEntry> tests_;
  int selected_ = -1;
  int model_ = 0;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> recodes_;
};

}  // namespace qv
