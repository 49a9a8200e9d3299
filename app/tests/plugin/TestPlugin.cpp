// A small plug-in for the tests of the plug-in host. One source is built into several
// libraries that differ in the host version they were built for, how they answer a
// newer host, how many menu records they give, and which exports they leave out:
//
//   QV_TEST_PLUGIN_BUILT_FOR      host version the plug-in knows (default 387)
//   QV_TEST_PLUGIN_NEWER_HOST     its answer to a newer host without the override flag
//   QV_TEST_PLUGIN_RECORDS        number of menu records (default 3)
//   QV_TEST_PLUGIN_NO_HANDSHAKE   no handshake export
//   QV_TEST_PLUGIN_NO_SPECS       the record export gives no list
//
// The first record builds a procedure; the second names an export the library lacks;
// the third names a function of the C library, which the loader would find through the
// plug-in's own dependencies; the others build procedures again.

#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/PluginProtocol.h"
#include "estimation/run/BaseModel.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Table.h"

#ifndef QV_TEST_PLUGIN_BUILT_FOR
#define QV_TEST_PLUGIN_BUILT_FOR 387
#endif
#ifndef QV_TEST_PLUGIN_NEWER_HOST
#define QV_TEST_PLUGIN_NEWER_HOST 200010
#endif
#ifndef QV_TEST_PLUGIN_RECORDS
#define QV_TEST_PLUGIN_RECORDS 3
#endif

#define QV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using qv::CEADDatabase;
using qv::qvBaseModel;

// What the handshakes were handed, for the tests to read back.
struct Handshakes {
  int calls = 0;
  int lastOverride = -1;
  const void* objects[3] = {nullptr, nullptr, nullptr};
};
Handshakes handshakes;

// The file title this library was loaded under: runs name it in their context commands.
std::string OwnTitle();

// A procedure the plug-in builds: it finishes at once, and offers one context command of
// the plug-in (1001) and one of a library that is not there (1002).
class PluginProcedure : public qvBaseModel {
 public:
  explicit PluginProcedure(CEADDatabase* database) : database_(database), report_(1, 1) {
    AddPluginCommand(1001, "Plug-in report", OwnTitle(), "WritePluginReport");
    AddPluginCommand(1002, "Missing library", "no-such-plugin", "WritePluginReport");
    AddPluginCommand(1003, "Missing export", OwnTitle(), "NoSuchExport");
  }

  std::int16_t Run() override {
    SetRunState(1);
    return 0;
  }
  bool GetReady() const override { return spec_.GetReady() != 0; }
  void ClearReady() override { spec_.ClearReady(); }
  bool HasResults() const override { return true; }
  std::string GetTitle() const override { return "Plug-in Procedure"; }
  std::string GetShortName() const override { return "Plug-in"; }
  qv::RunSpec* GetSpec() override { return &spec_; }
  qv::OutputChannel* GetOutputChannel() override { return channel_; }
  void SetOutputChannel(qv::OutputChannel* channel) override { channel_ = channel; }
  void BeginRun() override {}

  CEADDatabase* Database() const { return database_; }
  qv::Table& Report() {
    report_.GetRow(0).GetCell(0)->SetText("Report of " + GetTitle());
    return report_;
  }

 private:
  CEADDatabase* database_;
  qv::RunSpec spec_;
  qv::OutputChannel* channel_ = nullptr;
  qv::Table report_;
};

std::string OwnTitle() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&OwnTitle), &info) == 0 || info.dli_fname == nullptr) return {};
  return std::filesystem::path(info.dli_fname).stem().string();
}

#ifndef QV_TEST_PLUGIN_NO_SPECS
std::vector<qv::StatSpec>& Records() {
  static std::vector<qv::StatSpec> records = [] {
    std::vector<qv::StatSpec> r;
    for (int i = 0; i < QV_TEST_PLUGIN_RECORDS; ++i) {
      const char* exportName = i == 1 ? "NoSuchExport" : i == 2 ? "malloc" : "BuildPluginProcedure";
      r.emplace_back(std::vector<std::string>{"&Statistics", "Test Plug-in", "Procedure " + std::to_string(i + 1)},
                     exportName);
    }
    return r;
  }();
  return records;
}
#endif

}  // namespace

#ifndef QV_TEST_PLUGIN_NO_HANDSHAKE
// Accepts its own host version; a newer host is accepted only when it insists, an older
// one never.
QV_PLUGIN_EXPORT int QVInitializePlugin(int hostVersion, qv::OpenDialogList* openDialogs, qv::OutputManager* output,
                                        qv::RunLists* pendingRuns, int overrideFlag) {
  ++handshakes.calls;
  handshakes.lastOverride = overrideFlag;
  handshakes.objects[0] = openDialogs;
  handshakes.objects[1] = output;
  handshakes.objects[2] = pendingRuns;
  if (hostVersion < QV_TEST_PLUGIN_BUILT_FOR) return qv::kPluginHostTooOld;
  if (hostVersion > QV_TEST_PLUGIN_BUILT_FOR && overrideFlag == 0) return QV_TEST_PLUGIN_NEWER_HOST;
  return 0;
}
#endif

QV_PLUGIN_EXPORT qv::StatSpecList* QVLoadStatSpecs() {
#ifdef QV_TEST_PLUGIN_NO_SPECS
  return nullptr;
#else
  static qv::StatSpecList list = [] {
    qv::StatSpecList l;
    for (qv::StatSpec& record : Records()) l.push_back(&record);
    return l;
  }();
  return &list;
#endif
}

QV_PLUGIN_EXPORT qvBaseModel* BuildPluginProcedure(CEADDatabase* database) { return new PluginProcedure(database); }

QV_PLUGIN_EXPORT qv::Table* WritePluginReport(qvBaseModel* run) {
  auto* procedure = dynamic_cast<PluginProcedure*>(run);
  return procedure != nullptr ? &procedure->Report() : nullptr;
}

// For the tests: the handshake calls so far, the last override flag and the three host
// objects of the last call.
QV_PLUGIN_EXPORT int TestPluginHandshakes(int* lastOverride, const void** objects) {
  *lastOverride = handshakes.lastOverride;
  for (int i = 0; i < 3; ++i) objects[i] = handshakes.objects[i];
  return handshakes.calls;
}
