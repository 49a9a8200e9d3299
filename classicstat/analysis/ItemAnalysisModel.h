#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/database/Varcoder.h"
#include "estimation/run/BaseModel.h"
#include "numerics/Table.h"

namespace qv {

class AnalysisForm;
class AnalysisItem;
class AnalysisSpec;
class CEADDatabase;
class DifModel;

// One classical item analysis over the forms of an instrument: per form it marks the
// not-reached responses, checks the MC keys, builds the raw score, checks and collapses
// the score categories of the CR items, computes each item's statistics, optionally
// builds tercile groups, and runs the DIF procedure per item and grouping variable (a
// second time on a purified raw score when items are excluded for DIF), optionally with
// DIF response frequencies. The statistics stay in the items; the result table
// summarises them.
//
// The run adds temporary system variables to the database ("~RawScore", "~TotalValid",
// "~TotVldPnts", the tercile flags, and the current item's analysis responses and DIF
// targets) and drops them when the procedure goes. It never writes the item variables:
// not-reached responses are marks of the items.
class ItemAnalysisModel : public qvBaseModel {
 public:
  // `libraryName`: the name the host knows the plug-in library by, which the context
  // commands name.
  explicit ItemAnalysisModel(std::unique_ptr<AnalysisSpec> spec, RunStatusBlock* status = nullptr,
                             const std::string& libraryName = "classicstat");
  ~ItemAnalysisModel() override;

  std::int16_t Run() override;
  bool GetReady() const override;
  void ClearReady() override;
  bool HasResults() const override { return true; }
  std::string GetTitle() const override;
  std::string GetShortName() const override;
  RunSpec* GetSpec() override;
  Table& GetResultTable() override;
  void WriteEstimates(std::ostream&) override {}
  void WriteMissingEstimates(std::ostream&) override {}
  OutputChannel* GetOutputChannel() override { return channel_; }
  void SetOutputChannel(OutputChannel* channel) override { channel_ = channel; }
  void BeginRun() override {}

  AnalysisSpec& GetAnalysisSpec() { return *spec_; }
  const AnalysisSpec& GetAnalysisSpec() const { return *spec_; }
  // The group-category tallies of the last form: one per population grouping variable.
  const std::vector<std::unique_ptr<Varcoder>>& GetGroupTallies() const { return groupTallies_; }
  // The detailed report: per form a title row, then every item's block in form order.
  Table& BuildDetailedReport();
  // A table of one note row, for a command that writes nothing.
  Table& BuildNote(const std::string& text);

  // Index of a temporary variable, -1 until it exists.
  int GetRawScoreVariable() const { return rawScore_; }
  int GetTotalValidVariable() const { return totalValid_; }
  int GetTotalPointsVariable() const { return totalPoints_; }
  int GetTercileVariable(int i) const { return tercile_[static_cast<std::size_t>(i)]; }
  int GetMatchingVariable() const;

  // The phases, in the order a form runs them.
  void PreprocessItems(AnalysisForm& form);
  void UpdateRawScore(AnalysisForm& form);
  void ComputeItemStatistics(AnalysisForm& form);
  void ComputeTerciles();
  void RunDifAnalyses(AnalysisForm& form);
  void ExcludeSignificantDifItems(AnalysisForm& form);
  std::int16_t RunDifFrequencies(AnalysisForm& form);
  std::unique_ptr<DifModel> CreateDifModel(AnalysisItem& item, int groupVariable);

 private:
  bool CreateTemporaryVariables();
  void DropTemporaryVariables();
  std::int16_t RunForm(AnalysisForm& form, int index);
  bool Aborted() const { return GetAbortCode() != 0; }
  std::int16_t EndAborted();
  void BuildGroupTallies();
  void BuildDifSummary(Table& table, int& row);
  // Writes the item's analysis responses into the response column.
  void WriteItemResponses(const AnalysisItem& item);

  std::unique_ptr<AnalysisSpec> spec_;
  Table table_;
  Table report_;
  OutputChannel* channel_ = nullptr;
  int rawScore_ = -1;
  int totalValid_ = -1;
  int totalPoints_ = -1;
  int tercile_[3] = {-1, -1, -1};
  int itemResponse_ = -1;
  int difTarget_ = -1;
  std::vector<std::unique_ptr<Varcoder>> groupTallies_;
};

}  // namespace qv
