#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "estimation/output/Prompter.h"

class QWidget;

namespace qv {

// Every question and message of the engine as a message box over the given window (none:
// the box has no parent). Tests put a scripted prompter in its place.
class QtPrompter : public Prompter {
 public:
  explicit QtPrompter(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  void ShowMessage(std::string_view text) override;
  bool AskYesNo(std::string_view question) override;
  int AskOverwrite(std::string_view caption, std::string_view text) override;
  void SetBusy(bool busy) override;

 private:
  QWidget* parent_;
  int busyDepth_ = 0;
};

// The file dialogs of the desktop.
class QtFileChooser : public FileChooser {
 public:
  explicit QtFileChooser(QWidget* parent = nullptr) : parent_(parent) {}
  std::optional<std::filesystem::path> ChooseSaveFile(std::string_view title, std::string_view defaultExtension,
                                                      std::string_view initialName) override;
  std::optional<std::filesystem::path> ChooseOpenFile(std::string_view title, std::string_view defaultExtension,
                                                      std::string_view initialName) override;

 private:
  QWidget* parent_;
};

}  // namespace qv
