// The transformation dialogs as their users see them, on a virtual display, each opened
// from the main window on the example dataset by its own command and cancelled after its
// picture is taken.

#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <functional>

#include "app/QvDoc.h"
#include "data/database/EADDatabase.h"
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

template <typename Dialog>
void Picture(const char* name, const std::function<void(Dialog&)>& fill, const std::function<void(test::ExampleProgram&)>& open) {
  test::ExampleProgram p;
  p.frame->show();
  test::WaitUntilDrawn(*p.frame);
  bool taken = false;
  test::WhenModalOpens<Dialog>([&](Dialog& d) {
    fill(d);
    d.raise();
    d.activateWindow();
    // Waits for the window manager's frame, with the caption, too.
    test::WaitUntilDrawn(d);
    test::SaveScreen(d.frameGeometry(), name);
    taken = true;
    d.CancelButton()->click();
  });
  open(p);
  EXPECT_TRUE(taken);
  EXPECT_FALSE(p.app->Document().IsModified());
}

std::function<void(test::ExampleProgram&)> FromTheList(int command, const char* variable) {
  return [command, variable](test::ExampleProgram& p) {
    VariableDragList& list = *p.frame->BrowserView()->List();
    CEADDatabase& db = *p.app->Document().GetDatabase();
    list.Rules().SetClickedRow(list.Rules().FindRow(db.FindVariable(variable), variable));
    list.Rules().OnCommand(command);
  };
}

TEST(TransformDialogsOnScreen, RecodeTestItems) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  Picture<RecodeItemsDialog>(
      "dialog-recode-test-items",
      [](RecodeItemsDialog& d) {
        d.ModelButton(101)->click();
        for (const auto& [from, to] : {std::pair{"0", "1"}, std::pair{"1", "0"}, std::pair{"9", "0"}}) {
          d.FromField()->setText(QString::fromLatin1(from));
          d.ToField()->setText(QString::fromLatin1(to));
          d.AddButton()->click();
        }
      },
      [](test::ExampleProgram& p) {
        const std::unique_ptr<QMenu> menu = p.frame->MakeHiddenMenu();
        for (QAction* a : menu->actions()) {
          if (a->data().toInt() == HiddenMenu::kRecodeTestItems) a->trigger();
        }
      });
}

TEST(TransformDialogsOnScreen, DummyCode) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  Picture<DummyCodeDialog>(
      "dialog-dummy-code", [](DummyCodeDialog& d) { QTest::keyClicks(d.BaseNameField(), QStringLiteral("REG")); },
      FromTheList(cmd::kDummyCode, "REGION"));
}

TEST(TransformDialogsOnScreen, CollapseCategories) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  Picture<CollapseCategoriesDialog>(
      "dialog-collapse-categories", [](CollapseCategoriesDialog& d) { QTest::keyClicks(d.NameField(), QStringLiteral("BOOKS3")); },
      FromTheList(cmd::kCollapseCategories, "BOOKS"));
}

TEST(TransformDialogsOnScreen, SetMissing) {
  if (!test::OnADisplay()) GTEST_SKIP() << "needs a display";
  Picture<SetMissingDialog>("dialog-set-missing", [](SetMissingDialog&) {},
                            FromTheList(cmd::kSetMissingValues, "SES"));
}

}  // namespace
}  // namespace qv
