// The transformation dialogs as the analyst reaches them: Dummy Code, Collapse Categories
// and Set Missing Values from the browser's variable list, Recode Test Items from the
// hidden menu. Each changes the dataset only on OK, and a refused or cancelled dialog
// leaves the saved dataset byte for byte as it was and the document unmarked.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cfloat>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/QvDoc.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/items/Subtest.h"
#include "data/items/Test.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "ui/browser/VariableBrowserView.h"
#include "ui/browser/VariableDragList.h"
#include "ui/data/CollapseCategoriesDialog.h"
#include "ui/data/DummyCodeDialog.h"
#include "ui/data/RecodeItemsDialog.h"
#include "ui/data/SetMissingDialog.h"
#include "ui/rules/browser/VariableListRules.h"
#include "ui/rules/data/HiddenMenu.h"

namespace qv {
namespace {

namespace cmd = variable_list_command;
constexpr double M = DBL_MAX;

std::vector<double> Column(CEADDatabase& db, int variable) {
  std::vector<double> values;
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) values.push_back(db.GetValue(r, variable));
  return values;
}

// The example program with the variable list's command run on a variable, the dialog
// answered by `act` once it opens.
struct Program {
  test::ExampleProgram p;
  CQvDoc& doc = p.app->Document();
  CEADDatabase& db = *doc.GetDatabase();
  VariableDragList& list = *p.frame->BrowserView()->List();

