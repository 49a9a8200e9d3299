// The analysis database: its test map, the quadrature cache with its point columns, the
// marking of valid records, category coding and record reading.
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "data/items/Item.h"
#include "data/items/PolytomousItems.h"
#include "data/language/ParseLog.h"
#include "data/store/BitVector.h"
#include "data/store/DatasetMessages.h"
#include "data/store/IndexList.h"
#include "numerics/Matrix.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/Tolerance.h"

namespace qv::test {
namespace {

// Builds small databases in memory and checks return codes, counts, messages and stored values
// against figures worked out by hand. Each test makes its own database, so nothing carries over
// from one to the next; only the dictionary test writes files of its own, in a temporary directory
// it removes. In the quadrature tests a StandInSpec holds the requested grids,
// FindMatchingQuadrature looks for them among the cached slots, and SetUpQuadrature fills what is
// lacking with one column per point and one for the mean. The marking tests go on from a spec to
// MarkValidRecords, whose marks CodeCategories needs before it will run. Expected values are
// mostly literals, so a changed return code or message shows up here.
TEST(AnalysisDatabase, FreeTestIdAndAbsentSubtests) {
  CEADDatabase db;
  for (int id : {1, 2, 4}) AddTestWithSubtest(db, id, "T" + std::to_string(id), 1, "S" + std::to_string(id));
  // Ids 1, 2 and 4 are taken, so the answer is the gap at 3 and not the next number after the
  // highest, 5.
  EXPECT_EQ(db.GetFreeTestId(), 3);
  double scale = 0, location = 0;
  // An unknown subtest still overwrites the outputs with the neutral pair, scale 1 and location 0.
  // Scale starts at 0 here so that a call leaving it untouched would be noticed.
  db.GetSubtestScale(9, 9, scale, location);
  EXPECT_EQ(scale, 1.0);
  EXPECT_EQ(location, 0.0);
  EXPECT_EQ(db.GetSubtestName(9, 1), "");
  EXPECT_EQ(db.GetTestName(2), "T2");
  // Names are found ignoring blanks and case; a test answers subtest id 0.
  EXPECT_EQ(db.LookupTestId(" t4 "), 4 * 32768);
  // The answer packs both ids into one number, test id times 32768 plus subtest id: S2 is subtest
  // 1 of test 2, giving 65537. A miss is -1, which no such pair can give.
  EXPECT_EQ(db.LookupTestId("s2"), 2 * 32768 + 1);
  EXPECT_EQ(db.LookupTestId("nothing"), -1);
  std::unique_ptr<CTest> again = std::make_unique<CTest>();
  again->SetId(2);
  // Id 2 is already in the map and the call returns 0. The pointer is passed as a named variable,
  // not moved in, which is what lets a refused test stay with the caller.
  EXPECT_EQ(db.AddTest(again, false), 0);
  EXPECT_NE(again, nullptr);  // refused: the caller keeps it
}

TEST(AnalysisDatabase, CreatesTheItemClassOfEachKind) {
  CEADDatabase db;
  const int kinds[] = {kKindItem3pl, kKindItem3pn, kKindItemPcl, kKindItemGrn, kKindItemGrl};
  for (int kind : kinds) {
    std::unique_ptr<CVariable> v = db.CreateVariable(kind);
    auto* it = dynamic_cast<item*>(v.get());
    ASSERT_NE(it, nullptr) << kind;
    // A new item starts with omitted code 8 and a slope of -99, whatever its model. Code that
    // reads a slope of -99 is looking at an item whose parameters were not set yet.
    EXPECT_EQ(it->GetOmittedCode(), 8) << kind;
    EXPECT_EQ(it->GetA(), -99.0) << kind;
  }
  EXPECT_NE(dynamic_cast<item3pl*>(db.CreateVariable(kKindItem3pl).get()), nullptr);
  EXPECT_NE(dynamic_cast<itemgrl*>(db.CreateVariable(kKindItemGrl).get()), nullptr);
  // These kinds also go through CreateVariable but must not yield an item, and kKindItemPcn is
  // among them in spite of its name.
  for (int kind : {kKindUser, kKindSystem, kKindItemPcn}) {
    EXPECT_EQ(dynamic_cast<item*>(db.CreateVariable(kind).get()), nullptr) << kind;
  }
}

TEST(AnalysisDatabase, SetVariablesMissingClearsTheListedColumns) {
  auto db = MakeValueDatabase({"A", "B"}, {{1, 2}, {3, 4}});
  IndexList list;
  list.Add(1);
  // One listed column over two records gives 2. Missing is stored as DBL_MAX, so the two cells of
  // B change while A keeps its values.
  EXPECT_EQ(db->SetVariablesMissingByIndex(list), 2);
  EXPECT_EQ(db->GetValue(0, 0), 1.0);
  EXPECT_EQ(db->GetValue(0, 1), DBL_MAX);
  EXPECT_EQ(db->GetValue(1, 1), DBL_MAX);
}

TEST(AnalysisDatabase, RefreshSubtestItemsListsEachItemOnce) {
  auto db = MakeItemDatabase({{1, 0}, {0, 1}}, 64);
  CSubtest* subtest = db->FindSubtest(1, 1);
  ASSERT_NE(subtest, nullptr);
  EXPECT_EQ(subtest->GetItems(), (std::vector<int>{0, 1}));
  // Refreshing an already correct list must leave it as it is; appending to it without a check
  // would give 0, 1, 0, 1.
  db->RefreshSubtestItems();
  EXPECT_EQ(db->FindSubtest(1, 1)->GetItems(), (std::vector<int>{0, 1}));
  // Item 0 is already in the subtest, so nothing is added and the result is 0. An unknown test
  // gives -1 instead, which keeps the two cases apart.
  EXPECT_EQ(db->AddItemToSubtest(1, 1, 0), 0);
  EXPECT_EQ(db->AddItemToSubtest(5, 1, 0), -1);
}

TEST(AnalysisDatabase, ReadsADictionaryAndItsData) {
  // The process id in the directory name keeps test processes running at the same time from
  // overwriting each other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / std::string("qv_db_dictionary_").append(std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Fixed columns: 12101 reads as STUDENT 12, I1 1, I2 0, X 1, and 34017 as 34, 0, 1, 7. The
  // stream is a temporary, so the file is flushed and closed at the end of the statement, before
  // anything reads it.
  std::ofstream(dir / "data.dat") << "12101\n34017\n";
  std::ofstream(dir / "good.dct") << R"(FILE = "data.dat"
TEST "Reading" ID = 1 CUTSCORES = 0.5
  SUBTEST "Literary" ID = 1
VARIABLES STUDENT 1-2 TYPE = D LABEL = "Student"
I1 3-3 TYPE = B ONTEST = 1 ONSUBTEST = 1 IRM = 3PL IPA = 1 IPB = 0 IPC = 0
I2 4-4 TYPE = B ONTEST = 1 ONSUBTEST = 1 IRM = 3PN IPA = 1 IPB = 0 IPC = 0
X 5-5 TYPE = B
)";
  // The doubled equals sign is the only thing meant to be wrong here; the rest follows the form of
  // the good dictionary.
  std::ofstream(dir / "bad.dct") << "FILE = \"data.dat\" VARIABLES STUDENT 1-2 TYPE = = D\n";

