#pragma once

#include <string>
#include <string_view>

#include "dataferry/kit/KitAbi.h"

namespace qv {

// A window the kit asks its questions of. Two serve an import or export: the host's own
// window, over which the kit's file dialogs open, and during the kit's input dialogs the
// hidden prompt window, which answers the kit's question "Create extra formatted
// variables?" (whatever the case of its letters) with 1 by itself, so that no user is
// asked. Any other question goes to the user in a message box.
//
// When the environment variable QV_DATAFERRY_ANSWER is set, it answers the file question
// without a dialog: "path;format" (the format empty: by the file's extension; an empty
// path: the user cancelled). Tests and scripted runs use it.
class KitPromptFrame {
 public:
  // `hostWindow` is the host's main window (a QWidget), or null; the dialogs open over it.
  KitPromptFrame(void* hostWindow, bool answersFormattedQuestion);
  KitPromptFrame(const KitPromptFrame&) = delete;
  KitPromptFrame& operator=(const KitPromptFrame&) = delete;

  // The record the kit is handed; it calls back into this frame.
  KitWindow* Window() { return &window_; }
  void* GetHostWindow() const { return hostWindow_; }

  // The file question: true with path and format when chosen.
  bool ChooseFile(bool forOutput, std::string& path, std::string& format) const;
  // A question of the kit: 1 for yes.
  int Ask(std::string_view caption, std::string_view text) const;

  // Splits the answer "path;format" at its last ';' (no ';': all of it is the path).
  static void SplitAnswer(std::string_view answer, std::string& path, std::string& format);
  // Whether the caption is the question this frame answers by itself.
  static bool IsFormattedQuestion(std::string_view caption);

 private:
  static int OnChooseFile(void* context, int forOutput, char* path, int pathSize, char* format, int formatSize);
  static int OnAsk(void* context, const char* caption, const char* text);

  void* hostWindow_;
  bool answersFormattedQuestion_;
  KitWindow window_;
};

// The kit's dialogs on the screen (KitDialogs.cpp): the file dialog with the formats, and
// a yes-or-no question. Without an application object they answer no and cancel.
bool ChooseKitFileWithDialog(void* hostWindow, bool forOutput, std::string& path, std::string& format);
int AskWithDialog(void* hostWindow, std::string_view caption, std::string_view text);

}  // namespace qv
