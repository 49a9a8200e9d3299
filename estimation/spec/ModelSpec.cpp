/*
 * Holds the settings of one model run over a database, such as variable indexes, start values,
 * subtest scales, quadrature grids and options, and copies, saves and loads them. Variables are
 * used by index but found again by name: RememberVariableNames turns indexes into names for Write,
 * and ResolveVariableNames turns names back into indexes after ReadBody or when SetDataset changes
 * the database. Both must take the variables in the same order, because NameCounts alone tells
 * where one group of names ends and the next begins. BuildQuadrecords makes the grids from the
 * subtest settings.
 */
#include "estimation/spec/ModelSpec.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "data/database/EADDatabase.h"
#include "data/store/PackedIds.h"
#include "platform/Archive.h"

namespace qv {

namespace {

constexpr std::string_view kVersionTag = "QVXPRMVersionXX0.002";
constexpr std::string_view kOldVersionTag = "QVXPRMVersionXX0.001";
// Both tags have exactly this many characters. Read takes this many bytes before comparing, so a
// new tag must keep the length.
constexpr std::size_t kTagLength = 20;

// Counts of a specification's lists are held to what the in-memory form can take.
constexpr std::int32_t kMaxNames = 4 * IndexList::kCapacity + 3;
// These limits are applied on reading, through ReadCountField, before a count sizes a list.
constexpr std::int32_t kMaxValues = 1 << 20;
constexpr std::int32_t kMaxSubtestSettings = 10000;
constexpr std::int32_t kMaxGrids = 1000;
constexpr std::int32_t kMaxOptions = 10000;

// A field without a NUL gives all N characters, so the search never runs past the array.
template <std::size_t N>
std::string FixedText(const std::array<char, N>& field) {
  const auto end = std::find(field.begin(), field.end(), '\0');
  return std::string(field.begin(), end);
}

// Copies at most N - 1 characters after clearing the field, so a NUL remains at the end: a field
// of 8 keeps 7 characters of a longer text. Old characters behind a shorter text are cleared too.
template <std::size_t N>
void SetFixedText(std::array<char, N>& field, std::string_view text) {
  field.fill('\0');
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field.data(), text.data(), n);
}

// Reads a list length and refuses a negative one or one above the limit. The element size is
// passed on with the count to RequireElements before the caller builds the list, so for elements
// of varying length it is the least they can take.
std::int32_t ReadCountField(ArchiveReader& in, std::int32_t limit, std::uint64_t elementSize,
                            std::string_view what) {
  const std::int32_t n = in.ReadInt32();
  if (n < 0 || n > limit) throw ArchiveError(std::string(what) + " count out of range", in.Position());
  in.RequireElements(static_cast<std::uint64_t>(n), elementSize, what);
  return n;
}

}  // namespace

ModelSpec::ModelSpec(CEADDatabase* database) : Database(database) {
  SetFixedText(LongName, " ");
  SetFixedText(ShortName, " ");
}

ModelSpec::ModelSpec(const ModelSpec& other) : ModelSpec(other.Database) { CopyFrom(other); }

ModelSpec::~ModelSpec() = default;

