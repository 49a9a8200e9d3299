// Reads a data layout defined by a dictionary through the database: the input is the
// dictionary text, a NUL and the data text, written as "layout.dct" and "data.txt" in a
// private folder (the dictionary names its data file, relative to its own folder). A
// dictionary is either refused with messages in its log, or read into variables whose
// records, read from the data file, all hold a number or the missing value, are no more
// than the data has lines or fixed-length records, and survive the item checks.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

#include "data/database/EADDatabase.h"
#include "data/language/ParseLog.h"
#include "data/store/VirtualRecordArray.h"
#include "fuzz/support/FuzzSupport.h"

namespace {



bool WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qv::fuzz::Folder folder{"qv-dictionary-fuzz"};
  if (folder.Path().empty()) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view dictionary = input.substr(0, split);
  const std::string_view text = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const std::filesystem::path dictionaryPath = folder.Path() / "layout.dct";
  const std::filesystem::path dataPath = folder.Path() / "data.txt";
  if (!WriteFile(dictionaryPath, dictionary) || !WriteFile(dataPath, text)) return 0;

  qv::CEADDatabase db(64, "Fuzz");
  std::unique_ptr<qv::ParseLog> log;
  if (db.ReadDictionary(dictionaryPath, log) != 1) {
    CHECK(log != nullptr && log->GetMessageCount() > 0);
    return 0;
  }
  // Only the data written here is read: a dictionary may name any file, a device too.
  std::error_code error;
  if (!std::filesystem::equivalent(db.GetDataFilePath(), dataPath, error) || error) return 0;
  try {
    if (!db.ReadDataFile()) return 0;
  } catch (const qv::RecordStoreError&) {
    return 0;
  }

  std::int64_t bound = 0;  // the records the data can hold
  if (db.GetRecordWidth() > 0) {
    bound = static_cast<std::int64_t>(text.size()) / db.GetRecordWidth() + 1;
  } else {
    for (const char c : text) bound += c == '\n' ? 1 : 0;
    ++bound;  // a last line without a line feed
  }
  CHECK(db.GetRecordCount() <= bound);
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) {
    for (int i = 0; i < db.GetVariableCount(); ++i) {
      const double v = db.GetValue(r, i);
      CHECK(!std::isnan(v) && !std::isinf(v));
    }
  }
  std::unique_ptr<qv::ParseLog> checks;
  (void)db.CheckItemParameters(checks);
  return 0;
}
