#pragma once

#include "graphics/scene/GraphStyle.h"

namespace qv {

// The colours of the series of one chart: n colours spread over hue, lightness and
// saturation so that neighbouring series stay apart, handed out in turn and starting
// over after the n-th. Every sixth colour, the first included, is a grey.
class ColorPalette {
 public:
  ColorPalette() : ColorPalette(2) {}
  explicit ColorPalette(int n);
  virtual ~ColorPalette() = default;

  // The next colour of the cycle, opaque.
  ArgbColor NextColor();
  int GetColourCount() const { return colourCount_; }
  double GetHueStep() const { return hueStep_; }

 private:
  int colourCount_;
  double hueStep_;
  int next_ = 0;
};

}  // namespace qv
