// A stand-in for the bridge library, for the tests of its binding: it answers a version
// other than 1.0 (QV_FAKE_BRIDGE_VERSION) or leaves out its error export
// (QV_FAKE_BRIDGE_NO_ERROR_EXPORT). The tests copy it into folders of their own under the
// bridge's file name.

#define QV_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace qv {
class CEADDatabase;
}  // namespace qv

QV_FAKE_EXPORT int DFFileImport(qv::CEADDatabase**, void*, const char*) { return 0; }
QV_FAKE_EXPORT int DFFileExport(qv::CEADDatabase*, void*, const char*) { return 0; }
#ifndef QV_FAKE_BRIDGE_NO_ERROR_EXPORT
QV_FAKE_EXPORT const char* DFGetLastErrorMessage() { return ""; }
#endif
QV_FAKE_EXPORT double DFVersion() { return QV_FAKE_BRIDGE_VERSION; }
