#include "latentcal/model/IRTItemSpec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/database/EADDatabase.h"
#include "data/database/Varcoder.h"
#include "data/items/Quadrecord.h"
#include "data/store/IndexList.h"
#include "latentcal/model/ArchiveCounts.h"
#include "latentcal/model/IRTPriorDefaults.h"
#include "latentcal/model/LatentcalMessages.h"
#include "numerics/Exceptions.h"
#include "numerics/Table.h"
#include "platform/Archive.h"

namespace qv {

namespace msg = latentcal_messages;

namespace {

// The response code of a stored value: items are byte variables, so a value that is not
// a whole number of a byte's range (a missing value among them) is no code at all.
bool CodeOf(double value, int& code) {
  if (!(value >= -128.0 && value <= 127.0) || value == kMissingValue) return false;
  code = static_cast<int>(value);
  return code == value;
}

}  // namespace

IRTItemSpec::IRTItemSpec() { SetModel(kModel3PL); }
IRTItemSpec::~IRTItemSpec() = default;

int IRTItemSpec::BindDatabase(CEADDatabase* database) {
  database_ = database;
  if (database == nullptr) return -1;
  const int index = database->FindVariable(name_);
  if (index < 0) return -1;
  variableIndex_ = index;
  return index;
}

void IRTItemSpec::SetModel(int code) {
  model_ = code;
  response_ = IRTResponseModel::Create(code);
  if (response_ && !points_.empty()) response_->SetQuadraturePoints(points_.data(), pointCount_);
}

const char* IRTItemSpec::GetModelName() const {
  switch (model_) {
    case kModel3PL:
      return "3PL";
    case kModel3PN:
      return "3PN";
    case kModelPCL:
      return "PCL";
    case kModelGRN:
      return "GRN";
    case kModelGRL:
      return "GRL";
    default:
      return "None";
  }
}

// ---------------------------------------------------------------- codes and categories

bool IRTItemSpec::IsSpecialCode(int code) const {
  return code == GetNotPresentedCode() || code == GetNotReachedCode() || code == GetOmittedCode();
}

int IRTItemSpec::TallyCodes(CEADDatabase& database) {
  IndexList list;
  list.Add(variableIndex_);
  Varcoder tally(-1, 1);
  int cells = 0;
  const int rc = database.TallyCategories(list, cells, tally, false);
  if (rc != 0) return rc;
  codes_.clear();
  codeWeights_.clear();
  if (tally.TotalFrequency() == 0) return -1;
  for (int i = 0; i < tally.CellCount(); ++i) {
    double key = 0.0;
    int code = 0;
    tally.GetCellKey(i, &key);
    if (!CodeOf(key, code)) continue;
    codes_.push_back(code);
    codeWeights_.push_back(tally.CellWeight(i));
  }
  if (codes_.empty()) return -1;
  return 0;
}

void IRTItemSpec::BuildCategoryMap() {
  categoryMap_.assign(codes_.size(), 0);
  int next = 0;
  for (std::size_t i = 0; i < codes_.size(); ++i) {
    categoryMap_[i] = static_cast<std::uint8_t>(IsSpecialCode(codes_[i]) ? codes_[i] : next++);
  }
  int special = 0;
  const auto occurs = [&](int code) { return std::find(codes_.begin(), codes_.end(), code) != codes_.end(); };
  if (occurs(GetNotPresentedCode())) ++special;
  if (GetNotReachedCode() != GetNotPresentedCode() && occurs(GetNotReachedCode())) ++special;
  if (GetOmittedCode() != GetNotPresentedCode() && GetOmittedCode() != GetNotReachedCode() &&
      occurs(GetOmittedCode())) {
    ++special;
  }
  categoryCount_ = static_cast<int>(codes_.size()) - special;
}

int IRTItemSpec::CountCategories(CEADDatabase& database) {
  const int rc = TallyCodes(database);
  if (rc != 0) return rc;
  BuildCategoryMap();
  return categoryCount_;
}

int IRTItemSpec::SetObservedCodes(const std::vector<int>& codes, const std::vector<double>& weights) {
  codes_ = codes;
  codeWeights_ = weights;
  codeWeights_.resize(codes_.size(), 0.0);
  BuildCategoryMap();
  return categoryCount_;
}

bool IRTItemSpec::CheckSequentialCodes() {
  int n = 0;
  for (std::uint8_t entry : categoryMap_) {
    if (!IsSpecialCode(entry)) ++n;
  }
  std::vector<bool> used(static_cast<std::size_t>(n), false);
  for (std::uint8_t entry : categoryMap_) {
    if (IsSpecialCode(entry)) continue;
    if (entry >= n) return false;
    used[entry] = true;
  }
  int m = 0;
  while (m < n && used[static_cast<std::size_t>(m)]) ++m;
  for (int i = m; i < n; ++i) {
    if (used[static_cast<std::size_t>(i)]) return false;
  }
  categoryCount_ = m;
  return m >= 2;
}

double IRTItemSpec::CategoryWeight(int category) const {
  double sum = 0.0;
  for (std::size_t i = 0; i < categoryMap_.size(); ++i) {
    if (categoryMap_[i] == category) sum += codeWeights_[i];
  }
  return sum;
}

int IRTItemSpec::CellOfCode(int code) const {
  const auto found = std::lower_bound(codes_.begin(), codes_.end(), code);
  return found != codes_.end() && *found == code ? static_cast<int>(found - codes_.begin()) : -1;
}

// ---------------------------------------------------------------- parameters and priors

int IRTItemSpec::SetUpParameters(const IRTPriorDefaults& defaults) {
  if (response_) {
    parameterCount_ = response_->GetParameterCount(*this);
    response_->CreateParameterPriors(*this, defaults);
    parameters_.SetUp(priors_);
  }
  return parameterCount_;
}

void IRTItemSpec::SetUpParameterSet() { parameters_.SetUp(priors_); }

double IRTItemSpec::LogPrior() const { return response_ ? response_->LogPriorSum(*this) : 0.0; }

int IRTItemSpec::AddPriorGradient(Matrix& vector, int start) const {
  int touched = 0;
  for (int j = 0; j < parameters_.GetCount(); ++j) {
    if (parameters_.IsFixed(j)) continue;
    vector.At(start + touched, 0) += priors_.At(j)->LogDensityDerivative(parameters_.GetValue(j));
    ++touched;
  }
  return touched;
}

int IRTItemSpec::AddPriorInformation(Matrix& matrix, int start) const {
  int touched = 0;
  for (int j = 0; j < parameters_.GetCount(); ++j) {
    if (parameters_.IsFixed(j)) continue;
    const int d = start + touched;
    matrix.At(d, d) += priors_.At(j)->LogDensitySecondDerivative(parameters_.GetValue(j));
    ++touched;
  }
  return touched;
}

// ---------------------------------------------------------------- E-step

bool IRTItemSpec::IsValidCode(int code, bool omittedAllowed) const {
  const int cell = CellOfCode(code);
  if (cell < 0) return false;
  const int entry = categoryMap_[static_cast<std::size_t>(cell)];
  return entry < categoryCount_ || (omittedAllowed && entry == GetOmittedCode());
}

int IRTItemSpec::MarkValidRecords(CEADDatabase& database, const BitVector& outer, bool omittedAllowed) {
  recordMarks_.Clear();
  const std::int64_t n = database.GetRecordCount();
  recordMarks_.SetSize(static_cast<std::size_t>(n));
  const bool all = outer.GetSize() == 0;
  for (std::int64_t r = 0; r < n; ++r) {
    if (!all && !outer.Test(static_cast<std::size_t>(r))) continue;
    int code = 0;
    if (CodeOf(database.GetValue(r, variableIndex_), code) && IsValidCode(code, omittedAllowed)) {
      recordMarks_.Set(static_cast<std::size_t>(r), true);
    }
  }
  return 0;
}

int IRTItemSpec::CategoryOfCode(int code) const {
  const int cell = CellOfCode(code);
  if (cell < 0) throw QvException(msg::kBadCode);
  const int entry = categoryMap_[static_cast<std::size_t>(cell)];
  if (entry < categoryCount_) return entry;
  if (entry == GetOmittedCode()) {
    switch (omittedTreatment_) {
      case 0:
        return responseOptions_ != 0 && categoryCount_ <= 2 ? entry : 0;
      case 1:
        return 0;
      default:
        break;
    }
  }
  throw QvException(msg::kBadCode);
}

int IRTItemSpec::GetCategory(std::int64_t record, CEADDatabase& database) const {
  int code = 0;
  if (!CodeOf(database.GetValue(record, variableIndex_), code)) throw QvException(msg::kBadCode);
  return CategoryOfCode(code);
}

int IRTItemSpec::GetCategoryOfCode(std::int64_t record, CEADDatabase& database, bool omittedAllowed) const {
  int code = 0;
  if (!CodeOf(database.GetValue(record, variableIndex_), code) || !IsValidCode(code, omittedAllowed)) {
    return kInvalidCode;
  }
  return CategoryOfCode(code);
}

void IRTItemSpec::ComputeProbabilities(const double* points, int n) {
  points_.assign(points, points + n);
  pointCount_ = n;
  if (response_) response_->SetQuadraturePoints(points_.data(), n);
  RecomputeProbabilities();
}

void IRTItemSpec::RecomputeProbabilities() {
  probabilities_.assign(static_cast<std::size_t>(pointCount_) * static_cast<std::size_t>(categoryCount_), 0.0);
  if (!response_) return;
  for (int i = 0; i < pointCount_; ++i) {
    response_->CategoryProbabilities(points_[static_cast<std::size_t>(i)], *this,
                                     probabilities_.data() + static_cast<std::size_t>(i * categoryCount_));
  }
}

double IRTItemSpec::CategoryProbability(int code, int point) const {
  if (code >= 0 && code < categoryCount_) return GetProbability(point, code);
  if (code != GetOmittedCode()) return 1.0;
  const double P = GetProbability(point, 1);
  const double k = responseOptions_;
  return std::pow(1.0 - P, 1.0 - 1.0 / k) * std::pow(P, 1.0 / k);
}

void IRTItemSpec::AllocateExpectedCounts(const std::vector<double>& startValues, int n) {
  pointCount_ = n;
  expectedCounts_.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(categoryCount_), 0.0);
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < categoryCount_; ++c) ExpectedCount(i, c) = startValues.at(static_cast<std::size_t>(i));
  }
}

