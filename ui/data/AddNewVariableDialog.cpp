/*
 * Collects a new variable's name, label, type and definition in widgets and hands them to
 * `rules_`, whose fields are the master copy. Handlers keep one order: ReadControls copies the
 * widgets into the rules, a rules call checks or changes the fields, and WriteControls or closing
 * the dialog follows. The first show fills both lists and starts the rules, so a record loaded
 * before then waits in the rules. While they work, the rules can call back through two services,
 * one for the history and one that puts up or takes down the wait note.
 */
#include "ui/data/AddNewVariableDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringListModel>
#include <QTextCursor>
#include <QValidator>
#include <QVBoxLayout>

#include "ui/dialogs/WaitDialog.h"
#include "ui/rules/shell/GuiMessages.h"
#include "ui/shell/HelpWindows.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace txt = new_variable_text;

namespace {

// The name edit types in upper case.
class UpperCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Every input is Acceptable, so nothing is refused here: the validator only rewrites the text in
  // place, turning "ab1" into "AB1".
  State validate(QString& input, int&) const override {
    input = input.toUpper();
    return Acceptable;
  }
};

// The rules take UTF-8 std::string, so text from the widgets goes through here on its way to them.
std::string FromQt(const QString& text) { return text.toUtf8().toStdString(); }

// The width is measured from a sample text plus 12 pixels, so the field follows the font yet stays
// narrow beside its radio button. NoFocus keeps it out of the tab order.
QLineEdit* ReadOnlyText(const QString& text, QWidget* parent) {
  auto* edit = new QLineEdit(text, parent);
  edit->setReadOnly(true);
  edit->setFocusPolicy(Qt::NoFocus);
  edit->setFrame(false);
  edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("(8 bytes)")) + 12);
  return edit;
}

}  // namespace

