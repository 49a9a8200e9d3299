#include "ui/sheets/PropSheetGphParamInput.h"

#include <QTabWidget>
#include <utility>

#include "estimation/spec/ParamInputSpec.h"
#include "graphics/charts/GraphModelSpec.h"
#include "graphics/scene/GraphicAttributeSet.h"
#include "ui/rules/sheets/GraphicAttributeRules.h"

namespace qv {

CPropSheetGphParamInput::CPropSheetGphParamInput(Services services, GraphModelSpec& spec,
                                                 std::unique_ptr<ParamInputSpec> launch, QWidget* parent)
    : CPropSheetParamInput(std::move(services), spec, std::move(launch), false, parent),
      customColors_(std::make_shared<GraphicAttributePage::CustomColors>(GraphicAttributeRules::BlackCustomColors())) {
  setObjectName(QStringLiteral("graphParameterSheet"));
  for (GraphicAttribute* attribute : GraphicAttributeRules::PageOrder(*spec.GetAttributes())) {
    auto page = std::make_unique<GraphicAttributePage>();
    page->SetAttribute(attribute);
    page->SetCustomColors(customColors_);
    AddPage(std::move(page));
    ++attributePages_;
  }
  // Every page's title in view, the attribute pages' with the procedure's.
  Tabs()->setUsesScrollButtons(false);
}

CPropSheetGphParamInput::~CPropSheetGphParamInput() = default;

void CPropSheetGphParamInput::SetColorChooser(GraphicAttributePage::ColorChooser chooser) {
  for (int i = 0; i < PageCount(); ++i) {
    if (auto* page = dynamic_cast<GraphicAttributePage*>(Page(i))) page->SetColorChooser(chooser);
  }
}

}  // namespace qv
