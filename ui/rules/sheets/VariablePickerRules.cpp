/*
 * Builds the list of names a picker offers and filters it by typed text. ModeFor turns a drop
 * list's two properties into a mode, Choices collects the names for that mode from the database,
 * and PassesFilter then judges one name at a time without state.
 */
#include "ui/rules/sheets/VariablePickerRules.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "data/database/EADDatabase.h"
#include "data/items/Subtest.h"
#include "data/items/Test.h"

namespace qv {
namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The map's objects sorted by id: its own order is its hash order, which means nothing to
// a reader.
template <class T, class Map>
std::vector<const T*> ById(const Map& map) {
  std::vector<const T*> objects;
  map.ForEach([&](std::uint32_t, const T& object) { objects.push_back(&object); });
  std::sort(objects.begin(), objects.end(), [](const T* a, const T* b) { return a->GetId() < b->GetId(); });
  return objects;
}

}  // namespace

VariablePickerRules::Mode VariablePickerRules::ModeFor(bool takesTests, bool subtestsOnly) {
  // Tested first, so subtestsOnly wins even when takesTests is also set.
  if (subtestsOnly) return Mode::kSubtests;
  return takesTests ? Mode::kTestsAndSubtests : Mode::kVariables;
}

std::vector<std::string> VariablePickerRules::Choices(const CEADDatabase& database, Mode mode) {
  std::vector<std::string> names;
  if (mode == Mode::kVariables) {
    for (int i = 0; i < database.GetVariableCount(); ++i) {
      std::string name = database.GetVariableName(i);
      // The empty test must precede front(), which is undefined on an empty string.
      if (name.empty() || name.front() == '~') continue;
      names.push_back(std::move(name));
    }
    return names;
  }
  for (const CTest* test : ById<CTest>(database.Tests())) {
    if (mode == Mode::kTestsAndSubtests) names.push_back(test->GetDisplayName());
    // Subtests stay grouped by test in both modes, so their ids need not ascend over the whole
    // list.
    for (const CSubtest* subtest : ById<CSubtest>(test->Subtests())) names.push_back(subtest->GetName());
  }
  return names;
}

bool VariablePickerRules::PassesFilter(std::string_view name, std::string_view filter) {
  // Without this an empty name would fail an empty filter, because search would return begin,
  // which equals end.
  if (filter.empty()) return true;
  const auto same = [](char a, char b) { return Lower(a) == Lower(b); };
  return std::search(name.begin(), name.end(), filter.begin(), filter.end(), same) != name.end();
}

}  // namespace qv
