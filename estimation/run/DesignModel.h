#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "data/database/Varcoder.h"
#include "estimation/run/BaseModel.h"
#include "estimation/run/StatModel.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Matrix.h"
#include "numerics/Table.h"

namespace qv {

class IndexList;
class ParamInputSpec;

// Texts of the design-based base beyond those it shares with the statistical base.
namespace design_model_messages {
inline constexpr std::string_view kNoGroupProcedure = "Unable to create the procedure of a group";
// printf form: group number (int, from 1); the message of the group follows it.
inline constexpr char kGroupPrefix[] = "Group %d: ";
}  // namespace design_model_messages

// The design-based estimation base: one ordinary statistical procedure per group of
// records (the category combinations of the specification's By variables), all driven
// together, then a Taylor-series variance for every group.
//
// The group procedures are built through the procedure factory, each on its own copy of
// the specification whose valid marks hold only the group's records, so each gathers
// and passes over its own records with the statistical base's chunked pass. Between
// passes each group still iterating takes its step; the iterations end when every
// group has converged, stopped or reached the iteration limit (a group that is done
// keeps its final estimates and is not stepped again), so no group's result depends on
// when the others finish. Each group's variance is the statistical base's: its scores
// filed by stratum and PSU in a stratum set (a stratum with one PSU in the group
// follows the set's single-PSU rule), sandwiched by the inverse of its information.
//
// The base is abstract: a procedure supplies its result table, its launch record and
// the last hook, and may replace the variance.
class DesignModel : public qvBaseModel {
 public:
  DesignModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~DesignModel() override;

  // --- Slots of the root -------------------------------------------------------------
  std::int16_t Run() override;
  bool GetReady() const override;
  void ClearReady() override;
  bool HasResults() const override { return stop_ != 0 || finishedCode_ != 0; }
  std::string GetTitle() const override;
  std::string GetShortName() const override;
  RunSpec* GetSpec() override { return spec_.get(); }
  ModelSpec* GetModelSpec() { return spec_.get(); }
  Table& GetResultTable() override = 0;
  // Each estimate as "%12.6f ".
  void WriteEstimates(std::ostream& out) override;
  // 99999.9999 as "%12.6f " once per estimate.
  void WriteMissingEstimates(std::ostream& out) override;
  OutputChannel* GetOutputChannel() override { return channel_; }
  void SetOutputChannel(OutputChannel* channel) override { channel_ = channel; }
  void BeginRun() override {}
  void ShowInitialStatus() override;

  // --- Slots of the design-based base ----------------------------------------------
  virtual void GetParamInputSpec(ParamInputSpec& launch) = 0;
  // Each group's Taylor-series variance (the group procedure's own); 0 or the code of
  // the group that failed.
  virtual std::int16_t RobustVariance();
  virtual std::int16_t ExtensionHook1() { return 0; }
  // Appends the strata, cluster and weight indexes (each when its design flag is set),
  // then reads the listed variables of the next qualifying record into the row; 1 at
  // the end of the data, else 0.
  virtual int CollectVariablesUsed(IndexList& list, Matrix& row, bool requireAll);
  virtual void SetParameterCount(int n);
  virtual std::string FormatLogLikelihood() const;
  virtual std::int16_t InitEstimation();
  virtual void FreeEstimation();
  virtual std::int16_t ExtensionHook2() { return 0; }
  virtual std::int16_t ExtensionHook3() { return 0; }
  virtual std::int16_t ExtensionHook4() { return 0; }
  virtual std::int16_t ExtensionHook5() { return 0; }
  virtual std::int16_t ExtensionHook6() { return 0; }
  virtual std::int16_t ExtensionHook7() = 0;
  virtual void PrepareSpecification() {}

  // The joint convergence of the groups: 0 while some group goes on; once every group
  // is done, 1 when one of them converged or reached the iteration limit, else 2 when
  // one stopped. A group's code is that of StatModel::TestConvergence, kept from the
  // test that found it done.
  int JointConvergence();

  // --- Results by group ----------------------------------------------------------------
  int GetGroupCount() const { return static_cast<int>(groups_.size()); }
  StatModel* GetGroupModel(int j) { return groups_.at(static_cast<std::size_t>(j)).get(); }
  // How group j ended: 1 converged, 2 stopped, 3 iteration limit; 0 before it ended.
  int GetGroupResult(int j) const { return groupResults_.at(static_cast<std::size_t>(j)); }
  // The key values of group j, one per By variable.
  std::vector<double> GetGroupKey(int j) const;
  const Varcoder* GetGrouping() const { return grouping_.get(); }

  int GetFinishedCode() const { return finishedCode_; }
  std::int64_t GetRecordsUsed() const { return recordsUsed_; }
  double GetLogLikelihood() const { return logLikelihood_; }
  int GetParameterCount() const { return n_; }
  const Matrix& GetEstimates() const { return estimates_; }
  std::time_t GetStartTime() const { return startTime_; }

 protected:
  void SetTypeCode(std::int16_t code) { typeCode_ = code; }
  void SetStop(int flag) { stop_ = flag; }
  Matrix& Estimates() { return estimates_; }
  Table& OwnTable() { return table_; }

 private:
  // Builds one procedure per cell of the grouping tally; 0 or a run code.
  std::int16_t BuildGroups();
  // Copies a group's warnings into this run's, each marked with the group's number.
  void ForwardGroupWarnings(int j);

  std::unique_ptr<ModelSpec> spec_;
  Table table_;
  OutputChannel* channel_ = nullptr;
  std::time_t startTime_ = 0;
  int stop_ = 0;
  int finishedCode_ = 0;
  std::int16_t xLength_ = 0;
  std::int16_t n_ = 0;
  std::int16_t quadPointCount_ = 0;
  double quadMinimum_ = -4.0;
  double quadRange_ = 8.0;
  int quadTestId_ = -1;
  int quadSubtestId_ = -1;
  std::int16_t typeCode_ = 0;
  int designFlags_ = 0;
  double criterion_ = 0.0001;
  Matrix xVector_;
  Matrix estimates_;
  Matrix quadWork_;
  Matrix quadPoints_;
  Matrix byValues_;
  Matrix recordGradient_;
  Matrix recordHessian_;
  Matrix gradientSum_;
  Matrix hessianSum_;
  Matrix variance_;
  Matrix savedGradient_;
  Matrix savedHessian_;
  Matrix savedEstimates_;
  Matrix step_;
  double logLikelihood_ = 0.0;
  std::int64_t recordsUsed_ = 0;
  double stepScale_ = 1.0;
  std::unique_ptr<Varcoder> grouping_;
  std::vector<std::unique_ptr<StatModel>> groups_;
  std::vector<int> groupResults_;
};

}  // namespace qv
