#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/store/BitVector.h"
#include "latentcal/model/IRTParameterSet.h"
#include "latentcal/model/IRTPriorSpec.h"
#include "latentcal/model/IRTResponseModel.h"
#include "numerics/Matrix.h"

namespace qv {

class ArchiveReader;
class ArchiveWriter;
class CEADDatabase;
class CQuadrecord;
class IRTPriorDefaults;
class Table;

// One item of a calibration: its byte variable, special codes and the map from observed
// codes to response categories, its response model with one prior per parameter and the
// parameter set built from them, and its EM working state (valid records, category
// probabilities at the quadrature points, expected counts, the M-step's iteration
// record).
//
// Categories and special codes share one value space: a map entry below the category
// count is a category, any other entry is a special code standing for itself.
class IRTItemSpec {
 public:
  static constexpr int kModel3PL = 101;
  static constexpr int kModel3PN = 102;
  static constexpr int kModelPCL = 103;
  static constexpr int kModelGRN = 105;
  static constexpr int kModelGRL = 106;
  static constexpr int kDefaultNewtonLimit = 50;
  // What GetCategoryOfCode answers for a value that is no valid code.
  static constexpr int kInvalidCode = 127;

  IRTItemSpec();
  ~IRTItemSpec();
  IRTItemSpec(const IRTItemSpec&) = delete;
  IRTItemSpec& operator=(const IRTItemSpec&) = delete;

  // ---- identity and binding
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& GetName() const { return name_; }
  void SetVariableIndex(int index) { variableIndex_ = index; }
  int GetVariableIndex() const { return variableIndex_; }
  // Looks the variable up by name: its index, or -1 (nothing changes) when absent.
  int BindDatabase(CEADDatabase* database);

  // Replaces the response model by the one of the code; another code leaves none.
  void SetModel(int code);
  int GetModel() const { return model_; }
  const char* GetModelName() const;
  IRTResponseModel* GetResponseModel() const { return response_.get(); }

  void SetNotPresentedCode(int code) { notPresentedCode_ = static_cast<std::uint8_t>(code); }
  void SetNotReachedCode(int code) { notReachedCode_ = static_cast<std::uint8_t>(code); }
  void SetOmittedCode(int code) { omittedCode_ = static_cast<std::uint8_t>(code); }
  int GetNotPresentedCode() const { return notPresentedCode_; }
  int GetNotReachedCode() const { return notReachedCode_; }
  int GetOmittedCode() const { return omittedCode_; }
  void SetScale(double d) { scale_ = d; }
  double GetScale() const { return scale_; }
  void SetResponseOptions(int r) { responseOptions_ = r; }
  int GetResponseOptions() const { return responseOptions_; }
  void SetOmittedTreatment(int t) { omittedTreatment_ = t; }
  int GetOmittedTreatment() const { return omittedTreatment_; }
  int GetCategoryCount() const { return categoryCount_; }
  void SetCategoryCount(int k) { categoryCount_ = k; }

  // ---- codes and categories
  // Tallies the variable over all records (missing values skipped) and maps its codes:
  // the category count, -1 for a variable with no observations, or the tally's failure
  // code.
  int CountCategories(CEADDatabase& database);
  // Sets the observed codes with their counts and weights (ascending codes) and maps them
  // as CountCategories does; the category count.
  int SetObservedCodes(const std::vector<int>& codes, const std::vector<double>& weights);
  int GetCodeCount() const { return static_cast<int>(codes_.size()); }
  int GetCode(int i) const { return codes_.at(static_cast<std::size_t>(i)); }
  int GetMappedCategory(int i) const { return categoryMap_.at(static_cast<std::size_t>(i)); }
  std::vector<std::uint8_t>& GetCategoryMap() { return categoryMap_; }
  bool IsSpecialCode(int code) const;
  // True when the map's categories run 0 .. m-1 without a gap and m >= 2; sets the
  // category count to m.
  bool CheckSequentialCodes();
  // Weighted count of the codes mapped to the category (or to the special code).
  double CategoryWeight(int category) const;

