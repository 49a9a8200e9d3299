#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classicstat/analysis/DifGroupResult.h"
#include "data/database/Varcoder.h"
#include "data/store/BitVector.h"

namespace qv {

class AnalysisSpec;
class CEADDatabase;
class CategoryMeansModel;
class CategoryCollapseMap;
class GenMantelHaenszelModel;
class ItemDescriptivesModel;
class RobustFreqsModel;
class Table;

// What an analysis learns about one item: its procedures, DIF results, not-reached
// marks, exclusions and failures.
struct AnalysisItemStats {
  AnalysisItemStats();
  ~AnalysisItemStats();

  bool categoryCheckFailed = false;
  std::unique_ptr<CategoryMeansModel> categoryModel;
  bool difOk = true;
  std::vector<DifGroupResult> difResults;
  std::string failureText;
  bool statsOk = true;
  bool difFrequencyOk = true;
  std::unique_ptr<ItemDescriptivesModel> statsModel;
  Varcoder responseTally;
  std::string difFailureText;
  std::string difFrequencyFailureText;
  int notReachedCount = 0;
  BitVector notReached;
  std::uint8_t exclusions = 0;
};

// One item on one form: its definition (variable, type, valid codes, key, omit and
// not-presented codes), the rules that recode and score its responses, and its results.
//
// Not-reached responses are kept as marks of the item, never written into the data: the
// response the analysis reads for a record (Response) is the omit code where the item
// was not reached, else the stored value.
class AnalysisItem {
 public:
  enum Type { kMultipleChoice = 0, kConstructedResponse = 1 };

  AnalysisItem(int position, int formIndex, int type);
  virtual ~AnalysisItem();
  AnalysisItem(const AnalysisItem&) = delete;
  AnalysisItem& operator=(const AnalysisItem&) = delete;

  // --- Definition -------------------------------------------------------------------
  int GetPosition() const { return position_; }
  void SetPosition(int p) { position_ = p; }
  const std::string& GetItemId() const { return itemId_; }
  void SetItemId(std::string id) { itemId_ = std::move(id); }
  int GetFormIndex() const { return formIndex_; }
  void SetFormIndex(int i) { formIndex_ = i; }
  int GetVariableIndex() const { return variableIndex_; }
  void SetVariableIndex(int i) { variableIndex_ = i; }
  const std::string& GetVariableName() const { return variableName_; }
  void SetVariableName(std::string name) { variableName_ = std::move(name); }
  int GetItemType() const { return itemType_; }
  void SetItemType(int type) { itemType_ = type; }
  bool IsMC() const { return itemType_ == kMultipleChoice; }
  int GetCodeCount() const { return codeCount_; }
  void SetCodeCount(int n) { codeCount_ = n; }
  int GetCodeStart() const { return codeStart_; }
  void SetCodeStart(int c) { codeStart_ = c; }
  int GetOmitCode() const { return omitCode_; }
  void SetOmitCode(int c) { omitCode_ = c; }
  int GetNotPresentedCode() const { return notPresentedCode_; }
  void SetNotPresentedCode(int c) { notPresentedCode_ = c; }
  int GetCorrectCode() const { return correctCode_; }
  void SetCorrectCode(int c) { correctCode_ = c; }
  int GetNotReachedAs() const { return notReachedAs_; }
  void SetNotReachedAs(int t) { notReachedAs_ = t; }
  int GetOtherCodesAs() const { return otherCodesAs_; }
  void SetOtherCodesAs(int t) { otherCodesAs_ = t; }
  bool IsCollapsed() const { return collapsed_; }
  void SetCollapsed(bool flag) { collapsed_ = flag; }

