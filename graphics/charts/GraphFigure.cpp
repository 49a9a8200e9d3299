#include "graphics/charts/GraphFigure.h"

namespace qv {

void GraphFigure::Reset() {
  panelCount_ = 1;
  ability_ = ChartAxis{};
  value_ = ChartAxis{};
  curves_.clear();
}

}  // namespace qv
