// Writes arbitrary bytes into a parse log as its listing and reads the log back into an
// error table, from the open file and again after it is closed. Both readings must give
// the same table; a message written after the first reading must still reach the file
// and end the last row's text; and no listing may give more rows than it has '<'
// characters.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/language/ParseLog.h"
#include "numerics/Table.h"
#include "fuzz/support/FuzzSupport.h"

namespace {


std::string CellText(qv::Table& table, int row, int column) {
  const qv::TableCell* cell = table.GetRow(row).GetCellIfExists(column);
  return cell == nullptr || cell->GetKind() != qv::CellKind::kText ? std::string() : cell->GetText();
}

// The last row holding a cell with something in it; tables grow by more than a row.
int LastUsedRow(qv::Table& table) {
  for (int r = table.GetRowCount() - 1; r >= 0; --r) {
    for (int column : {0, 1}) {
      const qv::TableCell* cell = table.GetRow(r).GetCellIfExists(column);
      if (cell != nullptr && !cell->IsEmpty()) return r;
    }
  }
  return -1;
}

// Rows with their number cells (as a value and a style) and their texts.
bool SameTable(qv::Table& a, qv::Table& b) {
  if (LastUsedRow(a) != LastUsedRow(b)) return false;
  for (int r = 0; r <= LastUsedRow(a); ++r) {
    const qv::TableCell* x = a.GetRow(r).GetCellIfExists(0);
    const qv::TableCell* y = b.GetRow(r).GetCellIfExists(0);
    if ((x == nullptr) != (y == nullptr)) return false;
    if (x != nullptr && (x->GetKind() != y->GetKind() || x->GetStyle() != y->GetStyle() ||
                         (x->GetKind() == qv::CellKind::kInt && x->GetValue() != y->GetValue()))) {
      return false;
    }
    if (CellText(a, r, 0) != CellText(b, r, 0) || CellText(a, r, 1) != CellText(b, r, 1)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view listing(reinterpret_cast<const char*>(data), size);
  qv::ParseLog log;
  if (log.GetPath().empty()) return 0;  // no private folder: nothing to read back
  log.Echo(listing);
  log.Write("\nend of fuzz input");

  qv::Table open(2, 2);
  log.LoadErrorTable(open);
  std::size_t marks = 0;
  for (const char c : listing) marks += c == '<' ? 1 : 0;
  const int last = LastUsedRow(open);
  CHECK(last >= 1 && static_cast<std::size_t>(last) <= 1 + marks);
  CHECK(CellText(open, 0, 0) == "Errors");
  CHECK(CellText(open, last, 1).ends_with("end of fuzz input\n"));

  // The file is left at its end: a later message follows the ones read.
  log.Write("\nlater");
  qv::Table again(2, 2);
  log.LoadErrorTable(again);
  CHECK(LastUsedRow(again) == last);
  CHECK(CellText(again, last, 1).ends_with("end of fuzz input\n\nlater\n"));

  log.Close();
  qv::Table closed(2, 2);
  log.LoadErrorTable(closed);
  CHECK(SameTable(again, closed));
  return 0;
}
