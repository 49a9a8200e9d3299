#include "classicstat/plugin/WindowNotice.h"

#include "numerics/Table.h"

namespace qv {

WindowNotice::WindowNotice(std::string title, std::string message)
    : title_(std::move(title)), message_(std::move(message)) {
  spec_.Ready = 1;
}

std::int16_t WindowNotice::Run() {
  MarkRunStarted();
  SetStatus(message_, 0);
  return Finish(0);
}

Table& WindowNotice::GetResultTable() {
  Table& table = ResultTable();
  table.Reset();
  table.SetKind(5);
  TableRow& row = table.GetRow(0);
  row.GetCell(0)->SetText(message_);
  row.SetKind(7);
  return table;
}

}  // namespace qv
