#include "ui/charts/FigureWindow.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

#include "graphics/scene/FigureLayout.h"

namespace qv {

namespace {
QString Text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// A press on a scroll bar's arrow moves the picture by this many pixels.
constexpr int kLineStep = 10;
}  // namespace

FigureCanvas::FigureCanvas(QWidget* parent) : QAbstractScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
}

void FigureCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  emit painting(painter);
}

void FigureCanvas::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  emit resized();
  viewport()->update();
}

void FigureCanvas::scrollContentsBy(int, int) { viewport()->update(); }

FigureWindow::FigureWindow(QWidget* parent)
    : QMainWindow(parent, Qt::Window), canvas_(new FigureCanvas(this)), caption_(Text(figure_texts::kFigureCaption)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setCentralWidget(canvas_);
  connect(canvas_, &FigureCanvas::painting, this, [this](QPainter& painter) { DrawScene(painter); });
  connect(canvas_, &FigureCanvas::resized, this, [this] { resized_ = true; });
  canvas_->horizontalScrollBar()->setSingleStep(kLineStep);
  canvas_->verticalScrollBar()->setSingleStep(kLineStep);
  connect(canvas_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int v) { OnScrolled(Qt::Horizontal, v); });
  connect(canvas_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int v) { OnScrolled(Qt::Vertical, v); });
}

FigureWindow::~FigureWindow() = default;

void FigureWindow::Show() {
  // Without a parent the window belongs to the program's main window, over whose client
  // area it opens, and closes with it.
  if (parentWidget() == nullptr) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* main = qobject_cast<QMainWindow*>(top);
      if (main == nullptr || main == this || qobject_cast<FigureWindow*>(top) != nullptr || !main->isVisible()) continue;
      setParent(main, windowFlags() | Qt::Window);
      move(main->mapToGlobal(main->centralWidget() != nullptr ? main->centralWidget()->geometry().topLeft() : QPoint()));
      break;
    }
  }
  setWindowTitle(caption_);
  BuildMenus();
  ResetSize();
  show();
  activateWindow();
  canvas_->setFocus();
}

void FigureWindow::BuildMenus() {
  menuBar()->clear();
  fileMenu_ = menuBar()->addMenu(Text(figure_texts::kFileMenu));
  fileMenu_->addAction(Text(figure_texts::kSaveAs), this, [this] { SaveAs(); });
  fileMenu_->addAction(Text(figure_texts::kPrint), this, [this] { Print(); });
  fileMenu_->addAction(Text(figure_texts::kPrintPreview), this, [this] { PrintPreview(); });
  fileMenu_->addAction(Text(figure_texts::kClose), this, [this] { close(); });
  viewMenu_ = menuBar()->addMenu(Text(figure_texts::kViewMenu));
  viewMenu_->addAction(Text(figure_texts::kResetSize), this, [this] { ResetSize(); });
}

void FigureWindow::UpdateScrollBar(Qt::Orientation orientation, int picture, int client) {
  QScrollBar* bar = orientation == Qt::Horizontal ? canvas_->horizontalScrollBar() : canvas_->verticalScrollBar();
  const double fraction = orientation == Qt::Horizontal ? horizontalFraction_ : verticalFraction_;
  const int overflow = std::max(0, picture - client);
  settingBars_ = true;
  bar->setRange(0, overflow);
  bar->setPageStep(std::max(client, 1));
  bar->setSingleStep(kLineStep);
  bar->setValue(static_cast<int>(overflow * fraction));
  settingBars_ = false;
}

void FigureWindow::OnScrolled(Qt::Orientation orientation, int value) {
  if (settingBars_) return;
  QScrollBar* bar = orientation == Qt::Horizontal ? canvas_->horizontalScrollBar() : canvas_->verticalScrollBar();
  const double fraction = bar->maximum() > 0 ? static_cast<double>(value) / bar->maximum() : 0.0;
  if (orientation == Qt::Horizontal) {
    horizontalFraction_ = fraction;
  } else {
    verticalFraction_ = fraction;
  }
  canvas_->viewport()->update();
}

}  // namespace qv