void IRTItemSpec::ClearExpectedCounts() { std::fill(expectedCounts_.begin(), expectedCounts_.end(), 0.0); }

void IRTItemSpec::AddToExpectedCounts(int category, double weight, const double* posterior) {
  if (category >= 0 && category < categoryCount_) {
    for (int i = 0; i < pointCount_; ++i) ExpectedCount(i, category) += weight * posterior[i];
  } else if (category == GetOmittedCode()) {
    const double k = responseOptions_;
    for (int i = 0; i < pointCount_; ++i) {
      ExpectedCount(i, 1) += weight * posterior[i] / k;
      ExpectedCount(i, 0) += weight * posterior[i] * (k - 1.0) / k;
    }
  }
}

void IRTItemSpec::AccumulateExpectedCounts(CEADDatabase& database, const CQuadrecord& quadrature, int weightVariable,
                                           std::int64_t record) {
  if (!recordMarks_.Test(static_cast<std::size_t>(record))) return;
  const int c = GetCategory(record, database);
  const double w = weightVariable < 0 ? 1.0 : database.GetValue(record, weightVariable);
  std::vector<double> posterior(static_cast<std::size_t>(pointCount_));
  for (int i = 0; i < pointCount_; ++i) {
    posterior[static_cast<std::size_t>(i)] = database.GetValue(record, quadrature.GetColumns().GetAt(i));
  }
  AddToExpectedCounts(c, w, posterior.data());
}

