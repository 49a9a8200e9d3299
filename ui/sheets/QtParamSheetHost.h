#pragma once

#include <QPointer>
#include <functional>
#include <memory>

#include "app/ProcedureCommands.h"

class QWidget;

namespace qv {

class CPropSheetParamInput;
class CQvDoc;
class OutputChannelSet;
class Prompter;

// Where the windowed program specifies its queued procedures: a parameter sheet per
// pending run, owned by the main window, several open at once.
class QtParamSheetHost : public ParamSheetHost {
 public:
  // The output channels are asked for when a sheet opens: the program makes them after
  // its main window.
  QtParamSheetHost(CQvDoc& document, Prompter& prompter, std::function<OutputChannelSet*()> channels, QWidget* owner);

  void OpenParamSheet(Sheet sheet, ModelListSink& sink, qvBaseModel& procedure, RunSpec& spec,
                      std::unique_ptr<ParamInputSpec> launch) override;

  // The sheet opened last, while it is open.
  CPropSheetParamInput* LastSheet() const;

 private:
  CQvDoc& document_;
  Prompter& prompter_;
  std::function<OutputChannelSet*()> channels_;
  QWidget* owner_;
  QPointer<CPropSheetParamInput> last_;
};

}  // namespace qv
