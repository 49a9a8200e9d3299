#include "ui/rules/dialogs/TableGridRules.h"

#include <algorithm>
#include <array>

namespace qv {

namespace {

// The grid's palette is the one the HTML writer gives the same style indices, so that a
// heading looks the same in the grid as in the written output.
constexpr std::array<std::uint32_t, 16> kPalette = {0x000000, 0x000088, 0x008800, 0x008888, 0x660000, 0x880088,
                                                    0x444400, 0x888888, 0xCCCCCC, 0xCCFFFF, 0x00FF00, 0x00FFFF,
                                                    0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
constexpr std::uint32_t kEstimateFill = 0xFFFFCC;  // pale yellow
constexpr std::uint32_t kHoverFill = 0xFFFFFF;
constexpr std::uint32_t kEstimateText = 0x0000FF;  // blue

}  // namespace

void TableGridRules::SetTable(const Table& table) {
  table_ = table;
  table_.ComputeWidths();
  rows_.clear();
  columns_ = 0;
  for (int r = 0; r < table_.GetRowCount(); ++r) {
    const TableRow& row = table_.GetRowIfExists(r);
    ShownRow shown;
    shown.tableRow = r;
    for (int slot = 0; slot < row.GetCellCount(); ++slot) {
      const TableCell* cell = row.GetCellIfExists(slot);
      if (cell != nullptr && !cell->IsEmpty()) shown.cellSlots.push_back(slot);
    }
    if (shown.cellSlots.empty()) continue;
    columns_ = std::max(columns_, static_cast<int>(shown.cellSlots.size()));
    rows_.push_back(std::move(shown));
  }
  selectedRow_ = -1;
  selectedColumn_ = -1;
  hoverRow_ = -1;
}

const TableCell* TableGridRules::CellAt(int row, int column) const {
  if (row < 0 || row >= GetRowCount()) return nullptr;
  const ShownRow& shown = rows_[static_cast<std::size_t>(row)];
  if (column < 0 || column >= static_cast<int>(shown.cellSlots.size())) return nullptr;
  return table_.GetRowIfExists(shown.tableRow).GetCellIfExists(shown.cellSlots[static_cast<std::size_t>(column)]);
}

int TableGridRules::GetCellCount(int row) const {
  return row >= 0 && row < GetRowCount() ? static_cast<int>(rows_[static_cast<std::size_t>(row)].cellSlots.size()) : 0;
}

std::string TableGridRules::GetCellText(int row, int column) const {
  const TableCell* cell = CellAt(row, column);
  return cell != nullptr ? cell->GetText() : std::string();
}

int TableGridRules::GetCellWidth(int row, int column) const {
  const TableCell* cell = CellAt(row, column);
  return cell != nullptr ? cell->GetWidth() : 0;
}

GridColumnSpan TableGridRules::GetColumnSpan(int row, int column) const {
  const int cells = GetCellCount(row);
  if (cells == 0 || column < 0 || column >= cells) return {};
  const int first = column * columns_ / cells;
  const int next = (column + 1) * columns_ / cells;
  return {first, std::max(next - first, 1)};
}

int TableGridRules::GetCellAtColumn(int row, int gridColumn) const {
  const int cells = GetCellCount(row);
  if (gridColumn < 0 || gridColumn >= columns_) return -1;
  for (int c = 0; c < cells; ++c) {
    const GridColumnSpan span = GetColumnSpan(row, c);
    if (gridColumn >= span.first && gridColumn < span.first + span.count) return c;
  }
  return -1;
}

bool TableGridRules::IsEstimateCell(int row, int column) const {
  const TableCell* cell = CellAt(row, column);
  return cell != nullptr && cell->IsEstimate();
}

int TableGridRules::GetEstimateIndex(int row, int column) const {
  return IsEstimateCell(row, column) ? CellAt(row, column)->GetEstimateIndex() : -1;
}

std::vector<int> TableGridRules::GetEstimateCellIndices() const {
  std::vector<int> indices;
  for (int r = 0; r < GetRowCount(); ++r) {
    for (int c = 0; c < GetCellCount(r); ++c) {
      if (IsEstimateCell(r, c)) indices.push_back(GetEstimateIndex(r, c));
    }
  }
  return indices;
}

void TableGridRules::ToggleCell(int row, int column) {
  if (row == selectedRow_ && column == selectedColumn_) {
    selectedRow_ = -1;
    selectedColumn_ = -1;
  } else {
    selectedRow_ = row;
    selectedColumn_ = column;
  }
}

void TableGridRules::OnCellClicked(int row, int column) { ToggleCell(row, column); }

bool TableGridRules::IsSelectedCell(int row, int column) const {
  return row >= 0 && row == selectedRow_ && column == selectedColumn_;
}

bool TableGridRules::Click(int row, int column) {
  if (!IsEstimateCell(row, column)) return false;
  OnCellClicked(row, column);
  return true;
}

std::optional<std::pair<int, int>> TableGridRules::GetSelectedCell() const {
  if (selectedRow_ < 0) return std::nullopt;
  return std::pair{selectedRow_, selectedColumn_};
}

int TableGridRules::GetSelectedEstimateIndex() const {
  return selectedRow_ < 0 ? -1 : GetEstimateIndex(selectedRow_, selectedColumn_);
}

GridCellColors TableGridRules::GetCellColors(int row, int column) const {
  const TableCell* cell = CellAt(row, column);
  if (cell == nullptr) return {};
  if (cell->IsEstimate()) return {row == hoverRow_ ? kHoverFill : kEstimateFill, kEstimateText};
  using namespace style_bits;
  const StyleWord s = cell->GetStyle();
  return {PaletteColor((s >> kBackgroundShift) & kColorMask), PaletteColor((s >> kTextColorShift) & kColorMask)};
}

std::uint32_t TableGridRules::PaletteColor(int index) {
  return index >= 0 && index < static_cast<int>(kPalette.size()) ? kPalette[static_cast<std::size_t>(index)] : 0;
}

// ---------------------------------------------------------------------------------------
// The Wald Test dialog's grid

void ParameterGridRules::SetTable(const Table& table) {
  TableGridRules::SetTable(table);
  flags_.assign(static_cast<std::size_t>(GetRowCount()),
                std::vector<std::uint8_t>(static_cast<std::size_t>(GetColumnCount()), 0));
  flagged_ = 0;
  chosen_.reset();
}

void ParameterGridRules::OnCellClicked(int row, int column) {
  if (row < 0 || row >= GetRowCount() || column < 0 || column >= GetColumnCount()) return;
  std::uint8_t& flag = flags_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  flag = flag != 0 ? 0 : 1;
  flagged_ += flag != 0 ? 1 : -1;
}

bool ParameterGridRules::IsSelectedCell(int row, int column) const {
  if (row < 0 || row >= GetRowCount() || column < 0 || column >= GetColumnCount()) return false;
  return flags_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] != 0;
}

const std::vector<int>& ParameterGridRules::GetSelectedParameters() {
  if (!chosen_) {
    chosen_.emplace();
    for (int r = 0; r < GetRowCount(); ++r) {
      for (int c = 0; c < GetColumnCount(); ++c) {
        if (IsSelectedCell(r, c)) chosen_->push_back(GetEstimateIndex(r, c));
      }
    }
  }
  return *chosen_;
}

}  // namespace qv
