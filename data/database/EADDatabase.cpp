/*
 * Adds tests, items and likelihood columns to a dataset and prepares its records for analysis
 * runs. ReadDictionary comes before ReadDataFile, since it supplies the data path and the
 * variables. For a run with grids, FindMatchingQuadrature sets current_, SetUpQuadrature fills the
 * dimensions still at -1, MarkValidRecords then reads the first of these slots, and CodeCategories
 * needs the marks it leaves. The likelihoods of a slot live in system variables of the dataset
 * itself. A pinned grid that loses its slot can wait in kept_ as a plain array and be put back
 * without being computed again.
 */
#include "data/database/EADDatabase.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "data/database/DictionaryBuilder.h"
#include "data/database/KeySet.h"
#include "data/database/RunMarkingSpec.h"
#include "data/database/Varcoder.h"
#include "data/formats/FileStream.h"
#include "data/items/Item.h"
#include "data/items/PolytomousItems.h"
#include "data/language/DatasetExpression.h"
#include "data/language/DictionaryParser.h"
#include "data/language/ParseLog.h"
#include "data/language/ParseTree.h"
#include "data/store/BitVector.h"
#include "data/store/IndexList.h"
#include "data/store/PackedIds.h"
#include "numerics/Matrix.h"
#include "platform/ParallelChunks.h"

namespace qv {

namespace msg {
inline constexpr std::string_view kFilterNotConditional = "Filter must evaluate\n to a conditional expression";
inline constexpr std::string_view kNoValidObservations = "There are no valid observations!";
inline constexpr std::string_view kMarkBeforeCoding = "Mark must be set before coding categories.";
inline constexpr std::string_view kTooManyCategories = "Maximum number of categories exceeded.";
inline constexpr std::string_view kNotAnItem = " is not a valid ITEM.";
inline constexpr std::string_view kParametersReasonable = "Parameters seem reasonable.";
// Patterns with %s and %d are expanded by Fill and not by printf, so a width or precision in them
// would be copied as text.
inline constexpr std::string_view kCategoryAbsent =
    "<i%s \nExpected the data to contain some values equal to %d, but did not find it.";
inline constexpr std::string_view kItemHasMissing = "<i%s \nNote that this item has missing values ";
inline constexpr std::string_view kUnexpectedValue = "<i%s \nUnexpected value: %d";
inline constexpr std::string_view kSixteenValues =
    "\nNote: validation report only keeps track of up to 16 unique values per variable";
inline constexpr std::string_view kTooFewCases =
    "Run aborted.  At least one category had %d or fewer observations.  The model is unlikely to converge";
}  // namespace msg

namespace {

// A name of blanks alone becomes empty. The casts to unsigned char are needed because isspace and
// toupper are undefined for the negative values that a plain char can hold.
std::string TrimUpper(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  std::string out(text.substr(b, e - b));
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Built by appending: the operator+ chains trip a false -Wrestrict of g++ 12 at -O2.
std::string PointColumnName(int slot, int j) {
  // Slot 0 and point 3 give "~0Pnt3", with points counted from 1. DropQuadratureSlot finds the
  // columns by rebuilding these names, so creation and removal must share the scheme.
  std::string name(1, '~');
  name.append(std::to_string(slot)).append("Pnt").append(std::to_string(j));
  return name;
}
std::string MeanColumnName(int slot) {
  // Slot 1 gives "~1Y*", the column that holds the mean point of each record.
  std::string name(1, '~');
  name.append(std::to_string(slot)).append("Y*");
  return name;
}

// The message with its %s and %d filled (each at most once, %s first).
std::string Fill(std::string_view pattern, std::string_view name, int number) {
  std::string text;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Inserted text is not scanned again, so a variable name that contains %d stays as it is. A %
    // before any other character is copied.
    if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
      text.append(pattern[i + 1] == 's' ? std::string(name) : std::to_string(number));
      ++i;
    } else {
      text.push_back(pattern[i]);
    }
  }
  return text;
}


// The dimension a grid of a specification serves: the first dimension 0, the rest 1.
int DimensionOf(int grid) { return grid == 0 ? 0 : 1; }

// Whether two records describe one grid of one subtest (the columns and weight aside).
bool SameGrid(const CQuadrecord& a, const CQuadrecord& b) {
  // The minimum and range are compared exactly, so a grid that differs in the last digit counts as
  // another one. A slot whose test id was set to -1 no longer matches a grid of a real test.
  return a.GetPoints() == b.GetPoints() && a.GetMinimum() == b.GetMinimum() && a.GetRange() == b.GetRange() &&
         a.GetTestId() == b.GetTestId() && a.GetSubtestId() == b.GetSubtestId();
}

}  // namespace

CEADDatabase::CEADDatabase(int reserve, std::string_view name) : CDataset(reserve) {
  SetName(name);
  SetNewVariableReserve(reserve);
}

CEADDatabase::~CEADDatabase() = default;

// Kinds that are not item classes are left to the base class.
std::unique_ptr<CVariable> CEADDatabase::CreateVariable(int kind) {
  switch (kind) {
    case kKindItem3pl: return std::make_unique<item3pl>();
    case kKindItem3pn: return std::make_unique<item3pn>();
    case kKindItemPcl: return std::make_unique<itempcl>();
    case kKindItemGrn: return std::make_unique<itemgrn>();
    case kKindItemGrl: return std::make_unique<itemgrl>();
    default: return CMetadata::CreateVariable(kind);
  }
}

// --- Tests and subtests ---------------------------------------------------------------------

int CEADDatabase::AddTest(std::unique_ptr<CTest>& test, bool replace) {
  // A null pointer gives 0 as well. Replacing a test also discards the subtests of the old one
  // with their item lists, which AddItemsToSubtests has to fill again.
  if (!test) return 0;
  const int id = test->GetId();
  if (tests_.Find(id) != nullptr && !replace) return 0;
  tests_.SetAt(static_cast<std::uint32_t>(id), std::move(test));
  return id;
}

// Gives 0 when the id is taken, and tests this first so that no copy is made for nothing.
int CEADDatabase::AddTestCopy(const CTest& test) {
  if (tests_.Find(test.GetId()) != nullptr) return 0;
  auto copy = std::make_unique<CTest>(test);
  return AddTest(copy, false);
}

