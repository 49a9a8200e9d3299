#include "ui/sheets/OptionsPage.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>
#include <QTreeView>
#include <string>
#include <vector>

#include "estimation/spec/ModelSpec.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/sheets/OptionDelegates.h"

namespace qv {
namespace {

// One option of each kind:
//   0 real 0.5 in [0, 1]                           "Proportion trimmed"
//   1 integer 12 in [0, 20]                        "Quadrature points"
//   2 choice "Median" of Mean, Median, Trimmed mean "Centre line"
//   3 text "Scores"                                "Graph title"
//   4 yes/no Yes                                   "Show a graph"
enum Row : int { kReal, kInteger, kChoice, kText, kYesNo, kRowCount };

const std::string kRealRange = "You must enter a number between 0 and 1";
const std::string kIntegerRange = "You must enter an integer between 0 and 20";

// The page alone in a window of its own, active, over the five options.
struct Page {
  ModelSpec spec{nullptr};
  test::ShellPrompter prompter;
  CDlgOptionsPage page{prompter};

  Page() {
    spec.SetOptionCount(kRowCount);
    spec.SetRealOption(kReal, 0.5, "Proportion trimmed", 0.0, 1.0);
    spec.SetIntOption(kInteger, 12, "Quadrature points", 0, 20);
    spec.SetIntOption(kChoice, 0, "Centre line", 0, 0);
    spec.SetOptionChoices(kChoice, {"Mean", "Median", "Trimmed mean"});
    spec.GetOption(kChoice).SetInt(1);
    spec.SetTextOption(kText, "Scores", "Graph title");
    spec.SetYesNoOption(kYesNo, true, "Show a graph");
    page.SetModelSpec(&spec);
    page.resize(420, 260);
    page.show();
    page.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&page));
  }

  QTreeView& List() { return *page.List(); }
  QModelIndex Index(int row, int column) { return List().model()->index(row, column); }
  QRect Cell(int row, int column) { return List().visualRect(Index(row, column)); }
  std::string Shown(int row, int column = 0) { return Index(row, column).data().toString().toStdString(); }
  std::vector<std::string> ShownValues() {
    std::vector<std::string> values;
    for (int row = 0; row < List().model()->rowCount(); ++row) values.push_back(Shown(row));
    return values;
  }
  // What the options hold, as the list shows them.
  std::vector<std::string> StoredValues() {
    std::vector<std::string> values;
    for (int row = 0; row < spec.GetOptionCount(); ++row) values.push_back(spec.GetOption(row).GetText());
    return values;
  }
  // A point of the list's viewport below the last row, inside the value column.
  QPoint BelowTheRows() {
    const QRect last = Cell(kRowCount - 1, 0);
    const QPoint below(last.center().x(), last.bottom() + last.height());
    EXPECT_TRUE(List().viewport()->rect().contains(below));
    return below;
  }
  void ClickList(const QPoint& at) { QTest::mouseClick(List().viewport(), Qt::LeftButton, Qt::NoModifier, at); }
  void ClickCell(int row, int column) { ClickList(Cell(row, column).center()); }

  // The editor open over a value, or null.
  QWidget* OpenEditor() {
    for (int row = 0; row < List().model()->rowCount(); ++row) {
      if (QWidget* editor = List().indexWidget(Index(row, 0))) return editor;
    }
    return nullptr;
  }
  template <typename W>
  W& OpenOn(int row) {
    ClickCell(row, 0);
    auto* editor = qobject_cast<W*>(OpenEditor());
    EXPECT_NE(editor, nullptr) << "no editor opened on row " << row;
    if (editor == nullptr) throw std::runtime_error("no editor");
    return *editor;
  }
  // Whether an edit is under way: an editor over a cell, or a delegate still in an edit.
  bool Editing() {
    using Editor = OptionsPageRules::Editor;
    for (Editor kind : {Editor::kRealEdit, Editor::kIntegerEdit, Editor::kTextEdit, Editor::kChoiceCombo,
                        Editor::kYesNoCombo}) {
      if (page.DelegateFor(kind)->OpenEditor() != nullptr) return true;
    }
    return OpenEditor() != nullptr;
  }
};

