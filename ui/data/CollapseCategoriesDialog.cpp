/*
 * Lets the user give each category of a variable a new code and choose how the result is stored.
 * The table keeps no data of its own: CategoryModel reads each cell from the rules and sends edits
 * back to them, so view and rules cannot drift apart. On OK the names and check boxes go to the
 * rules, which return a finished choice or nothing. The dialog closes with Accepted only when
 * there is a choice, and Ask hands it to the caller.
 */
#include "ui/data/CollapseCategoriesDialog.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/rules/data/TransformTexts.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace txt = transform_texts;

// The categories as the list shows them: the rules' rows, with the "New Code" column
// editable. An edit goes to the rules, which take it or say why not; the row then shows
// the code the rules hold either way.
class CollapseCategoriesDialog::CategoryModel : public QAbstractTableModel {
 public:
  // The model keeps a reference, so the rules must outlive it. The dialog declares `rules_` before
  // `model_`, which builds the rules first and destroys them last; keep that order.
  explicit CategoryModel(CollapseCategoriesRules& rules) : rules_(rules) {}

  // A valid parent means a cell is being asked for children. A flat table has none, hence 0 rows
  // and 0 columns.
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rules_.RowCount(); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return ToQt(rules_.Text(index.row(), index.column()));
    if (role == Qt::EditRole) {
      // The editor starts from the code without its padding.
      return ToQt(rules_.Text(index.row(), index.column())).trimmed();
    }
    return {};
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The titles are picked by position, so their order must match the column numbers that the
    // rules' Text expects.
    const std::string_view titles[] = {txt::kNewCodeColumn, txt::kOldCodeColumn, txt::kDescriptionColumn};
    return section >= 0 && section < 3 ? ToQt(titles[section]) : QVariant();
  }

  // Only the new code column gets the editable flag; without it the view refuses to open an editor
  // there, even when edit is called directly.
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == CollapseCategoriesRules::kNewCodeColumn) f |= Qt::ItemIsEditable;
    return f;
  }

  // The return value tells whether the rules took the code. The change signal goes out in both
  // cases, so after a refusal the view reads the cell again and shows the code still in force.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || role != Qt::EditRole || index.column() != CollapseCategoriesRules::kNewCodeColumn) {
      return false;
    }
    const bool taken = rules_.EditCode(index.row(), value.toString().toStdString());
    emit dataChanged(index, index);
    return taken;
  }

 private:
  CollapseCategoriesRules& rules_;
};

