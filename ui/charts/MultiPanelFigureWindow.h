#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "graphics/charts/GraphFigure.h"
#include "graphics/scene/FigureLayout.h"
#include "ui/charts/FigureWindow.h"

class QPagedPaintDevice;

namespace qv {

// One format of the save dialog: its name filter ("PNG Files(*.PNG)") and the extension
// list the saved name is checked against ("*.PNG").
struct SaveFormat {
  QString filter;
  QString extensions;
};

// The window in which every chart of the program shows: the figures of one graph run as
// equal panels in rows of up to three columns, in a picture 300 pixels wide unless the
// user changes it. It owns the figures. The picture scrolls when it is larger than the
// window; Save As writes the whole picture as any image format Qt can write, as SVG (the
// vector format that stands in for a metafile here) or as PDF; Print and Print Preview
// put it on as many pages as it needs.
class MultiPanelFigureWindow : public FigureWindow {
  Q_OBJECT

 public:
  // `figures` holds figures[0].GetPanelCount() figures.
  explicit MultiPanelFigureWindow(std::unique_ptr<GraphFigure[]> figures, QWidget* parent = nullptr);
  ~MultiPanelFigureWindow() override;

  void BuildMenus() override;
  void DrawScene(QPainter& painter) override;
  void SaveAs() override;
  void Print() override;
  void PrintPreview() override;
  // Back to a picture 300 wide and a window of the figures' aspect around it.
  void ResetSize() override;

  // The formats the save dialog offers, in its order.
  static std::vector<SaveFormat> SaveFormats();
  // Writes the whole picture to `path` in the format of the extension list; false when
  // the file could not be written.
  bool SaveTo(const QString& path, const QString& extensions);
  // Draws the picture onto a printer's (or a PDF writer's) pages; the number of pages.
  int PrintTo(QPagedPaintDevice& device);
  // Draws the whole picture onto a painter at (0, 0), without scrolling.
  void PaintPicture(QPainter& painter);

  int GetFigureCount() const { return count_; }
  int GetColumns() const { return columns_; }
  void SetColumns(int columns) { columns_ = columns; }
  int GetImageWidth() const { return imageWidth_; }
  int GetImageHeight() const { return imageHeight_; }
  void SetImageSize(int width, int height) {
    imageWidth_ = width;
    imageHeight_ = height;
  }
  double GetAspect() const { return aspect_; }
  PanelGrid Grid() const { return figure_layout::Grid(imageWidth_, columns_, aspect_, count_); }

 public slots:
  void OnChangeColumns();
  void OnChangeImageSize();

 private:
  void Prepare(QPainter& painter);
  void FillBackground(QPainter& painter, const QRect& area);
  void DrawPanel(int figure, double x, double y, int pw, int ph);

  std::unique_ptr<GraphFigure[]> figures_;
  int count_ = 0;
  int columns_ = 1;
  int imageWidth_ = figure_layout::kDefaultImageSize;
  int imageHeight_ = figure_layout::kDefaultImageSize;
  double aspect_ = 0.0;
};

}  // namespace qv