// Compares the name exactly as given, unlike LookupTestId, which trims it and turns it to upper
// case. The walk cannot be stopped, so the null test is what keeps the first match.
CTest* CEADDatabase::FindTestByName(std::string_view name) {
  CTest* found = nullptr;
  tests_.ForEach([&](std::uint32_t, CTest& test) {
    if (found == nullptr && test.GetName() == name) found = &test;
  });
  return found;
}

// Gives -1 when the database lacks the test, 0 when the test already has a subtest of that id, and
// otherwise the id.
int CEADDatabase::AddSubtestCopy(const CSubtest& subtest) {
  CTest* test = tests_.Find(subtest.GetTestId());
  if (test == nullptr) return -1;
  if (test->FindSubtest(subtest.GetId()) != nullptr) return 0;
  test->SetSubtest(std::make_unique<CSubtest>(subtest));
  return subtest.GetId();
}

// Gives -1 for an unknown subtest, 0 for an item already listed, and otherwise the new number of
// items. An index listed twice would have its likelihood multiplied in twice by
// ComputeLatentVariable.
int CEADDatabase::AddItemToSubtest(int testId, int subtestId, int variableIndex) {
  CSubtest* subtest = FindSubtest(testId, subtestId);
  if (subtest == nullptr) return -1;
  const auto& items = subtest->GetItems();
  if (std::find(items.begin(), items.end(), variableIndex) != items.end()) return 0;
  subtest->AddItem(variableIndex);
  return subtest->GetItemCount();
}

std::string CEADDatabase::GetTestName(int id) {
  CTest* test = tests_.Find(id);
  return test == nullptr ? std::string() : test->GetName();
}

std::string CEADDatabase::GetSubtestName(int testId, int subtestId) {
  CSubtest* subtest = FindSubtest(testId, subtestId);
  return subtest == nullptr ? std::string() : subtest->GetName();
}

void CEADDatabase::RenameTest(int id, std::string_view name) {
  if (CTest* test = tests_.Find(id)) test->SetName(name);
}

// An unknown subtest gives scale 1 and location 0, with no sign that it was not found.
void CEADDatabase::GetSubtestScale(int testId, int subtestId, double& scale, double& location) {
  const CSubtest* subtest = FindSubtest(testId, subtestId);
  scale = subtest == nullptr ? 1.0 : subtest->GetScale();
  location = subtest == nullptr ? 0.0 : subtest->GetLocation();
}

// The first match of the walk wins, and within one test its own name goes before those of its
// subtests. A whole test is packed with subtest part 0, and -1 means that nothing matched.
std::int64_t CEADDatabase::LookupTestId(std::string_view name) {
  const std::string text = TrimUpper(name);
  std::int64_t found = -1;
  tests_.ForEach([&](std::uint32_t, CTest& test) {
    if (found >= 0) return;
    // A test whose id cannot be packed is skipped together with its subtests, since no key could
    // stand for them.
    if (!IsPackableId(test.GetId(), 0)) return;
    if (test.NameIs(text)) {
      found = PackId(test.GetId(), 0);
    } else if (const CSubtest* subtest = test.FindSubtestByName(text)) {
      if (IsPackableId(test.GetId(), subtest->GetId())) found = PackId(test.GetId(), subtest->GetId());
    }
  });
  return found;
}

// A test that bears the name itself ends the search with null, even if a later test has a subtest
// of that name. This keeps the precedence of tests that LookupTestId also applies.
CSubtest* CEADDatabase::FindSubtestByName(std::string_view name) {
  const std::string text = TrimUpper(name);
  CSubtest* found = nullptr;
  bool stop = false;
  tests_.ForEach([&](std::uint32_t, CTest& test) {
    if (stop) return;
    if (test.NameIs(text)) {
      stop = true;
      return;
    }
    if (CSubtest* subtest = test.FindSubtestByName(text)) {
      found = subtest;
      stop = true;
    }
  });
  return found;
}

// Takes the lowest gap: with 1 and 3 in use it gives 2. When 1 to 999 are all taken it gives -1.
int CEADDatabase::GetFreeTestId() const {
  for (int id = 1; id <= 999; ++id) {
    if (tests_.Find(id) == nullptr) return id;
  }
  return -1;
}

// Items that name an unknown test or subtest are passed over, because the -1 of AddItemToSubtest
// is ignored. A repeated call adds nothing twice.
void CEADDatabase::AddItemsToSubtests() {
  for (int i = 0; i < GetVariableCount(); ++i) {
    const CVariable* v = GetVariable(i);
    if (v->GetKind() <= 100) continue;
    const auto* it = dynamic_cast<const item*>(v);
    if (it == nullptr) continue;
    AddItemToSubtest(it->GetOnTest(), it->GetOnSubtest(), i);
  }
}

// A subtest that loses an item makes its likelihoods stale. Slots that serve it get test id -1, so
// that no later run matches them, and its kept copies are deleted. The columns of such a slot stay
// until the slot is needed for another grid.
void CEADDatabase::VariableDropped(int i) {
  tests_.ForEach([&](std::uint32_t, CTest& test) {
    test.Subtests().ForEach([&](std::uint32_t, CSubtest& subtest) {
      if (!subtest.RemoveItem(i)) return;
      for (auto& slot : slots_) {
        if (slot && slot->GetTestId() == subtest.GetTestId() && slot->GetSubtestId() == subtest.GetId()) {
          slot->SetTestId(-1);
        }
      }
      DropKeptGrids(subtest.GetTestId(), subtest.GetId());
    });
  });
}

void CEADDatabase::RefreshSubtestItems() {
  // Subtests expose no way to empty their item list, so each is replaced by a copy
  // without items before the items are added again.
  tests_.ForEach([](std::uint32_t, CTest& test) {
    // The copies are collected first and stored after the walk, so that the map does not change
    // under ForEach. A property added to CSubtest has to be copied here too, or a refresh would
    // lose it.
    std::vector<std::pair<std::uint32_t, std::unique_ptr<CSubtest>>> fresh;
    test.Subtests().ForEach([&](std::uint32_t key, CSubtest& subtest) {
      auto s = std::make_unique<CSubtest>();
      s->SetId(subtest.GetId());
      s->SetTestId(subtest.GetTestId());
      s->SetName(subtest.GetName());
      s->SetScale(subtest.GetScale());
      s->SetLocation(subtest.GetLocation());
      s->SetWeight(subtest.GetWeight());
      s->SetCutscores(subtest.GetCutscores());
      fresh.emplace_back(key, std::move(s));
    });
    for (auto& [key, s] : fresh) test.Subtests().SetAt(key, std::move(s));
  });
  AddItemsToSubtests();
}