  template <typename Dialog>
  bool Run(int command, const char* variable, std::function<void(Dialog&)> act) {
    const int index = db.FindVariable(variable);
    const int row = list.Rules().FindRow(index, variable);
    EXPECT_GE(row, 0) << variable;
    bool opened = false;
    test::WhenModalOpens<Dialog>([&](Dialog& d) {
      opened = true;
      act(d);
    });
    list.Rules().SetClickedRow(row);
    list.Rules().OnCommand(command);
    return opened;
  }
};

// --- Dummy code ------------------------------------------------------------------------------

TEST(DummyCodeDialog, OkAddsOneIndicatorPerRegionAndMarksTheDocument) {
  Program t;
  const int region = t.db.FindVariable("REGION");
  const std::vector<double> regions = Column(t.db, region);
  const int before = t.db.GetVariableCount();
  std::string info;
  ASSERT_TRUE(t.Run<DummyCodeDialog>(cmd::kDummyCode, "REGION", [&](DummyCodeDialog& d) {
    info = d.InfoLabel()->text().toStdString();
    EXPECT_EQ(d.windowTitle().toStdString(), "Dummy code a variable");
    EXPECT_FALSE(d.IncludeMissingBox()->isChecked());
    QTest::keyClicks(d.BaseNameField(), QStringLiteral("rgabcdefg"));  // the field holds seven
    d.OkButton()->click();
  }));
  EXPECT_EQ(info, "Variable: REGION");
  EXPECT_TRUE(t.p.prompter.messages.empty());
  ASSERT_EQ(t.db.GetVariableCount(), before + 4);
  for (int k = 0; k < 4; ++k) {
    const int dummy = t.db.FindVariable("RGABCDE" + std::to_string(k));
    ASSERT_GE(dummy, 0) << k;
    const std::vector<double> values = Column(t.db, dummy);
    for (std::size_t r = 0; r < regions.size(); ++r) {
      ASSERT_EQ(values[r], regions[r] == k + 1 ? 1.0 : 0.0) << "record " << r << " dummy " << k;
    }
  }
  // The source is untouched.
  EXPECT_EQ(Column(t.db, region), regions);
  EXPECT_TRUE(t.doc.IsModified());
  // The browser shows the new variables.
  EXPECT_GE(t.list.Rules().FindRow(t.db.FindVariable("RGABCDE0"), "RGABCDE0"), 0);
}

// --- Set missing ------------------------------------------------------------------------------

TEST(SetMissingDialog, RefusedValuesKeepTheDialogAndOkSetsTheChosenValuesMissing) {
  Program t;
  const int books = t.db.FindVariable("BOOKS");
  const std::vector<double> before = Column(t.db, books);
  std::string info;
  ASSERT_TRUE(t.Run<SetMissingDialog>(cmd::kSetMissingValues, "BOOKS", [&](SetMissingDialog& d) {
    info = d.InfoLabel()->text().toStdString();
    EXPECT_TRUE(d.ComparisonButton(1)->isChecked());
    d.ComparisonButton(3)->click();  // is greater than
    d.ValueField()->selectAll();
    QTest::keyClicks(d.ValueField(), QStringLiteral("lots"));
    d.OkButton()->click();
    EXPECT_TRUE(d.isVisible());
    d.ValueField()->selectAll();
    QTest::keyClicks(d.ValueField(), QStringLiteral("99999999999"));
    QTest::keyClick(d.ValueField(), Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    d.ValueField()->selectAll();
    QTest::keyClicks(d.ValueField(), QStringLiteral("3"));
    QTest::keyClick(d.ValueField(), Qt::Key_Return);
  }));
  EXPECT_EQ(info.rfind("Variable: BOOKS \nLabel: Books at home\nRange:", 0), 0u) << info;
  std::vector<double> expected = before;
  int changed = 0;
  for (double& v : expected) {
    if (v != M && v > 3) {
      v = M;
      ++changed;
    }
  }
  ASSERT_GT(changed, 0);
  EXPECT_EQ(Column(t.db, books), expected);
  EXPECT_EQ(t.p.prompter.messages,
            (std::vector<std::string>{"Please enter a number.",
                                      "Please enter a number between -999999999.9 and 9999999999.9.",
                                      std::to_string(changed) + " values changed to missing."}));
  EXPECT_TRUE(t.doc.IsModified());
}

// --- Collapse categories ----------------------------------------------------------------------

// Types a new code into the row's editor as a click on the row opens it.
void TypeCode(CollapseCategoriesDialog& d, int row, const QString& text) {
  QTableView& view = *d.CategoryList();
  const QRect cell = view.visualRect(view.model()->index(row, 2));
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
  // The row's editor, over its "New Code" cell.
  QLineEdit* editor = nullptr;
  test::SpinUntil(
      [&] {
        for (QLineEdit* e : view.viewport()->findChildren<QLineEdit*>()) {
          if (e->isVisible() && e->geometry().intersects(view.visualRect(view.model()->index(row, 0)))) editor = e;
        }
        return editor != nullptr;
      },
      2000);
  ASSERT_NE(editor, nullptr) << "no editor on row " << row;
  editor->selectAll();
  QTest::keyClick(editor, Qt::Key_Delete);
  QTest::keyClicks(editor, text);
  const QPointer<QLineEdit> open(editor);
  QTest::keyClick(editor, Qt::Key_Return);
  // The view commits the edit and closes the editor from the event loop.
  ASSERT_TRUE(test::SpinUntil([&] { return open.isNull() || !open->isVisible(); }, 2000));
}

std::vector<std::string> NewCodes(CollapseCategoriesDialog& d) {
  std::vector<std::string> codes;
  for (int r = 0; r < d.CategoryList()->model()->rowCount(); ++r) {
    codes.push_back(d.CategoryList()->model()->index(r, 0).data().toString().toStdString());
  }
  return codes;
}

TEST(CollapseCategoriesDialog, CodesTypedIntoTheRowsMakeTheNewVariableWithItsLabels) {
  Program t;
  t.p.frame->show();
  const int region = t.db.FindVariable("REGION");
  const std::vector<double> regions = Column(t.db, region);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> codesShown;
  ASSERT_TRUE(t.Run<CollapseCategoriesDialog>(cmd::kCollapseCategories, "REGION", [&](CollapseCategoriesDialog& d) {
    EXPECT_EQ(d.TitleLabel()->text().toStdString(), "Collapsing Categories of REGION");
    EXPECT_EQ(d.LabelField()->text().toStdString(), "Recode of REGION");
    EXPECT_TRUE(d.AutoLabelsBox()->isChecked());
    const QAbstractItemModel& m = *d.CategoryList()->model();
    for (int r = 0; r < m.rowCount(); ++r) {
      rows.push_back({m.index(r, 0).data().toString().toStdString(), m.index(r, 1).data().toString().toStdString(),
                      m.index(r, 2).data().toString().toStdString()});
    }
    // North and East become 1, South and West 2; a code out of range is refused.
    TypeCode(d, 0, QStringLiteral("1"));
    TypeCode(d, 1, QStringLiteral("1"));
    TypeCode(d, 2, QStringLiteral("127"));
    TypeCode(d, 2, QStringLiteral("2"));
    TypeCode(d, 3, QStringLiteral("2"));
    codesShown = NewCodes(d);
    // No name: refused, the dialog stays.
    d.OkButton()->click();
    EXPECT_TRUE(d.isVisible());
    QTest::keyClicks(d.NameField(), QStringLiteral("half"));
    d.OkButton()->click();
  }));
  EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"     0", "     1", "North"},
                                                         {"     1", "     2", "East"},
                                                         {"     2", "     3", "South"},
                                                         {"     3", "     4", "West"}}));
  EXPECT_EQ(codesShown, (std::vector<std::string>{"     1", "     1", "     2", "     2"}));
  EXPECT_EQ(t.p.prompter.messages,
            (std::vector<std::string>{"You must enter an integer between -126 and 126, or nothing to make this missing",
                                      "You must specify a name for the new variable"}));
  const int half = t.db.FindVariable("HALF");
  ASSERT_GE(half, 0);
  EXPECT_EQ(t.db.GetVariable(half)->GetLabel(), "Recode of REGION");
  const std::vector<double> values = Column(t.db, half);
  for (std::size_t r = 0; r < regions.size(); ++r) {
    ASSERT_EQ(values[r], regions[r] <= 2 ? 1.0 : 2.0) << r;
  }
  EXPECT_EQ(Column(t.db, region), regions);
  const ValueLabelFormat* format = t.db.GetVariableFormat(half);
  ASSERT_NE(format, nullptr);
  ASSERT_NE(format->Lookup(1), nullptr);
  EXPECT_EQ(*format->Lookup(1), "North, East");
  EXPECT_EQ(*format->Lookup(2), "South, West");
  EXPECT_TRUE(t.doc.IsModified());
}

