#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

#include "ui/charts/GraphicAttributePage.h"

class QPushButton;
class QTabWidget;

namespace qv {

class GraphicAttributeSet;
class SheetPage;

// The sheet of a chart's graphic attributes: one page per attribute of a set, in the
// set's order, titled by the attributes' labels, with OK and Cancel. The callers run it
// modally (a completed graph run's "Change graphic attributes and redisplay", the chart
// commands of a completed run) and redraw the chart after OK. The pages write into the
// attributes as the user works: Cancel undoes none of it, by design.
class CPropSheetGraphicAttributes : public QDialog {
  Q_OBJECT

 public:
  explicit CPropSheetGraphicAttributes(const QString& caption, QWidget* parent = nullptr);
  ~CPropSheetGraphicAttributes() override;

  // Binds the set (not owned) and makes its pages; an empty set gives none.
  void SetAttributeSet(GraphicAttributeSet* set);
  GraphicAttributeSet* GetAttributeSet() const { return set_; }
  // Every colour dialog of the pages (tests answer them).
  void SetColorChooser(GraphicAttributePage::ColorChooser chooser);

  int PageCount() const { return static_cast<int>(pages_.size()); }
  SheetPage* Page(int index) const;
  QTabWidget* Tabs() const { return tabs_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }
  const GraphicAttributePage::CustomColors& CustomColors() const { return *customColors_; }

  void accept() override;

 protected:
  // Adds a page after those there; the sheet owns it.
  void AddPage(std::unique_ptr<SheetPage> page);

 private:
  void OnTabChanged(int index);

  GraphicAttributeSet* set_ = nullptr;
  std::shared_ptr<GraphicAttributePage::CustomColors> customColors_;
  std::vector<SheetPage*> pages_;
  QTabWidget* tabs_;
  QPushButton* ok_;
  QPushButton* cancel_;
  int current_ = 0;
};

}  // namespace qv
