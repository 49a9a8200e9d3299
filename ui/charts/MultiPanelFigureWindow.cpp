#include "ui/charts/MultiPanelFigureWindow.h"

#include <QFileDialog>
#include <QImage>
#include <QImageWriter>
#include <QMenu>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>

#include "ui/charts/ColumnCountDialog.h"
#include "ui/charts/ImageSizeDialog.h"

namespace qv {

namespace {

QString Text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

constexpr std::string_view kBackgroundPart = "background";

// The format of an extension list: the first extension without its "*.", lower case.
QString FormatOf(const QString& extensions) {
  QString first = extensions.section(QLatin1Char(';'), 0, 0);
  first.remove(QLatin1Char('*'));
  first.remove(QLatin1Char('.'));
  return first.toLower();
}

}  // namespace

MultiPanelFigureWindow::MultiPanelFigureWindow(std::unique_ptr<GraphFigure[]> figures, QWidget* parent)
    : FigureWindow(parent), figures_(std::move(figures)) {
  count_ = figures_ ? std::max(figures_[0].GetPanelCount(), 0) : 0;
  columns_ = std::max(figure_layout::InitialColumns(count_), 1);
  std::vector<const GraphElementSet*> sets;
  for (int i = 0; i < count_; ++i) sets.push_back(figures_[i].GetElements());
  aspect_ = figure_layout::Aspect(sets);
  if (!(aspect_ > 0.0)) aspect_ = 1.0;
  SetRenderer(std::make_unique<PainterRenderer>());
  SetCaption(Text(figure_texts::kMultiPanelCaption));
}

MultiPanelFigureWindow::~MultiPanelFigureWindow() = default;

void MultiPanelFigureWindow::BuildMenus() {
  FigureWindow::BuildMenus();
  ViewMenu()->addAction(Text(figure_texts::kChangeImageSize), this, &MultiPanelFigureWindow::OnChangeImageSize);
  if (count_ >= 2) {
    ViewMenu()->addAction(Text(figure_texts::kChangeColumns), this, &MultiPanelFigureWindow::OnChangeColumns);
  }
}

void MultiPanelFigureWindow::ResetSize() {
  resize(static_cast<int>(aspect_ * figure_layout::kDefaultImageSize), figure_layout::kDefaultImageSize);
  imageWidth_ = figure_layout::kDefaultImageSize;
  Canvas()->viewport()->update();
}

void MultiPanelFigureWindow::Prepare(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  GetRenderer()->SetGraphics(&painter);
  GetRenderer()->ResetPan();
}

void MultiPanelFigureWindow::FillBackground(QPainter& painter, const QRect& area) {
  GraphPart* part = count_ > 0 && figures_[0].GetParts() != nullptr ? figures_[0].GetParts()->FindPart(kBackgroundPart)
                                                                     : nullptr;
  if (part == nullptr || part->GetStyle() == nullptr) {
    // A figure without a background style gets a white ground, so nothing shows through.
    painter.fillRect(area, Qt::white);
    return;
  }
  PolygonElement corners(4, kBackgroundPart);
  corners.SetPoint(0, area.left(), area.top());
  corners.SetPoint(1, area.left() + area.width(), area.top());
  corners.SetPoint(2, area.left() + area.width(), area.top() + area.height());
  corners.SetPoint(3, area.left(), area.top() + area.height());
  GetRenderer()->ResetPan();
  GetRenderer()->DrawPolygon(corners, *part->GetStyle(), 1.0f, 1.0f, 0.0f, 0.0f);
}

void MultiPanelFigureWindow::DrawPanel(int figure, double x, double y, int pw, int ph) {
  GraphFigure& f = figures_[figure];
  if (f.GetElements() == nullptr || f.GetParts() == nullptr) return;
  PainterRenderer& r = *GetRenderer();
  r.SetScene(f.GetElements(), f.GetParts(), false);
  const WorldRect& world = r.GetWorld();
  const double sx = pw / world.GetWidth();
  const double sy = ph / world.GetHeight();
  // The panel's place goes in as a device offset, exact to the pixel, rather than as a
  // pan by whole world units, which would shift panels of a small world out of place.
  r.Draw(static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(x), static_cast<float>(y));
}

void MultiPanelFigureWindow::DrawScene(QPainter& painter) {
  Prepare(painter);
  if (TakeResized()) SetFractions(0.0, 0.0);
  const PanelGrid grid = Grid();
  imageHeight_ = grid.imageHeight;
  const QSize client = Canvas()->viewport()->size();
  UpdateScrollBar(Qt::Horizontal, imageWidth_, client.width());
  UpdateScrollBar(Qt::Vertical, imageHeight_, client.height());
  if (count_ > 0 && !figures_[0].GetCaption().empty()) setWindowTitle(QString::fromStdString(figures_[0].GetCaption()));
  FillBackground(painter, QRect(QPoint(0, 0), client));
  const int ox = static_cast<int>(std::max(0, imageWidth_ - client.width()) * HorizontalFraction());
  const int oy = static_cast<int>(std::max(0, imageHeight_ - client.height()) * VerticalFraction());
  for (int i = 0; i < count_; ++i) DrawPanel(i, grid.X(i) - ox, grid.Y(i) - oy, grid.panelWidth, grid.panelHeight);
  GetRenderer()->SetGraphics(nullptr);
}

void MultiPanelFigureWindow::PaintPicture(QPainter& painter) {
  Prepare(painter);
  const PanelGrid grid = Grid();
  FillBackground(painter, QRect(0, 0, imageWidth_, std::max(grid.imageHeight, 1)));
  for (int i = 0; i < count_; ++i) DrawPanel(i, grid.X(i), grid.Y(i), grid.panelWidth, grid.panelHeight);
  GetRenderer()->SetGraphics(nullptr);
}

std::vector<SaveFormat> MultiPanelFigureWindow::SaveFormats() {
  std::vector<SaveFormat> formats;
  const QList<QByteArray> written = QImageWriter::supportedImageFormats();
  for (const QByteArray& name : written) {
    const QString upper = QString::fromLatin1(name).toUpper();
    // "jpg" and "jpeg" are one format: one entry, both extensions.
    if (upper == QStringLiteral("JPG") && written.contains("jpeg")) continue;
    if (upper == QStringLiteral("SVG") || upper == QStringLiteral("PDF")) continue;
    QString extensions = QStringLiteral("*.") + upper;
    if (upper == QStringLiteral("JPEG") && written.contains("jpg")) extensions = QStringLiteral("*.JPG;*.JPEG");
    formats.push_back({upper + QStringLiteral(" Files(") + extensions + QStringLiteral(")"), extensions});
  }
  // Vector pictures: SVG where a metafile would be offered, and PDF.
  formats.push_back({QStringLiteral("SVG Files(*.SVG)"), QStringLiteral("*.SVG")});
  formats.push_back({QStringLiteral("PDF Files(*.PDF)"), QStringLiteral("*.PDF")});
  return formats;
}

bool MultiPanelFigureWindow::SaveTo(const QString& path, const QString& extensions) {
  const QString format = FormatOf(extensions);
  const PanelGrid grid = Grid();
  imageHeight_ = grid.imageHeight;
  const int w = std::max(imageWidth_, 1);
  const int h = std::max(grid.imageHeight, 1);
  if (format == QStringLiteral("svg")) {
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(QSize(w, h));
    svg.setViewBox(QRect(0, 0, w, h));
    svg.setTitle(windowTitle());
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    PaintPicture(painter);
    return painter.end();
  }
  if (format == QStringLiteral("pdf")) {
    QPdfWriter pdf(path);
    // One point per pixel of the picture, on a page the picture's size.
    pdf.setResolution(72);
    pdf.setPageLayout(QPageLayout(QPageSize(QSizeF(w, h), QPageSize::Point), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                  QPageLayout::Point));
    pdf.setTitle(windowTitle());
    QPainter painter;
    if (!painter.begin(&pdf)) return false;
    PaintPicture(painter);
    return painter.end();
  }
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    PaintPicture(painter);
  }
  QImageWriter writer(path, format.toLatin1());
  return writer.write(image);
}