ModelSpec* ModelSpec::CopyFrom(const ModelSpec& other) {
  // Needed for more than speed: the assign to Quadrecords below would wipe the source grids before
  // they are read.
  if (&other == this) return this;
  Database = other.Database;
  TypeCode = other.TypeCode;
  ParameterCount = other.ParameterCount;
  DerivativeTrace = other.DerivativeTrace;
  EstimateTrace = other.EstimateTrace;
  IterationTrace = other.IterationTrace;
  StepTrace = other.StepTrace;
  TracePath = other.TracePath;
  DiagnosticLog = other.DiagnosticLog;
  TraceMode = other.TraceMode;
  DesignFlags = other.DesignFlags;
  Convergence = other.Convergence;
  MaxIterations = other.MaxIterations;
  ReservedInt = other.ReservedInt;
  TermCount = other.TermCount;
  StrataVariable = other.StrataVariable;
  ClusterVariable = other.ClusterVariable;
  WeightVariable = other.WeightVariable;
  DependentCount = other.DependentCount;
  ValidMarks = other.ValidMarks;
  FilterMarks = other.FilterMarks;
  NoConstant = other.NoConstant;
  ReservedReal = other.ReservedReal;
  MethodCode = other.MethodCode;
  ReplicationMethod = other.ReplicationMethod;
  FayFactor = other.FayFactor;
  SelectionText = other.SelectionText;
  BatchScale = other.BatchScale;
  BatchLocation = other.BatchLocation;
  TooFewCasesAction = other.TooFewCasesAction;
  SkipVariance = other.SkipVariance;
  LoadState = other.LoadState;
  RunTitle = other.RunTitle;
  LongName = other.LongName;
  ShortName = other.ShortName;
  // Replaced, not appended to: a copy into a used specification must not keep the
  // entries it had.
  ModelVariables = other.ModelVariables;
  ByVariables = other.ByVariables;
  ReplicateWeights = other.ReplicateWeights;
  StartValues = other.StartValues;
  StartValueGiven = other.StartValueGiven;
  CutPoints = other.CutPoints;
  SubtestSettings = other.SubtestSettings;
  // A copied grid carries its shape and ids only; its columns belong to the run that
  // builds them.
  Quadrecords.assign(other.Quadrecords.size(), CQuadrecord());
  for (std::size_t i = 0; i < Quadrecords.size(); ++i) {
    const CQuadrecord& from = other.Quadrecords[i];
    Quadrecords[i].SetGrid(from.GetPoints(), from.GetMinimum(), from.GetRange());
    Quadrecords[i].SetTestId(from.GetTestId());
    Quadrecords[i].SetSubtestId(from.GetSubtestId());
  }
  VariableNames = other.VariableNames;
  // Goes through ReAddOption, so the copied options get the widest bounds instead of those of the
  // source.
  CopyOptions(other);
  return this;
}

// --- Record marks --------------------------------------------------------------------

int ModelSpec::CreateSampleIndicator(std::string_view name, std::string_view label) {
  // Adds a variable to the database that holds 1.0 for the records marked in ValidMarks and 0.0
  // for the others. FilterMarks plays no part. The result is the index of the new variable, or
  // negative when there is no database or the variable could not be added.
  if (Database == nullptr) return -1;
  const int index = Database->AddNewVariable(name, label, 'B', kKindUser, false);
  if (index < 0) return index;
  const std::int64_t n = Database->GetRecordCount();
  for (std::int64_t r = 0; r < n; ++r) {
    Database->SetValue(r, index, ValidMarks.Test(static_cast<std::size_t>(r)) ? 1.0 : 0.0);
  }
  return index;
}

// Both lists must reach at least n entries, and entries past n are ignored. With n = 3, the flags
// 1, 0, 1 give false and 1, 1, 1, 0 give true. For n of zero or less the answer is false; that
// test comes first, so the cast of a negative n is not used.
bool ModelSpec::GivesEveryStartValue(int n) const {
  const auto un = static_cast<std::size_t>(n);
  if (n <= 0 || StartValues.size() < un || StartValueGiven.size() < un) return false;
  for (std::size_t i = 0; i < un; ++i)
    if (StartValueGiven[i] == 0) return false;
  return true;
}

int ModelSpec::FindLatentVariable() const {
  if (Database == nullptr) return -1;
  // The name is built from the current slot number: slot 3 gives "~3Y*".
  std::string name(1, '~');
  name.append(std::to_string(Database->GetCurrentSlot(0))).append("Y*");
  return Database->FindVariable(name);
}

// --- Names -----------------------------------------------------------------------------

void ModelSpec::RememberVariableNames() {
  // Writes the names in the order strata, cluster, weight, model, by and replicate weight
  // variables. NameCounts holds 0 or 1 in slots 0 to 2 and the list lengths in slots 3 to 5. With
  // strata and weight set, no cluster and two model variables, the counts are 1, 0, 1, 2, 0, 0 and
  // there are four names.
  VariableNames.clear();
  const int design[3] = {StrataVariable, ClusterVariable, WeightVariable};
  for (int k = 0; k < 3; ++k) {
    if (design[k] >= 0) {
      // Without a database an empty name still takes the place, so that the names stay in step
      // with the counts.
      VariableNames.push_back(Database ? Database->GetVariableName(design[k]) : std::string());
      NameCounts[static_cast<std::size_t>(k)] = 1;
    } else {
      NameCounts[static_cast<std::size_t>(k)] = 0;
    }
  }
  const IndexList* lists[3] = {&ModelVariables, &ByVariables, &ReplicateWeights};
  for (int k = 0; k < 3; ++k) {
    NameCounts[static_cast<std::size_t>(3 + k)] = lists[k]->GetCount();
    for (int j = 0; j < lists[k]->GetCount(); ++j) {
      VariableNames.push_back(Database ? Database->GetVariableName(lists[k]->GetAt(j)) : std::string());
    }
  }
  // Kept in the order of SubtestSettings, since ResolveVariableNames pairs names and settings by
  // position.
  SubtestNames.clear();
  for (const CSubtestSettings& s : SubtestSettings) {
    SubtestNames.push_back(Database ? Database->GetSubtestName(s.testId, s.subtestId) : std::string());
  }
}