  CEADDatabase db;
  std::unique_ptr<ParseLog> log;
  const int read = db.ReadDictionary(dir / "good.dct", log);
  ASSERT_NE(log, nullptr);
  // The log is read back through a second stream that opens it by path, so text still in the stdio
  // buffer has to be pushed out first or the failure message would lack it.
  if (log->GetFile() != nullptr) std::fflush(log->GetFile());
  auto logText = [](const ParseLog& l) {
    std::ifstream in(l.GetPath());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  ASSERT_EQ(read, 1) << logText(*log);
  EXPECT_EQ(log->GetMessageCount(), 0);
  // Reading the dictionary only defines the variables and tests; the records come in with this
  // separate step, from the file that the FILE entry names.
  ASSERT_TRUE(db.ReadDataFile());
  ASSERT_EQ(db.GetRecordCount(), 2);
  EXPECT_EQ(db.GetValue(1, 0), 34.0);
  EXPECT_EQ(db.GetValue(0, 1), 1.0);
  EXPECT_EQ(db.GetValue(1, 3), 7.0);
  // The IRM entry picks the item class: 3PL for I1 and 3PN for I2.
  EXPECT_EQ(db.GetVariableKind(1), kKindItem3pl);
  EXPECT_EQ(db.GetVariableKind(2), kKindItem3pn);
  // Items are listed by variable index. STUDENT is 0, so I1 and I2 are 1 and 2, and X stays out
  // because it has no ONTEST or ONSUBTEST.
  EXPECT_EQ(db.FindSubtest(1, 1)->GetItems(), (std::vector<int>{1, 2}));
  EXPECT_EQ(db.FindTest(1)->GetCutscores(), (std::vector<double>{0.5}));

  CEADDatabase bad;
  std::unique_ptr<ParseLog> badLog;
  EXPECT_EQ(bad.ReadDictionary(dir / "bad.dct", badLog), 0);
  ASSERT_NE(badLog, nullptr);
  EXPECT_GT(badLog->GetMessageCount(), 0);
  // A dictionary that fails to parse leaves no variables behind, not even STUDENT, which was named
  // before the error.
  EXPECT_EQ(bad.GetVariableCount(), 0);
  std::filesystem::remove_all(dir);
}

TEST(AnalysisDatabase, ItemValueReportNamesAbsentUnexpectedAndMissingValues) {
  auto logText = [](const ParseLog& l) {
    if (l.GetFile() != nullptr) std::fflush(l.GetFile());
    std::ifstream in(l.GetPath());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // I1 never answers 1, has a missing value and the unexpected code 5; I2 holds 17
  // distinct values.
  std::vector<std::vector<int>> patterns;
  // Seventeen records, v running from -8 to 8. I1 gets the missing code 127 where v is 0, the
  // unexpected 5 where v is 1, and 0 in the other fifteen; I2 gets v itself.
  for (int v = -8; v <= 8; ++v) patterns.push_back({v == 0 ? 127 : v == 1 ? 5 : 0, v});
  auto db = MakeItemDatabase(patterns, 0);
  ParseLog log;
  db->ValidateItemValues(*db->FindSubtest(1, 1), log);
  const std::string text = logText(log);
  // Each message follows a tag made of <i, the item's name, a blank and a line break, so searching
  // for tag and text together ties the message to the right item.
  EXPECT_NE(text.find("<iI1 \nExpected the data to contain some values equal to 1, but did not find it."), std::string::npos);
  EXPECT_NE(text.find("<iI1 \nNote that this item has missing values "), std::string::npos);
  EXPECT_NE(text.find("<iI1 \nUnexpected value: 5"), std::string::npos);
  EXPECT_NE(text.find("<iI2 \nUnexpected value: -8"), std::string::npos);
  // Both items do contain 0, so this notice must not appear for either of them.
  EXPECT_EQ(text.find("Expected the data to contain some values equal to 0, but"), std::string::npos);
  // Only I2 reaches 16 distinct values.
  const std::string note = "Note: validation report only keeps track of up to 16 unique values per variable";
  ASSERT_NE(text.find(note), std::string::npos);
  // The second search starts one character past the first hit; finding nothing proves the note was
  // written only once.
  EXPECT_EQ(text.find(note, text.find(note) + 1), std::string::npos);

  // A subtest listing a variable that is not an item.
  auto plain = std::make_unique<CVariable>();
  plain->SetName("X");
  // No records are needed, as only parameters are checked. The single parameter triple makes one
  // item at index 0, so X goes in at index 1, the index then forced into the subtest below.
  auto withPlain = MakeItemDatabase({}, 0, {{1.0, 0.0, 0.0}});
  std::unique_ptr<CVariable> v = std::move(plain);
  ASSERT_EQ(withPlain->InsertVariable(v, true), 1);
  withPlain->AddItemToSubtest(1, 1, 1);
  std::unique_ptr<ParseLog> checks;
  // One faulty entry gives 1: the item passes and X is the one reported. A database with no tests
  // gives 0.
  EXPECT_EQ(withPlain->CheckItemParameters(checks), 1);
  const std::string checkText = logText(*checks);
  EXPECT_NE(checkText.find("<IX"), std::string::npos);
  EXPECT_NE(checkText.find(" is not a valid ITEM."), std::string::npos);
  CEADDatabase empty;
  EXPECT_EQ(empty.CheckItemParameters(checks), 0);
}

// --- Quadrature cache ----------------------------------------------------------------------

TEST(AnalysisDatabase, FirstGridTakesSlotZeroAndIsReused) {
  auto db = MakeItemDatabase({{1, 0}, {0, 0}, {1, 1}}, 2000);
  const int before = db->GetVariableCount();
  StandInSpec spec;
  // The arguments begin with the number of points, the lowest point and the width of the range, so
  // this grid runs from -4 to 4 in steps of 8/33.
  spec.AddGrid(34, -4.0, 8.0, 1, 1);
  EXPECT_FALSE(db->FindMatchingQuadrature(spec));
  ASSERT_EQ(db->SetUpQuadrature(spec), 0);
  EXPECT_EQ(db->GetCurrentSlot(0), 0);
  // Thirty-four point columns plus one column for the mean.
  EXPECT_EQ(db->GetVariableCount(), before + 35);
  for (int j = 1; j <= 34; ++j) {
    // Column names carry the slot number and a point number counted from 1, while the slot's own
    // column list is counted from 0, hence j - 1 below.
    const int index = db->FindVariable("~0Pnt" + std::to_string(j));
    ASSERT_GE(index, 0) << j;
    EXPECT_EQ(db->GetQuadratureSlot(0)->GetColumns()[j - 1], index);
    EXPECT_EQ(db->GetVariable(index)->GetType(), 'D');
    EXPECT_EQ(db->GetVariable(index)->GetKind(), kKindSystem);
  }
  EXPECT_GE(db->FindVariable("~0Y*"), 0);

  // A separate spec with equal settings must match, which shows that grids are compared by content
  // and not by object. Setting it up adds no columns and no second slot.
  StandInSpec same;
  same.AddGrid(34, -4.0, 8.0, 1, 1);
  EXPECT_TRUE(db->FindMatchingQuadrature(same));
  ASSERT_EQ(db->SetUpQuadrature(same), 0);
  EXPECT_EQ(db->GetVariableCount(), before + 35);
  EXPECT_EQ(db->GetQuadratureSlotCount(), 1);
}

TEST(AnalysisDatabase, ThirdGridRecyclesTheOlderSlotButNotTheCurrentOne) {
  auto db = MakeItemDatabase({{1, 0}, {0, 1}}, 4000);
  StandInSpec a, b, c;
  a.AddGrid(5, -2.0, 4.0, 1, 1);
  b.AddGrid(6, -2.0, 4.0, 1, 1);
  c.AddGrid(7, -3.0, 6.0, 1, 1);
  for (StandInSpec* s : {&a, &b}) {
    // The result does not matter here, but the lookup comes before the set-up as it does for real
    // use, so that the spec is first compared with the slots already filled.
    db->FindMatchingQuadrature(*s);
    ASSERT_EQ(db->SetUpQuadrature(*s), 0);
  }
  EXPECT_EQ(db->GetQuadratureSlotCount(), 2);
  EXPECT_EQ(db->GetQuadratureSlot(0)->GetPoints(), 5);
  EXPECT_EQ(db->GetQuadratureSlot(1)->GetPoints(), 6);
  // Both slots are taken, a in slot 0 and b in slot 1. The seven-point grid fits neither, so one
  // of them has to give way.
  db->FindMatchingQuadrature(c);
  ASSERT_EQ(db->SetUpQuadrature(c), 0);
  // Slot 0 was older: its five point columns became placeholders and it holds the new grid.
  EXPECT_EQ(db->GetQuadratureSlot(0)->GetPoints(), 7);
  EXPECT_EQ(db->GetCurrentSlot(0), 0);
  EXPECT_GE(db->FindVariable("~0Pnt7"), 0);
  // The grid b was not disturbed by the recycling: it is still found, and dimension 0 now points
  // to slot 1.
  EXPECT_TRUE(db->FindMatchingQuadrature(b));
  EXPECT_EQ(db->GetCurrentSlot(0), 1);

  // Two dimensions: with dimension 0 served by slot 1 (the newer one), a grid for
  // dimension 1 must recycle slot 0 even though slot 1 is older now.
  StandInSpec two;
  two.AddGrid(6, -2.0, 4.0, 1, 1);
  two.AddGrid(9, -1.0, 2.0, 1, 1);
  // Only the six-point grid is found, in slot 1. The nine-point one is new, and taking slot 1 for
  // it would destroy the columns that dimension 0 of the same spec depends on.
  db->FindMatchingQuadrature(two);
  EXPECT_EQ(db->GetCurrentSlot(0), 1);
  ASSERT_EQ(db->SetUpQuadrature(two), 0);
  EXPECT_EQ(db->GetCurrentSlot(1), 0);
  EXPECT_EQ(db->GetQuadratureSlot(1)->GetPoints(), 6);
  EXPECT_EQ(db->GetQuadratureSlot(0)->GetPoints(), 9);
}

TEST(AnalysisDatabase, InvalidatedSlotsMatchNothing) {
  auto db = MakeItemDatabase({{1, 0}}, 1000);
  StandInSpec spec;
  spec.AddGrid(5, -2.0, 4.0, 1, 1);
  ASSERT_EQ(db->SetUpQuadrature(spec), 0);
  // One slot had been filled, and the call answers 1. The very same spec no longer matches
  // afterwards, so cached columns cannot be reused once the data behind them has changed.
  EXPECT_EQ(db->InvalidateQuadrature(), 1);
  EXPECT_FALSE(db->FindMatchingQuadrature(spec));
}

TEST(AnalysisDatabase, SpentReserveFailsTheSetUpWithoutHalfMadeColumns) {
  // Room for three doubles only: five points and the mean need six.
  auto db = MakeItemDatabase({{1, 0}}, 24);
  const int before = db->GetVariableCount();
  StandInSpec spec;
  spec.AddGrid(5, -2.0, 4.0, 1, 1);
  // A failed set-up has to leave the cache as if nothing had been tried: no current slot, no slot
  // record and no column under a point name, so that a later lookup cannot find a partly filled
  // grid.
  EXPECT_EQ(db->SetUpQuadrature(spec), -1);
  EXPECT_EQ(db->GetLastError(), dataset_messages::kReserveExhausted);
  EXPECT_EQ(db->GetCurrentSlot(0), -1);
  EXPECT_EQ(db->GetQuadratureSlot(0), nullptr);
  EXPECT_EQ(db->FindVariable("~0Pnt1"), -1);
  // Columns already made were given back as placeholders.
  for (int i = before; i < db->GetVariableCount(); ++i) EXPECT_EQ(db->GetVariableName(i), "~DropD");
}

// The likelihood columns and the mean point, against the 3PL formula worked here.
TEST(AnalysisDatabase, PointColumnsHoldTheLikelihoodAndTheMeanPoint) {
  // Two items: a = 1, b = 0, c = 0, D = 1.7; a = 0.8, b = 0.5, c = 0.2, D = 1.7.
  auto db = MakeItemDatabase({{1, 0}, {0, 1}, {127, 127}}, 1000,
                             {{1.0, 0.0, 0.0}, {0.8, 0.5, 0.2}});
  StandInSpec spec;
  spec.AddGrid(5, -2.0, 4.0, 1, 1);
  ASSERT_EQ(db->SetUpQuadrature(spec), 0);
  const CQuadrecord& q = *db->GetQuadratureSlot(0);
  const double points[5] = {-2, -1, 0, 1, 2};
  for (int j = 0; j < 5; ++j) EXPECT_EQ(q.GetPoint(j), points[j]);
  const auto p3pl = [](double a, double b, double c, double t) {
    // At t = 0 the first item gives 0.5 and the second about 0.469. Record 0, right then wrong,
    // therefore has likelihood 0.5 * 0.531, about 0.265, at the middle point.
    return c + (1 - c) / (1 + std::exp(-1.7 * a * (t - b)));
  };
  const int responses[2][2] = {{1, 0}, {0, 1}};
  for (int r = 0; r < 2; ++r) {
    // s0 sums the likelihoods and s1 the likelihoods times their points, so s1 / s0 is the
    // likelihood-weighted mean. The points carry no other weight.
    double s0 = 0, s1 = 0;
    for (int j = 0; j < 5; ++j) {
      const double t = points[j];
      const double l1 = responses[r][0] == 1 ? p3pl(1.0, 0.0, 0.0, t) : 1 - p3pl(1.0, 0.0, 0.0, t);
      const double l2 = responses[r][1] == 1 ? p3pl(0.8, 0.5, 0.2, t) : 1 - p3pl(0.8, 0.5, 0.2, t);
      // The items hold float parameters; single-precision agreement is what they promise.
      EXPECT_NEAR(db->GetValue(r, q.GetColumns()[j]), l1 * l2, 1e-6) << r << " " << j;
      s0 += l1 * l2;
      s1 += l1 * l2 * t;
    }
    EXPECT_NEAR(db->GetValue(r, db->FindVariable("~0Y*")), s1 / s0, 1e-6);
  }
  // No answers at all: every point 1.0, the mean is the middle of the grid.
  for (int j = 0; j < 5; ++j) EXPECT_EQ(db->GetValue(2, q.GetColumns()[j]), 1.0);
  EXPECT_NEAR(db->GetValue(2, db->FindVariable("~0Y*")), 0.0, 1e-12);
}

TEST(AnalysisDatabase, UnderflowingLikelihoodsStillGiveAMeanPoint) {
  // 400 steep items all answered against the ability: every raw product underflows.
  std::vector<std::vector<int>> patterns(1);
  std::vector<std::array<double, 3>> params;
  for (int k = 0; k < 400; ++k) {
    patterns[0].push_back(k % 2);
    // The easy items, b = -3, are answered wrong and the hard ones, b = 3, right. Anywhere on the
    // grid one such pair contributes about exp(-40.8), so 200 pairs give about exp(-8160), far
    // below the smallest double.
    params.push_back({4.0, k % 2 == 0 ? -3.0 : 3.0, 0.0});
  }
  auto db = MakeItemDatabase(patterns, 1000, params);
  StandInSpec spec;
  spec.AddGrid(5, -2.0, 4.0, 1, 1);
  ASSERT_EQ(db->SetUpQuadrature(spec), 0);
  const double mean = db->GetValue(0, db->FindVariable("~0Y*"));
  // A mean taken from raw products would be 0 / 0. Staying inside the grid is all that is asked
  // beyond that, as any weighted mean of the points must.
  EXPECT_FALSE(std::isnan(mean));
  EXPECT_GE(mean, -2.0);
  EXPECT_LE(mean, 2.0);
}

// Each record's likelihood at every point and its mean point, from the slot that serves
// dimension 0 once the grid is set up.
std::vector<std::vector<double>> LikelihoodColumns(CEADDatabase& db, const StandInSpec& spec) {
  db.FindMatchingQuadrature(spec);
  EXPECT_EQ(db.SetUpQuadrature(spec), 0) << db.GetLastError();
  const int s = db.GetCurrentSlot(0);
  EXPECT_GE(s, 0);
  // EXPECT_GE records a failure but carries on, and the fatal ASSERT form cannot be used in a
  // function that returns a value, so this return keeps the slot number from being used when it is
  // negative.
  if (s < 0) return {};
  const CQuadrecord& q = *db.GetQuadratureSlot(s);
  // The mean column is found by name with the slot number in it, since the grid may be served by
  // either slot. It becomes the last entry of each row, after the points.
  const int mean = db.FindVariable("~" + std::to_string(s) + "Y*");
  std::vector<std::vector<double>> rows;
  for (std::int64_t r = 0; r < db.GetRecordCount(); ++r) {
    std::vector<double> row;
    for (int j = 0; j < q.GetPoints(); ++j) row.push_back(db.GetValue(r, q.GetColumns()[j]));
    row.push_back(db.GetValue(r, mean));
    rows.push_back(row);
  }
  return rows;
}

// Dropping an item takes it out of its subtest at once: the likelihoods are those of a
// database built without the item, whether they were cached before the drop or not, the
// same after a save and reopen, and a variable that later takes over the item's slot is
// not counted in the subtest.
TEST(AnalysisDatabase, DroppedItemLeavesItsSubtest) {
  const std::vector<std::array<double, 3>> params = {{1.0, 0.0, 0.0}, {0.8, 0.5, 0.2}, {1.4, -0.7, 0.1}};
  const std::vector<std::vector<int>> patterns = {{1, 0, 1}, {0, 1, 1}, {127, 1, 0}, {0, 0, 127}};
  StandInSpec spec;
  spec.AddGrid(5, -2.0, 4.0, 1, 1);
  for (const bool cachedBeforeDrop : {true, false}) {
    for (int dropped = 0; dropped < 3; ++dropped) {
      SCOPED_TRACE(std::to_string(dropped) + (cachedBeforeDrop ? " cached" : " not cached"));
      std::vector<std::array<double, 3>> keptParams;
      std::vector<std::vector<int>> keptPatterns(patterns.size());
      std::vector<int> keptIndexes;
      for (int k = 0; k < 3; ++k) {
        if (k == dropped) continue;
        keptParams.push_back(params[static_cast<std::size_t>(k)]);
        // The kept items hold on to their original indexes: dropping I2 leaves 0 and 2, not 0 and
        // 1. The reference database, by contrast, numbers its items afresh, so only likelihoods
        // can be compared with it, not indexes.
        keptIndexes.push_back(k);
        for (std::size_t r = 0; r < patterns.size(); ++r) {
          keptPatterns[r].push_back(patterns[r][static_cast<std::size_t>(k)]);
        }
      }
      auto reference = MakeItemDatabase(keptPatterns, 1000, keptParams);
      const auto expected = LikelihoodColumns(*reference, spec);

      auto db = MakeItemDatabase(patterns, 1000, params);
      // Called only to fill a slot; the columns now include the item about to be dropped and would
      // be wrong if they were served again.
      if (cachedBeforeDrop) LikelihoodColumns(*db, spec);
      db->DropVariable("I" + std::to_string(dropped + 1));
      EXPECT_EQ(db->FindSubtest(1, 1)->GetItems(), keptIndexes);
      // The vectors are compared for exact equality, with no tolerance: the remaining items have
      // to be multiplied to the very same doubles as in the reference.
      EXPECT_EQ(LikelihoodColumns(*db, spec), expected);

      std::vector<std::uint8_t> bytes;
      SaveDataset(*db, bytes);
      DatasetOpenResult opened = OpenDataset(bytes, 1000);
      ASSERT_NE(opened.database, nullptr) << opened.message;
      EXPECT_EQ(opened.database->FindSubtest(1, 1)->GetItems(), keptIndexes);
      EXPECT_EQ(LikelihoodColumns(*opened.database, spec), expected);

      for (CEADDatabase* d : {db.get(), opened.database.get()}) {
        // The new variable gets the dropped item's index and not one at the end of the list, which
        // is why a leftover subtest entry would silently take it in as an item.
        EXPECT_EQ(d->AddVariable("LATER", "", 'B', kKindUser), dropped);
        EXPECT_EQ(d->FindSubtest(1, 1)->GetItems(), keptIndexes);
      }
    }
  }
}

// Three grids taking turns in the two slots, as the components and correlations of a
// composite of three subtests do. Pinned, each grid is computed once and the grid that
// comes back gets the very values a fresh computation gives; unpinned (and once the pins
// are gone), every return computes the grid again, as the cache always did.
TEST(AnalysisDatabase, PinnedGridsAreComputedOnceAndComeBackUnchanged) {
  const std::vector<std::array<double, 3>> params = {{1.0, 0.0, 0.0}, {0.8, 0.5, 0.2}, {1.4, -0.7, 0.1}};
  const std::vector<std::vector<int>> patterns = {{1, 0, 1}, {0, 1, 1}, {127, 1, 0}, {0, 0, 127}, {1, 1, 1}};
  StandInSpec grids[3];
  grids[0].AddGrid(5, -2.0, 4.0, 1, 1);
  grids[1].AddGrid(6, -2.0, 4.0, 1, 1);
  grids[2].AddGrid(7, -3.0, 6.0, 1, 1);
  std::vector<std::vector<std::vector<double>>> fresh;
  // A new database for each grid, so that every reference value is computed without anything
  // cached beforehand.
  for (const StandInSpec& g : grids) {
    auto reference = MakeItemDatabase(patterns, 1000, params);
    fresh.push_back(LikelihoodColumns(*reference, g));
  }
  // Unpinned, the turns go: 0 and 1 fill the slots, 2 replaces 0, 0 replaces 1, 1 replaces 2, 2
  // replaces 0, and the last 1 is found. That is six computations; pinned, only the first three
  // turns compute.
  const int turns[] = {0, 1, 2, 0, 1, 2, 1};
  for (const bool pinned : {true, false}) {
    SCOPED_TRACE(pinned ? "pinned" : "not pinned");
    auto db = MakeItemDatabase(patterns, 1000, params);
    std::vector<CQuadrecord> all;
    for (const StandInSpec& g : grids) all.push_back(g.grids.front());
    if (pinned) db->PinQuadrature(all);
    for (const int g : turns) EXPECT_EQ(LikelihoodColumns(*db, grids[g]), fresh[static_cast<std::size_t>(g)]) << g;
    // The last turn found its grid in a slot; without pins every other turn computed its
    // grid.
    EXPECT_EQ(db->GetQuadratureBuildCount(), pinned ? 3 : 6);
    EXPECT_EQ(db->GetQuadratureSlotCount(), 2);
    if (!pinned) {
      EXPECT_EQ(db->GetKeptQuadratureBytes(), 0u);
      continue;
    }
    // Grid 0 is the one out of the slots: its five point columns and its mean are kept.
    EXPECT_EQ(db->GetKeptQuadratureBytes(), patterns.size() * 6 * sizeof(double));
    db->UnpinQuadrature(all);
    EXPECT_EQ(db->GetKeptQuadratureBytes(), 0u);
    // Releasing the pins threw away the kept copy of grid 0, and it is in no slot either, so it is
    // computed once more: build four.
    EXPECT_EQ(LikelihoodColumns(*db, grids[0]), fresh[0]);
    EXPECT_EQ(db->GetQuadratureBuildCount(), 4);
  }
}

// Columns kept for a pinned grid describe the data they were computed from: a change
// that leaves the cached grids stale (invalidation, an item leaving the subtest) leaves
// the kept ones stale too, and the grid is computed again.
TEST(AnalysisDatabase, KeptGridsGoStaleWithTheSlots) {
  const std::vector<std::array<double, 3>> params = {{1.0, 0.0, 0.0}, {0.8, 0.5, 0.2}, {1.4, -0.7, 0.1}};
  const std::vector<std::vector<int>> patterns = {{1, 0, 1}, {0, 1, 1}, {127, 1, 0}, {0, 0, 127}};
  StandInSpec grids[3], run;
  grids[0].AddGrid(5, -2.0, 4.0, 1, 1);
  grids[1].AddGrid(6, -2.0, 4.0, 1, 1);
  grids[2].AddGrid(7, -3.0, 6.0, 1, 1);
  for (const StandInSpec& g : grids) run.grids.push_back(g.grids.front());
  // Without I1, the likelihoods of grid 0.
  auto withoutFirst = MakeItemDatabase({{0, 1}, {1, 1}, {1, 0}, {0, 127}}, 1000, {params[1], params[2]});
  const auto expected = LikelihoodColumns(*withoutFirst, grids[0]);
  for (const bool dropItem : {false, true}) {
    SCOPED_TRACE(dropItem ? "item dropped" : "invalidated");
    auto db = MakeItemDatabase(patterns, 1000, params);
    // Pins the three grids of the run until the end of this pass of the loop. It is declared after
    // the database and so is destroyed before it, which its use of the database requires.
    const QuadraturePin pin(*db, run);
    // Grid 2 pushes grid 0 out of its slot, and being pinned it is kept; without this there would
    // be nothing to go stale.
    for (const int g : {0, 1, 2}) LikelihoodColumns(*db, grids[g]);
    ASSERT_GT(db->GetKeptQuadratureBytes(), 0u);
    if (dropItem) {
      db->DropVariable("I1");
    } else {
      db->InvalidateQuadrature();
    }
    EXPECT_EQ(db->GetKeptQuadratureBytes(), 0u);
    const auto columns = LikelihoodColumns(*db, grids[0]);
    // Three builds for the first round and a fourth now. Without the fourth, the old columns would
    // have been handed back.
    EXPECT_EQ(db->GetQuadratureBuildCount(), 4);
    if (dropItem) {
      EXPECT_EQ(columns, expected);
    }
  }
}

// A saved dataset whose subtest still names a dropped item's placeholder: the
// placeholder counts for nothing in the likelihoods, and the variable that takes over its
// slot does not join the subtest.
TEST(AnalysisDatabase, SubtestEntryOfAPlaceholderCountsForNothing) {
  const std::vector<std::vector<int>> patterns = {{1, 0}, {0, 1}, {127, 1}};
  StandInSpec spec;
  spec.AddGrid(5, -2.0, 4.0, 1, 1);
  auto reference = MakeItemDatabase({{1}, {0}, {127}}, 1000);
  const auto expected = LikelihoodColumns(*reference, spec);

  auto db = MakeItemDatabase(patterns, 1000);
  db->DropVariable("I2");
  // The drop already removed index 1 from the subtest, so it is put back by hand to recreate the
  // stale entry; the subtest then has two.
  ASSERT_EQ(db->AddItemToSubtest(1, 1, 1), 2);
  std::vector<std::uint8_t> bytes;
  SaveDataset(*db, bytes);
  DatasetOpenResult opened = OpenDataset(bytes, 1000);
  ASSERT_NE(opened.database, nullptr) << opened.message;
  CEADDatabase& back = *opened.database;
  EXPECT_EQ(back.FindSubtest(1, 1)->GetItems(), (std::vector<int>{0, 1}));
  EXPECT_EQ(LikelihoodColumns(back, spec), expected);
  EXPECT_EQ(back.AddVariable("LATER", "", 'B', kKindUser), 1);
  // Before the new variable takes index 1, the entry is harmless because it names a placeholder.
  // Reusing the index has to remove the entry, or LATER would count as an item.
  EXPECT_EQ(back.FindSubtest(1, 1)->GetItems(), (std::vector<int>{0}));
}

// --- Marking -------------------------------------------------------------------------------

struct MarkCase {
  const char* name;
  bool weight;
  bool strata;
  const char* filter;
  // One 0 or 1 for each record; their sum is also the count that MarkValidRecords must return.
  std::vector<int> valid;
};

TEST(AnalysisDatabase, MarksValidRecordsByRoleAndFilter) {
  // Records: Y, W, S
  //   0: 1, 1, 1     valid
  //   1: 2, 0, 1     weight 0
  //   2: miss, 1, 1  missing model variable
  //   3: 4, -1, miss weight below 0, strata missing
  //   4: 5, 2, miss  strata missing only
  const std::vector<std::vector<double>> rows = {
      {1, 1, 1}, {2, 0, 1}, {DBL_MAX, 1, 1}, {4, -1, DBL_MAX}, {5, 2, DBL_MAX}};
  // In the filter case record 2 stays out although its DBL_MAX is numerically above 1.5, because Y
  // is a missing model variable there. With Y < 5 and the weight, record 4 fails the filter, 1 and
  // 3 fail on weight, and only record 0 is left.
  const MarkCase cases[] = {
      {"roles only", false, false, "", {1, 1, 0, 1, 1}},
      {"weight", true, false, "", {1, 0, 0, 0, 1}},
      {"weight and strata", true, true, "", {1, 0, 0, 0, 0}},
      {"filter", false, false, "Y > 1.5", {0, 1, 0, 1, 1}},
      {"filter and weight", true, false, "Y < 5", {1, 0, 0, 0, 0}},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = MakeValueDatabase({"Y", "W", "S"}, rows);
    StandInSpec spec;
    // Only Y is in the model. W and S affect validity solely when the spec gives them a role by
    // column index, which is why a zero weight passes in the first case.
    spec.model.Add(0);
    if (c.weight) spec.weight = 1;
    if (c.strata) spec.strata = 2;
    db->SetFilter(c.filter);
    std::int64_t expected = 0;
    for (int v : c.valid) expected += v;
    EXPECT_EQ(db->MarkValidRecords(spec, false), expected);
    for (std::size_t r = 0; r < c.valid.size(); ++r) EXPECT_EQ(spec.valid.Test(r), c.valid[r] != 0) << r;
    if (std::string(c.filter).empty()) {
      EXPECT_EQ(spec.selection, "");
      EXPECT_EQ(spec.filterMarks.GetSize(), 0u);
    } else {
      // The filter text is stored in parentheses with a trailing blank, and the marks hold one bit
      // per record. Without a filter both stay empty.
      EXPECT_EQ(spec.selection, "( " + std::string(c.filter) + " ) ");
      EXPECT_EQ(spec.filterMarks.GetSize(), rows.size());
    }
  }
}

TEST(AnalysisDatabase, MarkingFailuresSetTheMessage) {
  const std::vector<std::vector<double>> rows = {{DBL_MAX, 1}, {DBL_MAX, 2}};
  {
    auto db = MakeValueDatabase({"Y", "X"}, rows);
    StandInSpec spec;
    spec.model.Add(0);
    EXPECT_EQ(db->MarkValidRecords(spec, false), -1);
    EXPECT_EQ(db->GetLastError(), "There are no valid observations!");
  }
  {
    auto db = MakeValueDatabase({"Y", "X"}, rows);
    // This parses as an expression but yields a number, not a condition, so it must fail with its
    // own message and not as a selection without matches.
    db->SetFilter("X + 1");
    StandInSpec spec;
    spec.valid.SetSize(2);
    // Set beforehand to something recognisable, so that a failing call that cleared or rebuilt the
    // marks would be caught.
    spec.valid.Set(1, true);
    EXPECT_EQ(db->MarkValidRecords(spec, false), -1);
    EXPECT_EQ(db->GetLastError(), "Filter must evaluate\n to a conditional expression");
    EXPECT_EQ(spec.filterMarks.GetSize(), 0u);
    EXPECT_TRUE(spec.valid.Test(1));  // a failed compile leaves the valid marks alone
    EXPECT_EQ(db->ValidateFilter(), -1);
  }
  {
    // A filter on a database without records.
    auto db = MakeValueDatabase({"Y"}, {});
    db->SetFilter("Y > 0");
    StandInSpec spec;
    EXPECT_EQ(db->MarkValidRecords(spec, false), -1);
    EXPECT_EQ(db->GetLastError(), "There are no valid observations!");
  }
  {
    auto db = MakeValueDatabase({"Y"}, {{1}});
    db->SetFilter("Y > (");
    StandInSpec spec;
    EXPECT_EQ(db->MarkValidRecords(spec, false), -1);
    EXPECT_FALSE(db->GetLastError().empty());
    // The wording of the syntax error is left open; it only has to differ from the message for an
    // empty selection, so the user learns that the filter itself is at fault.
    EXPECT_NE(db->GetLastError(), "There are no valid observations!");
  }
}

TEST(AnalysisDatabase, RequiringItemDataDropsRecordsWithoutAnswers) {
  auto db = MakeItemDatabase({{1, 0}, {127, 127}, {0, 127}}, 1000);
  StandInSpec spec;
  spec.AddGrid(5, -2.0, 4.0, 1, 1);
  ASSERT_EQ(db->SetUpQuadrature(spec), 0);
  // One answer is enough: record 2 has a single answered item and counts, record 1 has none and is
  // dropped. Without the requirement all three are valid.
  EXPECT_EQ(db->MarkValidRecords(spec, true), 2);
  EXPECT_TRUE(spec.valid.Test(0));
  EXPECT_FALSE(spec.valid.Test(1));
  EXPECT_TRUE(spec.valid.Test(2));
  EXPECT_EQ(db->MarkValidRecords(spec, false), 3);
}

TEST(AnalysisDatabase, ApplyFilterClearsOnlyFailingMarks) {
  auto db = MakeValueDatabase({"Y"}, {{1}, {2}, {3}});
  db->SetFilter("Y >= 2");
  BitVector marks;
  marks.SetSize(3);
  marks.Set(0, true);
  marks.Set(2, true);
  // Record 0 fails and loses its mark, record 2 passes and keeps it. Record 1 passes too but was
  // not marked, and filtering must not add it.
  EXPECT_EQ(db->ApplyFilter(marks), 0);
  EXPECT_FALSE(marks.Test(0));
  EXPECT_FALSE(marks.Test(1));
  EXPECT_TRUE(marks.Test(2));
}

// --- Category coding --------------------------------------------------------------------

TEST(AnalysisDatabase, CodeCategoriesChecksTheSmallestCell) {
  struct Case {
    int smallCell;
    int action;
    // With tooFew at 0 a smallest cell of five passes and one of four fails the call; with tooFew
    // at 1 the cell of four is let through.
    int result;
  } cases[] = {{5, 0, 0}, {4, 0, -1}, {4, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smallCell);
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 7; ++i) rows.push_back({1, 2.0});
    for (int i = 0; i < c.smallCell; ++i) rows.push_back({2, 0.5});
    auto db = MakeValueDatabase({"G", "W"}, rows);
    StandInSpec spec;
    spec.model.Add(0);
    spec.weight = 1;
    spec.tooFew = c.action;
    // The marks have to be set first, since coding refuses a spec without them.
    ASSERT_GT(db->MarkValidRecords(spec, false), 0);
    IndexList list;
    list.Add(0);
    Varcoder tally(100, 1);
    int cells = 0;
    EXPECT_EQ(db->CodeCategories(list, cells, tally, spec), c.result);
    // The cell count and the tally are filled in even when the call fails for a small cell, so a
    // caller can still see the frequencies.
    EXPECT_EQ(cells, 2);
    EXPECT_EQ(tally.CellFrequency(0), 7);
    // Frequencies count records and weights sum W: seven records of weight 2 give 14, and four of
    // weight 0.5 give 2.
    EXPECT_DOUBLE_EQ(tally.CellWeight(0), 14.0);
    EXPECT_DOUBLE_EQ(tally.CellWeight(1), 0.5 * c.smallCell);
    if (c.result != 0) {
      EXPECT_EQ(db->GetLastError(),
                "Run aborted.  At least one category had 5 or fewer observations.  The model is unlikely to converge");
    }
  }
}

TEST(AnalysisDatabase, CodeCategoriesNeedsMarks) {
  auto db = MakeValueDatabase({"G"}, {{1}});
  StandInSpec spec;
  IndexList list;
  list.Add(0);
  Varcoder tally(100, 1);
  int cells = 0;
  EXPECT_EQ(db->CodeCategories(list, cells, tally, spec), -1);
  EXPECT_EQ(db->GetLastError(), "Mark must be set before coding categories.");
}

TEST(AnalysisDatabase, TallyCategoriesSkipsMissingUnlessAsked) {
  auto db = MakeValueDatabase({"G"}, {{1}, {DBL_MAX}, {1}, {3}});
  IndexList list;
  list.Add(0);
  for (bool includeMissing : {false, true}) {
    Varcoder tally(100, 1);
    int cells = 0;
    // Unlike CodeCategories, this works without marks. The values 1 and 3 make two cells over
    // three records; counting missing as a category adds a third cell and the fourth record.
    EXPECT_EQ(db->TallyCategories(list, cells, tally, includeMissing), 0);
    EXPECT_EQ(cells, includeMissing ? 3 : 2);
    EXPECT_EQ(tally.TotalFrequency(), includeMissing ? 4 : 3);
  }
}

// --- Reading records ---------------------------------------------------------------------

TEST(AnalysisDatabase, ReadNextRecordHonoursRequireAll) {
  auto db = MakeValueDatabase({"A", "B"}, {{1, DBL_MAX}, {2, 3}});
  IndexList list;
  list.Add(0);
  list.Add(1);
  Matrix row;
  db->Rewind();
  ASSERT_EQ(db->ReadNextRecord(list, row, false, nullptr), 0);
  EXPECT_EQ(row.At(0, 0), 1.0);
  EXPECT_EQ(row.At(1, 0), DBL_MAX);
  db->Rewind();
  // Requiring all values skips record 0, whose B is missing, and goes straight to record 1. The
  // next call returns 1 for the end of the data.
  ASSERT_EQ(db->ReadNextRecord(list, row, true, nullptr), 0);
  EXPECT_EQ(row.At(0, 0), 2.0);
  EXPECT_EQ(db->ReadNextRecord(list, row, true, nullptr), 1);
  BitVector marks;
  marks.SetSize(2);
  marks.Set(0, true);
  db->Rewind();
  ASSERT_EQ(db->ReadNextRecord(list, row, false, &marks), 0);
  // Record 1 exists but is not marked, so the reader reports the end rather than returning it.
  EXPECT_EQ(db->ReadNextRecord(list, row, false, &marks), 1);
}

TEST(AnalysisDatabase, ModelRowHoldsPointsConstantVariablesAndDesign) {
  auto db = MakeItemDatabase({{1, 0}, {0, 1}}, 1000);
  const int x1 = db->AddNewVariable("X1", "", 'D', kKindUser, true);
  const int x2 = db->AddNewVariable("X2", "", 'D', kKindUser, true);
  const int w = db->AddNewVariable("W", "", 'D', kKindUser, true);
  // Only record 1 gets values. The new columns stay missing in record 0, which therefore cannot be
  // valid for this spec.
  db->SetValue(1, x1, 7);
  db->SetValue(1, x2, 8);
  db->SetValue(1, w, 9);
  StandInSpec spec;
  spec.AddGrid(34, -4.0, 8.0, 1, 1);
  spec.model.Add(x1);
  spec.model.Add(x2);
  spec.weight = w;
  ASSERT_EQ(db->SetUpQuadrature(spec), 0);
  // Record 0 has no values for X1, X2 and W.
  ASSERT_EQ(db->MarkValidRecords(spec, false), 1);
  // The position is one past the row wanted: set to 2, it makes GetModelRow return record 1, as if
  // that record had just been read.
  db->SetCurrentRecord(2);
  Matrix row;
  db->GetModelRow(spec, row);
  // 34 likelihood points, the constant 1, the two model variables and the weight, in that order.
  // Code that reads the row by position depends on it.
  ASSERT_EQ(row.GetRowCount(), 38);
  const IndexList& columns = db->GetQuadratureSlot(0)->GetColumns();
  for (int j = 0; j < 34; ++j) EXPECT_EQ(row.At(j, 0), db->GetValue(1, columns[j]));
  EXPECT_EQ(row.At(34, 0), 1.0);
  EXPECT_EQ(row.At(35, 0), 7.0);
  EXPECT_EQ(row.At(36, 0), 8.0);
  EXPECT_EQ(row.At(37, 0), 9.0);
  // Clears the mark of the same record 1 that the row came from, not that of the position 2 set
  // above.
  db->UnmarkLastRecord(spec);
  EXPECT_FALSE(spec.valid.Test(1));
}

}  // namespace
}  // namespace qv::test