TEST(CollapseCategoriesDialog, ModifyExistingHidesTheNameAndRecodesTheVariableItself) {
  Program t;
  t.p.frame->show();
  const int sex = t.db.FindVariable("SEX");
  const std::vector<double> before = Column(t.db, sex);
  ASSERT_TRUE(t.Run<CollapseCategoriesDialog>(cmd::kCollapseCategories, "SEX", [&](CollapseCategoriesDialog& d) {
    d.ModifyExistingBox()->click();
    EXPECT_FALSE(d.NameField()->isVisible());
    EXPECT_FALSE(d.NameCaption()->isVisible());
    EXPECT_FALSE(d.LabelField()->isVisible());
    EXPECT_FALSE(d.LabelCaption()->isVisible());
    TypeCode(d, 0, QStringLiteral(""));  // girls become missing
    EXPECT_EQ(NewCodes(d).front(), ".");
    d.AutoLabelsBox()->click();
    d.OkButton()->click();
  }));
  std::vector<double> expected = before;
  for (double& v : expected) v = v == 1 ? M : (v == 2 ? 1 : v);
  EXPECT_EQ(Column(t.db, sex), expected);
  EXPECT_TRUE(t.p.prompter.messages.empty());
  EXPECT_TRUE(t.doc.IsModified());
}

// --- Cancel and refusal leave the dataset as it was -----------------------------------------