// ---------------------------------------------------------------- M-step

void IRTItemSpec::ResetIterationState() {
  previousObjective_ = 999999.99;
  currentObjective_ = -999999.99;
  objectiveChange_ = 999999.99;
  largestChange_ = 99999.99;
  iterationCount_ = 0;
}

void IRTItemSpec::RecordIteration(double objective) {
  const Matrix& values = parameters_.GetFreeValues();
  largestChange_ = 0.0;
  if (previousValues_.GetRowCount() == values.GetRowCount()) {
    for (int i = 0; i < values.GetRowCount(); ++i) {
      largestChange_ = std::max(largestChange_, std::fabs(values.At(i, 0) - previousValues_.At(i, 0)));
    }
  }
  previousObjective_ = currentObjective_;
  currentObjective_ = objective;
  objectiveChange_ = objective - previousObjective_;
  ++iterationCount_;
}

void IRTItemSpec::UndoIteration() {
  currentObjective_ = previousObjective_;
  --iterationCount_;
  previousObjective_ = previousObjective_ - 1.0;
}

bool IRTItemSpec::IsConverged(double likelihoodCriterion, double changeCriterion) const {
  if (iterationCount_ < 1) return false;
  if (iterationCount_ >= newtonLimit_) return true;
  return objectiveChange_ >= 0.0 && objectiveChange_ < likelihoodCriterion && largestChange_ < changeCriterion;
}

