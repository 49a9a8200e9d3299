#pragma once

// The four functions the bridge exports, which the host binds by name after it has
// loaded the library by full path. Failures are a result code plus the last-error text;
// no exception leaves them.

#define QV_DATAFERRY_EXPORT extern "C" __attribute__((visibility("default")))

namespace qv {
class CEADDatabase;
}  // namespace qv

// Results of an import or export besides 0 (done) and the kit's own nonzero codes.
inline constexpr int kDataFerryFailed = -1;
inline constexpr int kDataFerryNothingChosen = 111;

// Reads a foreign file the user chooses in the kit's dialog into a new database, which
// the slot then holds and the caller owns. The slot must be empty. `window` is the host's
// main window (a QWidget, or null); `kitFolder` the folder of the kit's modules, ending
// in a separator.
QV_DATAFERRY_EXPORT int DFFileImport(qv::CEADDatabase** slot, void* window, const char* kitFolder);
// Writes the database (only read) to a foreign file the user chooses.
QV_DATAFERRY_EXPORT int DFFileExport(qv::CEADDatabase* database, void* window, const char* kitFolder);
// The text of the last failure; the library keeps it until the next import or export.
QV_DATAFERRY_EXPORT const char* DFGetLastErrorMessage();
// Always 1.0.
QV_DATAFERRY_EXPORT double DFVersion();

using DFFileImportFunction = int (*)(qv::CEADDatabase**, void*, const char*);
using DFFileExportFunction = int (*)(qv::CEADDatabase*, void*, const char*);
using DFGetLastErrorMessageFunction = const char* (*)();
using DFVersionFunction = double (*)();
