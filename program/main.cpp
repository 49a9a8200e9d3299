#include <iostream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/ProcedureFactory.h"
#include "ui/shell/WindowedProgram.h"

int main(int argc, char** argv) {
  // Procedures built from a type code (copies, saved specifications, batch commands,
  // grouped and replicated runs) go through the engine's factory, which must know the
  // shell's table before anything runs.
  qv::RegisterProcedureFactory();
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // A batch command file never reaches the windows: it runs with no QApplication, so
  // with no display.
  return qv::RunCommandLine(arguments, std::cout, std::cerr,
                            [&argc, argv](const std::optional<std::filesystem::path>& dataset) {
                              return qv::RunWindowedProgram(argc, argv, dataset, std::cerr);
                            });
}
