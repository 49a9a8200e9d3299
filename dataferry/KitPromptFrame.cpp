#include "dataferry/KitPromptFrame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dataferry/DataFerryMessages.h"

namespace qv {

namespace msg = dataferry_messages;

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Copies the text into the kit's buffer; false when it does not fit.
bool CopyOut(const std::string& text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0 || text.size() >= static_cast<std::size_t>(size)) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

KitPromptFrame::KitPromptFrame(void* hostWindow, bool answersFormattedQuestion)
    : hostWindow_(hostWindow),
      answersFormattedQuestion_(answersFormattedQuestion),
      window_{this, &KitPromptFrame::OnChooseFile, &KitPromptFrame::OnAsk} {}

void KitPromptFrame::SplitAnswer(std::string_view answer, std::string& path, std::string& format) {
  const std::size_t semicolon = answer.rfind(';');
  if (semicolon == std::string_view::npos) {
    path = answer;
    format.clear();
    return;
  }
  path = answer.substr(0, semicolon);
  format = answer.substr(semicolon + 1);
}

bool KitPromptFrame::IsFormattedQuestion(std::string_view caption) {
  return EqualsIgnoringCase(caption, msg::kFormattedVariablesQuestion);
}

bool KitPromptFrame::ChooseFile(bool forOutput, std::string& path, std::string& format) const {
  if (const char* answer = std::getenv(msg::kAnswerVariable)) {
    SplitAnswer(answer, path, format);
    return !path.empty();
  }
  return ChooseKitFileWithDialog(hostWindow_, forOutput, path, format);
}

int KitPromptFrame::Ask(std::string_view caption, std::string_view text) const {
  if (answersFormattedQuestion_ && IsFormattedQuestion(caption)) return 1;
  return AskWithDialog(hostWindow_, caption, text);
}

int KitPromptFrame::OnChooseFile(void* context, int forOutput, char* path, int pathSize, char* format,
                                 int formatSize) {
  const auto* frame = static_cast<const KitPromptFrame*>(context);
  std::string chosenPath;
  std::string chosenFormat;
  if (frame == nullptr || !frame->ChooseFile(forOutput != 0, chosenPath, chosenFormat)) return 0;
  return CopyOut(chosenPath, path, pathSize) && CopyOut(chosenFormat, format, formatSize) ? 1 : 0;
}

int KitPromptFrame::OnAsk(void* context, const char* caption, const char* text) {
  const auto* frame = static_cast<const KitPromptFrame*>(context);
  if (frame == nullptr) return 0;
  return frame->Ask(caption != nullptr ? caption : "", text != nullptr ? text : "");
}

}  // namespace qv
