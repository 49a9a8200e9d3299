#include "ui/rules/shell/ViewerLaunch.h"

#include <charconv>
#include <system_error>

#include "app/HostMessages.h"
#include "estimation/output/OutputMessages.h"
#include "platform/Settings.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// The content of <meta name="NAME" content="...">, as the templates write it.
std::optional<std::string> MetaContent(std::string_view html, std::string_view name) {
  const std::string start = "<meta name=\"" + std::string(name) + "\" content=\"";
  const std::size_t at = html.find(start);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t from = at + start.size();
  const std::size_t end = html.find('"', from);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(html.substr(from, end - from));
}

// Undoes the escaping of the values put into the templates.
std::string Unescape(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (text.substr(i, entity.size()) == entity) {
          out.push_back(c);
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

std::optional<ViewerLaunch> ReadViewerLaunchPage(std::string_view html) {
  const std::optional<std::string> mode = MetaContent(html, "qv-viewer-mode");
  const std::optional<std::string> port = MetaContent(html, "qv-viewer-port");
  const std::optional<std::string> home = MetaContent(html, "qv-viewer-home");
  if (!mode || !port || !home || (*mode != "output" && *mode != "help")) return std::nullopt;
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), number);
  if (ec != std::errc() || end != port->data() + port->size() || number == 0 || number > 65535) return std::nullopt;
  return ViewerLaunch{*mode, static_cast<std::uint16_t>(number), fs::path(Unescape(*home))};
}

std::vector<std::string> ViewerArguments(const ViewerLaunch& launch, const fs::path& outputFolder) {
  return {"--mode", launch.mode, "--port", std::to_string(launch.port), "--root",
          (launch.mode == "output" ? outputFolder : launch.home).string()};
}

bool ApplyViewerDefaults(Settings& settings, const fs::path& programFolder) {
  namespace om = output_messages;
  namespace sm = shell_messages;
  const fs::path outputHome = programFolder / kOutputViewerFolder;
  const fs::path helpHome = programFolder / kHelpViewerFolder;
  if (!IsFile(programFolder / kViewerProgramName) || !IsFile(outputHome / om::kLoadPageTemplate) ||
      !IsFile(helpHome / sm::kHelpLoadPageTemplate)) {
    return false;
  }
  const auto fill = [&settings](std::string_view key, std::string_view name, const std::string& value) {
    const std::optional<std::string> present = settings.GetText(key, name);
    if (!present || present->empty()) settings.SetText(key, name, value);
  };
  fill(Settings::kOutputViewerKey, om::kPortSetting, std::to_string(kDefaultOutputViewerPort));
  fill(Settings::kOutputViewerKey, om::kHomePathSetting, outputHome.string());
  fill(Settings::kOutputViewerKey, om::kUrlSetting, std::string(om::kLoadPage));
  fill(Settings::kHelpViewerKey, sm::kHelpPortSetting, std::to_string(sm::kHelpDefaultPort));
  fill(Settings::kHelpViewerKey, sm::kHelpHomePathSetting, helpHome.string());
  fill(Settings::kHelpViewerKey, sm::kHelpUrlSetting, std::string(sm::kHelpLoadPage));
  return true;
}

}  // namespace qv
