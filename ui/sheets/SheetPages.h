#pragma once

#include <functional>
#include <memory>

#include "ui/sheets/SheetPage.h"

namespace qv {

class CEADDatabase;
class ModelSpec;
class ParamInputSpec;
class Prompter;

// The parameter sheet's other pages, made apart from the sheet: the Advanced Parameters
// page (the subtests' quadrature, the optimisation, the estimation log) and the Other
// Model Options page (the procedure's own options).
std::unique_ptr<SheetPage> MakeAdvancedPage(ModelSpec& spec, const ParamInputSpec& launch, CEADDatabase& database,
                                            Prompter& prompter, QWidget* parent);
std::unique_ptr<SheetPage> MakeOptionsPage(ModelSpec& spec, Prompter& prompter, QWidget* parent);

// How a sheet makes those two pages: the functions above, or what a test puts in their
// place.
struct SheetPageMakers {
  std::function<std::unique_ptr<SheetPage>(ModelSpec&, const ParamInputSpec&, CEADDatabase&, Prompter&, QWidget*)>
      advanced = MakeAdvancedPage;
  std::function<std::unique_ptr<SheetPage>(ModelSpec&, Prompter&, QWidget*)> options = MakeOptionsPage;
};

}  // namespace qv
