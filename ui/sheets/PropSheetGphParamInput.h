#pragma once

#include <memory>

#include "ui/charts/GraphicAttributePage.h"
#include "ui/sheets/PropSheetParamInput.h"

namespace qv {

class GraphModelSpec;

// The parameter sheet of a graphics procedure: the pages of its inner procedure (Model
// Specification, and Advanced Parameters and Other Model Options where they apply), then
// one graphic attribute page per attribute of the graph specification, in the set's
// order. The attribute pages' colour dialogs start with 16 black custom colours.
class CPropSheetGphParamInput : public CPropSheetParamInput {
  Q_OBJECT

 public:
  CPropSheetGphParamInput(Services services, GraphModelSpec& spec, std::unique_ptr<ParamInputSpec> launch,
                          QWidget* parent = nullptr);
  ~CPropSheetGphParamInput() override;

  int AttributePageCount() const { return attributePages_; }
  // Every colour dialog of the attribute pages (tests answer them).
  void SetColorChooser(GraphicAttributePage::ColorChooser chooser);

 private:
  std::shared_ptr<GraphicAttributePage::CustomColors> customColors_;
  int attributePages_ = 0;
};

}  // namespace qv
