// Opens arbitrary bytes as a dataset file, whole and header only. A file is either
// refused with a message and no database, or opened into a database whose every value
// reads back as a number or the missing value and which saves again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "data/database/DatasetFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (bool headerOnly : {false, true}) {
    qv::DatasetOpenResult opened = qv::OpenDataset(bytes, 64, headerOnly);
    if (!opened.database) {
      if (opened.message.empty()) std::abort();
      continue;
    }
    qv::CEADDatabase& db = *opened.database;
    for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) {
      for (int i = 0; i < db.GetVariableCount(); ++i) {
        const double v = db.GetValue(r, i);
        if (std::isnan(v) || std::isinf(v)) std::abort();
      }
    }
    if (!headerOnly) {
      std::vector<std::uint8_t> again;
      qv::SaveDataset(db, again);
      if (qv::OpenDataset(again, 64).database == nullptr) std::abort();
    }
  }
  return 0;
}
