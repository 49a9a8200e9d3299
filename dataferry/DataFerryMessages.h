#pragma once

#include <string_view>

// The texts the bridge reports, byte for byte.
namespace qv::dataferry_messages {

inline constexpr std::string_view kCannotLoadIndata = "Cannot load INDATA.DLL";
inline constexpr std::string_view kIndataOutOfDate = "Indata.dll is out of date";
inline constexpr std::string_view kCannotLoadExpress = "Cannot load EXPRESS.DLL";
inline constexpr std::string_view kExpressOutOfDate = "Express.dll is out of date";
inline constexpr std::string_view kCannotLoadParser = "Cannot load PARSER.DLL";
inline constexpr std::string_view kParserOutOfDate = "Parser.dll is out of date";
inline constexpr std::string_view kParserNotInitialized = "Loaded DLL, but Unable to initialize Parser";
inline constexpr std::string_view kInputSystemNotInitialized = "Loaded DLL, but unable to initialize input system";
inline constexpr std::string_view kUnableToRun = "Error in DataFlux DLL. Unable to run.";

inline constexpr std::string_view kDatabaseNotEmpty = "Database pointer not null. Empty it and try again.";
// Followed by the session's own text.
inline constexpr std::string_view kImportNotWorking = "Import not working: ";
inline constexpr std::string_view kCannotOpenFile = "Unable to open requested file. Possibly bad file or wrong file type.";
inline constexpr std::string_view kUnableToOpen = "Unable to Open file";
inline constexpr std::string_view kImportFailure = "Import failure. Might be bad file or file of wrong type";
inline constexpr std::string_view kNoDatabase = "No database to export.";
inline constexpr std::string_view kExportUnknown = "Unable to open requested file. Unknown reason.";

// The question of the kit that the prompt window answers by itself.
inline constexpr std::string_view kFormattedVariablesQuestion = "Create extra formatted variables?";

// The kit's module files, appended to the kit folder as they stand.
inline constexpr std::string_view kIndataModule = "indata8.so";
inline constexpr std::string_view kExpressModule = "express8.so";
inline constexpr std::string_view kOlderExpressModule = "express7.so";
inline constexpr std::string_view kParserModule = "parser8.so";

// The environment variable that answers the kit's file question without a dialog, for
// tests and scripted runs: "path;format" (format empty: by the file's extension).
inline constexpr const char* kAnswerVariable = "QV_DATAFERRY_ANSWER";

}  // namespace qv::dataferry_messages
