#pragma once

#include <string_view>

// The texts the parameter sheet's windows show that their rules classes do not already
// keep (the messages of the Model Specification page live in ModelSpecPageRules, those
// of the Cut Scores dialog in CutScoresRules).
namespace qv::sheet_texts {

// --- The sheet -----------------------------------------------------------------------------
inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kCancel = "Cancel";

// --- The Model Specification page --------------------------------------------------------
inline constexpr std::string_view kModelSpecificationTitle = "Model Specification";
// The list captions a procedure's launch record does not replace.
inline constexpr std::string_view kIndependentCaption = "Independent Variables";
inline constexpr std::string_view kDependentCaption = "Dependent Variables";
inline constexpr std::string_view kCutScoresCaption = "Cut Scores";
inline constexpr std::string_view kByCaption = "\"By\" Variables";
inline constexpr std::string_view kStrataCaption = "Strata";
inline constexpr std::string_view kClusterCaption = "Cluster";
inline constexpr std::string_view kWeightCaption = "Weight";
inline constexpr std::string_view kReplicateCaption = "Replicate Weights";
inline constexpr std::string_view kReplicationMethod = "Replication Method:";
inline constexpr std::string_view kJK2 = "JK2";
inline constexpr std::string_view kJK1 = "JK1";
inline constexpr std::string_view kBRR = "BRR";
inline constexpr std::string_view kFAY = "FAY";
inline constexpr std::string_view kFayFactor = "Fay's reweighting factor";
inline constexpr std::string_view kUseConstant = "Use Constant";
inline constexpr std::string_view kChangeStartingValues = "Change Starting Values";
inline constexpr std::string_view kTitle = "Title:";
inline constexpr std::string_view kOutputTo = "Output to:";

// --- A drop list's picker ----------------------------------------------------------------
inline constexpr std::string_view kAddMenuItem = "Add...";
inline constexpr std::string_view kPickVariables = "Add Variables";
inline constexpr std::string_view kPickTestsAndSubtests = "Add Tests or Subtests";
inline constexpr std::string_view kPickSubtests = "Add Subtests";
inline constexpr std::string_view kPickerFilter = "Filter:";

}  // namespace qv::sheet_texts
