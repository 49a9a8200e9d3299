#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/RunLists.h"
#include "tests/support/ShellTestSupport.h"

namespace qv {
namespace {

using test::ScriptedProcedure;

// Pending procedures made ready as the pattern says ('r' ready, '-' not), owned by the
// lists; returns them in queue order.
std::vector<ScriptedProcedure*> QueueAll(RunLists& lists, const std::string& pattern,
                                         std::atomic<int>* deletions = nullptr) {
  std::vector<ScriptedProcedure*> out;
  for (char c : pattern) {
    auto p = std::make_unique<ScriptedProcedure>(ScriptedProcedure::Script{}, deletions);
    p->spec.Ready = c == 'r' ? 1 : 0;
    out.push_back(p.get());
    lists.ModelAdded(std::move(p));
  }
  return out;
}

std::vector<qvBaseModel*> PendingOf(const RunLists& lists) {
  std::vector<qvBaseModel*> out;
  for (std::size_t i = 0; i < lists.GetPendingCount(); ++i) out.push_back(lists.GetPendingAt(i));
  return out;
}

struct PopCase {
  const char* pattern;
  int popped;                 // index of the procedure popped, -1 for none
  std::vector<int> remaining;  // indexes left, in order
};

void PrintTo(const PopCase& c, std::ostream* out) { *out << '"' << c.pattern << '"'; }

class PopReady : public ::testing::TestWithParam<PopCase> {};

TEST_P(PopReady, TakesTheFirstReadyAndKeepsTheOthersInOrder) {
  const PopCase& c = GetParam();
  RunLists lists;
  const auto all = QueueAll(lists, c.pattern);
  std::unique_ptr<qvBaseModel> popped = lists.PopReadyModel();
  if (c.popped < 0) {
    EXPECT_EQ(popped, nullptr);
  } else {
    EXPECT_EQ(popped.get(), all[static_cast<std::size_t>(c.popped)]);
  }
  std::vector<qvBaseModel*> expected;
  for (int i : c.remaining) expected.push_back(all[static_cast<std::size_t>(i)]);
  EXPECT_EQ(PendingOf(lists), expected);
}

INSTANTIATE_TEST_SUITE_P(Queues, PopReady,
                         ::testing::Values(PopCase{"--r", 2, {0, 1}}, PopCase{"r-r", 0, {1, 2}},
                                           PopCase{"-r-", 1, {0, 2}}, PopCase{"---", -1, {0, 1, 2}},
                                           PopCase{"", -1, {}}));

TEST(RunLists, PendingAtTheCountIsNull) {
  RunLists lists;
  QueueAll(lists, "--");
  EXPECT_NE(lists.GetPendingAt(1), nullptr);
  EXPECT_EQ(lists.GetPendingAt(2), nullptr);
  EXPECT_EQ(lists.GetCompletedAt(0), nullptr);
}

TEST(RunLists, NullProcedureIsNotQueued) {
  test::ScriptedViews views;
  RunLists lists(&views);
  lists.ModelAdded(nullptr);
  EXPECT_EQ(lists.GetPendingCount(), 0u);
  EXPECT_EQ(views.queueRefreshes, 0);
}

TEST(RunLists, ModelRemovedDeletesTheProcedureOfThatSpecificationOnly) {
  std::atomic<int> deletions{0};
  RunLists lists;
  const auto all = QueueAll(lists, "---", &deletions);
  RunSpec stranger;
  lists.ModelRemoved(&stranger);
  EXPECT_EQ(lists.GetPendingCount(), 3u);
  EXPECT_EQ(deletions.load(), 0);
  lists.ModelRemoved(all[1]->GetSpec());
  EXPECT_EQ(deletions.load(), 1);
  EXPECT_EQ(PendingOf(lists), (std::vector<qvBaseModel*>{all[0], all[2]}));
}

TEST(RunLists, RunNextMovesToTheHeadAndDeleteRemoves) {
  std::atomic<int> deletions{0};
  RunLists lists;
  const auto all = QueueAll(lists, "---", &deletions);
  EXPECT_TRUE(lists.MoveToHead(2));
  EXPECT_EQ(PendingOf(lists), (std::vector<qvBaseModel*>{all[2], all[0], all[1]}));
  EXPECT_FALSE(lists.MoveToHead(3));
  EXPECT_TRUE(lists.DeletePendingAt(1));
  EXPECT_FALSE(lists.DeletePendingAt(2));
  EXPECT_EQ(deletions.load(), 1);
  EXPECT_EQ(PendingOf(lists), (std::vector<qvBaseModel*>{all[2], all[1]}));
}

TEST(RunLists, CompletedRunsAreKeptInOrderUnlessTheyAskNotToBe) {
  std::atomic<int> deletions{0};
  test::ScriptedViews views;
  RunLists lists(&views);
  auto kept1 = std::make_unique<ScriptedProcedure>(ScriptedProcedure::Script{}, &deletions);
  auto dropped = std::make_unique<ScriptedProcedure>(ScriptedProcedure::Script{}, &deletions);
  auto kept2 = std::make_unique<ScriptedProcedure>(ScriptedProcedure::Script{}, &deletions);
  dropped->SetKeepWhenCompleted(0);
  qvBaseModel* k1 = kept1.get();
  qvBaseModel* k2 = kept2.get();
  lists.CompleteModel(std::move(kept1));
  lists.CompleteModel(std::move(dropped));
  lists.CompleteModel(std::move(kept2));
  EXPECT_EQ(deletions.load(), 1);
  ASSERT_EQ(lists.GetCompletedCount(), 2u);
  EXPECT_EQ(lists.GetCompletedAt(0), k1);
  EXPECT_EQ(lists.GetCompletedAt(1), k2);
  EXPECT_EQ(views.completedRefreshes, 3);

  EXPECT_EQ(lists.DeleteCompletedAt(5), 0);
  EXPECT_EQ(lists.GetCompletedCount(), 2u);
  EXPECT_EQ(lists.DeleteCompletedAt(0), 0);
  EXPECT_EQ(deletions.load(), 2);
  EXPECT_EQ(lists.GetCompletedAt(0), k2);
  lists.DeleteAllCompleted();
  EXPECT_EQ(deletions.load(), 3);
  EXPECT_EQ(lists.GetCompletedCount(), 0u);
}

TEST(RunLists, QueuePaneRefreshesWhenItsRowsDifferAndAfterEveryChange) {
  test::ScriptedViews views;
  RunLists lists(&views);
  QueueAll(lists, "-r");
  EXPECT_EQ(views.queueRefreshes, 2);
  // The pane shows both rows: only the pop refreshes it.
  views.queueRows = 2;
  EXPECT_NE(lists.PopReadyModel(), nullptr);
  EXPECT_EQ(views.queueRefreshes, 3);
  // The pane shows a stale count: it is refreshed before the search, even when nothing
  // is ready.
  views.queueRows = 3;
  EXPECT_EQ(lists.PopReadyModel(), nullptr);
  EXPECT_EQ(views.queueRefreshes, 4);
}

TEST(RunLists, EverythingIsDeletedWithTheLists) {
  std::atomic<int> deletions{0};
  {
    RunLists lists;
    QueueAll(lists, "r-", &deletions);
    lists.CompleteModel(std::make_unique<ScriptedProcedure>(ScriptedProcedure::Script{}, &deletions));
  }
  EXPECT_EQ(deletions.load(), 3);
}

}  // namespace
}  // namespace qv