std::string IRTItemSpec::MaximizeFailureText() const {
  std::string text(msg::kMaximizeFailed);
  const std::size_t at = text.find("%s");
  text.replace(at, 2, name_);
  for (int j = 0; parameters_.IsSetUp() && j < parameters_.GetCount(); ++j) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f,", parameters_.GetValue(j));
    text += buffer;
  }
  return text;
}

// A step that cannot be computed leaves nothing to iterate: the maximisation stops there
// and says so, whether or not an iteration was recorded before.
int IRTItemSpec::Maximize(double likelihoodCriterion, double changeCriterion) {
  ResetIterationState();
  stepFactor_ = 1.0;
  while (!IsConverged(likelihoodCriterion, changeCriterion)) {
    SaveIterationStart();
    if (!response_ || response_->IterateItem(*this) != 0) throw QvException(MaximizeFailureText());
  }
  return 0;
}

// ---------------------------------------------------------------- derivatives

// An omission counted partially right has P_O = P_1^(1/k) P_0^(1 - 1/k): its gradient is
// P_O times the mixed scores (1/k) s_1 + (1 - 1/k) s_0, the derivative of the
// probability the E-step and the likelihood use.
void IRTItemSpec::CopyProbabilityGradient(Matrix& out, int code, int point) const {
  if (code >= 0 && code < categoryCount_) {
    response_->FillProbabilityDerivatives(out, code, point, *this);
    return;
  }
  const int n = parameters_.GetFreeCount();
  out.Resize(n, 1);
  out.Fill(0.0);
  if (code != GetOmittedCode()) return;
  Matrix right, wrong;
  response_->FillProbabilityDerivatives(right, 1, point, *this);
  response_->FillProbabilityDerivatives(wrong, 0, point, *this);
  const double k = responseOptions_;
  const double P1 = GetProbability(point, 1), P0 = GetProbability(point, 0);
  const double PO = CategoryProbability(code, point);
  for (int i = 0; i < n; ++i) {
    out.At(i, 0) = PO * (right.At(i, 0) / P1 / k + (1.0 - 1.0 / k) * wrong.At(i, 0) / P0);
  }
}