// --- Loading from a dictionary -------------------------------------------------------------

std::unique_ptr<CSequenceList> CEADDatabase::ParseDictionaryFile(const std::filesystem::path& dictionary,
                                                                  std::unique_ptr<ParseLog>& log) {
  CDictionaryParser parser;
  parser.SetBaseFolder(dictionary.parent_path());
  std::unique_ptr<CSequenceList> list;
  {
    std::FILE* input = std::fopen(dictionary.c_str(), "rb");
    if (input == nullptr) {
      log = parser.DetachLog();
      // The caller needs a log to learn why nothing was read, so one is made if the parser has
      // none.
      if (!log) log = std::make_unique<ParseLog>();
      log->Write("Cannot open the dictionary file " + dictionary.string());
      return nullptr;
    }
    parser.Parse(input, nullptr);
    std::fclose(input);
    list = parser.DetachSequenceList();
  }
  log = parser.DetachLog();
  // Any message from the parser counts as failure, even when there is a list.
  if (!list || (log && log->GetMessageCount() > 0)) return nullptr;
  return list;
}

// The log belongs to the stage that was reached: a parse failure returns the parser's log, and
// otherwise a new one takes the messages of the builder. Items join their subtests only after all
// variables are in, because the subtests hold variable indexes.
int CEADDatabase::ReadDictionary(const std::filesystem::path& dictionary, std::unique_ptr<ParseLog>& log) {
  std::unique_ptr<CSequenceList> list = ParseDictionaryFile(dictionary, log);
  if (!list) return 0;
  log = std::make_unique<ParseLog>();
  DictionaryBuilder builder(this, log.get());
  if (!builder.ReadSequences(*list) || builder.GetErrorCount() > 0) return 0;
  AddItemsToSubtests();
  return 1;
}

// Relies on the data path and the variable columns that ReadDictionary leaves in the metadata.
bool CEADDatabase::ReadDataFile() {
  FileStream stream(GetDataFilePath(), "rb");
  // An absent or unreadable data file is a failure, not a dataset without records.
  if (!stream.IsOpen()) {
    SetLastError("Cannot open the data file " + GetDataFilePath().string());
    return false;
  }
  // A zero byte inside a line, or a last record cut short, leaves its reason in the last
  // error: data that lost part of itself is not taken as read.
  const int loaded = LoadFixedColumnRecords(stream);
  stream.Close();
  return loaded >= 0;
}

// --- Checks of the test metadata ---------------------------------------------------------


int CEADDatabase::CheckItemParameters(std::unique_ptr<ParseLog>& log) {
  // The result turns to 1 only for a listed variable that is not an item. Remarks on parameters
  // and on data values go to the log and leave it at 0, so the log has to be read as well. Without
  // tests the log is empty.
  log = std::make_unique<ParseLog>();
  if (tests_.GetCount() == 0) return 0;
  int result = 0;
  tests_.ForEach([&](std::uint32_t, CTest& test) {
    test.Check(*log);
    test.Subtests().ForEach([&](std::uint32_t, CSubtest& subtest) {
      subtest.Check(*log);
      for (int index : subtest.GetItems()) {
        std::string line("<I");
        line.append(GetVariableName(index));
        log->Write(line);
        const auto* it = dynamic_cast<const item*>(GetVariable(index));
        if (it == nullptr || it->GetKind() < 100) {
          log->Write(msg::kNotAnItem);
          result = 1;
        } else {
          const std::string text = it->CheckText();
          log->Write(text.empty() ? std::string(msg::kParametersReasonable) : text);
        }
      }
      ValidateItemValues(subtest, *log);
    });
  });
  return result;
}

// Reads all records once, collects the distinct values of each item, and compares them with the
// codes the item allows. With 4 categories and omitted code 9, the values 0 to 3 and 9 are
// accepted, and each of 0 to 3 must occur at least once. Listed variables that are not items are
// passed over.
void CEADDatabase::ValidateItemValues(const CSubtest& subtest, ParseLog& log) {
  constexpr int kKept = 16;
  std::vector<const item*> items;
  std::vector<int> indexes;
  for (int index : subtest.GetItems()) {
    if (const auto* it = dynamic_cast<const item*>(GetVariable(index))) {
      items.push_back(it);
      indexes.push_back(index);
    }
  }
  std::vector<CSortedValueArray> values(items.size());
  for (CSortedValueArray& v : values) v.Init(kKept);
  const std::int64_t n = GetRecordCount();
  for (std::int64_t r = 0; r < n; ++r) {
    for (std::size_t k = 0; k < items.size(); ++k) values[k].Add(GetValue(r, indexes[k]));
  }
  for (std::size_t k = 0; k < items.size(); ++k) {
    CSortedValueArray& v = values[k];
    v.Sort();
    const std::string& name = items[k]->GetName();
    const int categories = items[k]->GetCategories();
    const int omitted = items[k]->GetOmittedCode();
    for (int c = 0; c < categories; ++c) {
      if (v.Find(static_cast<double>(c)) < 0) log.Write(Fill(msg::kCategoryAbsent, name, c));
    }
    for (int i = 0; i < v.GetCount(); ++i) {
      const double x = v.GetAt(i);
      if (x >= 0 && (x < categories || x == omitted)) continue;
      if (x == kMissingValue) {
        log.Write(Fill(msg::kItemHasMissing, name, 0));
      } else {
        // The value is shown as a signed byte, the form in which item responses are scored, so 255
        // is reported as -1.
        const auto code = static_cast<std::int8_t>(static_cast<int>(std::trunc(x)));
        log.Write(Fill(msg::kUnexpectedValue, name, code));
      }
    }
    // A full array may have turned values away, so the findings above can be incomplete, and the
    // note tells the user so.
    if (v.GetCount() == kKept) log.Write(msg::kSixteenValues);
  }
}

// --- Variables ---------------------------------------------------------------------------------

