#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Texts the item analysis shows or writes, kept byte for byte in one place.
namespace qv::analysis_texts {

// Procedures and their type codes.
inline constexpr std::string_view kTitle = "Item Analysis";
inline constexpr std::string_view kShortName = "IA";
inline constexpr short kItemDescriptivesType = 32110;
inline constexpr short kDifType = 32112;

// Context commands of a completed analysis: id, menu text, export.
inline constexpr int kXmlOutputCommand = 1002;
inline constexpr int kWinstepsCommand = 1003;
inline constexpr int kDetailedReportCommand = 1004;
inline constexpr std::string_view kXmlOutputText = "&XML Output File";
inline constexpr std::string_view kWinstepsText = "&Winsteps control file";
inline constexpr std::string_view kDetailedReportText = "&Detailed item report";
inline constexpr std::string_view kXmlOutputExport = "XMLOutput";
inline constexpr std::string_view kWinstepsExport = "WinstepsOutput";
inline constexpr std::string_view kDetailedReportExport = "DetailedItemReport";
inline constexpr std::string_view kLibraryName = "classicstat";

// Temporary variables.
inline constexpr std::string_view kRawScoreVariable = "~RawScore";
inline constexpr std::string_view kTotalValidVariable = "~TotalValid";
inline constexpr std::string_view kTotalPointsVariable = "~TotVldPnts";
inline constexpr std::string_view kTercileVariables[3] = {"~TercileFlag1", "~TercileFlag2", "~TercileFlag3"};
// The current item's responses as the analysis reads them (not-reached responses masked,
// other codes recoded), and its DIF target values: the user's item variables are never
// written.
inline constexpr std::string_view kItemResponseVariable = "~ItemResponse";
inline constexpr std::string_view kDifTargetVariable = "~DifTarget";

// Run status texts.
inline constexpr char kBeginForm[] = "Begin processing form %d";  // int
inline constexpr std::string_view kPreprocessing = "Preprocessing items";
inline constexpr std::string_view kCheckingModal = "Checking MC modal responses";
inline constexpr std::string_view kUpdatingRawScore = "Updating raw score";
inline constexpr std::string_view kCheckingCategories = "Checking category discrimination on CR items";
inline constexpr std::string_view kComputingStatistics = "Calculating percents and biserials";
inline constexpr char kWorkingOnItem[] = "Working on Item %s";  // text
inline constexpr std::string_view kTercilesWithForms = "Can't do terciles and more than one form at the same time";
inline constexpr std::string_view kComputingTerciles = "Computing tertiles";
inline constexpr std::string_view kBeginDif = "Begin DIF analysis";
inline constexpr char kDifItem[] = "DIF analysis: %s";  // text
inline constexpr std::string_view kPhase2Dif = "Phase 2 DIF analysis";
inline constexpr std::string_view kBeginDifFrequencies = "Begin DIF frequencies";
inline constexpr char kDifFrequencyItem[] = "DIF Freq for item variable: %s";  // text
inline constexpr std::string_view kTooManyCategories = "Maximum number of categories exceeded.";

// Exclusion reasons by bit.
inline constexpr int kExclusionCount = 6;
inline constexpr std::string_view kExclusionTexts[kExclusionCount] = {
    "Unused Distractors", "Key not modal", "Low Correlation", "Significant DIF",
    "Raw score not different across scores", "User excluded item"};
inline constexpr std::string_view kUnknownExclusion = "Unknown";
inline constexpr int kUnusedDistractors = 0, kKeyNotModal = 1, kLowCorrelation = 2, kSignificantDif = 3,
                     kNoScoreDifference = 4, kUserExcluded = 5;

// Result table.
inline constexpr char kFormTitle[] = "Form %d";  // int
inline constexpr std::string_view kItemName = "Item Name";
inline constexpr std::string_view kItemType = "Item Type";
inline constexpr std::string_view kUnweightedN = "Unwgtd N";
inline constexpr std::string_view kPercentRight = "Pct.rght/Avg Score";
inline constexpr std::string_view kSe = "se";
inline constexpr std::string_view kPercentOmit = "Pct. Omit";
inline constexpr std::string_view kAdjustedSerial = "Adj Bi/Polyserial";
inline constexpr std::string_view kSerial = "Bi/Polyserial";
inline constexpr std::string_view kExcluded = "Excluded?";
inline constexpr std::string_view kNotExcluded = "Not Ex.";
inline constexpr std::string_view kCr = "CR";
inline constexpr std::string_view kMc = "MC";
inline constexpr std::string_view kCountFormat = "%10.0f";
inline constexpr char kDifSummaryTitle[] = "Summary of Dif Analysis for Form %d";  // int
inline constexpr std::string_view kWorstVariable = "Worst case grouping variable";
inline constexpr std::string_view kWorstFocal = "Worst case focal group (WCFG)";
inline constexpr std::string_view kWorstReference = "WCFG ref group";
inline constexpr std::string_view kWorstN = "WCFG N";
inline constexpr std::string_view kWorstWeightedN = "WCFG Wgtd N";
inline constexpr std::string_view kWorstChi = "WCFG Chi2";
inline constexpr std::string_view kWorstP = "WCFG p < Chi2";
inline constexpr std::string_view kWorstSummary = "WCFG Summary (DDif for MC or SMD for CR)";
inline constexpr std::string_view kAllOthersSummary = "All others";

// Detailed item reports.
inline constexpr char kDetailedReportTitle[] = "Detailed Item Report for Form %d";  // int
inline constexpr char kItemIdTitle[] = "Item ID: %s";              // text
inline constexpr char kExcludedFromForm[] = "Excluded from form: %s";  // text
inline constexpr char kMcIdentification[] =
    "On Form: %d\nPosition: %d\nVariable name: %s\nItem Type: MC\nKey: %d";  // int, int, text, int
inline constexpr char kCrIdentification[] =
    "On Form: %d\nPosition: %d\nVariable name: %s\nItem Type: CR\nOriginal Score Points: %d";  // int, int, text, int
inline constexpr char kAnalysisFailed[] = "Analysis failed. %s";  // text
inline constexpr std::string_view kReasonNotRecorded = "Reason not recorded";
inline constexpr std::string_view kPercentCorrect = "Percent Correct";
inline constexpr std::string_view kSePercentCorrect = "SE Pct Correct";
inline constexpr std::string_view kN = "N";
inline constexpr std::string_view kWeightedN = "Wgtd N";
inline constexpr std::string_view kOmitCount = "Omit Count";
inline constexpr std::string_view kNotReachedCount = "Not Reached Count";
inline constexpr std::string_view kOptionInformation = "Response Option Information";
inline constexpr std::string_view kResponseOption = "Response Option";
inline constexpr std::string_view kIsKey = "Is Key";
inline constexpr std::string_view kPercent = "Percent";
inline constexpr std::string_view kSePercent = "SE Percent";
inline constexpr std::string_view kAverageFormScore = "Average Form Score";
inline constexpr std::string_view kSeAverageFormScore = "SE Average Form Score";
inline constexpr std::string_view kPolySCorr = "PolyS Corr";
inline constexpr std::string_view kAdjPolySCorr = "Adj PolyS Corr";
inline constexpr std::string_view kYes = "Yes";
inline constexpr std::string_view kNo = "No";
inline constexpr std::string_view kAverageScore = "Average score";
inline constexpr std::string_view kSeAverageScore = "SE Average score";
inline constexpr std::string_view kSdAverageScore = "ST Dev Average score";
inline constexpr std::string_view kPolyserialCorr = "Polyserial Corr.";
inline constexpr std::string_view kAdjPolyserialCorr = "Adj. Polyserial Corr.";
inline constexpr std::string_view kUncollapsedPoint = "Uncollapsed: Score Point";
inline constexpr std::string_view kUncollapsedMean = "Uncollapsed: Average form score";
inline constexpr std::string_view kUncollapsedSe = "Uncollapsed: SE Average form score";
inline constexpr std::string_view kFinalPoint = "Final Categories: Score Point";
inline constexpr std::string_view kFinalRecoded = "Final Categories: Recoded from";
inline constexpr std::string_view kFinalPercent = "Final Categories: Percent";
inline constexpr std::string_view kFinalSePercent = "Final Categories: SE Percent";
inline constexpr std::string_view kFinalPolyS = "Final Categories: PolyS Corr";
inline constexpr std::string_view kFinalAdjPolyS = "Final Categories: Adj PolyS Corr";
inline constexpr std::string_view kNotApplicable = "--";
inline constexpr char kRecodedCode[] = "%d ";  // int
inline constexpr char kDifAnalysisFailed[] = "DIF Analysis failed: %s";  // text
inline constexpr std::string_view kDifHeading = "Anaysis of Differential Item Functioning";
inline constexpr char kDifReportFailed[] = "DIF Analysis Failed: %s";  // text
inline constexpr char kDifBy[] = "DIF analysis by: %s, (%s)";  // text, text
inline constexpr std::string_view kFocalGroup = "Focal group";
inline constexpr std::string_view kReferenceGroup = "Reference group";
inline constexpr std::string_view kChiSquare = "Chi-square";
inline constexpr std::string_view kF = "F";
inline constexpr std::string_view kPGreaterF = "p(Greater F)";
inline constexpr std::string_view kDDif = "D-DIF";
inline constexpr std::string_view kSmd = "SMD";
inline constexpr std::string_view kAllOthersReport = "All Others";

// Fills the %d and %s fields of a form in turn with the given texts (an integer is
// passed as its decimal text).
inline std::string Fill(std::string_view form, std::initializer_list<std::string_view> fields) {
  std::string text;
  auto next = fields.begin();
  while (!form.empty()) {
    const std::size_t at = form.find('%');
    text.append(form.substr(0, at));
    if (at == std::string_view::npos) break;
    form.remove_prefix(at);
    if (form.size() >= 2 && (form[1] == 's' || form[1] == 'd') && next != fields.end()) {
      text.append(*next++);
      form.remove_prefix(2);
    } else {
      text += '%';
      form.remove_prefix(1);
    }
  }
  return text;
}

}  // namespace qv::analysis_texts