  // ---- parameters and priors
  // Parameter count, priors from the scheme with start values from the data, and the
  // parameter set; returns the parameter count.
  int SetUpParameters(const IRTPriorDefaults& defaults);
  void SetUpParameterSet();
  IRTParameterSet& GetParameters() { return parameters_; }
  const IRTParameterSet& GetParameters() const { return parameters_; }
  int GetParameterCount() const { return parameterCount_; }
  void SetParameterCount(int n) { parameterCount_ = n; }
  int GetFreeParameterCount() const { return parameters_.GetFreeCount(); }
  IRTPriorList& GetPriors() { return priors_; }
  const IRTPriorList& GetPriors() const { return priors_; }
  IRTPriorSpec* GetPrior(int i) const { return priors_.At(i); }
  double LogPrior() const;
  int AddPriorGradient(Matrix& vector, int start) const;
  int AddPriorInformation(Matrix& matrix, int start) const;

  // ---- E-step
  // Marks the records whose byte is a valid code (and whose outer mark is set, when the
  // outer marks are not empty).
  int MarkValidRecords(CEADDatabase& database, const BitVector& outer, bool omittedAllowed);
  std::size_t CountMarkedRecords() const { return recordMarks_.Count(); }
  const BitVector& GetRecordMarks() const { return recordMarks_; }
  bool IsValidCode(int code, bool omittedAllowed) const;
  // The category a record's response counts as (or the omitted code itself when an
  // omission is partially right); throws QvException for a code no mark lets through.
  int GetCategory(std::int64_t record, CEADDatabase& database) const;
  int CategoryOfCode(int code) const;
  int GetCategoryOfCode(std::int64_t record, CEADDatabase& database, bool omittedAllowed) const;

  void ComputeProbabilities(const double* points, int n);
  void RecomputeProbabilities();
  double GetProbability(int point, int category) const {
    return probabilities_[static_cast<std::size_t>(point * categoryCount_ + category)];
  }
  // P of a category, 1 for a special code other than the omitted one, and for the
  // omitted code (1 - P_1)^(1 - 1/k) P_1^(1/k).
  double CategoryProbability(int code, int point) const;

  void AllocateExpectedCounts(const std::vector<double>& startValues, int n);
  void ClearExpectedCounts();
  int GetPointCount() const { return pointCount_; }
  double ExpectedCount(int point, int category) const {
    return expectedCounts_[static_cast<std::size_t>(point * categoryCount_ + category)];
  }
  double& ExpectedCount(int point, int category) {
    return expectedCounts_[static_cast<std::size_t>(point * categoryCount_ + category)];
  }
  // Adds the record's posterior weights at the grid's points, times its weight, to the
  // counts of its category (an omission partially right: 1/k to category 1, the rest to
  // category 0).
  void AccumulateExpectedCounts(CEADDatabase& database, const CQuadrecord& quadrature, int weightVariable,
                                std::int64_t record);
  void AddToExpectedCounts(int category, double weight, const double* posterior);

  // ---- M-step
  // Iterates the response model to convergence or the iteration limit; 0. Throws
  // QvException "Failed to maximize likelihood wrt item parameters: ..." when a step
  // cannot be computed.
  int Maximize(double likelihoodCriterion, double changeCriterion);
  // Keeps the free values an iteration starts from, against which RecordIteration
  // measures the largest change.
  void SaveIterationStart() { previousValues_.Assign(parameters_.GetFreeValues()); }
  void RecordIteration(double objective);
  void UndoIteration();
  bool ObjectiveImproved() const { return iterationCount_ == 0 || objectiveChange_ > 0.0; }
  bool IsConverged(double likelihoodCriterion, double changeCriterion) const;
  bool IterationLimitReached() const { return iterationCount_ >= newtonLimit_; }
  void ResetIterationState();
  double GetStepFactor() const { return stepFactor_; }
  void SetStepFactor(double w) { stepFactor_ = w; }
  double GetObjective() const { return currentObjective_; }
  double GetObjectiveChange() const { return objectiveChange_; }
  double GetLargestChange() const { return largestChange_; }
  int GetIterationCount() const { return iterationCount_; }
  int GetNewtonLimit() const { return newtonLimit_; }
  // The run failure text of a maximisation that could not go on.
  std::string MaximizeFailureText() const;

