// The dataset file: its exact bytes, save and open round trips, older files, header-only
// reading, and refusal of damaged files.
#include <cfloat>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/store/AttributeValue.h"
#include "data/database/DatasetFile.h"
#include "data/items/PolytomousItems.h"
#include "data/store/ValueLabelFormat.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/TestData.h"
#include "platform/Archive.h"

namespace qv::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Serialises into memory, so a test can compare, patch or cut the exact bytes without touching the
// disk. It takes a non-const reference because callers pass a database they still own.
Bytes Save(CEADDatabase& db) {
  Bytes bytes;
  SaveDataset(db, bytes);
  return bytes;
}

// Overwrites four bytes in place, lowest byte first, and never grows the buffer: `at + 4` must not
// exceed its size. The cast to unsigned keeps the shift well defined for negative values, so -2 is
// stored as FE FF FF FF.
void PutInt32(Bytes& bytes, std::size_t at, std::int32_t v) {
  for (int k = 0; k < 4; ++k) bytes[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k));
}

// At 300 characters the length does not fit in one byte, which forces the longer form of the
// length prefix that the round trip test searches for.
const std::string kLongName(300, 'N');

// Value labels, every item kind, two tests (in different buckets) with subtests and cut
// scores, two quadrature slots and a dropped variable's placeholder.
std::unique_ptr<CEADDatabase> BuildFixture() {
  // Insertion order fixes the indexes the tests use as plain numbers: items 0 to 4, SCORE 5, the
  // long name 6, WEIGHT 7 and GONE 8. Adding or moving a variable here means changing those
  // numbers too.
  auto db = std::make_unique<CEADDatabase>(400, "Fixture");
  const std::vector<float> steps = {-0.5f, 0.75f};
  const int kinds[] = {kKindItem3pl, kKindItem3pn, kKindItemPcl, kKindItemGrn, kKindItemGrl};
  int n = 0;
  for (int kind : kinds) {
    std::unique_ptr<item> it;
    switch (kind) {
      case kKindItem3pl: it = std::make_unique<item3pl>(1.1f, -0.3f, 0.2f, 8, 1.7f); break;
      case kKindItem3pn: it = std::make_unique<item3pn>(1.1f, -0.3f, 0.2f, 8); break;
      case kKindItemPcl: it = std::make_unique<itempcl>(1.1f, -0.3f, steps, 2, 8, 1.7f); break;
      case kKindItemGrn: it = std::make_unique<itemgrn>(1.1f, -0.3f, steps, 2, 8); break;
      default: it = std::make_unique<itemgrl>(1.1f, -0.3f, steps, 2, 8, 1.7f); break;
    }
    it->SetName(std::string("ITEM").append(std::to_string(++n)));
    it->SetLabel(std::string("item of kind ").append(std::to_string(kind)));
    it->SetType('B');
    it->SetOnTest(1);
    // n has already been incremented by SetName, so the variables at indexes 0, 1 and 2 go to
    // subtest 1 and those at 3 and 4 to subtest 16.
    it->SetOnSubtest(n <= 3 ? 1 : 16);
    // The insert is given a named pointer to the base class, so the item is first moved out of its
    // item-typed pointer.
    std::unique_ptr<CVariable> v = std::move(it);
    EXPECT_GE(db->InsertVariable(v, true), 0);
  }
  for (const auto& [name, type] : std::vector<std::pair<std::string, char>>{
           {"SCORE", 'F'}, {kLongName, 'B'}, {"WEIGHT", 'D'}, {"GONE", 'D'}}) {
    auto v = std::make_unique<CVariable>();
    v->SetName(name);
    v->SetType(type);
    EXPECT_GE(db->InsertVariable(v, true), 0);
  }
  auto format = std::make_unique<ValueLabelFormat>("YESNO");
  format->SetLabel(0, "No", true);
  format->SetLabel(1, "Yes", true);
  db->AppendFormat(std::move(format));
  // Index 0 is the format appended just above, the only one in the fixture. The round trip test
  // relies on it when it expects 1.0 in SCORE to read "Yes".
  db->SetVariableFormat(db->FindVariable("SCORE"), 0);
  db->SetVariablePrintFormat(db->FindVariable("WEIGHT"), "%8.2f");
  db->SetDataFilePath("survey.dat");
  db->SetRecordWidth(80);

  auto reading = std::make_unique<CTest>();
  reading->SetId(1);
  reading->SetName("READING");
  // A test gets its cut scores through the CUTSCORES property, while the subtests below use a
  // setter of their own. Both paths therefore end up in the saved file and are checked after
  // opening.
  AttributeValue cuts("CUTSCORES", 4);
  cuts.SetDoubles({-1.0, 0.5});
  reading->SetProperty(cuts);
  for (int id : {1, 16}) {
    auto subtest = std::make_unique<CSubtest>();
    subtest->SetId(id);
    subtest->SetTestId(1);
    subtest->SetName(id == 1 ? "LITERARY" : "INFORMATIONAL");
    subtest->SetScale(50.0f);
    subtest->SetLocation(250.0f);
    subtest->SetWeight(0.6f);
    subtest->SetCutscores({-0.25, 1.25});
    reading->SetSubtest(std::move(subtest));
  }
  EXPECT_EQ(db->AddTest(reading, false), 1);
  auto math = std::make_unique<CTest>();
  math->SetId(17);
  math->SetName("MATH");
  auto algebra = std::make_unique<CSubtest>();
  algebra->SetId(1);
  algebra->SetTestId(17);
  algebra->SetName("ALGEBRA");
  math->SetSubtest(std::move(algebra));
  EXPECT_EQ(db->AddTest(math, false), 17);

  db->SetNewVariableReserve(400);
  // The record length is read here, after the inserts and the reserve, so the six records are
  // allocated with the layout those steps produced.
  db->AllocateRecords(db->GetAllocatedRecordLength(), 6);
  for (std::int64_t r = 0; r < 6; ++r) {
    // DBL_MAX is the missing value and is tested first, so it wins where both conditions hold:
    // r=0, k=3 gives missing although 3 is divisible by 3. Otherwise r=2, k=4 has the sum 6 and
    // gives 1, and r=1, k=1 has the sum 2 and gives 0.
    for (int k = 0; k < 5; ++k) db->SetValue(r, k, (r + k) % 4 == 3 ? DBL_MAX : static_cast<double>((r + k) % 3 == 0));
    db->SetValue(r, 5, r == 2 ? DBL_MAX : 0.5 * static_cast<double>(r));
    // Runs from -2 to 3, so the byte column also carries negative values through the round trip.
    db->SetValue(r, 6, static_cast<double>(r) - 2);
    db->SetValue(r, 7, 1.0 + 0.125 * static_cast<double>(r));
    db->SetValue(r, 8, 3.0);
  }
  // Builds the subtests' item lists from the test and subtest numbers set on the items, so it has
  // to come after both the items and the tests are in the database.
  db->AddItemsToSubtests();
  StandInSpec spec;
  // The two grids have different sizes, 5 and 6 points, so that mixing up the slots would show
  // when slot 1 is asked for its points.
  spec.AddGrid(5, -2.0, 4.0, 1, 1);
  spec.AddGrid(6, -3.0, 6.0, 1, 16);
  EXPECT_EQ(db->SetUpQuadrature(spec), 0);
  // The drop leaves a placeholder at index 8 instead of closing the gap, so the indexes of the
  // other variables stay valid.
  db->DropVariable("GONE");
  return db;
}

