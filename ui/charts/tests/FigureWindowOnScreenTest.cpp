// The figure window as users see it, on a virtual display: its frame, menus and panels.

#include <QApplication>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/GuiTestSupport.h"
#include "ui/charts/MultiPanelFigureWindow.h"
#include "ui/charts/tests/ChartTestScenes.h"

namespace qv {
namespace {

TEST(FigureWindowOnScreen, ShowsItsPanelsUnderItsMenus) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  auto* window = new MultiPanelFigureWindow(test::Figures(2));
  window->SetHelpContext(7013);
  window->Show();
  // Large enough to read: the picture follows the window's width through Change Image
  // Size; here set directly.
  window->SetImageSize(900, 0);
  window->resize(920, 420);
  test::WaitUntilDrawn(*window);
  test::SaveScreen(window->frameGeometry(), "figure-window");
  window->close();
}

}  // namespace
}  // namespace qv