  // ---- derivatives for standard errors
  // dP/dβ (free × 1) and d²P/dβ² (free × free) at a point of a category, or of the
  // omitted code counted partially right (P_1^(1/k) P_0^(1 - 1/k)); zeros for the other
  // special codes. Computed from the current parameters at each call (the probability
  // table must be current), so they never go stale after an M-step.
  void CopyProbabilityGradient(Matrix& out, int code, int point) const;
  void CopyProbabilitySecondDerivative(Matrix& out, int code, int point) const;
  // Adds (w / P) dP/dβ of the code at the point, element by element, into the vector from
  // position start on; returns the number of elements (the free parameters).
  int AddWeightedScore(int code, int point, double w, Matrix& vector, int start) const;

  void ReleaseEstimationState();

  // ---- output
  // Each free parameter's value as "%12.6f " in parameter order.
  std::string FormatFreeEstimates() const;
  // For each free parameter, the next row of the table from firstRow gets the item's
  // name in cell 0 and the parameter's name in cell 1; returns the row after the last.
  int FillParameterNames(Table& table, int firstRow) const;

  // ---- persistence
  void Write(ArchiveWriter& out) const;
  // Reads the whole record, then binds the variable and maps the codes found now from
  // the saved map (codes not saved become not presented): 0, or -1 when the variable is
  // not in the database.
  int Read(ArchiveReader& in, CEADDatabase* database);

 private:
  void BuildCategoryMap();
  void RebuildCategoryMap(const std::vector<std::uint8_t>& savedCodes, const std::vector<std::uint8_t>& savedMap);
  int TallyCodes(CEADDatabase& database);
  int CellOfCode(int code) const;

  int newtonLimit_ = kDefaultNewtonLimit;
  IRTParameterSet parameters_;
  std::unique_ptr<IRTResponseModel> response_;
  int responseOptions_ = 0;
  int categoryCount_ = 0;
  double scale_ = 1.7;
  std::uint8_t notPresentedCode_ = 9;
  std::uint8_t notReachedCode_ = 9;
  std::uint8_t omittedCode_ = 8;
  std::vector<int> codes_;          // observed codes, ascending
  std::vector<double> codeWeights_;  // their weighted counts
  std::vector<std::uint8_t> categoryMap_;
  std::string name_;
  int variableIndex_ = -1;
  CEADDatabase* database_ = nullptr;
  int model_ = kModel3PL;
  IRTPriorList priors_;
  int parameterCount_ = 0;
  BitVector recordMarks_;
  int pointCount_ = 0;
  std::vector<double> points_;
  std::vector<double> probabilities_;
  int omittedTreatment_ = 0;
  double previousObjective_ = 999999.99;
  double currentObjective_ = -999999.99;
  int iterationCount_ = 0;
  double stepFactor_ = 1.0;
  Matrix previousValues_;
  double largestChange_ = 99999.99;
  double objectiveChange_ = 999999.99;
  std::vector<double> expectedCounts_;
};

// An ordered list that owns its items.
class IRTItemList {
 public:
  int GetCount() const { return static_cast<int>(items_.size()); }
  IRTItemSpec* At(int i) const { return items_.at(static_cast<std::size_t>(i)).get(); }
  int Append(std::unique_ptr<IRTItemSpec> item);
  bool Remove(const IRTItemSpec* item);
  void RemoveAt(int i);
  void RemoveTail() { items_.pop_back(); }
  void RemoveAll() { items_.clear(); }
  int MaxParameterCount() const;

  // int32 count, then each item record.
  void Write(ArchiveWriter& out) const;
  // int32 count, then each record; items whose variable is not in the database are
  // dropped. Returns the number dropped.
  int Read(ArchiveReader& in, CEADDatabase* database);

 private:
  std::vector<std::unique_ptr<IRTItemSpec>> items_;
};

}  // namespace qv
