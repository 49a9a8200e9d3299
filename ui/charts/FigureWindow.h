#pragma once

#include <QAbstractScrollArea>
#include <QMainWindow>
#include <memory>

#include "ui/charts/PainterRenderer.h"

class QMenu;
class QPainter;

namespace qv {

// What the code that shows a chart holds on to: the window's renderer (owned) and the
// one call that shows it.
class FigureDisplay {
 public:
  FigureDisplay() = default;
  FigureDisplay(const FigureDisplay&) = delete;
  FigureDisplay& operator=(const FigureDisplay&) = delete;
  virtual ~FigureDisplay() = default;

  virtual void Show() {}
  PainterRenderer* GetRenderer() const { return renderer_.get(); }
  // Takes the renderer in place of the one held (which is deleted).
  void SetRenderer(std::unique_ptr<PainterRenderer> renderer) { renderer_ = std::move(renderer); }

 private:
  std::unique_ptr<PainterRenderer> renderer_;
};

// The drawing area of a figure window: it paints through the window and scrolls the
// picture when the picture is larger than the area.
class FigureCanvas : public QAbstractScrollArea {
  Q_OBJECT

 public:
  explicit FigureCanvas(QWidget* parent);

 signals:
  void painting(QPainter& painter);
  void resized();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
};

// The base of the windows in which charts show: a window over the program's main window
// with its File menu (Save As, Print, Print Preview, Close) and View menu (Reset Size),
// a drawing area that scrolls, and the scroll position kept as fractions (0 to 1) of the
// picture's overflow, so a repaint after a change of the picture keeps the same place.
// The window deletes itself when it is closed; closing it changes nothing else.
class FigureWindow : public QMainWindow, public FigureDisplay {
  Q_OBJECT

 public:
  explicit FigureWindow(QWidget* parent = nullptr);
  ~FigureWindow() override;

  void SetCaption(const QString& text) { caption_ = text; }
  const QString& GetCaption() const { return caption_; }
  void SetHelpContext(int id) { helpContext_ = id; }
  int GetHelpContext() const { return helpContext_; }
  // Builds the menus, sizes the window and shows it.
  void Show() override;

  virtual void BuildMenus();
  virtual void DrawScene(QPainter& painter) = 0;
  virtual void SaveAs() = 0;
  virtual void Print() = 0;
  virtual void PrintPreview() = 0;
  virtual void ResetSize() = 0;

  FigureCanvas* Canvas() const { return canvas_; }
  QMenu* FileMenu() const { return fileMenu_; }
  QMenu* ViewMenu() const { return viewMenu_; }
  double HorizontalFraction() const { return horizontalFraction_; }
  double VerticalFraction() const { return verticalFraction_; }
  bool IsResized() const { return resized_; }

 protected:
  // Read and cleared by the painting: the window was resized since the last painting.
  bool TakeResized() {
    const bool was = resized_;
    resized_ = false;
    return was;
  }
  void SetFractions(double horizontal, double vertical) {
    horizontalFraction_ = horizontal;
    verticalFraction_ = vertical;
  }
  // Sets one scroll bar's range (0 to the overflow of the picture over the area), page
  // and line steps and its position from its fraction, without changing the fraction.
  void UpdateScrollBar(Qt::Orientation orientation, int picture, int client);

 private:
  void OnScrolled(Qt::Orientation orientation, int value);

  FigureCanvas* canvas_;
  QMenu* fileMenu_ = nullptr;
  QMenu* viewMenu_ = nullptr;
  QString caption_;
  int helpContext_ = 0;
  bool resized_ = true;
  bool settingBars_ = false;
  double horizontalFraction_ = 0.0;
  double verticalFraction_ = 0.0;
};

}  // namespace qv
