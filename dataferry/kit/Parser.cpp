// The parser module of the kit. The kit's readers and writers need no expression parser
// of their own; the module keeps the folder it was started from for as long as it runs.

#include <string>

#include "dataferry/kit/KitAbi.h"
#include "dataferry/kit/KitExport.h"

struct KitParser {
  std::string folder;
  bool running = false;
};

namespace {
KitParser parser;
}  // namespace

QV_KIT_EXPORT std::int16_t version_number() { return QV_KIT_MODULE_VERSION; }

QV_KIT_EXPORT KitParser* init_parser(int, int, int, int, const char* folder) {
#ifdef QV_KIT_PARSER_REFUSES
  (void)folder;
  return nullptr;
#else
  if (folder == nullptr) return nullptr;
  parser.folder = folder;
  parser.running = true;
  return &parser;
#endif
}

QV_KIT_EXPORT void finish_parser(KitParser* p, int) {
  if (p != nullptr) p->running = false;
}
