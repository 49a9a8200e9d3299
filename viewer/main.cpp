#include <QApplication>
#include <iostream>
#include <string>

#include "viewer/ViewerProtocol.h"
#include "viewer/ViewerWindow.h"

// qv-viewer --mode output|help --port N --root DIR [--log FILE]: the window in which the
// program's result pages and help topics show.
int main(int argc, char** argv) {
  std::string error;
  const std::optional<qv::ViewerOptions> options = qv::ParseViewerOptions(argc, argv, error);
  if (!options) {
    std::cerr << "qv-viewer: " << error << '\n';
    return 2;
  }
  QApplication application(argc, argv);
  qv::ViewerWindow window(*options);
  if (!window.Listen()) return 1;
  window.show();
  if (options->mode == qv::ViewerMode::kHelp) window.ShowTopic(-1);  // the index, until a topic is asked for
  return QApplication::exec();
}
