#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "dataferry/kit/KitAbi.h"

namespace qv {

class KitPromptFrame;

// The kit would not take the file the user chose (not readable, not of a kind it knows,
// or a place it cannot write to).
class KitOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bridge's binding of the conversion kit. The first session loads the kit's three
// modules by full path from the kit folder, binds the entry points the bridge calls by
// name, checks each module's version and starts the kit; the session that ends last
// unloads it. Each import or export opens one session on its stack and ends it before
// it returns.
//
// The modules are loaded by their full paths alone: the current folder is never
// changed. An entry point that a module lacks makes the module unusable, as if it could
// not be loaded.
//
// User-interface thread only: the count and the handles are plain process-wide values.
class KitSession {
 public:
  KitSession() = default;
  ~KitSession() { End(); }
  KitSession(const KitSession&) = delete;
  KitSession& operator=(const KitSession&) = delete;

  // Opens the session: `kitFolder` is a folder path to which the module file names are
  // appended as they stand, so it ends in a separator; `window` is the host's window (it
  // chooses the output file of an export). Starts the kit when no session holds it.
  // Returns 0, or the start-up's code (-1 a module missing, not loadable or lacking an
  // entry point; -2 a module older than version 10; -3 the parser not initialised; -4
  // the input system not initialised) with the error text set.
  int Open(const std::string& kitFolder, KitPromptFrame* window);
  // True while the kit is started (some session holds it).
  bool IsActive() const;
  // A session that counted itself lets go of the kit; the last one tears it down.
  void End();

  const std::string& GetErrorText() const { return errorText_; }
  void SetErrorText(std::string text) { errorText_ = std::move(text); }

  // The kit's file question for reading, answered through the prompt window: the opened
  // input database, or null ("Error in DataFlux DLL. Unable to run.") when nothing was
  // chosen. Throws KitOpenError when the kit refused the file chosen.
  KitDatabase* OpenInput();
  // The same for writing, asked through the host's window.
  KitDatabase* OpenOutput();

  // A pass registers its recovery point before it starts: 0 when registered.
  int SetRecoveryPoint(KitDatabase* db, KitRecoveryPoint& point);
  // After a pass: when the kit met a fatal error during it, its text becomes the
  // session's error text and the result is true.
  bool TakeFatalError(const KitRecoveryPoint& point);

  // The one-line operations of the import reader and the export writer.
  int VariableCount(KitDatabase* db) const;
  KitSymbol* NextVariable(KitDatabase* db, KitSymbol* previous, const char** name, std::int16_t* kind,
                          const char** label) const;
  void* ValueLocation(KitSymbol* symbol) const;
  KitValueLabelNode* ValueList(KitSymbol* symbol) const;
  void Rewind(KitDatabase* db) const;
  bool AtEnd(KitDatabase* db) const;
  void DecodeRecord(KitDatabase* db) const;
  void NextRecord(KitDatabase* db) const;
  void Release(KitDatabase* db) const;
  bool DatabaseName(KitDatabase* db);
  KitOutputVariable* DefineOutputVariable(KitDatabase* db, const char* name, int type) const;
  void OutputLabel(KitDatabase* db, KitOutputVariable* variable, const char* label) const;
  void LayoutDone(KitDatabase* db) const;
  void BeginRecord(KitDatabase* db) const;
  void WriteValue(KitDatabase* db, KitOutputVariable* variable, double value) const;
  void EndRecord(KitDatabase* db) const;
  void FinishOutput(KitDatabase* db) const;

  // How many sessions hold the started kit (for tests of the start-up and teardown).
  static int GetSessionCount();

 private:
  KitPromptFrame* window_ = nullptr;
  std::array<char, kKitWorkAreaSize> workArea_{};
  std::array<char, kKitMessageAreaSize> messageArea_{};
  std::string errorText_;
  bool counted_ = false;
};

}  // namespace qv
