#pragma once

#include <string_view>

// The texts of the dialogs that transform variables (recoding test items, dummy coding,
// collapsing categories, setting values missing) and of the main window's hidden menu,
// kept byte for byte as users have always seen them. "%s" and "%d" mark where the
// caller's values go.
namespace qv::transform_texts {

inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kCancel = "Cancel";

// --- Recode Test Items ---------------------------------------------------------------------
inline constexpr std::string_view kRecodeCaption = "Recode Test Items";
inline constexpr std::string_view kRecodeTest = "Test";
inline constexpr std::string_view kRecodeFrom = "From";
inline constexpr std::string_view kRecodeTo = "To";
inline constexpr std::string_view kAddValue = "Add Value";
inline constexpr std::string_view kRecodeOutput = "Output";
inline constexpr std::string_view kTooManyRecodes = "Too many recodes. Sorry this is a kludge";
// The recode table: its heading with the count, then one line per pair.
inline constexpr std::string_view kRecodeCount = "%6d Recodes: \n";
inline constexpr std::string_view kRecodePair = "%6d -> %6d \n";

// --- Dummy code a variable ------------------------------------------------------------------
inline constexpr std::string_view kDummyCaption = "Dummy code a variable";
inline constexpr std::string_view kDummyInfo = "Variable: %s";
inline constexpr std::string_view kDummyBaseName = "Base Name for New Variables";
inline constexpr std::string_view kIncludeMissing = "Include Missing Values";

// --- Collapse Categories -------------------------------------------------------------------
inline constexpr std::string_view kCollapseCaption = "Collapse Categories";
inline constexpr std::string_view kCollapseTitle = "Collapsing Categories of %s";
inline constexpr std::string_view kModifyExisting = "Modify Existing Variable";
inline constexpr std::string_view kNewVariableName = "New Variable Name:";
inline constexpr std::string_view kNewVariableLabel = "New Variable Label:";
inline constexpr std::string_view kAutoGenerateLabels = "Auto-Generate Value Labels";
inline constexpr std::string_view kNewCodeColumn = "New Code";
inline constexpr std::string_view kOldCodeColumn = "Old Code";
inline constexpr std::string_view kDescriptionColumn = "Description";
inline constexpr std::string_view kNoDescription = "No Description Available";
inline constexpr std::string_view kMissingDescription = "Missing";
inline constexpr std::string_view kMissingCode = ".";
inline constexpr std::string_view kDefaultLabel = "Recode of %s";
inline constexpr std::string_view kBadNewCode =
    "You must enter an integer between -126 and 126, or nothing to make this missing";
inline constexpr std::string_view kNoNewName = "You must specify a name for the new variable";
// A category still holds a starting code (its place in the list) that a byte variable
// cannot store: "%s" is the category's old code as the list shows it, "%d" its new code.
inline constexpr std::string_view kCodeDoesNotFit =
    "The new code %d of category %s does not fit in a byte variable.  Enter an integer between -126 and 126 for "
    "it, or nothing to make it missing";

// --- Set values to missing ------------------------------------------------------------------
inline constexpr std::string_view kMissingCaption = "Set values to missing";
inline constexpr std::string_view kMissingIf = "Value is missing if it...";
inline constexpr std::string_view kIsEqual = "is equal to";
inline constexpr std::string_view kIsNotEqual = "is not equal to";
inline constexpr std::string_view kIsGreater = "is greater than";
inline constexpr std::string_view kIsLess = "is less than";
inline constexpr std::string_view kEnterNumber = "(Enter number)";
inline constexpr std::string_view kMissingValueRange = "Please enter a number between -999999999.9 and 9999999999.9.";
inline constexpr std::string_view kNotANumber = "Please enter a number.";

// --- The hidden menu ------------------------------------------------------------------------
inline constexpr std::string_view kWhatIsThisMenu = "What is this menu?";
inline constexpr std::string_view kRecodeTestItems = "Recode Test Items";
inline constexpr std::string_view kSetUpSimulations = "Set up Simulations";
inline constexpr std::string_view kTest = "Test";
inline constexpr std::string_view kHiddenMenuInfo =
    "This is the kludge menu. It includes unsupported capabilities that we needed, but did not have time to "
    "implement properly.  They may crash.  Elegant implementations are forthcoming.";

}  // namespace qv::transform_texts