// d²P = P (S + s s'), S the second derivatives of ln P and s its scores; for an omission
// S and s mix those of categories 1 and 0 by 1/k and 1 - 1/k.
void IRTItemSpec::CopyProbabilitySecondDerivative(Matrix& out, int code, int point) const {
  const int n = parameters_.GetFreeCount();
  const double theta = points_[static_cast<std::size_t>(point)];
  const auto logTerms = [&](int c, std::vector<double>& s, Matrix& S) {
    Matrix g;
    response_->FillProbabilityDerivatives(g, c, point, *this);
    response_->CategoryLogHessian(S, c, theta, *this);
    const double P = GetProbability(point, c);
    s.assign(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) s[static_cast<std::size_t>(i)] = g.At(i, 0) / P;
  };
  out.Resize(n, n);
  out.Fill(0.0);
  std::vector<double> s;
  Matrix S;
  double P = 0.0;
  if (code >= 0 && code < categoryCount_) {
    logTerms(code, s, S);
    P = GetProbability(point, code);
  } else if (code == GetOmittedCode()) {
    std::vector<double> s1, s0;
    Matrix S1, S0;
    logTerms(1, s1, S1);
    logTerms(0, s0, S0);
    const double k = responseOptions_;
    s.assign(static_cast<std::size_t>(n), 0.0);
    S.Resize(n, n);
    for (int i = 0; i < n; ++i) {
      s[static_cast<std::size_t>(i)] = s1[static_cast<std::size_t>(i)] / k + (1.0 - 1.0 / k) * s0[static_cast<std::size_t>(i)];
      for (int j = 0; j < n; ++j) S.At(i, j) = S1.At(i, j) / k + (1.0 - 1.0 / k) * S0.At(i, j);
    }
    P = CategoryProbability(code, point);
  } else {
    return;
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      out.At(i, j) = P * (S.At(i, j) + s[static_cast<std::size_t>(i)] * s[static_cast<std::size_t>(j)]);
    }
  }
}

int IRTItemSpec::AddWeightedScore(int code, int point, double w, Matrix& vector, int start) const {
  Matrix gradient;
  CopyProbabilityGradient(gradient, code, point);
  const double P = CategoryProbability(code, point);
  for (int i = 0; i < gradient.GetRowCount(); ++i) vector.At(start + i, 0) += w / P * gradient.At(i, 0);
  return gradient.GetRowCount();
}

void IRTItemSpec::ReleaseEstimationState() {
  probabilities_.clear();
  expectedCounts_.clear();
  ResetIterationState();
  recordMarks_.Clear();
  parameters_.Clear();
}

// ---------------------------------------------------------------- output

std::string IRTItemSpec::FormatFreeEstimates() const {
  std::string text;
  for (int j = 0; j < parameters_.GetCount(); ++j) {
    if (parameters_.IsFixed(j)) continue;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%12.6f ", parameters_.GetValue(j));
    text += buffer;
  }
  return text;
}

int IRTItemSpec::FillParameterNames(Table& table, int firstRow) const {
  int row = firstRow;
  for (int j = 0; j < parameters_.GetCount(); ++j) {
    if (parameters_.IsFixed(j)) continue;
    table.GetRow(row).GetCell(0)->SetText(name_);
    table.GetRow(row).GetCell(1)->SetText(response_ ? response_->GetParameterName(j) : std::string());
    ++row;
  }
  return row;
}

// ---------------------------------------------------------------- persistence

void IRTItemSpec::Write(ArchiveWriter& out) const {
  out.WriteFloat64(stepFactor_);
  out.WriteFloat64(scale_);
  out.WriteInt32(newtonLimit_);
  out.WriteInt32(parameterCount_);
  out.WriteInt32(responseOptions_);
  out.WriteInt32(categoryCount_);
  out.WriteInt32(model_);
  out.WriteUInt8(notPresentedCode_);
  out.WriteUInt8(notReachedCode_);
  out.WriteUInt8(omittedCode_);
  out.WriteInt32(omittedTreatment_);
  out.WriteString(name_);
  out.WriteInt32(static_cast<std::int32_t>(codes_.size()));
  for (std::size_t i = 0; i < codes_.size(); ++i) {
    out.WriteUInt8(static_cast<std::uint8_t>(codes_[i]));
    out.WriteUInt8(categoryMap_[i]);
  }
  // The priors carry the current parameter values.
  IRTPriorList priors;
  for (int j = 0; j < priors_.GetCount(); ++j) {
    auto copy = std::make_unique<IRTPriorSpec>(*priors_.At(j));
    if (parameters_.IsSetUp() && j < parameters_.GetCount()) copy->SetValue(parameters_.GetValue(j));
    priors.Append(std::move(copy));
  }
  priors.Write(out);
}

