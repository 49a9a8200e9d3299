#pragma once

#include <string_view>

// The texts of the help routing, the help viewer client, the product's web page and the
// plug-in host, kept byte for byte as users have always seen them. "%s" marks where a
// caller's value goes (filled in by FormatOutputMessage, never by printf); numbers are
// written in decimal before they go in. Several texts start or end with blanks, or hold
// two blanks after a full stop: those blanks are part of the texts.
namespace qv::shell_messages {

// --- Help requests --------------------------------------------------------------------
inline constexpr std::string_view kHelpNotSetUp = "On-line help is not setup.  It will not be available";
inline constexpr std::string_view kHelpNotAvailable = "Help is not available";

// --- The help viewer client -------------------------------------------------------------
inline constexpr std::string_view kHelpAlreadyInitialized = "Help System Already Initialized";
// The notes that name the setting that could not be read; "%s" is the error code.
inline constexpr std::string_view kHelpNoteUrl = " url (%s)";
inline constexpr std::string_view kHelpNoteHomePath = "homepath (%s)";
inline constexpr std::string_view kHelpNotePort = " port (%s)";
// "%s" is the note of the last setting that could not be read.
inline constexpr std::string_view kHelpUsingDefaults =
    "Unable to find registry entries for help system. QV will use default values %s";
inline constexpr std::string_view kHelpNoUserDataFolder = "Unable to locate user's local application data folder";
// "%s" is the folder.
inline constexpr std::string_view kHelpCouldNotCreateFolder = "Could not create folder %s";
// "%s" twice: source and destination.
inline constexpr std::string_view kHelpCouldNotCopy = "Could not copy %s to %s";
// "%s" is the page that could not be written.
inline constexpr std::string_view kHelpFailedToSave = "InitBrowserHelp: Failed to save to %s";
inline constexpr std::string_view kHelpSendTimeoutNotSet = "Unable to Set Socket Snd Timeout";
inline constexpr std::string_view kHelpBrowserSlow =
    "The browser is loading slowly or not loading. Shall I continue to wait?";
inline constexpr std::string_view kHelpSystemUnavailable = "Unable to access help system";

// The help viewer's pages in its home folder, the page made from the template, the
// template's placeholders, the start of the viewer window's title, and the defaults of
// its settings.
inline constexpr std::string_view kHelpFramePage = "HelpAppletFrame.html";
inline constexpr std::string_view kHelpSplashPage = "HelpAppletSplash.html";
inline constexpr std::string_view kHelpLoadPageTemplate = "HelpApplet.ht_";
inline constexpr std::string_view kHelpLoadPage = "HelpAppletLoad.html";
inline constexpr std::string_view kHelpPortPlaceholder = "#PORTNO#";
inline constexpr std::string_view kHelpHomePathPlaceholder = "#HOMEPATH#";
inline constexpr std::string_view kHelpWindowTitle = "QV Help";
inline constexpr std::string_view kHelpDefaultUrl = "helpAppletFrame.html";
inline constexpr std::string_view kHelpDefaultHomeFolder = "HelpApplet";
inline constexpr unsigned kHelpDefaultPort = 4097;

// Settings names of the help viewer, under the HelpApplet key.
inline constexpr std::string_view kHelpUrlSetting = "URL";
inline constexpr std::string_view kHelpHomePathSetting = "HomePath";
inline constexpr std::string_view kHelpPortSetting = "Port";

// --- The product's web page -------------------------------------------------------------
// The settings value (main key) that names the address, and the address used when it
// does not: none is built in, so that the program never sends its users to an address
// nobody has checked; an installation sets ProductURL.
inline constexpr std::string_view kProductWebPageSetting = "ProductURL";
inline constexpr std::string_view kProductWebPage = "";
// Why "QV on the web" opened nothing: no address set up; an address that is not a web
// address ("%s" is the address); the browser could not be started ("%s" likewise).
inline constexpr std::string_view kNoProductWebPage =
    "No web page is set up for QV on the web: the settings name no address (ProductURL).";
inline constexpr std::string_view kNotAWebAddress =
    "The address set up for QV on the web (ProductURL) is not an http or https address: %s";
inline constexpr std::string_view kCannotOpenWebPage = "No web browser could be started to open %s";

// --- The plug-in host ---------------------------------------------------------------------
// "%s" is the system's error code.
inline constexpr std::string_view kPluginLoadFailed = "Load Failed: %s";
inline constexpr std::string_view kPluginNotFound = "Required DLL not found!";
inline constexpr std::string_view kPluginContextNotFound = "System Error: Required DLL not found";
// The settings value (main key) naming the plug-in folder.
inline constexpr std::string_view kPluginHomePathSetting = "HomePath";

}  // namespace qv::shell_messages
