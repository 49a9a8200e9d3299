#include "ui/shell/WindowedProgram.h"

#include <QApplication>
#include <clocale>
#include <cstdlib>

#include "ui/rules/shell/GuiMessages.h"
#include "ui/shell/MainFrame.h"

namespace qv {

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

std::unique_ptr<QvApp> StartWindowedProgram(const std::optional<std::filesystem::path>& dataset,
                                            QvApp::Options options) {
  auto app = std::make_unique<QvApp>(std::move(options));
  // The main window comes first, so that the dataset's and the settings' messages show
  // over it.
  app->ShowMainWindow();
  if (!app->Start(dataset)) return nullptr;
  return app;
}

bool HasDisplay() { return IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

int RunWindowedProgram(int& argc, char** argv, const std::optional<std::filesystem::path>& dataset,
                       std::ostream& err) {
  // Without a display Qt would end the process with an abort of its own.
  if (!HasDisplay()) {
    err << gui_messages::kNoDisplay << std::endl;
    return 1;
  }
  QApplication application(argc, argv);
  // The application object takes on the user's locale for the whole process; the engine
  // writes and reads numbers with the C library (result tables, fields, files), which must
  // keep the point as the decimal mark whatever the user's language. Qt's own number
  // texts go through QLocale and do not depend on this.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QString::fromUtf8(gui_messages::kProgramName.data(),
                                                     static_cast<qsizetype>(gui_messages::kProgramName.size())));
  // Declared after the QApplication, so gone before it.
  std::unique_ptr<QvApp> program = StartWindowedProgram(dataset);
  if (!program) return 1;
  return QApplication::exec();
}

}  // namespace qv
