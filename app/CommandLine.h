#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace qv {

// Texts of the program's command line.
namespace command_line_messages {
inline constexpr std::string_view kUsage =
    "Usage: qv FILE\n"
    "       qv --help\n"
    "\n"
    "FILE is a batch command file: qv runs it without any window, writes each procedure's\n"
    "table to the file its PROC names and writes a log next to the command file (its name\n"
    "with \"_log.htm\" in place of its extension). A FILE ending in \".qv\" is a dataset for\n"
    "the windowed program.\n"
    "\n"
    "Exit status: 0 when every step succeeded, 1 when the command file could not be read\n"
    "or a step failed, 2 when the log could not be created, 64 for a wrong command line.\n";
inline constexpr std::string_view kWindowsLater =
    "QV: the windowed program is not written yet; run a batch command file with: qv FILE";
}  // namespace command_line_messages

// Exit statuses of the program besides the batch run's own.
inline constexpr int kUsageExitStatus = 64;

// True when the file is a dataset for the windowed program: its name's extension (from
// the last ".") is ".qv" exactly, case counting. Everything else is a batch command file.
bool IsDatasetFileName(std::string_view path);

// The program's work for its arguments (without the program name): "--help" prints the
// usage; one batch command file is run, with the note saying where its log goes on
// `err`; a dataset or no argument gets the note that the windows come later. Returns the
// exit status: the batch run's 0, -1 and -2 become 0, 1 and 2.
int RunCommandLine(std::span<const std::string> arguments, std::ostream& out, std::ostream& err);

}  // namespace qv
