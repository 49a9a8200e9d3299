#pragma once

#include "estimation/spec/ModelSpec.h"

namespace qv {

class CEADDatabase;

// The specification of a graphics procedure: a model specification on the analysis
// database. The user-editable look of the chart (its graphic attributes) joins it with
// the drawing side of the charts.
class GraphModelSpec : public ModelSpec {
 public:
  explicit GraphModelSpec(CEADDatabase* dataset) : ModelSpec(dataset) {}
};

}  // namespace qv
