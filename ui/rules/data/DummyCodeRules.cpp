#include "ui/rules/data/DummyCodeRules.h"

#include "ui/rules/data/TransformFields.h"
#include "ui/rules/data/TransformTexts.h"

namespace qv {

std::string DummyCodeRules::InfoText(std::string_view variableName) {
  return FillMarks(transform_texts::kDummyInfo, {std::string(variableName)});
}

DummyCodeChoice DummyCodeRules::Ok(std::string_view baseName, bool includeMissing) {
  DummyCodeChoice choice;
  choice.baseName = std::string(baseName.substr(0, kMaxBaseName));
  // Only ASCII letters change: the process locale (which Qt sets) plays no part.
  for (char& c : choice.baseName) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  choice.includeMissing = includeMissing;
  return choice;
}

}  // namespace qv