std::int64_t CEADDatabase::SetVariablesMissingByIndex(const IndexList& list) {
  // SetVariablesMissing wants each index paired with its storage type. Indexes that have no
  // variable are left out.
  std::vector<std::pair<char, int>> pairs;
  for (int k = 0; k < list.GetCount(); ++k) {
    const CVariable* v = GetVariable(list[k]);
    if (v != nullptr) pairs.emplace_back(v->GetType(), list[k]);
  }
  return SetVariablesMissing(pairs);
}

// --- Quadrature cache ------------------------------------------------------------------------

const CQuadrecord* CEADDatabase::GetQuadratureSlot(int s) const {
  // Any index other than 0 and 1 gives null, including the -1 that stands for "no slot" in
  // current_, so callers can pass an entry of current_ unchecked.
  return s == 0 || s == 1 ? slots_[static_cast<std::size_t>(s)].get() : nullptr;
}

// True means that nothing has to be computed. Otherwise the dimensions without a match stay at -1,
// which is what SetUpQuadrature looks for. A specification without grids returns at once and
// leaves current_ as it was.
bool CEADDatabase::FindMatchingQuadrature(const RunMarkingSpec& spec) {
  const int n = spec.MarkingQuadrecordCount();
  if (n == 0) return true;
  current_ = {-1, -1};
  if (slotCount_ == 0) return false;
  bool all = true;
  for (int g = 0; g < n; ++g) {
    const CQuadrecord& want = spec.MarkingQuadrecord(g);
    int match = -1;
    for (int s = 0; s < kMaxQuadratureSlots; ++s) {
      const CQuadrecord* have = slots_[static_cast<std::size_t>(s)].get();
      if (have != nullptr && have->GetPoints() == want.GetPoints() &&
          have->GetMinimum() == want.GetMinimum() && have->GetRange() == want.GetRange() &&
          have->GetTestId() == want.GetTestId() && have->GetSubtestId() == want.GetSubtestId()) {
        match = s;
      }
    }
    if (match < 0) {
      all = false;
    } else {
      current_[static_cast<std::size_t>(DimensionOf(g))] = match;
    }
  }
  return all;
}

// Times come from the steady clock, so a change of the system time cannot upset the order. Slot 0
// is the answer when no slot is older than the moment of the call.
int CEADDatabase::OldestQuadratureSlot() const {
  auto earliest = std::chrono::steady_clock::now();
  int oldest = 0;
  for (int s = 0; s < kMaxQuadratureSlots; ++s) {
    const CQuadrecord* q = slots_[static_cast<std::size_t>(s)].get();
    if (q != nullptr && q->GetCreated() < earliest) {
      earliest = q->GetCreated();
      oldest = s;
    }
  }
  return oldest;
}

// Columns are removed by name, one for each point of the grid, so a slot whose creation stopped
// halfway is cleared as well. The record goes last because its point count is needed for the
// names. The caller keeps slotCount_ right.
void CEADDatabase::DropQuadratureSlot(int s) {
  if (s != 0 && s != 1) return;
  auto& slot = slots_[static_cast<std::size_t>(s)];
  if (slot) {
    for (int j = 1; j <= slot->GetPoints(); ++j) DropVariable(PointColumnName(s, j));
  }
  DropVariable(MeanColumnName(s));
  slot.reset();
}

// Needs one new variable for each point and one for the mean, so a grid of 10 points takes 11.
// When a variable cannot be added, the slot is left half made and SetUpQuadrature drops it.
bool CEADDatabase::CreateQuadratureRecord(int s, int points, double minimum, double range,
                                          int testId, int subtestId) {
  auto q = std::make_unique<CQuadrecord>();
  if (!q->SetGrid(points, minimum, range)) {
    SetLastError("Invalid quadrature grid.");
    return false;
  }
  q->SetTestId(testId);
  q->SetSubtestId(subtestId);
  // The reference stays good after the move below, since moving the unique_ptr leaves the record
  // where it is.
  IndexList& columns = q->GetColumns();
  slots_[static_cast<std::size_t>(s)] = std::move(q);
  for (int j = 1; j <= points; ++j) {
    const std::string name = PointColumnName(s, j);
    const int index = AddNewVariable(name, name, 'D', kKindSystem, false);
    if (index < 0) return false;
    columns.Add(index);
  }
  const std::string mean = MeanColumnName(s);
  return AddNewVariable(mean, mean, 'D', kKindSystem, false) >= 0;
}

