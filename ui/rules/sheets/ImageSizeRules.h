#pragma once

#include <string_view>

namespace qv {

// Texts of the "Image Size" dialog, kept byte for byte.
namespace image_size_texts {
inline constexpr std::string_view kWidth = "Width";
inline constexpr std::string_view kHeight = "Height";
inline constexpr std::string_view kEnlarge = "Enlarge";
inline constexpr std::string_view kReduce = "Reduce";
}  // namespace image_size_texts

// The rules of the "Image Size" dialog of the figure windows apart from its widgets: the
// width and height of the picture in pixels keep the aspect ratio they started with, so a
// change to one sets the other; neither may pass 30000; "Enlarge" and "Reduce" scale the
// width by 1.25 and 0.8. The value the user is changing (the edit that has the focus or
// whose spin was used) leads; the other follows.
class ImageSizeRules {
 public:
  static constexpr int kLargest = 30000;
  static constexpr double kEnlargeFactor = 1.25;
  static constexpr double kReduceFactor = 0.8;

  ImageSizeRules() = default;

  // Each stores the value and computes the aspect ratio width / height anew.
  void SetWidth(int width);
  void SetHeight(int height);
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  double GetAspect() const { return aspect_; }

  // The dialog is up: from now on edits are followed.
  void MarkInitialised() { initialised_ = true; }
  // The focus entered an edit, or its spin was used.
  void ChangingWidth() {
    changingWidth_ = true;
    changingHeight_ = false;
  }
  void ChangingHeight() {
    changingHeight_ = true;
    changingWidth_ = false;
  }

  // The width edit now reads `width`: when it leads, it is cut to what the ratio allows
  // and the height follows (truncated). True when the values changed.
  bool WidthEdited(int width);
  bool HeightEdited(int height);
  // The width times 1.25 (or 0.8), truncated; the width leads and the height follows.
  void Enlarge();
  void Reduce();

  // The largest width and height the aspect ratio allows.
  int LargestWidth() const;
  int LargestHeight() const;

 private:
  void Scale(double factor);

  int width_ = 1;
  int height_ = 1;
  double aspect_ = 1.0;
  bool changingWidth_ = true;
  bool changingHeight_ = true;
  bool initialised_ = false;
};

}  // namespace qv
