#include "ui/sheets/PropSheetParamInput.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <string_view>
#include <utility>

#include "app/RunLists.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "ui/rules/sheets/ParamSheetRules.h"
#include "ui/rules/sheets/SheetTexts.h"
#include "ui/sheets/ModelSpecPage.h"
#include "ui/sheets/SheetPage.h"
#include "ui/shell/HelpWindows.h"
#include "ui/shell/QtText.h"

namespace qv {

CPropSheetParamInput::CPropSheetParamInput(Services services, ModelSpec& spec, std::unique_ptr<ParamInputSpec> launch,
                                           bool modelSpecificationOnly, QWidget* parent)
    : CPropSheetQVNonModal(services.document, parent),
      services_(std::move(services)),
      spec_(spec),
      launch_(std::move(launch)) {
  setObjectName(QStringLiteral("parameterSheet"));
  setWindowTitle(QString::fromStdString(ParamSheetRules::Caption(spec_.GetLongName())));
  procedureHelpId_ = ParamSheetRules::HelpContextForType(spec_.TypeCode);

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("sheetPages"));
  auto specPage = std::make_unique<ModelSpecPage>(spec_, *launch_, services_.prompter, services_.channels);
  specPage_ = specPage.get();
  AddPage(std::move(specPage));
  const ParamSheetRules::Pages pages = ParamSheetRules::PagesFor(*launch_, spec_, modelSpecificationOnly);
  CEADDatabase& database = *spec_.GetDatabase();
  if (pages.advanced && services_.makers.advanced) {
    AddPage(services_.makers.advanced(spec_, *launch_, database, services_.prompter, nullptr));
  }
  if (pages.options && services_.makers.options) {
    AddPage(services_.makers.options(spec_, services_.prompter, nullptr));
  }
  connect(tabs_, &QTabWidget::currentChanged, this, &CPropSheetParamInput::OnTabChanged);

  // OK and Cancel sit below the pages, on the left. Neither is a default button: Enter
  // inside a page confirms a name in its edit and never ends the sheet.
  ok_ = new QPushButton(ToQt(sheet_texts::kOk), this);
  cancel_ = new QPushButton(ToQt(sheet_texts::kCancel), this);
  for (QPushButton* button : {ok_, cancel_}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  connect(ok_, &QPushButton::clicked, this, &CPropSheetParamInput::OnOK);
  connect(cancel_, &QPushButton::clicked, this, &CPropSheetParamInput::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_, 1);
  layout->addLayout(buttons);

  TakeHelpIdOf(0);
  pages_.front()->OnSetActive();
}

CPropSheetParamInput::~CPropSheetParamInput() {
  // The pages go before the launch record they read.
  delete tabs_;
  tabs_ = nullptr;
}

void CPropSheetParamInput::AddPage(std::unique_ptr<SheetPage> page) {
  if (!page) return;
  tabs_->addTab(page.get(), page->PageTitle());
  pages_.push_back(page.release());
}

SheetPage* CPropSheetParamInput::Page(int index) const {
  return index >= 0 && index < PageCount() ? pages_[static_cast<std::size_t>(index)] : nullptr;
}

bool CPropSheetParamInput::SetActivePage(int index) {
  if (index < 0 || index >= PageCount()) return false;
  if (index == currentIndex_) return true;
  if (!pages_[static_cast<std::size_t>(currentIndex_)]->OnKillActive()) return false;
  switching_ = true;
  tabs_->setCurrentIndex(index);
  switching_ = false;
  currentIndex_ = index;
  pages_[static_cast<std::size_t>(index)]->OnSetActive();
  TakeHelpIdOf(index);
  return true;
}

void CPropSheetParamInput::OnTabChanged(int index) {
  if (switching_ || index < 0 || index == currentIndex_) return;
  // The tab bar has already moved; a page that refuses to be left takes it back.
  if (!pages_[static_cast<std::size_t>(currentIndex_)]->OnKillActive()) {
    switching_ = true;
    tabs_->setCurrentIndex(currentIndex_);
    switching_ = false;
    return;
  }
  currentIndex_ = index;
  pages_[static_cast<std::size_t>(index)]->OnSetActive();
  TakeHelpIdOf(index);
}

void CPropSheetParamInput::TakeHelpIdOf(int index) {
  const int own = pages_[static_cast<std::size_t>(index)]->HelpIdWhileActive();
  SetContextHelpId(this, own != 0 ? own : procedureHelpId_);
}

void CPropSheetParamInput::OnOK() {
  if (finished_) return;
  if (!SetActivePage(0)) return;
  if (!specPage_->Submit()) return;
  // The specification is ready: the scheduler may take the run from now on.
  finished_ = true;
  accept();
}

void CPropSheetParamInput::reject() {
  if (!finished_) {
    finished_ = true;
    spec_.ClearReady();
    // The list deletes the procedure, and the specification with it.
    services_.sink.ModelRemoved(&spec_);
  }
  CPropSheetQVNonModal::reject();
}

void CPropSheetParamInput::done(int result) {
  CPropSheetQVNonModal::done(result);
  deleteLater();
}

}  // namespace qv