// Writes, for each record, the likelihood of its item responses at every grid point, and the mean
// of the points weighted by those likelihoods. The work is split into a table of every item,
// response code and point, and a pass over the records that only combines table rows.
void CEADDatabase::ComputeLatentVariable(int s) {
  const CQuadrecord* q = GetQuadratureSlot(s);
  if (q == nullptr) return;
  // Counts the real computations; a grid restored by PutBackKeptSlot does not come here.
  ++quadratureBuilds_;
  const int n = q->GetPoints();
  const int meanColumn = FindVariable(MeanColumnName(s));
  const IndexList& columns = q->GetColumns();
  const std::int64_t records = GetRecordCount();
  std::vector<item*> items;
  std::vector<int> itemIndexes;
  if (const CSubtest* subtest = FindSubtest(q->GetTestId(), q->GetSubtestId())) {
    for (int index : subtest->GetItems()) {
      // Only a variable of an item kind answers for the subtest: a dropped item keeps its
      // object under the placeholder's kind, and a saved dataset opens it as a plain
      // variable.
      auto* it = dynamic_cast<item*>(GetVariable(index));
      if (it == nullptr || it->GetKind() <= 100) continue;
      // The item's table has to be filled for this grid before TableLikelihood is asked for its
      // points below.
      it->FillProbabilityTable(n, static_cast<float>(q->GetMinimum()), static_cast<float>(q->GetRange()));
      items.push_back(it);
      itemIndexes.push_back(index);
    }
  } else {
    // A grid whose subtest the database does not hold carries no information about any
    // record: its columns are missing, so that no record counts as having item data.
    for (std::int64_t r = 0; r < records; ++r) {
      for (int j = 0; j < n; ++j) SetValue(r, columns[j], kMissingValue);
      if (meanColumn >= 0) SetValue(r, meanColumn, kMissingValue);
    }
    return;
  }
  std::vector<double> points(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) points[static_cast<std::size_t>(j)] = q->GetPoint(j);
  // A response is one byte, so every response an item can meet is looked up once per grid
  // point here, with its logarithm; the record loop then only multiplies and adds rows.
  // A response whose likelihood is 1 at every point carries no information and is
  // skipped: multiplying by 1 and adding log 1 = 0 change nothing, so the columns come
  // out exactly as a point-by-point evaluation makes them.
  constexpr int kCodes = 256;
  // Rows are ordered by item, then code, then point, and adding 128 moves the codes -128 to 127 to
  // 0 to 255. With 10 points, item 1 and code 2 start at (256 + 130) * 10 = 3860.
  const auto rowOf = [n](std::size_t k, int code) {
    return (k * kCodes + static_cast<std::size_t>(code + 128)) * static_cast<std::size_t>(n);
  };
  std::vector<double> likelihoods(items.size() * kCodes * static_cast<std::size_t>(n));
  std::vector<double> logLikelihoods(likelihoods.size());
  std::vector<std::uint8_t> informative(items.size() * kCodes, 0);
  for (std::size_t k = 0; k < items.size(); ++k) {
    for (int code = -128; code < 128; ++code) {
      const std::size_t row = rowOf(k, code);
      bool any = false;
      for (int j = 0; j < n; ++j) {
        const double l = items[k]->TableLikelihood(code, j);
        likelihoods[row + static_cast<std::size_t>(j)] = l;
        // A likelihood of zero gives minus infinity here. Added to a sum, it rules out that one
        // point and leaves the others alone.
        logLikelihoods[row + static_cast<std::size_t>(j)] = std::log(l);
        if (l != 1.0) any = true;
      }
      informative[k * kCodes + static_cast<std::size_t>(code + 128)] = any ? 1 : 0;
    }
  }
  std::vector<double> products(static_cast<std::size_t>(n));
  std::vector<double> logs(static_cast<std::size_t>(n));
  for (std::int64_t r = 0; r < records; ++r) {
    // A record without an informative response keeps these starting values, so each of its point
    // columns ends at exactly 1.0. MarkValidRecords recognises a record without item data by that.
    std::fill(products.begin(), products.end(), 1.0);
    std::fill(logs.begin(), logs.end(), 0.0);
    for (std::size_t k = 0; k < items.size(); ++k) {
      // Read as a signed byte to match the codes of the table: a stored 255 looks up the row of
      // code -1.
      const int code = static_cast<std::int8_t>(GetByte(r, itemIndexes[k]));
      if (informative[k * kCodes + static_cast<std::size_t>(code + 128)] == 0) continue;
      const double* l = &likelihoods[rowOf(k, code)];
      const double* g = &logLikelihoods[rowOf(k, code)];
      for (int j = 0; j < n; ++j) {
        products[static_cast<std::size_t>(j)] *= l[j];
        logs[static_cast<std::size_t>(j)] += g[j];
      }
    }
    double top = -std::numeric_limits<double>::infinity();
    for (int j = 0; j < n; ++j) {
      SetValue(r, columns[j], products[static_cast<std::size_t>(j)]);
      if (logs[static_cast<std::size_t>(j)] > top) top = logs[static_cast<std::size_t>(j)];
    }
    // The mean point is formed from likelihoods scaled by the largest, so that a record
    // whose raw likelihoods all underflow still gets its mean; one whose every point has
    // likelihood zero (or an undefined one) has none.
    double s0 = 0.0;
    double s1 = 0.0;
    if (std::isfinite(top)) {
      for (int j = 0; j < n; ++j) {
        // Dividing by the largest likelihood cancels out in the mean. Likelihoods 0.2 and 0.6 at
        // the points -1 and 1 become 1/3 and 1, so s0 is 4/3, s1 is 2/3 and the mean is 0.5.
        const double w = std::exp(logs[static_cast<std::size_t>(j)] - top);
        s0 += w;
        s1 += w * points[static_cast<std::size_t>(j)];
      }
    }
    // The comparison s0 > 0.0 is also false for NaN, so an undefined likelihood at one point makes
    // the mean missing instead of spreading.
    if (meanColumn >= 0) SetValue(r, meanColumn, s0 > 0.0 && std::isfinite(s1) ? s1 / s0 : kMissingValue);
  }
}

// Gives a slot to every dimension that FindMatchingQuadrature left at -1, so it must follow that
// call. An empty slot is used first, and with none left an old grid has to go. Returns 0, or -1
// with the reason in the last error.
int CEADDatabase::SetUpQuadrature(const RunMarkingSpec& spec) {
  for (int g = 0; g < spec.MarkingQuadrecordCount(); ++g) {
    const int d = DimensionOf(g);
    if (current_[static_cast<std::size_t>(d)] >= 0) continue;
    int s = -1;
    if (slotCount_ < kMaxQuadratureSlots) {
      s = slots_[0] ? 1 : 0;
      ++slotCount_;
    } else {
      s = OldestQuadratureSlot();
      // The oldest slot may be the one that the other dimension of this same run uses. It must
      // survive, and with two slots 1 - s is the other one.
      if (current_[0] == s || current_[1] == s) s = 1 - s;
      // Has to come before the drop, which removes the columns that are copied here.
      KeepSlotAside(s);
      DropQuadratureSlot(s);
    }
    current_[static_cast<std::size_t>(d)] = s;
    const CQuadrecord& grid = spec.MarkingQuadrecord(g);
    if (!CreateQuadratureRecord(s, grid.GetPoints(), grid.GetMinimum(), grid.GetRange(),
                                grid.GetTestId(), grid.GetSubtestId())) {
      // Columns half made would be read as likelihoods: drop the slot and fail the run
      // with the reason (the reserve is spent, as a rule).
      const std::string reason = GetLastError();
      DropQuadratureSlot(s);
      if (s == slotCount_ - 1) --slotCount_;
      current_[static_cast<std::size_t>(d)] = -1;
      SetLastError(reason);
      return -1;
    }
    // A kept copy spares the computation. False covers both no copy and one that does not fit the
    // dataset, and in either case the columns are computed.
    if (!PutBackKeptSlot(s)) ComputeLatentVariable(s);
  }
  return 0;
}

// Matching compares only the grid and the ids, so it cannot notice changed responses or item
// parameters; this call is what makes old likelihoods unusable. The slots stay occupied, with
// their columns, until new grids replace them.
int CEADDatabase::InvalidateQuadrature() {
  for (auto& slot : slots_) {
    if (slot) slot->SetTestId(-1);
  }
  kept_.clear();
  keptBytes_ = 0;
  return slotCount_;
}

