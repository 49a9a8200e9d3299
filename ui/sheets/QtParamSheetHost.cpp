#include "ui/sheets/QtParamSheetHost.h"

#include <utility>

#include "app/RunLists.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "graphics/charts/GraphModelSpec.h"
#include "ui/sheets/PropSheetGphParamInput.h"
#include "ui/sheets/PropSheetParamInput.h"

namespace qv {

QtParamSheetHost::QtParamSheetHost(CQvDoc& document, Prompter& prompter, std::function<OutputChannelSet*()> channels,
                                   QWidget* owner)
    : document_(document), prompter_(prompter), channels_(std::move(channels)), owner_(owner) {}

CPropSheetParamInput* QtParamSheetHost::LastSheet() const { return last_.data(); }

void QtParamSheetHost::OpenParamSheet(Sheet sheet, ModelListSink& sink, qvBaseModel&, RunSpec& spec,
                                      std::unique_ptr<ParamInputSpec> launch) {
  auto* model = dynamic_cast<ModelSpec*>(&spec);
  if (model == nullptr || model->GetDatabase() == nullptr || !launch) {
    // Nothing can specify this run: it leaves the queue as a cancelled sheet's does.
    spec.ClearReady();
    sink.ModelRemoved(&spec);
    return;
  }
  CPropSheetParamInput::Services services{document_, sink, prompter_, channels_ ? channels_() : nullptr};
  // A graph's sheet adds a page for each of its graphic attributes.
  auto* graph = dynamic_cast<GraphModelSpec*>(model);
  CPropSheetParamInput* window =
      graph != nullptr && sheet == Sheet::kParameterSheet
          ? new CPropSheetGphParamInput(std::move(services), *graph, std::move(launch), owner_)
          : new CPropSheetParamInput(std::move(services), *model, std::move(launch),
                                     sheet == Sheet::kModelSpecificationPage, owner_);
  last_ = window;
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace qv