TEST(TransformDialogs, CancelledOrRefusedTheyLeaveTheSavedDatasetByteForByte) {
  struct Case {
    const char* what;
    std::function<bool(Program&)> run;
  };
  const std::vector<Case> cases = {
      {"dummy code cancelled",
       [](Program& t) {
         return t.Run<DummyCodeDialog>(cmd::kDummyCode, "REGION", [](DummyCodeDialog& d) {
           QTest::keyClicks(d.BaseNameField(), QStringLiteral("rg"));
           d.CancelButton()->click();
         });
       }},
      {"set missing cancelled after a refused value",
       [](Program& t) {
         return t.Run<SetMissingDialog>(cmd::kSetMissingValues, "SES", [](SetMissingDialog& d) {
           d.ComparisonButton(4)->click();
           d.ValueField()->selectAll();
           QTest::keyClicks(d.ValueField(), QStringLiteral("1e12"));
           d.OkButton()->click();
           d.ValueField()->selectAll();
           QTest::keyClicks(d.ValueField(), QStringLiteral("5"));
           d.CancelButton()->click();
         });
       }},
      {"collapse cancelled after codes were typed and OK refused",
       [](Program& t) {
         return t.Run<CollapseCategoriesDialog>(cmd::kCollapseCategories, "BOOKS", [](CollapseCategoriesDialog& d) {
           TypeCode(d, 0, QStringLiteral("3"));
           d.OkButton()->click();  // no name
           QTest::keyClicks(d.NameField(), QStringLiteral("B2"));
           QTest::keyClick(&d, Qt::Key_Escape);
         });
       }},
      {"a rename refused", [](Program& t) {
         t.list.Rules().Rename(t.list.Rules().FindRow(t.db.FindVariable("SES"), "SES"), "region");
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program t;
    t.p.frame->show();
    const std::vector<std::uint8_t> before = test::SavedBytes(t.db);
    ASSERT_TRUE(c.run(t));
    EXPECT_TRUE(test::SavedBytes(t.db) == before);
    EXPECT_FALSE(t.doc.IsModified());
  }
}

TEST(TransformDialogs, ARenameInTheBrowserMarksTheDocument) {
  Program t;
  const int ses = t.db.FindVariable("SES");
  EXPECT_EQ(t.list.Rules().Rename(t.list.Rules().FindRow(ses, "SES"), "status"),
            VariableListRules::RenameOutcome::kRenamed);
  EXPECT_EQ(t.db.GetVariableName(ses), "STATUS");
  EXPECT_TRUE(t.doc.IsModified());
}

// --- Recode Test Items and the hidden menu ----------------------------------------------------

QAction* EntryOf(QMenu& menu, int id) {
  for (QAction* a : menu.actions()) {
    if (a->data().toInt() == id) return a;
  }
  return nullptr;
}

TEST(HiddenMenu, CtrlAltKOpensItAtTheTopLeftWithItsEntries) {
  test::ExampleProgram p;
  p.frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(p.frame) || !test::OnADisplay());
  p.frame->activateWindow();
  std::vector<std::string> texts;
  std::vector<bool> enabled;
  QPoint at(-1, -1);
  bool opened = false;
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [&, poll] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    poll->stop();
    poll->deleteLater();
    opened = true;
    at = menu->pos();
    for (QAction* a : menu->actions()) {
      texts.push_back(a->text().toStdString());
      enabled.push_back(a->isEnabled());
    }
    EntryOf(*menu, HiddenMenu::kWhatIsThisMenu)->trigger();
    menu->close();
  });
  poll->start(5);
  QAction* key = p.frame->findChild<QAction*>(QStringLiteral("hiddenMenuKey"));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K));
  key->trigger();
  ASSERT_TRUE(opened);
  // At the screen's top left corner (a style may inset the frame by a pixel or two).
  EXPECT_LE(at.x(), 2);
  EXPECT_LE(at.y(), 2);
  EXPECT_EQ(texts, (std::vector<std::string>{"What is this menu?", "Recode Test Items", "Set up Simulations", "Test"}));
  EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(p.prompter.messages, std::vector<std::string>{std::string(HiddenMenu::Explanation())});
}

