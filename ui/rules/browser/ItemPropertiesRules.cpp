#include "ui/rules/browser/ItemPropertiesRules.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>

#include "data/database/EADDatabase.h"
#include "data/items/Item.h"
#include "data/items/PolytomousItems.h"
#include "data/items/Subtest.h"
#include "data/items/Test.h"
#include "data/language/Keywords.h"
#include "data/store/AttributeValue.h"
#include "data/store/Variable.h"
#include "estimation/output/Prompter.h"
#include "ui/rules/shell/FieldNumbers.h"

namespace qv {

namespace {

// How often a text put back by a refusal may raise the edit's action in turn. The longest
// chain the checks make is two deep: a value out of range empties the edit, and emptying
// it is refused in turn when a set step follows, which puts the kept value back.
constexpr int kMaxRestoreDepth = 2;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Unset is the float -99 bit for bit.
bool IsUnsetStep(float value) {
  return std::bit_cast<std::uint32_t>(value) == std::bit_cast<std::uint32_t>(ItemPropertiesRules::kUnset);
}

std::string ReplaceNumbers(std::string_view format, int first, int second) {
  std::string text(format);
  for (const int n : {first, second}) {
    const std::size_t at = text.find("%d");
    if (at == std::string::npos) break;
    text.replace(at, 2, std::to_string(n));
  }
  return text;
}

}  // namespace

ItemPropertiesRules::ItemPropertiesRules(CEADDatabase& database, item& copy, int kind, int index, Prompter& prompter)
    : database_(database), item_(copy), kind_(kind), index_(index), prompter_(prompter) {
  // The tests, named as they are listed everywhere ("Test <id>" for an unnamed one)
  // without naming the database's tests.
  database_.Tests().ForEach([&](std::uint32_t, const CTest& test) { tests_.push_back({test.GetDisplayName(), test.GetId()}); });
  SortChoices(tests_);

  const auto print = [&](Field field, double value) { ParameterEdited(field, PrintNumber(value)); };
  std::array<float, kStepCount> steps = steps_;
  bool hasSteps = false;
  switch (kind_) {
    case kKindItem3pl:
      print(Field::kIpa, item_.GetA());
      print(Field::kIpb, item_.GetB());
      print(Field::kIpc, item_.GetC());
      if (const auto* model = dynamic_cast<const item3pl*>(&item_)) print(Field::kScale, model->GetScale());
      break;
    case kKindItem3pn:
      print(Field::kIpa, item_.GetA());
      print(Field::kIpb, item_.GetB());
      print(Field::kIpc, item_.GetC());
      break;
    case kKindItemPcl:
      print(Field::kIpa, item_.GetA());
      print(Field::kIpb, item_.GetB());
      if (const auto* model = dynamic_cast<const itempcl*>(&item_)) {
        print(Field::kScale, model->GetScale());
        steps = model->GetIpd();
        hasSteps = true;
      }
      break;
    case kKindItemGrn:
    case kKindItemGrl:
      print(Field::kIpa, item_.GetA());
      print(Field::kIpb, item_.GetB());
      if (const auto* model = dynamic_cast<const itemgr*>(&item_)) {
        steps = model->GetIpd();
        hasSteps = true;
      }
      break;
    default:
      break;
  }
  if (hasSteps) {
    steps_ = steps;
    for (int k = 1; k <= kStepCount; ++k) {
      const float step = steps_[static_cast<std::size_t>(k - 1)];
      if (!IsUnsetStep(step)) StepEdited(k, PrintNumber(step));
    }
  }
  // Printing is no refusal the user should see the focus move for.
  focusRequest_ = 0;

  FillSubtests(item_.GetOnTest());
  const CTest* test = database_.FindTestConst(item_.GetOnTest());
  const std::string testName = test == nullptr ? std::string() : test->GetDisplayName();
  const std::string subtestName = database_.GetSubtestName(item_.GetOnTest(), item_.GetOnSubtest());
  for (std::size_t p = 0; p < tests_.size() && test != nullptr; ++p) {
    if (EqualIgnoringCase(tests_[p].text, testName)) {
      selectedTest_ = static_cast<int>(p);
      break;
    }
  }
  for (std::size_t p = 0; p < subtests_.size(); ++p) {
    if (EqualIgnoringCase(subtests_[p].text, subtestName)) {
      selectedSubtest_ = static_cast<int>(p);
      break;
    }
  }
}

bool ItemPropertiesRules::Shows(Field field) const {
  switch (field) {
    case Field::kIpa:
    case Field::kIpb:
      return kind_ == kKindItem3pl || kind_ == kKindItem3pn || ShowsSteps();
    case Field::kIpc:
      return kind_ == kKindItem3pl || kind_ == kKindItem3pn;
    case Field::kScale:
      return kind_ == kKindItem3pl || kind_ == kKindItemPcl;
  }
  return false;
}

bool ItemPropertiesRules::ShowsSteps() const {
  return kind_ == kKindItemPcl || kind_ == kKindItemGrn || kind_ == kKindItemGrl;
}

int ItemPropertiesRules::TakeFocusRequest() {
  const int k = focusRequest_;
  focusRequest_ = 0;
  return k;
}

void ItemPropertiesRules::SortChoices(std::vector<Choice>& choices) {
  // A sorted combo box orders its entries as text without regard to case.
  std::stable_sort(choices.begin(), choices.end(), [](const Choice& a, const Choice& b) {
    return std::lexicographical_compare(a.text.begin(), a.text.end(), b.text.begin(), b.text.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
  });
}

void ItemPropertiesRules::FillSubtests(int testId) {
  subtests_.clear();
  selectedSubtest_ = -1;
  const CTest* test = database_.FindTestConst(testId);
  if (test == nullptr) return;
  test->Subtests().ForEach([&](std::uint32_t, const CSubtest& subtest) { subtests_.push_back({subtest.GetName(), subtest.GetId()}); });
  SortChoices(subtests_);
}

void ItemPropertiesRules::TestChosen(int position) {
  if (position < 0 || static_cast<std::size_t>(position) >= tests_.size()) return;
  selectedTest_ = position;
  const int testId = tests_[static_cast<std::size_t>(position)].id;
  if (testId != item_.GetOnTest()) {
    item_.SetOnTest(testId);
    changed_ = true;
  }
  FillSubtests(testId);
  // The test's first subtest in its own order, which is not the combo's sorted order.
  const CTest* test = database_.FindTestConst(testId);
  if (test == nullptr) return;
  auto at = test->Subtests().GetStartPosition();
  if (!at) return;
  std::uint32_t key = 0;
  CSubtest* first = nullptr;
  test->Subtests().GetNextAssoc(at, key, first);
  if (first == nullptr) return;
  item_.SetOnSubtest(first->GetId());
  for (std::size_t p = 0; p < subtests_.size(); ++p) {
    if (subtests_[p].id == first->GetId()) {
      selectedSubtest_ = static_cast<int>(p);
      break;
    }
  }
}

void ItemPropertiesRules::SubtestChosen(int position) {
  if (position < 0 || static_cast<std::size_t>(position) >= subtests_.size()) return;
  selectedSubtest_ = position;
  const int subtestId = subtests_[static_cast<std::size_t>(position)].id;
  if (subtestId != item_.GetOnSubtest()) {
    item_.SetOnSubtest(subtestId);
    changed_ = true;
  }
}

void ItemPropertiesRules::ParameterEdited(Field field, std::string_view text) {
  texts_[static_cast<std::size_t>(field)] = std::string(text);
  static constexpr int kCodes[kFieldCount] = {dict::kIpa, dict::kIpb, dict::kIpc, dict::kScale};
  SetItemParameter(kCodes[static_cast<int>(field)], ReadNumber(text));
  changed_ = true;
}

void ItemPropertiesRules::StepEdited(int k, std::string_view text) {
  if (k < 1 || k > kStepCount) return;
  StepEditedAt(k, text, 0);
}

double ItemPropertiesRules::StepValueOfText(int k) const {
  const std::string& text = stepTexts_[static_cast<std::size_t>(k - 1)];
  return text.empty() ? static_cast<double>(kUnset) : ReadNumber(text);
}

void ItemPropertiesRules::StepEditedAt(int k, std::string_view text, int depth) {
  const std::size_t slot = static_cast<std::size_t>(k - 1);
  stepTexts_[slot] = std::string(text);
  const double unset = kUnset;
  const double value = StepValueOfText(k);
  // Puts a text into the edit, which raises its action again.
  const auto putBack = [&](std::string replacement) {
    focusRequest_ = k;
    if (depth < kMaxRestoreDepth) {
      StepEditedAt(k, replacement, depth + 1);
    } else {
      stepTexts_[slot] = std::move(replacement);
    }
  };

  if (k < kStepCount && value == unset && StepValueOfText(k + 1) != unset) {
    prompter_.ShowMessage(kRemoveFollowingFirst);
    const float kept = steps_[slot];
    putBack(IsUnsetStep(kept) ? std::string() : PrintNumber(kept));
    return;
  }
  if (k > 1 && value != unset && StepValueOfText(k - 1) == unset) {
    prompter_.ShowMessage(ReplaceNumbers(kEnterEarlierFirst, k - 1, k));
    putBack({});
    return;
  }
  if (value != unset && (value > kStepLimit || value < -kStepLimit)) {
    prompter_.ShowMessage(kStepOutOfRange);
    putBack({});
    return;
  }
  steps_[slot] = static_cast<float>(value);
  SetItemParameter(dict::kIpd1 + k - 1, value);
  changed_ = true;
}

void ItemPropertiesRules::SetItemParameter(int code, double value) {
  // Class code 104 has no item class, so nothing takes its parameters.
  if (kind_ == kKindItemPcn) return;
  AttributeValue parameter("", code);
  parameter.SetDouble(value);
  item_.SetParameter(parameter);
}

double ItemPropertiesRules::ReadNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  bool wholePartNonZero = false;
  while (i < text.size() && IsDigit(text[i])) {
    wholePartNonZero = wholePartNonZero || text[i] != '0';
    ++i;
    ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) {
      ++i;
      ++digits;
    }
  }
  if (digits == 0) return 0.0;
  std::size_t end = i;
  bool negativeExponent = false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      negative = text[j] == '-';
      ++j;
    }
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      end = j;
      negativeExponent = negative;
    }
  }
  const std::string_view number = text.substr(start, end - start);
  if (const std::optional<double> value = ReadDecimalNumber(number)) return *value;
  // A number beyond the range of a double: a tiny one reads as 0, a huge one as an
  // infinity of its sign, as the C library reads them.
  if (negativeExponent || !wholePartNonZero) return 0.0;
  const double huge = std::numeric_limits<double>::infinity();
  return number.front() == '-' ? -huge : huge;
}

std::string ItemPropertiesRules::PrintNumber(double value) {
  // The longest fixed form of a double (DBL_MAX) has 309 digits before the point.
  std::array<char, 400> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 6);
  return std::string(buffer.data(), result.ptr);
}

}  // namespace qv