  // --- Responses ----------------------------------------------------------------------
  bool IsValidCode(double x) const { return x >= codeStart_ && x < codeStart_ + codeCount_ && x == static_cast<int>(x); }
  bool IsNotValidCode(double x) const;
  // The stored response of the record, or the omit code where the item was not reached.
  double Response(CEADDatabase& db, std::int64_t record) const;
  double Recode(double x, std::int64_t record) const;
  bool IsNotPresented(double x, std::int64_t record) const;
  // The response as the statistics read it: a valid code, the omit code (omits, and
  // other codes recoded as omits), or DBL_MAX when the record cannot be used.
  double AnalysisResponse(double x, std::int64_t record) const;
  double Score(double x) const;
  int GetCategoryCount() const;
  int GetMaxPoints() const { return GetCategoryCount() - 1; }
  int GetCategoryIndex(double x) const;
  int GetOptionCode(int i) const;
  int GetScorePointCode(int i) const;
  // Clears the marks of records whose recoded response is neither a valid code nor the
  // omit code, and (criterion >= 0) of those whose criterion value is missing.
  void MarkUsableRecords(CEADDatabase& db, BitVector& marks, int criterion) const;
  // Writes AnalysisResponse of every record into the column.
  void WriteAnalysisResponses(CEADDatabase& db, int column) const;
  // Writes every record's DIF target into the column: the score of its analysis
  // response, the omit code for an omit (missing unless omits are included), missing
  // for a record the item cannot use.
  void WriteDifTargets(CEADDatabase& db, int column, bool includeOmits) const;

  // --- Not reached ----------------------------------------------------------------------
  void PrepareNotReached(std::int64_t records);
  void MarkNotReached(std::int64_t record);
  bool IsNotReached(std::int64_t record) const { return stats_.notReached.Test(static_cast<std::size_t>(record)); }
  int CountNotReached();
  int GetNotReachedCount() const { return stats_.notReachedCount; }

  // --- Exclusions -------------------------------------------------------------------
  void SetExclusion(int bit, bool value);
  bool IsExcluded() const { return stats_.exclusions != 0; }
  int GetExclusionReason() const;
  std::string GetExclusionText() const;

  // --- Checks -----------------------------------------------------------------------
  void CheckModalResponse(CEADDatabase& db, const AnalysisSpec& spec);
  void CheckLowCorrelation(double threshold, bool adjusted);
  // Runs the category means on the matching variable over the response column and
  // collapses the categories; false when the procedure failed.
  bool CheckCategories(const AnalysisSpec& spec, int matching, int responseColumn);
  void CollapseCategories(CategoryMeansModel& model, const AnalysisSpec& spec);
  const CategoryCollapseMap* GetCollapseMap() const;

  // --- Statistics ---------------------------------------------------------------------
  AnalysisItemStats& Stats() { return stats_; }
  const AnalysisItemStats& Stats() const { return stats_; }
  void SetStatsModel(std::unique_ptr<ItemDescriptivesModel> model);
  void SetFailureText(std::string text);
  void SetDifFailureText(std::string text);
  void SetDifFrequencyFailureText(std::string text);
  bool HasStatistics() const;
  double GetPercentCorrectOrMean(double* se) const;
  double GetOptionPercent(int code, double* se) const;
  double GetItemTotalCorrelation(bool adjusted) const;
  std::int64_t GetUnweightedN() const;
  int GetOmitCount() const;
  int GetN() const;
  int GetWeightedN() const;

  // --- DIF --------------------------------------------------------------------------
  void AllocateDifResults(int n);
  void StoreDifResults(int g, const GenMantelHaenszelModel& model);
  void StoreDifFrequencies(int g, const RobustFreqsModel& model);
  struct WorstDif {
    double focal = 0.0;
    double reference = 0.0;
    int n = 0;
    double weightedN = 0.0;
    double chiSquare = 0.0;
    double p = 99.0;
    double summary = 0.0;
  };
  bool GetWorstDif(int g, WorstDif& out) const;
  bool HasSignificantDif(double threshold) const;

  // --- Reports ------------------------------------------------------------------------
  // The item's block of the detailed report from `row`; the next free row.
  int WriteReport(Table& table, int row, const AnalysisSpec& spec) const;

 private:
  int WriteMcReport(Table& table, int row, const AnalysisSpec& spec) const;
  int WriteCrReport(Table& table, int row, const AnalysisSpec& spec) const;
  int WriteDifReport(Table& table, int row, const AnalysisSpec& spec) const;

  int position_;
  std::string itemId_ = "forthcoming";
  bool collapsed_ = false;
  AnalysisItemStats stats_;
  int formIndex_;
  int variableIndex_ = -1;
  std::string variableName_;
  int itemType_;
  int codeCount_ = 0;
  int codeStart_ = 0;
  int omitCode_ = 8;
  int notPresentedCode_ = 9;
  int correctCode_ = -1;
  int notReachedAs_ = 1;
  int otherCodesAs_ = 0;
};

}  // namespace qv