AddNewVariableDialog::AddNewVariableDialog(CDataset& dataset, Prompter& prompter,
                                           std::function<void(const AddedVariableRecord&)> addHistory,
                                           QWidget* parent)
    : QDialog(parent), rules_(dataset, [&] {
        AddNewVariableRules::Services s{prompter};
        s.addHistory = std::move(addHistory);
        // This runs while `rules_` is being built, and `wait_` is declared after it, so `wait_`
        // has no value yet. The callback may be stored by the rules' constructor but must not be
        // called from there.
        s.setWaiting = [this](bool on) { SetWaiting(on); };
        return s;
      }()) {
  setObjectName(QStringLiteral("addNewVariableDialog"));
  setWindowTitle(ToQt(txt::kCaption));
  setModal(true);
  SetContextHelpId(this, AddNewVariableRules::kHelpId);

  // Name and label.
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("name"));
  name_->setMaxLength(static_cast<int>(AddNewVariableRules::kMaxName));
  name_->setValidator(new UpperCaseValidator(name_));
  label_ = new QLineEdit(this);
  label_->setObjectName(QStringLiteral("label"));
  label_->setMaxLength(static_cast<int>(AddNewVariableRules::kMaxLabel));
  auto* nameLabel = new QLabel(ToQt(txt::kName), this);
  nameLabel->setBuddy(name_);
  auto* labelLabel = new QLabel(ToQt(txt::kLabel), this);
  labelLabel->setBuddy(label_);
  auto* names = new QGridLayout;
  names->addWidget(nameLabel, 0, 0);
  names->addWidget(name_, 0, 1);
  names->addWidget(labelLabel, 1, 0);
  names->addWidget(label_, 1, 1);
  names->setRowStretch(2, 1);

  // The type with the sizes beside it, and the bytes left.
  auto* typeBox = new QGroupBox(ToQt(txt::kType), this);
  auto* typeGrid = new QGridLayout(typeBox);
  auto* group = new QButtonGroup(this);
  const std::array<std::string_view, 3> typeTexts = {txt::kByte, txt::kFloat, txt::kDouble};
  // `choice` serves as button id, array index, grid row and the rules' type number at once, so
  // `typeTexts` must stay in the rules' order. Choice 2, for instance, pairs the kDouble text with
  // SizeText(2) in row 2.
  for (int choice = 0; choice < 3; ++choice) {
    auto* button = new QRadioButton(ToQt(typeTexts[static_cast<std::size_t>(choice)]).trimmed(), typeBox);
    button->setObjectName(QStringLiteral("type%1").arg(choice));
    group->addButton(button, choice);
    types_[static_cast<std::size_t>(choice)] = button;
    sizes_[static_cast<std::size_t>(choice)] = ReadOnlyText(ToQt(AddNewVariableRules::SizeText(choice)), typeBox);
    typeGrid->addWidget(button, choice, 0);
    typeGrid->addWidget(sizes_[static_cast<std::size_t>(choice)], choice, 1);
  }
  bytesLeft_ = new QLineEdit(typeBox);
  bytesLeft_->setObjectName(QStringLiteral("bytesLeft"));
  bytesLeft_->setReadOnly(true);
  bytesLeft_->setFocusPolicy(Qt::NoFocus);
  bytesLeft_->setAlignment(Qt::AlignRight);
  bytesLeft_->setMaximumWidth(bytesLeft_->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 12);
  typeGrid->addWidget(bytesLeft_, 3, 0);
  typeGrid->addWidget(new QLabel(ToQt(txt::kBytesLeft), typeBox), 3, 1, 1, 2);
  typeGrid->setColumnStretch(2, 1);

  auto* top = new QHBoxLayout;
  top->addLayout(names, 1);
  top->addWidget(typeBox);

  // The definition.
  definition_ = new QPlainTextEdit(this);
  definition_->setObjectName(QStringLiteral("definition"));
  definition_->setTabChangesFocus(true);
  // Room for a few lines: the lists below take what height the dialog has to spare.
  definition_->setFixedHeight(definition_->fontMetrics().lineSpacing() * 5 + 12);
  connect(definition_, &QPlainTextEdit::textChanged, this, [this] {
    // The definition holds at most its limit; typing past it changes nothing.
    const QString text = definition_->toPlainText();
    if (text.size() <= static_cast<qsizetype>(AddNewVariableRules::kMaxDefinition)) return;
    // Without the blocker, setPlainText would emit textChanged and enter this handler again.
    const QSignalBlocker block(definition_);
    definition_->setPlainText(text.left(static_cast<qsizetype>(AddNewVariableRules::kMaxDefinition)));
    // setPlainText puts the cursor back at the start of the text, so it is moved to the end for
    // typing to go on there.
    definition_->moveCursor(QTextCursor::End);
  });
  auto* definitionLabel = new QLabel(ToQt(txt::kDefinition), this);
  definitionLabel->setBuddy(definition_);

  // The two lists to double-click from.
  variableNames_ = new QStringListModel(this);
  variables_ = new QListView(this);
  variables_->setObjectName(QStringLiteral("variables"));
  variables_->setModel(variableNames_);
  // Items of a QStringListModel are editable by default, so a double-click would open an editor on
  // the name as well as append it to the definition.
  variables_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  variables_->setUniformItemSizes(true);
  connect(variables_, &QListView::doubleClicked, this,
          [this](const QModelIndex& index) { AppendEntry(index.data().toString()); });
  operators_ = new QListWidget(this);
  operators_->setObjectName(QStringLiteral("operators"));
  connect(operators_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { AppendEntry(item->text()); });
  auto* variablesLabel = new QLabel(ToQt(txt::kVariables), this);
  variablesLabel->setBuddy(variables_);
  auto* operatorsLabel = new QLabel(ToQt(txt::kOperators), this);
  operatorsLabel->setBuddy(operators_);
  auto* lists = new QGridLayout;
  lists->addWidget(variablesLabel, 0, 0);
  lists->addWidget(operatorsLabel, 0, 1);
  lists->addWidget(variables_, 1, 0);
  lists->addWidget(operators_, 1, 1);
  lists->setColumnStretch(0, 3);
  lists->setColumnStretch(1, 2);

  // OK is no default button: Enter never closes the dialog.
  ok_ = new QPushButton(ToQt(gui_messages::kOkButton), this);
  ok_->setObjectName(QStringLiteral("ok"));
  cancel_ = new QPushButton(ToQt(gui_messages::kCancelButton), this);
  cancel_->setObjectName(QStringLiteral("cancel"));
  // Push buttons in a QDialog are auto-default unless told otherwise, and a focused auto-default
  // button clicks itself on Enter before keyPressEvent below sees the key. Both flags are
  // therefore cleared on both buttons.
  for (QPushButton* button : {ok_, cancel_}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  connect(ok_, &QPushButton::clicked, this, &AddNewVariableDialog::OnOk);
  connect(cancel_, &QPushButton::clicked, this, &AddNewVariableDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(definitionLabel);
  layout->addWidget(definition_);
  layout->addLayout(lists, 1);
  layout->addLayout(buttons);

  // Each call places its second widget right after its first, so the chain is built front to back,
  // and a new control has to be linked in at its place.
  setTabOrder(name_, label_);
  setTabOrder(label_, types_[0]);
  setTabOrder(types_[0], types_[1]);
  setTabOrder(types_[1], types_[2]);
  setTabOrder(types_[2], definition_);
  setTabOrder(definition_, variables_);
  setTabOrder(variables_, operators_);
  setTabOrder(operators_, ok_);
  setTabOrder(ok_, cancel_);
  resize(560, 480);
}

// Removes a wait note that is still up when the dialog goes. With none up `wait_` is null and the
// delete does nothing.
AddNewVariableDialog::~AddNewVariableDialog() { delete wait_; }

// The dialog lives on the stack and the history callback holds `document` by reference; both are
// fine because exec returns before this function does. The record is loaded ahead of exec, so the
// first show writes its values into the controls.
bool AddNewVariableDialog::Run(CDataset& dataset, CQvDoc& document, Prompter& prompter, QWidget* parent,
                               const AddedVariableRecord* record) {
  AddNewVariableDialog dialog(
      dataset, prompter,
      [&document](const AddedVariableRecord& r) { document.AddVariableHistory(r.name, r.label, r.type, r.source); },
      parent);
  if (record != nullptr) dialog.LoadFromRecord(*record);
  return dialog.exec() == QDialog::Accepted;
}

// Before the first show only the rules take the record, and showEvent writes it to the controls
// later. Once started, the controls are refreshed at once, replacing what the user had typed.
void AddNewVariableDialog::LoadFromRecord(const AddedVariableRecord& record) {
  rules_.LoadFromRecord(record);
  if (started_) WriteControls();
}

// A dialog can get several show events, for example when it is hidden and shown again. `started_`
// limits the filling to the first, as a second pass would append the operators again and write the
// rules' fields over newer typing.
void AddNewVariableDialog::showEvent(QShowEvent* event) {
  if (!started_) {
    // The dialog's start: the lists are filled, the reserve read and the type back at Float.
    started_ = true;
    QStringList names;
    for (const std::string& name : rules_.VariableNames()) names.push_back(ToQt(name));
    variableNames_->setStringList(names);
    for (std::string_view op : AddNewVariableRules::Operators()) operators_->addItem(ToQt(op));
    // Start comes before WriteControls, which displays the fields and the bytes left as the rules
    // hold them at that moment.
    rules_.Start();
    WriteControls();
    name_->setFocus();
  }
  QDialog::showEvent(event);
}

// Swallows Enter from both the main keys and the keypad, so QDialog never looks for a default
// button to click. In the definition the editor handles the key itself and starts a new line.
void AddNewVariableDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Builds a complete set of fields and replaces the rules' set with it. Anything that is to survive
// in the rules must therefore be copied here. With no type button checked the choice is Float.
void AddNewVariableDialog::ReadControls() {
  NewVariableFields fields;
  fields.name = FromQt(name_->text());
  fields.label = FromQt(label_->text());
  fields.definition = FromQt(definition_->toPlainText());
  fields.typeChoice = AddNewVariableRules::kFloat;
  for (int choice = 0; choice < 3; ++choice) {
    if (types_[static_cast<std::size_t>(choice)]->isChecked()) fields.typeChoice = choice;
  }
  rules_.SetFields(fields);
}

// Overwrites every input with the rules' values, so unsaved typing is lost unless ReadControls ran
// first. A type outside 0 to 2 leaves the radio buttons as they are. Setting the definition emits
// textChanged, so the length limit applies to text from the rules too.
void AddNewVariableDialog::WriteControls() {
  const NewVariableFields& f = rules_.Fields();
  name_->setText(ToQt(f.name));
  label_->setText(ToQt(f.label));
  definition_->setPlainText(ToQt(f.definition));
  definition_->moveCursor(QTextCursor::End);
  if (f.typeChoice >= 0 && f.typeChoice < 3) types_[static_cast<std::size_t>(f.typeChoice)]->setChecked(true);
  bytesLeft_->setText(QString::number(rules_.BytesLeft()));
}

// The controls are read first so that the entry is added to what the user has typed so far.
// Otherwise WriteControls would put back the older text held by the rules.
void AddNewVariableDialog::AppendEntry(const QString& entry) {
  ReadControls();
  rules_.AppendToDefinition(FromQt(entry));
  WriteControls();
}

// Only kAdded ends with Accepted, which is what makes Run return true; kNotAdded closes the dialog
// as a cancel does. When it stays open, the controls are rewritten to show whatever fields the
// rules now hold.
void AddNewVariableDialog::OnOk() {
  ReadControls();
  switch (rules_.OnOk()) {
    case AddNewVariableRules::Outcome::kStayOpen:
      WriteControls();
      return;
    case AddNewVariableRules::Outcome::kAdded:
      accept();
      return;
    case AddNewVariableRules::Outcome::kNotAdded:
      reject();
      return;
  }
}

// Repeated calls are harmless: turning the note on while it is up, or off while there is none,
// does nothing. Null in `wait_` means no note, so it must be reset after the delete.
void AddNewVariableDialog::SetWaiting(bool on) {
  if (on && wait_ == nullptr) {
    wait_ = new WaitDialog(this);
    // The note draws before the records are worked through; clicks wait until after.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  } else if (!on && wait_ != nullptr) {
    delete wait_;
    wait_ = nullptr;
  }
}

}  // namespace qv
