// The conversion kit's reader of delimited text, on any bytes: it reads them or says why
// not, and what it read it writes so that it reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dataferry/kit/KitTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (char delimiter : {',', '\t'}) {
    qv::kit::KitTable table;
    if (!qv::kit::ReadDelimited(text, delimiter, table).empty()) continue;
    for (const auto& column : table.columns) {
      const std::size_t length = column.isText ? column.texts.size() : column.numbers.size();
      if (static_cast<std::int64_t>(length) != table.rows) std::abort();
    }
    // Text columns are written as they stand; a table of numbers must come back whole.
    bool numeric = true;
    for (const auto& column : table.columns) numeric = numeric && !column.isText;
    if (!numeric || table.columns.empty()) continue;
    qv::kit::KitTable back;
    if (!qv::kit::ReadDelimited(qv::kit::WriteDelimited(table, delimiter), delimiter, back).empty()) std::abort();
    if (back.rows != table.rows || back.columns.size() != table.columns.size()) std::abort();
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      if (back.columns[i].numbers != table.columns[i].numbers) std::abort();
    }
  }
  return 0;
}
