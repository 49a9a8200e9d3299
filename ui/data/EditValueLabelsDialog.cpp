/*
 * Shows the formats and pairs held by EditValueLabelsRules and passes each user action on to them.
 * Every action takes the same path: an event calls a rules method, and its result decides whether
 * ShowAll redraws the combo and list, ShowPairs redraws the list alone, or nothing changes. The
 * widgets are copies of the rules' state, so a change to the rules must be followed by one of
 * these two calls. Run wraps the dialog for a document and carries the changed state over to it.
 */
#include "ui/data/EditValueLabelsDialog.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <utility>
#include <vector>

#include "app/QvDoc.h"
#include "data/database/EADDatabase.h"
#include "ui/browser/ValueLabelListBox.h"
#include "ui/data/ValueLabelEntryDialog.h"
#include "ui/shell/HelpWindows.h"
#include "ui/shell/QtText.h"

namespace qv {

EditValueLabelsDialog::EditValueLabelsDialog(CEADDatabase& database, Prompter& prompter,
                                             std::function<bool()> runActive, QWidget* parent)
    : QDialog(parent), prompter_(prompter), rules_(database, prompter, std::move(runActive)) {
  using R = EditValueLabelsRules;
  setWindowTitle(ToQt(R::kCaption));
  setModal(true);
  SetContextHelpId(this, R::kHelpId);

  formats_ = new QComboBox(this);
  formats_->setMinimumWidth(180);
  name_ = new QLineEdit(this);
  list_ = new ValueLabelListBox(this);
  list_->SetDatabase(&database);
  list_->setMinimumSize(300, 200);
  auto* formatLabel = new QLabel(ToQt(R::kFormatLabel), this);
  auto* nameLabel = new QLabel(ToQt(R::kFormatNameLabel), this);
  auto* listLabel = new QLabel(ToQt(R::kLabelValuesLabel), this);
  formatLabel->setBuddy(formats_);
  nameLabel->setBuddy(name_);
  listLabel->setBuddy(list_);

  add_ = new QPushButton(ToQt(R::kAddValueButton), this);
  ok_ = new QPushButton(ToQt(R::kOkButton), this);
  cancel_ = new QPushButton(ToQt(R::kCancelButton), this);
  // No default button: Enter outside a button moves on to the next control.
  for (QPushButton* button : {add_, ok_, cancel_}) button->setDefault(false);

  // This runs for a choice made in the combo; ShowAll blocks the signal while it refills, so the
  // rules hear only of real choices.
  connect(formats_, &QComboBox::currentIndexChanged, this, [this](int position) {
    rules_.SelectionChanged(position);
    ShowPairs();
  });
  connect(add_, &QPushButton::clicked, this, [this] { EnterPair(std::nullopt); });
  connect(list_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { EnterPair(list_->row(item)); });
  connect(ok_, &QPushButton::clicked, this, &EditValueLabelsDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &EditValueLabelsDialog::reject);
  // Focus and key events go to the child widgets, not to the dialog, so the filter is what lets
  // the dialog see them first.
  name_->installEventFilter(this);
  list_->installEventFilter(this);

  auto* grid = new QGridLayout;
  grid->addWidget(formatLabel, 0, 0);
  grid->addWidget(formats_, 0, 1);
  grid->addWidget(nameLabel, 1, 0);
  grid->addWidget(name_, 1, 1);
  grid->addWidget(listLabel, 2, 0, Qt::AlignTop);
  grid->addWidget(list_, 2, 1);
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(1, 1);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(add_);
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(grid, 1);
  layout->addLayout(buttons);
  // focusNextChild follows this chain, so it also fixes where Enter leads: from the name edit to
  // the list, from the list to the add button.
  setTabOrder(formats_, name_);
  setTabOrder(name_, list_);
  setTabOrder(list_, add_);
  setTabOrder(add_, ok_);
  setTabOrder(ok_, cancel_);

  // Fills the widgets even if SetFormatPosition is never called; Run does call it, which starts
  // the rules a second time with the preset position.
  rules_.Start();
  ShowAll();
  formats_->setFocus();
}

void EditValueLabelsDialog::SetFormatPosition(int position) {
  rules_.SetFormatPosition(position);
  rules_.Start();
  ShowAll();
}

void EditValueLabelsDialog::ShowAll() {
  {
    // Without the blocker, clear() would report position -1 and the first addItem position 0, and
    // the handler would overwrite the selection in the rules before it is read below. As the
    // handler stays silent, ShowPairs has to be called explicitly afterwards.
    const QSignalBlocker quiet(formats_);
    formats_->clear();
    for (const FormatChoice& choice : rules_.Choices()) formats_->addItem(ToQt(choice.text), choice.formatIndex);
    formats_->setCurrentIndex(rules_.SelectedPosition());
  }
  ShowPairs();
}

void EditValueLabelsDialog::ShowPairs(std::optional<double> selectValue) {
  // The rules hold the lines in the list's own order, so row i is pair i.
  std::vector<ValueLabelLine> lines;
  for (const ValueLabelPair& pair : rules_.Pairs()) lines.push_back(pair.line);
  list_->ShowLines(lines);
  if (!selectValue) return;
  // The exact comparison of doubles works because the value sought is the one just handed to
  // StoreEntry, not a recomputed one.
  for (std::size_t row = 0; row < rules_.Pairs().size(); ++row) {
    if (rules_.Pairs()[row].value == *selectValue) list_->setCurrentRow(static_cast<int>(row));
  }
}

void EditValueLabelsDialog::CommitFormatName() {
  // The create question takes the focus from the edit; that must not ask again.
  if (committing_) return;
  // Stays set until after formats_->setFocus() below, since that call also takes the focus from
  // the edit and would commit again through the event filter.
  committing_ = true;
  const auto outcome = rules_.FormatNameLeft(name_->text().toStdString());
  using Outcome = EditValueLabelsRules::NameOutcome;
  // With any other outcome the typed text and the focus stay as they are, so the user can correct
  // the name.
  if (outcome == Outcome::kSelected || outcome == Outcome::kCreated) {
    name_->clear();
    ShowAll();
    if (outcome == Outcome::kSelected) formats_->setFocus();
  }
  committing_ = false;
}

// Without a row this enters a new pair, with one it edits that pair. The rules may refuse at the
// start or when storing; in both cases the list is left untouched.
void EditValueLabelsDialog::EnterPair(std::optional<int> row) {
  const std::optional<ValueLabelEntry> start = rules_.BeginEntry(row);
  if (!start) return;
  ValueLabelEntryDialog entry(prompter_, this);
  entry.SetEntry(*start);
  if (entry.exec() != QDialog::Accepted) return;
  if (rules_.StoreEntry(entry.Entry())) ShowPairs(entry.Entry().value);
}

void EditValueLabelsDialog::DeleteCurrentRow() {
  // currentRow() is -1 when no line is current, and the rules receive that as it is. No result
  // means nothing to redraw; a negative one means redraw but select no line.
  const std::optional<int> select = rules_.DeleteRow(list_->currentRow());
  if (!select) return;
  ShowPairs();
  if (*select >= 0) list_->setCurrentRow(*select);
  list_->setFocus();
}

bool EditValueLabelsDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == name_ && event->type() == QEvent::FocusOut) {
    // Leaving the edit for another control commits the name; the window losing the
    // focus to another window (or to the dialog's own question) does not.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // isVisible() keeps a focus loss from committing the name while the dialog is hidden.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && isVisible()) CommitFormatName();
  } else if (watched == list_ && event->type() == QEvent::KeyPress &&
             static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    DeleteCurrentRow();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void EditValueLabelsDialog::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && event->modifiers() == Qt::NoModifier && qobject_cast<QPushButton*>(focusWidget()) == nullptr) {
    if (focusWidget() == name_) {
      // Enter in the name edit commits the name there and then; a name chosen moves the
      // focus to the combo itself, a name declined keeps it in the edit.
      CommitFormatName();
      // After a created name the edit is empty and still has the focus, so Enter moves on to the
      // list. After a selected name the focus is already on the combo, and a second move would
      // skip past it.
      if (focusWidget() == name_ && name_->text().isEmpty()) focusNextChild();
      return;
    }
    focusNextChild();
    return;
  }
  QDialog::keyPressEvent(event);
}

void EditValueLabelsDialog::accept() {
  // Read before the dialog closes; a Cancel leaves chosen_ at -1.
  chosen_ = formats_->currentIndex();
  QDialog::accept();
}

std::optional<int> EditValueLabelsDialog::Run(CQvDoc& document, Prompter& prompter, int position, QWidget* parent) {
  CEADDatabase* database = document.GetDatabase();
  if (database == nullptr) return std::nullopt;
  EditValueLabelsDialog dialog(*database, prompter, [&document] { return document.IsRunActive(); }, parent);
  dialog.SetFormatPosition(position);
  const bool ok = dialog.exec() == QDialog::Accepted;
  // Comes before the test of ok because changes are already in the database when Cancel is
  // pressed.
  if (dialog.IsChanged()) document.SetModifiedFlag();
  if (!ok) return std::nullopt;
  // May hold -1 if OK was pressed with no format selected, which callers must tell apart from the
  // empty result of Cancel.
  return dialog.GetChosenPosition();
}

}  // namespace qv
