#pragma once

#include <string_view>

// The calibration plug-in's own texts, byte for byte as the user sees them.
namespace qv::latentcal_messages {

// Parameter sets.
inline constexpr std::string_view kIsFixedNotSetUp = "IsFixed called without setting up IRTParameterSet";
inline constexpr std::string_view kSetValueNotSetUp = "SetParameterValue called without setting up IRTParameterSet";
inline constexpr std::string_view kSetValueOutOfBounds =
    "SetParameterValue for a parameter out of bounds in IRTParameterSet";

// Priors.
inline constexpr std::string_view kDistributionNormal = "Normal";
inline constexpr std::string_view kDistributionLogNormal = "Log Normal";
inline constexpr std::string_view kDistributionBeta = "Beta";
inline constexpr std::string_view kDistributionNone = "None";
inline constexpr std::string_view kRoleFixed = "Fixed";
inline constexpr std::string_view kRoleStartValues = "Start. Values";
inline constexpr std::string_view kRoleBayes = "Bayes prior";

// Start-value rules of the default priors.
inline constexpr std::string_view kRuleConstant = "Constant";
inline constexpr std::string_view kRuleOneOverK = "1/k | 0";
inline constexpr std::string_view kRuleInverseNormal = "InvNorm(p)";

// The prior schemes file.
inline constexpr std::string_view kSchemesFileName = "DefaultSchemes.QVD";
inline constexpr std::string_view kSchemeFileError = "File error: Unable to open scheme file.";
inline constexpr std::string_view kSchemeExists = "A scheme by that name already exists, please try again.";
inline constexpr std::string_view kSchemeNameMissing = "You must supply a name";

// Response functions.
inline constexpr std::string_view kUnlabeledModel = "Unlabeled IRT Model";
inline constexpr std::string_view kSlopeName = "Slope Parameter (a)";
inline constexpr std::string_view kLocationName = "Location Parameter (b)";
inline constexpr std::string_view kGuessingName = "Guessing Parameter (c)";
inline constexpr std::string_view kCategoryName = "Category Parameter (dx)";
inline constexpr std::string_view kParameterName = "Parameter %d";

// Item records.
inline constexpr std::string_view kBadCode = "IRTSpec trying to read a bad code.  Mark is wrong.";
inline constexpr std::string_view kMaximizeFailed = "Failed to maximize likelihood wrt item parameters: %s\nParameters: ";
inline constexpr std::string_view kNotSequential =
    "Codes must be sequential, starting at 0, excluding special codes.  They are not.  Continue?";

// The test specification and its file.
inline constexpr std::string_view kNullVariableName = "-1 NULL";
inline constexpr std::string_view kPopulationNotRead =
    "Not all population structure variables found. Population structure not read.";
inline constexpr std::string_view kItemsNotFound = "%d item variables not found, deleted from analysis.";
inline constexpr std::string_view kFileUnreadable = "Error in file, unable to read IRT specification";
inline constexpr std::string_view kCurrentTag = "QVXIRTVersionXX0.007";
inline constexpr std::string_view kTagPrefix = "QVXIRTVersionXX0.00";

// History.
inline constexpr std::string_view kHistoryEntryFormat = "%s\r\nUsing Data:\t%s\r\nControl File:\t%s\r\nComment:\r\n";

}  // namespace qv::latentcal_messages
