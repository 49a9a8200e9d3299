#pragma once

#include "app/PluginProtocol.h"

// The calibration plug-in's entry points, found by the host by name. The menu records
// build procedures on the open database; the context commands work on a completed
// calibration.

#define LATENTCAL_EXPORT extern "C" __attribute__((visibility("default")))

namespace qv {

class PluginHostContext;

// The host version this library was built for; the handshake compares with it.
inline constexpr int kLatentcalHostVersion =
#ifdef LATENTCAL_HOST_VERSION
    LATENTCAL_HOST_VERSION;
#else
    kPluginHostVersion;
#endif

// The library's record of the host, for its windows and procedures.
PluginHostContext& LatentcalHost();

}  // namespace qv

LATENTCAL_EXPORT int QVInitializePlugin(int hostVersion, qv::OpenDialogList* openWindows, qv::OutputManager* output,
                                        qv::RunLists* pendingRuns, int retry);
LATENTCAL_EXPORT qv::StatSpecList* QVLoadStatSpecs();

LATENTCAL_EXPORT qv::qvBaseModel* RunIRTModel(qv::CEADDatabase* database);
LATENTCAL_EXPORT qv::qvBaseModel* RunRaschIRTModel(qv::CEADDatabase* database);
LATENTCAL_EXPORT qv::qvBaseModel* RunIRTSimulation(qv::CEADDatabase* database);

LATENTCAL_EXPORT qv::Table* TransferTest(qv::qvBaseModel* run);
LATENTCAL_EXPORT qv::Table* RunFitStats(qv::qvBaseModel* run);
LATENTCAL_EXPORT qv::Table* PresentFitGraphics(qv::qvBaseModel* run);
LATENTCAL_EXPORT qv::Table* PresentOneFitGraph(qv::qvBaseModel* run);
LATENTCAL_EXPORT qv::Table* PresentCenterRasch(qv::qvBaseModel* run);

// Exported under its C++ name; no menu record or context command names it.
__attribute__((visibility("default"))) qv::Table& RunLocalDepCheck(qv::qvBaseModel* run);
