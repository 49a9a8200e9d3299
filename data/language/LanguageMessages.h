/*
 * Holds the texts of the parse log as constant views and declares the formatter that fills them.
 * Some are templates whose arguments must come in the order of their conversions; others are
 * fragments that a parser joins by hand, as the file-list parser puts kFileNameExpected and the
 * token behind a filled kFileHeader. A blank at the edge of a fragment is therefore its separator.
 * FormatMessage checks sorts at run time, so an int and a text in the wrong order compile and show
 * up as unfilled conversions in the log.
 */
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <initializer_list>

// Every text that the scanner, the dictionary, batch and file-list parsers and the
// dictionary actions write into a parse log, in one place. The texts users have always
// seen are kept byte for byte, odd spacing and spelling included: analysts compare logs
// and search for these lines. "%d", "%s" and "%f" are filled by FormatMessage.
namespace qv::language_messages {

// --- Scanner and parsers in general ----------------------------------------------------
inline constexpr std::string_view kUnrecognizedToken = "Unrecognized token: ";
// Has no conversion: a number is appended after the closing blank, not formatted in.
inline constexpr std::string_view kOnLine = " on line ";
inline constexpr std::string_view kStringNotTerminatedLine = "String %s not terminated at end of line.";
inline constexpr std::string_view kStringNotTerminatedFile = "String %s not terminated at end of file.";
// The file-list parser reports this from a catch-all handler, so it carries no detail of the
// exception.
inline constexpr std::string_view kUnexpectedError = "Unexpected error during parsing.";

// --- Dictionary language -----------------------------------------------------------------
inline constexpr std::string_view kSequenceExpected =
    "Error at line %d. TEST sequence, FORMAT sequence, or VARIABLE sequence expected. Got %s.";
// A continuation, not a message of its own: it brings the full stop that ends the text before it.
inline constexpr std::string_view kReservedWord =
    ".  Reserved words and symbols cannot be used as Variable names";

inline constexpr std::string_view kFileHeader = "Error at line %d parsing FILE sequence %s. ";
// The token is appended after formatting is done, so a percent sign in it is never taken for a
// conversion.
inline constexpr std::string_view kFileNameExpected = "FILE name expected. Received: ";
inline constexpr std::string_view kLreclProblem = "Problem parsing LRECL component.";

// Built like kFileHeader: an int, then a text, and a closing blank for the detail that follows.
inline constexpr std::string_view kTestHeader = "Error at line %d parsing TEST sequence %s. ";
inline constexpr std::string_view kSubtestHeader = "Error at line %d parsing SUBTEST sequence %s. ";
inline constexpr std::string_view kTestNameExpected = "Expected a string naming the test. Got ";
inline constexpr std::string_view kRedefining = "Error redefining ";
inline constexpr std::string_view kIdMissing = "'ID' component missing.";

inline constexpr std::string_view kFormatStart = "Expected format sequence to start with 'FORMAT'.";
// The line comes before the token, although the name is what is missing.
inline constexpr std::string_view kFormatNameMissing =
    "FORMAT sequence starting at line %d name missing. Got %s.";
inline constexpr std::string_view kFormatHeader = "Error at line %d parsing FORMAT sequence %s. ";
// The angle brackets are shown as they stand, since only the percent sign is special to
// FormatMessage. A text must not begin a log line with "<", because ParseLog::LoadErrorTable would
// read that line as a new numbered row.
inline constexpr std::string_view kFormatPair = "Expected <value> = <string> ";

inline constexpr std::string_view kVariableHeader = "Error near line %d parsing VARIABLE sequence %s. ";
inline constexpr std::string_view kVariableStart = "Expected variable sequence to start with a <name>.";
inline constexpr std::string_view kOffsetLengthError = "Error in <OFFSET-LENGTH> information.";
// The closing blank leaves room for what was defined twice.
inline constexpr std::string_view kMultipleDefinitions = "Multiple definitions for ";
inline constexpr std::string_view kAllOrNone = "Requires all or none of 'ONTEST', 'ONSUBTEST', 'IRM'.";

// Takes the line alone; the detail is joined on behind the closing blank.
inline constexpr std::string_view kErrorAtLine = "Error at line %d. ";
// A problem that lets the run go on, named at its line the way an error is.
inline constexpr std::string_view kWarningAtLine = "Warning at line %d. ";
inline constexpr std::string_view kErrorNearLine = "Error near line %d. ";
inline constexpr std::string_view kHeaderStart =
    "Expected an integer or 'OFFSET' to start a variable header";
// Both arguments are texts: kWhatDashOrLength and "X" give "Expected '-' or 'LENGTH', got X".
inline constexpr std::string_view kExpectedGot = "Expected %s, got %s";
inline constexpr std::string_view kWhatInteger = "integer";
// The quotes belong to the text, so a template that takes it adds none.
inline constexpr std::string_view kWhatDashOrLength = "'-' or 'LENGTH'";
inline constexpr std::string_view kWhatLength = "'LENGTH'";

inline constexpr std::string_view kIrmEquals = "In 'IRM', '=' expected. Got %s";
// The words listed are the dictionary keywords with codes 29 to 33. A further model keyword would
// have to be named here too.
inline constexpr std::string_view kIrmModel =
    "In 'IRM', expected one of '3PL', '3PN', 'PCL', 'GRL', or 'GRN'. Got %s.";
inline constexpr std::string_view kIrm3plHeader = "Error near line %d parsing IRM 3PL. ";
inline constexpr std::string_view kIrm3pnHeader = "Error near line %d parsing IRM 3PN. ";
inline constexpr std::string_view kIrmPclHeader = "Error near line %d parsing IRM PCL. ";
inline constexpr std::string_view kIrmGrnHeader = "Error at line %d parsing IRM GRN. ";
inline constexpr std::string_view kIrmGrlHeader = "Error at line %d parsing IRM GRL. ";
// Blanks on both sides let it stand between a filled header and the entry.
inline constexpr std::string_view kProblemWithEntry = " Problem with entry ";
// The leading blank separates it from the values written before it.
inline constexpr std::string_view kIllegal3pl = " values illegal for 3PL.";
inline constexpr std::string_view kIllegal3pn = " values illegal for 3PN.";
inline constexpr std::string_view kIllegalPcl = " value illegal for PCL.";
inline constexpr std::string_view kIllegalGrn = " value illegal for GRN.";
inline constexpr std::string_view kIllegalGrl = " value illegal for GRL.";
inline constexpr std::string_view kMissingAbc = "Missing IPA, IPB, or IPC value (all 3 required).";
inline constexpr std::string_view kMissingAbd1 = "Missing IPA, IPB, or IPD1 value (all 3 required).";

inline constexpr std::string_view kComponentError = "Near line %d, error parsing %s. Expected %s. Received %s.";
inline constexpr std::string_view kWhatEquals = "'='";
inline constexpr std::string_view kWhatName = "a name";
inline constexpr std::string_view kWhatString = "a string";
inline constexpr std::string_view kWhatAnInteger = "an integer";
inline constexpr std::string_view kWhatNumber = "a number";
inline constexpr std::string_view kWhatRealNumber = "a real number";
// Names no line, unlike kComponentError, so the two take different arguments.
inline constexpr std::string_view kListError = "Error parsing %s. Expected %s.";
// Takes a text, an int and a text. With kListTooLongStart, 50 and kListTooLongEnd two blanks
// follow the number, one from the template and one from the end text.
inline constexpr std::string_view kListTooLongFormat = "%s %d %s";
inline constexpr std::string_view kListTooLongStart = " Maximum number of values";
inline constexpr std::string_view kListTooLongEnd = " exceeded in list of floats.";
inline constexpr std::string_view kExpectedFloat = "Expected float, received %s";

// --- Batch command language --------------------------------------------------------------
inline constexpr std::string_view kUseOrExtract = "Expected 'USE' or 'EXTRACT' statement. Received %s";
inline constexpr std::string_view kUseString = "In USE, filename string expected. Received %s";
inline constexpr std::string_view kUseNotFound = "Attempt to USE file %s failed. File not found.";
// Tells the user that the later definition wins, so it fits only where the old value is really
// replaced.
inline constexpr std::string_view kExtractRedefined = "In Extract, %s redefined. Replacing existing";
inline constexpr std::string_view kExtractVarlist = "In Extract statement, %s requires varlist.";
inline constexpr std::string_view kExtractFile = "In EXTRACT, invalid file name %s";
// What was expected comes first, then what was read. Both are texts, so FormatMessage cannot
// notice a swap.
inline constexpr std::string_view kProcNameExpected = "In ProcName, %s expected. Received %s";
inline constexpr std::string_view kWhatKeywordName = "keyword NAME";
inline constexpr std::string_view kInvalidProcName = "Invalid PROCNAME %s";
inline constexpr std::string_view kProcDuplicate = "Duplicate %s in PROC statement. Replacing existing.";
inline constexpr std::string_view kProcSubtest = "Invalid SUBTEST in Proc %s";
inline constexpr std::string_view kProcConverge = "Expected real number for CONVERGE in PROC %s.";
// The option comes before the procedure; swapped, the line would still be filled but would
// mislead.
inline constexpr std::string_view kProcOption = "Invalid option %s in PROC %s";
inline constexpr std::string_view kProcOutput = "Invalid OUTPUT in Proc %s";
inline constexpr std::string_view kProcVarlist = "Expected varlist for INDEPENDENT in PROC %s";
inline constexpr std::string_view kProcStringOrName = "Expected STRING or NAME value of %s. Received %s";
inline constexpr std::string_view kSubtestName = "In SUBTEST, name of subtest expected, received %s";
inline constexpr std::string_view kSubtestDuplicate =
    "In ProcSubtest, duplicate definition of %s. Replacing previous.";
inline constexpr std::string_view kSubtestExpected = "In Subtest, expected %s, received %s";
// An unfinished phrase: the closing blank is for the name of the place where the number belongs.
inline constexpr std::string_view kWhatRealNumberIn = "real number in ";
inline constexpr std::string_view kWhatIntegerQpoint = "integer QPOINT";
inline constexpr std::string_view kSubtestCutscores = "Expected list of reals in Subtest CUTSCORES";
inline constexpr std::string_view kOutputFile = "In PROCOUTPUT, filename %s is invalid.";
inline constexpr std::string_view kDumbMergeFile = "Invalid filename %s in DUMBMERGE";
// A list of names or numbers longer than a clause may hold.
inline constexpr std::string_view kListTooLong = "List of values exceeds the maximum of %d entries.";

// --- Simulation file lists ---------------------------------------------------------------
inline constexpr std::string_view kFileEntryExpected = "Error at line %d. FILE entry expected. Got %s.";
// CheckInputFile reports this before its caller adds kCouldNotOpen or kDctUnreadable, so one file
// that does not open puts two messages in the log.
inline constexpr std::string_view kCheckInputFile = "Checking input file: Cannot open file %s";
// Followed by the resolved path, which may differ from the name written in the list.
inline constexpr std::string_view kCouldNotOpen = "Could not open file to read: ";
// Used when the WEIGHT clause cannot be read, and the whole entry is dropped. With kWeightNotFound
// or kWeightNoDataset the entry stays and loses only the component.
inline constexpr std::string_view kWeightProblem = "Problem parsing WEIGHT component.";
inline constexpr std::string_view kWeightNotFound = "Weight variable not found on data set: ";
// A WEIGHT clause in a list read without a data set to look the name up in.
inline constexpr std::string_view kWeightNoDataset = "No data set to find the weight variable in: ";
// Drops the entry, whereas kDctUnreadable leaves it without its DCT component.
inline constexpr std::string_view kDctProblem = "Problem parsing DCT component.";
inline constexpr std::string_view kDctUnreadable = "Cannot read DCT file: ";

// --- Dictionary actions ------------------------------------------------------------------
inline constexpr std::string_view kNoDataFile =
    "You must specify the path and name of the file containing the data: FILE=<name>";
// The line feeds split this over several lines of the log. None of them begins with "<", so
// LoadErrorTable gathers them in one message cell.
inline constexpr std::string_view kCannotOpenDataFile =
    "\nUnable to open file %s.  \nPlease be sure the file exists and is not in use by another program.";
// The argument is the limit in bytes, not the length that was found.
inline constexpr std::string_view kRecordTooLong = "Fixed length records may not exceed %d bytes per record";
inline constexpr std::string_view kTestNeedsId =
    "\nTest %s: All tests require a numeric (integer) id (you can just make one up)";
// Asks for more than kTestNeedsId does: zero is ruled out as a subtest id.
inline constexpr std::string_view kSubtestNeedsId =
    "\nSubtest %s: All subtests require a numeric (integer) id greater than zero(you can just make one up)";
inline constexpr std::string_view kNoBeginColumn = "\nVariable %s: You must indicate the beginning column position";
inline constexpr std::string_view kEndBeforeStart = "\nVariable %s: Column end is before column start";
inline constexpr std::string_view kZeroColumns = "\nVariable %s: Variable must be in more than zero columns";
inline constexpr std::string_view kNoEndColumn = "\nVariable %s: Must specify end column position (eg., 1-1)";
inline constexpr std::string_view kNoType = "\nVariable %s: Must specify storage type of variable (B,R,or D)";
inline constexpr std::string_view kBadType = "\nVariable %s: Valid storage types include {B,R,or D}";
inline constexpr std::string_view kItemNotByte =
    "\nVariable %s is a test item.  All test items must be stored in a single column, with a storage type of B ";
// Differs from kItemNotByte in the width it states: up to 3 columns instead of exactly one.
inline constexpr std::string_view kItemNotByteUpdate =
    "\nVariable %s is a test item.  All test items must be stored 3 or fewer columns, with a storage type of B ";
// Takes the variable, then the format. Both are texts, so their order is not checked.
inline constexpr std::string_view kUnknownFormat =
    "\nVariable %s: Unknown format %s.  Make sure that the format is defined before the variable";
inline constexpr std::string_view kUnknownTest =
    "\nVariable %s: Must identify the id of an existing test.  Make sure that the test is defined before the variable";
// Has no leading line feed, unlike the variable messages above, so no empty line precedes it in
// the log.
inline constexpr std::string_view kNoVariableToUpdate = "Variable %s: Cannot find the variable to update";
// A TEST whose id an earlier TEST of the same dictionary already took.
inline constexpr std::string_view kDuplicateTestId = "\nTest %s: Another test already has the id %d";
// A column number too large to count from 1 without overflowing.
inline constexpr std::string_view kColumnOutOfRange = "\nVariable %s: Column position is out of range";

// --- Tests ---------------------------------------------------------------------------------
inline constexpr std::string_view kTestCheckName = "<T";
// Begins with a blank because the test it speaks of is written before it.
inline constexpr std::string_view kTestNoSubtests = " has zero Subtests";
// Takes two ints, the index and then the value. The closing comma lets several follow one another.
inline constexpr std::string_view kTestCutscoreLine = " m_cutscores[%d] has value %d,";
inline constexpr std::string_view kTestDescription = "test = \"%s\" id = %d scale=%f location=%f";
inline constexpr std::string_view kTestCutscores = " Cutscores = ";
inline constexpr std::string_view kUnnamedTest = "Test %d";

}  // namespace qv::language_messages

namespace qv {

// One argument of FormatMessage: "%d" takes an int, "%s" a text, "%f" a double.
using MessageArgument = std::variant<int, std::string_view, double>;

// Fills the "%d", "%s" and "%f" conversions of a fixed message text in order with the
// arguments ("%%" is a percent sign). Numbers are written without regard to the process
// locale, "%f" with six decimals. A conversion without an argument of its sort is
// copied as it stands, so a message can never read past its arguments.
std::string FormatMessage(std::string_view format, std::initializer_list<MessageArgument> arguments);

}  // namespace qv
