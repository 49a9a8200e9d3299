#include "app/ItemRecodeCommand.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/items/Subtest.h"
#include "data/items/Test.h"
#include "data/store/Variable.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/FrameTestSupport.h"

namespace qv {
namespace {

// Byte variables I1, I2, I3 and X over four records holding the codes 0, 1, 2, 3.
std::unique_ptr<CEADDatabase> MakeByteDatabase() {
  std::vector<std::vector<double>> rows;
  for (int r = 0; r < 4; ++r) rows.emplace_back(4, static_cast<double>(r));
  return test::MakeFixtureDatabase("Items", {{"I1", "", 'B'}, {"I2", "", 'B'}, {"I3", "", 'B'}, {"X", "", 'B'}}, rows);
}

// Makes I1 and I2 3PL items, I3 a partial-credit item (X stays a user variable), and
// adds test 1 with two subtests that both list I1.
void AddItems(CEADDatabase& db) {
  db.GetVariable(0)->SetKind(101);
  db.GetVariable(1)->SetKind(101);
  db.GetVariable(2)->SetKind(103);
  auto test = std::make_unique<CTest>();
  auto first = std::make_unique<CSubtest>();
  for (int i : {0, 1, 2}) first->AddItem(i);
  auto second = std::make_unique<CSubtest>();
  second->AddItem(0);
  test->Subtests().SetAt(1, std::move(first));
  test->Subtests().SetAt(2, std::move(second));
  db.Tests().SetAt(1, std::move(test));
}

std::unique_ptr<CEADDatabase> MakeItemDatabase() {
  auto db = MakeByteDatabase();
  AddItems(*db);
  return db;
}

std::vector<double> Column(CEADDatabase& db, int variable) {
  std::vector<double> values;
  for (std::int64_t r = 0; r < 4; ++r) values.push_back(db.GetValue(r, variable));
  return values;
}

// Swaps codes 1 and 2 (a chain a second pass would undo) for the 3PL items.
ItemRecodeRequest Swap(int kind = 101, int test = 1) { return ItemRecodeRequest{test, kind, {1, 2}, {2, 1}}; }

TEST(ItemRecodes, RecodeEachItemOfTheModelOnce) {
  struct Case {
    const char* name;
    ItemRecodeRequest request;
    int recoded;
    std::vector<std::vector<double>> columns;  // I1, I2, I3, X afterwards
  };
  const std::vector<double> kept = {0, 1, 2, 3};
  const std::vector<double> swapped = {0, 2, 1, 3};
  const std::vector<Case> cases = {
      {"3PL items", Swap(), 2, {swapped, swapped, kept, kept}},
      {"partial credit items", Swap(103), 1, {kept, kept, swapped, kept}},
      {"no items of the model", Swap(105), 0, {kept, kept, kept, kept}},
      {"unknown test", Swap(101, 7), 0, {kept, kept, kept, kept}},
      {"no pairs", ItemRecodeRequest{1, 101, {}, {}}, 0, {kept, kept, kept, kept}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = MakeItemDatabase();
    EXPECT_EQ(ApplyItemRecodes(*db, c.request), c.recoded);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Column(*db, i), c.columns[static_cast<std::size_t>(i)]) << i;
  }
}

class ScriptedRecodeDialog : public ItemRecodeDialog {
 public:
  std::optional<ItemRecodeRequest> answer;
  int runs = 0;
  std::optional<ItemRecodeRequest> Run(CEADDatabase&) override {
    ++runs;
    return answer;
  }
};

// The command: Cancel changes nothing even with recodes entered, OK applies them and
// marks the dataset changed, and nothing happens while a run is current.
TEST(ItemRecodes, CommandAppliesOnOkOnlyAndNeverWhileRunning) {
  test::FrameDoc f(false);
  auto db = MakeByteDatabase();
  ASSERT_TRUE(SaveDatasetFile(*db, f.folder / "items.qv")) << db->GetLastError();
  ASSERT_TRUE(f.doc.OnOpenDocument(f.folder / "items.qv")) << testing::PrintToString(f.prompter.messages);
  CEADDatabase& open = *f.doc.GetDatabase();
  AddItems(open);
  ScriptedRecodeDialog dialog;

  dialog.answer = std::nullopt;  // Cancel
  EXPECT_FALSE(RecodeTestItems(f.doc, dialog));
  EXPECT_EQ(Column(open, 0), (std::vector<double>{0, 1, 2, 3}));
  EXPECT_FALSE(f.doc.IsModified());

  f.activity.active = true;
  dialog.answer = Swap();
  EXPECT_FALSE(RecodeTestItems(f.doc, dialog));
  EXPECT_EQ(dialog.runs, 1);
  EXPECT_EQ(Column(open, 0), (std::vector<double>{0, 1, 2, 3}));

  f.activity.active = false;
  const int updates = f.views.updates;
  EXPECT_TRUE(RecodeTestItems(f.doc, dialog));
  EXPECT_EQ(dialog.runs, 2);
  EXPECT_EQ(Column(open, 0), (std::vector<double>{0, 2, 1, 3}));
  EXPECT_EQ(Column(open, 2), (std::vector<double>{0, 1, 2, 3}));
  EXPECT_TRUE(f.doc.IsModified());
  EXPECT_EQ(f.views.updates, updates + 1);
}

}  // namespace
}  // namespace qv
