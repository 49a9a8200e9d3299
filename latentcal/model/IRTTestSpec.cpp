#include "latentcal/model/IRTTestSpec.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "data/database/EADDatabase.h"
#include "data/store/Variable.h"
#include "latentcal/model/ArchiveCounts.h"
#include "latentcal/model/LatentcalMessages.h"
#include "platform/Archive.h"

namespace qv {

namespace fs = std::filesystem;
namespace msg = latentcal_messages;

namespace {

constexpr int kDefaultPoints = 30;
constexpr double kDefaultMinimum = -4.0;
constexpr double kDefaultRange = 8.0;
constexpr std::uint8_t kStrataRole = 0x04;
constexpr std::uint8_t kClusterRole = 0x08;
constexpr std::uint8_t kWeightRole = 0x02;
constexpr int kPopulationWarning = 1;
constexpr int kItemWarning = 2;

// The version of a tag: 1 to 7, or 0 for a tag that is none of the seven.
int TagVersion(const char* tag) {
  const std::string_view text(tag, IRTTestSpec::kTagBytes);
  if (!text.starts_with(msg::kTagPrefix)) return 0;
  const char last = text.back();
  return last >= '1' && last <= '7' ? last - '0' : 0;
}

}  // namespace

IRTTestSpec::IRTTestSpec(CEADDatabase* database, int outputChannel) : database_(database) {
  OutputChannelNumber = static_cast<std::int16_t>(outputChannel);
  quadrature_.SetGrid(kDefaultPoints, kDefaultMinimum, kDefaultRange);
  BindDesignVariables(database);
  if (database != nullptr) currentEntry_.SetDataPath(database->GetSourcePath().native());
}

IRTTestSpec::~IRTTestSpec() = default;

void IRTTestSpec::BindDesignVariables(CEADDatabase* database) {
  database_ = database;
  if (database == nullptr) {
    strataVariable_ = clusterVariable_ = weightVariable_ = -1;
    return;
  }
  strataVariable_ = database->FindFirstVariableWithFlags(kStrataRole);
  clusterVariable_ = database->FindFirstVariableWithFlags(kClusterRole);
  weightVariable_ = database->FindFirstVariableWithFlags(kWeightRole);
}

void IRTTestSpec::ResetSettings() {
  notPresentedCode = 9;
  notReachedCode = 9;
  omittedCode = 8;
  scale = 1.7;
  responseOptions = 4;
  likelihoodCriterion = 0.0001;
  changeCriterion = 0.0001;
  maxIterations = 200;
  validCasesOnly = 1;
  omittedTreatment = 0;
  updateLocationPriors = 0;
  updateSlopePriors = 0;
  useStartValuesForPopulation = 0;
  noConstant = 0;
  populationDistribution = 0;
  populationType = 0;
  seMethod = 4;
  title.clear();
  headerFlag = 1;
  lastLikelihoodChange = 99999.9;
}

void IRTTestSpec::Reset() {
  ResetSettings();
  strataVariable_ = clusterVariable_ = weightVariable_ = -1;
  populationVariables_.Clear();
  variableNames_.clear();
  items_.RemoveAll();
  groups_.reset();
  quadPoints_.clear();
  quadrature_.SetGrid(kDefaultPoints, kDefaultMinimum, kDefaultRange);
  quadrature_.GetColumns().Clear();
  SetFilePath({});
  history_.RemoveAll();
  priorDefaults_.BuildBuiltIn();
}

void IRTTestSpec::SetRasch() {
  notPresentedCode = 9;
  notReachedCode = 9;
  omittedCode = 8;
  scale = 1.0;
  responseOptions = 0;
  raschEstimates = 1;
  populationDistribution = 1;
  priorDefaults_.SetRaschDefaults();
}

void IRTTestSpec::SetSpecialCodes(int notPresented, int omitted, int notReached, double d, int options) {
  notPresentedCode = notPresented;
  omittedCode = omitted;
  notReachedCode = notReached;
  scale = d;
  responseOptions = options;
}

// ---------------------------------------------------------------- items

int IRTTestSpec::AddItem(std::unique_ptr<IRTItemSpec> item, bool normal) {
  if (!item || database_ == nullptr) return -1;
  item->SetNotPresentedCode(notPresentedCode);
  item->SetNotReachedCode(notReachedCode);
  item->SetOmittedCode(omittedCode);
  item->SetResponseOptions(responseOptions);
  item->SetScale(scale);
  const int categories = item->CountCategories(*database_);
  if (categories < 2) return -1;
  if (normal) {
    item->SetModel(categories == 2 ? IRTItemSpec::kModel3PN : IRTItemSpec::kModelGRN);
  } else {
    item->SetModel(categories == 2 ? IRTItemSpec::kModel3PL : IRTItemSpec::kModelPCL);
  }
  item->SetUpParameters(priorDefaults_);
  return items_.Append(std::move(item));
}

IRTItemSpec* IRTTestSpec::FindItem(const std::string& name) const {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (int i = 0; i < items_.GetCount(); ++i) {
    const std::string& other = items_.At(i)->GetName();
    if (other.size() != name.size()) continue;
    bool same = true;
    for (std::size_t c = 0; c < name.size() && same; ++c) same = lower(other[c]) == lower(name[c]);
    if (same) return items_.At(i);
  }
  return nullptr;
}

bool IRTTestSpec::RemoveItem(IRTItemSpec* item) { return items_.Remove(item); }

// ---------------------------------------------------------------- population

int IRTTestSpec::AddPopulationVariable(int index) {
  if (FindPopulationVariable(index) >= 0) return -1;
  return populationVariables_.Add(index);
}

int IRTTestSpec::FindPopulationVariable(int index) const {
  for (int i = 0; i < populationVariables_.GetCount(); ++i) {
    if (populationVariables_[i] == index) return i;
  }
  return -1;
}

void IRTTestSpec::RemovePopulationVariable(int index) { populationVariables_.Remove(index); }

void IRTTestSpec::SetStrataVariable(const std::string& name) {
  strataVariable_ = database_ != nullptr ? database_->FindVariable(name) : -1;
}
void IRTTestSpec::SetClusterVariable(const std::string& name) {
  clusterVariable_ = database_ != nullptr ? database_->FindVariable(name) : -1;
}
void IRTTestSpec::SetWeightVariable(const std::string& name) {
  weightVariable_ = database_ != nullptr ? database_->FindVariable(name) : -1;
}

PopulationGroups* IRTTestSpec::GetGroups() {
  if (!groups_) {
    auto groups = std::make_unique<PopulationGroups>(database_);
    if (groups->Build(populationVariables_) != 0) return nullptr;
    groups_ = std::move(groups);
  }
  return groups_.get();
}

const std::vector<double>& IRTTestSpec::ComputeQuadPoints() {
  quadPoints_.clear();
  return GetQuadPoints();
}

const std::vector<double>& IRTTestSpec::GetQuadPoints() {
  if (quadPoints_.empty()) {
    const int n = quadrature_.GetPoints();
    for (int i = 0; i < n; ++i) quadPoints_.push_back(quadrature_.GetPoint(i));
  }
  return quadPoints_;
}

// ---------------------------------------------------------------- counting and binding

int IRTTestSpec::CountFreeParameters(int base) {
  freeParameterCount = base;
  for (int i = 0; i < items_.GetCount(); ++i) freeParameterCount += items_.At(i)->GetParameters().GetFreeCount();
  return freeParameterCount;
}

int IRTTestSpec::BindDatabase(CEADDatabase* database) {
  database_ = database;
  populationVariables_.Clear();
  ResolveVariableNames(true);
  for (int i = 0; i < items_.GetCount(); ++i) {
    if (items_.At(i)->BindDatabase(database) < 0) return -1;
  }
  return 0;
}

void IRTTestSpec::BuildVariableNameList() {
  variableNames_.clear();
  const auto name = [&](int index) {
    return index < 0 || database_ == nullptr ? std::string(msg::kNullVariableName)
                                              : database_->GetVariable(index) != nullptr ? std::string(database_->GetVariable(index)->GetName()) : std::string(msg::kNullVariableName);
  };
  variableNames_.push_back(name(strataVariable_));
  variableNames_.push_back(name(clusterVariable_));
  variableNames_.push_back(name(weightVariable_));
  for (int i = 0; i < populationVariables_.GetCount(); ++i) variableNames_.push_back(name(populationVariables_[i]));
}

// A list of fewer than three names leaves the design variables it lacks absent.
bool IRTTestSpec::ResolveVariableNames(bool stopAtFirstMissing) {
  bool all = true;
  int* design[3] = {&strataVariable_, &clusterVariable_, &weightVariable_};
  for (std::size_t i = 0; i < variableNames_.size(); ++i) {
    const std::string& name = variableNames_[i];
    if (i < 3 && name == msg::kNullVariableName) {
      *design[i] = -1;
      continue;
    }
    const int index = database_ != nullptr ? database_->FindVariable(name) : -1;
    if (index < 0) {
      all = false;
      if (stopAtFirstMissing) return false;
      continue;
    }
    if (i < 3) {
      *design[i] = index;
    } else {
      populationVariables_.Add(index);
    }
  }
  if (variableNames_.size() < 3) {
    for (std::size_t i = variableNames_.size(); i < 3; ++i) *design[i] = -1;
  }
  return all;
}

// ---------------------------------------------------------------- file

int IRTTestSpec::Write(ArchiveWriter& out) {
  out.WriteBytes(msg::kCurrentTag.data(), kTagBytes);
  for (std::uint8_t flag : {headerFlag, noConstant, raschEstimates, raschModel, validCasesOnly, updateLocationPriors,
                            updateSlopePriors, calculateDiagnostics, useStartValuesForPopulation}) {
    out.WriteUInt8(flag);
  }
  for (double x : {conditionTrimming, likelihoodCriterion, changeCriterion, scale}) out.WriteFloat64(x);
  for (int x : {populationDistribution, freeParameterCount, maxIterations, notPresentedCode, notReachedCode,
                omittedCode, omittedTreatment, populationType, responseOptions, seMethod}) {
    out.WriteInt32(x);
  }
  out.WriteString(title);
  out.WriteUInt8(setQuadPointsPerGroup);
  out.WriteInt32(quadPointsPerGroup);
  out.WriteUInt8(groups_ ? 1 : 0);
  if (groups_) groups_->Write(out);
  priorDefaults_.Write(out);
  quadrature_.Serialize(out);
  BuildVariableNameList();
  out.WriteInt32(static_cast<std::int32_t>(variableNames_.size()));
  for (const std::string& name : variableNames_) out.WriteString(name);
  items_.Write(out);
  if (!currentEntry_.GetComment().empty()) {
    currentEntry_.Stamp();
    auto snapshot = std::make_unique<SpecHistorySnapshot>();
    snapshot->CopyFrom(currentEntry_);
    history_.Append(std::move(snapshot));
    currentEntry_.Restart();
  }
  history_.Write(out);
  return 0;
}

int IRTTestSpec::Read(ArchiveReader& in) {
  char tag[kTagBytes];
  try {
    in.ReadBytes(tag, kTagBytes);
  } catch (const ArchiveError&) {
    return -1;
  }
  const int version = TagVersion(tag);
  if (version == 0) return -1;
  try {
    return ReadBody(in, version);
  } catch (const Exception&) {
    // A damaged file leaves no half-read specification behind.
    Reset();
    warnings_.clear();
    return -1;
  }
}

int IRTTestSpec::ReadBody(ArchiveReader& in, int version) {
  headerFlag = in.ReadUInt8();
  noConstant = in.ReadUInt8();
  raschEstimates = in.ReadUInt8();
  raschModel = in.ReadUInt8();
  validCasesOnly = in.ReadUInt8();
  updateLocationPriors = in.ReadUInt8();
  updateSlopePriors = in.ReadUInt8();
  calculateDiagnostics = version >= 2 ? in.ReadUInt8() : 0;
  useStartValuesForPopulation = version >= 5 ? in.ReadUInt8() : 0;
  conditionTrimming = version >= 4 ? in.ReadFloat64() : 0.000001;
  likelihoodCriterion = in.ReadFloat64();
  changeCriterion = in.ReadFloat64();
  scale = in.ReadFloat64();
  populationDistribution = in.ReadInt32();
  freeParameterCount = in.ReadInt32();
  maxIterations = in.ReadInt32();
  notPresentedCode = in.ReadInt32();
  notReachedCode = version >= 7 ? in.ReadInt32() : 9;
  omittedCode = in.ReadInt32();
  omittedTreatment = in.ReadInt32();
  populationType = in.ReadInt32();
  responseOptions = in.ReadInt32();
  seMethod = in.ReadInt32();
  title = in.ReadString();
  setQuadPointsPerGroup = version >= 6 ? in.ReadUInt8() : 0;
  quadPointsPerGroup = version >= 6 ? in.ReadInt32() : 0;

  const bool hasGroups = in.ReadUInt8() == 1;
  if (hasGroups) {
    groups_ = std::make_unique<PopulationGroups>(database_);
    groups_->Read(in);
  }
  if (version <= 2) {
    priorDefaults_.ReadFourLists(in);
  } else {
    priorDefaults_.Read(in);
  }
  quadrature_.Serialize(in);
  quadPoints_.clear();

  // Every name takes at least its length byte.
  const std::int32_t names = ReadListCount(in, 1, "variable names");
  variableNames_.clear();
  for (std::int32_t i = 0; i < names; ++i) variableNames_.push_back(in.ReadString());
  if (!ResolveVariableNames(true)) {
    populationVariables_.Clear();
    AddWarning(std::string(msg::kPopulationNotRead), kPopulationWarning, 1);
    groups_.reset();
  } else if (groups_) {
    groups_->SetVariables(&populationVariables_);
  }

  const int dropped = items_.Read(in, database_);
  if (dropped > 0) {
    char text[128];
    std::snprintf(text, sizeof text, "%d item variables not found, deleted from analysis.", dropped);
    AddWarning(text, kItemWarning, 1);
  }
  history_.Read(in);
  return GetWarningCount();
}

int IRTTestSpec::ReadFile(const fs::path& path, std::string& message) {
  message.clear();
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ArchiveReader archive(bytes);
  const int result = in || in.eof() ? Read(archive) : -1;
  if (result < 0) {
    message = msg::kFileUnreadable;
    return -1;
  }
  SetFilePath(path);
  return result;
}

bool IRTTestSpec::WriteFile(const fs::path& path) {
  std::vector<std::uint8_t> bytes;
  {
    ArchiveWriter out(bytes);
    Write(out);
    out.Flush();
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) return false;
  SetFilePath(path);
  return true;
}

void IRTTestSpec::SetFilePath(const fs::path& path) {
  filePath_ = path.empty() ? path : fs::absolute(path).lexically_normal();
  currentEntry_.SetControlFile(filePath_.native());
}

void IRTTestSpec::AddWarning(const std::string& text, int code, int severity) {
  warnings_.push_back(SpecWarning{text, code, severity});
}

void IRTTestSpec::ReleaseRunState() {
  if (database_ != nullptr) {
    IndexList& columns = quadrature_.GetColumns();
    for (int i = 0; i < columns.GetCount(); ++i) {
      if (columns[i] >= 0) database_->DropVariableAt(columns[i]);
    }
    columns.Clear();
  }
  quadPoints_.clear();
  groups_.reset();
  lastLikelihoodChange = 99999.9;
}

}  // namespace qv