// Pins the layout byte by byte, so a change to the format fails here even if the writer and the
// reader were changed together.
TEST(DatasetFile, EmptyDatabaseIsFiftyBytes) {
  CEADDatabase db;
  const std::string stamp = "QV:PreBeta-0.02.2";
  Bytes expected(stamp.begin(), stamp.end());
  // These 33 bytes follow the 17-byte stamp, which gives the 50 checked below. In the first row a
  // slot count of 0 is followed by two current slots of -1, meaning none is selected.
  const std::uint8_t rest[] = {0, 0, 0, 0,  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // slots
                               0, 0,                                                          // tests
                               0, 0, 0, 0,  0, 0, 0, 0,  0,  0xFF, 0xFF, 0xFF, 0xFF,          // dictionary
                               0, 0,                                                          // formats
                               0, 0, 0, 0};                                                   // records
  expected.insert(expected.end(), std::begin(rest), std::end(rest));
  EXPECT_EQ(Save(db), expected);
  EXPECT_EQ(expected.size(), 50u);
  // Opens the handwritten bytes rather than the saved ones, so the reader is tested against the
  // layout on its own.
  DatasetOpenResult opened = OpenDataset(expected, 1000);
  ASSERT_NE(opened.database, nullptr) << opened.message;
  EXPECT_EQ(opened.database->GetVariableCount(), 0);
  EXPECT_EQ(opened.database->GetName(), "Untitled");
}

