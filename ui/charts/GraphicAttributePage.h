#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ui/rules/sheets/GraphicAttributeRules.h"
#include "ui/sheets/SheetPage.h"

class QComboBox;
class QLabel;
class QPainter;
class QPushButton;
class QSlider;

namespace qv {

class GraphicAttribute;

// The page of one graphic attribute of a chart (a part such as the axes and background,
// a line, a box): its description, a live preview of the part, and the controls that
// apply to it: line thickness and dash density sliders with the line colour, the fill
// colour, the text colour and the font. Every change reaches the attribute's style at
// once and redraws the preview; nothing waits for the sheet's OK, and the sheet's Cancel
// undoes nothing. The rules are GraphicAttributeRules'.
class GraphicAttributePage : public SheetPage {
  Q_OBJECT

 public:
  using CustomColors = GraphicAttributeRules::CustomColors;
  using ColorPart = GraphicAttributeRules::ColorPart;
  // Opens a colour dialog on the colour `initial` (0x00RRGGBB) with the custom colours,
  // which it may change; the chosen colour after OK, none after Cancel.
  using ColorChooser = std::function<std::optional<std::uint32_t>(std::uint32_t initial, CustomColors& custom,
                                                                  QWidget* parent)>;

  explicit GraphicAttributePage(QWidget* parent = nullptr);
  ~GraphicAttributePage() override;

  // Binds the page to its attribute (not owned) and takes its label as the title.
  void SetAttribute(GraphicAttribute* attribute);
  // The custom colours the page's colour dialogs start with and update, shared by the
  // pages of one sheet.
  void SetCustomColors(std::shared_ptr<CustomColors> colors) { customColors_ = std::move(colors); }
  // In place of the colour dialog (tests answer it).
  void SetColorChooser(ColorChooser chooser) { chooser_ = std::move(chooser); }
  // The platform's colour dialog.
  static std::optional<std::uint32_t> ChooseWithDialog(std::uint32_t initial, CustomColors& custom, QWidget* parent);

  QString PageTitle() const override;
  void OnSetActive() override;
  bool OnKillActive() override;
  int HelpIdWhileActive() const override { return graphic_attribute_texts::kHelpId; }

  QSlider* ThicknessSlider() const { return thickness_; }
  QSlider* DashSlider() const { return dash_; }
  QComboBox* FontCombo() const { return font_; }
  QPushButton* ColorButton(ColorPart part) const;
  QWidget* PreviewArea() const;
  // Draws the preview of the part into an area of that size.
  void DrawPreview(QPainter& painter, const QSize& size) const;

 private:
  class Preview;

  void LoadControls();
  void StoreAndPreview();
  void ChangeColor(ColorPart part);

  GraphicAttribute* attribute_ = nullptr;
  std::unique_ptr<GraphicAttributeRules> rules_;
  std::shared_ptr<CustomColors> customColors_;
  ColorChooser chooser_ = ChooseWithDialog;
  bool loading_ = false;
  QLabel* description_;
  Preview* preview_;
  QLabel* thicknessCaption_;
  QSlider* thickness_;
  QLabel* dashCaption_;
  QSlider* dash_;
  QPushButton* lineColor_;
  QPushButton* fillColor_;
  QPushButton* textColor_;
  QComboBox* font_;
};

}  // namespace qv
