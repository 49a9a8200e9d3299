/*
 * Builds a page of drop lists, name edits, radio buttons and a cut-score list, and keeps it in
 * step with a ModelSpecPageRules object. The constructor makes all the widgets first; Configure
 * then applies the launch record to them and fills them from the specification. From then on a
 * drop, a typed name or a deletion goes to the rules, and the list concerned is rebuilt from the
 * entries the rules hold. The title, the output channel and the Fay factor are read from their
 * widgets only when Submit runs.
 */
#include "ui/sheets/ModelSpecPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <optional>
#include <string>
#include <string_view>

#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "ui/rules/sheets/CutScoresRules.h"
#include "ui/rules/sheets/SheetTexts.h"
#include "ui/sheets/CutScoreDialog.h"
#include "ui/sheets/EnterEdit.h"
#include "ui/sheets/OutputChannelCombo.h"
#include "ui/sheets/VariableDropList.h"
#include "ui/shell/QtText.h"

namespace qv {

namespace {

namespace ctl = model_spec_control;
namespace txt = sheet_texts;
using Launch = ParamInputSpec;

// A caption the launch record replaces when it gives one.
QString CaptionText(const std::string& given, std::string_view standard) {
  return given.empty() ? ToQt(standard) : QString::fromStdString(given);
}

// The same word also carries the list's other flags, so the bit is masked out rather than the
// whole word compared.
bool Shown(std::uint32_t word) { return (word & Launch::kListShown) != 0; }

constexpr int kCutScoreLines = ModelSpecPageRules::kCutScoreSlots;

// A caption over a list and, for the lists that have one, the edit under it: one block
// that shows or hides as a whole.
QWidget* Block(QWidget* parent, std::initializer_list<QWidget*> parts) {
  // The parts become children of the block, so a list's parentWidget() is its block. Configure and
  // ShareSpareHeight rely on that to show, hide or test a list together with its caption and edit.
  auto* block = new QWidget(parent);
  auto* layout = new QVBoxLayout(block);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  for (QWidget* part : parts) {
    part->setParent(block);
    layout->addWidget(part);
  }
  return block;
}

}  // namespace

// The specification's database is dereferenced for the rules, so it must be set before the page is
// made. The channel set may be null; the output box is then left unfilled.
ModelSpecPage::ModelSpecPage(ModelSpec& spec, const ParamInputSpec& launch, Prompter& prompter,
                             OutputChannelSet* channels, QWidget* parent)
    : SheetPage(parent),
      spec_(spec),
      launch_(launch),
      prompter_(prompter),
      channels_(channels),
      rules_(spec, launch, *spec.GetDatabase(), prompter) {
  setObjectName(QStringLiteral("modelSpecificationPage"));
  // Configure reaches into the maps and widgets without null checks, so the controls have to be
  // built first.
  BuildControls();
  Configure();
}

ModelSpecPage::~ModelSpecPage() = default;

QString ModelSpecPage::PageTitle() const { return ToQt(txt::kModelSpecificationTitle); }

// Creates every control, whether or not the launch record shows it; Configure hides the unwanted
// ones afterwards. Hidden controls still exist, so the later code can use them unchecked.
void ModelSpecPage::BuildControls() {
  CEADDatabase* database = spec_.GetDatabase();
  // Made in the order a user reads the page, which is the order Tab goes through it.
  const auto makeList = [&](int id, const char* name) {
    auto* list = new VariableDropList(id, this);
    list->setObjectName(QString::fromLatin1(name));
    list->SetDatabase(database);
    lists_[id] = list;
    connect(list, &VariableDropList::ItemDropped, this, &ModelSpecPage::OnItemEntered);
    // The signal's third argument is dropped, since the control id and the row are enough for the
    // rules to find the entry.
    connect(list, &VariableDropList::EntryDeleted, this,
            [this](int controlId, int row, int) { OnEntryDeleted(controlId, row); });
    return list;
  };
  const auto makeCaption = [&](int id, const QString& text, QWidget* buddy) {
    auto* caption = new QLabel(text, this);
    caption->setBuddy(buddy);
    captions_[id] = caption;
    return caption;
  };
  const auto makeEdit = [&](int id, VariableDropList* list, const char* name) {
    auto* edit = new CEnterEdit(id, this);
    edit->setObjectName(QString::fromLatin1(name));
    // Without a target list CEnterEdit treats Enter as an ordinary key and emits no NameEntered.
    // The target is also how OnNameTyped gets from the edit's id to the list it must rebuild.
    edit->SetTargetList(list);
    edits_[id] = edit;
    connect(edit, &CEnterEdit::NameEntered, this, &ModelSpecPage::OnNameTyped);
    return edit;
  };
  const auto listBlock = [&](int listId, const QString& caption, const char* listName, int editId,
                             const char* editName) {
    VariableDropList* list = makeList(listId, listName);
    QLabel* label = makeCaption(listId, caption, list);
    // An edit id of 0 marks a list without an edit, as the four design lists are.
    if (editId == 0) return Block(this, {label, list});
    return Block(this, {label, list, makeEdit(editId, list, editName)});
  };

  // The variables, left.
  QWidget* dependent = listBlock(ctl::kDependentList, CaptionText(launch_.DependentCaption, txt::kDependentCaption),
                                 "dependentList", ctl::kDependentEdit, "dependentEdit");
  QWidget* independent =
      listBlock(ctl::kIndependentList, CaptionText(launch_.IndependentCaption, txt::kIndependentCaption),
                "independentList", ctl::kIndependentEdit, "independentEdit");
  QWidget* by = listBlock(ctl::kByList, CaptionText(launch_.ByCaption, txt::kByCaption), "byList", ctl::kByEdit, "byEdit");

  // The design, right.
  QWidget* strata = listBlock(ctl::kStrataList, ToQt(txt::kStrataCaption), "strataList", 0, nullptr);
  QWidget* cluster = listBlock(ctl::kClusterList, ToQt(txt::kClusterCaption), "clusterList", 0, nullptr);
  QWidget* weight = listBlock(ctl::kWeightList, ToQt(txt::kWeightCaption), "weightList", 0, nullptr);
  QWidget* replicate = listBlock(ctl::kReplicateList, ToQt(txt::kReplicateCaption), "replicateList", 0, nullptr);

  methodGroup_ = new QWidget(this);
  methodCaption_ = new QLabel(ToQt(txt::kReplicationMethod), methodGroup_);
  radios_ = new QButtonGroup(this);
  auto* radioRow = new QHBoxLayout;
  radioRow->setContentsMargins(0, 0, 0, 0);
  const std::string_view radioTexts[] = {txt::kJK2, txt::kJK1, txt::kBRR, txt::kFAY};
  // The ids 0 to 3 are cast to ModelSpecPageRules::Replication in OnReplicationChosen and Submit,
  // so the order of the texts has to match that enumeration.
  for (int i = 0; i < 4; ++i) {
    auto* radio = new QRadioButton(ToQt(radioTexts[i]), methodGroup_);
    radios_->addButton(radio, i);
    radioRow->addWidget(radio);
  }
  radioRow->addStretch(1);
  fayCaption_ = new QLabel(ToQt(txt::kFayFactor), methodGroup_);
  fayEdit_ = new QLineEdit(QStringLiteral("0"), methodGroup_);
  fayEdit_->setObjectName(QStringLiteral("fayFactorEdit"));
  fayEdit_->setMaximumWidth(fayEdit_->fontMetrics().horizontalAdvance(QStringLiteral("0.0000000000")) + 12);
  fayCaption_->setBuddy(fayEdit_);
  auto* fayRow = new QHBoxLayout;
  fayRow->setContentsMargins(0, 0, 0, 0);
  fayRow->addWidget(fayCaption_);
  fayRow->addWidget(fayEdit_);
  fayRow->addStretch(1);
  auto* methodLayout = new QVBoxLayout(methodGroup_);
  methodLayout->setContentsMargins(0, 0, 0, 0);
  methodLayout->setSpacing(2);
  methodLayout->addWidget(methodCaption_);
  methodLayout->addLayout(radioRow);
  methodLayout->addLayout(fayRow);
  // idClicked comes from a user's click and not from setChecked(), so the choice Configure makes
  // does not reach the handler. That is why Configure sets the visibility of the Fay factor
  // itself.
  connect(radios_, &QButtonGroup::idClicked, this, &ModelSpecPage::OnReplicationChosen);

  // The options and the title, below.
  useConstant_ = new QCheckBox(ToQt(txt::kUseConstant), this);
  useConstant_->setObjectName(QStringLiteral("useConstant"));
  changeStart_ = new QCheckBox(ToQt(txt::kChangeStartingValues), this);
  changeStart_->setObjectName(QStringLiteral("changeStartingValues"));
  cutList_ = new QListWidget(this);
  cutList_->setObjectName(QStringLiteral("cutScoreList"));
  // The lines are set in columns ("Cut %d  %12.6f"), which a fixed-width font keeps.
  cutList_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // With both scroll bars off, the minimum sizes below have to fit every slot and the widest line.
  // With a font 16 pixels high and a frame of 1, the seven lines need 7 * 18 + 2 + 4 = 132 pixels.
  cutList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  cutList_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const QFontMetrics cutMetrics(cutList_->font());
  // All seven slots show at least; a taller page gives the list more.
  cutList_->setMinimumHeight(kCutScoreLines * (cutMetrics.height() + 2) + 2 * cutList_->frameWidth() + 4);
  cutList_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  cutList_->setMinimumWidth(cutMetrics.horizontalAdvance(QStringLiteral("Cut 7  -1234567.123456")) + 16);
  QLabel* cutCaption = makeCaption(kCutScoreList, CaptionText(launch_.CutScoresCaption, txt::kCutScoresCaption), cutList_);
  // The item is not passed on: the double-click has already made its line current, and
  // OpenCutScoreDialog goes by currentRow().
  connect(cutList_, &QListWidget::itemDoubleClicked, this, [this] { OpenCutScoreDialog(); });

  title_ = new QLineEdit(this);
  title_->setObjectName(QStringLiteral("titleEdit"));
  // QLineEdit cuts off anything beyond this length, so Submit never hands the rules a longer
  // title.
  title_->setMaxLength(256);
  output_ = new OutputChannelCombo(this);

  // Two columns over the title and the output: the variables with the check boxes under
  // them left, the design with the cut scores under it right. Each column spends the
  // page's spare height on its lists of several entries (ShareSpareHeight), so the
  // controls under them follow them down.
  variablesColumn_ = new QWidget(this);
  variablesLayout_ = new QVBoxLayout(variablesColumn_);
  variablesLayout_->setContentsMargins(0, 0, 0, 0);
  // ShareSpareHeight sets the stretch of these blocks by position, so their order has to match the
  // ids it lists.
  for (QWidget* block : {dependent, independent, by}) {
    block->setParent(variablesColumn_);
    variablesLayout_->addWidget(block);
  }

  designColumn_ = new QWidget(this);
  designLayout_ = new QVBoxLayout(designColumn_);
  designLayout_->setContentsMargins(0, 0, 0, 0);
  // The method group comes last so that the four list blocks keep positions 0 to 3, the ones
  // ShareSpareHeight addresses. Its own stretch is left alone.
  for (QWidget* block : {strata, cluster, weight, replicate, methodGroup_}) {
    block->setParent(designColumn_);
    designLayout_->addWidget(block);
  }

  checksBlock_ = new QWidget(this);
  auto* checks = new QVBoxLayout(checksBlock_);
  checks->setContentsMargins(0, 0, 0, 0);
  useConstant_->setParent(checksBlock_);
  changeStart_->setParent(checksBlock_);
  checks->addWidget(useConstant_);
  checks->addWidget(changeStart_);
  cutBlock_ = Block(this, {cutCaption, cutList_});
  cutBlock_->setObjectName(QStringLiteral("cutScoreBlock"));

  // ShareSpareHeight addresses these items by number: 0 is the column of lists and 2 the spare
  // space, with the check boxes between them. An item inserted here would shift the numbers. The
  // right column is built the same way, with the cut scores as item 1.
  leftLayout_ = new QVBoxLayout;
  leftLayout_->setContentsMargins(0, 0, 0, 0);
  leftLayout_->addWidget(variablesColumn_);
  leftLayout_->addWidget(checksBlock_);
  leftLayout_->addStretch(0);
  rightLayout_ = new QVBoxLayout;
  rightLayout_->setContentsMargins(0, 0, 0, 0);
  rightLayout_->addWidget(designColumn_);
  rightLayout_->addWidget(cutBlock_);
  rightLayout_->addStretch(0);

  auto* bottom = new QFormLayout;
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  bottom->setHorizontalSpacing(8);
  bottom->addRow(ToQt(txt::kTitle), title_);
  auto* outputRow = new QHBoxLayout;
  outputRow->setContentsMargins(0, 0, 0, 0);
  outputRow->addWidget(output_);
  outputRow->addStretch(1);
  bottom->addRow(ToQt(txt::kOutputTo), outputRow);

  auto* grid = new QGridLayout(this);
  grid->setHorizontalSpacing(16);
  grid->addLayout(leftLayout_, 0, 0);
  grid->addLayout(rightLayout_, 0, 1);
  grid->addLayout(bottom, 1, 0, 1, 2);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  // The upper row takes all the spare height, so the title and output rows keep their natural
  // height at the bottom.
  grid->setRowStretch(0, 1);

  // The widgets were made in reading order, but the blocks moved them between parents:
  // Tab follows the reading order explicitly: down the left column, down the right one,
  // then the title and the output.
  QList<QWidget*> order;
  for (const int id : {ctl::kDependentList, ctl::kIndependentList, ctl::kByList}) {
    order << lists_[id];
    // The edits are keyed by their own ids, so the one that belongs to a list is found through its
    // target list and placed directly after it.
    for (const auto& [editId, edit] : edits_) {
      if (edit->TargetList() == lists_[id]) order << edit;
    }
  }
  order << useConstant_ << changeStart_;
  for (const int id : {ctl::kStrataList, ctl::kClusterList, ctl::kWeightList, ctl::kReplicateList}) order << lists_[id];
  for (QAbstractButton* radio : radios_->buttons()) order << radio;
  order << fayEdit_ << cutList_ << title_ << output_;
  // Each call links only two widgets, so the pairs must overlap to form one chain: A, B, C, D are
  // linked as A-B, B-C, C-D. The test i + 1 < size stops before a pair would run past the end.
  for (qsizetype i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
}

// Applies the launch record, then the specification. Lists must be registered and shown or hidden
// before ShareSpareHeight, which reads both, and the rules must be filled before the widgets are
// set from them.
void ModelSpecPage::Configure() {
  const Launch& l = launch_;
  // The lists' rules: what they take, how many entries and which kinds of dragged items.
  const auto registerTestList = [&](int id, std::uint32_t word) {
    lists_[id]->Register(static_cast<int>(word & Launch::kListSeveral),
                         static_cast<int>(word & (Launch::kListTestsAndSubtests | Launch::kListSubtests)),
                         static_cast<int>(word & (Launch::kListOneRequired | Launch::kListTwoRequired)),
                         Launch::KindFilter(word));
  };
  // These two lists take the kinds of dragged items their own launch word names; the lists
  // registered below take variables only.
  registerTestList(ctl::kDependentList, l.DependentList);
  registerTestList(ctl::kByList, l.ByList);
  lists_[ctl::kIndependentList]->Register(static_cast<int>(l.IndependentList & Launch::kListSeveral), 0,
                                          static_cast<int>(l.IndependentList & 0x180), Launch::kFilterVariables);
  // Strata and cluster share one launch word, so either both are required or neither is.
  for (const int id : {ctl::kStrataList, ctl::kClusterList}) {
    lists_[id]->Register(0, 0, static_cast<int>(l.DesignLists & Launch::kDesignRequired), Launch::kFilterVariables);
  }
  // The weight list serves the design and the replicates alike, so a required flag in either word
  // is enough. Its visibility below follows the same either-or.
  lists_[ctl::kWeightList]->Register(0, 0, static_cast<int>((l.ReplicateList | l.DesignLists) & Launch::kDesignRequired),
                                     Launch::kFilterVariables);
  lists_[ctl::kReplicateList]->Register(static_cast<int>(l.ReplicateList & Launch::kListSeveral), 0,
                                        static_cast<int>(l.ReplicateList & 0x180), Launch::kFilterVariables);

  // What shows: every control by its word.
  const auto showList = [&](int id, bool shown) { lists_[id]->parentWidget()->setVisible(shown); };
  showList(ctl::kDependentList, Shown(l.DependentList));
  showList(ctl::kIndependentList, Shown(l.IndependentList));
  showList(ctl::kByList, Shown(l.ByList));
  const bool design = Shown(l.DesignLists);
  const bool replicates = Shown(l.ReplicateList);
  showList(ctl::kStrataList, design);
  showList(ctl::kClusterList, design);
  showList(ctl::kWeightList, design || replicates);
  showList(ctl::kReplicateList, replicates);
  methodGroup_->setVisible(replicates);
  useConstant_->setVisible((l.ConstantOption & 0x1) != 0);
  changeStart_->setVisible((l.StartValuesButton & 0x1) != 0);
  cutBlock_->setVisible((l.CutScores & 0x1) != 0);
  // A column with nothing to show is hidden as a whole, so the layout sets no room aside for it.
  variablesColumn_->setVisible(Shown(l.DependentList) || Shown(l.IndependentList) || Shown(l.ByList));
  designColumn_->setVisible(design || replicates);
  // isHidden() reports what setVisible() asked for above. isVisible() would be false for every
  // control here, because the page itself is not on screen yet.
  checksBlock_->setVisible(!useConstant_->isHidden() || !changeStart_->isHidden());
  ShareSpareHeight();

  // What the lists hold when the page opens.
  rules_.FillFromSpecification();
  for (const auto& [id, list] : lists_) RefreshList(id);
  RefreshCutScores();
  if (channels_ != nullptr) output_->Fill(*channels_);
  // The rules must hold one of the four button ids here, since button() returns null for any
  // other.
  radios_->button(rules_.GetReplication())->setChecked(true);
  const bool fay = rules_.GetReplication() == ModelSpecPageRules::kFAY;
  fayCaption_->setVisible(fay);
  fayEdit_->setVisible(fay);
  useConstant_->setChecked(rules_.UseConstant());
  // The specification keeps no change-starting-values setting, so the box starts as the
  // page's member does, checked.
  changeStart_->setChecked(true);
  // ToggleUseConstant takes no value, so it is called only when the box and the rules disagree. If
  // the rules hold true and the box is cleared, false differs from true and the toggle is sent; if
  // the two already agree, nothing is. Connecting after setChecked() keeps the initial state from
  // reaching the handler at all.
  connect(useConstant_, &QCheckBox::toggled, this, [this](bool checked) {
    if (checked != rules_.UseConstant()) rules_.ToggleUseConstant();
  });
}

// Turns visibility and list capacity into layout stretch factors of 0 or 1, first for the blocks
// inside each column, then for the columns against the controls and spare space under them. It has
// to run again if either input changes.
void ModelSpecPage::ShareSpareHeight() {
  // A block stretches when its list is shown and takes several entries; a column whose
  // blocks do not stretch keeps its spare height below itself, under its last control.
  const auto stretches = [&](int listId) {
    // The ids passed in must be ones BuildControls made: the lookup would add a null entry for an
    // unknown id, and the next line dereferences it.
    VariableDropList* list = lists_[listId];
    return !list->parentWidget()->isHidden() && list->AllowsSeveral();
  };
  const auto share = [&](QVBoxLayout* column, std::initializer_list<int> listIds) {
    bool any = false;
    int index = 0;
    for (const int id : listIds) {
      const bool grows = stretches(id);
      // A hidden block still holds its position in the layout, so the index advances for each id,
      // shown or not.
      column->setStretch(index++, grows ? 1 : 0);
      any = any || grows;
    }
    return any;
  };
  // If the By list alone is shown and takes several entries, the three factors become 0, 0, 1 and
  // the result is true, so the left column gets 1 and its spare space 0.
  const bool variablesGrow = share(variablesLayout_, {ctl::kDependentList, ctl::kIndependentList, ctl::kByList});
  const bool designGrows =
      share(designLayout_, {ctl::kStrataList, ctl::kClusterList, ctl::kWeightList, ctl::kReplicateList});
  // The cut-score list grows whenever it is shown, whatever the lists above it do.
  const bool cutsGrow = !cutBlock_->isHidden();
  // Each column: its lists, the controls under them, the spare.
  leftLayout_->setStretch(0, variablesGrow ? 1 : 0);
  // The opposite of the factor for the lists: exactly one of the two is 1, so extra height has a
  // single taker and the check boxes stay right under the lists.
  leftLayout_->setStretch(2, variablesGrow ? 0 : 1);
  rightLayout_->setStretch(0, designGrows ? 1 : 0);
  // When both the design lists and the cut scores grow, the factors are 1, 1, 0 and they share the
  // height; when neither does, they are 0, 0, 1 and it all goes to the spare space.
  rightLayout_->setStretch(1, cutsGrow ? 1 : 0);
  rightLayout_->setStretch(2, designGrows || cutsGrow ? 0 : 1);
}

// Looked up with find, so an unknown id gives null and adds nothing to the map. Edit and Caption
// answer in the same way.
VariableDropList* ModelSpecPage::List(int controlId) const {
  const auto it = lists_.find(controlId);
  return it != lists_.end() ? it->second : nullptr;
}

CEnterEdit* ModelSpecPage::Edit(int controlId) const {
  const auto it = edits_.find(controlId);
  return it != edits_.end() ? it->second : nullptr;
}

// Captions are filed under the id of the list they head, the cut-score list included.
QLabel* ModelSpecPage::Caption(int controlId) const {
  const auto it = captions_.find(controlId);
  return it != captions_.end() ? it->second : nullptr;
}

// The cast holds because BuildControls puts nothing but radio buttons into the group.
QRadioButton* ModelSpecPage::ReplicationRadio(ModelSpecPageRules::Replication radio) const {
  return static_cast<QRadioButton*>(radios_->button(radio));
}

// The outcome of EnterName is not needed here, because a drop leaves no typed text to keep or
// clear. The list is rebuilt whether or not the name was taken, and the trimmed name is the one
// looked for.
void ModelSpecPage::OnItemEntered(int controlId, const QString& name) {
  rules_.EnterName(controlId, name.toStdString());
  // The list takes the focus and shows the new entry selected.
  if (VariableDropList* list = List(controlId)) list->setFocus(Qt::OtherFocusReason);
  RefreshList(controlId, name.trimmed());
}

// Runs while CEnterEdit is still handling the Enter key. Once this returns, the edit clears itself
// unless KeepTypedText was called in the meantime, so the decision has to be made before then. The
// id is the edit's, not the list's.
void ModelSpecPage::OnNameTyped(int controlId, const QString& text) {
  CEnterEdit* edit = Edit(controlId);
  if (edit == nullptr) return;
  const ModelSpecPageRules::EnterOutcome outcome = rules_.EnterName(controlId, text.toStdString());
  // A name the rules did not ask to clear stays for correction. Blank text is not kept: two spaces
  // trim to nothing, so the edit is emptied.
  if (!outcome.emptyEdit && !text.trimmed().isEmpty()) edit->KeepTypedText();
  // The focus stays in the edit, so the list shows no selection.
  RefreshList(edit->TargetList()->ControlId());
}

// The rules delete by row number, which holds only while the list shows the entries in the rules'
// order. Rebuilding straight afterwards keeps the two aligned for the next deletion.
void ModelSpecPage::OnEntryDeleted(int controlId, int row) {
  rules_.DeleteEntry(controlId, row);
  RefreshList(controlId);
}

// Hiding the Fay factor leaves its text alone, so switching to another method and back finds it as
// typed.
void ModelSpecPage::OnReplicationChosen(int radio) {
  rules_.SetReplication(static_cast<ModelSpecPageRules::Replication>(radio));
  const bool fay = radio == ModelSpecPageRules::kFAY;
  fayCaption_->setVisible(fay);
  fayEdit_->setVisible(fay);
}

// Rebuilds the list from the rules' entries, not from its own lines. An id without a list changes
// no list but still refreshes the cut scores.
void ModelSpecPage::RefreshList(int listId, const QString& select) {
  if (VariableDropList* list = List(listId)) list->ShowEntries(rules_.Entries(listId), select);
  // Entries of tests and subtests fill the cut scores, and deleting them empties them.
  RefreshCutScores();
}

void ModelSpecPage::RefreshCutScores() {
  // Holds back the list's own signals during the rebuild and releases them on return. The model
  // behind the list is a separate object, so the display still updates.
  const QSignalBlocker quiet(cutList_);
  // Clearing also drops the current row, so OpenCutScoreDialog reads the row before it refreshes.
  cutList_->clear();
  for (const std::string& line : rules_.CutScoreLines()) cutList_->addItem(QString::fromStdString(line));
}

void ModelSpecPage::OpenCutScoreDialog() {
  std::optional<CutScoresRules> cut =
      CutScoresRules::Open(spec_.CutPoints, rules_.CutScoreLines(), cutList_->currentRow(), prompter_);
  // No dialog opens in this case, so the cut scores are not marked as edited and the list stays as
  // it is.
  if (!cut) return;
  {
    // The dialog keeps a reference to the rules in cut, so it is closed off in a scope of its own
    // and destroyed first. The result of exec() is not needed, since accept and reject have
    // already told those rules.
    CutScoreDialog dialog(*cut, this);
    dialog.exec();
  }
  // Whichever button closed it, the cut scores are the user's from now on.
  rules_.CutScoreEdited();
  RefreshCutScores();
}

// Passes on the fields the rules have not been following, then lets the rules submit. An
// unreadable Fay factor returns false before that last step; the title, channel and method are
// already set by then, and the next attempt simply sets them again.
bool ModelSpecPage::Submit() {
  rules_.SetTitle(title_->text().toStdString());
  rules_.SetSelectedChannel(output_->GetSelectedId());
  const int radio = radios_->checkedId();
  // checkedId() is -1 when no radio button is checked; the first button's id, 0, then stands in,
  // so a negative number is never cast.
  rules_.SetReplication(static_cast<ModelSpecPageRules::Replication>(radio < 0 ? 0 : radio));
  if (!rules_.ReadFayFactorField(fayEdit_->text().toStdString())) {
    fayEdit_->selectAll();
    fayEdit_->setFocus();
    return false;
  }
  // The result is held until after the refresh, because the list has to be redrawn on a refusal as
  // well as on success.
  const bool done = rules_.Submit();
  // A refusal for missing cut scores sets the seven slots back.
  RefreshCutScores();
  return done;
}

}  // namespace qv
