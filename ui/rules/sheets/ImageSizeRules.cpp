#include "ui/rules/sheets/ImageSizeRules.h"

#include <algorithm>

namespace qv {

void ImageSizeRules::SetWidth(int width) {
  width_ = width;
  if (height_ != 0) aspect_ = static_cast<double>(width_) / height_;
}

void ImageSizeRules::SetHeight(int height) {
  height_ = height;
  if (height_ != 0) aspect_ = static_cast<double>(width_) / height_;
}

int ImageSizeRules::LargestWidth() const {
  return aspect_ >= 1.0 ? kLargest : static_cast<int>(aspect_ * kLargest);
}

int ImageSizeRules::LargestHeight() const {
  return aspect_ >= 1.0 ? static_cast<int>(kLargest * (1.0 / aspect_)) : kLargest;
}

bool ImageSizeRules::WidthEdited(int width) {
  if (!initialised_ || !changingWidth_) return false;
  width_ = std::min(width, LargestWidth());
  height_ = static_cast<int>((1.0 / aspect_) * width_);
  return true;
}

bool ImageSizeRules::HeightEdited(int height) {
  if (!initialised_ || !changingHeight_) return false;
  height_ = std::min(height, LargestHeight());
  width_ = static_cast<int>(height_ * aspect_);
  return true;
}

void ImageSizeRules::Scale(double factor) {
  ChangingWidth();
  WidthEdited(static_cast<int>(width_ * factor));
}

void ImageSizeRules::Enlarge() { Scale(kEnlargeFactor); }

void ImageSizeRules::Reduce() { Scale(kReduceFactor); }

}  // namespace qv