// How a test ends an open edit.
enum class Ending { kEnter, kEscape, kClickDescription, kClickOtherValue, kClickBelowTheRows, kClickHeader, kOtherWindow };

const char* Name(Ending ending) {
  switch (ending) {
    case Ending::kEnter: return "Enter";
    case Ending::kEscape: return "Escape";
    case Ending::kClickDescription: return "click on the description";
    case Ending::kClickOtherValue: return "click on another value";
    case Ending::kClickBelowTheRows: return "click below the rows";
    case Ending::kClickHeader: return "click on the header";
    case Ending::kOtherWindow: return "another window takes the focus";
  }
  return "?";
}

void End(Page& p, QWidget& editor, int row, Ending ending) {
  switch (ending) {
    case Ending::kEnter: QTest::keyClick(&editor, Qt::Key_Return); break;
    case Ending::kEscape: QTest::keyClick(&editor, Qt::Key_Escape); break;
    case Ending::kClickDescription: p.ClickCell(row, 1); break;
    case Ending::kClickOtherValue: p.ClickCell(row == kReal ? kText : kReal, 0); break;
    case Ending::kClickBelowTheRows: p.ClickList(p.BelowTheRows()); break;
    case Ending::kClickHeader: {
      QHeaderView* header = p.List().header();
      QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                        QPoint(header->sectionViewportPosition(1) + 20, header->height() / 2));
      break;
    }
    case Ending::kOtherWindow: {
      QWidget other;
      other.setGeometry(p.page.frameGeometry().right() + 20, 0, 120, 80);
      other.show();
      other.activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
      break;
    }
  }
  // A combo ends on a change only once its list has closed.
  test::SpinUntil([&] { return !p.Editing(); }, 2000);
}

TEST(OptionsPage, ShowsTheOptionsInAValueAndADescriptionColumn) {
  Page p;
  EXPECT_EQ(p.page.PageTitle().toStdString(), "Other Model Options");
  EXPECT_EQ(p.page.HelpIdWhileActive(), 7011);

  const QAbstractItemModel& model = *p.List().model();
  ASSERT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString().toStdString(), "Value");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString().toStdString(), "Description");
  EXPECT_EQ(p.List().columnWidth(0), 80);
  EXPECT_EQ(p.List().columnWidth(1), 256);
  EXPECT_EQ(p.List().header()->defaultAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  EXPECT_FALSE(p.List().isSortingEnabled());
  EXPECT_FALSE(p.List().header()->sectionsClickable());

  // A real as "%f", a choice by its label, an integer as "%d", a text as is, yes/no.
  const std::vector<std::string> values = {"0.500000", "12", "Median", "Scores", "Yes"};
  const std::vector<std::string> descriptions = {"Proportion trimmed", "Quadrature points", "Centre line",
                                                 "Graph title", "Show a graph"};
  ASSERT_EQ(model.rowCount(), kRowCount);
  EXPECT_EQ(p.ShownValues(), values);
  for (int row = 0; row < kRowCount; ++row) EXPECT_EQ(p.Shown(row, 1), descriptions[static_cast<std::size_t>(row)]);
}