// The same grid can be pinned several times. Each unpin removes one entry, so a grid shared by two
// runs stays pinned until both have ended.
void CEADDatabase::PinQuadrature(std::span<const CQuadrecord> grids) {
  pins_.insert(pins_.end(), grids.begin(), grids.end());
}

void CEADDatabase::UnpinQuadrature(std::span<const CQuadrecord> grids) {
  for (const CQuadrecord& grid : grids) {
    const auto at = std::find_if(pins_.begin(), pins_.end(), [&](const CQuadrecord& p) { return SameGrid(p, grid); });
    if (at != pins_.end()) pins_.erase(at);
  }
  // A kept grid is worth its memory only while a run may come back to it.
  std::erase_if(kept_, [&](const KeptGrid& k) {
    return std::none_of(pins_.begin(), pins_.end(), [&](const CQuadrecord& p) { return SameGrid(p, k.grid); });
  });
  // Erasing leaves the capacity of the vector in place, and the swap with an empty one gives that
  // memory back.
  if (kept_.empty()) std::vector<KeptGrid>().swap(kept_);
  keptBytes_ = 0;
  for (const KeptGrid& k : kept_) keptBytes_ += k.values.size() * sizeof(double);
}

// Removes the copies of the subtest whatever their points or range. The byte total is lowered
// along with them, because KeepSlotAside judges the room left by it.
void CEADDatabase::DropKeptGrids(int testId, int subtestId) {
  std::erase_if(kept_, [&](const KeptGrid& k) {
    if (k.grid.GetTestId() != testId || k.grid.GetSubtestId() != subtestId) return false;
    keptBytes_ -= k.values.size() * sizeof(double);
    return true;
  });
}

// Copies a grid that is about to lose its slot, provided that a pin names it, it is still valid,
// no copy exists and there is room. Leaving without a copy is no error, as the grid is then
// computed again when it is next needed.
void CEADDatabase::KeepSlotAside(int s) {
  const CQuadrecord* q = GetQuadratureSlot(s);
  if (q == nullptr || q->GetTestId() < 0) return;
  if (std::none_of(pins_.begin(), pins_.end(), [&](const CQuadrecord& p) { return SameGrid(p, *q); })) return;
  for (const KeptGrid& k : kept_)
    if (SameGrid(k.grid, *q)) return;
  const int n = q->GetPoints();
  const IndexList& columns = q->GetColumns();
  const int meanColumn = FindVariable(MeanColumnName(s));
  if (columns.GetCount() < n || meanColumn < 0) return;
  const auto records = static_cast<std::size_t>(GetRecordCount());
  // One value more than the points, for the mean. With 100000 records and 20 points a copy takes
  // 100000 * 21 * 8 = 16800000 bytes.
  const std::size_t width = static_cast<std::size_t>(n) + 1;
  const std::size_t bytes = records * width * sizeof(double);
  // Compared with the room that is left and not added to the total, so the sum cannot wrap. The
  // subtraction cannot go below zero, because this test keeps the total within the limit.
  if (bytes > kMaxKeptBytes - keptBytes_) return;
  KeptGrid kept{*q, std::vector<double>(records * width)};
  // Record by record, as the store holds them.
  double* out = kept.values.data();
  for (std::size_t r = 0; r < records; ++r) {
    const auto record = static_cast<std::int64_t>(r);
    for (int j = 0; j < n; ++j) *out++ = GetValue(record, columns[j]);
    *out++ = GetValue(record, meanColumn);
  }
  kept_.push_back(std::move(kept));
  keptBytes_ += bytes;
}

// Reads the values in the order in which KeepSlotAside wrote them, the points and then the mean
// for each record, so the two loops must change together.
bool CEADDatabase::PutBackKeptSlot(int s) {
  const CQuadrecord* q = GetQuadratureSlot(s);
  if (q == nullptr) return false;
  const auto at = std::find_if(kept_.begin(), kept_.end(), [&](const KeptGrid& k) { return SameGrid(k.grid, *q); });
  if (at == kept_.end()) return false;
  const int n = q->GetPoints();
  const IndexList& columns = q->GetColumns();
  const int meanColumn = FindVariable(MeanColumnName(s));
  const auto records = static_cast<std::size_t>(GetRecordCount());
  const std::size_t width = static_cast<std::size_t>(n) + 1;
  // The size must be exact: if the number of records has changed since the copy was made, the copy
  // is thrown away unused and the caller computes the grid.
  const bool fits = columns.GetCount() >= n && meanColumn >= 0 && at->values.size() == records * width;
  if (fits) {
    const double* in = at->values.data();
    for (std::size_t r = 0; r < records; ++r) {
      const auto record = static_cast<std::int64_t>(r);
      for (int j = 0; j < n; ++j) SetValue(record, columns[j], *in++);
      SetValue(record, meanColumn, *in++);
    }
  }
  // Back in a slot, the grid is kept there; the copy would only be a second one.
  keptBytes_ -= at->values.size() * sizeof(double);
  kept_.erase(at);
  return fits;
}

// Keeps its own copies of the grids, so the destructor removes just what was pinned here even if
// the specification changes meanwhile. The database is held by reference and has to outlive the
// pin.
QuadraturePin::QuadraturePin(CEADDatabase& db, const RunMarkingSpec& spec) : db_(db) {
  for (int g = 0; g < spec.MarkingQuadrecordCount(); ++g) grids_.push_back(spec.MarkingQuadrecord(g));
  db_.PinQuadrature(grids_);
}

QuadraturePin::~QuadraturePin() { db_.UnpinQuadrature(grids_); }

// --- Record marking and category coding ----------------------------------------------------

