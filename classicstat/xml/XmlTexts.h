#pragma once

#include <string_view>

// Texts the XML definitions, the flat form files, the output files and the batch runs
// show or write, kept byte for byte in one place. A "%s" or "%d" is filled with
// analysis_texts::Fill.
namespace qv::xml_texts {

// --- The DOM layer ----------------------------------------------------------------------
inline constexpr char kParseError[] = "Parse Error\nLine %d (%d): %s\nSource: %s";  // int, int, text, text
inline constexpr std::string_view kUnknownReason = "unknown reason";
inline constexpr std::string_view kNoSourceLine = "no source line";
// Ours: a file too large to be a definition is not read into memory.
inline constexpr std::string_view kFileTooLarge = "the file is too large to be an analysis definition";

// --- The definition reader: status codes and their texts ---------------------------------
inline constexpr int kStatusCount = 31;  // 0 to -30
inline constexpr std::string_view kStatusTexts[kStatusCount] = {
    "(0) all is well",
    "(-1) must pass a parameter block to fill, unless just validating",
    "(-2) problem starting DOM DLL\t",
    "(-3) can't access or read xml file",
    "(-4)  parse error--check message for details",
    "(-5) XML must specify variable name",
    "(-6) specified variable not on dataset.",
    "(-7) item specified without an id",
    "(-8) undeclared item referenced by form",
    "(-9) can't read the data file on a text import.",
    "(-10) can't read the data file on a text import.",
    "(-11) can't open temp file or unsufficient memory.",
    "(-12) can't open or read SPSS file.",
    "(-13) failed copying to QV file format ",
    "(-14) failed reading sas transport file ",
    "(-15) failed reading sas transport file header",
    "(-16) failed reading QV file",
    "(-17) data file not specified on responsebank tag",
    "(-18) data type not specified on responsebank tag",
    "(-19) can't find the specified data file",
    "(-20) unknown data format specified",
    "(-21) for some reason unable to make item.  Check message for details.",
    "(-22) one of the analysis parameters was not good. Check message.",
    "(-23) No forms defined.",
    "(-24) No XML output file defined.",
    "(-25) Unable to open specified XML output file.",
    "(-26) Data id must be specified.",
    "(-27) No Admin period specified",
    "(-28) Instrument ID must be specified",
    "(-29) Winsteps requested, but cannot write specified winsteps file",
    "(-30) Winsteps requested, but winsteps files not both specified",
};
inline constexpr std::string_view kUnknownStatus = "Unknown error code";

// --- The definition reader: messages -----------------------------------------------------
inline constexpr char kUnableToOpenFile[] = "Unable to open file %s";  // path
inline constexpr char kUnknownItem[] = "Putative item unknown %s";  // id
inline constexpr char kPositionMissing[] = "Each formitem must specify order. %s did not.";  // id
inline constexpr char kInvalidItemType[] =
    "Invalid item type <genatt name='type' value='...'/>, or none specified: %s";  // type found
inline constexpr char kValidCodesMissing[] = "validcodes not specified for item %s";  // id
inline constexpr char kCodeStartMissing[] = "codestart not specified for item %s";  // id
inline constexpr char kCorrectCodeMissing[] = "correctcode not specified for MC item %s";  // id
// Ours: an item whose codes the analysis could not hold (more valid codes than a
// response can take, or codes far outside any response's range).
inline constexpr char kCodesOutOfRange[] = "codes out of range for item %s";  // id
inline constexpr char kBadParameter[] = "Bad Parameter value for %s";  // option name
inline constexpr char kBadSmdCuts[] = "Bad Parameter value for smdcuts: %s or %s";  // two values
inline constexpr char kBadDeltaCuts[] = "Bad Parameter value for deltacuts: %s or %s";  // two values
inline constexpr char kStrataNotFound[] = "strata variable specified but not found on dataset: %s";
inline constexpr char kPsuNotFound[] = "psu variable specified but not found on dataset: %s";
inline constexpr char kWeightNotFound[] = "weight variable specified but not found on dataset: %s";

// --- The document -------------------------------------------------------------------------
namespace tag {
inline constexpr std::string_view kRoot = "qapassmnt";
inline constexpr std::string_view kItemBank = "itembank";
inline constexpr std::string_view kInstrument = "instrument";
inline constexpr std::string_view kForm = "form";
inline constexpr std::string_view kFormItem = "formitem";
inline constexpr std::string_view kAdmin = "admin";
inline constexpr std::string_view kGenatt = "genatt";
inline constexpr std::string_view kResponseAnalyses = "responseanalyses";
inline constexpr std::string_view kResponseBankRef = "responsebankref";
inline constexpr std::string_view kResponseBank = "responsebank";
inline constexpr std::string_view kAnalysisDefs = "analysisdefs";
inline constexpr std::string_view kAnalysisOption = "analysisoption";
inline constexpr std::string_view kAnalysis = "analysis";
inline constexpr std::string_view kAnalysisData = "analysisdata";
inline constexpr std::string_view kStatEntity = "statentity";
inline constexpr std::string_view kStatEntityRef = "statentityref";
inline constexpr std::string_view kStatVal = "statval";
inline constexpr std::string_view kOrigCode = "origcode";
}  // namespace tag

// Fixed selections (never with outside text in them).
namespace path {
inline constexpr char kForms[] = "/qapassmnt/instrument/form";
inline constexpr char kFormItems[] = "/qapassmnt/instrument/form/formitem";
inline constexpr char kInstrument[] = "/qapassmnt/instrument";
inline constexpr char kAdmin[] = "/qapassmnt/admin";
inline constexpr char kResponseAnalyses[] = "/qapassmnt/admin/responseanalyses";
inline constexpr char kResponseBankRef[] = "/qapassmnt/admin/responseanalyses/responsebankref";
inline constexpr char kResponseBanks[] = "//qapassmnt//admin/responsebank";
inline constexpr char kAnalysis[] = "/qapassmnt/admin/responseanalyses/analysis";
inline constexpr char kOptions[] = "/qapassmnt/admin/responseanalyses/analysisdefs/analysisoption";
inline constexpr char kItemDeclarations[] = "/qapassmnt/admin/responseanalyses/analysisdefs/statentity[@type='item']";
inline constexpr char kGroupDeclarations[] =
    "/qapassmnt/admin/responseanalyses/analysisdefs/statentity[@type='popgroup']";
}  // namespace path

// Options by name.
namespace option {
inline constexpr std::string_view kPercent = "percent";
inline constexpr std::string_view kPolyserial = "polyserial";
inline constexpr std::string_view kAdjPolyserial = "adjpolyserial";
inline constexpr std::string_view kDistractorPercent = "distractorpercent";
inline constexpr std::string_view kDistractorPolyserial = "distractorpolyserial";
inline constexpr std::string_view kAdjDistractorPolyserial = "adjdistractorpolyserial";
inline constexpr std::string_view kDiffResponseFrequencies = "diffresponsefrequencies";
inline constexpr std::string_view kMark = "mark";
inline constexpr std::string_view kNotReached = "notreached";
inline constexpr std::string_view kOtherCodes = "othercodes";
inline constexpr std::string_view kExcludeNonModal = "excludenonmodal";
inline constexpr std::string_view kExcludeDistractorUnused = "excludedistractorunused";
inline constexpr std::string_view kPctAsRaw = "pctasraw";
inline constexpr std::string_view kExcludeBelow = "excludebelow";
inline constexpr std::string_view kExcludeLowPolyserial = "excludelowpolyserial";
inline constexpr std::string_view kCollapseOnPDif = "collapseonpdif";
inline constexpr std::string_view kCollapseOnDif = "collapseondif";
inline constexpr std::string_view kExcludeDif = "excludedif";
inline constexpr std::string_view kDifStratifier = "difstratifier";
inline constexpr std::string_view kIncludeOmits = "includeomits";
inline constexpr std::string_view kCompareToModalGroup = "comparetomodalgroup";
inline constexpr std::string_view kContinuityCorrection = "continuitycorrection";
inline constexpr std::string_view kModalDistractors = "modaldistractors";
inline constexpr std::string_view kIncludeTertiles = "includetertiles";
inline constexpr std::string_view kRawScoreStrata = "rawscorestrata";
inline constexpr std::string_view kAlpha = "alpha";
inline constexpr std::string_view kSmdAB = "smdab";
inline constexpr std::string_view kSmdBC = "smdbc";
inline constexpr std::string_view kDeltaAB = "deltaab";
inline constexpr std::string_view kDeltaBC = "deltabc";
inline constexpr std::string_view kStrata = "strata";
inline constexpr std::string_view kPsu = "psu";
inline constexpr std::string_view kWeight = "weight";
inline constexpr std::string_view kWinstepsOutput = "winstepsoutput";
inline constexpr std::string_view kWinstepsControlFile = "winstepsconfile";
inline constexpr std::string_view kWinstepsDataFile = "winstepsdatfile";
inline constexpr std::string_view kAsOmits = "ASOMITS";
inline constexpr std::string_view kAsNotPresented = "ASNOTPRESENTED";
}  // namespace option

// Source types of the response bank.
inline constexpr std::string_view kTypeQvDictionary = "QVDCT";
inline constexpr std::string_view kTypeQv = "QV";
inline constexpr std::string_view kTypeSpss = "SPSS";
inline constexpr std::string_view kTypeSasTransport = "SASTRANSPORT";

// --- The writer ----------------------------------------------------------------------------
inline constexpr std::string_view kNoRoot = "Unable to create root node.";
inline constexpr std::string_view kNoItemBank = "Unable to create itembank node";
inline constexpr std::string_view kNoInstrument = "Unable to create instrument node";
inline constexpr char kProblemAddingItem[] = "Problem adding item %s to form";  // id
inline constexpr char kProblemDefiningItem[] = "Problem defining item %s";      // id
inline constexpr char kItemMappedTwice[] = "Warning: Item ID %s mapped to multiple variables";  // id
inline constexpr char kReferenceGroup[] = "Reference Group: %s";  // value
inline constexpr std::string_view kReferenceAllOthers = "Reference Group: All Others";
inline constexpr char kCollapsedId[] = "Collapsed_%d";  // group
inline constexpr std::string_view kOmitId = "omit";

// --- The flat form-description reader -------------------------------------------------------
namespace flat {
inline constexpr std::string_view kChooseTitle = "Read Item Analysis Specification from comma separated file";
inline constexpr std::string_view kExtension = "csv";
inline constexpr std::string_view kFilter = "*.csv";
inline constexpr char kRetry[] = "Unable to open file %s.  Try again?";  // path
inline constexpr std::string_view kInstrumentWord = "INSTRUMENT";
inline constexpr std::string_view kFormsWord = "FORMS";
inline constexpr char kVariableNotFound[] = "Line %d: Variable name not found %s";
inline constexpr char kExpectingVariable[] = "Line %d: Expecting variable name, but got %s";
inline constexpr char kExpectingId[] = "Line %d: Expecting variable ID, but got nothing";
inline constexpr char kInvalidForm[] = "Line %d: Invalid form number %d (you specified %d forms)";
inline constexpr char kExpectingForm[] = "Line %d: Expecting form identifier (integer), but got %s";
inline constexpr char kExpectingType[] = "Line %d: Expecting item type, either mc or cr. Got: %s";
inline constexpr char kExpectingInteger[] = "Line %d: Expecting %s (integer), but got %s";
inline constexpr char kKeyOutOfRange[] = "Line %d: Key is out of range! (key= %d)";
inline constexpr std::string_view kValidCodes = "number of valid codes";
inline constexpr std::string_view kMinValidCode = "min. valid code";
inline constexpr std::string_view kKey = "key";
inline constexpr std::string_view kNotPresentedCode = "not presented code";
inline constexpr std::string_view kOmittedCode = "omitted code";
inline constexpr std::string_view kFirstLine = "First line must give instrument id: Instrument = xxx";
inline constexpr std::string_view kMissingInstrument = "Missing instrument id";
inline constexpr std::string_view kFormsNotFound = "Forms statement (forms = #) not found.";
inline constexpr std::string_view kFormsLine = "Line after Instrument id must tell number of forms: forms = x";
inline constexpr std::string_view kFormCountMissing = "Number of forms not specified";
inline constexpr std::string_view kNoItems = "No items specified";
inline constexpr char kDuplicateItem[] = "Item %s occurs more than once on form %s.  Can't have that.";  // id, form
inline constexpr char kFewItems[] = "Form %d has fewer than 2 items.  Can't do that.";  // form
inline constexpr std::string_view kHelp =
    "! The first line must be: instrument = id, preferably matching the instrument id in the database\n"
    "The second line must be: forms = number of forms followed by a list of names of the forms\n"
    "The entries in the file must be in this order:\n"
    "  1. item name\n"
    "  2. item id\n"
    "  3. form id--sequentially numbered from 0\n"
    "  4. item type (MC or CR)\n"
    "  5. number of valid codes\n"
    "  6. valid codes start at\n"
    "  7. key (ignored for CR, but must have a place holder value)\n"
    "  8. Not presented code\n"
    "  9. Omit code.";
}  // namespace flat

// --- The output commands -------------------------------------------------------------------
namespace output {
inline constexpr char kRetry[] = "Unable to open file %s.  Try again?";  // path
inline constexpr std::string_view kXmlExtension = "xml";
inline constexpr std::string_view kXmlFilter = "*.xml";
inline constexpr std::string_view kXmlTitle = "Write output as XML Item Bank Document";
inline constexpr std::string_view kControlExtension = "con";
inline constexpr std::string_view kControlFilter = "*.con";
inline constexpr std::string_view kControlTitle = "Name of Winsteps control file";
inline constexpr std::string_view kDataExtension = "dat";
inline constexpr std::string_view kDataFilter = "*.dat";
inline constexpr std::string_view kDataTitle = "Name of Winsteps data file";
inline constexpr std::string_view kXmlCanceled = "XML output canceled by user";
inline constexpr std::string_view kXmlNotBuilt = "Unable to construct xml output from results";
inline constexpr std::string_view kXmlNotOpened = "Unable to open specified output file";
// Ours: the file was opened but could not be written in full; what stood there before
// is left as it was.
inline constexpr std::string_view kXmlNotWritten = "Unable to write specified output file";
inline constexpr std::string_view kXmlNoText = "Error retrieving XML string";
inline constexpr char kXmlWritten[] = "%d characters written to file";  // count
inline constexpr std::string_view kWinstepsCanceled = "Winsteps output canceled by user";
inline constexpr std::string_view kDataNotWritten = "Unable to write data file";
inline constexpr std::string_view kControlNotWritten = "Unable to control file";
inline constexpr std::string_view kWinstepsWritten = "Winsteps data and control files written";
}  // namespace output

// --- Batch runs ------------------------------------------------------------------------------
namespace batch {
inline constexpr std::string_view kTitle = "IA Batch Model";
inline constexpr std::string_view kShortName = "IABatch";
inline constexpr std::string_view kHeading = "Batch Item Analyses";
inline constexpr char kProcessing[] = "Processing File: %s";  // path
inline constexpr std::string_view kUnableToRead = "Unable to read input";
inline constexpr std::string_view kFailed = "Failed";
inline constexpr std::string_view kSucceeded = "Succeeded";
inline constexpr std::string_view kRunFailed = "Input read but run failed";
inline constexpr std::string_view kDefined = "Defined a run";
inline constexpr std::string_view kEdited = "Edited a run";
inline constexpr std::string_view kValidated = "Validated run specification(s)";
inline constexpr std::string_view kUnknownAction = "Unknown action.";
}  // namespace batch

}  // namespace qv::xml_texts
