#include "ui/sheets/SheetPages.h"

#include "ui/sheets/SheetPage.h"

namespace qv {

std::unique_ptr<SheetPage> MakeAdvancedPage(ModelSpec&, const ParamInputSpec&, CEADDatabase&, Prompter&, QWidget*) {
  // The page arrives with its own branch.
  return nullptr;
}

std::unique_ptr<SheetPage> MakeOptionsPage(ModelSpec&, Prompter&, QWidget*) {
  // The page arrives with its own branch.
  return nullptr;
}

}  // namespace qv