// Looks up the remembered names in the current database and replaces the indexes by what it finds.
// A missing name does not stop the work: its variable or subtest is dropped, the rest is kept, and
// the result is false. Without a database each look-up fails. The remembered names themselves are
// not changed.
bool ModelSpec::ResolveVariableNames() {
  bool all = true;
  // The old indexes may belong to another database, so the lists are built anew from the names.
  ModelVariables.Clear();
  ByVariables.Clear();
  ReplicateWeights.Clear();
  std::size_t next = 0;
  auto lookUp = [&]() -> int {
    if (next >= VariableNames.size() || Database == nullptr) return -1;
    // The position moves on whether or not the name is found, so one missing variable does not
    // shift the names of those after it.
    return Database->FindVariable(VariableNames[next++]);
  };
  int* design[3] = {&StrataVariable, &ClusterVariable, &WeightVariable};
  const std::uint8_t flags[3] = {kDesignStrata, kDesignCluster, kDesignWeight};
  for (int k = 0; k < 3; ++k) {
    int index = -1;
    // A zero count means that no name was written for this variable, so nothing is taken from the
    // list and this is not a loss.
    if (NameCounts[static_cast<std::size_t>(k)] >= 1) {
      index = lookUp();
      if (index < 0) all = false;
    }
    *design[k] = index;
    // A design flag without its variable would send the procedures after index -1.
    if (index < 0) DesignFlags = static_cast<std::uint8_t>(DesignFlags & ~flags[k]);
  }
  // A count larger than the names that are left (a damaged file) ends at the last name.
  auto remaining = [&]() { return static_cast<int>(VariableNames.size() - std::min(next, VariableNames.size())); };
  // With four names left, a count of 10 becomes 4 and a negative count becomes 0. Later groups are
  // then held to whatever remains.
  const int modelCount = std::clamp(NameCounts[3], 0, remaining());
  // Each dependent lost shrinks the dependent part by one, counted against the part as
  // it was written, so losing every dependent leaves no independent taken for one.
  const int writtenDependents = DependentCount;
  for (int j = 0; j < modelCount; ++j) {
    const int index = lookUp();
    if (index >= 0) {
      ModelVariables.Add(index);
    } else {
      all = false;
      // With two written dependents both missing, j = 0 lowers the count to 1 and j = 1 lowers it
      // to 0. A test against the shrinking DependentCount would fail at j = 1 and leave 1, making
      // the first independent a dependent.
      if (j < writtenDependents) --DependentCount;
    }
  }
  IndexList* rest[2] = {&ByVariables, &ReplicateWeights};
  for (int k = 0; k < 2; ++k) {
    const int count = std::clamp(NameCounts[static_cast<std::size_t>(4 + k)], 0, remaining());
    for (int j = 0; j < count; ++j) {
      const int index = lookUp();
      if (index >= 0) {
        rest[k]->Add(index);
      } else {
        all = false;
      }
    }
  }
  // The count may come straight from a file, so it is held to the list that was really built.
  DependentCount = std::clamp(DependentCount, 0, ModelVariables.GetCount());
  std::size_t s = 0;
  // n walks the names and s the settings. Erasing a setting moves the next one into place s, so s
  // advances on success alone. If the second of three names is missing, the second setting goes
  // and the third, now at place 1, takes the third name.
  for (std::size_t n = 0; n < SubtestNames.size() && s < SubtestSettings.size(); ++n) {
    const std::int64_t packed = Database ? Database->LookupTestId(SubtestNames[n]) : -1;
    if (packed >= 0) {
      // One look-up gives both ids packed in a single number, the test id in the major part and
      // the subtest id in the minor part. The ids in the new database may differ from the saved
      // ones.
      SubtestSettings[s].testId = static_cast<int>(PackedIdMajor(static_cast<std::uint32_t>(packed)));
      SubtestSettings[s].subtestId = static_cast<int>(PackedIdMinor(static_cast<std::uint32_t>(packed)));
      ++s;
    } else {
      SubtestSettings.erase(SubtestSettings.begin() + static_cast<std::ptrdiff_t>(s));
      all = false;
    }
  }
  return all;
}

