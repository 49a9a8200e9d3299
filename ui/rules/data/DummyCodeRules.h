#pragma once

#include <string>
#include <string_view>

#include "ui/rules/browser/VariableDataCommands.h"

namespace qv {

// The rules of the "Dummy code a variable" dialog: the text it shows about the variable,
// the longest base name it takes, and what OK hands back.
class DummyCodeRules {
 public:
  static constexpr int kMaxBaseName = 7;

  // The info text shown at the top of the dialog.
  static std::string InfoText(std::string_view variableName);
  // OK: the base name upper-cased (at most seven characters, as the field holds) and the
  // missing-values flag.
  static DummyCodeChoice Ok(std::string_view baseName, bool includeMissing);
};

}  // namespace qv
