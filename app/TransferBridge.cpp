#include "app/TransferBridge.h"

#include <dlfcn.h>

#include <system_error>

#include "app/TransferMessages.h"

namespace qv {

namespace fs = std::filesystem;
namespace tmsg = transfer_messages;

namespace {

template <class F>
bool Bind(void* module, const char* name, F& slot) {
  void* address = ::dlsym(module, name);
  if (address == nullptr) return false;
  slot = reinterpret_cast<F>(address);
  return true;
}

}  // namespace

fs::path TransferBridge::ProgramFolder() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : program.parent_path();
}

TransferBridge::TransferBridge() { Load(ProgramFolder()); }

TransferBridge::TransferBridge(const fs::path& programFolder) { Load(programFolder); }

TransferBridge::~TransferBridge() {
  if (module_ != nullptr) ::dlclose(module_);
}

void TransferBridge::Load(const fs::path& programFolder) {
  // Only a full path is ever handed to the loader, so that no search path is consulted.
  if (!programFolder.is_absolute()) {
    errorText_ = tmsg::kUnableToLoad;
    return;
  }
  const fs::path library = programFolder / kLibraryName;
  module_ = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) {
    errorText_ = tmsg::kUnableToLoad;
    return;
  }
  if (!Bind(module_, "DFFileImport", import_) || !Bind(module_, "DFFileExport", export_) ||
      !Bind(module_, "DFGetLastErrorMessage", lastError_) || !Bind(module_, "DFVersion", version_) ||
      version_() != 1.0) {
    errorText_ = tmsg::kUnableToInitialize;
    return;
  }
  kitFolder_ = (programFolder / "").string();
  ready_ = true;
}

void TransferBridge::TakeLastError() {
  const char* text = lastError_();
  errorText_ = text != nullptr ? text : "";
}

int TransferBridge::Import(CEADDatabase** slot) {
  if (!ready_) return kNotReady;
  const int result = import_(slot, window_, kitFolder_.c_str());
  if (result != 0) TakeLastError();
  return result;
}

int TransferBridge::Export(CEADDatabase* database) {
  if (!ready_) return kNotReady;
  const int result = export_(database, window_, kitFolder_.c_str());
  if (result != 0) TakeLastError();
  return result;
}

}  // namespace qv