// When names are remembered, the indexes are looked up again in the new database, and false means
// that some were lost. Without names the indexes stay as they are and the result is true, so they
// must already fit the new database.
bool ModelSpec::SetDataset(CEADDatabase* database) {
  Database = database;
  if (!VariableNames.empty()) return ResolveVariableNames();
  return true;
}

// --- Subtests and quadrature -------------------------------------------------------------

int ModelSpec::AddSubtestSettings(const CSubtest& subtest) {
  // A pair of test and subtest ids may appear once, so a second one is refused with -1. On success
  // the result is the new number of settings, which is the position plus one: 1 for the first.
  if (FindSubtestSettings(subtest.GetTestId(), subtest.GetId()) != nullptr) return -1;
  SubtestSettings.emplace_back(subtest);
  return static_cast<int>(SubtestSettings.size());
}

void ModelSpec::RemoveSubtestSettings(int testId, int subtestId) {
  for (auto it = SubtestSettings.begin(); it != SubtestSettings.end(); ++it) {
    if (it->testId == testId && it->subtestId == subtestId) {
      // The erase makes the iterator invalid, so the loop must end here. One match is enough, as
      // the adding methods refuse or reuse an existing pair.
      SubtestSettings.erase(it);
      return;
    }
  }
}

// The pointer leads into the vector, so it must not be kept across a call that adds or removes
// settings. It is null when the pair is not there.
CSubtestSettings* ModelSpec::FindSubtestSettings(int testId, int subtestId) {
  for (CSubtestSettings& s : SubtestSettings) {
    if (s.testId == testId && s.subtestId == subtestId) return &s;
  }
  return nullptr;
}

CSubtestSettings* ModelSpec::GetOrAddSubtestSettings(int testId, int subtestId) {
  if (CSubtestSettings* found = FindSubtestSettings(testId, subtestId)) return found;
  CSubtestSettings s;
  s.testId = testId;
  s.subtestId = subtestId;
  // Asks the database to fill in the scale and location. Without one, the defaults of
  // CSubtestSettings stay.
  if (Database != nullptr) Database->GetSubtestScale(testId, subtestId, s.scale, s.location);
  s.name.clear();
  SubtestSettings.push_back(std::move(s));
  // Taken after the push, since the push may move the elements. It holds until the list next
  // changes.
  return &SubtestSettings.back();
}

void ModelSpec::GetSubtestScale(int testId, int subtestId, double& scale, double& location) const {
  for (const CSubtestSettings& s : SubtestSettings) {
    if (s.testId == testId && s.subtestId == subtestId) {
      scale = s.scale;
      location = s.location;
      return;
    }
  }
  // An unknown subtest gets scale 1 and location 0, so both outputs are set on either path.
  scale = 1.0;
  location = 0.0;
}

// Describes the subtest of the first grid, not of the first settings entry, so the grids must have
// been built or loaded. Without a grid the label keeps its defaults, and without a database the
// names do.
SubtestLabel ModelSpec::FirstSubtest() const {
  SubtestLabel label;
  if (Quadrecords.empty()) return label;
  const CQuadrecord& q = Quadrecords.front();
  GetSubtestScale(q.GetTestId(), q.GetSubtestId(), label.scale, label.location);
  if (Database != nullptr) {
    label.test = Database->GetTestName(q.GetTestId());
    label.subtest = Database->GetSubtestName(q.GetTestId(), q.GetSubtestId());
  }
  return label;
}

// Throws away the present grids and makes one per settings entry, in the same order. Changes made
// through SetQuadPoints, SetQuadMin or SetQuadRange live in the grids alone, so a rebuild loses
// them. The settings must be complete before this is called.
void ModelSpec::BuildQuadrecords() {
  Quadrecords.clear();
  for (const CSubtestSettings& s : SubtestSettings) {
    CQuadrecord q;
    q.SetGrid(s.points, s.minimum, s.range);
    q.SetWeight(s.weight);
    q.SetTestId(s.testId);
    q.SetSubtestId(s.subtestId);
    Quadrecords.push_back(q);
  }
}

