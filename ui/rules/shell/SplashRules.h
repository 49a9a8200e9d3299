#pragma once

namespace qv {

// The rules of the start-up picture, apart from its window: it shows only when enabled
// and not already showing, for eight seconds or until the first key or mouse-button
// press, which it swallows.
class SplashRules {
 public:
  static constexpr int kShowMilliseconds = 8000;

  // What reaches the application; only presses end the picture.
  enum class Input { kKeyPress, kMouseButtonPress, kOther };

  void Enable(bool enabled) { enabled_ = enabled; }
  bool IsEnabled() const { return enabled_; }
  bool IsShowing() const { return showing_; }

  // True when the picture is to be shown now (and from then on counts as showing).
  bool BeginShow();
  // The picture was taken down (timer, press or its window destroyed).
  void EndShow() { showing_ = false; }
  // True when the input ends the picture and must not reach the application.
  bool Consumes(Input input);

 private:
  bool enabled_ = false;
  bool showing_ = false;
};

}  // namespace qv
