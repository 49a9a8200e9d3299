#include "ui/sheets/PropSheetParamInput.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ProcedureCommands.h"
#include "app/QvDoc.h"
#include "estimation/run/BaseModel.h"
#include "ui/shell/HelpWindows.h"
#include "ui/sheets/DlgNonModal.h"
#include "ui/sheets/ModelSpecPage.h"
#include "ui/sheets/tests/SheetTestSupport.h"

namespace qv {
namespace {

namespace ctl = model_spec_control;

// A page standing in for the Advanced Parameters or Other Model Options page: it
// remembers what the sheet asked of it, refuses to be left when told to, and has the help
// id it is given.
class StandInPage : public SheetPage {
 public:
  StandInPage(QString title, int helpId) : title_(std::move(title)), helpId_(helpId) {}
  QString PageTitle() const override { return title_; }
  void OnSetActive() override { ++activated; }
  // Counts refused requests as well, so a test can see that the sheet asked again. False keeps the
  // sheet on this page.
  bool OnKillActive() override {
    ++left;
    return !refuse;
  }
  // Zero means the page has no help id of its own, and the sheet then uses its procedure's.
  int HelpIdWhileActive() const override { return helpId_; }

  bool refuse = false;
  int activated = 0;
  int left = 0;

 private:
  QString title_;
  int helpId_;
};

// Makers that hand the sheet stand-in pages and remember them.
struct StandIns {
  // These pointers do not own the pages. They stay null until the sheet calls the maker, and
  // dangle once the page is destroyed.
  StandInPage* advanced = nullptr;
  StandInPage* options = nullptr;
  // The makers capture this object's address, so it has to stay in place and alive for as long as
  // a sheet may call them.
  SheetPageMakers Makers() {
    SheetPageMakers makers;
    makers.advanced = [this](ModelSpec&, const ParamInputSpec&, CEADDatabase&, Prompter&, QWidget*) {
      auto page = std::make_unique<StandInPage>(QStringLiteral("Advanced Parameters"), 0);
      advanced = page.get();
      return std::unique_ptr<SheetPage>(std::move(page));
    };
    makers.options = [this](ModelSpec&, Prompter&, QWidget*) {
      auto page = std::make_unique<StandInPage>(QStringLiteral("Other Model Options"), 7011);
      options = page.get();
      return std::unique_ptr<SheetPage>(std::move(page));
    };
    return makers;
  }
};

std::vector<std::string> TabTitles(const CPropSheetParamInput& sheet) {
  std::vector<std::string> titles;
  for (int i = 0; i < sheet.Tabs()->count(); ++i) titles.push_back(sheet.Tabs()->tabText(i).toStdString());
  return titles;
}

TEST(PropSheetParamInput, ThePagesFollowTheLaunchRecordAndTheOptionsWithTheModelSpecificationFirst) {
  struct Case {
    const char* what;
    std::uint32_t dependentWord;
    std::uint32_t optimisationWord;
    int options;
    bool modelSpecificationOnly;
    std::vector<std::string> tabs;
  };
  // The Advanced page comes from either word: 0x115 or 0xA3 in the dependent word brings it with
  // no optimisation setting, and 0x1 in the optimisation word brings it beside 0x8B, which alone
  // does not. The last row repeats the words and options of the one before, so its single tab can
  // only be due to the flag.
  const std::vector<Case> cases = {
      {"variables only", 0x8B, 0, 0, false, {"Model Specification"}},
      {"tests and subtests", 0x115, 0, 0, false, {"Model Specification", "Advanced Parameters"}},
      {"subtests only", 0xA3, 0, 0, false, {"Model Specification", "Advanced Parameters"}},
      {"optimisation controls", 0x8B, 0x1, 0, false, {"Model Specification", "Advanced Parameters"}},
      {"options", 0x8B, 0, 1, false, {"Model Specification", "Other Model Options"}},
      {"all three", 0xA3, 0x1, 2, false, {"Model Specification", "Advanced Parameters", "Other Model Options"}},
      {"the stand-alone Model Specification page", 0xA3, 0x1, 2, true, {"Model Specification"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::SheetBench bench;
    StandIns standIns;
    bench.makers = standIns.Makers();
    bench.spec->SetOptionCount(c.options);
    for (int i = 0; i < c.options; ++i) bench.spec->SetYesNoOption(i, true, "Draw a graph");
    ParamInputSpec launch;
    launch.DependentList = c.dependentWord;
    launch.OptimizationSettings = c.optimisationWord;
    CPropSheetParamInput* sheet = bench.Open(launch, c.modelSpecificationOnly);
    EXPECT_EQ(TabTitles(*sheet), c.tabs);
    EXPECT_EQ(sheet->PageCount(), static_cast<int>(c.tabs.size()));
    EXPECT_EQ(sheet->Page(0), &sheet->SpecPage());
    EXPECT_EQ(sheet->Tabs()->currentIndex(), 0);
  }
}

TEST(PropSheetParamInput, WithoutThePagesOfTheirOwnBranchesTheSheetShowsWhatItHas) {
  // The pages the makers cannot make yet are left out; the sheet still works.
  test::SheetBench bench;
  // An empty pointer from a maker means no page. The table above shows that 0x115 asks for the
  // Advanced page, so the missing tab here comes from the maker and not from the launch record.
  bench.makers.advanced = [](ModelSpec&, const ParamInputSpec&, CEADDatabase&, Prompter&, QWidget*) {
    return std::unique_ptr<SheetPage>();
  };
  ParamInputSpec launch;
  launch.DependentList = 0x115;
  CPropSheetParamInput* sheet = bench.Open(launch);
  EXPECT_EQ(TabTitles(*sheet), std::vector<std::string>{"Model Specification"});
}

TEST(PropSheetParamInput, TheCaptionIsTheLongNameAndTheButtonsAreOkAndCancel) {
  test::SheetBench bench;
  bench.spec->SetLongName("MML Regression");
  ParamInputSpec launch;
  launch.DependentList = 0x05;
  launch.DesignLists = 0x01;
  CPropSheetParamInput* sheet = bench.Open(launch);
  EXPECT_EQ(sheet->windowTitle().toStdString(), "MML Regression Inputs");
  EXPECT_EQ(sheet->OkButton()->text().toStdString(), "OK");
  EXPECT_EQ(sheet->CancelButton()->text().toStdString(), "Cancel");
  EXPECT_FALSE(sheet->isModal());
  // Below the pages, on the left, OK first.
  EXPECT_GT(sheet->OkButton()->geometry().top(), sheet->Tabs()->geometry().bottom());
  EXPECT_LT(sheet->OkButton()->geometry().left(), sheet->CancelButton()->geometry().left());
  EXPECT_LT(sheet->CancelButton()->geometry().right(), sheet->width() / 2);
}

// The sheet's help id is its procedure's; while a page with an id of its own is current
// the sheet takes that one, and gets its procedure's back when the page is left.
TEST(PropSheetParamInput, TheHelpIdIsTheProceduresOrTheCurrentPagesOwn) {
  struct Case {
    int typeCode;
    int helpId;
  };
  // Codes 20 and 11 expect help id 0, so the sheet must go back to 0 after the options page and
  // not keep 7011.
  for (const Case& c : std::vector<Case>{{12, 3323}, {13, 3283}, {1, 3213}, {44, 4413}, {20, 0}, {11, 0}}) {
    SCOPED_TRACE(c.typeCode);
    test::SheetBench bench;
    StandIns standIns;
    bench.makers = standIns.Makers();
    bench.spec->TypeCode = static_cast<std::int16_t>(c.typeCode);
    bench.spec->SetOptionCount(1);
    bench.spec->SetYesNoOption(0, true, "Draw a graph");
    ParamInputSpec launch;
    // This setting brings the Advanced page as tab 1, and the one option brings the options page
    // as tab 2; the indexes below depend on both.
    launch.OptimizationSettings = 0x1;
    CPropSheetParamInput* sheet = bench.Open(launch);
    EXPECT_EQ(sheet->ProcedureHelpId(), c.helpId);
    EXPECT_EQ(GetContextHelpId(sheet), c.helpId);
    sheet->Tabs()->tabBar()->setCurrentIndex(2);
    EXPECT_EQ(GetContextHelpId(sheet), 7011);
    sheet->Tabs()->tabBar()->setCurrentIndex(1);
    EXPECT_EQ(GetContextHelpId(sheet), c.helpId);
  }
}

// Leaving a page asks it first; a page that refuses keeps the sheet on it, and OK then
// does nothing more.
TEST(PropSheetParamInput, APageThatRefusesToBeLeftKeepsTheSheetOnItAndStopsOk) {
  test::SheetBench bench;
  StandIns standIns;
  bench.makers = standIns.Makers();
  ParamInputSpec launch;
  launch.DependentList = 0x115;
  CPropSheetParamInput* sheet = bench.Open(launch);
  ASSERT_NE(standIns.advanced, nullptr);
  test::TypeName(*sheet->SpecPage().Edit(ctl::kDependentEdit), QStringLiteral("Reading"));

  sheet->Tabs()->tabBar()->setCurrentIndex(1);
  EXPECT_EQ(standIns.advanced->activated, 1);
  standIns.advanced->refuse = true;
  sheet->Tabs()->tabBar()->setCurrentIndex(0);
  EXPECT_EQ(sheet->Tabs()->currentIndex(), 1);
  EXPECT_EQ(standIns.advanced->left, 1);
  sheet->OkButton()->click();
  // OK asks the current page just as a tab change does, which makes this the second request, and
  // stops before the spec is marked ready.
  EXPECT_EQ(standIns.advanced->left, 2);
  EXPECT_EQ(sheet->Tabs()->currentIndex(), 1);
  EXPECT_EQ(bench.spec->Ready, 0);
  EXPECT_TRUE(sheet->isVisible());

  // Once the page agrees, OK goes back to the first page and submits.
  standIns.advanced->refuse = false;
  sheet->OkButton()->click();
  EXPECT_EQ(sheet->Tabs()->currentIndex(), 0);
  EXPECT_EQ(bench.spec->Ready, 1);
  EXPECT_FALSE(sheet->isVisible());
  // The sheet has closed, yet no removal is reported: closing after a good OK must not count as a
  // cancel.
  EXPECT_TRUE(bench.sink.removed.empty());
  EXPECT_TRUE(bench.prompter.messages.empty());
}

// The pending run of the sheet, queued as the procedure commands queue it.
struct QueuedRun {
  test::SheetBench bench;
  // Points into the run that the document owns after ModelAdded, so it is good only while that run
  // exists.
  RunSpec* spec = nullptr;

  explicit QueuedRun(int command = 32820) {
    std::unique_ptr<qvBaseModel> procedure = BuildProcedureForCommand(command, bench.db.get());
    EXPECT_NE(procedure, nullptr);
    spec = procedure->GetSpec();
    bench.doc.ModelAdded(std::move(procedure));
  }
  CPropSheetParamInput* Open() { return Open(*spec); }
  CPropSheetParamInput* Open(RunSpec& runSpec) {
    auto launch = std::make_unique<ParamInputSpec>();
    launch->DependentList = 0x81;
    launch->IndependentList = 0x05;
    // The document is passed twice: as the document, and in the place where the last test puts the
    // recording sink, so a cancel here really changes the pending list.
    CPropSheetParamInput::Services services{bench.doc, bench.doc, bench.prompter, nullptr, {}};
    // The cast to a reference throws std::bad_cast if the run's spec is not a ModelSpec, so a
    // command of another kind fails here and not later in the sheet.
    auto* sheet = new CPropSheetParamInput(services, dynamic_cast<ModelSpec&>(runSpec), std::move(launch), false);
    bench.sheets.emplace_back(sheet);
    sheet->show();
    return sheet;
  }
};

// Cancel, Escape and closing the window take the run off the pending list, also after
// an OK that the page refused; the sheet then deletes itself and leaves the document's
// open-dialog list.
TEST(PropSheetParamInput, CancelTakesTheRunOffTheListAlsoAfterAFailedOk) {
  struct Case {
    const char* what;
    bool failedOkFirst;
    std::function<void(CPropSheetParamInput&)> close;
  };
  // The rows with true press OK first with no dependent variable; that refused OK must not make
  // the later close look like a submission.
  const std::vector<Case> cases = {
      {"Cancel", false, [](CPropSheetParamInput& s) { s.CancelButton()->click(); }},
      {"Cancel after a failed OK", true, [](CPropSheetParamInput& s) { s.CancelButton()->click(); }},
      {"Escape", false, [](CPropSheetParamInput& s) { QTest::keyClick(&s, Qt::Key_Escape); }},
      {"closing the window", true, [](CPropSheetParamInput& s) { s.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QueuedRun run;
    ASSERT_EQ(run.bench.doc.GetPendingCount(), 1u);
    EXPECT_EQ(run.bench.doc.GetOpenDialogCount(), 0u);
    QPointer<CPropSheetParamInput> sheet = run.Open();
    EXPECT_EQ(run.bench.doc.GetOpenDialogCount(), 1u);
    if (c.failedOkFirst) {
      sheet->OkButton()->click();
      EXPECT_EQ(run.bench.prompter.messages, std::vector<std::string>{"1 Dependent Variable is required"});
      EXPECT_EQ(run.bench.doc.GetPendingCount(), 1u);
    }
    c.close(*sheet);
    // The run leaves the list at once, while the sheet itself goes with the deferred delete, so
    // the dialog count is read only after that.
    EXPECT_EQ(run.bench.doc.GetPendingCount(), 0u);
    test::RunDeferredDeletes();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(run.bench.doc.GetOpenDialogCount(), 0u);
  }
}

// Two sheets for two pending runs are open together; OK on one marks its run ready and
// closes it, and leaves the other open and its run waiting.
TEST(PropSheetParamInput, TwoSheetsAtOnceAndOkOnOneLeavesTheOther) {
  QueuedRun run;
  std::unique_ptr<qvBaseModel> second = BuildProcedureForCommand(32820, run.bench.db.get());
  // Both runs come from the same command, so these spec pointers are what tells them apart. It is
  // read before ModelAdded takes the run over.
  RunSpec* secondSpec = second->GetSpec();
  run.bench.doc.ModelAdded(std::move(second));
  QPointer<CPropSheetParamInput> first = run.Open();
  QPointer<CPropSheetParamInput> other = run.Open(*secondSpec);
  EXPECT_EQ(run.bench.doc.GetOpenDialogCount(), 2u);

  test::TypeName(*first->SpecPage().Edit(ctl::kDependentEdit), QStringLiteral("INCOME"));
  test::TypeName(*other->SpecPage().Edit(ctl::kDependentEdit), QStringLiteral("AGE"));
  first->OkButton()->click();
  test::RunDeferredDeletes();
  EXPECT_TRUE(first.isNull());
  ASSERT_FALSE(other.isNull());
  EXPECT_TRUE(other->isVisible());
  EXPECT_EQ(run.spec->GetReady(), 1);
  EXPECT_EQ(secondSpec->GetReady(), 0);
  // OK does not take a run off the list: the ready run and the waiting one both still count as
  // pending.
  EXPECT_EQ(run.bench.doc.GetPendingCount(), 2u);
  EXPECT_EQ(run.bench.doc.GetOpenDialogCount(), 1u);
  EXPECT_EQ(test::Lines(*other->SpecPage().List(ctl::kDependentList)), std::vector<std::string>{"AGE"});
  EXPECT_TRUE(run.bench.prompter.messages.empty());

  other->CancelButton()->click();
  test::RunDeferredDeletes();
  EXPECT_EQ(run.bench.doc.GetPendingCount(), 1u);
  // Checks which run is left, not just how many: the submitted one must survive the other sheet's
  // cancel.
  EXPECT_EQ(run.bench.doc.GetPendingAt(0)->GetSpec(), run.spec);
  EXPECT_EQ(run.bench.doc.GetOpenDialogCount(), 0u);
}

TEST(PropSheetParamInput, TheDialogBaseRegistersInTheOpenDialogListWhileItExists) {
  test::SheetBench bench;
  {
    // The test shows neither dialog, so the count follows construction and destruction: 2 with
    // both, 1 after the reset, 0 after the block ends.
    CDlgNonModal first(bench.doc);
    EXPECT_FALSE(first.isModal());
    auto second = std::make_unique<CDlgNonModal>(bench.doc);
    EXPECT_EQ(bench.doc.GetOpenDialogCount(), 2u);
    second.reset();
    EXPECT_EQ(bench.doc.GetOpenDialogCount(), 1u);
  }
  EXPECT_EQ(bench.doc.GetOpenDialogCount(), 0u);
  // A sheet whose owner goes first leaves the list too.
  auto owner = std::make_unique<QWidget>();
  CPropSheetParamInput::Services services{bench.doc, bench.sink, bench.prompter, nullptr, {}};
  new CPropSheetParamInput(services, *bench.spec, std::make_unique<ParamInputSpec>(), false, owner.get());
  EXPECT_EQ(bench.doc.GetOpenDialogCount(), 1u);
  owner.reset();
  EXPECT_EQ(bench.doc.GetOpenDialogCount(), 0u);
  // Destroying the sheet through its parent uses neither Cancel nor a close, so no run may be
  // reported as removed.
  EXPECT_TRUE(bench.sink.removed.empty());
}

}  // namespace
}  // namespace qv
