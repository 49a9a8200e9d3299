#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "numerics/Table.h"

namespace qv {

// The colours of a grid cell, as 0xRRGGBB.
struct GridCellColors {
  std::uint32_t background = 0xFFFFFF;
  std::uint32_t text = 0x000000;
};

// Where a grid cell lies among the grid's columns: a row that fills every column puts
// cell i in column i; a title or note row shares the columns out among its fewer cells,
// from the left, in about equal parts.
struct GridColumnSpan {
  int first = 0;
  int count = 1;
};

// The rules of a result grid (the T-Tests and Wald Test dialogs' view of a run's result
// table): it shows its own copy of a table, one grid row per table row that holds any
// non-empty cell, each row's non-empty cells from the left. Only cells that hold a
// parameter estimate can be clicked. Grid rows and columns count from 0.
class TableGridRules {
 public:
  TableGridRules() = default;
  virtual ~TableGridRules() = default;
  TableGridRules(const TableGridRules&) = delete;
  TableGridRules& operator=(const TableGridRules&) = delete;

  // Shows a copy of the table; clears the selection and the hover row.
  virtual void SetTable(const Table& table);
  // Single selection: the selected cell is cleared, any other becomes the selected one.
  virtual void ToggleCell(int row, int column);
  // A click on an estimate cell: toggles it.
  virtual void OnCellClicked(int row, int column);
  virtual bool IsSelectedCell(int row, int column) const;

  // A left click on a cell: estimate cells reach OnCellClicked, others do nothing.
  // True when the cell was an estimate cell.
  bool Click(int row, int column);

  int GetRowCount() const { return static_cast<int>(rows_.size()); }
  // The largest number of non-empty cells in a row.
  int GetColumnCount() const { return columns_; }
  // The non-empty cells of a grid row.
  int GetCellCount(int row) const;
  bool FillsEveryColumn(int row) const { return GetCellCount(row) == columns_; }
  // The cell's printed text; empty outside the grid.
  std::string GetCellText(int row, int column) const;
  // The cell's width in percent of the row (Table::ComputeWidths); 0 outside the grid.
  int GetCellWidth(int row, int column) const;
  GridColumnSpan GetColumnSpan(int row, int column) const;
  // The cell of a row that covers a grid column; -1 outside the row.
  int GetCellAtColumn(int row, int gridColumn) const;

  bool IsEstimateCell(int row, int column) const;
  // The cell's estimate index, -1 for any other cell.
  int GetEstimateIndex(int row, int column) const;
  // The estimate indices of all estimate cells, row by row, left to right.
  std::vector<int> GetEstimateCellIndices() const;

  // The selected cell (row, column), or nothing.
  std::optional<std::pair<int, int>> GetSelectedCell() const;
  // The estimate index of the selected cell, or -1.
  int GetSelectedEstimateIndex() const;

  void SetHoverRow(int row) { hoverRow_ = row; }
  int GetHoverRow() const { return hoverRow_; }

  // Estimate cells are pale yellow, white on the hover row, with blue text; any other
  // cell takes its style's background and text colours from the grid palette.
  GridCellColors GetCellColors(int row, int column) const;
  // The grid palette: index 0 to 15 to 0xRRGGBB.
  static std::uint32_t PaletteColor(int index);

  // The shown copy.
  const Table& GetTable() const { return table_; }

 protected:
  const TableCell* CellAt(int row, int column) const;

 private:
  Table table_{0, 0};
  // The table row of each grid row and the cellSlots of its non-empty cells.
  struct ShownRow {
    int tableRow = 0;
    std::vector<int> cellSlots;
  };
  std::vector<ShownRow> rows_;
  int columns_ = 0;
  int selectedRow_ = -1;
  int selectedColumn_ = -1;
  int hoverRow_ = -1;
};

// The Wald Test dialog's grid: any number of estimate cells can be chosen, each click
// flipping one. The chosen estimates are read once, row by row and left to right, and
// kept from then on.
class ParameterGridRules : public TableGridRules {
 public:
  void SetTable(const Table& table) override;
  void OnCellClicked(int row, int column) override;
  bool IsSelectedCell(int row, int column) const override;

  int GetFlaggedCount() const { return flagged_; }
  // The estimate indices of the chosen cells, built on the first call and then kept.
  const std::vector<int>& GetSelectedParameters();

 private:
  std::vector<std::vector<std::uint8_t>> flags_;
  int flagged_ = 0;
  std::optional<std::vector<int>> chosen_;
};

}  // namespace qv