CollapseCategoriesDialog::CollapseCategoriesDialog(const CollapseRequest& request, Prompter& prompter,
                                                   QWidget* parent)
    : QDialog(parent), rules_(request, prompter), model_(std::make_unique<CategoryModel>(rules_)) {
  setWindowTitle(ToQt(txt::kCollapseCaption));
  setObjectName(QStringLiteral("collapseCategoriesDialog"));
  title_ = new QLabel(ToQt(rules_.Title()), this);
  title_->setObjectName(QStringLiteral("collapseTitle"));
  modify_ = new QCheckBox(ToQt(txt::kModifyExisting), this);
  nameCaption_ = new QLabel(ToQt(txt::kNewVariableName), this);
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("newNameField"));
  name_->setMaxLength(CollapseCategoriesRules::kMaxName);
  nameCaption_->setBuddy(name_);
  labelCaption_ = new QLabel(ToQt(txt::kNewVariableLabel), this);
  label_ = new QLineEdit(ToQt(rules_.DefaultLabel()), this);
  label_->setObjectName(QStringLiteral("newLabelField"));
  label_->setMaxLength(CollapseCategoriesRules::kMaxLabel);
  labelCaption_->setBuddy(label_);
  autoLabels_ = new QCheckBox(ToQt(txt::kAutoGenerateLabels), this);
  autoLabels_->setChecked(true);
  connect(modify_, &QCheckBox::toggled, this, [this](bool on) {
    // The casts give the list one element type, as labels and line edits mixed would not compile
    // in a braced list. Hiding does not clear the fields, so their text is back when the box is
    // unchecked.
    for (QWidget* w : {static_cast<QWidget*>(nameCaption_), static_cast<QWidget*>(name_),
                       static_cast<QWidget*>(labelCaption_), static_cast<QWidget*>(label_)}) {
      w->setVisible(!on);
    }
  });

  list_ = new QTableView(this);
  list_->setObjectName(QStringLiteral("categoryList"));
  // The model must be set before the column widths below: until then the header has no sections,
  // and the widths would be lost.
  list_->setModel(model_.get());
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->verticalHeader()->hide();
  list_->setShowGrid(false);
  list_->setColumnWidth(0, 90);
  list_->setColumnWidth(1, 90);
  list_->setColumnWidth(2, 300);
  list_->horizontalHeader()->setStretchLastSection(true);
  // The mouse triggers are left out because clicks are handled by `editRow`, which opens the new
  // code even when another column was clicked. The keyboard triggers act on the current cell.
  list_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  // A click or double-click anywhere on a row edits the row's new code.
  const auto editRow = [this](const QModelIndex& index) {
    if (index.isValid()) list_->edit(model_->index(index.row(), CollapseCategoriesRules::kNewCodeColumn));
  };
  connect(list_, &QTableView::clicked, this, editRow);
  connect(list_, &QTableView::doubleClicked, this, editRow);
  // The three column widths plus 24 spare pixels make 504, so the columns fit without scrolling
  // sideways.
  list_->setMinimumSize(90 + 90 + 300 + 24, 220);

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(ToQt(txt::kOk), QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(ToQt(txt::kCancel), QDialogButtonBox::RejectRole);
  ok_->setDefault(true);
  // This connects to the overriding accept below, so OK and Enter both pass through the rules'
  // check before the dialog can close.
  connect(buttons, &QDialogButtonBox::accepted, this, &CollapseCategoriesDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* fields = new QGridLayout;
  fields->addWidget(modify_, 0, 0, 1, 2);
  fields->addWidget(nameCaption_, 1, 0);
  fields->addWidget(name_, 1, 1);
  fields->addWidget(labelCaption_, 2, 0);
  fields->addWidget(label_, 2, 1);
  fields->addWidget(autoLabels_, 3, 0, 1, 2);
  fields->setColumnStretch(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title_);
  layout->addLayout(fields);
  layout->addWidget(list_, 1);
  layout->addWidget(buttons);

  setTabOrder(modify_, name_);
  setTabOrder(name_, label_);
  setTabOrder(label_, autoLabels_);
  setTabOrder(autoLabels_, list_);
  setTabOrder(list_, ok_);
  setTabOrder(ok_, cancel_);
  name_->setFocus();
}

// `model_` is a member and is destroyed right after this body, while `list_` is a child widget
// that the QWidget destructor deletes later. In between, the view would be left with a model that
// is gone.
CollapseCategoriesDialog::~CollapseCategoriesDialog() {
  // The view lets go of the model before the model goes.
  list_->setModel(nullptr);
}

// `choice_` is replaced at each attempt, so a refused OK leaves it empty and the dialog open for
// correction. Name and label are passed even while hidden, together with the modify flag that
// tells the rules which case applies.
void CollapseCategoriesDialog::accept() {
  choice_ = rules_.Ok(name_->text().toStdString(), label_->text().toStdString(), modify_->isChecked(),
                      autoLabels_->isChecked());
  if (!choice_) return;
  QDialog::accept();
}

// The choice is returned by value, so it outlives the local dialog.
std::optional<CollapseChoice> CollapseCategoriesDialog::Ask(const CollapseRequest& request, Prompter& prompter,
                                                            QWidget* parent) {
  CollapseCategoriesDialog dialog(request, prompter, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choice();
}

}  // namespace qv