// Equal bytes on the second save show that nothing the file holds is lost on opening. The checks
// by field that follow are still needed, because a value the writer left out would be absent from
// both saves and go unnoticed.
TEST(DatasetFile, SaveOpenSaveIsByteIdentical) {
  auto db = BuildFixture();
  const Bytes first = Save(*db);
  DatasetOpenResult opened = OpenDataset(first, 400);
  ASSERT_NE(opened.database, nullptr) << opened.message;
  CEADDatabase& back = *opened.database;
  EXPECT_EQ(Save(back), first);

  ASSERT_EQ(back.GetVariableCount(), db->GetVariableCount());
  ASSERT_EQ(back.GetRecordCount(), 6);
  for (int i = 0; i < db->GetVariableCount(); ++i) {
    EXPECT_EQ(back.GetVariableName(i), db->GetVariableName(i));
    EXPECT_EQ(back.GetVariableKind(i), db->GetVariableKind(i));
    // Exact comparison is intended, since both sides come from the same stored bytes. It also
    // covers the missing cells, which read as DBL_MAX on both sides.
    for (std::int64_t r = 0; r < 6; ++r) EXPECT_EQ(back.GetValue(r, i), db->GetValue(r, i)) << r << " " << i;
  }
  // The last letter of a placeholder's name is the type of the dropped variable: GONE was a D, and
  // a dropped byte variable becomes ~DropB.
  EXPECT_EQ(back.GetVariableName(8), "~DropD");
  EXPECT_EQ(back.GetVariableKind(8), kKindSystem);
  EXPECT_EQ(back.FormatValue(5, 1.0), "Yes");
  EXPECT_EQ(back.GetVariablePrintFormat(7), "%8.2f");
  // The cast succeeds only if the reader built the item class that belongs to the stored kind. A
  // plain variable with the right kind number would pass the kind check above and fail here.
  auto* pcl = dynamic_cast<itempcl*>(back.GetVariable(2));
  ASSERT_NE(pcl, nullptr);
  EXPECT_EQ(pcl->GetOnSubtest(), 1);
  EXPECT_NE(dynamic_cast<itemgrl*>(back.GetVariable(4)), nullptr);
  EXPECT_EQ(back.GetTestCount(), 2);
  EXPECT_EQ(back.FindTest(1)->GetCutscores(), (std::vector<double>{-1.0, 0.5}));
  EXPECT_EQ(back.FindSubtest(1, 16)->GetItems(), (std::vector<int>{3, 4}));
  EXPECT_EQ(back.FindSubtest(1, 1)->GetCutscores(), (std::vector<double>{-0.25, 1.25}));
  EXPECT_EQ(back.GetQuadratureSlotCount(), 2);
  EXPECT_EQ(back.GetCurrentSlot(0), 0);
  EXPECT_EQ(back.GetCurrentSlot(1), 1);
  EXPECT_EQ(back.GetQuadratureSlot(1)->GetPoints(), 6);
  EXPECT_EQ(back.GetDataFilePath(), "survey.dat");
  EXPECT_EQ(back.GetRecordWidth(), 80);
  // The reserve of the opening user applies: room for 400 more bytes.
  EXPECT_EQ(back.GetFreeReserve(), 400);

  // The long name carries the three-byte length prefix.
  const Bytes prefix = {0xFF, 0x2C, 0x01, 'N', 'N'};
  // After the 0xFF marker comes the length, low byte first: 0x2C is 44 and 0x01 adds 256, which
  // makes 300.
  EXPECT_NE(std::search(first.begin(), first.end(), prefix.begin(), prefix.end()), first.end());
}

