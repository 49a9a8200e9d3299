#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

class CEADDatabase;

// The rules of the small picker a drop list offers beside dragging from the browser: what
// it lists and what its filter keeps. The chosen names go to the page one after the
// other, exactly as dropped names do, so the page's own rules decide what they add.
class VariablePickerRules {
 public:
  enum class Mode {
    kVariables,         // the dataset's variables
    kTestsAndSubtests,  // its tests, each followed by its subtests
    kSubtests,          // its subtests only
  };

  // What a drop list offers: tests and subtests when it takes tests, subtests alone
  // when it takes subtests only, else variables.
  static Mode ModeFor(bool takesTests, bool subtestsOnly);

  // The names offered, in order: the variables in index order, or the tests in id order
  // each followed by its subtests in id order. Names beginning with "~" (the runs'
  // temporary columns, the slots of dropped variables) are the program's own and left out.
  static std::vector<std::string> Choices(const CEADDatabase& database, Mode mode);

  // Whether a name passes the filter: the filter's text, ignoring case, is part of it.
  // An empty filter passes every name.
  static bool PassesFilter(std::string_view name, std::string_view filter);
};

}  // namespace qv
