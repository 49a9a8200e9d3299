#pragma once

#include <string_view>

// The texts the windows of the shell show that the headless half does not already keep
// (those live in app/ShellMessages.h and estimation/output/OutputMessages.h).
namespace qv::gui_messages {

// --- The About box ---------------------------------------------------------------------
inline constexpr std::string_view kAboutCaption = "About QV";
inline constexpr std::string_view kAboutVersion = "QV Version 0.06.04 Beta Aug 14, 2011";
inline constexpr std::string_view kAboutMakers = "Written by the QV developers.";
inline constexpr std::string_view kAboutTermsLicence =
    "QV is free software, licensed under the Apache License, Version 2.0. You may use, copy, "
    "change and pass it on under the terms of that licence; a copy of it comes with the "
    "program in the file LICENSE.";
inline constexpr std::string_view kAboutTermsWarranty =
    "QV is distributed in the hope that it is useful, but WITHOUT ANY WARRANTY; without even "
    "the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. Check your "
    "results and the assumptions behind them before you rely on them.";
inline constexpr int kAboutHelpId = 2100;

// --- The main window's caption while it is the bare shell --------------------------------
inline constexpr std::string_view kProgramName = "QV";

// --- The output precision dialog ---------------------------------------------------------
inline constexpr std::string_view kOkButton = "OK";
inline constexpr std::string_view kCancelButton = "Cancel";
inline constexpr std::string_view kClearButton = "Clear";
// The standard message of a field that must hold a whole number in a range; "%s" are the
// bounds.
inline constexpr std::string_view kIntegerRange = "Please enter an integer between %s and %s.";

// --- The small dialogs several windows share ----------------------------------------------
inline constexpr std::string_view kPleaseWait = "Please Wait";
inline constexpr std::string_view kTextPopupCaption = "(Click To Close)";
inline constexpr std::string_view kSelectOutputCaption = "Select Output";
inline constexpr std::string_view kSelectOutputType = "Select Output Type";

// --- The splash picture ------------------------------------------------------------------
inline constexpr std::string_view kSplashTitle = "QV Statistical Software";
inline constexpr std::string_view kSplashSubtitle = "Complex samples and assessment data";

// --- The program's start ------------------------------------------------------------------
inline constexpr std::string_view kNoDisplay =
    "QV: the windowed program needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set; "
    "a batch command file runs without one: qv FILE";

}  // namespace qv::gui_messages