// The same bytes are opened under two stamps, so the stamp alone decides how the cell is read:
// -1.0 as a signed byte under the current one, missing under the older one.
TEST(DatasetFile, OldFilesReadByte255AsMissing) {
  // A fresh database of one byte variable with one record holding 255.
  CEADDatabase plain(0);
  auto v = std::make_unique<CVariable>();
  v->SetName("B");
  plain.InsertVariable(v, true);
  plain.AllocateRecords(1, 1);
  // Stores the raw byte, so that exactly 255 reaches the file without a conversion from double.
  plain.SetValueFromByte(0, 0, 255);
  Bytes bytes = Save(plain);
  DatasetOpenResult current = OpenDataset(bytes, 0);
  ASSERT_NE(current.database, nullptr);
  EXPECT_EQ(current.database->GetValue(0, 0), -1.0);
  // Both stamps are 17 characters long and differ only in the last, so overwriting in place leaves
  // the offsets after it unchanged.
  const std::string old = "QV:PreBeta-0.02.1";
  std::copy(old.begin(), old.end(), bytes.begin());
  DatasetOpenResult older = OpenDataset(bytes, 0);
  ASSERT_NE(older.database, nullptr);
  EXPECT_EQ(older.database->GetValue(0, 0), DBL_MAX);
}

// A header-only read reports the stored number of records through GetHeaderRecordCount but loads
// none, so GetRecordCount stays 0.
TEST(DatasetFile, HeaderOnlyReadGivesTheDictionary) {
  auto db = BuildFixture();
  const Bytes bytes = Save(*db);
  DatasetOpenResult header = OpenDataset(bytes, 0, true);
  ASSERT_NE(header.database, nullptr) << header.message;
  EXPECT_EQ(header.database->GetVariableCount(), db->GetVariableCount());
  EXPECT_EQ(header.database->GetHeaderRecordCount(), 6);
  EXPECT_EQ(header.database->GetRecordCount(), 0);
  EXPECT_EQ(header.database->GetTestCount(), 2);
  // Everything the header holds, and nothing more, is needed.
  Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() - 6 * static_cast<std::size_t>(db->GetRecordLength())));
  // The cut removed the six records from the end of the file. The header alone still opens, while
  // a full read misses the records and is refused.
  EXPECT_NE(OpenDataset(cut, 0, true).database, nullptr);
  EXPECT_EQ(OpenDataset(cut, 0, false).database, nullptr);
}

// Eight bytes are also fewer than the stamp itself, so the reader must refuse short input here
// with the message for foreign files, not the one for damaged files.
TEST(DatasetFile, WrongStampIsNotAQvFile) {
  Bytes bytes = {'N', 'O', 'T', ' ', 'A', ' ', 'Q', 'V'};
  DatasetOpenResult opened = OpenDataset(bytes, 0);
  EXPECT_EQ(opened.database, nullptr);
  EXPECT_EQ(opened.message, "Requested file is not a readable QV file.  Try importing your data.");
}

TEST(DatasetFile, EveryTruncationIsRefused) {
  auto db = BuildFixture();
  const Bytes bytes = Save(*db);
  // Starts at 17 so that the stamp stays whole and the damage message is the expected one; the
  // loop ends one byte short of the full file, which would open.
  for (std::size_t n = 17; n < bytes.size(); ++n) {
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    DatasetOpenResult opened = OpenDataset(cut, 0);
    ASSERT_EQ(opened.database, nullptr) << n;
    EXPECT_EQ(opened.message, msg::kDatasetFileDamaged);
  }
}

