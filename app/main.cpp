#include <iostream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/ProcedureFactory.h"

int main(int argc, char** argv) {
  // Procedures built from a type code (copies, saved specifications, batch commands,
  // grouped and replicated runs) go through the engine's factory, which must know the
  // shell's table before anything runs.
  qv::RegisterProcedureFactory();
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return qv::RunCommandLine(arguments, std::cout, std::cerr);
}
