#include "graphics/scene/ColorPalette.h"

#include <cmath>

namespace qv {

ColorPalette::ColorPalette(int n) : colourCount_(n), hueStep_(std::ceil(std::sqrt(static_cast<double>(n)))) {}

ArgbColor ColorPalette::NextColor() {
  if (next_ >= colourCount_) next_ = 0;
  const int k = next_++;
  const double n = static_cast<double>(colourCount_);
  double hue = (380.0 / hueStep_) * k;
  if (hue > 360.0) hue -= 360.0 * std::floor(hue / 360.0);
  const double l = 0.15 + (0.6 / n) * k;
  // The sine of multiples of pi/7 sets the chroma, so k mod 6 == 0 gives no chroma: grey.
  const double c = 2.0 * (l <= 0.5 ? l : 1.0 - l) * std::sin((k % 6) * 0.4487989505);
  const double v = l + c / 2.0;
  const double s = v != 0.0 ? (v - (l - c / 2.0)) / v : 0.0;
  const double m = v * (1.0 - s);
  const double sector = std::floor(hue / 60.0);
  const double f = hue / 60.0 - sector;
  const double q = v * (1.0 - f * s);
  const double t = v * (1.0 - (1.0 - f) * s);
  double r = v, g = m, b = q;
  switch (static_cast<int>(sector)) {
    case 0: r = v; g = t; b = m; break;
    case 1: r = q; g = v; b = m; break;
    case 2: r = m; g = v; b = t; break;
    case 3: r = m; g = q; b = v; break;
    case 4: r = t; g = m; b = v; break;
    default: break;
  }
  const auto byte = [](double x) { return static_cast<ArgbColor>(static_cast<int>(x * 255.0)) & 0xFFu; };
  return 0xFF000000u | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

}  // namespace qv