int IRTItemSpec::Read(ArchiveReader& in, CEADDatabase* database) {
  stepFactor_ = in.ReadFloat64();
  scale_ = in.ReadFloat64();
  newtonLimit_ = in.ReadInt32();
  parameterCount_ = in.ReadInt32();
  responseOptions_ = in.ReadInt32();
  categoryCount_ = in.ReadInt32();
  SetModel(in.ReadInt32());
  notPresentedCode_ = in.ReadUInt8();
  notReachedCode_ = in.ReadUInt8();
  omittedCode_ = in.ReadUInt8();
  omittedTreatment_ = in.ReadInt32();
  name_ = in.ReadString();
  const std::int32_t n = ReadListCount(in, 2, "item codes");
  std::vector<std::uint8_t> savedCodes(static_cast<std::size_t>(n)), savedMap(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    savedCodes[static_cast<std::size_t>(i)] = in.ReadUInt8();
    savedMap[static_cast<std::size_t>(i)] = in.ReadUInt8();
  }
  priors_.RemoveAll();
  priors_.Read(in);
  if (priors_.GetCount() == parameterCount_) parameters_.SetUp(priors_);
  if (BindDatabase(database) < 0) return -1;
  RebuildCategoryMap(savedCodes, savedMap);
  return 0;
}

void IRTItemSpec::RebuildCategoryMap(const std::vector<std::uint8_t>& savedCodes,
                                     const std::vector<std::uint8_t>& savedMap) {
  if (database_ == nullptr || TallyCodes(*database_) != 0) {
    codes_.clear();
    codeWeights_.clear();
    categoryMap_.clear();
    return;
  }
  categoryMap_.assign(codes_.size(), 0);
  for (std::size_t i = 0; i < codes_.size(); ++i) {
    const int code = codes_[i];
    if (IsSpecialCode(code)) {
      categoryMap_[i] = static_cast<std::uint8_t>(code);
      continue;
    }
    categoryMap_[i] = notPresentedCode_;
    for (std::size_t s = 0; s < savedCodes.size(); ++s) {
      if (static_cast<std::int8_t>(savedCodes[s]) == code) {
        categoryMap_[i] = savedMap[s];
        break;
      }
    }
  }
}

// ---------------------------------------------------------------- IRTItemList

int IRTItemList::Append(std::unique_ptr<IRTItemSpec> item) {
  items_.push_back(std::move(item));
  return GetCount() - 1;
}

bool IRTItemList::Remove(const IRTItemSpec* item) {
  const auto found = std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == item; });
  if (found == items_.end()) return false;
  items_.erase(found);
  return true;
}

void IRTItemList::RemoveAt(int i) { items_.erase(items_.begin() + i); }

int IRTItemList::MaxParameterCount() const {
  int most = 0;
  for (const auto& item : items_) most = std::max(most, item->GetParameterCount());
  return most;
}

void IRTItemList::Write(ArchiveWriter& out) const {
  out.WriteInt32(GetCount());
  for (const auto& item : items_) item->Write(out);
}

int IRTItemList::Read(ArchiveReader& in, CEADDatabase* database) {
  // An item record takes at least 52 bytes (its fixed fields, an empty name and two
  // empty counts).
  const std::int32_t n = ReadListCount(in, 52, "items");
  int dropped = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    auto item = std::make_unique<IRTItemSpec>();
    if (item->Read(in, database) < 0) {
      ++dropped;
    } else {
      items_.push_back(std::move(item));
    }
  }
  return dropped;
}

}  // namespace qv