TEST(OptionsPage, OnlyAClickOnAValueOpensItsEditorExactlyOverTheCell) {
  struct Case {
    int row;
    int column;
    bool below;           // the click lands below the last row instead
    const char* editor;   // "edit", "combo" or nothing
    const char* start;    // an edit's start text, all selected
  };
  const Case cases[] = {
      {kReal, 0, false, "edit", "0.500000"},
      {kInteger, 0, false, "edit", "12"},
      {kText, 0, false, "edit", "Scores"},
      {kChoice, 0, false, "combo", nullptr},
      {kYesNo, 0, false, "combo", nullptr},
      {kReal, 1, false, nullptr, nullptr},
      {kYesNo, 1, false, nullptr, nullptr},
      {0, 0, true, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column << (c.below ? " below" : ""));
    Page p;
    if (c.below) {
      p.ClickList(p.BelowTheRows());
    } else {
      p.ClickCell(c.row, c.column);
    }
    QWidget* editor = p.OpenEditor();
    if (c.editor == nullptr) {
      EXPECT_EQ(editor, nullptr);
      EXPECT_FALSE(p.Editing());
      EXPECT_EQ(p.ShownValues(), p.StoredValues());
      continue;
    }
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(p.List().indexWidget(p.Index(c.row, 0)), editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(editor->geometry(), p.Cell(c.row, 0));
    if (std::string(c.editor) == "edit") {
      auto* edit = qobject_cast<QLineEdit*>(editor);
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->text().toStdString(), c.start);
      EXPECT_EQ(edit->selectedText().toStdString(), c.start);
    } else {
      EXPECT_NE(qobject_cast<QComboBox*>(editor), nullptr);
    }
    EXPECT_TRUE(p.prompter.messages.empty());
  }
}

// Every way an edit ends checks the entry and stores an accepted one; a refused one shows
// the range and leaves the option and the list as they were. The click that ends an edit
// opens no other editor.
TEST(OptionsPage, AnEditEndsOnEnterEscapeOrAClickOutsideAndIsCheckedEveryWay) {
  struct Case {
    int row;
    const char* typed;
    Ending ending;
    const char* shown;     // the value shown (and stored) afterwards
    std::string message;   // empty: none
  };
  const Case cases[] = {
      {kReal, "1.5", Ending::kEnter, "0.500000", kRealRange},
      {kReal, "0.25 ", Ending::kEnter, "0.250000", ""},
      {kReal, "0.75", Ending::kEscape, "0.750000", ""},
      {kReal, "2", Ending::kEscape, "0.500000", kRealRange},
      {kReal, "0.3", Ending::kClickDescription, "0.300000", ""},
      {kReal, "0.125", Ending::kOtherWindow, "0.125000", ""},
      {kInteger, "3a", Ending::kEnter, "12", kIntegerRange},
      {kInteger, "", Ending::kEnter, "12", kIntegerRange},
      {kInteger, "0 ", Ending::kEnter, "12", kIntegerRange},
      {kInteger, "0", Ending::kEnter, "0", ""},
      {kInteger, "7", Ending::kEscape, "7", ""},
      {kInteger, "21", Ending::kClickBelowTheRows, "12", kIntegerRange},
      {kInteger, "20", Ending::kClickOtherValue, "20", ""},
      {kText, " Reading scores ", Ending::kEnter, " Reading scores ", ""},
      {kText, "Reading", Ending::kEscape, "Reading", ""},
      {kText, "", Ending::kClickHeader, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " \"" << c.typed << "\" " << Name(c.ending));
    Page p;
    auto& edit = p.OpenOn<QLineEdit>(c.row);
    QTest::keyClick(&edit, Qt::Key_Delete);
    QTest::keyClicks(&edit, c.typed);
    ASSERT_EQ(edit.text().toStdString(), c.typed);
    End(p, edit, c.row, c.ending);

    EXPECT_FALSE(p.Editing());
    EXPECT_EQ(p.OpenEditor(), nullptr);
    EXPECT_EQ(p.spec.GetOption(c.row).GetText(), c.shown);
    EXPECT_EQ(p.Shown(c.row), c.shown);
    EXPECT_EQ(p.ShownValues(), p.StoredValues());
    const std::vector<std::string> messages =
        c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message};
    EXPECT_EQ(p.prompter.messages, messages);
  }
}

