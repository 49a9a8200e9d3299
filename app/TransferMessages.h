#pragma once

#include <string_view>

// The texts of the transfer bridge binding, byte for byte.
namespace qv::transfer_messages {

inline constexpr std::string_view kUnableToLoad = "Unable to load import DLL.";
inline constexpr std::string_view kUnableToInitialize = "Unable to initialize import subsystem.";

inline constexpr std::string_view kNotInstalledCaption = "Transfer subsystem not installed";
inline constexpr std::string_view kNotInstalledText = "The transfer subsystem is not installed, or installed improperly. ";
inline constexpr std::string_view kNotInstalledLinkText =
    "You may be able to install it from the QV website.  Click on this link to access our website:";
inline constexpr std::string_view kNotInstalledExitText =
    "If you are going to install this component now, you should exit QV first.";

}  // namespace qv::transfer_messages
