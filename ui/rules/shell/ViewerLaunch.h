#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class Settings;

// The viewers of this system are one program of ours, qv-viewer, which the windowed
// program starts beside itself. The viewers' load pages (written from their templates at
// start-up) say which viewer a page stands for: its mode, its port and its page folder.
struct ViewerLaunch {
  std::string mode;  // "output" or "help"
  std::uint16_t port = 0;
  std::filesystem::path home;
};

inline constexpr std::string_view kViewerProgramName = "qv-viewer";
// The folders beside the program that hold each viewer's pages, and the output viewer's
// port when the settings name none.
inline constexpr std::string_view kOutputViewerFolder = "OutApplet";
inline constexpr std::string_view kHelpViewerFolder = "HelpApplet";
inline constexpr std::uint32_t kDefaultOutputViewerPort = 5150;

// The viewer a load page stands for; nothing for any other page (which the desktop then
// opens as it would any file).
std::optional<ViewerLaunch> ReadViewerLaunchPage(std::string_view html);

// The viewer's arguments: --mode, --port and --root. An output viewer shows only the
// files of the output folder `outputFolder`; a help viewer the pages of its home folder.
std::vector<std::string> ViewerArguments(const ViewerLaunch& launch, const std::filesystem::path& outputFolder);

// Fills in the viewers' settings that are missing so that they point at qv-viewer
// beside the program, when it and its pages are there: a fresh install then needs no
// configuration and start-up asks nothing about the viewers. Values the settings hold are
// kept. False when the defaults cannot work (the program or a page folder is missing),
// and then nothing is changed.
bool ApplyViewerDefaults(Settings& settings, const std::filesystem::path& programFolder);

}  // namespace qv
