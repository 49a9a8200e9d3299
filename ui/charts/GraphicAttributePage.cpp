#include "ui/charts/GraphicAttributePage.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "graphics/scene/GraphicAttribute.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace texts = graphic_attribute_texts;

namespace {

QColor FromArgb(ArgbColor c) { return QColor::fromRgba(c); }

}  // namespace

// The preview area: draws the part as the page's rules lay it out, at every repaint.
class GraphicAttributePage::Preview : public QWidget {
 public:
  explicit Preview(GraphicAttributePage& page) : QWidget(&page), page_(page) {
    setObjectName(QStringLiteral("preview"));
    setMinimumHeight(90);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    page_.DrawPreview(painter, size());
  }

 private:
  GraphicAttributePage& page_;
};

GraphicAttributePage::GraphicAttributePage(QWidget* parent)
    : SheetPage(parent), customColors_(std::make_shared<CustomColors>(GraphicAttributeRules::BlackCustomColors())) {
  setObjectName(QStringLiteral("graphicAttributePage"));
  description_ = new QLabel(this);
  description_->setObjectName(QStringLiteral("description"));
  description_->setWordWrap(true);
  preview_ = new Preview(*this);

  thicknessCaption_ = new QLabel(ToQt(texts::kLineThickness), this);
  thickness_ = new QSlider(Qt::Horizontal, this);
  thickness_->setObjectName(QStringLiteral("thicknessSlider"));
  dashCaption_ = new QLabel(ToQt(texts::kDashDensity), this);
  dash_ = new QSlider(Qt::Horizontal, this);
  dash_->setObjectName(QStringLiteral("dashSlider"));
  for (QSlider* slider : {thickness_, dash_}) {
    slider->setRange(0, texts::kSliderMaximum);
    connect(slider, &QSlider::valueChanged, this, [this] { StoreAndPreview(); });
  }
  lineColor_ = new QPushButton(ToQt(texts::kChangeLineColor), this);
  lineColor_->setObjectName(QStringLiteral("lineColorButton"));
  fillColor_ = new QPushButton(ToQt(texts::kChangeFillColor), this);
  fillColor_->setObjectName(QStringLiteral("fillColorButton"));
  textColor_ = new QPushButton(ToQt(texts::kChangeTextColor), this);
  textColor_->setObjectName(QStringLiteral("textColorButton"));
  connect(lineColor_, &QPushButton::clicked, this, [this] { ChangeColor(ColorPart::kLine); });
  connect(fillColor_, &QPushButton::clicked, this, [this] { ChangeColor(ColorPart::kFill); });
  connect(textColor_, &QPushButton::clicked, this, [this] { ChangeColor(ColorPart::kText); });

  // Every installed family, sorted; a name typed into the edit is taken at the next store.
  font_ = new QComboBox(this);
  font_->setObjectName(QStringLiteral("fontCombo"));
  font_->setEditable(true);
  font_->setInsertPolicy(QComboBox::NoInsert);
  QStringList families = QFontDatabase::families();
  families.sort(Qt::CaseInsensitive);
  font_->addItems(families);
  connect(font_, &QComboBox::activated, this, [this] { StoreAndPreview(); });

  auto* sliders = new QGridLayout;
  sliders->addWidget(thicknessCaption_, 0, 0);
  sliders->addWidget(thickness_, 0, 1);
  sliders->addWidget(dashCaption_, 1, 0);
  sliders->addWidget(dash_, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lineColor_);
  buttons->addWidget(fillColor_);
  buttons->addWidget(textColor_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(description_);
  layout->addWidget(preview_, 1);
  layout->addLayout(sliders);
  layout->addLayout(buttons);
  layout->addWidget(font_);
}

GraphicAttributePage::~GraphicAttributePage() = default;

void GraphicAttributePage::SetAttribute(GraphicAttribute* attribute) {
  attribute_ = attribute;
  rules_ = attribute != nullptr ? std::make_unique<GraphicAttributeRules>(*attribute) : nullptr;
  if (!rules_) return;
  description_->setText(ToQt(rules_->Description()));
  const GraphicAttributeRules::Controls shown = rules_->VisibleControls();
  for (QWidget* w : std::initializer_list<QWidget*>{thicknessCaption_, thickness_, dashCaption_, dash_})
    w->setVisible(shown.lineSliders);
  lineColor_->setVisible(shown.lineColor);
  fillColor_->setVisible(shown.fillColor);
  textColor_->setVisible(shown.textColor);
  font_->setVisible(shown.font);
  LoadControls();
}

QString GraphicAttributePage::PageTitle() const { return rules_ ? ToQt(rules_->PageTitle()) : QString(); }

QWidget* GraphicAttributePage::PreviewArea() const { return preview_; }

QPushButton* GraphicAttributePage::ColorButton(ColorPart part) const {
  switch (part) {
    case ColorPart::kLine: return lineColor_;
    case ColorPart::kFill: return fillColor_;
    default: return textColor_;
  }
}

void GraphicAttributePage::LoadControls() {
  if (!rules_) return;
  loading_ = true;
  thickness_->setValue(rules_->ThicknessPosition());
  dash_->setValue(rules_->DashPosition());
  font_->setEditText(ToQt(rules_->FontName()));
  loading_ = false;
  preview_->update();
}

void GraphicAttributePage::OnSetActive() { LoadControls(); }

bool GraphicAttributePage::OnKillActive() {
  StoreAndPreview();
  return true;
}

void GraphicAttributePage::StoreAndPreview() {
  if (!rules_ || loading_) return;
  rules_->Store(thickness_->value(), dash_->value(), font_->currentText().toStdString());
  preview_->update();
}

void GraphicAttributePage::ChangeColor(ColorPart part) {
  if (!rules_) return;
  const std::optional<std::uint32_t> chosen =
      chooser_ ? chooser_(GraphicAttributeRules::Rgb(rules_->Color(part)), *customColors_, this) : std::nullopt;
  rules_->TakeDialogColor(part, chosen);
  preview_->update();
}

std::optional<std::uint32_t> GraphicAttributePage::ChooseWithDialog(std::uint32_t initial, CustomColors& custom,
                                                                    QWidget* parent) {
  for (int i = 0; i < static_cast<int>(custom.size()); ++i)
    QColorDialog::setCustomColor(i, QColor::fromRgb(custom[static_cast<std::size_t>(i)]));
  const QColor chosen = QColorDialog::getColor(QColor::fromRgb(initial), parent);
  for (int i = 0; i < static_cast<int>(custom.size()); ++i)
    custom[static_cast<std::size_t>(i)] = QColorDialog::customColor(i).rgb() & 0x00FFFFFFu;
  if (!chosen.isValid()) return std::nullopt;
  return chosen.rgb() & 0x00FFFFFFu;
}

void GraphicAttributePage::DrawPreview(QPainter& painter, const QSize& size) const {
  if (!rules_) return;
  const GraphicAttributeRules::Preview p = rules_->PreviewIn(size.height());
  const GraphStyle& style = rules_->Style();
  const QRect area(QPoint(0, 0), size);
  if (p.fillWithFillColor) painter.fillRect(area, FromArgb(style.GetFillColor()));
  if (p.fillWithBackground) {
    QColor background = palette().color(QPalette::Window);
    background.setAlpha(255);
    painter.fillRect(area, background);
  }
  if (p.drawLine) {
    QPen pen(FromArgb(style.GetLineColor()));
    pen.setWidthF(style.GetLineWidth());
    const double dash = style.GetDashLength();
    if (dash > 0.0) pen.setDashPattern({dash, dash});
    painter.setPen(pen);
    painter.drawLine(QPointF(0, p.lineY), QPointF(size.width(), p.lineY));
  }
  if (p.drawText) {
    QFont font;
    const QString family = ToQt(style.GetFontFamily());
    if (QFontDatabase::families().contains(family)) {
      font.setFamily(family);
      font.setPixelSize(texts::kSamplePixels);
      font.setBold((style.GetFontStyle() & 1) != 0);
      font.setItalic((style.GetFontStyle() & 2) != 0);
    } else {
      font.setStyleHint(QFont::Serif);
      font.setFamily(QStringLiteral("serif"));
      font.setPointSize(texts::kFallbackPoints);
    }
    painter.setFont(font);
    painter.setPen(FromArgb(style.GetTextColor()));
    painter.drawText(QRect(0, p.textTop, size.width(), p.textHeight), Qt::AlignCenter, ToQt(texts::kSampleText));
  }
}

}  // namespace qv