std::int64_t CEADDatabase::MarkValidRecords(RunMarkingSpec& spec, bool requireItemData) {
  // Decides in two stages which records a run may use: the filter first, then the checks of the
  // values. Returns how many passed, or -1 with the reason in the last error; no valid record at
  // all is also a failure. The text is emptied first so that an unfiltered run shows no earlier
  // filter.
  spec.MarkingSetSelectionText("");
  const std::int64_t n = GetRecordCount();
  const bool filtered = !filter_.empty();
  DatasetExpression expression(this);
  BitVector& filterMarks = spec.MarkingFilterMarks();
  if (filtered) {
    spec.MarkingSetSelectionText("( " + filter_ + " ) ");
    filterMarks.Clear();
    filterMarks.SetSize(static_cast<std::size_t>(n));
    // Compiled once for the whole run; every record then only evaluates it.
    if (!expression.Parse(filter_)) {
      SetLastError(expression.GetErrorText());
      filterMarks.Clear();
      return -1;
    }
    if (!expression.IsRelational()) {
      SetLastError(msg::kFilterNotConditional);
      filterMarks.Clear();
      return -1;
    }
  }
  BitVector& valid = spec.MarkingValidMarks();
  valid.Clear();
  valid.SetSize(static_cast<std::size_t>(n));

  // Gather the columns each record needs once, so the loop does no list walking.
  std::vector<int> required;
  for (const IndexList* list : {&spec.MarkingModelVariables(), &spec.MarkingByVariables(),
                                &spec.MarkingReplicateWeights()}) {
    // A missing value in any one of these variables rules the record out.
    for (int k = 0; k < list->GetCount(); ++k) required.push_back(list->GetAt(k));
  }
  const int weight = spec.MarkingWeightVariable();
  const int cluster = spec.MarkingClusterVariable();
  const int strata = spec.MarkingStrataVariable();
  std::vector<int> itemColumns;
  bool checkItems = false;
  // Only the first grid is examined, and current_ must already point to its slot. Without a slot
  // the item check is left out and does not reject the records.
  if (requireItemData && spec.MarkingQuadrecordCount() > 0 && current_[0] >= 0 &&
      spec.MarkingQuadrecord(0).GetPoints() > 0) {
    const CQuadrecord* slot = GetQuadratureSlot(current_[0]);
    if (slot != nullptr) {
      checkItems = true;
      const int points = std::min(spec.MarkingQuadrecord(0).GetPoints(), slot->GetColumns().GetCount());
      for (int j = 0; j < points; ++j) itemColumns.push_back(slot->GetColumns()[j]);
    }
  }

  // The filter keeps its own evaluation state, so it runs here on one thread; the
  // checks of the values then see only the records it passed.
  std::vector<std::uint8_t> ok(static_cast<std::size_t>(n), 1);
  if (filtered) {
    for (std::int64_t r = 0; r < n; ++r) {
      const bool pass = expression.IsTrueForRecord(r);
      filterMarks.Set(static_cast<std::size_t>(r), pass);
      ok[static_cast<std::size_t>(r)] = pass ? 1 : 0;
    }
  }
  // Handles the records from first up to but not including last. The marks are whole bytes, so
  // threads that work on neighbouring records never write to the same memory location.
  auto check = [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t r = first; r < last; ++r) {
      std::uint8_t& mark = ok[static_cast<std::size_t>(r)];
      if (mark == 0) continue;
      bool good = true;
      for (std::size_t k = 0; good && k < required.size(); ++k) {
        if (GetValue(r, required[k]) == kMissingValue) good = false;
      }
      if (good && weight >= 0) {
        const double w = GetValue(r, weight);
        // The negated comparison also rejects NaN, which w <= 0.0 would let through.
        if (w == kMissingValue || !(w > 0.0)) good = false;
      }
      if (good && cluster >= 0 && GetValue(r, cluster) == kMissingValue) good = false;
      if (good && strata >= 0 && GetValue(r, strata) == kMissingValue) good = false;
      if (good && checkItems) {
        bool informative = false;
        for (int c : itemColumns) {
          // One point likelihood below 1 is enough to show that some response carried information,
          // so the search stops there.
          if (GetValue(r, c) < 1.0) {
            informative = true;
            break;
          }
        }
        good = informative;
      }
      mark = good ? 1 : 0;
    }
  };
  // A store of one block is plain memory that no one pages, so fixed ranges of records
  // can be checked on several threads, each writing only its own marks; a paged store
  // has a single current block and is read by this thread alone.
  constexpr std::int64_t kRecordsPerRange = 16384;
  // Rounds up, so that a last partial range is included: 40000 records give (40000 + 16383) /
  // 16384 = 3 ranges, and the third ends at 40000 and not at 49152.
  const std::int64_t ranges = (n + kRecordsPerRange - 1) / kRecordsPerRange;
  const VirtualRecordArray* store = GetRecordStore();
  const int threads = DefaultThreadCount();
  if (store != nullptr && store->AllowsParallelReads() && ranges > 1 && threads > 1) {
    RunChunks(ranges, threads, [&](std::int64_t k) { check(k * kRecordsPerRange, std::min(n, (k + 1) * kRecordsPerRange)); });
  } else {
    check(0, n);
  }
  std::int64_t count = 0;
  // The bit marks are filled by this thread alone, after all ranges are done.
  for (std::int64_t r = 0; r < n; ++r) {
    const bool good = ok[static_cast<std::size_t>(r)] != 0;
    valid.Set(static_cast<std::size_t>(r), good);
    if (good) ++count;
  }
  if (count == 0) {
    SetLastError(msg::kNoValidObservations);
    return -1;
  }
  return count;
}

// Parses the filter without evaluating a record, so a bad one can be refused before a run. It sets
// the same errors as MarkValidRecords, and an empty filter is valid.
int CEADDatabase::ValidateFilter() {
  if (filter_.empty()) return 0;
  DatasetExpression expression(this);
  if (!expression.Parse(filter_)) {
    SetLastError(expression.GetErrorText());
    return -1;
  }
  if (!expression.IsRelational()) {
    SetLastError(msg::kFilterNotConditional);
    return -1;
  }
  return 0;
}

// Can clear marks but not set them, and evaluates the filter only for records that are still
// marked. On a bad filter it returns -1 and leaves the marks unchanged.
int CEADDatabase::ApplyFilter(BitVector& marks) {
  if (filter_.empty()) return 0;
  DatasetExpression expression(this);
  if (!expression.Parse(filter_)) {
    SetLastError(expression.GetErrorText());
    return -1;
  }
  if (!expression.IsRelational()) {
    SetLastError(msg::kFilterNotConditional);
    return -1;
  }
  // The shorter of the two lengths keeps both the record number and the mark index in range.
  const std::int64_t n = std::min<std::int64_t>(GetRecordCount(), static_cast<std::int64_t>(marks.GetSize()));
  for (std::int64_t r = 0; r < n; ++r) {
    if (marks.Test(static_cast<std::size_t>(r)) && !expression.IsTrueForRecord(r)) {
      marks.Set(static_cast<std::size_t>(r), false);
    }
  }
  return 0;
}

