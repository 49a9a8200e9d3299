#include "dataferry/DataFerry.h"

#include <string>

#include "data/database/EADDatabase.h"
#include "dataferry/DataFerryMessages.h"
#include "dataferry/KitExportWriter.h"
#include "dataferry/KitImportReader.h"
#include "dataferry/KitPromptFrame.h"
#include "dataferry/KitSession.h"

namespace msg = qv::dataferry_messages;

namespace {

// The library's last-error text: set by most failures, never cleared by a success.
std::string lastError;

std::string Text(std::string_view a, std::string_view b = {}) {
  std::string text(a);
  text += b;
  return text;
}

}  // namespace

QV_DATAFERRY_EXPORT int DFFileImport(qv::CEADDatabase** slot, void* window, const char* kitFolder) {
  if (slot == nullptr) {
    lastError = msg::kImportFailure;
    return kDataFerryFailed;
  }
  if (*slot != nullptr) {
    lastError = msg::kDatabaseNotEmpty;
    return kDataFerryFailed;
  }
  try {
    // Ended in the reverse order of their making, on every path: reader (and with it the
    // kit database), then the session.
    qv::KitPromptFrame host(window, false);
    qv::KitSession session;
    session.Open(kitFolder != nullptr ? kitFolder : "", &host);
    if (!session.IsActive()) {
      lastError = Text(msg::kImportNotWorking, session.GetErrorText());
      return kDataFerryFailed;
    }
    KitDatabase* db = nullptr;
    try {
      db = session.OpenInput();
    } catch (...) {
      lastError = msg::kCannotOpenFile;
      return kDataFerryFailed;
    }
    if (db == nullptr) return kDataFerryNothingChosen;
    try {
      qv::KitImportReader reader(db, session);
      if (!reader.IsUsable()) {
        lastError = msg::kUnableToOpen;
        return kDataFerryFailed;
      }
      *slot = new qv::CEADDatabase();
      const int code = reader.BuildDatabase(**slot);
      if (code != 0) {
        lastError = session.GetErrorText();
        delete *slot;
        *slot = nullptr;
        return code;
      }
    } catch (...) {
      lastError = msg::kImportFailure;
      delete *slot;
      *slot = nullptr;
      return kDataFerryFailed;
    }
    return 0;
  } catch (...) {
    lastError = msg::kImportFailure;
    return kDataFerryFailed;
  }
}

QV_DATAFERRY_EXPORT int DFFileExport(qv::CEADDatabase* database, void* window, const char* kitFolder) {
  if (database == nullptr) {
    lastError = msg::kNoDatabase;
    return kDataFerryFailed;
  }
  try {
    qv::KitPromptFrame host(window, false);
    qv::KitSession session;
    session.Open(kitFolder != nullptr ? kitFolder : "", &host);
    if (!session.IsActive()) {
      lastError = Text(msg::kImportNotWorking, session.GetErrorText());
      return kDataFerryFailed;
    }
    KitDatabase* db = nullptr;
    try {
      db = session.OpenOutput();
    } catch (...) {
      lastError = msg::kCannotOpenFile;
      return kDataFerryFailed;
    }
    if (db == nullptr) return kDataFerryNothingChosen;
    try {
      qv::KitExportWriter writer(db, session);
      const int code = writer.DefineVariables(*database);
      if (code != 0) {
        lastError = session.GetErrorText();
        return code;
      }
    } catch (...) {
      lastError = msg::kExportUnknown;
      return kDataFerryFailed;
    }
    return 0;
  } catch (...) {
    lastError = msg::kExportUnknown;
    return kDataFerryFailed;
  }
}

QV_DATAFERRY_EXPORT const char* DFGetLastErrorMessage() { return lastError.c_str(); }

QV_DATAFERRY_EXPORT double DFVersion() { return 1.0; }