TEST(DatasetFile, ImpossibleCountsAndIndexesAreRefused) {
  auto db = BuildFixture();
  const Bytes good = Save(*db);
  // The offsets follow from the layout: the slot count is at 17 after the stamp, the two current
  // slots at 21 and 25, and the first slot record at 29, beginning with its number of points. Its
  // point column is 28 bytes further, at 57. A change to the header or the slot record moves these
  // offsets, and a patch could then be refused for another reason than the one it names.
  struct Patch {
    const char* what;
    std::size_t at;
    std::int32_t value;
  } patches[] = {
      {"three quadrature records", 17, 3},
      {"current slot beyond the records", 21, 2},
      {"current slot below -1", 25, -2},
      {"one point", 29, 1},
      {"1001 points", 29, 1001},
      {"point column beyond the variables", 29 + 4 + 8 + 8 + 4 + 4, 5000},
      {"point column on a byte variable", 29 + 4 + 8 + 8 + 4 + 4, 0},
  };
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.what);
    // Each patch starts from a fresh copy, so a refusal comes from that single fault.
    Bytes bad = good;
    PutInt32(bad, p.at, p.value);
    EXPECT_EQ(OpenDataset(bad, 0).database, nullptr);
  }
  // Variable-level faults, made by saving a database that holds them.
  {
    auto withFormat = BuildFixture();
    // The fixture has one format, index 0, so 7 points at none. Saving writes the index as it
    // stands, which is what lets these cases produce faulty files.
    withFormat->GetVariable(6)->SetFormatIndex(7);
    EXPECT_EQ(OpenDataset(Save(*withFormat), 0).database, nullptr);
  }
  {
    auto withItem = BuildFixture();
    withItem->FindSubtest(17, 1)->AddItem(400);
    EXPECT_EQ(OpenDataset(Save(*withItem), 0).database, nullptr);
  }
  {
    auto withOffset = BuildFixture();
    // Offset 3 cannot fit a variable that comes after five one-byte items and a float.
    withOffset->GetVariable(6)->SetRecordOffset(3);
    EXPECT_EQ(OpenDataset(Save(*withOffset), 0).database, nullptr);
  }
  {
    auto withType = BuildFixture();
    withType->GetVariable(7)->SetType('X');
    EXPECT_EQ(OpenDataset(Save(*withType), 0).database, nullptr);
  }
}

// Two live variables of one name, or bytes after the last record, mean the file is not
// what was saved: it is refused as damaged. Placeholders of dropped variables share
// their names and are no such fault.
TEST(DatasetFile, SharedNamesAndBytesAfterTheRecordsAreDamage) {
  {
    // WEIGHT and GONE are both of type D, so dropping both gives two placeholders with the same
    // name, side by side at 7 and 8.
    auto twoPlaceholders = BuildFixture();
    twoPlaceholders->DropVariable("WEIGHT");
    const DatasetOpenResult opened = OpenDataset(Save(*twoPlaceholders), 0);
    ASSERT_NE(opened.database, nullptr) << opened.message;
    EXPECT_EQ(opened.database->GetVariableName(7), "~DropD");
    EXPECT_EQ(opened.database->GetVariableName(8), "~DropD");
  }
  {
    auto shared = BuildFixture();
    // Renames WEIGHT on the variable itself to the name already held by index 5, so the saved file
    // has two live variables called SCORE.
    shared->GetVariable(7)->SetName("SCORE");
    const DatasetOpenResult opened = OpenDataset(Save(*shared), 0);
    EXPECT_EQ(opened.database, nullptr);
    EXPECT_EQ(opened.message, msg::kDatasetFileDamaged);
  }
  {
    // A live variable may not take a placeholder's name of another type either.
    auto shared = BuildFixture();
    // SCORE is of type F, so the D in the name does not match its type, and the name equals that
    // of the placeholder at index 8.
    shared->GetVariable(5)->SetName("~DropD");
    EXPECT_EQ(OpenDataset(Save(*shared), 0).database, nullptr);
  }
  auto db = BuildFixture();
  const Bytes good = Save(*db);
  // The braces list the bytes themselves, while `Bytes(100, 7)` in parentheses is a hundred bytes
  // of value 7. Tails of zeros, of 0xFF and of another value show that the refusal does not depend
  // on what follows the records.
  for (const Bytes& tail : {Bytes{0}, Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Bytes(100, 7)}) {
    Bytes longer = good;
    longer.insert(longer.end(), tail.begin(), tail.end());
    const DatasetOpenResult opened = OpenDataset(longer, 0);
    EXPECT_EQ(opened.database, nullptr) << tail.size();
    EXPECT_EQ(opened.message, msg::kDatasetFileDamaged);
    // Reading the header alone does not reach the end.
    EXPECT_NE(OpenDataset(longer, 0, true).database, nullptr);
  }
  // The file of the reader faults has both faults: two live variables named I1, and
  // bytes after its records.
  const std::string fault =
      ReadFileBytes(TestDataPath("reader-faults/qv_file/wrongdata-duplicate-live-name.qv"));
  const DatasetOpenResult opened = OpenDataset(Bytes(fault.begin(), fault.end()), 0);
  EXPECT_EQ(opened.database, nullptr);
  EXPECT_EQ(opened.message, msg::kDatasetFileDamaged);
}

