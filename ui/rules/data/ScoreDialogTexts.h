/*
 * Holds the dialogs' wording as inline constexpr views, so the files that include it share one
 * definition and nothing is built at start-up. Some texts carry "%s" or "%d" marks that the rules
 * fill in by text replacement rather than printf, so the compiler does not check them: a change to
 * a mark has to be matched in the code that fills it.
 */
#pragma once

#include <string_view>

// The texts of the score and result-variable dialogs, of "Set Replicate Weights" and of
// "New Variable Reserve": captions, the words beside their fields and their messages.
namespace qv::score_dialog_texts {

// --- Shared --------------------------------------------------------------------------------
inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kCancel = "Cancel";
// The range checks of the fields; "%s" are the bounds.
inline constexpr std::string_view kIntegerRange = "Please enter an integer between %s and %s.";
// The sentence needs the lower bound at the first mark and the upper one at the second.
inline constexpr std::string_view kNumberRange = "Please enter a number between %s and %s.";
// Unlike the two texts above, this one has no marks and names no bounds.
inline constexpr std::string_view kUnsigned = "Please enter a positive integer.";

// --- Approximate Score Conversion Table ----------------------------------------------------
inline constexpr std::string_view kConversionCaption = "Approximate Score Conversion Table";
// ScoreConversionRules opens the name and label fields, and demands a name, only while this option
// is on.
inline constexpr std::string_view kAddScores = "Add scores to database";
inline constexpr std::string_view kVariableName = "Variable Name";
inline constexpr std::string_view kVariableLabel = "Variable Label";
inline constexpr std::string_view kMinimumScore = "Minimum score";
inline constexpr std::string_view kMaximumScore = "Maximum score";
inline constexpr std::string_view kMinValidResponses = "Min valid responses to score";
inline constexpr std::string_view kOutputTo = "Output to...";
// "More than" is strict: -4 with -4 is refused, while -4 with -3.9 passes.
inline constexpr std::string_view kBoundsOrder = "Maximum score must be more than minimum score.";

// --- Add MLE Scores to Database ------------------------------------------------------------
inline constexpr std::string_view kMleCaption = "Add MLE Scores to Database";
inline constexpr std::string_view kRobustSe = "Robust standard error";
inline constexpr std::string_view kScoreName = "Name for variable to hold score";
inline constexpr std::string_view kSeName = "Name for variable to hold std. error";
inline constexpr std::string_view kConvergence = "Convergence criterion";
inline constexpr std::string_view kMaxIterations = "Maximum Iterations";
inline constexpr std::string_view kMinResponses = "Minimum number of responses";
// One message serves both names. It appears when either is empty after its blanks and tabs are
// removed, so it does not say which one is missing.
inline constexpr std::string_view kMleNamesMissing = "Please supply a name for the score and standard error.";

// --- Plausible Values ----------------------------------------------------------------------
inline constexpr std::string_view kPvCaption = "Plausible Values";
// PlausibleValuesRules cuts the root to seven characters before it trims it.
inline constexpr std::string_view kPvRootName = "Root Variable Name";
inline constexpr std::string_view kPvLabelCaption = "Label for plausible value variables";
inline constexpr std::string_view kPvCount = "Number of Plausible Values";
inline constexpr std::string_view kPvSeed = "Random Number Seed";
// Shown when the run answers -2. The two literals join into one string, so the blank after "is"
// has to stay.
inline constexpr std::string_view kPvNoRoom =
    "Not enough room in the database.  Save and reopen the database.  Make sure that the new variable reserve is "
    "sufficient.";

// --- Name and Label for Variable / Enter New Variable Name ---------------------------------
inline constexpr std::string_view kNameLabelCaption = "Name and Label for Variable";
inline constexpr std::string_view kEnterNameCaption = "Enter New Variable Name";
inline constexpr std::string_view kEnterNameField = "Variable name:";
// Used for both a plausible-value root and a score variable whose name is empty after trimming.
inline constexpr std::string_view kMustSupplyName = "You must supply a variable name";
inline constexpr std::string_view kMustSpecifyName =
    "You must specify a variable name (avoid special characters like spaces and quotes)";

// --- Set Replicate Weights -----------------------------------------------------------------
inline constexpr std::string_view kReplicateCaption = "Set Replicate Weights";
inline constexpr std::string_view kReplicateList = "Replicate Weights";
// CountText replaces the first "%d" only; without that mark the text would be shown with no
// number.
inline constexpr std::string_view kReplicateCount = "%d Replicate weights selected.";
inline constexpr std::string_view kReplicationMethod = "Replication Method:";
// The order must follow the Method enum of ReplicateWeightsRules, so that a method value can serve
// as the index: kBrr is 2 and entry 2 is "BRR".
inline constexpr std::string_view kMethodNames[4] = {"JK2", "JK1", "BRR", "FAY"};
// Drop shows this for an unknown name; a name that is already listed is turned down without a
// message.
inline constexpr std::string_view kVariableNotFound = "Variable not found";
// Apply shows this before it has changed any flag, so the weights stay as they were.
inline constexpr std::string_view kReplicateWhileRunning =
    "The replicate weights cannot be changed while a procedure is running.";
inline constexpr int kReplicateHelpId = 1344;

// --- New Variable Reserve ------------------------------------------------------------------
inline constexpr std::string_view kReserveCaption = "New Variable Reserve";
// The accepted limits, 100 to 10000, are not part of this prompt; they live in
// NewVariableReserveRules.
inline constexpr std::string_view kReservePrompt = "The number of bytes to reserve for new variables";

}  // namespace qv::score_dialog_texts
