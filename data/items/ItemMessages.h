#pragma once

#include <string_view>

#include "data/language/LanguageMessages.h"

// Every text that the item models, subtest scoring and the step object show or write,
// in one place, kept byte for byte. The formats take their arguments through FormatMessage.
namespace qv::item_messages {

// One line describing an item; the polytomous lines are followed by one kStepFormat per
// step.
// name, ipa, ipb, ipc, scale, onTest, onSubtest, omittedCode
inline constexpr std::string_view kDescribe3pl =
    "%s IRM=3pl ipa=%f ipb=%f ipc=%f  scale=%f ontest = %d onsubtest = %d omitted=%d";
// name, ipa, ipb, ipc, onTest, onSubtest, omittedCode
inline constexpr std::string_view kDescribe3pn =
    "%s IRM=3pn ipa=%f ipb=%f ipc=%f ontest = %d onsubtest = %d omitted=%d";
// name, onTest, onSubtest, ipa, ipb, scale, omittedCode
inline constexpr std::string_view kDescribePcl =
    "%s  ontest = %d onsubtest = %d IRM=PCL ipa=%f ipb=%f scale=%f omitted = %d";
// name, onTest, onSubtest, ipa, ipb, omittedCode
inline constexpr std::string_view kDescribeGrl =
    "%s  ontest = %d onsubtest = %d IRM=GRL ipa=%f ipb=%f omitted=%d";
inline constexpr std::string_view kDescribeGrn =
    "%s  ontest = %d onsubtest = %d IRM=GRN ipa=%f ipb=%f omitted=%d";
// k, d_k
inline constexpr std::string_view kStepFormat = " IPD%d = %f";
inline constexpr std::string_view kDescribeBase = "\n\n";

// Parameter warnings, one line per failed check.
inline constexpr std::string_view k3plIpa = "ITEM3PL's IPA value is less than 0 - %f. \n";
inline constexpr std::string_view k3plIpb = "ITEM3PL's IPB value is unexpected - %f. \n";
inline constexpr std::string_view k3plIpc = "ITEM3PL's IPC value is unexpected - %f. \n";
inline constexpr std::string_view k3pnIpa = "ITEM3PN's IPA value is less than 0 - %f \n";
inline constexpr std::string_view k3pnIpb = "ITEM3PN's IPB value is unexpected - %f \n";
inline constexpr std::string_view k3pnIpc = "ITEM3PN's IPC value is unexpected - %f \n";
inline constexpr std::string_view kPclIpa = "ITEMPCL's IPA value is less than 0 - %f \n";
inline constexpr std::string_view kPclIpb = "ITEMPCL's IPB value is unexpected - %f \n";
inline constexpr std::string_view kPclIpd = "ITEMPCL's IPD value is unexpected %f \n";
inline constexpr std::string_view kGrIpa = "ITEMGR_'s IPA value is less than 0 - %f \n";
inline constexpr std::string_view kGrIpb = "ITEMGR_'s IPB value is unexpected - %f \n";
inline constexpr std::string_view kGrIpd = "ITEMGR_'s IPD value is unexpected %f \n";

// Subtests.
inline constexpr std::string_view kSubtestDefaultName = "No Name";
inline constexpr std::string_view kSubtestCheckHeader = "<S";
// index, value as a whole number
inline constexpr std::string_view kSubtestCutscore = " m_cutscore[%d] has value %d,";
// name, id, scale, location, weight
inline constexpr std::string_view kSubtestDescription =
    "subtest= \"%s\" id = %d scale=%f location=%f weight=%f";
inline constexpr std::string_view kCutscoresLabel = " Cutscores = ";
inline constexpr std::string_view kCutscoreValue = "%f";

// The step object.
inline constexpr std::string_view kCannotInvert = "Unable to invert D2 matrix";

// Refusals of a saved item or grid that cannot be right; they name what was wrong.
inline constexpr std::string_view kBadStepCount = "item step count out of range";
inline constexpr std::string_view kBadCategoryCount = "item category count does not match its model";
inline constexpr std::string_view kBadItemKind = "item class code does not match its model";
inline constexpr std::string_view kBadGridPoints = "quadrature point count out of range (2 to 1000)";
inline constexpr std::string_view kBadCutscoreCount = "negative cut score count";
// A grid index beyond the probability table that was filled last (a caller's fault).
inline constexpr std::string_view kTableNotFilled =
    "Item probability table was not filled for this grid point";

// A column view over elements its matrix does not have (a caller's fault).
inline constexpr std::string_view kBadColumnView =
    "MatrixColumnView: the viewed elements lie outside the matrix";

}  // namespace qv::item_messages
