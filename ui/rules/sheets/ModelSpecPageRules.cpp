#include "ui/rules/sheets/ModelSpecPageRules.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "data/database/EADDatabase.h"
#include "data/items/Subtest.h"
#include "data/items/Test.h"
#include "data/store/PackedIds.h"
#include "data/store/Variable.h"
#include "estimation/output/Prompter.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "ui/rules/sheets/CutScoresRules.h"
#include "ui/rules/shell/FieldText.h"

namespace qv {
namespace {

namespace ctl = model_spec_control;
using Launch = ParamInputSpec;

constexpr double kUnset = DBL_MAX;
const char* const kVariableNotFound = "Variable not found.";
const char* const kTestNotFound = "Test/Subtest not found.";
const char* const kSubtestRequired = "This procedure requires a subtest rather than a test.";
const char* const kSeveralTestsWarning =
    "Warning: You have selected more than one test or subtests from more than one test.\r\n"
    "You will need to set cut scores manually.";
const char* const kNoParameters =
    "The model you requested has no parameters to estimate. At least include a constant.";
const char* const kFayRange = "Please re-enter Fay constant. Must be between .00001 and .99999";
const char* const kNoCutScores = "No cut-scores enterd. Cut scores are required";

std::string Trimmed(std::string_view text) { return std::string(TrimmedField(text)); }

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// The "By" and replicate lists are sorted list boxes; their order (not case-sensitive)
// is the order the specification receives.
bool IsSorted(int listId) { return listId == ctl::kByList || listId == ctl::kReplicateList; }

bool TakesTests(std::uint32_t word) {
  return (word & (Launch::kListTestsAndSubtests | Launch::kListSubtests)) != 0;
}

std::string CountMessage(int required, const char* what) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%d %s Variable%s required", required, what,
                required == 1 ? " is" : "s are");
  return buffer;
}

void CopyData(const std::vector<ModelSpecPageRules::Entry>& entries, IndexList& list) {
  list.Clear();
  for (const auto& e : entries) list.Add(e.data);
}

int FirstOrNone(const std::vector<ModelSpecPageRules::Entry>& entries) {
  return entries.empty() ? -1 : entries.front().data;
}

// The radio button of a replication method, from a method code or a replicate weight's
// design flags (the same bits).
ModelSpecPageRules::Replication ReplicationOf(int bits) {
  if ((bits & design_flags::kMethodFay) != 0) return ModelSpecPageRules::kFAY;
  if ((bits & design_flags::kMethodBrr) != 0) return ModelSpecPageRules::kBRR;
  if ((bits & design_flags::kMethodJk1) != 0) return ModelSpecPageRules::kJK1;
  return ModelSpecPageRules::kJK2;
}

}  // namespace

ModelSpecPageRules::ModelSpecPageRules(ModelSpec& spec, const ParamInputSpec& launch,
                                       CEADDatabase& database, Prompter& prompter)
    : spec_(spec), launch_(launch), database_(database), prompter_(prompter) {
  std::vector<double>& cuts = spec_.CutPoints;
  cutsByHand_ = !cuts.empty();
  cuts.resize(kCutScoreSlots, kUnset);
  if ((launch_.CutScores & Launch::kListShown) != 0) RebuildCutScoreLines();
  if ((launch_.ConstantOption & 0x1) != 0 || (launch_.StartValuesButton & 0x1) != 0) {
    useConstant_ = spec_.NoConstant != 0 ? 0 : 1;
  }
}

