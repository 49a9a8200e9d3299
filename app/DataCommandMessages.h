#pragma once

#include <string_view>

// The texts of the document's data commands (imports, metadata update, the parse-log and
// test-metadata reports), kept byte for byte as users have always seen them; "%s" marks
// where the caller's value goes (filled in by FormatOutputMessage).
namespace qv::data_command_messages {

// --- File dialogs --------------------------------------------------------------------------
inline constexpr std::string_view kSasTransportTitle = "Import a SAS Transport File";
inline constexpr std::string_view kSasTransportExtension = "tpt";
inline constexpr std::string_view kSasTransportFilter = "*.tpt";
inline constexpr std::string_view kDictionaryTitle = "Import an ASCII file using an QV dictionary file";
inline constexpr std::string_view kDictionaryExtension = "dct";
inline constexpr std::string_view kDictionaryFilter = "*.dct";
inline constexpr std::string_view kSpssTitle = "Import an SPSS data file (.sav)";
inline constexpr std::string_view kSpssExtension = "sav";
inline constexpr std::string_view kSpssFilter = "*.sav";
// "%s" is the database's name.
inline constexpr std::string_view kUpdateTitle = "Update file for database %s";

// --- Imports -------------------------------------------------------------------------------
inline constexpr std::string_view kNoDataToImport = "Warning: No Data to Import (Metadata imported)";
inline constexpr std::string_view kFatalImportError = "Fatal error occurred during import";
inline constexpr std::string_view kUnableToOpenFile = "Unable to open file";
inline constexpr std::string_view kNotSpssFile =
    "Unable to open putative SPSS file.  Make sure this is a valid .sav file";
inline constexpr std::string_view kImportFailed = "Import Failed.";

// --- The parse log and the test-metadata report ------------------------------------------
inline constexpr std::string_view kFileNotImported = "File not imported";
inline constexpr std::string_view kLineHeading = "Line";
inline constexpr std::string_view kMessageHeading = "Message";
inline constexpr std::string_view kTestPrefix = "Test: ";
inline constexpr std::string_view kSubtestPrefix = "Subtest: ";
inline constexpr std::string_view kItemDataPrefix = "Test Item Data: ";
inline constexpr std::string_view kItemParametersPrefix = "Test Item Parameters: ";

}  // namespace qv::data_command_messages
