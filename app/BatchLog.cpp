/*
 * Fills printf-like message forms and turns a run's message file into an HTML page.
 * BuildBatchLogTable walks the text in pieces and holds one message back until the next one
 * starts; WriteBatchLogTable then sizes the columns and writes the filled table out. The text
 * helpers share no state with either.
 */
#include "app/BatchLog.h"

#include <charconv>
#include <climits>
#include <fstream>

#include "app/BatchMessages.h"
#include "data/language/ParseLog.h"
#include "numerics/Table.h"
#include "numerics/TableWriter.h"
#include "platform/TextModeStream.h"

namespace qv {
namespace {

namespace msg = batch_messages;

}  // namespace

std::string FormatBatchMessage(std::string_view format, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(format.size() + 64);
  auto next = values.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      const char c = format[i + 1];
      // With the values used up, the percent sign is copied as it stands: "%d of %d" with the one
      // value "3" gives "3 of %d".
      if ((c == 's' || c == 'd' || c == 'f') && next != values.end()) {
        out += *next++;
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

std::string BatchNumberText(long long value) { return std::to_string(value); }

std::string BatchNumberText(double value) {
  // The largest finite double has 309 digits before the point; sign, point and six decimals make
  // 317 characters, so 400 are enough.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  if (result.ec != std::errc()) return "nan";
  return std::string(buffer, result.ptr);
}

void BuildBatchLogTable(std::FILE* log, Table& table) {
  table.SetKind(kNoteRow);
  table.GetRow(0).GetCell(0)->SetText(msg::kLogLineHeading);
  table.GetRow(0).GetCell(1)->SetText(msg::kLogMessageHeading);
  if (log == nullptr) return;
  std::rewind(log);

  int row = 0;
  std::string pending;
  std::string piece;
  while (message_log::ReadPiece(log, piece)) {
    if (piece.front() == '<') {
      // Stored when the next message begins, since until then further pieces may still lengthen
      // it.
      if (!pending.empty()) table.GetRow(row).GetCell(1)->SetText(pending);
      ++row;
      TableCell* number = table.GetRow(row).GetCell(0);
      number->SetInt(message_log::LeadingNumber(std::string_view(piece).substr(1)));
      number->SetDecimals(0);
      const std::size_t blank = piece.find(' ');
      // In "<12 USE x" the blank is at index 3, so the text is "USE x".
      pending = blank == std::string::npos ? std::string() : piece.substr(blank + 1);
    } else {
      pending += piece;
      table.GetRow(row).GetCell(0)->SetStyle(static_cast<StyleWord>(kContinuationStyle));
    }
  }
  // The last message goes in once, at the end.
  if (!pending.empty()) table.GetRow(row).GetCell(1)->SetText(pending);
}

bool WriteBatchLogTable(Table& table, const std::filesystem::path& path) {
  table.ComputeWidths();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  {
    CrLfOStream out(file);
    HtmlTableWriter writer(4096);
    writer.Write(out, table, 0, 0, TableWriter::kToEnd, TableWriter::kToEnd);
    out.flush();
  }
  file.flush();
  return static_cast<bool>(file);
}

}  // namespace qv
