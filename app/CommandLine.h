#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace qv {

// Texts of the program's command line.
namespace command_line_messages {
inline constexpr std::string_view kUsage =
    "Usage: qv [FILE]\n"
    "       qv -h | --help\n"
    "       qv --version\n"
    "\n"
    "An argument that begins with \"-\" is an option: -h or --help prints this text,\n"
    "--version prints the program's version. Name a file whose name begins with \"-\"\n"
    "with its folder in front (./-name).\n"
    "\n"
    "Without FILE, qv starts the windowed program. A FILE ending in \".qv\" is a dataset:\n"
    "the windowed program starts with it open.\n"
    "\n"
    "Any other FILE is a batch command file: qv runs it without any window, writes each\n"
    "procedure's table to the file its PROC names and writes a log next to the command\n"
    "file (its name with \"_log.htm\" in place of its extension).\n"
    "\n"
    "Exit status: 0 when every step succeeded (or the windowed program ended), 1 when the\n"
    "command file could not be read, a step failed or the windowed program could not\n"
    "start (without a display it cannot), 2 when the log could not be created, 64 for a\n"
    "wrong command line.\n";
// Said before the usage when an option is not one of the program's; "%s" is the option.
inline constexpr std::string_view kUnknownOption = "qv: unknown option: %s\n";
// What --version prints; "%s" is the version.
inline constexpr std::string_view kVersion = "QV %s\n";
}  // namespace command_line_messages

// The program's version, as the build names it.
std::string_view ProgramVersion();

// Exit statuses of the program besides the batch run's own.
inline constexpr int kUsageExitStatus = 64;

// True when the file is a dataset for the windowed program: its name's extension (from
// the last ".") is ".qv" exactly, case counting. Everything else is a batch command file.
bool IsDatasetFileName(std::string_view path);

// Starts the windowed program, with the dataset to open if one was named, and returns
// the program's exit status once its windows are gone.
using WindowedProgram = std::function<int(const std::optional<std::filesystem::path>& dataset)>;

// The program's work for its arguments (without the program name). An argument that
// begins with "-" is an option: "-h" or "--help" prints the usage, "--version" the
// version, and any other option is a wrong command line (the usage on `err`, nothing
// run or written). One batch command file is run: the note naming it goes to `err`
// first; each failure's message follows, and then where the log is, when one was
// written. A dataset or no argument starts the windowed program. Nothing of the windows
// is touched for a batch file. Returns the exit status: the batch run's 0, -1 and -2
// become 0, 1 and 2; the windowed program's own.
int RunCommandLine(std::span<const std::string> arguments, std::ostream& out, std::ostream& err,
                   const WindowedProgram& windows);

}  // namespace qv