// Groups the valid records by their values in the listed variables and adds up their weights in
// the tally. MarkValidRecords has to run first, which is checked by the size of the marks. Without
// a weight variable each record counts 1.
int CEADDatabase::CodeCategories(const IndexList& list, int& cellCount, Varcoder& tally,
                                 RunMarkingSpec& spec) {
  const int k = list.GetCount();
  Matrix key(k, 1);
  const BitVector& valid = spec.MarkingValidMarks();
  if (valid.GetSize() == 0) {
    SetLastError(msg::kMarkBeforeCoding);
    return -1;
  }
  const int weight = spec.MarkingWeightVariable();
  Rewind();
  const std::int64_t n = GetRecordCount();
  for (std::int64_t r = 0; r < n; ++r) {
    if (!valid.Test(static_cast<std::size_t>(r))) continue;
    for (int j = 0; j < k; ++j) key.At(j, 0) = GetValue(r, list[j]);
    const double w = weight >= 0 ? GetValue(r, weight) : 1.0;
    if (tally.Add(&key, w) == -1) {
      SetLastError(msg::kTooManyCategories);
      return -1;
    }
  }
  tally.MakeVector();
  cellCount = tally.CellCount();
  const int minimum = tally.GetMinCategorySize();
  // A sparse category ends the run only when the specification's action is 0. The cell count is
  // already set by then, so the caller has it even after -1.
  if (tally.MinCellFrequency() < minimum && spec.MarkingTooFewCasesAction() == 0) {
    SetLastError(Fill(msg::kTooFewCases, "", minimum));
    return -1;
  }
  return 0;
}

// Works without marks and weights: each record counts 1, and there is no test for small
// categories. A missing value in one listed variable leaves the whole record out, unless missing
// values are asked for, in which case they form categories of their own.
int CEADDatabase::TallyCategories(const IndexList& list, int& cellCount, Varcoder& tally,
                                  bool includeMissing) {
  const int k = list.GetCount();
  Matrix key(k, 1);
  const std::int64_t n = GetRecordCount();
  for (std::int64_t r = 0; r < n; ++r) {
    bool missing = false;
    for (int j = 0; j < k; ++j) {
      key.At(j, 0) = GetValue(r, list[j]);
      if (key.At(j, 0) == kMissingValue) missing = true;
    }
    if (missing && !includeMissing) continue;
    if (tally.Add(&key, 1.0) == -1) {
      SetLastError(msg::kTooManyCategories);
      return -1;
    }
  }
  tally.MakeVector();
  cellCount = tally.CellCount();
  return 0;
}

// Returns 0 with the values of the next qualifying record, or 1 at the end. The current record is
// moved on before the return, so GetModelRow and UnmarkLastRecord go back by one to reach the
// record just read. After a 1 the row may hold values of a record that did not qualify.
int CEADDatabase::ReadNextRecord(const IndexList& list, Matrix& row, bool requireAll,
                                 const BitVector* marks) {
  const int k = list.GetCount();
  row.Resize(k, 1);
  const std::int64_t n = GetRecordCount();
  for (;;) {
    const std::int64_t r = GetCurrentRecord();
    if (r >= n) return 1;
    bool anyPresent = false;
    bool anyMissing = false;
    for (int j = 0; j < k; ++j) {
      const double v = GetValue(r, list[j]);
      row.At(j, 0) = v;
      if (v == kMissingValue) {
        anyMissing = true;
      } else {
        anyPresent = true;
      }
    }
    // With an empty list no value is missing and none is present, so requireAll accepts every
    // record and the other mode accepts none.
    bool qualifies = requireAll ? !anyMissing : anyPresent;
    if (marks != nullptr && !marks->Test(static_cast<std::size_t>(r))) qualifies = false;
    SetCurrentRecord(r + 1);
    if (qualifies) return 0;
  }
}

// Builds the row for the record that ReadNextRecord gave last: the points of each grid, the
// constant, the model variables, then strata, cluster and weight where they are set. A 10-point
// grid, the constant, two model variables and a weight make 10 + 1 + 2 + 1 = 14 values. Before the
// first read everything but the constant is missing.
void CEADDatabase::GetModelRow(const RunMarkingSpec& spec, Matrix& row) {
  const std::int64_t r = GetCurrentRecord() - 1;
  std::vector<double> values;
  auto addSlot = [&](int slot, int points) {
    const CQuadrecord* q = GetQuadratureSlot(slot);
    for (int j = 0; j < points; ++j) {
      // A point without a column still takes its place as a missing value, so that the values
      // behind it do not shift.
      const int column = q != nullptr && j < q->GetColumns().GetCount() ? q->GetColumns()[j] : -1;
      values.push_back(column >= 0 && r >= 0 ? GetValue(r, column) : kMissingValue);
    }
  };
  if (spec.MarkingQuadrecordCount() > 0) {
    addSlot(current_[0], spec.MarkingQuadrecord(0).GetPoints());
    if (current_[1] >= 0 && spec.MarkingQuadrecordCount() > 1) {
      addSlot(current_[1], spec.MarkingQuadrecord(1).GetPoints());
    }
  }
  if (!spec.MarkingNoConstant()) values.push_back(1.0);
  const IndexList& model = spec.MarkingModelVariables();
  for (int k = 0; k < model.GetCount(); ++k) values.push_back(r >= 0 ? GetValue(r, model[k]) : kMissingValue);
  for (int design : {spec.MarkingStrataVariable(), spec.MarkingClusterVariable(), spec.MarkingWeightVariable()}) {
    if (design >= 0) values.push_back(r >= 0 ? GetValue(r, design) : kMissingValue);
  }
  row.Resize(static_cast<int>(values.size()), 1);
  for (std::size_t i = 0; i < values.size(); ++i) row.At(static_cast<int>(i), 0) = values[i];
}

// Takes the record just read out of the valid marks and leaves the filter marks alone. Before the
// first read there is none, and nothing happens.
void CEADDatabase::UnmarkLastRecord(RunMarkingSpec& spec) {
  const std::int64_t r = GetCurrentRecord() - 1;
  if (r >= 0) spec.MarkingValidMarks().Set(static_cast<std::size_t>(r), false);
}

}  // namespace qv
