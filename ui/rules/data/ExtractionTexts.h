#pragma once

#include <string_view>

namespace qv {

// The texts of the extraction and simple-export windows and of the main window's data-window
// commands, byte for byte as the user sees them. "%s" is filled in by FormatOutputMessage.
namespace extraction_texts {
// The selection window.
inline constexpr std::string_view kCaption = "Data Set Extraction";
inline constexpr std::string_view kVariables = "VARIABLES";
inline constexpr std::string_view kTests = "TESTS";
inline constexpr std::string_view kCreateExtract = "Create Extract";
inline constexpr std::string_view kCancel = "Cancel";
inline constexpr std::string_view kVariableNotFound = "Variable not found";
inline constexpr std::string_view kTestNotFound = "Test not found";
inline constexpr std::string_view kSubtestNotFound = "Subtest not found";

// The Export Data dialog.
inline constexpr std::string_view kExportCaption = "Export Data";
inline constexpr std::string_view kPrepareFor = "Prepare data for import to:";
inline constexpr std::string_view kSas = "SAS";
inline constexpr std::string_view kSpss = "SPSS";
inline constexpr std::string_view kPlainText = "Plain Text";
inline constexpr std::string_view kSelectDataFile = "Select Output Data File";
inline constexpr std::string_view kSelectControlFile = "Select Dictionary/Control File";
inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kBothPathsRequired =
    "You must specify both a data file and a file for the control statements.";
inline constexpr std::string_view kChooseFileTitle = "Identify file where data will be written";
inline constexpr std::string_view kUnableToOpenFile = "Unable to open file %s";

// The main window's Extract and Simple Export.
inline constexpr std::string_view kChooseSourceTitle = "Select a file whose data you would like to extract";
inline constexpr std::string_view kNotCurrentVersion =
    "Unable to open file: %s.  \nFound the file, but it is not a current-version QV file.";
inline constexpr std::string_view kExtractFailed = "Extract Failed. Sorry for the uninformative message.";
inline constexpr std::string_view kExportException = "Unable to complete export. Sorry for the lack of diagnostics.";
inline constexpr std::string_view kExportFailed = "Export Failed: %s";
inline constexpr std::string_view kExportComplete =
    "Export Complete.\nData written to file %s.\nControl Statements written to %s";
}  // namespace extraction_texts

}  // namespace qv
