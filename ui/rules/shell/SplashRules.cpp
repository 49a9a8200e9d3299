#include "ui/rules/shell/SplashRules.h"

namespace qv {

bool SplashRules::BeginShow() {
  if (!enabled_ || showing_) return false;
  showing_ = true;
  return true;
}

bool SplashRules::Consumes(Input input) {
  if (!showing_ || input == Input::kOther) return false;
  showing_ = false;
  return true;
}

}  // namespace qv