// An index without a grid is answered with a fixed value instead of an error: 0 points here, and
// -999.0, 0.0 or -1 in the getters that follow.
int ModelSpec::GetQuadPoints(int i) const {
  return i >= 0 && i < static_cast<int>(Quadrecords.size()) ? Quadrecords[static_cast<std::size_t>(i)].GetPoints() : 0;
}
double ModelSpec::GetQuadMin(int i) const {
  return i >= 0 && i < static_cast<int>(Quadrecords.size()) ? Quadrecords[static_cast<std::size_t>(i)].GetMinimum() : -999.0;
}
double ModelSpec::GetQuadRange(int i) const {
  return i >= 0 && i < static_cast<int>(Quadrecords.size()) ? Quadrecords[static_cast<std::size_t>(i)].GetRange() : 0.0;
}
int ModelSpec::GetQuadTestId(int i) const {
  return i >= 0 && i < static_cast<int>(Quadrecords.size()) ? Quadrecords[static_cast<std::size_t>(i)].GetTestId() : -1;
}
int ModelSpec::GetQuadSubtestId(int i) const {
  return i >= 0 && i < static_cast<int>(Quadrecords.size()) ? Quadrecords[static_cast<std::size_t>(i)].GetSubtestId() : -1;
}
void ModelSpec::SetQuadPoints(int i, int n) {
  if (i < 0 || i >= static_cast<int>(Quadrecords.size())) return;
  CQuadrecord& q = Quadrecords[static_cast<std::size_t>(i)];
  // SetGrid takes all three values together, so the two that do not change are read back from the
  // grid. The setters for the minimum and the range work the same way.
  q.SetGrid(n, q.GetMinimum(), q.GetRange());
}
void ModelSpec::SetQuadMin(int i, double x) {
  if (i < 0 || i >= static_cast<int>(Quadrecords.size())) return;
  CQuadrecord& q = Quadrecords[static_cast<std::size_t>(i)];
  q.SetGrid(q.GetPoints(), x, q.GetRange());
}
void ModelSpec::SetQuadRange(int i, double x) {
  if (i < 0 || i >= static_cast<int>(Quadrecords.size())) return;
  CQuadrecord& q = Quadrecords[static_cast<std::size_t>(i)];
  q.SetGrid(q.GetPoints(), q.GetMinimum(), x);
}

std::string ModelSpec::GetLongName() const { return FixedText(LongName); }
std::string ModelSpec::GetShortName() const { return FixedText(ShortName); }
void ModelSpec::SetLongName(std::string_view name) { SetFixedText(LongName, name); }
void ModelSpec::SetShortName(std::string_view name) { SetFixedText(ShortName, name); }
std::string ModelSpec::GetTracePath() const { return FixedText(TracePath); }
void ModelSpec::SetTracePath(std::string_view path) { SetFixedText(TracePath, path); }

// --- Options -------------------------------------------------------------------------------

void ModelSpec::SetOptionCount(int n) {
  // Both lists are replaced, so they keep equal lengths and earlier options are lost;
  // ExtendOptions is the way to add some and keep the old ones. A negative count gives none.
  OptionDescriptions.assign(static_cast<std::size_t>(std::max(n, 0)), std::string());
  Options.assign(static_cast<std::size_t>(std::max(n, 0)), ModelOption());
}

ModelOption& ModelSpec::GetOption(int i) {
  // The option setters below index OptionDescriptions without a test of their own. They rely on
  // this throw, which comes before the description is touched.
  if (i < 0 || i >= GetOptionCount()) throw std::out_of_range("option index out of range");
  return Options[static_cast<std::size_t>(i)];
}

const ModelOption& ModelSpec::GetOption(int i) const {
  if (i < 0 || i >= GetOptionCount()) throw std::out_of_range("option index out of range");
  return Options[static_cast<std::size_t>(i)];
}

void ModelSpec::SetRealOption(int i, double value, std::string_view description, double minimum,
                              double maximum) {
  ModelOption& o = GetOption(i);
  // The range comes first because SetRealRange does not clamp but SetReal does: with bounds 0 and
  // 1, a value of 1.5 is stored as 1.
  o.SetRealRange(minimum, maximum);
  o.SetReal(value);
  OptionDescriptions[static_cast<std::size_t>(i)].assign(description);
}