void MultiPanelFigureWindow::SaveAs() {
  const std::vector<SaveFormat> formats = SaveFormats();
  QStringList filters;
  for (const SaveFormat& f : formats) filters << f.filter;
  QFileDialog dialog(this, Text(figure_texts::kSaveTitle));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setNameFilters(filters);
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    const auto chosen = std::find_if(formats.begin(), formats.end(),
                                     [&](const SaveFormat& f) { return f.filter == dialog.selectedNameFilter(); });
    const QString extensions = chosen != formats.end() ? chosen->extensions : formats.front().extensions;
    const std::string name = figure_layout::AppendDefaultExtension(dialog.selectedFiles().front().toStdString(),
                                                                   extensions.toStdString());
    SaveTo(QString::fromStdString(name), extensions);
  }
  Canvas()->viewport()->update();
}

int MultiPanelFigureWindow::PrintTo(QPagedPaintDevice& device) {
  QPainter painter;
  if (!painter.begin(&device)) return 0;
  // Pages are laid out in hundredths of an inch, whatever the device's resolution.
  const int pageWidth = device.width() * 100 / device.logicalDpiX();
  const int pageHeight = device.height() * 100 / device.logicalDpiY();
  painter.setWindow(0, 0, pageWidth, pageHeight);
  painter.setViewport(0, 0, pageWidth * device.logicalDpiX() / 100, pageHeight * device.logicalDpiY() / 100);
  int pw = 0;
  int ph = 0;
  const auto pages = figure_layout::PrintPages(pageWidth, pageHeight, imageWidth_, columns_, aspect_, count_, &pw, &ph);
  Prepare(painter);
  FillBackground(painter, QRect(0, 0, pageWidth, pageHeight));
  for (std::size_t p = 0; p < pages.size(); ++p) {
    if (p > 0) device.newPage();
    for (const PrintedPanel& panel : pages[p]) DrawPanel(panel.figure, panel.x, panel.y, pw, ph);
  }
  GetRenderer()->SetGraphics(nullptr);
  painter.end();
  return static_cast<int>(pages.size());
}

