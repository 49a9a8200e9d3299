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

int RunCommandLine(std::span<const std::string> arguments, std::ostream& out, std::ostream& err,
                   const WindowedProgram& windows) {
  if (arguments.size() == 1 && arguments[0] == "--help") {
    out << cmsg::kUsage;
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
  err << FormatBatchMessage(batch_messages::kProcessingBatch,
                            {path.string(), BatchProcessor::GetLogPath(path).string()})
      << std::endl;
  const int result = processor.Run(path);
  return result == 0 ? 0 : result == -2 ? 2 : 1;
}

}  // namespace qv