TEST(OptionsPage, AfterEveryEditTheListShowsTheSpecificationAgain) {
  Page p;
  // Options changed behind the page's back show once an edit ends, even a refused one.
  p.spec.GetOption(kText).SetText("Changed elsewhere");
  p.spec.GetOption(kYesNo).SetBool(false);
  EXPECT_EQ(p.Shown(kText), "Scores");
  auto& edit = p.OpenOn<QLineEdit>(kReal);
  QTest::keyClicks(&edit, "1.5");
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(p.prompter.messages, std::vector<std::string>{kRealRange});
  const std::vector<std::string> values = {"0.500000", "12", "Median", "Changed elsewhere", "No"};
  EXPECT_EQ(p.ShownValues(), values);
}

TEST(OptionsPage, AChoiceListsItsLabelsAndPickingOneStoresItsIndex) {
  Page p;
  auto& combo = p.OpenOn<QComboBox>(kChoice);
  ASSERT_EQ(combo.count(), 3);
  const char* labels[] = {"Mean", "Median", "Trimmed mean"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(combo.itemText(i).toStdString(), labels[i]);
    EXPECT_EQ(combo.itemData(i).toInt(), i);
  }
  EXPECT_EQ(combo.currentText().toStdString(), "Median");
  EXPECT_GE(combo.maxVisibleItems(), combo.count());

  // The list opens on a click and the pick is a click on its entry.
  QTest::mouseClick(&combo, Qt::LeftButton);
  QAbstractItemView* list = combo.view();
  ASSERT_TRUE(test::SpinUntil([&] { return list->isVisible(); }, 2000));
  // The list takes no pick in the first moments after it opened.
  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
  const QRect entry = list->visualRect(list->model()->index(2, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, entry.center());
  ASSERT_TRUE(test::SpinUntil([&] { return !p.Editing(); }, 2000));
  EXPECT_EQ(p.spec.GetOption(kChoice).GetInt(), 2);
  EXPECT_EQ(p.Shown(kChoice), "Trimmed mean");
  EXPECT_TRUE(p.prompter.messages.empty());
}

// A change of the selection ends the edit; the arrow keys change it in the closed combo.
TEST(OptionsPage, ADropDownEndsOnAChangeOfSelection) {
  struct Case { int row; Qt::Key key; int stored; const char* shown; };
  const Case cases[] = {
      {kChoice, Qt::Key_Down, 2, "Trimmed mean"},
      {kChoice, Qt::Key_Up, 0, "Mean"},
      {kYesNo, Qt::Key_Up, 0, "No"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Page p;
    auto& combo = p.OpenOn<QComboBox>(c.row);
    QTest::keyClick(&combo, c.key);
    ASSERT_TRUE(test::SpinUntil([&] { return !p.Editing(); }, 2000));
    EXPECT_EQ(p.spec.GetOption(c.row).GetInt(), c.stored);
    EXPECT_EQ(p.Shown(c.row), c.shown);
  }
}

TEST(OptionsPage, YesNoListsNoAndYesAndStoresThePick) {
  Page p;
  p.spec.GetOption(kYesNo).SetBool(false);
  p.page.RefreshList();
  auto& combo = p.OpenOn<QComboBox>(kYesNo);
  ASSERT_EQ(combo.count(), 2);
  EXPECT_EQ(combo.itemText(0).toStdString(), "No");
  EXPECT_EQ(combo.itemData(0).toInt(), 0);
  EXPECT_EQ(combo.itemText(1).toStdString(), "Yes");
  EXPECT_EQ(combo.itemData(1).toInt(), 1);
  EXPECT_EQ(combo.currentText().toStdString(), "No");
  QTest::keyClick(&combo, Qt::Key_Down);
  ASSERT_TRUE(test::SpinUntil([&] { return !p.Editing(); }, 2000));
  EXPECT_TRUE(p.spec.GetOption(kYesNo).GetBool());
  EXPECT_EQ(p.Shown(kYesNo), "Yes");
}

// Closing a drop-down without a change stores the value it opened with. To see that it is
// stored, the option is changed behind the page's back while the combo is open: the end
// of the edit puts the combo's value back.
TEST(OptionsPage, ClosingADropDownWithoutAChangeStoresTheSameValue) {
  const Ending endings[] = {Ending::kEnter, Ending::kEscape, Ending::kClickDescription,
                            Ending::kClickBelowTheRows, Ending::kClickOtherValue};
  for (const int row : {int{kChoice}, int{kYesNo}}) {
    for (const Ending ending : endings) {
      SCOPED_TRACE(testing::Message() << "row " << row << ", " << Name(ending));
      Page p;
      const std::string before = p.Shown(row);
      auto& combo = p.OpenOn<QComboBox>(row);
      if (row == kChoice) {
        p.spec.GetOption(row).SetInt(0);
      } else {
        p.spec.GetOption(row).SetBool(false);
      }
      ASSERT_NE(p.spec.GetOption(row).GetText(), before);
      End(p, combo, row, ending);
      EXPECT_FALSE(p.Editing());
      EXPECT_EQ(p.spec.GetOption(row).GetText(), before);
      EXPECT_EQ(p.ShownValues(), p.StoredValues());
      EXPECT_TRUE(p.prompter.messages.empty());
    }
  }
}

// Closing the list on the entry it held closes only the list: the combo stays open until
// it ends.
TEST(OptionsPage, PickingTheCurrentEntryClosesOnlyTheList) {
  Page p;
  auto& combo = p.OpenOn<QComboBox>(kChoice);
  QTest::mouseClick(&combo, Qt::LeftButton);
  QAbstractItemView* list = combo.view();
  ASSERT_TRUE(test::SpinUntil([&] { return list->isVisible(); }, 2000));
  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                    list->visualRect(list->model()->index(1, 0)).center());
  ASSERT_TRUE(test::SpinUntil([&] { return !list->isVisible(); }, 2000));
  QApplication::processEvents();
  EXPECT_EQ(p.OpenEditor(), &combo);
  EXPECT_TRUE(combo.isVisible());
  p.spec.GetOption(kChoice).SetInt(0);
  End(p, combo, kChoice, Ending::kEscape);
  EXPECT_EQ(p.spec.GetOption(kChoice).GetInt(), 1);
  EXPECT_EQ(p.Shown(kChoice), "Median");
}

TEST(OptionsPageOnScreen, ChoiceListDroppedDownOverItsCell) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display: ctest runs it under xvfb-run";
  Page p;
  p.page.setWindowTitle(p.page.PageTitle());
  p.page.move(40, 40);
  test::WaitUntilDrawn(p.page);
  auto& combo = p.OpenOn<QComboBox>(kChoice);
  QTest::mouseClick(&combo, Qt::LeftButton);
  QAbstractItemView* list = combo.view();
  ASSERT_TRUE(test::SpinUntil([&] { return list->isVisible(); }, 2000));
  QWidget* popup = list->window();
  test::WaitUntilDrawn(*popup);

  // The combo lies over its cell, and its list shows every entry whole, with no scrolling.
  EXPECT_EQ(combo.geometry(), p.Cell(kChoice, 0));
  EXPECT_FALSE(list->verticalScrollBar()->isVisible());
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
  for (int i = 0; i < combo.count(); ++i) {
    const QRect entry = list->visualRect(list->model()->index(i, 0));
    EXPECT_GE(entry.top(), 0) << i;
    EXPECT_LE(entry.bottom(), list->viewport()->rect().bottom()) << i;
    EXPECT_LT(list->fontMetrics().horizontalAdvance(combo.itemText(i)), list->viewport()->width()) << i;
  }
  const QRect shown = p.page.frameGeometry().united(popup->frameGeometry()).adjusted(-8, -8, 8, 8);
  test::SaveScreen(shown, "sheet-options-editor-open");
  QTest::keyClick(list, Qt::Key_Escape);
}

}  // namespace
}  // namespace qv
