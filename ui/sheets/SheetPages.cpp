#include "ui/sheets/SheetPages.h"

#include "ui/sheets/AdvancedParamsPage.h"
#include "ui/sheets/OptionsPage.h"

namespace qv {

std::unique_ptr<SheetPage> MakeAdvancedPage(ModelSpec& spec, const ParamInputSpec& launch, CEADDatabase& database,
                                            Prompter& prompter, QWidget* parent) {
  return std::make_unique<CAdvancedParamsPage>(spec, launch, database, prompter, parent);
}

std::unique_ptr<SheetPage> MakeOptionsPage(ModelSpec& spec, Prompter& prompter, QWidget* parent) {
  auto page = std::make_unique<CDlgOptionsPage>(prompter, parent);
  page->SetModelSpec(&spec);
  return page;
}

}  // namespace qv
