/*
 * Builds one tab of the metadata sheet and keeps no copy of the variable's values: edits are
 * passed to the rules object, and the format controls are redrawn from what it answers. The
 * description goes over on each change, the print format when its field loses the focus. A role
 * other than None goes over only through ExchangeRole, so the owner has to call that before it
 * commits. ShowFormatControls is the one path from rules to format widgets, which is why the
 * handlers that change mode, format or labels end with it. The rules and the database are held by
 * reference and must outlive the page.
 */
#include "ui/browser/VariablePropertiesPage.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <string_view>

#include "ui/browser/ValueLabelListBox.h"

namespace qv {

namespace {

// The size is passed along because a string_view need not end in a null character.
QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

VariablePropertiesPage::VariablePropertiesPage(VariablePropertiesPageRules& rules, CEADDatabase& database,
                                               QWidget* parent)
    : QWidget(parent), rules_(rules), database_(database) {
  setObjectName(QStringLiteral("variablePropertiesPage"));

  name_ = new QLabel(ToQt(rules_.Name()), this);
  name_->setObjectName(QStringLiteral("variableName"));
  name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  kind_ = new QLabel(ToQt(rules_.KindName()), this);
  kind_->setObjectName(QStringLiteral("variableKind"));
  description_ = new QLineEdit(ToQt(rules_.DescriptionText()), this);
  description_->setObjectName(QStringLiteral("variableDescription"));
  // Room for forty letters in the field's own font, so the minimum follows the font size.
  description_->setMinimumWidth(description_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40);
  auto* descriptionLabel = new QLabel(QStringLiteral("&Description:"), this);
  descriptionLabel->setBuddy(description_);

  auto* roleBox = new QGroupBox(QStringLiteral("Design Role"), this);
  roles_ = new QButtonGroup(this);
  auto* roleRow = new QHBoxLayout(roleBox);
  const char* roleNames[] = {"None", "Weight", "Cluster", "Strata"};
  // The loop index becomes the button's id, and ids are cast to and from DesignRole elsewhere, so
  // the order of the names must match the enum's values. With Cluster checked, for example,
  // checkedId() is 2 and ExchangeRole passes on the role whose value is 2.
  for (int role = 0; role < 4; ++role) {
    auto* button = new QRadioButton(QString::fromLatin1(roleNames[role]), roleBox);
    roles_->addButton(button, role);
    roleRow->addWidget(button);
  }
  roleRow->addStretch(1);
  roles_->button(static_cast<int>(rules_.ChosenRole()))->setChecked(true);

  display_ = new QRadioButton(QStringLiteral("Display"), this);
  labels_ = new QRadioButton(QStringLiteral("Labels"), this);
  // Needed only to make the two modes exclude each other; the page owns it as its parent, so no
  // member keeps it.
  auto* modes = new QButtonGroup(this);
  modes->addButton(display_);
  modes->addButton(labels_);
  printFormat_ = new QLineEdit(this);
  printFormat_->setObjectName(QStringLiteral("printFormat"));
  // Lets the page's eventFilter see the field's FocusOut.
  printFormat_->installEventFilter(this);
  formats_ = new QComboBox(this);
  formats_->setObjectName(QStringLiteral("formatCombo"));
  formats_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  formats_->setMinimumContentsLength(16);

  list_ = new ValueLabelListBox(this);
  list_->setObjectName(QStringLiteral("valueLabels"));
  list_->SetDatabase(&database_);
  editLabels_ = new QPushButton(ToQt(VariablePropertiesPageRules::kEditLabelsButton), this);
  // Push buttons in a QDialog are auto-default, so with the focus here this one would take Enter
  // from the sheet's default button.
  editLabels_->setAutoDefault(false);

  auto* formatRow = new QHBoxLayout;
  formatRow->addWidget(display_);
  formatRow->addWidget(labels_);
  // The edit and the combo take turns in one place.
  formatRow->addWidget(printFormat_, 1);
  formatRow->addWidget(formats_, 1);

  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Name:"), this), 0, 0);
  layout->addWidget(name_, 0, 1);
  layout->addWidget(new QLabel(QStringLiteral("Type:"), this), 1, 0);
  layout->addWidget(kind_, 1, 1);
  layout->addWidget(descriptionLabel, 2, 0);
  layout->addWidget(description_, 2, 1);
  layout->addWidget(roleBox, 3, 0, 1, 2);
  layout->addWidget(new QLabel(QStringLiteral("Format:"), this), 4, 0);
  layout->addLayout(formatRow, 4, 1);
  layout->addWidget(list_, 5, 0, 1, 2);
  layout->addWidget(editLabels_, 6, 1, Qt::AlignRight);
  layout->setColumnStretch(1, 1);
  layout->setRowStretch(5, 1);

  ShowFormatControls();

  // Connected after the field got its first text, so that filling does not count as an edit. Later
  // setText calls do, since textChanged does not tell code from typing.
  connect(description_, &QLineEdit::textChanged, this,
          [this](const QString& text) { rules_.DescriptionEdited(text.toStdString()); });
  // The signal is clicked, not toggled, so the setChecked calls in ShowFormatControls do not lead
  // back here.
  connect(display_, &QRadioButton::clicked, this, [this] {
    rules_.DisplayClicked();
    ShowFormatControls();
  });
  connect(labels_, &QRadioButton::clicked, this, [this] {
    rules_.LabelsClicked();
    ShowFormatControls();
  });
  // activated comes from a user's choice and not from setCurrentIndex, so rebuilding the combo
  // cannot call the rules again.
  connect(formats_, &QComboBox::activated, this, [this](int position) {
    rules_.FormatChosen(position);
    ShowFormatControls();
  });
  // "None" is read at once; the other roles when the page's data is exchanged.
  connect(roles_->button(static_cast<int>(DesignRole::kNone)), &QRadioButton::clicked, this,
          [this] { rules_.SetChosenRole(DesignRole::kNone); });
  connect(editLabels_, &QPushButton::clicked, this, &VariablePropertiesPage::OnEditLabels);
  connect(list_, &QListWidget::itemDoubleClicked, this, &VariablePropertiesPage::OnEditLabels);

  setTabOrder(description_, roles_->button(0));
}

// The cast holds because the group is given nothing but radio buttons, with the role values as
// ids.
QRadioButton* VariablePropertiesPage::RoleButton(DesignRole role) const {
  return static_cast<QRadioButton*>(roles_->button(static_cast<int>(role)));
}

void VariablePropertiesPage::ExchangeRole() {
  // The id is -1 when no button is checked, and the rules then keep the role they have.
  const int checked = roles_->checkedId();
  if (checked >= 0) rules_.SetChosenRole(static_cast<DesignRole>(checked));
}

void VariablePropertiesPage::ShowFormatControls() {
  const bool labelsMode = rules_.Mode() == VariablePropertiesPageRules::FormatMode::kLabels;
  // Qt ignores unchecking the checked button of an exclusive group; the switch is made by the call
  // that checks the other one. With both calls it works in either direction.
  display_->setChecked(!labelsMode);
  labels_->setChecked(labelsMode);
  printFormat_->setVisible(!labelsMode);
  formats_->setVisible(labelsMode);
  {
    // Clearing and refilling moves the current index several times; listeners are spared those
    // passing states until the block ends.
    const QSignalBlocker quiet(formats_);
    formats_->clear();
    // The rules speak of positions in this list, so the items must keep the order of Choices().
    // The format index, a separate number, travels as item data.
    for (const FormatChoice& choice : rules_.Choices()) formats_->addItem(ToQt(choice.text), choice.formatIndex);
    formats_->setCurrentIndex(rules_.SelectedPosition());
  }
  if (!labelsMode) printFormat_->setText(ToQt(rules_.PrintFormatText()));
  list_->ShowLines(rules_.Lines());
  list_->setEnabled(rules_.IsListEnabled());
}

// Reached from the button and from a double click on a label. An empty result means Cancel, and
// then neither the rules nor the controls are touched.
void VariablePropertiesPage::OnEditLabels() {
  if (!labelEditor_) {
    rules_.EditLabelsUnavailable();
    return;
  }
  if (const std::optional<int> position = labelEditor_(database_, formats_->currentIndex(), this)) {
    rules_.LabelsEdited(*position);
    ShowFormatControls();
  }
}

// Text the rules hand back replaces what was typed; no text means the entry stands. The event is
// passed on afterwards because the line edit needs its FocusOut too. Qt also sends one when the
// window is deactivated, so the same text may be put to the rules more than once.
bool VariablePropertiesPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == printFormat_ && event->type() == QEvent::FocusOut) {
    if (const std::optional<std::string> restore = rules_.PrintFormatLeft(printFormat_->text().toStdString())) {
      printFormat_->setText(ToQt(*restore));
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace qv
