#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/SimulationSpec.h"
#include "estimation/run/BaseModel.h"
#include "numerics/Table.h"

namespace qv {

class DictNode;
class OutputChannel;

// The simulation loop: one queued procedure that imports every file of its list in turn
// and runs the simulation's procedures on it, appending one line per file to the ".out"
// file: the path right-aligned in 80 characters and a blank, then for each procedure in
// order its estimates and standard errors ("%12.6f " each), or as many missing marks
// (99999.9999) when it could not run on that file. A file that cannot be imported gives
// its line of marks too, so every line has a line of the list and every procedure its
// columns.
//
// Each file gets fresh procedures, rebuilt from the patterns the user specified and bound
// to the file's dataset by the names of their variables: a procedure that failed on one
// file (and so keeps an abort status) or lost a variable on it starts clean on the next.
// A procedure that cannot run before any run told how many parameters it has waits for
// the first run that does; the lines waiting on it are written then, in list order.
//
// The loop runs on the scheduler's worker thread and reports only through its status
// block ("File k of n: path", then what happened); a cancel is acted on between files and
// between procedures, and leaves the ".out" complete for the files done. The ".out" is
// emptied and checked before the first file; a write that fails ends the run as failed.
class SimLoopModel : public qvBaseModel {
 public:
  // What a procedure did with one file.
  enum class Outcome {
    kEstimates,         // its estimates were written
    kFailed,            // it ran and failed, or could not be built: marks written
    kMissingVariables,  // the dataset lacks one of its variables: marks written
    kNotImported,       // the file was not imported: marks written
  };
  struct FileOutcome {
    std::string path;
    bool imported = false;
    std::vector<Outcome> procedures;
  };

  explicit SimLoopModel(std::unique_ptr<SimulationSpec> spec);
  ~SimLoopModel() override;

  std::int16_t Run() override;
  bool GetReady() const override { return spec_->GetReady() != 0; }
  void ClearReady() override { spec_->ClearReady(); }
  bool HasResults() const override { return true; }
  std::string GetTitle() const override;
  std::string GetShortName() const override;
  RunSpec* GetSpec() override { return spec_.get(); }
  SimulationSpec& GetSimulationSpec() { return *spec_; }
  // Row 0 (kind 1) "Description of simulation output file", then the estimates table of
  // each procedure's last run with results, in procedure order: the names of the
  // columns of the ".out".
  Table& GetResultTable() override;
  OutputChannel* GetOutputChannel() override { return channel_; }
  void SetOutputChannel(OutputChannel* channel) override { channel_ = channel; }
  void BeginRun() override {}

  // The files of the last run, in list order, as far as it went.
  const std::vector<FileOutcome>& GetOutcomes() const { return outcomes_; }

  // "%80s ": the path right-aligned in 80 characters, a longer one whole, then a blank.
  static std::string FormatPath(std::string_view path);
  // `fields` missing marks ("%12.6f " of 99999.9999).
  static std::string MissingMarks(int fields);

 private:
  class OutFile;

  bool ImportFile(const std::string& path, bool spss);
  bool ReadTextFile(const std::string& path);
  bool LoadDatabase(const std::filesystem::path& dictionary);
  bool UpdateDictionary(const std::string& path);
  // Looks the entry's WEIGHT up in the current database.
  void FindWeight(const DictNode& entry);
  // Runs procedure p on the current database: its segment of the line and its outcome.
  Outcome RunProcedure(std::size_t p, std::string& segment);
  bool Cancelled() const { return GetAbortCode() != 0; }

  std::unique_ptr<SimulationSpec> spec_;
  OutputChannel* channel_ = nullptr;
  std::vector<FileOutcome> outcomes_;
  // Per procedure: its estimates table from its last run with results.
  std::vector<std::unique_ptr<Table>> lastTables_;
  // The current entry named a weight the file lacks.
  bool weightMissing_ = false;
  Table description_{100, 50};
};

}  // namespace qv
