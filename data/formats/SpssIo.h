#pragma once

#include <cstdint>
#include <string>

namespace qv::spssio {

// A small reading layer for SPSS ".sav" files, built over ReadStat. It offers the
// calls the SPSS reader makes: open and close, the counts, each variable's name, type,
// label, value labels and missing values, and the cases read forward one at a time.
// Every call returns one of the codes below; 0 is success. Handles are small integers
// owned by this layer; a handle that is not open gives kInvalidHandle.
//
// Variables are looked up by their name as the file spells it; when no name matches
// exactly, the first name equal ignoring case is taken. A file may give two variables
// one name: the calls ending in "At" take the variable's position instead.
//
// The cases are decoded in one pass over the file, at the first case read, and kept in
// a compact form (each value as a byte, float or double, whichever keeps it exactly)
// until the handle is closed; handles open on the same unchanged file
// share them, so closing and opening the file again to read from the start costs no
// second pass. A fault in the case data is reported by ReadNextCase after the cases
// before it.
//
// A handle keeps the file it opened open until it is closed, and reads its cases from
// it: a file renamed over the path in between is not read under the first file's
// dictionary, and a file written over in place is reported as a read error. The cases
// are counted in the data whatever the header says: a negative count in the header
// means it records none, and any other count that the data contradict (fewer or more
// whole cases) is a read error. A file that records no count must end with a whole
// case; a file cut short is a read error, not a shorter file.

enum Code : int {
  kOk = 0,
  kFileOpenError = 1,     // the file cannot be opened
  kFileReadError = 3,     // the file cannot be read
  kTooManyFiles = 4,      // the handle table is full
  kInvalidHandle = 5,
  kInvalidFile = 6,       // not a readable .sav file
  kVariableNotFound = 10,
  kEndOfFile = 24,        // no further case
  kNoLabels = 31,         // the variable has no value labels
  kNoMemory = 33,
  kInvalidArgument = 46,
  kStringVariable = 47,   // a numeric call on a string variable
};

// The three open and close pairs; all read the same way.
int OpenRead(const char* path, int* handle);          // mode 0
int OpenReadAlt(const char* path, int* handle);       // mode 1
int OpenReadUnicode(const char* path, int* handle);   // mode 2
int CloseRead(int handle);
int CloseReadAlt(int handle);
int CloseReadUnicode(int handle);

int GetNumberOfVariables(int handle, int* count);
// Name as the file has it, and 0 for a numeric variable or the width of a string one.
int GetVariableInfo(int handle, int position, std::string* name, int* type);
int GetVariableLabel(int handle, const char* name, std::string* label);
// A handle for GetValueNumeric.
int GetVariableHandle(int handle, const char* name, double* variableHandle);

// The variable's numeric value labels as two arrays of count entries, which the caller
// gives back to FreeValueLabels. A variable without labels gives kNoLabels.
int GetValueLabels(int handle, const char* name, double** values, char*** labels, int* count);
int FreeValueLabels(double* values, char** labels, int count);

// The value that marks a system-missing case value.
double SystemMissingValue();

// Positions the file so that the next ReadNextCase reads case `caseNumber` (0-based).
int SeekNextCase(int handle, std::int64_t caseNumber);
// Reads the next case: kOk, kEndOfFile after the last, or a read error.
int ReadNextCase(int handle);
// The value of the variable in the case read last (the system-missing value before
// the first case).
int GetValueNumeric(int handle, double variableHandle, double* value);
// The values of `count` variables in the case read last, as GetValueNumeric gives them
// one at a time: one call a case instead of one a value.
int GetCaseValues(int handle, const double* variableHandles, int count, double* values);

// The number of cases; a file that does not record it is counted through.
int GetNumberOfCases(int handle, std::int64_t* count);

// Missing-value type: 0 none; 1 to 3 that many discrete values; -2 the range m1 to m2;
// -3 the range m1 to m2 and the discrete value m3.
int GetMissingValues(int handle, const char* name, int* type, double* m1, double* m2, double* m3);

// The calls on one variable for the variable at a position (0-based, as GetVariableInfo
// counts), which reach each of several variables that share one name.
int GetVariableLabelAt(int handle, int position, std::string* label);
int GetVariableHandleAt(int handle, int position, double* variableHandle);
int GetValueLabelsAt(int handle, int position, double** values, char*** labels, int* count);
int GetMissingValuesAt(int handle, int position, int* type, double* m1, double* m2, double* m3);

// Called once before the cases are read: the compression of the file (0 none, 1
// bytecode rows, 2 zlib blocks).
int GetCompression(int handle, int* compression);

// kOk when both handles were opened on one file with the same contents (the same file
// and size and modification time); kFileReadError when they were not, so that a file
// put in place of another between two opens is noticed.
int CheckSameFile(int first, int second);

}  // namespace qv::spssio