void ModelSpec::SetIntOption(int i, int value, std::string_view description, int minimum,
                             int maximum) {
  ModelOption& o = GetOption(i);
  // Bounds before value, as for reals, so that SetInt clamps against the new range.
  o.SetIntRange(minimum, maximum);
  o.SetInt(value);
  OptionDescriptions[static_cast<std::size_t>(i)].assign(description);
}

void ModelSpec::SetTextOption(int i, std::string_view text, std::string_view description) {
  GetOption(i).SetText(text);
  OptionDescriptions[static_cast<std::size_t>(i)].assign(description);
}

void ModelSpec::SetYesNoOption(int i, bool flag, std::string_view description) {
  GetOption(i).SetBool(flag);
  OptionDescriptions[static_cast<std::size_t>(i)].assign(description);
}

void ModelSpec::SetOptionChoices(int i, const std::vector<std::string>& labels) {
  GetOption(i).SetChoices(labels);
}

bool ModelSpec::GetOptionChoices(int i, std::vector<std::string>& labels, int& count) const {
  return GetOption(i).GetChoices(labels, count);
}

// Rebuilds an option from its value and description, one setter per kind. The bounds of the source
// are not carried over: numbers get the widest range, and a choice gets 0 .. n - 1 again from its
// labels.
void ModelSpec::ReAddOption(int i, const ModelOption& source, const std::string& description) {
  switch (source.GetKind()) {
    case ModelOption::kReal:
      SetRealOption(i, source.GetReal(), description, -DBL_MAX, DBL_MAX);
      break;
    case ModelOption::kInteger: {
      SetIntOption(i, source.GetInt(), description, INT_MIN, INT_MAX);
      std::vector<std::string> labels;
      int count = 0;
      // Labels come after the value, because SetChoices narrows the range and clamps what is
      // there. Value 2 of three labels is first stored freely and then stays 2 within 0 .. 2.
      if (source.GetChoices(labels, count)) SetOptionChoices(i, labels);
      break;
    }
    case ModelOption::kText:
      SetTextOption(i, source.GetText(), description);
      break;
    default:
      SetYesNoOption(i, source.GetBool(), description);
      break;
  }
}

void ModelSpec::CopyOptions(const ModelSpec& other) {
  // SetOptionCount would otherwise empty the very options to be copied.
  if (&other == this) return;
  SetOptionCount(other.GetOptionCount());
  for (int i = 0; i < other.GetOptionCount(); ++i) {
    ReAddOption(i, other.Options[static_cast<std::size_t>(i)], other.OptionDescriptions[static_cast<std::size_t>(i)]);
  }
}

// Adds options at the end and returns the old count, which is the index of the first new one: five
// options extended by two become seven, and the result is 5. A negative extra adds none. The old
// options are re-added through ReAddOption, so their bounds widen here too.
int ModelSpec::ExtendOptions(int extra) {
  // Moved out first, since SetOptionCount replaces both lists.
  const std::vector<ModelOption> oldOptions = std::move(Options);
  const std::vector<std::string> oldDescriptions = std::move(OptionDescriptions);
  const int oldCount = static_cast<int>(oldOptions.size());
  SetOptionCount(oldCount + std::max(extra, 0));
  for (int i = 0; i < oldCount; ++i) {
    ReAddOption(i, oldOptions[static_cast<std::size_t>(i)], oldDescriptions[static_cast<std::size_t>(i)]);
  }
  return oldCount;
}

void ModelSpec::WriteOptions(ArchiveWriter& out) const {
  out.WriteInt32(GetOptionCount());
  for (std::size_t i = 0; i < Options.size(); ++i) {
    out.WriteString(OptionDescriptions[i]);
    Options[i].Store(out);
  }
}

void ModelSpec::ReadOptions(ArchiveReader& in) {
  // Each option takes at least a description byte and its kind.
  const std::int32_t n = ReadCountField(in, kMaxOptions, 5, "options");
  // Makes fresh options before loading, so fields that Load leaves alone hold their defaults and
  // not earlier values.
  SetOptionCount(n);
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
    OptionDescriptions[i] = in.ReadString();
    Options[i].Load(in);
  }
}

// --- Persistence ---------------------------------------------------------------------------

std::string_view ModelSpec::GetVersionTag() { return kVersionTag; }
std::string_view ModelSpec::GetOldVersionTag() { return kOldVersionTag; }

