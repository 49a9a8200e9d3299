#pragma once

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qv {

class Table;

// A message form with each "%s", "%d" or "%f" replaced, in order, by the next value,
// which the caller has already turned into text (numbers through BatchNumberText).
// Values are never read as formats, so a path holding "%" is written as it is.
std::string FormatBatchMessage(std::string_view format, std::initializer_list<std::string_view> values);
// An integer as "%d" writes it, and a double as "%f" writes it (six decimals), with no
// regard to the process locale.
std::string BatchNumberText(long long value);
std::string BatchNumberText(double value);

// The log of a batch run is kept as the parse log's text file: the command file's lines
// as the parser listed them ("<" line number, a blank, the line), then the processor's
// messages, each "<" step number, a blank, the message. This reads that text back, from
// the start of the file, into the two-column log table: table kind 2; row 0 holds "Line"
// and "Message"; a line that begins with "<" starts the next row (its number in column
// 0, the text after the first blank in column 1); any other line continues the row
// before it, and marks that row's number cell with the continuation style. The file is
// read one piece of at most 511 bytes at a time, so a longer line continues over pieces.
void BuildBatchLogTable(std::FILE* log, Table& table);

// Writes the table as HTML, lines ended with CR LF, to the path, replacing what the file
// held. False when the file cannot be opened or written.
bool WriteBatchLogTable(Table& table, const std::filesystem::path& path);

// The style word of a continuation row's number cell.
inline constexpr unsigned kContinuationStyle = 384;

}  // namespace qv
