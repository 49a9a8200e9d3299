#pragma once

#include <QIcon>
#include <QImage>
#include <array>

#include "ui/rules/browser/VariableListRules.h"

namespace qv {

// The browser's small pictures of its items, by their index in the image strip
// (browser_image): a user variable, a system variable, a design variable, an item, a test
// and a subtest. Each is drawn once, 16 by 16 pixels, and kept as an image, which needs no
// running application; a window makes its icons from them.
class BrowserImageStrip {
 public:
  static constexpr int kSize = 16;

  // The picture of an index; an empty image outside the strip.
  static const QImage& Image(int index);
  // Icons of every picture, for one window to keep.
  static std::array<QIcon, browser_image::kCount> Icons();
};

}  // namespace qv
