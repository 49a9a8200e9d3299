#include "dataferry/KitSession.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "dataferry/DataFerryMessages.h"
#include "dataferry/KitPromptFrame.h"

namespace qv {

namespace msg = dataferry_messages;

namespace {

// The entry points the bridge calls, module by module.
struct IndataTable {
  void* handle = nullptr;
  KitVersionNumber version_number = nullptr;
  KitInitOnce init_once = nullptr;
  KitInitDbsSystem init_dbssystem = nullptr;
  KitUseMessageBox use_messagebox = nullptr;
  KitSetWindows set_windows = nullptr;
  KitGetGeneralIndbs get_general_indbs = nullptr;
  KitGetOutdbs get_outdbs = nullptr;
  KitGetDatabaseName get_database_name = nullptr;
  KitGetDriverName get_drivername = nullptr;
  KitGetIndbsPtr get_indbsptr = nullptr;
  KitGetVarCount get_varcount = nullptr;
  KitGetVarInfo get_varinfo = nullptr;
  KitSetJmpMark set_jmpmark = nullptr;
  KitReInitBuffer re_initbuffer = nullptr;
  KitGetExpGlobalPtr get_expglobalptr = nullptr;
  KitAskInFinish ask_infinish = nullptr;
  KitSymbolsReadIt symbols_readit = nullptr;
  KitGetRecord getrecord = nullptr;
  KitFreeDbsSystem free_dbssystem = nullptr;
  KitSetOutVar set_outvar = nullptr;
  KitSetOutVarLabel set_outvar_label = nullptr;
  KitDbAction set_outmakerecord = nullptr;
  KitDbAction set_initoutbuffer = nullptr;
  KitDbAction set_beginoutrecord = nullptr;
  KitDbAction set_endoutrecord = nullptr;
  KitDbAction set_finishoutdbs = nullptr;
  KitSetWriteOutVar set_writeoutvar = nullptr;
};

struct ExpressTable {
  void* handle = nullptr;
  KitVersionNumber version_number = nullptr;
  KitBuildReadList build_readlist = nullptr;
  KitSetAllSymbolUsed set_allsymbolused = nullptr;
  KitFindSymString findsymstring = nullptr;
  KitFindSymValueList findsymvaluelist = nullptr;
};

struct ParserTable {
  void* handle = nullptr;
  KitVersionNumber version_number = nullptr;
  KitInitParser init_parser = nullptr;
  KitFinishParser finish_parser = nullptr;
};

// One copy per loaded bridge.
int sessionCount = 0;
IndataTable indata;
ExpressTable express;
ParserTable parser;
KitParser* parserHandle = nullptr;
KitSystem* kitSystem = nullptr;
// Handed to the kit in the place of a settings file.
const char settingsFileName[8] = {};

// Binds one entry point of the module by name; false when the module lacks it.
template <class F>
bool Bind(void* handle, const char* name, F& slot) {
  void* address = ::dlsym(handle, name);
  if (address == nullptr) return false;
  slot = reinterpret_cast<F>(address);
  return true;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void* Load(const std::string& path) {
  if (!Exists(path)) return nullptr;
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

bool BindIndata(void* h) {
  indata = IndataTable{};
  indata.handle = h;
  return Bind(h, "version_number", indata.version_number) && Bind(h, "init_once", indata.init_once) &&
         Bind(h, "init_dbssystem", indata.init_dbssystem) && Bind(h, "use_messagebox", indata.use_messagebox) &&
         Bind(h, "set_windows", indata.set_windows) && Bind(h, "get_general_indbs", indata.get_general_indbs) &&
         Bind(h, "get_outdbs", indata.get_outdbs) && Bind(h, "get_database_name", indata.get_database_name) &&
         Bind(h, "get_drivername", indata.get_drivername) && Bind(h, "get_indbsptr", indata.get_indbsptr) &&
         Bind(h, "get_varcount", indata.get_varcount) && Bind(h, "get_varinfo", indata.get_varinfo) &&
         Bind(h, "set_jmpmark", indata.set_jmpmark) && Bind(h, "re_initbuffer", indata.re_initbuffer) &&
         Bind(h, "get_expglobalptr", indata.get_expglobalptr) && Bind(h, "ask_infinish", indata.ask_infinish) &&
         Bind(h, "symbols_readit", indata.symbols_readit) && Bind(h, "getrecord", indata.getrecord) &&
         Bind(h, "free_dbssystem", indata.free_dbssystem) && Bind(h, "set_outvar", indata.set_outvar) &&
         Bind(h, "set_outvar_label", indata.set_outvar_label) &&
         Bind(h, "set_outmakerecord", indata.set_outmakerecord) &&
         Bind(h, "set_initoutbuffer", indata.set_initoutbuffer) &&
         Bind(h, "set_beginoutrecord", indata.set_beginoutrecord) &&
         Bind(h, "set_endoutrecord", indata.set_endoutrecord) &&
         Bind(h, "set_finishoutdbs", indata.set_finishoutdbs) && Bind(h, "set_writeoutvar", indata.set_writeoutvar);
}

bool BindExpress(void* h) {
  express = ExpressTable{};
  express.handle = h;
  return Bind(h, "version_number", express.version_number) && Bind(h, "build_readlist", express.build_readlist) &&
         Bind(h, "set_allsymbolused", express.set_allsymbolused) &&
         Bind(h, "findsymstring", express.findsymstring) && Bind(h, "findsymvaluelist", express.findsymvaluelist);
}

bool BindParser(void* h) {
  parser = ParserTable{};
  parser.handle = h;
  return Bind(h, "version_number", parser.version_number) && Bind(h, "init_parser", parser.init_parser) &&
         Bind(h, "finish_parser", parser.finish_parser);
}

void Unload(void*& handle) {
  if (handle != nullptr) ::dlclose(handle);
  handle = nullptr;
}

// Unloads whatever a start-up loaded, so that the next session starts from nothing.
void UnloadAll() {
  Unload(indata.handle);
  Unload(express.handle);
  if (parser.handle != nullptr && parserHandle != nullptr && parser.finish_parser != nullptr) {
    parser.finish_parser(parserHandle, 2);
  }
  Unload(parser.handle);
  indata = IndataTable{};
  express = ExpressTable{};
  parser = ParserTable{};
  parserHandle = nullptr;
  kitSystem = nullptr;
}

// Loads and binds one module: nullptr-free on success.
bool LoadModule(const std::string& path, bool (*bind)(void*)) {
  void* handle = Load(path);
  if (handle == nullptr) return false;
  if (!bind(handle)) {
    ::dlclose(handle);
    return false;
  }
  return true;
}

// The kit's start-up: 0, or the code with the text.
int StartKit(const std::string& folder, std::string& error) {
  auto fail = [&error](int code, std::string_view text) {
    error = text;
    UnloadAll();
    return code;
  };
  if (!LoadModule(folder + std::string(msg::kIndataModule), &BindIndata)) {
    indata = IndataTable{};
    return fail(-1, msg::kCannotLoadIndata);
  }
  if (indata.version_number() < kKitVersion) return fail(-2, msg::kIndataOutOfDate);

  std::string expressPath = folder + std::string(msg::kExpressModule);
  if (!Exists(expressPath)) expressPath = folder + std::string(msg::kOlderExpressModule);
  if (!LoadModule(expressPath, &BindExpress)) {
    express = ExpressTable{};
    return fail(-1, msg::kCannotLoadExpress);
  }
  if (express.version_number() < kKitVersion) return fail(-2, msg::kExpressOutOfDate);

  if (!LoadModule(folder + std::string(msg::kParserModule), &BindParser)) {
    parser = ParserTable{};
    return fail(-1, msg::kCannotLoadParser);
  }
  if (parser.version_number() < kKitVersion) return fail(-2, msg::kParserOutOfDate);

  parserHandle = parser.init_parser(0, 0, 0, 0, folder.c_str());
  if (parserHandle == nullptr) return fail(-3, msg::kParserNotInitialized);
  kitSystem = indata.init_once(folder.c_str(), settingsFileName, &express, &indata, &parser, &sessionCount, 0);
  if (kitSystem == nullptr) return fail(-4, msg::kInputSystemNotInitialized);
  return 0;
}

}  // namespace

int KitSession::GetSessionCount() { return sessionCount; }

int KitSession::Open(const std::string& kitFolder, KitPromptFrame* window) {
  window_ = window;
  workArea_.fill('\0');
  errorText_.clear();
  if (counted_) return 0;
  if (sessionCount == 0) {
    const int code = StartKit(kitFolder, errorText_);
    if (code != 0) return code;
  }
  ++sessionCount;
  counted_ = true;
  return 0;
}

bool KitSession::IsActive() const { return sessionCount > 0; }

void KitSession::End() {
  if (!counted_) return;
  counted_ = false;
  if (--sessionCount == 0) UnloadAll();
}

KitDatabase* KitSession::OpenInput() {
  KitDatabase* db = indata.init_dbssystem(kitSystem, 1, 0);
  messageArea_.fill('\0');
  if (db == nullptr || indata.use_messagebox(db, 1, messageArea_.data()) != 0) {
    if (db != nullptr) indata.free_dbssystem(db);
    errorText_ = msg::kUnableToRun;
    return nullptr;
  }
  // The prompt window lives while the kit's dialogs do.
  KitPromptFrame prompt(window_ != nullptr ? window_->GetHostWindow() : nullptr, true);
  indata.set_windows(db, window_ != nullptr ? window_->Window() : nullptr, prompt.Window());
  if (indata.get_general_indbs(db, 0, 1, workArea_.data(), 1) == 0) {
    indata.free_dbssystem(db);
    errorText_ = msg::kUnableToRun;
    const std::string said(messageArea_.data(), strnlen(messageArea_.data(), messageArea_.size()));
    // A file the user chose and the kit refused is not a cancelled choice.
    if (!said.empty()) throw KitOpenError(said);
    return nullptr;
  }
  return db;
}

KitDatabase* KitSession::OpenOutput() {
  KitDatabase* db = indata.init_dbssystem(kitSystem, 0, 0);
  messageArea_.fill('\0');
  if (db == nullptr || indata.use_messagebox(db, 1, messageArea_.data()) != 0) {
    if (db != nullptr) indata.free_dbssystem(db);
    errorText_ = msg::kUnableToRun;
    return nullptr;
  }
  KitWindow* window = window_ != nullptr ? window_->Window() : nullptr;
  indata.set_windows(db, window, window);
  if (indata.get_outdbs(db, 0) == 0) {
    indata.free_dbssystem(db);
    errorText_ = msg::kUnableToRun;
    const std::string said(messageArea_.data(), strnlen(messageArea_.data(), messageArea_.size()));
    if (!said.empty()) throw KitOpenError(said);
    return nullptr;
  }
  indata.get_database_name(db, workArea_.data());
  indata.get_drivername(db);
  indata.get_indbsptr(db);
  return db;
}

int KitSession::SetRecoveryPoint(KitDatabase* db, KitRecoveryPoint& point) { return indata.set_jmpmark(db, &point); }

bool KitSession::TakeFatalError(const KitRecoveryPoint& point) {
  if (point.fatal == 0) return false;
  errorText_.assign(point.message, strnlen(point.message, sizeof point.message));
  return true;
}

int KitSession::VariableCount(KitDatabase* db) const { return indata.get_varcount(db); }

KitSymbol* KitSession::NextVariable(KitDatabase* db, KitSymbol* previous, const char** name, std::int16_t* kind,
                                    const char** label) const {
  std::int16_t second = 0;
  return indata.get_varinfo(db, previous, name, kind, &second, label);
}

void* KitSession::ValueLocation(KitSymbol* symbol) const { return express.findsymstring(symbol); }

KitValueLabelNode* KitSession::ValueList(KitSymbol* symbol) const { return express.findsymvaluelist(symbol); }

void KitSession::Rewind(KitDatabase* db) const {
  indata.re_initbuffer(db);
  KitExpGlobal* global = indata.get_expglobalptr(db);
  express.set_allsymbolused(global, 1);
  express.build_readlist(global);
}

bool KitSession::AtEnd(KitDatabase* db) const { return indata.ask_infinish(db) != 0; }

void KitSession::DecodeRecord(KitDatabase* db) const { indata.symbols_readit(db, 0); }

void KitSession::NextRecord(KitDatabase* db) const { indata.getrecord(db); }

void KitSession::Release(KitDatabase* db) const {
  if (db != nullptr) indata.free_dbssystem(db);
}

bool KitSession::DatabaseName(KitDatabase* db) { return indata.get_database_name(db, workArea_.data()) != 0; }

KitOutputVariable* KitSession::DefineOutputVariable(KitDatabase* db, const char* name, int type) const {
  return indata.set_outvar(db, name, type, 0);
}

void KitSession::OutputLabel(KitDatabase* db, KitOutputVariable* variable, const char* label) const {
  indata.set_outvar_label(db, variable, label);
}

void KitSession::LayoutDone(KitDatabase* db) const {
  indata.set_outmakerecord(db);
  indata.set_initoutbuffer(db);
}

void KitSession::BeginRecord(KitDatabase* db) const { indata.set_beginoutrecord(db); }

void KitSession::WriteValue(KitDatabase* db, KitOutputVariable* variable, double value) const {
  indata.set_writeoutvar(db, variable, &value);
}

void KitSession::EndRecord(KitDatabase* db) const { indata.set_endoutrecord(db); }

void KitSession::FinishOutput(KitDatabase* db) const { indata.set_finishoutdbs(db); }

}  // namespace qv