TEST(HiddenMenu, WithoutADatasetOnlyItsExplanationIsOffered) {
  test::ExampleProgram p(false);
  const std::unique_ptr<QMenu> menu = p.frame->MakeHiddenMenu();
  std::vector<bool> enabled;
  for (QAction* a : menu->actions()) enabled.push_back(a->isEnabled());
  EXPECT_EQ(enabled, (std::vector<bool>{true, false, false, false}));
}

// Drives the dialog: the test, the model button, the pairs, then OK or Cancel.
void EnterRecodes(RecodeItemsDialog& d, int model, const std::vector<std::pair<const char*, const char*>>& pairs) {
  d.ModelButton(model)->click();
  for (const auto& [from, to] : pairs) {
    d.FromField()->selectAll();
    QTest::keyClicks(d.FromField(), QString::fromLatin1(from));
    d.ToField()->selectAll();
    QTest::keyClicks(d.ToField(), QString::fromLatin1(to));
    // Enter adds the pair: the default button is Add Value, never OK.
    QTest::keyClick(d.ToField(), Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
  }
}

TEST(RecodeItemsDialog, OkRecodesTheChosenModelsItemsAndCancelChangesNothing) {
  test::ExampleProgram p;
  p.frame->show();
  CQvDoc& doc = p.app->Document();
  CEADDatabase& db = *doc.GetDatabase();
  // The example's items: R01 to R24, partial-credit every sixth, 3PL the others.
  std::vector<int> threePl;
  std::vector<int> partial;
  db.FindTest(1)->Subtests().ForEach([&](std::uint32_t, const CSubtest& s) {
    for (int v : s.GetItems()) (db.GetVariable(v)->GetKind() == 101 ? threePl : partial).push_back(v);
  });
  ASSERT_FALSE(threePl.empty());
  ASSERT_FALSE(partial.empty());
  std::vector<std::vector<double>> before;
  for (int v = 0; v < db.GetVariableCount(); ++v) before.push_back(Column(db, v));
  const std::vector<std::uint8_t> saved = test::SavedBytes(db);

  const auto runFromMenu = [&](const std::function<void(RecodeItemsDialog&)>& act) {
    bool opened = false;
    test::WhenModalOpens<RecodeItemsDialog>([&](RecodeItemsDialog& d) {
      opened = true;
      act(d);
    });
    const std::unique_ptr<QMenu> menu = p.frame->MakeHiddenMenu();
    EntryOf(*menu, HiddenMenu::kRecodeTestItems)->trigger();
    return opened;
  };

  std::string output;
  std::string tests;
  ASSERT_TRUE(runFromMenu([&](RecodeItemsDialog& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "Recode Test Items");
    tests = d.TestCombo()->currentText().toStdString();
    EnterRecodes(d, 101, {{"0", "1"}, {"1", "0"}, {"0", "9"}, {"0", "1"}});
    output = d.OutputLabel()->text().toStdString();
    d.CancelButton()->click();
  }));
  EXPECT_EQ(tests, "Reading");
  EXPECT_EQ(output, "     2 Recodes: \n     0 ->      1 \n     1 ->      0 \n");
  EXPECT_TRUE(test::SavedBytes(db) == saved);
  EXPECT_FALSE(doc.IsModified());

  ASSERT_TRUE(runFromMenu([&](RecodeItemsDialog& d) {
    EnterRecodes(d, 101, {{"0", "1"}, {"1", "0"}});
    d.OkButton()->click();
  }));
  EXPECT_TRUE(p.prompter.messages.empty());
  for (int v = 0; v < db.GetVariableCount(); ++v) {
    std::vector<double> expected = before[static_cast<std::size_t>(v)];
    if (std::find(threePl.begin(), threePl.end(), v) != threePl.end()) {
      for (double& x : expected) x = x == 0 ? 1 : (x == 1 ? 0 : x);
    }
    ASSERT_EQ(Column(db, v), expected) << db.GetVariableName(v);
  }
  EXPECT_TRUE(doc.IsModified());
}

}  // namespace
}  // namespace qv
