#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

class CEADDatabase;

// The document's binding of the data-conversion bridge. It loads the bridge library by
// its full path from the program's own folder, binds its four exports by name, and is
// ready when all are there and the bridge answers version 1.0. The bridge's kit lies in
// the same folder: the kit folder handed to every import and export is the program's
// folder (never a folder named by the settings, from which code would be loaded).
//
// User-interface thread only. The library stays loaded while the binding lives.
class TransferBridge {
 public:
  // What Import and Export answer when the bridge is not ready.
  static constexpr int kNotReady = -99;
  // What the bridge answers when the user chose nothing.
  static constexpr int kNothingChosen = 111;
  static constexpr std::string_view kLibraryName = "libdataferry.so";

  // Loads the bridge from the folder of the running program.
  TransferBridge();
  // Loads the bridge from that folder (tests, and a program that knows its folder).
  explicit TransferBridge(const std::filesystem::path& programFolder);
  ~TransferBridge();
  TransferBridge(const TransferBridge&) = delete;
  TransferBridge& operator=(const TransferBridge&) = delete;

  bool IsReady() const { return ready_; }
  // The window the bridge's dialogs open over (the main window; a QWidget), or null.
  void SetWindow(void* window) { window_ = window; }

  // Reads a foreign file into a new database, which the slot then holds (it must be
  // empty): the bridge's result, kNotReady when not ready. On a result other than 0 the
  // error text is the bridge's last error.
  int Import(CEADDatabase** slot);
  // Writes the database to a foreign file; results as for Import.
  int Export(CEADDatabase* database);

  const std::string& GetErrorText() const { return errorText_; }
  void ClearErrorText() { errorText_.clear(); }
  const std::string& GetKitFolder() const { return kitFolder_; }

  // The folder of the running program (of /proc/self/exe); empty when it cannot be read.
  static std::filesystem::path ProgramFolder();

 private:
  using ImportFunction = int (*)(CEADDatabase**, void*, const char*);
  using ExportFunction = int (*)(CEADDatabase*, void*, const char*);
  using ErrorFunction = const char* (*)();
  using VersionFunction = double (*)();

  void Load(const std::filesystem::path& programFolder);
  void TakeLastError();

  void* module_ = nullptr;
  ImportFunction import_ = nullptr;
  ExportFunction export_ = nullptr;
  ErrorFunction lastError_ = nullptr;
  VersionFunction version_ = nullptr;
  bool ready_ = false;
  void* window_ = nullptr;
  std::string errorText_;
  std::string kitFolder_;
};

}  // namespace qv
