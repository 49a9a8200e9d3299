#pragma once

#include <QString>

#include "ui/charts/PropSheetGraphicAttributes.h"

namespace qv {

class GraphModelSpec;
class Prompter;

// The graphic attribute sheet of a graph that also has options of its own (the
// information and characteristic curves of the test tree): the attribute pages of the
// specification, then its "Other Model Options" page when it has options.
class IRTPropSheetFitGphOptions : public CPropSheetGraphicAttributes {
  Q_OBJECT

 public:
  IRTPropSheetFitGphOptions(const QString& caption, GraphModelSpec& spec, Prompter& prompter,
                            QWidget* parent = nullptr);
  ~IRTPropSheetFitGphOptions() override;
};

}  // namespace qv