void ModelSpecPageRules::FillFromSpecification() {
  const bool isNew = !spec_.IsCopied() && spec_.LoadState == 0;
  const auto shown = [](std::uint32_t word) { return (word & Launch::kListShown) != 0; };
  const auto firstWithFlag = [this](std::uint8_t flag) { return database_.FindFirstVariableWithFlags(flag); };

  if (shown(launch_.DesignLists) && isNew) {
    AddVariable(ctl::kStrataList, firstWithFlag(design_flags::kStrata));
    AddVariable(ctl::kClusterList, firstWithFlag(design_flags::kCluster));
    AddVariable(ctl::kWeightList, firstWithFlag(design_flags::kWeight));
  }
  if (shown(launch_.ReplicateList)) {
    if (spec_.ReplicateWeights.GetCount() > 0) {
      radio_ = ReplicationOf(spec_.ReplicationMethod);
    } else if (database_.CollectFlaggedVariables(design_flags::kReplicateWeight, spec_.ReplicateWeights) > 0) {
      const CVariable* first = database_.GetVariable(spec_.ReplicateWeights[0]);
      radio_ = ReplicationOf(first != nullptr ? first->GetDesignFlags() : 0);
    }
    AddVariable(ctl::kWeightList, spec_.WeightVariable);
    if (isNew) AddVariable(ctl::kWeightList, firstWithFlag(design_flags::kWeight));
  }

  const bool dependentTests = TakesTests(launch_.DependentList);
  if (shown(launch_.DependentList)) {
    if (dependentTests) {
      AddSubtestSettingsEntries(ctl::kDependentList);
    } else {
      for (int i = 0; i < std::min(spec_.DependentCount, spec_.ModelVariables.GetCount()); ++i) {
        AddVariable(ctl::kDependentList, spec_.ModelVariables[i]);
      }
    }
  }
  if (shown(launch_.IndependentList)) {
    // An MML run lists its subtests apart: its variable list holds the independents only.
    const int first = dependentTests ? 0 : std::max(spec_.DependentCount, 0);
    for (int i = first; i < spec_.ModelVariables.GetCount(); ++i) {
      AddVariable(ctl::kIndependentList, spec_.ModelVariables[i]);
    }
  }
  if (shown(launch_.ByList)) {
    if (TakesTests(launch_.ByList)) {
      AddSubtestSettingsEntries(ctl::kByList);
    } else {
      for (int i = 0; i < spec_.ByVariables.GetCount(); ++i) AddVariable(ctl::kByList, spec_.ByVariables[i]);
    }
  }
  if (shown(launch_.DesignLists)) {
    AddVariable(ctl::kStrataList, spec_.StrataVariable);
    AddVariable(ctl::kClusterList, spec_.ClusterVariable);
    AddVariable(ctl::kWeightList, spec_.WeightVariable);
  }
  if (shown(launch_.ReplicateList)) {
    for (int i = 0; i < spec_.ReplicateWeights.GetCount(); ++i) {
      AddVariable(ctl::kReplicateList, spec_.ReplicateWeights[i]);
    }
    AddVariable(ctl::kWeightList, spec_.WeightVariable);
  }
}

void ModelSpecPageRules::AddVariable(int listId, int index) {
  if (index < 0) return;
  AddEntry(listId, Entry{database_.GetVariableName(index), index});
}

void ModelSpecPageRules::AddSubtestSettingsEntries(int listId) {
  for (const CSubtestSettings& s : spec_.SubtestSettings) {
    AddEntry(listId, Entry{database_.GetSubtestName(s.testId, s.subtestId),
                           static_cast<std::int32_t>(PackId(s.testId, s.subtestId))});
  }
}

std::vector<ModelSpecPageRules::Entry>& ModelSpecPageRules::ListOf(int listId) {
  switch (listId) {
    case ctl::kDependentList: return dependent_;
    case ctl::kIndependentList: return independent_;
    case ctl::kByList: return by_;
    case ctl::kStrataList: return strata_;
    case ctl::kClusterList: return cluster_;
    case ctl::kWeightList: return weight_;
    case ctl::kReplicateList: return replicate_;
    default: throw std::invalid_argument("not a list of the Model Specification page");
  }
}

const std::vector<ModelSpecPageRules::Entry>& ModelSpecPageRules::Entries(int listId) const {
  return const_cast<ModelSpecPageRules*>(this)->ListOf(listId);
}

std::uint32_t ModelSpecPageRules::WordOf(int listId) const {
  switch (listId) {
    case ctl::kDependentList: return launch_.DependentList;
    case ctl::kIndependentList: return launch_.IndependentList & ~(Launch::kListTestsAndSubtests | Launch::kListSubtests);
    case ctl::kByList: return launch_.ByList;
    case ctl::kReplicateList: return launch_.ReplicateList & ~(Launch::kListTestsAndSubtests | Launch::kListSubtests);
    default: return 0;  // the design lists take one variable each
  }
}

bool ModelSpecPageRules::AddEntry(int listId, const Entry& entry) {
  std::vector<Entry>& list = ListOf(listId);
  if ((WordOf(listId) & Launch::kListSeveral) != 0) {
    for (const Entry& e : list) {
      if (SameTextIgnoringCase(e.text, entry.text)) return false;
    }
  } else {
    list.clear();
  }
  if (IsSorted(listId)) {
    const auto at = std::upper_bound(list.begin(), list.end(), entry, [](const Entry& a, const Entry& b) {
      return Upper(a.text) < Upper(b.text);
    });
    list.insert(at, entry);
  } else {
    list.push_back(entry);
  }
  return true;
}

