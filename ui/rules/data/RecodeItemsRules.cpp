/*
 * Builds a table of byte recodes for the items of one test and packs it into a request. The
 * constructor copies the test names and ids into a sorted list, AddValue grows or changes the
 * table through ReadByte, and OutputText and Request read it back in the order entered. The
 * database is used only in the constructor and no pointer to it is kept.
 */
#include "ui/rules/data/RecodeItemsRules.h"

#include <algorithm>

#include "data/database/EADDatabase.h"
#include "data/items/Test.h"
#include "estimation/output/Prompter.h"
#include "ui/rules/data/TransformFields.h"
#include "ui/rules/data/TransformTexts.h"
#include "ui/rules/shell/GuiMessages.h"

namespace qv {

namespace txt = transform_texts;

namespace {

constexpr std::string_view kNotAnInteger = "Please enter an integer.";

// The text with each "%6d" filled in order from the numbers.
std::string FillWidth6(std::string_view format, std::initializer_list<std::int64_t> numbers) {
  std::string out;
  auto next = numbers.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Near the end substr gives a shorter piece, which cannot match. Once the numbers run out,
    // further marks are copied as they stand.
    if (format.substr(i, 3) == "%6d" && next != numbers.end()) {
      out += PaddedInteger(*next++, 6);
      // Together with the loop's own step this passes the three characters of the mark.
      i += 2;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace

RecodeItemsRules::RecodeItemsRules(CEADDatabase* database, Prompter& prompter) : prompter_(prompter) {
  if (database == nullptr) return;
  int firstId = -1;
  database->Tests().ForEach([&](std::uint32_t, CTest& test) {
    // Only the first test visited can set this: on later calls the list is no longer empty, even
    // if the first id was negative.
    if (firstId < 0 && tests_.empty()) firstId = test.GetId();
    // The name as the test would give it, without naming an unnamed test: the dialog
    // changes nothing in the database.
    tests_.push_back({test.GetDisplayName(), test.GetId()});
  });
  // The combo sorts its entries; a sort that keeps equal names in map order.
  std::stable_sort(tests_.begin(), tests_.end(),
                   [](const TestEntry& a, const TestEntry& b) { return a.name < b.name; });
  // Sorting has moved the entries, so the first test is found again by its id. If "B" (id 4) is
  // visited before "A" (id 7), the list reads A, B and the selection becomes 1.
  for (std::size_t i = 0; i < tests_.size(); ++i) {
    if (tests_[i].id == firstId) {
      selected_ = static_cast<int>(i);
      break;
    }
  }
}

void RecodeItemsRules::SelectTest(int entry) {
  if (entry >= 0 && entry < static_cast<int>(tests_.size())) selected_ = entry;
}

int RecodeItemsRules::SelectedTestId() const {
  return selected_ >= 0 ? tests_[static_cast<std::size_t>(selected_)].id : -1;
}

std::optional<std::uint8_t> RecodeItemsRules::ReadByte(std::string_view text) {
  const std::optional<std::int64_t> value = ReadWholeInteger(text);
  if (!value) {
    prompter_.ShowMessage(kNotAnInteger);
    return std::nullopt;
  }
  // The range is checked on the wide value, before the cast: 256 cast to a byte would become 0.
  if (*value < 0 || *value > 255) {
    prompter_.ShowMessage(FillMarks(gui_messages::kIntegerRange, {"0", "255"}));
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(*value);
}

bool RecodeItemsRules::AddValue(std::string_view fromText, std::string_view toText) {
  const std::optional<std::uint8_t> from = ReadByte(fromText);
  if (!from) return false;
  const std::optional<std::uint8_t> to = ReadByte(toText);
  if (!to) return false;
  // The search comes before the size check, so a full table can still be changed: with 50 pairs, 7
  // to 1 can become 7 to 2. It also keeps each From value unique.
  for (auto& pair : recodes_) {
    if (pair.first == *from) {
      pair.second = *to;
      return true;
    }
  }
  if (static_cast<int>(recodes_.size()) >= kMaxRecodes) {
    prompter_.ShowMessage(txt::kTooManyRecodes);
    return false;
  }
  recodes_.emplace_back(*from, *to);
  return true;
}

std::string RecodeItemsRules::OutputText() const {
  std::string text = FillWidth6(txt::kRecodeCount, {static_cast<std::int64_t>(recodes_.size())});
  for (const auto& [from, to] : recodes_) text += FillWidth6(txt::kRecodePair, {from, to});
  return text;
}

ItemRecodeRequest RecodeItemsRules::Request() const {
  ItemRecodeRequest request;
  request.testId = SelectedTestId();
  request.itemKind = model_;
  // Both lists grow in step, so entry i of one belongs to entry i of the other.
  for (const auto& [from, to] : recodes_) {
    request.from.push_back(from);
    request.to.push_back(to);
  }
  return request;
}

}  // namespace qv
