#include "ui/charts/IRTPropSheetFitGphOptions.h"

#include "graphics/charts/GraphModelSpec.h"
#include "ui/sheets/SheetPages.h"

namespace qv {

IRTPropSheetFitGphOptions::IRTPropSheetFitGphOptions(const QString& caption, GraphModelSpec& spec, Prompter& prompter,
                                                     QWidget* parent)
    : CPropSheetGraphicAttributes(caption, parent) {
  SetAttributeSet(spec.GetAttributes());
  if (spec.GetOptionCount() > 0) AddPage(MakeOptionsPage(spec, prompter, nullptr));
}

IRTPropSheetFitGphOptions::~IRTPropSheetFitGphOptions() = default;

}  // namespace qv