void ModelSpecPageRules::AddSubtest(int listId, const CSubtest& subtest) {
  std::vector<Entry>& list = ListOf(listId);
  if ((WordOf(listId) & Launch::kListSeveral) == 0 && !list.empty()) {
    const auto packed = static_cast<std::uint32_t>(list.front().data);
    spec_.RemoveSubtestSettings(static_cast<int>(PackedIdMajor(packed)),
                                static_cast<int>(PackedIdMinor(packed)));
  }
  if (spec_.AddSubtestSettings(subtest) == -1) return;
  AddEntry(listId, Entry{subtest.GetName(),
                         static_cast<std::int32_t>(PackId(subtest.GetTestId(), subtest.GetId()))});
}

ModelSpecPageRules::EnterOutcome ModelSpecPageRules::EnterName(int controlId, std::string_view text) {
  int target = 0;
  bool fromEdit = false;
  switch (controlId) {
    case ctl::kDependentEdit: target = ctl::kDependentList; fromEdit = true; break;
    case ctl::kIndependentEdit: target = ctl::kIndependentList; fromEdit = true; break;
    case ctl::kByEdit: target = ctl::kByList; fromEdit = true; break;
    case ctl::kDependentList:
    case ctl::kIndependentList:
    case ctl::kReplicateList:
    case ctl::kByList: target = controlId; break;
    case ctl::kStrataList:
    case ctl::kClusterList:
    case ctl::kWeightList: {
      // A design list holds the dropped variable as it is, found or not.
      std::vector<Entry>& list = ListOf(controlId);
      list.assign(1, Entry{std::string(text), database_.FindVariable(text)});
      return EnterOutcome{true, false};
    }
    default: return EnterOutcome{};
  }

  const std::string name = Trimmed(text);
  if (name.empty()) return EnterOutcome{true, false};

  const std::uint32_t word = WordOf(target);
  if (TakesTests(word)) {
    auto position = database_.Tests().GetStartPosition();
    while (position) {
      std::uint32_t key = 0;
      CTest* test = nullptr;
      database_.Tests().GetNextAssoc(position, key, test);
      if (test == nullptr || !test->NameIs(name)) continue;
      if ((word & Launch::kListSubtests) != 0) {
        prompter_.ShowMessage(kSubtestRequired);
        return EnterOutcome{true, false};
      }
      auto sub = test->Subtests().GetStartPosition();
      while (sub) {
        std::uint32_t subKey = 0;
        CSubtest* subtest = nullptr;
        test->Subtests().GetNextAssoc(sub, subKey, subtest);
        if (subtest != nullptr) AddSubtest(target, *subtest);
      }
      FillCutScoresAutomatically();
      return EnterOutcome{true, fromEdit};
    }
    const CSubtest* subtest = database_.FindSubtestByName(name);
    if (subtest == nullptr) {
      prompter_.ShowMessage(kTestNotFound);
      return EnterOutcome{true, false};
    }
    AddSubtest(target, *subtest);
    FillCutScoresAutomatically();
    return EnterOutcome{true, fromEdit};
  }

  const std::string upper = Upper(name);
  const int index = database_.FindVariable(upper);
  if (index < 0) {
    prompter_.ShowMessage(kVariableNotFound);
    return EnterOutcome{true, false};
  }
  AddEntry(target, Entry{upper, index});
  return EnterOutcome{true, fromEdit};
}

void ModelSpecPageRules::DeleteEntry(int listId, int index) {
  std::vector<Entry>& list = ListOf(listId);
  if (index < 0 || index >= static_cast<int>(list.size())) return;
  const auto packed = static_cast<std::uint32_t>(list[static_cast<std::size_t>(index)].data);
  list.erase(list.begin() + index);
  const bool tests = TakesTests(WordOf(listId));
  if (listId == ctl::kDependentList) {
    if (tests) {
      spec_.RemoveSubtestSettings(static_cast<int>(PackedIdMajor(packed)),
                                  static_cast<int>(PackedIdMinor(packed)));
    }
    FillCutScoresAutomatically();
  } else if (listId == ctl::kByList && tests) {
    spec_.RemoveSubtestSettings(static_cast<int>(PackedIdMajor(packed)),
                                static_cast<int>(PackedIdMinor(packed)));
  }
}

void ModelSpecPageRules::FillCutScoresAutomatically() {
  if (cutsByHand_) return;
  std::vector<double>& cuts = spec_.CutPoints;
  std::fill(cuts.begin(), cuts.end(), kUnset);
  const auto& settings = spec_.SubtestSettings;
  const bool oneTest = std::all_of(settings.begin(), settings.end(), [&](const CSubtestSettings& s) {
    return s.testId == settings.front().testId;
  });
  if (!oneTest) {
    if (!warnedSeveralTests_) {
      warnedSeveralTests_ = true;
      prompter_.ShowMessage(kSeveralTestsWarning);
    }
  } else if (!settings.empty() && cutLines_.size() > 1) {
    if (const CTest* test = database_.FindTest(settings.front().testId)) {
      const std::vector<double>& source = test->GetCutscores();
      const std::size_t n = std::min(cuts.size(), source.size());
      std::copy(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(n), cuts.begin());
    }
  }
  RebuildCutScoreLines();
}

