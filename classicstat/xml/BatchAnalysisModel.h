#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "estimation/run/BaseModel.h"
#include "estimation/spec/ModelSpec.h"
#include "numerics/Table.h"

namespace qv {

// What a batch procedure was made for, and for a run of analyses the definition files.
class BatchRunSpec : public RunSpec {
 public:
  enum Action : int { kNone = 0, kDefine = 1, kEdit = 2, kValidate = 3, kRunFromFile = 4 };

  void SetAction(int action) { action_ = action; }
  int GetAction() const { return action_; }
  // Appends a definition file and counts it.
  void AddFile(std::string path) { files_.push_back(std::move(path)); }
  const std::vector<std::string>& GetFileList() const { return files_; }
  int GetFileCount() const { return static_cast<int>(files_.size()); }
  void SetOutputChannel(std::int16_t channel) { OutputChannelNumber = channel; }

 private:
  int action_ = kNone;
  std::vector<std::string> files_;
};

// The procedure of the "Production" commands. For a run of analyses from files it runs
// one complete item analysis per definition file, in list order, writes each
// definition's XML results (and its Winsteps files when it asks for them), and gives
// each file one row of a status table; for the other actions it reports what was done.
//
// Each analysis runs with a status block of its own whose messages the batch shows as its
// own, and a cancel of the batch reaches the running analysis and ends the batch. An
// analysis that fails ends only its own row: the next definition runs as if it had not.
// A row says "Succeeded" only when the analysis ran and every file it was to write was
// written in full; relative output paths are taken against the definition's folder.
class BatchAnalysisModel : public qvBaseModel {
 public:
  // `firstChannel`: the number of the host's first output channel that has a file.
  explicit BatchAnalysisModel(std::unique_ptr<BatchRunSpec> spec, RunStatusBlock* status = nullptr,
                              std::int16_t firstChannel = 0);
  ~BatchAnalysisModel() override;

  std::int16_t Run() override;
  bool GetReady() const override { return spec_->GetReady() != 0; }
  void ClearReady() override { spec_->ClearReady(); }
  bool HasResults() const override { return true; }
  std::string GetTitle() const override;
  std::string GetShortName() const override;
  RunSpec* GetSpec() override { return spec_.get(); }
  BatchRunSpec& GetBatchSpec() { return *spec_; }
  Table& GetResultTable() override;
  void WriteEstimates(std::ostream&) override {}
  void WriteMissingEstimates(std::ostream&) override {}
  OutputChannel* GetOutputChannel() override { return channel_; }
  void SetOutputChannel(OutputChannel* channel) override { channel_ = channel; }
  void BeginRun() override {}

 private:
  // Reads, runs and writes out one definition into row `row`; false when the batch was
  // cancelled.
  bool RunDefinition(const std::string& name, int row);

  std::unique_ptr<BatchRunSpec> spec_;
  Table status_;
  OutputChannel* channel_ = nullptr;
};

}  // namespace qv
