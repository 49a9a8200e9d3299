#include "app/CommandLine.h"

#include <filesystem>

#include "app/BatchLog.h"
#include "app/BatchMessages.h"
#include "app/BatchProcessor.h"

namespace qv {

namespace cmsg = command_line_messages;

bool IsDatasetFileName(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot);
  return extension == ".qv";
}

std::string_view ProgramVersion() { return QV_VERSION; }

namespace {

enum class Option { kNone, kHelp, kVersion, kUnknown };

Option OptionOf(std::string_view argument) {
  if (argument.empty() || argument.front() != '-') return Option::kNone;
  if (argument == "-h" || argument == "--help") return Option::kHelp;
  if (argument == "--version") return Option::kVersion;
  return Option::kUnknown;
}

}  // namespace

int RunCommandLine(std::span<const std::string> arguments, std::ostream& out, std::ostream& err,
                   const WindowedProgram& windows) {
  // Options are read before anything else: an unknown one, wherever it stands, stops the
  // program before a file is read or written, and so does a file named beside an option.
  bool help = false;
  bool version = false;
  for (const std::string& argument : arguments) {
    switch (OptionOf(argument)) {
      case Option::kHelp:
        help = true;
        break;
      case Option::kVersion:
        version = true;
        break;
      case Option::kUnknown:
        err << FormatBatchMessage(cmsg::kUnknownOption, {argument}) << cmsg::kUsage;
        return kUsageExitStatus;
      case Option::kNone:
        break;
    }
  }
  if ((help || version) && arguments.size() != 1) {
    err << cmsg::kUsage;
    return kUsageExitStatus;
  }
  if (help) {
    out << cmsg::kUsage;
    return 0;
  }
  if (version) {
    out << FormatBatchMessage(cmsg::kVersion, {ProgramVersion()});
    return 0;
  }
  if (arguments.empty()) return windows(std::nullopt);
  if (arguments.size() == 1 && IsDatasetFileName(arguments[0])) {
    return windows(std::filesystem::path(arguments[0]));
  }
  if (arguments.size() != 1 || arguments[0].empty()) {
    err << cmsg::kUsage;
    return kUsageExitStatus;
  }

  const std::filesystem::path path = arguments[0];
  BatchProcessor processor;
  err << FormatBatchMessage(batch_messages::kProcessingBatch, {path.string()}) << std::endl;
  const int result = processor.Run(path);
  // The terminal hears of every failure the log holds, and of a log only when there is
  // one: a run that could not write its log has nowhere else to say what went wrong.
  for (const std::string& failure : processor.GetFailures()) err << failure << '\n';
  if (processor.WroteLog()) {
    err << FormatBatchMessage(batch_messages::kLogWrittenTo, {BatchProcessor::GetLogPath(path).string()}) << '\n';
  }
  err.flush();
  return result == 0 ? 0 : result == -2 ? 2 : 1;
}

}  // namespace qv