void ModelSpecPageRules::RebuildCutScoreLines() {
  std::vector<double>& cuts = spec_.CutPoints;
  std::sort(cuts.begin(), cuts.end());
  cutLines_.clear();
  char buffer[64];
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    if (cuts[i] == kUnset) {
      std::snprintf(buffer, sizeof buffer, "Cut %d", number);
    } else {
      std::snprintf(buffer, sizeof buffer, "Cut %d  %12.6f", number, cuts[i]);
    }
    cutLines_.emplace_back(buffer);
  }
}

bool ModelSpecPageRules::ReadFayFactorField(std::string_view text) {
  const std::optional<double> factor = CutScoresRules::ReadField(text);
  if (!factor) {
    prompter_.ShowMessage(CutScoresRules::kNotANumber);
    return false;
  }
  fayFactor_ = *factor;
  return true;
}

void ModelSpecPageRules::ToggleUseConstant() {
  useConstant_ = useConstant_ != 0 ? 0 : 1;
  spec_.NoConstant = useConstant_ != 0 ? 0 : 1;
}

bool ModelSpecPageRules::CheckRequired(int listId, const char* what) {
  const int required = Launch::RequiredEntries(WordOf(listId));
  if (static_cast<int>(ListOf(listId).size()) >= required) return true;
  prompter_.ShowMessage(CountMessage(required, what));
  return false;
}

bool ModelSpecPageRules::Submit() {
  spec_.DesignFlags = 0;

  if (!CheckRequired(ctl::kDependentList, "Dependent")) return false;
  spec_.RunTitle = title_;
  spec_.ModelVariables.Clear();
  if (TakesTests(launch_.DependentList)) {
    spec_.BuildQuadrecords();
  } else {
    spec_.DependentCount = static_cast<int>(dependent_.size());
    for (const Entry& e : dependent_) spec_.ModelVariables.Add(e.data);
  }

  if ((launch_.ConstantOption & 0x1) != 0 && independent_.empty() && useConstant_ == 0) {
    prompter_.ShowMessage(kNoParameters);
    return false;
  }
  if (!CheckRequired(ctl::kIndependentList, "Independent")) return false;
  for (const Entry& e : independent_) spec_.ModelVariables.Add(e.data);

  if (!CheckRequired(ctl::kByList, "'By'")) return false;
  if (TakesTests(launch_.ByList)) {
    spec_.BuildQuadrecords();
  } else {
    CopyData(by_, spec_.ByVariables);
  }

  if (!CheckRequired(ctl::kReplicateList, "'Replicate Weights'")) return false;
  CopyData(replicate_, spec_.ReplicateWeights);

  spec_.FayFactor = fayFactor_;
  static constexpr int kMethodCodes[] = {0, 0x20, 0x40, 0x80};
  spec_.ReplicationMethod = kMethodCodes[radio_];

  const auto setWeight = [this] {
    spec_.WeightVariable = FirstOrNone(weight_);
    if (!weight_.empty()) spec_.DesignFlags |= ModelSpec::kDesignWeight;
  };
  setWeight();

  if (radio_ == kFAY && (fayFactor_ < 0.00001 || fayFactor_ > 0.999999)) {
    prompter_.ShowMessage(kFayRange);
    return false;
  }

  if ((launch_.CutScores & 0x1) != 0) {
    std::vector<double>& cuts = spec_.CutPoints;
    cuts.erase(std::remove(cuts.begin(), cuts.end(), kUnset), cuts.end());
    if (cuts.empty()) {
      cuts.assign(kCutScoreSlots, kUnset);
      prompter_.ShowMessage(kNoCutScores);
      return false;
    }
  }

  spec_.OutputChannelNumber = static_cast<std::int16_t>(channel_);

  if ((launch_.DesignLists & Launch::kDesignShown) != 0) {
    spec_.StrataVariable = FirstOrNone(strata_);
    if (!strata_.empty()) spec_.DesignFlags |= ModelSpec::kDesignStrata;
    spec_.ClusterVariable = FirstOrNone(cluster_);
    if (!cluster_.empty()) spec_.DesignFlags |= ModelSpec::kDesignCluster;
    setWeight();
  }

  spec_.Ready = 1;
  return true;
}

}  // namespace qv
