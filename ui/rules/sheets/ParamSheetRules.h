#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

class ModelSpec;
class ParamInputSpec;

// The rules of a procedure's parameter sheet apart from its window: its caption, the
// context help id of the procedure it specifies, and which pages it shows. The sheet
// decides nothing about statistics; its pages write the specification.
class ParamSheetRules {
 public:
  // The pages of a sheet, always beginning with the Model Specification page.
  struct Pages {
    bool advanced = false;
    bool options = false;
    bool operator==(const Pages&) const = default;
  };

  // The sheet's caption: the procedure's long name, a blank and "Inputs".
  static std::string Caption(std::string_view longName);

  // The sheet's context help id for a model type code; 0 for a code without its own.
  static int HelpContextForType(int typeCode);
  // Every help id HelpContextForType gives, ascending, each once: the help viewer has a
  // page for each.
  static std::vector<int> HelpContextIds();
  // The model type codes that share the help id, ascending.
  static std::vector<int> TypeCodesWithHelpContext(int helpId);

  // The pages the sheet shows: the Advanced Parameters page when the launch record asks
  // for it (the dependent list takes tests or subtests, or optimisation controls are
  // wanted), the Other Model Options page when the specification has options. The
  // stand-alone Model Specification page shows that page alone.
  static Pages PagesFor(const ParamInputSpec& launch, const ModelSpec& spec, bool modelSpecificationOnly);
};

}  // namespace qv
