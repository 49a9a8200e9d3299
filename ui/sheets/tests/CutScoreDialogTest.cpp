#include "ui/sheets/CutScoreDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/GuiTestSupport.h"
#include "ui/sheets/ModelSpecPage.h"
#include "ui/sheets/tests/SheetTestSupport.h"

namespace qv {
namespace {

namespace ctl = model_spec_control;
constexpr double kUnset = DBL_MAX;

std::vector<std::string> UnsetLines() { return {"Cut 1", "Cut 2", "Cut 3", "Cut 4", "Cut 5", "Cut 6", "Cut 7"}; }

// What the dialog showed when it opened.
struct Shown {
  std::string caption, label, value;
  bool readOnly = false;
  bool rightAligned = false;
  bool prompt = false;
};

// A double-click on a line of the page's cut-score list opens the dialog on that line; OK
// stores the typed value (a text that is no number is refused and the dialog stays),
// Cancel and Escape unset the cut score; the list is rebuilt sorted, unset lines last.
TEST(CutScoreDialog, EditsTheDoubleClickedCutScoreThroughItsFields) {
  struct Case {
    const char* what;
    std::vector<double> cuts;
    int line;
    Shown shown;
    std::function<void(CutScoreDialog&)> act;
    std::vector<std::string> messages;
    std::vector<double> cutsAfter;
    std::vector<std::string> linesAfter;
  };
  const auto type = [](const char* text) {
    return [text](CutScoreDialog& d) {
      d.ValueField()->selectAll();
      QTest::keyClicks(d.ValueField(), QString::fromLatin1(text));
    };
  };
  std::vector<std::string> set05 = UnsetLines();
  set05[0] = "Cut 1      0.500000";
  const std::vector<Case> cases = {
      {"the third unset line set to 0.5 becomes the first", {}, 2,
       {"Cut Scores", "Cut 3", "0", true, true, true},
       [&](CutScoreDialog& d) {
         type("0.5")(d);
         d.OkButton()->click();
       },
       {}, {0.5, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset}, set05},
      {"Cancel unsets a set cut score", {0.5}, 0,
       {"Cut Scores", "Cut 1      0", "0.5", true, true, true},
       [](CutScoreDialog& d) { d.CancelButton()->click(); },
       {}, std::vector<double>(7, kUnset), UnsetLines()},
      {"Escape on an unset line leaves it unset", {0.5}, 4,
       {"Cut Scores", "Cut 5", "0", true, true, true},
       [](CutScoreDialog& d) { QTest::keyClick(d.ValueField(), Qt::Key_Escape); },
       {}, {0.5, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset}, set05},
      {"a text that is no number is refused, then a number taken", {0.5}, 1,
       {"Cut Scores", "Cut 2", "0", true, true, true},
       [&](CutScoreDialog& d) {
         type("half")(d);
         d.OkButton()->click();
         EXPECT_TRUE(d.isVisible());
         type("-1.25")(d);
         QTest::keyClick(d.ValueField(), Qt::Key_Return);
       },
       {"Please enter a number."}, {-1.25, 0.5, kUnset, kUnset, kUnset, kUnset, kUnset},
       {"Cut 1     -1.250000", "Cut 2      0.500000", "Cut 3", "Cut 4", "Cut 5", "Cut 6", "Cut 7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SheetBench bench;
    bench.spec->CutPoints = c.cuts;
    ParamInputSpec launch;
    launch.CutScores = 0x1;
    CPropSheetParamInput* sheet = bench.Open(launch);
    QListWidget* list = sheet->SpecPage().CutScoreList();
    ASSERT_EQ(list->count(), 7);
    Shown shown;
    bool opened = false;
    test::WhenModalOpens<CutScoreDialog>([&](CutScoreDialog& d) {
      opened = true;
      shown.caption = d.windowTitle().toStdString();
      shown.label = d.LabelField()->text().toStdString();
      shown.value = d.ValueField()->text().toStdString();
      shown.readOnly = d.LabelField()->isReadOnly();
      shown.rightAligned = (d.LabelField()->alignment() & Qt::AlignRight) != 0;
      for (const QLabel* label : d.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("Enter Cut Score Value")) shown.prompt = true;
      }
      c.act(d);
    });
    test::DoubleClickLine(*list, c.line);
    ASSERT_TRUE(opened);
    EXPECT_EQ(shown.caption, c.shown.caption);
    EXPECT_EQ(shown.label, c.shown.label);
    EXPECT_EQ(shown.value, c.shown.value);
    EXPECT_TRUE(shown.readOnly);
    EXPECT_TRUE(shown.rightAligned);
    EXPECT_TRUE(shown.prompt);
    EXPECT_EQ(bench.prompter.messages, c.messages);
    EXPECT_EQ(bench.spec->CutPoints, c.cutsAfter);
    EXPECT_EQ(test::Lines(*list), c.linesAfter);
  }
}

// Once the dialog has closed, by either button, the cut scores are the user's: a subtest
// added afterwards no longer brings its test's cut scores. Without a line to edit nothing
// opens, and the cut scores still follow the subtests.
TEST(CutScoreDialog, AfterItClosesSubtestsNoLongerFillTheCutScores) {
  for (const bool edited : {true, false}) {
    SCOPED_TRACE(edited);
    test::SheetBench bench;
    ParamInputSpec launch;
    launch.CutScores = 0x1;
    launch.DependentList = 0x15;
    CPropSheetParamInput* sheet = bench.Open(launch);
    ModelSpecPage& page = sheet->SpecPage();
    if (edited) {
      test::WhenModalOpens<CutScoreDialog>([](CutScoreDialog& d) { d.CancelButton()->click(); });
      test::DoubleClickLine(*page.CutScoreList(), 6);
    } else {
      page.CutScoreList()->setCurrentRow(-1);
      page.OpenCutScoreDialog();
    }
    test::TypeName(*page.Edit(ctl::kDependentEdit), QStringLiteral("Literary"));
    EXPECT_EQ(page.List(ctl::kDependentList)->count(), 1);
    if (edited) {
      EXPECT_EQ(test::Lines(*page.CutScoreList()), UnsetLines());
    } else {
      EXPECT_EQ(test::Lines(*page.CutScoreList()),
                (std::vector<std::string>{"Cut 1     -0.500000", "Cut 2      0.250000", "Cut 3      1.500000", "Cut 4",
                                          "Cut 5", "Cut 6", "Cut 7"}));
    }
  }
}

}  // namespace
}  // namespace qv
