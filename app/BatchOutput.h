#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv {

class qvBaseModel;

// How a procedure's output file is opened: a new file only (an existing one is never
// touched), appended to, or emptied first.
enum class BatchOutputMode : int { kNewFile = 0, kAppend = 1, kReplace = 2 };

// Output formats of a batch procedure, as the specification stores them.
inline constexpr int kBatchHtmlFormat = 1;
inline constexpr int kBatchDelimitedFormat = 4;

// Writes the finished procedure's table to the file, lines ended with CR LF:
// - HTML format: the result table when the procedure has results, else its summary
//   table, widths computed, as an HTML table;
// - delimited format: the procedure's plain output table when it has results, else its
//   result table, as comma-delimited text.
// The file is opened as the mode says; a path that is not a regular file once opened
// (a folder, a pipe, a device) is refused. False when the file cannot be opened or the
// table cannot be written whole.
// A note that is not empty follows the table as a table of its own, of one cell.
bool WriteBatchOutput(qvBaseModel& model, int format, const std::filesystem::path& path, BatchOutputMode mode,
                      std::string_view note = {});

}  // namespace qv
