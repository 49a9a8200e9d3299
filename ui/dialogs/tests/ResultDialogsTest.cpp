#include <gtest/gtest.h>

#include <QCheckBox>
#include <algorithm>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/QvDoc.h"
#include "app/RunScheduler.h"
#include "estimation/output/OutputChannel.h"
#include "estimation/output/OutputManager.h"
#include "estimation/run/StatModel.h"
#include "tests/support/FrameTestSupport.h"
#include "tests/support/ProgramFixture.h"
#include "tests/support/Tolerance.h"
#include "ui/dialogs/TTestsDialog.h"
#include "ui/dialogs/TableGridCtrl.h"
#include "ui/dialogs/WaldTestDialog.h"
#include "ui/rules/dialogs/TableGridRules.h"
#include "ui/rules/dialogs/tests/ExampleRunsFixture.h"
#include "ui/shell/HelpWindows.h"
#include "ui/shell/RunListPane.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Split(const std::string& line, char at) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, at)) fields.push_back(field);
  return fields;
}

// The `count` lines of a text after the line that starts with `start`, without their
// line ends.
std::vector<std::string> LinesAfter(const std::string& text, const std::string& start, std::size_t count) {
  std::vector<std::string> lines;
  const std::size_t at = text.find(start);
  if (at == std::string::npos) return lines;
  std::stringstream in(text.substr(at));
  std::string line;
  std::getline(in, line);
  while (lines.size() < count && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The text without its carriage returns: the channel writes CR LF line ends.
std::string WithoutCr(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// The example program with one completed run: the means of SES by region, or SES on sex
// and region, each over the example's design, written to the plain-text channel.
struct ProgramWithRun {
  test::ExampleProgram p;
  test::RecordingSheets sheets;

  explicit ProgramWithRun(bool regression) {
    sheets.confirm = [this, regression](ModelSpec& spec) {
      if (!regression) {
        test::SpecifyExampleDescriptives(spec, p.PlainText());
        return;
      }
      CEADDatabase* db = spec.GetDatabase();
      for (const char* name : {"SES", "SEX", "REGION"}) spec.ModelVariables.Add(db->FindVariable(name));
      spec.DependentCount = 1;
      spec.WeightVariable = db->FindVariable("WT");
      spec.StrataVariable = db->FindVariable("STRATUM");
      spec.ClusterVariable = db->FindVariable("SCHOOL");
      spec.DesignFlags = ModelSpec::kDesignWeight | ModelSpec::kDesignStrata | ModelSpec::kDesignCluster;
      spec.OutputChannelNumber = static_cast<std::int16_t>(p.PlainText());
    };
    p.frame->SetParamSheetHost(&sheets);
    p.frame->FindAction(regression ? 32820 : 32780)->trigger();
    EXPECT_TRUE(test::SpinUntil(
        [this] { return p.app->Document().GetCompletedCount() == 1 && !p.app->Scheduler().IsRunActive(); }));
  }
  RunListView* Completed() { return p.frame->QueuePane()->CompletedForm()->List(); }
  StatModel& Run() { return dynamic_cast<StatModel&>(*p.app->Document().GetCompletedAt(0)); }
  std::string Written() {
    return WithoutCr(ReadFile(p.app->GetOutputManager()->FindChannel(p.PlainText())->GetPath()));
  }
  // The run's popup offers the command.
  bool Offers(const char* text) {
    std::unique_ptr<QMenu> menu = Completed()->ContextMenuFor(0);
    if (menu == nullptr) return false;
    for (QAction* a : menu->actions()) {
      if (a->text().toStdString() == text) return true;
    }
    return false;
  }
};

// A left click on the grid's cell that shows estimate `index`.
void ClickEstimate(TableGridCtrl& grid, int index) {
  TableGridRules& rules = *grid.Rules();
  for (int r = 0; r < rules.GetRowCount(); ++r) {
    for (int c = 0; c < rules.GetCellCount(r); ++c) {
      if (rules.GetEstimateIndex(r, c) != index) continue;
      const QModelIndex cell = grid.IndexOfCell(r, c);
      grid.scrollTo(cell);
      QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());
      return;
    }
  }
  ADD_FAILURE() << "no cell shows estimate " << index;
}

// From the completed means run's "&T-Tests": two means clicked, "Compare all", the
// adjustment switched on, one mean against a number by the normal approximation, and
// OK. The written table holds every comparison with R's numbers (to the printed
// places), the adjusted alpha and "inf" for the normal approximation.
TEST(ResultDialogs, TTestsOnACompletedMeansRunWriteTheComparisonsToTheRunsChannel) {
  ProgramWithRun w(false);
  ASSERT_TRUE(w.Offers("&T-Tests"));
  const std::size_t before = w.Written().size();
  int listed = -1;
  std::string countText;
  bool countShown = false;
  test::WhenModalOpens<TTestsDialog>([&](TTestsDialog& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "Perform T-Tests");
    EXPECT_EQ(GetContextHelpId(&d), 5830);
    EXPECT_EQ(d.AlphaEdit()->text().toStdString(), "0.05");
    EXPECT_FALSE(d.CountEdit()->isVisibleTo(&d));
    ClickEstimate(*d.Grid(), 0);
    ClickEstimate(*d.Grid(), 1);
    d.CompareAllButton()->click();
    d.BonferroniBox()->click();
    countText = d.CountEdit()->text().toStdString();
    countShown = d.CountEdit()->isVisibleTo(&d);
    ClickEstimate(*d.Grid(), 0);  // clears the selection
    ClickEstimate(*d.Grid(), 3);
    test::WhenModalOpens<CompareToDialog>([](CompareToDialog& c) {
      EXPECT_FALSE(c.StandardErrorEdit()->isVisibleTo(&c));  // a known constant at start
      c.KindButton(1)->click();
      EXPECT_TRUE(c.StandardErrorEdit()->isVisibleTo(&c));
      EXPECT_FALSE(c.DfEdit()->isVisibleTo(&c));
      c.LabelEdit()->setText(QStringLiteral("Benchmark"));
      c.ValueEdit()->setText(QStringLiteral("0.02"));
      c.StandardErrorEdit()->setText(QStringLiteral("0.03"));
      c.OkButton()->click();
    });
    d.CompareToButton()->click();
    listed = d.ResultList()->model()->rowCount();
    d.OkButton()->click();
  });
  w.Completed()->RunCommand(0, 708);
  EXPECT_TRUE(w.p.prompter.messages.empty());
  EXPECT_EQ(listed, 7);
  EXPECT_EQ(countText, "6 Comparisons");
  EXPECT_TRUE(countShown);

  const std::string written = w.Written().substr(before);
  EXPECT_NE(written.find("TTest Results"), std::string::npos);
  EXPECT_NE(written.find("Bonferroni adjustment for multiple comparison: 7 comparisons. \n Alpha = 0.05000. \n "
                         "Adjusted alpha = 0.00730"),
            std::string::npos)
      << written;
  const std::vector<std::string> rows = LinesAfter(written, "Parameter1\tParameter2\tMean 1\tMean 2\tDifference", 7);
  ASSERT_EQ(rows.size(), 7u) << written;
  StatModel& run = w.Run();
  // Clicked first: mean 1 against mean 2; then the pairs "Compare all" adds.
  const auto reference = test::ResultReference("means_pairs.txt");
  struct Expected {
    int first;
    int second;
  };
  const Expected order[] = {{0, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 2}};
  for (std::size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    const std::vector<std::string> fields = Split(rows[k], '\t');
    ASSERT_GE(fields.size(), 9u);
    EXPECT_EQ(fields[0], run.NewParameterLabel(order[k].first));
    EXPECT_EQ(fields[1], run.NewParameterLabel(order[k].second));
    const std::vector<double>* e = nullptr;
    for (const auto& line : reference) {
      if ((line[0] == order[k].first && line[1] == order[k].second) ||
          (line[0] == order[k].second && line[1] == order[k].first)) {
        e = &line;
      }
    }
    ASSERT_NE(e, nullptr);
    const double sign = (*e)[0] == order[k].first ? 1.0 : -1.0;
    // The table prints three places.
    EXPECT_NEAR(std::stod(fields[4]), sign * (*e)[4], 0.0005);
    EXPECT_NEAR(std::stod(fields[5]), (*e)[5], 0.0005);
    EXPECT_NEAR(std::stod(fields[6]), (*e)[6], 0.0005);
    EXPECT_NEAR(std::stod(fields[7]), sign * (*e)[7], 0.0005);
    EXPECT_NEAR(std::stod(fields[8]), (*e)[8], 0.0005);
  }
  const std::vector<std::string> normal = Split(rows[6], '\t');
  ASSERT_GE(normal.size(), 9u);
  EXPECT_EQ(normal[1], "Benchmark");
  EXPECT_EQ(normal[6], "inf");
  const std::vector<double> value = test::ResultReference("means_values.txt").at(2);
  EXPECT_NEAR(std::stod(normal[7]), value[9], 0.0005);
  EXPECT_NEAR(std::stod(normal[8]), value[10], 0.0005);
}

// Cancel writes nothing; the dialog's OK with no comparison writes nothing either.
TEST(ResultDialogs, TTestsWithoutComparisonsOrCancelledWriteNothing) {
  ProgramWithRun w(false);
  const std::string before = w.Written();
  for (const bool ok : {false, true}) {
    test::WhenModalOpens<TTestsDialog>([ok](TTestsDialog& d) {
      ClickEstimate(*d.Grid(), 0);
      if (ok) {
        d.OkButton()->click();
      } else {
        ClickEstimate(*d.Grid(), 1);
        d.CancelButton()->click();
      }
    });
    w.Completed()->RunCommand(0, 708);
  }
  EXPECT_EQ(w.Written(), before);
  EXPECT_TRUE(w.p.prompter.messages.empty());
}

// From the completed regression's "&Wald test for multiple parameters": the two slopes
// chosen (the constant chosen and unchosen again), OK; the written table gives F and p
// as R computes them, and the slopes in the grid's order.
TEST(ResultDialogs, WaldTestOnACompletedRegressionWritesTheAdjustedTest) {
  ProgramWithRun w(true);
  ASSERT_TRUE(w.Offers("&Wald test for multiple parameters"));
  const std::size_t before = w.Written().size();
  test::WhenModalOpens<WaldTestDialog>([](WaldTestDialog& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "Wald Test");
    EXPECT_EQ(GetContextHelpId(&d), 6830);
    ClickEstimate(*d.Grid(), 2);
    ClickEstimate(*d.Grid(), 0);
    ClickEstimate(*d.Grid(), 1);
    ClickEstimate(*d.Grid(), 0);
    EXPECT_EQ(d.Rules().Grid().GetFlaggedCount(), 2);
    d.OkButton()->click();
  });
  w.Completed()->RunCommand(0, 725);
  EXPECT_TRUE(w.p.prompter.messages.empty());
  const std::string written = w.Written().substr(before);
  const std::vector<double> r = test::ResultReference("regression_wald.txt").at(0);
  char line[200];
  std::snprintf(line, sizeof line, "F(%g,%g) = %g\np(F > f) = %g", r[0], r[1], r[3], r[4]);
  EXPECT_NE(written.find("Adjusted Wald Test for Estimates All Equal Zero"), std::string::npos) << written;
  EXPECT_NE(written.find(line), std::string::npos) << written << "\n" << line;
  StatModel& run = w.Run();
  const std::vector<std::string> rows = LinesAfter(written, "Estimate\tRestriction", 2);
  ASSERT_EQ(rows.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    const std::vector<std::string> fields = Split(rows[static_cast<std::size_t>(k)], '\t');
    ASSERT_GE(fields.size(), 2u);
    EXPECT_EQ(fields[0], run.NewParameterLabel(k + 1));
    EXPECT_EQ(fields[1], "equals 0");
  }

  // Cancel writes nothing.
  const std::size_t after = w.Written().size();
  test::WhenModalOpens<WaldTestDialog>([](WaldTestDialog& d) {
    ClickEstimate(*d.Grid(), 1);
    d.CancelButton()->click();
  });
  w.Completed()->RunCommand(0, 725);
  EXPECT_EQ(w.Written().size(), after);
}

