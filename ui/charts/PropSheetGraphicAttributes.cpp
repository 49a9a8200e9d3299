#include "ui/charts/PropSheetGraphicAttributes.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <utility>

#include "graphics/scene/GraphicAttributeSet.h"
#include "ui/rules/sheets/SheetTexts.h"
#include "ui/shell/HelpWindows.h"
#include "ui/shell/QtText.h"

namespace qv {

CPropSheetGraphicAttributes::CPropSheetGraphicAttributes(const QString& caption, QWidget* parent)
    : QDialog(parent),
      customColors_(std::make_shared<GraphicAttributePage::CustomColors>(GraphicAttributeRules::GreyCustomColors())) {
  setObjectName(QStringLiteral("graphicAttributeSheet"));
  setWindowTitle(caption);
  tabs_ = new QTabWidget(this);
  // Every page's title in view: a chart has a handful of attributes.
  tabs_->setUsesScrollButtons(false);
  ok_ = new QPushButton(ToQt(sheet_texts::kOk), this);
  cancel_ = new QPushButton(ToQt(sheet_texts::kCancel), this);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &CPropSheetGraphicAttributes::accept);
  connect(cancel_, &QPushButton::clicked, this, &CPropSheetGraphicAttributes::reject);
  connect(tabs_, &QTabWidget::currentChanged, this, &CPropSheetGraphicAttributes::OnTabChanged);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_, 1);
  layout->addLayout(buttons);
}

CPropSheetGraphicAttributes::~CPropSheetGraphicAttributes() = default;

void CPropSheetGraphicAttributes::SetAttributeSet(GraphicAttributeSet* set) {
  set_ = set;
  if (set == nullptr) return;
  for (GraphicAttribute* attribute : GraphicAttributeRules::PageOrder(*set)) {
    auto page = std::make_unique<GraphicAttributePage>();
    page->SetAttribute(attribute);
    page->SetCustomColors(customColors_);
    AddPage(std::move(page));
  }
}

void CPropSheetGraphicAttributes::AddPage(std::unique_ptr<SheetPage> page) {
  if (!page) return;
  tabs_->addTab(page.get(), page->PageTitle());
  pages_.push_back(page.release());
  if (pages_.size() == 1) {
    pages_.front()->OnSetActive();
    SetContextHelpId(this, pages_.front()->HelpIdWhileActive());
  }
}

SheetPage* CPropSheetGraphicAttributes::Page(int index) const {
  return index >= 0 && index < PageCount() ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

void CPropSheetGraphicAttributes::SetColorChooser(GraphicAttributePage::ColorChooser chooser) {
  for (SheetPage* page : pages_) {
    if (auto* attributes = dynamic_cast<GraphicAttributePage*>(page)) attributes->SetColorChooser(chooser);
  }
}

void CPropSheetGraphicAttributes::OnTabChanged(int index) {
  if (index < 0 || index == current_) return;
  if (SheetPage* left = Page(current_)) left->OnKillActive();
  current_ = index;
  if (SheetPage* entered = Page(index)) {
    entered->OnSetActive();
    SetContextHelpId(this, entered->HelpIdWhileActive());
  }
}

void CPropSheetGraphicAttributes::accept() {
  // The page in view stores what it shows before the callers redraw.
  if (SheetPage* page = Page(current_)) page->OnKillActive();
  QDialog::accept();
}

}  // namespace qv
