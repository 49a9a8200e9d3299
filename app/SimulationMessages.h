#pragma once

#include <string_view>

namespace qv {

// Texts of the simulation loop and its set-up dialog, kept byte for byte.
namespace simulation_messages {
inline constexpr std::string_view kTitle = "Loop Simulation";
inline constexpr std::string_view kShortName = "SimLoop";
inline constexpr std::string_view kDescription = "Description of simulation output file";

// Status texts of the loop.
inline constexpr std::string_view kImportFailed = "Import Failed";
inline constexpr std::string_view kImportSucceeded = "Import Succeeded";
inline constexpr char kGetFile[] = "Get File %s";  // text
inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kFailedUpdate = "Failed Update";
inline constexpr std::string_view kMissingVariables = "Some required variables not on data set";
// Where the loop is, before each file.
inline constexpr char kFileProgress[] = "File %s of %s: %s";  // number, count, path
// The loop cannot rebuild a procedure for a file.
inline constexpr std::string_view kProcedureNotBuilt = "The procedure could not be set up for this file";
// The ".out" file cannot be opened or written: the run stops as failed.
inline constexpr char kUnableToOpenFile[] = "Unable to open file %s";  // text
inline constexpr char kUnableToWriteFile[] = "Unable to write to file %s";  // text
inline constexpr std::string_view kNoFileList = "Must specify an input file";

// The set-up dialog.
inline constexpr std::string_view kDialogCaption = "Set Up Simulation";
inline constexpr std::string_view kGo = "Go";
inline constexpr std::string_view kCancel = "Cancel";
inline constexpr std::string_view kSelectInputFile = "Select Input File";
inline constexpr std::string_view kSelectOutputFile = "Select Output File";
inline constexpr std::string_view kSelectProcedure = "Select Procedure";
inline constexpr std::string_view kInputTypeGroup = "Simulation Input Type";
inline constexpr std::string_view kUpdateData = "Update Data";
inline constexpr std::string_view kUpdateMetadata = "Update Metadata";
inline constexpr std::string_view kUpdateBoth = "Update Both";
inline constexpr std::string_view kOutputTo = "Output to:";
inline constexpr std::string_view kColumnModelRun = "Model Run";
inline constexpr std::string_view kColumnTitle = "Title";
inline constexpr std::string_view kInputTitle = "Identify file with list of dictionary of data files";
inline constexpr std::string_view kInputExtension = "lst";
inline constexpr std::string_view kInputFilter = "*.lst";
inline constexpr std::string_view kOutputTitle = "Identify file to store the output";
inline constexpr std::string_view kOutputExtension = "out";
inline constexpr std::string_view kOutputFilter = "*.out";
inline constexpr std::string_view kNeedOutputFile = "You must specify an output file to begin.";
inline constexpr std::string_view kNeedInputFile = "Must specify an input file";
// Go while a procedure's sheet is still open: the sheet would be freed under the user.
inline constexpr std::string_view kSheetsOpen =
    "Every procedure must be specified first: press OK on each open parameter sheet.";
}  // namespace simulation_messages

}  // namespace qv