void MultiPanelFigureWindow::Print() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(windowTitle());
  printer.setPageOrientation(Grid().imageHeight < imageWidth_ ? QPageLayout::Landscape : QPageLayout::Portrait);
  QPrintDialog dialog(&printer, this);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  if (dialog.exec() == QDialog::Accepted) PrintTo(printer);
  Canvas()->viewport()->update();
}

void MultiPanelFigureWindow::PrintPreview() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(windowTitle());
  printer.setPageOrientation(Grid().imageHeight < imageWidth_ ? QPageLayout::Landscape : QPageLayout::Portrait);
  QPrintPreviewDialog preview(&printer, this);
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintTo(*p); });
  preview.exec();
  Canvas()->viewport()->update();
}

void MultiPanelFigureWindow::OnChangeColumns() {
  ColumnCountDialog dialog(columns_, figure_layout::MostColumns(count_), this);
  if (dialog.exec() == QDialog::Accepted) {
    columns_ = dialog.Value();
    Canvas()->viewport()->update();
  }
}

void MultiPanelFigureWindow::OnChangeImageSize() {
  ImageSizeDialog dialog(imageHeight_, imageWidth_, this);
  if (dialog.exec() == QDialog::Accepted) {
    imageWidth_ = dialog.ImageWidth();
    imageHeight_ = dialog.ImageHeight();
    Canvas()->viewport()->update();
  }
}

}  // namespace qv
