#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The texts of the result dialogs on completed runs (the T-Tests dialog, its Compare to
// dialog and the Wald Test dialog), byte for byte. Formats are filled by the rules with
// numbers only, never with outside text.
namespace qv::result_dialog_texts {

// --- T-Tests ---------------------------------------------------------------------------
inline constexpr std::string_view kTTestsCaption = "Perform T-Tests";
inline constexpr std::string_view kOk = "OK";
inline constexpr std::string_view kCancel = "Cancel";
inline constexpr std::string_view kAlphaLevel = "alpha level";
inline constexpr std::string_view kBonferroni = "Bonferroni";
inline constexpr std::string_view kCompareAll = "Compare all";
inline constexpr std::string_view kOrCompareTo = "Or, compare to another number";
inline constexpr std::string_view kCompareToButton = "Compare to...";
inline constexpr char kComparisonCount[] = "%d Comparisons";  // int
inline constexpr std::string_view kInitialAlpha = "0.05";

// The columns of the list of comparisons, with their widths.
inline constexpr std::string_view kResultColumns[] = {"Parameter 1", "Parameter 2", "Estimate 1",
                                                      "Estimate 2",  "Difference",  "Std Error",
                                                      "df",          "T-Value",     "Prob > t"};
inline constexpr int kResultColumnWidths[] = {100, 100, 50, 50, 50, 50, 50, 50, 50};
inline constexpr std::string_view kListNumberFormat = "%10.5f";
inline constexpr std::string_view kListDfFormat = "%10.1f";
inline constexpr std::string_view kInfinite = "inf";

inline constexpr std::string_view kAlreadyInList = "This test is already in the output list";
inline constexpr std::string_view kSelectCellFirst = "You must first select an active cell in the table.";
// A field outside its range; the bounds are written by the rules.
inline constexpr std::string_view kNumberRange = "Please enter a number between %s and %s.";

// The written table.
inline constexpr std::string_view kTTestResults = "TTest Results";
inline constexpr char kCompletedOn[] = "For run completed on %s\n";  // the completion time
inline constexpr char kBonferroniNote[] =
    "Bonferroni adjustment for multiple comparison: %d comparisons. \n Alpha = %7.5f. \n Adjusted alpha = %7.5f";
inline constexpr char kAlphaNote[] = "Alpha = %7.5f";
inline constexpr std::string_view kTableHeadings[] = {"Parameter1",    "Parameter2",      "Mean 1",
                                                      "Mean 2",        "Difference",      "SE Difference",
                                                      "Deg. of freedom", "T-statistic",   "p > t"};

// --- Compare to... ---------------------------------------------------------------------
inline constexpr std::string_view kCompareToCaption = "Compare to...";
inline constexpr std::string_view kCompareToLabel = "Compare to...";
inline constexpr std::string_view kComparisonValueBox = "Comparison value...";
inline constexpr std::string_view kKindSmallDf = "Is an estimate with small df";
inline constexpr std::string_view kKindNormal = "Is an estimate, use normal approximation";
inline constexpr std::string_view kKindConstant = "Is a known constant";
inline constexpr std::string_view kValue = "Value";
inline constexpr std::string_view kStandardError = "Standard Error";
inline constexpr std::string_view kDegreesOfFreedom = "Degrees of freedom of estimate";
inline constexpr std::string_view kPositiveStandardError =
    "Estimates must have positive standard errors.  If this is a known constant, indicate that with the radio "
    "button box";

// --- Wald Test -------------------------------------------------------------------------
inline constexpr std::string_view kWaldCaption = "Wald Test";
inline constexpr std::string_view kWaldTitle = "Adjusted Wald Test for Estimates All Equal Zero";
inline constexpr char kWaldNote[] = "\nAdjusted Wald Test\n\nF(%g,%g) = %g\np(F > f) = %g";
inline constexpr std::string_view kEstimate = "Estimate";
inline constexpr std::string_view kRestriction = "Restriction";
inline constexpr std::string_view kEqualsZero = "equals 0";

}  // namespace qv::result_dialog_texts

namespace qv {

// A format of the texts above with each conversion (%d, or one floating conversion such
// as %7.5f or %g) replaced, in order, by the next value; "%%" stays a percent sign.
// Numbers are written without the process locale: the point is always '.'.
std::string FillNumbers(std::string_view format, std::initializer_list<double> values);

}  // namespace qv