// The order of the writes is the file layout, and ReadBody must follow it field by field. The
// names are refreshed first so that they match the present indexes. The record marks, the trace
// settings and LoadState are not written, so they do not survive a save and load.
int ModelSpec::Write(ArchiveWriter& out) {
  RememberVariableNames();
  out.WriteBytes(kVersionTag.data(), kVersionTag.size());
  out.WriteUInt16(static_cast<std::uint16_t>(TypeCode));
  out.WriteUInt16(static_cast<std::uint16_t>(ParameterCount));
  out.WriteUInt8(DesignFlags);
  out.WriteFloat64(Convergence);
  out.WriteInt32(MaxIterations);
  out.WriteInt32(ReservedInt);
  out.WriteInt32(TermCount);
  // These three indexes are replaced on loading, when ResolveVariableNames looks the variables up
  // by name.
  out.WriteInt32(StrataVariable);
  out.WriteInt32(ClusterVariable);
  out.WriteInt32(WeightVariable);
  out.WriteInt32(DependentCount);
  out.WriteInt32(NoConstant);
  out.WriteFloat64(ReservedReal);
  out.WriteInt32(MethodCode);
  out.WriteInt32(ReplicationMethod);
  out.WriteFloat64(FayFactor);
  out.WriteString(SelectionText);
  out.WriteFloat64(BatchScale);
  out.WriteFloat64(BatchLocation);
  out.WriteUInt16(static_cast<std::uint16_t>(TooFewCasesAction));
  out.WriteUInt8(SkipVariance);
  out.WriteString(RunTitle);
  // The fixed fields always end with a NUL, whatever was stored in them.
  std::array<char, kLongNameSize> longName{};
  SetFixedText(longName, GetLongName());
  out.WriteBytes(longName.data(), longName.size());
  std::array<char, kShortNameSize> shortName{};
  SetFixedText(shortName, GetShortName());
  out.WriteBytes(shortName.data(), shortName.size());
  out.WriteInt32(static_cast<std::int32_t>(VariableNames.size()));
  for (const std::string& s : VariableNames) out.WriteString(s);
  // The table length goes ahead of the entries, so a reader with a different number of slots can
  // still find what follows.
  out.WriteInt32(kNameCountSlots);
  for (std::int32_t c : NameCounts) out.WriteInt32(c);
  out.WriteInt32(static_cast<std::int32_t>(SubtestNames.size()));
  for (const std::string& s : SubtestNames) out.WriteString(s);
  out.WriteInt32(static_cast<std::int32_t>(StartValues.size()));
  for (double v : StartValues) out.WriteFloat64(v);
  out.WriteInt32(static_cast<std::int32_t>(StartValueGiven.size()));
  for (std::int32_t v : StartValueGiven) out.WriteInt32(v);
  out.WriteInt32(static_cast<std::int32_t>(CutPoints.size()));
  for (double v : CutPoints) out.WriteFloat64(v);
  out.WriteInt32(static_cast<std::int32_t>(SubtestSettings.size()));
  for (const CSubtestSettings& s : SubtestSettings) s.Store(out);
  out.WriteInt32(static_cast<std::int32_t>(Quadrecords.size()));
  for (const CQuadrecord& q : Quadrecords) q.Serialize(out);
  // Options come last: a file with the older tag simply ends before them, and ReadBody serves both
  // versions.
  WriteOptions(out);
  return 0;
}