TEST(DatasetFile, FileSaveReplacesTheOldFileWhole) {
  // The process id in the folder name keeps test processes running at the same time out of each
  // other's files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / std::string("qv_dataset_file_").append(std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / "fixture.qv";
  auto db = BuildFixture();
  ASSERT_TRUE(SaveDatasetFile(*db, path));
  DatasetOpenResult opened = OpenDatasetFile(path, 100);
  ASSERT_NE(opened.database, nullptr) << opened.message;
  EXPECT_EQ(opened.database->GetSourcePath(), path);
  EXPECT_EQ(opened.database->GetSourceKind(), kSourceDatasetFile);
  // The temporary name beside the target must be gone once the save has succeeded.
  EXPECT_FALSE(std::filesystem::exists(dir / "fixture.qv.tmp~"));
  // A folder where the file should go cannot be written; nothing is left behind.
  EXPECT_FALSE(SaveDatasetFile(*db, dir));
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

// Items of every kind: with parameters, and as made for their kind with none set yet.
std::vector<std::pair<std::string, std::unique_ptr<CVariable>>> ItemsOfEveryKind() {
  // The first string of each pair only labels the failure trace. Both groups matter because the
  // tests must hold whether or not an item has parameters.
  std::vector<std::pair<std::string, std::unique_ptr<CVariable>>> items;
  const std::vector<float> steps = {-0.5f, 0.75f};
  items.emplace_back("3PL", std::make_unique<item3pl>(1.1f, -0.3f, 0.2f, 8, 1.7f));
  items.emplace_back("3PN", std::make_unique<item3pn>(1.1f, -0.3f, 0.2f, 8));
  items.emplace_back("PCL", std::make_unique<itempcl>(1.1f, -0.3f, steps, 2, 8, 1.7f));
  items.emplace_back("GRN", std::make_unique<itemgrn>(1.1f, -0.3f, steps, 2, 8));
  items.emplace_back("GRL", std::make_unique<itemgrl>(1.1f, -0.3f, steps, 2, 8, 1.7f));
  // Serves only to create the unset items. The vector owns them, so they outlive this database
  // when the function returns.
  CEADDatabase maker;
  for (int kind : {kKindItem3pl, kKindItem3pn, kKindItemPcl, kKindItemGrn, kKindItemGrl}) {
    items.emplace_back("unset " + std::to_string(kind), maker.CreateVariable(kind));
  }
  return items;
}

// Two 3PL items of test 1, subtest 1, then `extra` (named Q, one-byte, labelled, listed
// in that subtest too), with three records.
std::unique_ptr<CEADDatabase> WithExtraVariable(std::unique_ptr<CVariable> extra) {
  // Takes ownership of `extra`. The two items made here have indexes 0 and 1, so Q lands at 2, the
  // index the tests below use for it.
  auto db = MakeItemDatabase({}, 50, {{1.0, 0.0, 0.2}, {0.8, 0.5, 0.1}});
  extra->SetName("Q");
  extra->SetLabel("the extra variable");
  extra->SetType('B');
  const int q = db->InsertVariable(extra, false);
  EXPECT_EQ(q, 2) << db->GetLastError();
  EXPECT_EQ(db->AddItemToSubtest(1, 1, q), 3);
  db->AllocateRecords(db->GetAllocatedRecordLength(), 3);
  for (std::int64_t r = 0; r < 3; ++r) {
    // Writes raw bytes: 127 where record and variable number are equal, otherwise the parity of
    // their sum, so record 0 holds 127, 1, 0. Neighbouring columns differ, which would expose a
    // shifted read.
    for (int k = 0; k < 3; ++k) db->SetValueFromByte(r, k, static_cast<std::uint8_t>(r == k ? 127 : (r + k) % 2));
  }
  return db;
}

// Sets only the kind number and leaves the object a bare CVariable. With an item kind this gives
// the mismatch between kind and class that the last test needs.
std::unique_ptr<CVariable> PlainVariable(int kind) {
  auto v = std::make_unique<CVariable>();
  v->SetKind(kind);
  return v;
}

// A dropped item becomes a placeholder of kind 1, which the file holds as a plain
// variable record, and leaves its subtest: the file is the one a dropped plain variable
// gives, it opens, and the record values and subtests come back.
TEST(DatasetFile, DroppedItemIsWrittenAsItsPlaceholder) {
  // The reference comes from a plain variable that never had item parameters, so equal bytes below
  // prove that the dropped item left none behind.
  const Bytes expected = [] {
    auto plain = WithExtraVariable(PlainVariable(kKindUser));
    plain->DropVariable("Q");
    return Save(*plain);
  }();
  // Bound by reference so that each item can be moved out of the vector into its database, which
  // makes every entry usable once.
  for (auto& [name, extra] : ItemsOfEveryKind()) {
    SCOPED_TRACE(name);
    auto db = WithExtraVariable(std::move(extra));
    db->DropVariable("Q");
    const Bytes bytes = Save(*db);
    EXPECT_EQ(bytes, expected);
    DatasetOpenResult opened = OpenDataset(bytes, 50);
    ASSERT_NE(opened.database, nullptr) << opened.message;
    CEADDatabase& back = *opened.database;
    ASSERT_EQ(back.GetVariableCount(), 3);
    EXPECT_EQ(back.GetVariableName(2), "~DropB");
    EXPECT_EQ(back.GetVariableKind(2), kKindSystem);
    EXPECT_EQ(dynamic_cast<item*>(back.GetVariable(2)), nullptr);
    // The item before the placeholder must still open as a 3PL item, since the drop may change
    // only Q.
    EXPECT_NE(dynamic_cast<item3pl*>(back.GetVariable(1)), nullptr);
    for (std::int64_t r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(back.GetValue(r, k), db->GetValue(r, k)) << r << " " << k;
    }
    EXPECT_EQ(back.FindSubtest(1, 1)->GetItems(), (std::vector<int>{0, 1}));
    EXPECT_EQ(Save(back), bytes);
  }
}

// A variable that carries an item kind but is no item of that kind's class (it has no
// item parameters at all) is written as the item its kind makes, every parameter unset,
// and opens as that item.
TEST(DatasetFile, ItemKindWithoutItemIsWrittenAsAnUnsetItem) {
  for (int kind : {kKindItem3pl, kKindItem3pn, kKindItemPcl, kKindItemGrn, kKindItemGrl}) {
    SCOPED_TRACE(kind);
    CEADDatabase maker;
    auto unset = maker.CreateVariable(kind);
    // The temporary database lives until the end of this statement, long enough for Save to read
    // it.
    const Bytes expected = Save(*WithExtraVariable(std::move(unset)));
    auto db = WithExtraVariable(PlainVariable(kind));
    const Bytes bytes = Save(*db);
    EXPECT_EQ(bytes, expected);
    DatasetOpenResult opened = OpenDataset(bytes, 50);
    ASSERT_NE(opened.database, nullptr) << opened.message;
    const auto* it = dynamic_cast<const item*>(opened.database->GetVariable(2));
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->GetKind(), kind);
    EXPECT_EQ(it->GetName(), "Q");
    // -99.0 is the value of a parameter that has not been set, so the opened item did not pick up
    // a number from elsewhere.
    EXPECT_EQ(it->GetA(), -99.0);
    EXPECT_EQ(Save(*opened.database), bytes);
  }
}

}  // namespace
}  // namespace qv::test
