#pragma once

#include <span>
#include <string_view>

namespace qv {

// The main window's hidden menu, opened with Ctrl+Alt+K: a few commands that have no
// place in the menu bar.
class HiddenMenu {
 public:
  static constexpr int kOpen = 32882;
  static constexpr int kWhatIsThisMenu = 32884;
  static constexpr int kRecodeTestItems = 20001;
  static constexpr int kSetUpSimulations = 32876;
  static constexpr int kTest = 32885;

  struct Entry {
    int id;
    std::string_view text;
  };
  // The entries in their order.
  static std::span<const Entry> Entries();
  // What "What is this menu?" says.
  static std::string_view Explanation();
};

}  // namespace qv