// Reads what both file versions share, in the order of Write. Most values go straight into the
// members, so an ArchiveError halfway leaves the specification partly replaced.
void ModelSpec::ReadBody(ArchiveReader& in) {
  // Written as unsigned 16 bits, so the cast back restores a negative value: -1 is stored as 65535
  // and returns as -1.
  TypeCode = static_cast<std::int16_t>(in.ReadUInt16());
  ParameterCount = static_cast<std::int16_t>(in.ReadUInt16());
  DesignFlags = in.ReadUInt8();
  Convergence = in.ReadFloat64();
  MaxIterations = in.ReadInt32();
  ReservedInt = in.ReadInt32();
  TermCount = in.ReadInt32();
  StrataVariable = in.ReadInt32();
  ClusterVariable = in.ReadInt32();
  WeightVariable = in.ReadInt32();
  DependentCount = in.ReadInt32();
  NoConstant = in.ReadInt32();
  ReservedReal = in.ReadFloat64();
  MethodCode = in.ReadInt32();
  ReplicationMethod = in.ReadInt32();
  FayFactor = in.ReadFloat64();
  SelectionText = in.ReadString();
  BatchScale = in.ReadFloat64();
  BatchLocation = in.ReadFloat64();
  TooFewCasesAction = static_cast<std::int16_t>(in.ReadUInt16());
  SkipVariance = in.ReadUInt8();
  RunTitle = in.ReadString();
  std::array<char, kLongNameSize> longName{};
  in.ReadBytes(longName.data(), longName.size());
  // Passing through both helpers drops what follows the first NUL and puts one at the end, even if
  // the field in the file had none.
  SetFixedText(LongName, FixedText(longName));
  std::array<char, kShortNameSize> shortName{};
  in.ReadBytes(shortName.data(), shortName.size());
  SetFixedText(ShortName, FixedText(shortName));

  std::int32_t n = ReadCountField(in, kMaxNames, 1, "variable names");
  VariableNames.clear();
  for (std::int32_t i = 0; i < n; ++i) VariableNames.push_back(in.ReadString());
  n = in.ReadInt32();
  if (n < 0) throw ArchiveError("name count table out of range", in.Position());
  in.RequireElements(static_cast<std::uint64_t>(n), 4, "name counts");
  // Slots that a shorter table does not fill must read as no names.
  NameCounts.fill(0);
  // Never more than the table holds; further entries are read and dropped.
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t c = in.ReadInt32();
    if (i < kNameCountSlots) NameCounts[static_cast<std::size_t>(i)] = c;
  }
  n = ReadCountField(in, kMaxSubtestSettings, 1, "subtest names");
  SubtestNames.clear();
  for (std::int32_t i = 0; i < n; ++i) SubtestNames.push_back(in.ReadString());
  n = ReadCountField(in, kMaxValues, 8, "start values");
  StartValues.clear();
  for (std::int32_t i = 0; i < n; ++i) StartValues.push_back(in.ReadFloat64());
  n = ReadCountField(in, kMaxValues, 4, "start value flags");
  StartValueGiven.clear();
  for (std::int32_t i = 0; i < n; ++i) StartValueGiven.push_back(in.ReadInt32());
  n = ReadCountField(in, kMaxValues, 8, "cut points");
  CutPoints.clear();
  for (std::int32_t i = 0; i < n; ++i) CutPoints.push_back(in.ReadFloat64());
  n = ReadCountField(in, kMaxSubtestSettings, 53, "subtest settings");
  // Loaded into a local list and moved in at the end, so a failure among the entries leaves the
  // old settings in place.
  std::vector<CSubtestSettings> settings(static_cast<std::size_t>(n));
  for (CSubtestSettings& s : settings) s.Load(in);
  SubtestSettings = std::move(settings);
  n = ReadCountField(in, kMaxGrids, 32, "quadrature grids");
  Quadrecords.clear();
  for (std::int32_t i = 0; i < n; ++i) {
    CQuadrecord q;
    q.Serialize(in);
    Quadrecords.push_back(q);
  }
}

// Returns 0 when all went well. The result -1 has two meanings: an unknown tag, where the
// specification is untouched, or a file that was read but had names not found, where LoadState is
// 2. The database should be set beforehand, as the names are looked up in it here.
int ModelSpec::Read(ArchiveReader& in) {
  // The tag is read byte by byte and a line break ends it early, as text reads do.
  std::string tag;
  while (tag.size() < kTagLength) {
    const auto c = static_cast<char>(in.ReadUInt8());
    // The line feed is consumed but not kept. A tag cut short this way matches neither version and
    // ends in -1.
    if (c == '\n') break;
    tag.push_back(c);
  }
  int version = 0;
  if (tag == kVersionTag) {
    version = 2;
  } else if (tag == kOldVersionTag) {
    version = 1;
  } else {
    return -1;
  }
  ReadBody(in);
  // Needs the names and counts from ReadBody, and may clear design flags and lower DependentCount
  // that were just read.
  const bool all = ResolveVariableNames();
  LoadState = all ? 1 : 2;
  // Done even when names were lost, so that the options are loaded and the archive stands behind
  // the whole specification. With the older tag, the options held before the call stay.
  if (version == 2) ReadOptions(in);
  return all ? 0 : -1;
}

}  // namespace qv
