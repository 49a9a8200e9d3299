#pragma once

#include <string_view>

// Every text the output manager and its channels show or write, in one place. The texts
// are what users have always seen and are kept byte for byte; "%s" marks where the
// caller's values go (filled in by FormatOutputMessage, never by printf).
namespace qv::output_messages {

// Channel names and menus.
inline constexpr std::string_view kWebBrowserOutput = "Web Browser Output";
inline constexpr std::string_view kSpreadsheetOutput = "Spreadsheet Output";
inline constexpr std::string_view kPlainTextOutput = "Plain Text Output";
// A channel added without a name; "%2.2d" is its number in two digits.
inline constexpr std::string_view kUnnamedChannel = "Stream #%2.2d";
inline constexpr std::string_view kResultsMenu = "&Results";
inline constexpr std::string_view kSelectFile = "Select File";
inline constexpr std::string_view kDisplayResults = "Display Results";

// The output-exists dialog: caption, text and its four buttons.
inline constexpr std::string_view kOverwriteCaption = "Warning";
inline constexpr std::string_view kOverwriteQuestion =
    "Output already exists.  What would you like to do?\r\n\r\n"
    "1)  To Overwrite existing results with the new ones, click on 'Overwrite'\r\n"
    "2) To Append your results to the end of the previous ones, click on 'Append'\r\n"
    "3)  To send results to a different location, click 'New Location'\r\n"
    "4)  To cancel without displaying results, click on 'Cancel'.";
inline constexpr std::string_view kOverwriteButton = "Overwrite";
inline constexpr std::string_view kAppendButton = "Append";
inline constexpr std::string_view kNewLocationButton = "New Location";
inline constexpr std::string_view kCancelButton = "Cancel";

// Opening, writing and choosing output files.
inline constexpr std::string_view kUnableToOpenFile = "Unable to open file";
inline constexpr std::string_view kUnableToWriteOutput = "Unable to write to specified output file";
inline constexpr std::string_view kChooseFileTitle = "Please Specify an Output File Name";
inline constexpr std::string_view kCannotSaveToCdRom = "You cannot save to a CD-ROM";
inline constexpr std::string_view kCannotSaveToDrive = "You cannot save to specified drive";

// Setting up the web-browser channel.
inline constexpr std::string_view kWebNotSetUp =
    "Web Browser Output is not setup. It will not be available";
inline constexpr std::string_view kWebNotSetUpPort =
    "Web Browser Output is not setup (PORT). It will not be available";
inline constexpr std::string_view kWebNotSetUpHomePath =
    "Web Browser Output is not setup (HOMEPATH). It will not be available";
inline constexpr std::string_view kWebNotSetUpUrl =
    "Web Browser Output is not setup (URL). It will not be available";
// "%s" is the folder.
inline constexpr std::string_view kCouldNotCreateFolder = "Could not create folder %s";
inline constexpr std::string_view kNoUserDataFolder =
    "Unable to locate user's local application data folder";
// "%s" twice: source and destination.
inline constexpr std::string_view kCouldNotCopy = "Could not copy %s to %s";

// Telling the viewer.
inline constexpr std::string_view kSendTimeoutNotSet = "Unable to Set Socket Snd Timeout";
inline constexpr std::string_view kBrowserSlow =
    "The browser is loading slowly or not loading. Shall I continue to wait?";
inline constexpr std::string_view kOutputSystemUnavailable = "Unable to access output system";
inline constexpr std::string_view kCannotRaiseOutputWindow =
    "Unable to bring output window to front";

// The viewer's pages in the program folder, the page made from the template, its
// placeholders, and the start of the viewer window's title.
inline constexpr std::string_view kFramePage = "OutputAppletFrame.html";
inline constexpr std::string_view kSplashPage = "OutputAppletSplash.html";
inline constexpr std::string_view kLoadPageTemplate = "OutApplet.ht_";
inline constexpr std::string_view kLoadPage = "OutputAppletLoad.html";
inline constexpr std::string_view kPortPlaceholder = "#PORTNO#";
inline constexpr std::string_view kHomePathPlaceholder = "#HOMEPATH#";
inline constexpr std::string_view kViewerWindowTitle = "QV Output";

// Settings names of the viewer, under the OutApplet key.
inline constexpr std::string_view kPortSetting = "Port";
inline constexpr std::string_view kHomePathSetting = "HomePath";
inline constexpr std::string_view kUrlSetting = "URL";

}  // namespace qv::output_messages