// The grid's mouse: over an estimate cell the hand cursor and that row as the hover row;
// over a label the arrow and no hover row; a click on a label chooses nothing.
TEST(ResultDialogs, TheGridFollowsTheMouseOverEstimateCellsOnly) {
  test::ExampleRuns runs;
  test::ShellPrompter prompter;
  WaldTestDialog dialog(*runs.regression, prompter);
  dialog.show();
  TableGridCtrl& grid = *dialog.Grid();
  TableGridRules& rules = *grid.Rules();
  int estimateRow = -1;
  for (int r = 0; r < rules.GetRowCount() && estimateRow < 0; ++r) {
    if (rules.IsEstimateCell(r, 1)) estimateRow = r;
  }
  ASSERT_GE(estimateRow, 0);
  const QPoint estimate = grid.visualRect(grid.IndexOfCell(estimateRow, 1)).center();
  const QPoint label = grid.visualRect(grid.IndexOfCell(estimateRow, 0)).center();
  QTest::mouseMove(grid.viewport(), estimate);
  EXPECT_TRUE(test::SpinUntil([&] { return rules.GetHoverRow() == estimateRow; }, 5000));
  EXPECT_EQ(grid.viewport()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseMove(grid.viewport(), label);
  EXPECT_TRUE(test::SpinUntil([&] { return rules.GetHoverRow() == -1; }, 5000));
  EXPECT_EQ(grid.viewport()->cursor().shape(), Qt::ArrowCursor);
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, label);
  EXPECT_EQ(dialog.Rules().Grid().GetFlaggedCount(), 0);
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, estimate);
  EXPECT_EQ(dialog.Rules().Grid().GetFlaggedCount(), 1);
  dialog.OkButton()->click();
  ASSERT_TRUE(dialog.Outcome().has_value());
  EXPECT_EQ(dialog.Outcome()->parameters, std::vector<int>{rules.GetEstimateIndex(estimateRow, 1)});
  EXPECT_TRUE(prompter.messages.empty());
}

}  // namespace
}  // namespace qv
