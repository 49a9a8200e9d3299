#pragma once

#include <string_view>

// The texts of the browser's test tree: its context menu, the messages of its commands
// and the tables and captions they write, kept byte for byte as users have always seen
// them. "%s" marks where the caller's value goes (filled in by FormatOutputMessage, never
// by printf: names and paths may hold a '%').
namespace qv::test_tree_texts {

// --- The context menu ----------------------------------------------------------------------
inline constexpr std::string_view kAddMleScores = "Add &MLE Scores";
inline constexpr std::string_view kAddRawScores = "Add &Raw Scores";
inline constexpr std::string_view kConversionTable = "Approx Scores/Conversion Table";
inline constexpr std::string_view kGraphInformation = "Graph &Information Function";
inline constexpr std::string_view kGraphSe = "Graph &SE Curve";
inline constexpr std::string_view kGraphTcc = "Graph &TCC";
inline constexpr std::string_view kExportDefinition = "&Export test definition";
inline constexpr std::string_view kWriteSubtestInfo = "&Write Subtest Info to table";
// What a click on an item opens: the variable's metadata sheet.
inline constexpr std::string_view kEditMetadata = "Edit Metadata";

// --- A missing or wrong selection ------------------------------------------------------------
inline constexpr std::string_view kNoSubtestSelected = "No subtest selected";
inline constexpr std::string_view kMustBeSubtest = "Selected item must be a subtest.";
inline constexpr std::string_view kMustSelectSubtest = "Must select a subtest.";
inline constexpr std::string_view kMustSelectTestOrSubtest = "Must select a test or subtest.";
inline constexpr std::string_view kMustSelectTest = "Must select a test.";

// --- The scoring commands --------------------------------------------------------------------
// The worker of a current run reads the records, so no command adds variables to them
// until it is done; said in the words of the shell's other refusals.
inline constexpr std::string_view kCannotScoreWhileRunning =
    "Cannot add scores to the database while a model is running";
inline constexpr std::string_view kNoRoomForVariables =
    "No room to add more variables. Please close and re-open the database and try again.";
// The labels of the two variables of maximum-likelihood scores; the test's name, ", " and
// the subtest's name follow.
inline constexpr std::string_view kMleScoreLabel = "MLE Score for ";
inline constexpr std::string_view kMleSeLabel = "SE of MLE Score for ";
inline constexpr std::string_view kRawVariableExists = "Variable already exits. Please try again.";
inline constexpr std::string_view kConversionVariableExists = "Variable exists. Please try another name.";

// --- The tables --------------------------------------------------------------------------------
inline constexpr std::string_view kConversionTitle = "Approximate raw score conversion table";
inline constexpr std::string_view kRawScoreHeading = "Raw Score";
inline constexpr std::string_view kScaleScoreHeading = "Approx. Scale Score";
inline constexpr std::string_view kSubtestInfoTitle = "Information about a subtest";
inline constexpr std::string_view kThetaHeading = "Theta";
inline constexpr std::string_view kProportionHeading = "Expected Proportion Correct";
inline constexpr std::string_view kInformationHeading = "Information";
inline constexpr std::string_view kSemHeading = "Standard Error of Measurement";

// --- The curves --------------------------------------------------------------------------------
inline constexpr std::string_view kCurveOptionsCaption = "Subtest information function";
inline constexpr std::string_view kPointsOption = "Number of quadrature points";
inline constexpr std::string_view kMinimumOption = "Minimum quadrature points";
inline constexpr std::string_view kRangeOption = "Range of quadrature points";
inline constexpr std::string_view kThetaLabel = "Theta";
inline constexpr std::string_view kInformationLabel = "Information";
inline constexpr std::string_view kSemLabel = "Standard Error of Measurement";
inline constexpr std::string_view kExpectedScoreLabel = "Expected score";
// A subtest's figure: the test's and the subtest's names; a whole test's: the test's.
inline constexpr std::string_view kInformationCaption = "Information Function: %s, %s";
inline constexpr std::string_view kSemCaption = "SEM: %s, %s";
inline constexpr std::string_view kTccCaption = "TCC: %s, %s";
inline constexpr std::string_view kTestInformationCaption = "Information Function: %s";
inline constexpr std::string_view kTestSemCaption = "SEM: %s";
inline constexpr std::string_view kTestTccCaption = "TCC: %s";
// The context help of the figure window the curves open in.
inline constexpr int kCurveFigureHelpId = 7013;

// --- The test definition file --------------------------------------------------------------
inline constexpr std::string_view kExportTitle = "Export test dictionary file";
inline constexpr std::string_view kExportExtension = "dct";
inline constexpr std::string_view kExportInitialName = "*.dct";
// "%s" is the path.
inline constexpr std::string_view kUnableToOpenFile = "Unable to open file %s";
inline constexpr std::string_view kVariablesHeading = "\n\nVariables\n";

}  // namespace qv::test_tree_texts
