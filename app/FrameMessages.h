#pragma once

#include <string_view>

// The texts of the main window, its run lists and the procedure commands, kept byte for
// byte as users have always seen them; "%s" marks where the caller's value goes (filled
// in by FormatOutputMessage).
namespace qv::frame_messages {

// --- Procedure commands ------------------------------------------------------------------
inline constexpr std::string_view kNotYetImplemented = "Not yet implemented for this model";
// A saved specification whose procedure this version cannot build; "%s" is its model's
// short name.
inline constexpr std::string_view kNotImplementedForModel = "Not implemented for model: %s";

// --- The main window -----------------------------------------------------------------------
inline constexpr std::string_view kExitNow = "Exit now?";
inline constexpr std::string_view kDataWindowOpen = "An extract window is already open. Only one at a time, please";
inline constexpr std::string_view kResultsMenu = "&Results";
inline constexpr std::string_view kReady = "Ready";

// --- The run lists ---------------------------------------------------------------------------
inline constexpr std::string_view kCompletedRuns = "Completed Runs";
inline constexpr std::string_view kRunQueue = "Run Queue";
inline constexpr std::string_view kModelRunColumn = "Model Run";
inline constexpr std::string_view kTitleColumn = "Title";
inline constexpr std::string_view kDelete = "&Delete";
inline constexpr std::string_view kResults = "&Results";
inline constexpr std::string_view kRunNext = "Run &Next";
inline constexpr std::string_view kOutputPopup = "Output";

// --- Commands whose window comes in a later version ---------------------------------------
// "%s" is the command's menu text without its '&' marks. Said instead of opening a
// dialog, sheet or window that this version does not have, so that nothing is left half
// done (no procedure queued without its sheet, no variable added without its name).
inline constexpr std::string_view kWindowNotBuilt = "\"%s\" is not available in this version of QV.";

// --- The completed runs' commands that add variables ----------------------------------------
inline constexpr std::string_view kServiceNotAvailable = "This Service Not Yet Available.";
inline constexpr std::string_view kSampleIndicatorExists = "That variable already exists.  Please choose a new one.";
inline constexpr std::string_view kSampleIndicatorLabel = "Marks the analyzed sample";

}  // namespace qv::frame_messages
