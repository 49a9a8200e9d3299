#pragma once

#include <string_view>

// Every text the application shell shows or writes for its document, its run lists and
// its scheduler, in one place. The texts are what users have always seen and are kept
// byte for byte; "%s" marks where the caller's value goes (filled in by
// FormatOutputMessage, never by printf, because the values are paths).
namespace qv::shell_messages {

// --- The document ------------------------------------------------------------------------
inline constexpr std::string_view kUntitled = "Untitled";
inline constexpr std::string_view kCannotCloseWhileRunning = "Cannot close the file while a model is running";
inline constexpr std::string_view kCannotCloseWhileDialogsOpen =
    "Cannot close the file while dialog boxes are open.  \nPlease cancel them and try again";
inline constexpr std::string_view kLargeDataSet =
    "This is a large data set. It will run much faster if you extract only the variables you "
    "will be using.  Would you like to create an extract instead of reading the whole file?";
inline constexpr std::string_view kNotReadableQvFile =
    "Requested file is not a readable QV file.  Try importing your data.";
// "%s" is the path.
inline constexpr std::string_view kDataFileNotFound = "Data file %s not found";
// The document's words for the record store's failure codes.
inline constexpr std::string_view kNotEnoughMemory = "Not enough memory available. Unable to open file";
inline constexpr std::string_view kUnableToWriteTempFiles =
    "Unable to write temporary files.  Probably insufficient disk space.";
inline constexpr std::string_view kUnidentifiedProblem = "Unidentified problem encountered";
// The save question asked before a changed database is closed; "%s" is the title.
inline constexpr std::string_view kSaveChanges = "Save changes to %s?";
// The save dialog.
inline constexpr std::string_view kSaveAsTitle = "Save As";
inline constexpr std::string_view kDatasetExtension = "qv";

// --- Refusals while a run is current -------------------------------------------------------
inline constexpr std::string_view kCannotRunPluginWhileRunning =
    "Cannot run a plug-in command while a model is running";
inline constexpr std::string_view kCannotExitWhileRunning = "Cannot exit while a model is running";

// --- The run progress window -------------------------------------------------------------
inline constexpr std::string_view kProgressBegin = "Begin...";
inline constexpr std::string_view kProgressLineBreak = "\r\n";
inline constexpr std::string_view kCancelAndAbandonRun = "Cancel and abandon run?";
inline constexpr std::string_view kCancelButton = "&Cancel";

// --- Writing a run's results ---------------------------------------------------------------
inline constexpr std::string_view kUnableToWriteOutput = "Unable to write to specified output file";
// The desktop found no program to open a channel's file; "%s" is the file, which the user
// can still open by hand.
inline constexpr std::string_view kCannotShowResults =
    "No program could be started to show the results file %s. Open it with a program of your choice.";

// --- The banner written after every result table --------------------------------------------
// "%s" is the version; the makers' notice follows the sentence.
inline constexpr std::string_view kBannerFormat = "QV Statistical Software %s.";
inline constexpr std::string_view kBannerVersion = "Beta Version 0.06.04";
inline constexpr std::string_view kBannerMakers =
    " Written by the QV developers; free software under the Apache License, Version 2.0.";

// --- Output precision ----------------------------------------------------------------------
inline constexpr std::string_view kOutputPrecisionCaption = "Number of decimal places for estimates";
inline constexpr std::string_view kDecimalPlaces = "Decimal places";

// --- Help ids -----------------------------------------------------------------------------
// The context help id of every figure window the scheduler opens.
inline constexpr int kFigureWindowHelpId = 7013;

// The texts for the codes a desktop opener reports when a result cannot be shown (the
// value the output manager's display returned, minus 1). The trailing blanks are part of
// the texts.
constexpr std::string_view ShellExecuteErrorText(int code) {
  switch (code) {
    case 0:
      return "The operating system is out of memory or resources.";
    case 2:
      return "The specified file was not found. ";
    case 3:
      return "The specified path was not found. ";
    case 5:
      return "The operating system denied access to the specified file. ";
    case 8:
      return "There was not enough memory to complete the operation. ";
    case 11:
      return "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image). ";
    case 26:
      return "A sharing violation occurred";
    case 27:
      return "The filename association is incomplete or invalid. ";
    case 28:
      return "The DDE transaction could not be completed because the request timed out. ";
    case 29:
      return "The DDE transaction failed. ";
    case 30:
      return "The DDE transaction could not be completed because other DDE transactions were being "
             "processed. ";
    case 31:
      return "There is no application associated with the given filename extension. ";
    case 32:
      return "The specified dynamic-link library was not found. ";
    default:
      return "Unknown Error.";
  }
}

}  // namespace qv::shell_messages
