#pragma once

#include <string_view>

namespace qv::batch_messages {

// Every text the batch command processor writes to its log, in one place. The printf
// forms name the kind of value each conversion takes; they are filled through
// FormatBatchMessage, which never reads a path or a name as a format.

// --- Run ---------------------------------------------------------------------------------
inline constexpr std::string_view kCouldNotOpenCommandFile = "Could not open putative command file: %s";
inline constexpr std::string_view kBeginProcessing = "Begin processing commands";
inline constexpr std::string_view kEnteringDataStep = "Entering Data step";
inline constexpr std::string_view kUseOrExtractRequired = "USE or EXTRACT statement required";

// --- Data step ---------------------------------------------------------------------------
inline constexpr std::string_view kUsingData = "Using data from %s";
// Followed directly by the system's text for the failed open.
inline constexpr std::string_view kUnableToOpenDataFile = "Unable to open data file: ";
inline constexpr std::string_view kNotReadableQvFile =
    "Requested file is not a readable QV file.  Try importing your data.";
inline constexpr std::string_view kExtractingFrom = "Extracting data from %s";
inline constexpr std::string_view kExtractingVariables = "Extracting %d variables";
inline constexpr std::string_view kExtractingSubtests = "Extracting %d subtests";
// Followed by every missing name, each with a blank after it.
inline constexpr std::string_view kVariablesNotFound = "The following variables not found on dataset: ";
inline constexpr std::string_view kTestsNotFound = "The following tests not found on dataset: ";
inline constexpr std::string_view kExtractionComplete = "Extraction Complete";
inline constexpr std::string_view kMergingFrom = "Merging data from %s";
inline constexpr std::string_view kUnableToOpenMergeFile = "Unable to open merge file: %s";
inline constexpr std::string_view kMergeProblem = "Problem performing the merge.";

// --- Preparing the procedures ------------------------------------------------------------
inline constexpr std::string_view kPreparingProc = "Preparing proc %s";
inline constexpr std::string_view kModelNotSupported = "Requested model not supported: %s";
inline constexpr std::string_view kSubtestNotFound = "Request subtest not found: %s";
inline constexpr std::string_view kCutScoresOrder =
    "Cut scores must be sorted in ascending order. %f is out of order.";
// Followed by every missing name, each with a blank after it. The spelling is the one
// users have always seen.
inline constexpr std::string_view kProcVariablesNotFound = "The following varibles were not found on the dataset: ";
// Followed directly by the expression and the expression parser's error text.
inline constexpr std::string_view kInvalidSelect = "Invalid syntax in SELECT statement: ";
inline constexpr std::string_view kOutputFileRequired = "You must specify an output file for each procedure";
inline constexpr std::string_view kOutputFileExists =
    "File %s already exists.  Use a different name, or specify Append or Replace";
// The description of option 3 of the TIRN table.
inline constexpr std::string_view kVarianceBreakdownOption = "Report variance component breakdown?";

// --- Running -----------------------------------------------------------------------------
inline constexpr std::string_view kRunningModel = "Running model %s";

// --- Failures the processor reports besides the ones above, so that no failure passes
// silently and no step goes on after one --------------------------------------------------
// A second procedure of a step would overwrite (or collide with) an earlier one's file.
inline constexpr std::string_view kOutputFileNamedTwice =
    "File %s is named by an earlier procedure of this step.  Use a different name, or specify Append";
// An output file that is one of the files the run reads or writes besides its outputs:
// the file and what it is to the run (one of the four words below).
inline constexpr std::string_view kOutputIsInput =
    "File %s is the %s of this run.  Nothing was run: use a different name for the output";
inline constexpr std::string_view kInputDataset = "dataset";
inline constexpr std::string_view kInputMergeFile = "merge file";
inline constexpr std::string_view kInputCommandFile = "command file";
inline constexpr std::string_view kInputLog = "log";
// A grid that the quadrature record cannot hold.
inline constexpr std::string_view kQuadPointsOutOfRange = "Number of quadrature points must be from 2 to 1000: %d";
inline constexpr std::string_view kUnableToWriteOutput = "Unable to write output file: %s";
// A procedure that ended with an error but left no status text of its own.
inline constexpr std::string_view kModelDidNotComplete = "Model %s did not complete";
// The log file could not be made or written.
inline constexpr std::string_view kUnableToCreateLog = "Unable to write log file: %s";
// An error nothing else caught; the step stops and the run fails.
inline constexpr std::string_view kProcessingError = "Processing stopped by an error: %s";
inline constexpr std::string_view kUnknownError = "unknown error";

// --- Warnings: the run goes on, and the log names the statement's line -----------------
// A procedure that stopped at its iteration limit without converging.
inline constexpr std::string_view kProcNotConverged =
    "PROC %s did not converge: it stopped at its iteration limit (MAXITER = %d). Its estimates are not final";
// SCALE or LOCATION of a PROC's SUBTEST clause: read, but the estimates stay on the
// ability metric.
inline constexpr std::string_view kScaleLocationNotApplied =
    "SCALE and LOCATION are not applied: the estimates of PROC %s are on the ability (theta) metric";
// Cut scores under which one performance level holds every record of every cell.
inline constexpr std::string_view kCutScoresOneLevel =
    "The cut scores of PROC %s put every record in one level. Are they on the ability (theta) metric?";

// --- The log ----------------------------------------------------------------------------
inline constexpr std::string_view kLogSuffix = "_log.htm";
inline constexpr std::string_view kLogLineHeading = "Line";
inline constexpr std::string_view kLogMessageHeading = "Message";

// --- The program ------------------------------------------------------------------------
// Said on the terminal before the run; where the log is, after it, once the log is
// written.
inline constexpr std::string_view kProcessingBatch = "Processing batch commands \nFrom %s. ";
inline constexpr std::string_view kLogWrittenTo = "Log written to %s";

}  // namespace qv::batch_messages
