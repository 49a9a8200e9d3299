#include <iostream>

#include "viewer/HelpPages.h"

// qv-help-pages FOLDER: writes the help viewer's topic pages into FOLDER/topics at build
// time.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qv-help-pages FOLDER\n";
    return 2;
  }
  if (!qv::WriteHelpPages(argv[1])) {
    std::cerr << "qv-help-pages: cannot write the help pages under " << argv[1] << '\n';
    return 1;
  }
  return 0;
}
