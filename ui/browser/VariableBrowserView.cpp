/*
 * Builds the browser pane's two tabs and keeps both on one database. A database comes in through
 * SetDatabase, or from the document through OnUpdate, and is then handed to the list with the
 * filter mask and to the tests' fill callback. The search handlers set the rules' search mode and
 * pass the field's text to the list. The constructor's first fill already uses the list, so it
 * comes after all widgets are built and connected.
 */
#include "ui/browser/VariableBrowserView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/QvDoc.h"
#include "ui/browser/SearchEdit.h"
#include "ui/browser/VariableDragList.h"
#include "ui/rules/shell/MainFrameRules.h"
#include "ui/rules/browser/VariableListTexts.h"

namespace qv {

namespace txt = variable_list_texts;

namespace {

QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Tab positions, which hold only while the constructor adds Variables before Tests and
// SetTestsPane reinserts its page at the same place.
constexpr int kVariablesTab = 0;
constexpr int kTestsTab = 1;

}  // namespace

CQvVarList::CQvVarList(CQvDoc& document, Prompter& prompter, QWidget* parent)
    : QWidget(parent), document_(document), filter_(variable_filter::kStart) {
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("browserTabs"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(tabs_);

  // "Variables": the list over the search bar.
  auto* variables = new QWidget(tabs_);
  list_ = new VariableDragList(
      VariableListRules::Services{prompter, [this] { return document_.IsRunActive(); },
                                  [this] {
                                    // Tested at each call, because the callback stays empty until
                                    // SetDatabaseChanged is called.
                                    if (databaseChanged_) databaseChanged_();
                                  },
                                  [this] { OnUpdate(); }},
      variables);
  list_->setObjectName(QStringLiteral("variableList"));
  list_->SetLayout(1, BrowserItemRecord::kAnyVariable);

  searchFor_ = new QLabel(ToQt(txt::kSearchFor), variables);
  search_ = new SearchEdit(variables);
  search_->setObjectName(QStringLiteral("searchField"));
  searchFor_->setBuddy(search_);
  in_ = new QLabel(ToQt(txt::kSearchIn), variables);
  names_ = new QRadioButton(ToQt(txt::kSearchNames), variables);
  descriptions_ = new QRadioButton(ToQt(txt::kSearchDescriptions), variables);
  findNext_ = new QPushButton(ToQt(txt::kFindNext), variables);
  findNext_->setAutoDefault(false);
  // setChecked does not emit clicked, so OnNamesClicked does not run here and Find Next has to be
  // hidden separately.
  names_->setChecked(true);
  findNext_->hide();

  auto* choices = new QHBoxLayout;
  choices->addWidget(names_);
  choices->addWidget(descriptions_);
  choices->addWidget(findNext_);
  choices->addStretch(1);
  auto* bar = new QGridLayout;
  bar->addWidget(searchFor_, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
  bar->addWidget(search_, 0, 1);
  bar->addWidget(in_, 1, 0, Qt::AlignRight | Qt::AlignVCenter);
  bar->addLayout(choices, 1, 1);
  bar->setColumnStretch(1, 1);
  auto* page = new QVBoxLayout(variables);
  page->setContentsMargins(4, 4, 4, 4);
  page->addWidget(list_, 1);
  page->addLayout(bar);
  tabs_->addTab(variables, ToQt(txt::kVariablesTab));
  // "Tests": empty until the tests' tree is given.
  tests_.widget = new QWidget(tabs_);
  tabs_->addTab(tests_.widget, ToQt(txt::kTestsTab));
  setTabOrder(list_, search_);
  setTabOrder(search_, names_);
  setTabOrder(names_, descriptions_);
  setTabOrder(descriptions_, findNext_);

  search_->SetOnKeyRelease([this] { SearchFromTop(); });
  connect(names_, &QRadioButton::clicked, this, &CQvVarList::OnNamesClicked);
  connect(descriptions_, &QRadioButton::clicked, this, &CQvVarList::OnDescriptionsClicked);
  connect(findNext_, &QPushButton::clicked, this, &CQvVarList::OnFindNext);
  connect(tabs_, &QTabWidget::currentChanged, this, &CQvVarList::OnTabChanged);
  setMinimumWidth(200);
  OnInitialUpdate();
  FocusList();
}

// Clears the tests while their widget still exists; the QWidget destructor deletes the child
// widgets afterwards.
CQvVarList::~CQvVarList() {
  if (tests_.clear) tests_.clear();
}

// removeTab does not delete the page, so the old widget is deleted here, and a new pane must bring
// a different one. Removing the current tab makes Qt switch to Variables, hence the remembered
// flag.
void CQvVarList::SetTestsPane(TestsPane pane) {
  QWidget* old = tests_.widget;
  const bool current = tabs_->currentIndex() == kTestsTab;
  tests_ = std::move(pane);
  if (tests_.widget == nullptr) tests_.widget = new QWidget;
  tabs_->removeTab(kTestsTab);
  tabs_->insertTab(kTestsTab, tests_.widget, ToQt(txt::kTestsTab));
  if (current) tabs_->setCurrentIndex(kTestsTab);
  delete old;
  if (database_ != nullptr && tests_.fill) tests_.fill(database_);
}

// ClearDatabase turns editing back on, so a caller that wants it off must call SetEditing(false)
// afterwards.
void CQvVarList::SetDatabase(CEADDatabase* database) {
  ClearDatabase();
  database_ = database;
  list_->FillFromDatabase(database_, filter_);
  if (tests_.fill) tests_.fill(database_);
}

void CQvVarList::ClearDatabase() {
  database_ = nullptr;
  list_->Detach();
  list_->SetEditing(true);
  if (tests_.clear) tests_.clear();
}

int CQvVarList::RefreshLists() {
  if (database_ == nullptr) return 1;
  // Read before the fill replaces the rows. ScrollToRow ignores a row out of range: with top row
  // 40 and 30 rows left by the filter, it does nothing.
  const int top = list_->TopRow();
  if (tests_.clear) tests_.clear();
  list_->FillFromDatabase(database_, filter_);
  if (tests_.fill) tests_.fill(database_);
  list_->ScrollToRow(top);
  return 1;
}

// Flips one bit and keeps the others: mask 3 with bit 2 gives 1, and 3 again the next time.
// Without a database the mask still changes and serves the next fill.
void CQvVarList::ToggleFilter(int bit) {
  filter_ ^= bit;
  RefreshLists();
}

void CQvVarList::OnInitialUpdate() {
  if (CEADDatabase* db = document_.GetDatabase()) SetDatabase(db);
}

void CQvVarList::OnUpdate() {
  if (CEADDatabase* db = document_.GetDatabase()) {
    // Set directly rather than through SetDatabase, which would call SetEditing(true) and lose the
    // top row.
    database_ = db;
    RefreshLists();
  } else {
    ClearDatabase();
  }
}

void CQvVarList::SetEditing(bool on) { list_->SetEditing(on); }

void CQvVarList::FocusList() { list_->setFocus(Qt::OtherFocusReason); }

VariableDialogs& CQvVarList::Dialogs() { return list_->Rules().Dialogs(); }

void CQvVarList::OnTabChanged(int index) {
  // Qt shows the page of the tab; the focus goes with it.
  if (index == kVariablesTab) {
    FocusList();
  } else if (index == kTestsTab && tests_.widget != nullptr) {
    tests_.widget->setFocus(Qt::OtherFocusReason);
  }
}

std::string CQvVarList::SearchText() const { return search_->text().toStdString(); }

// A key release gets here even with an empty field, unlike the buttons; the list's Search then
// still clears the selection.
void CQvVarList::SearchFromTop() { list_->Search(SearchText(), false); }

void CQvVarList::OnNamesClicked() {
  // Set before searching, so that the text already typed is looked up in the new mode.
  list_->Rules().SetSearchByName(true);
  if (!search_->text().isEmpty()) SearchFromTop();
  findNext_->hide();
}

void CQvVarList::OnDescriptionsClicked() {
  list_->Rules().SetSearchByName(false);
  if (!search_->text().isEmpty()) SearchFromTop();
  findNext_->show();
}

void CQvVarList::OnFindNext() {
  if (!search_->text().isEmpty()) list_->Search(SearchText(), true);
}

}  // namespace qv
