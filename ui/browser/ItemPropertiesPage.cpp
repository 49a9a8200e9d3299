/*
 * Builds a grid of two combos and the parameter edits and keeps it in step with the rules object.
 * User changes go to rules_; after a combo choice or a step edit, ShowRules copies the rules'
 * state back into the widgets, while the other parameter edits only pass their text on. Writing
 * back happens under signal blockers, so it is not taken for a new edit. The rules are held by
 * reference and must outlive the page.
 */
#include "ui/browser/ItemPropertiesPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <string_view>

namespace qv {

namespace {

// The length is passed because a string_view need not end in a null character.
QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

ItemPropertiesPage::ItemPropertiesPage(ItemPropertiesRules& rules, QWidget* parent) : QWidget(parent), rules_(rules) {
  setObjectName(QStringLiteral("itemPropertiesPage"));

  tests_ = new QComboBox(this);
  tests_->setObjectName(QStringLiteral("testCombo"));
  tests_->setMinimumContentsLength(20);
  subtests_ = new QComboBox(this);
  subtests_->setObjectName(QStringLiteral("subtestCombo"));
  subtests_->setMinimumContentsLength(20);
  auto* testLabel = new QLabel(QStringLiteral("&Test"), this);
  testLabel->setBuddy(tests_);
  auto* subtestLabel = new QLabel(QStringLiteral("&Subtest"), this);
  subtestLabel->setBuddy(subtests_);

  // The edits hold numbers printed with six decimals, "-99.000000" the widest that
  // opening a page writes.
  const int editWidth = fontMetrics().horizontalAdvance(QStringLiteral("-000.0000000")) + 12;
  // Returns the edit and hands its label back through the reference, so one call fills the
  // matching slots of two arrays.
  const auto makeEdit = [&](const QString& name, QLabel*& label, const QString& objectName) {
    label = new QLabel(name, this);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(objectName);
    edit->setMinimumWidth(editWidth);
    label->setBuddy(edit);
    return edit;
  };
  // The order must match the Field enum, because the index f is cast to Field throughout.
  const char* fieldNames[] = {"IPA", "IPB", "IPC", "Scale"};
  for (int f = 0; f < ItemPropertiesRules::kFieldCount; ++f) {
    const QString name = QString::fromLatin1(fieldNames[f]);
    edits_[static_cast<std::size_t>(f)] =
        makeEdit(name, labels_[static_cast<std::size_t>(f)], QStringLiteral("param") + name);
  }
  for (int k = 1; k <= ItemPropertiesRules::kStepCount; ++k) {
    const QString name = QStringLiteral("IPD%1").arg(k);
    stepEdits_[static_cast<std::size_t>(k - 1)] = makeEdit(name, stepLabels_[static_cast<std::size_t>(k - 1)], name);
  }

  // Test and subtest on top; then the model's parameters two to a row: IPA and IPB, IPC
  // and Scale, then the steps in pairs.
  auto* layout = new QGridLayout(this);
  layout->addWidget(testLabel, 0, 0);
  layout->addWidget(tests_, 0, 1, 1, 3);
  layout->addWidget(subtestLabel, 1, 0);
  layout->addWidget(subtests_, 1, 1, 1, 3);
  for (int f = 0; f < ItemPropertiesRules::kFieldCount; ++f) {
    // Scale, f = 3, gets row 3 with its label in column 2 and its edit in column 3.
    const int row = 2 + f / 2;
    const int column = (f % 2) * 2;
    layout->addWidget(labels_[static_cast<std::size_t>(f)], row, column);
    layout->addWidget(edits_[static_cast<std::size_t>(f)], row, column + 1);
  }
  for (int k = 1; k <= ItemPropertiesRules::kStepCount; ++k) {
    // Steps start at row 4, below the two parameter rows; k = 10 lands in row 8, label column 2.
    const int row = 4 + (k - 1) / 2;
    const int column = ((k - 1) % 2) * 2;
    layout->addWidget(stepLabels_[static_cast<std::size_t>(k - 1)], row, column);
    layout->addWidget(stepEdits_[static_cast<std::size_t>(k - 1)], row, column + 1);
  }
  layout->setColumnStretch(1, 1);
  layout->setColumnStretch(3, 1);
  // The first row below the steps, row 9 for ten steps, takes the spare height and keeps the
  // others together at the top.
  layout->setRowStretch(4 + ItemPropertiesRules::kStepCount / 2, 1);

  // Only the model's parameters show; a graded item has neither IPC nor Scale.
  for (int f = 0; f < ItemPropertiesRules::kFieldCount; ++f) {
    // Visibility is set only here, once; ShowRules still writes texts into hidden edits.
    const bool shown = rules_.Shows(static_cast<Field>(f));
    labels_[static_cast<std::size_t>(f)]->setVisible(shown);
    edits_[static_cast<std::size_t>(f)]->setVisible(shown);
  }
  for (int k = 1; k <= ItemPropertiesRules::kStepCount; ++k) {
    stepLabels_[static_cast<std::size_t>(k - 1)]->setVisible(rules_.ShowsSteps());
    stepEdits_[static_cast<std::size_t>(k - 1)]->setVisible(rules_.ShowsSteps());
  }
  ShowRules();

  // The activated signal comes only from a user's choice, not from setCurrentIndex, so the refresh
  // cannot trigger it again. The refresh also reloads the subtest combo from the rules.
  connect(tests_, &QComboBox::activated, this, [this](int position) {
    rules_.TestChosen(position);
    ShowRules();
  });
  connect(subtests_, &QComboBox::activated, this, [this](int position) {
    rules_.SubtestChosen(position);
    ShowRules();
  });
  for (int f = 0; f < ItemPropertiesRules::kFieldCount; ++f) {
    // No refresh follows, so the typed text stays as it is.
    connect(edits_[static_cast<std::size_t>(f)], &QLineEdit::textChanged, this, [this, f](const QString& text) {
      rules_.ParameterEdited(static_cast<Field>(f), text.toStdString());
    });
  }
  for (int k = 1; k <= ItemPropertiesRules::kStepCount; ++k) {
    // The rules may change the text just typed, so the refresh can rewrite this very edit from
    // inside its own signal.
    connect(stepEdits_[static_cast<std::size_t>(k - 1)], &QLineEdit::textChanged, this, [this, k](const QString& text) {
      rules_.StepEdited(k, text.toStdString());
      ShowRules();
    });
  }
}

void ItemPropertiesPage::ShowChoices(QComboBox& combo, const std::vector<ItemPropertiesRules::Choice>& choices,
                                     int selected) {
  const QSignalBlocker quiet(&combo);
  combo.clear();
  for (const ItemPropertiesRules::Choice& choice : choices) combo.addItem(ToQt(choice.text), choice.id);
  // Adding to an empty combo makes its first entry current, so the selection is always set
  // explicitly; -1 selects none.
  combo.setCurrentIndex(selected);
}

void ItemPropertiesPage::ShowRules() {
  ShowChoices(*tests_, rules_.Tests(), rules_.SelectedTest());
  ShowChoices(*subtests_, rules_.Subtests(), rules_.SelectedSubtest());
  for (int f = 0; f < ItemPropertiesRules::kFieldCount; ++f) {
    QLineEdit* edit = edits_[static_cast<std::size_t>(f)];
    const QString text = ToQt(rules_.Text(static_cast<Field>(f)));
    if (edit->text() != text) {
      const QSignalBlocker quiet(edit);
      edit->setText(text);
    }
  }
  for (int k = 1; k <= ItemPropertiesRules::kStepCount; ++k) {
    QLineEdit* edit = stepEdits_[static_cast<std::size_t>(k - 1)];
    const QString text = ToQt(rules_.StepText(k));
    if (edit->text() != text) {
      // Without the blocker, setText would emit textChanged, pass the rules' own text back as an
      // edit and enter ShowRules again.
      const QSignalBlocker quiet(edit);
      edit->setText(text);
    }
  }
  // Zero or less asks for no focus change; k counts from 1, so 3 focuses stepEdits_[2].
  if (const int k = rules_.TakeFocusRequest(); k > 0) StepEdit(k)->setFocus();
}

}  // namespace qv
