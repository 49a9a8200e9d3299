#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "estimation/spec/ModelSpec.h"

namespace qv {

class CEADDatabase;
class CMetadata;
class CSequenceList;
class ParseLog;
class qvBaseModel;

// What a simulation loop runs: the procedures, in order, over every file of a file list,
// and where it writes their estimates. The procedures' specifications are the patterns
// the loop binds to each file's dataset by the names of their variables.
//
// The database is the one the procedures were specified on (the document's, not owned)
// until the loop brings its own; a database the loop made is owned, and deleted when the
// next one replaces it and with the specification.
class SimulationSpec : public RunSpec {
 public:
  // How each listed file is used.
  enum UpdateMode : int {
    kUpdateBoth = 0,      // each file gives a new dataset
    kUpdateMetadata = 1,  // each file is a dictionary that updates the database's metadata
  };

  explicit SimulationSpec(CEADDatabase* database);
  ~SimulationSpec() override;
  SimulationSpec(const SimulationSpec&) = delete;
  SimulationSpec& operator=(const SimulationSpec&) = delete;

  // --- Procedures ----------------------------------------------------------------------
  // Appends a procedure; the specification owns it from here. Null is refused.
  void AddProcedure(std::unique_ptr<qvBaseModel> procedure);
  const std::vector<std::unique_ptr<qvBaseModel>>& GetProcedures() const { return procedures_; }

  // --- Database ------------------------------------------------------------------------
  CEADDatabase* GetDatabase() const { return database_; }
  bool OwnsDatabase() const { return owned_ != nullptr; }
  // A database the loop made becomes the specification's own; one it owned before goes.
  void AdoptDatabase(std::unique_ptr<CEADDatabase> database);
  // Forgets the database: an owned one is deleted, a borrowed one left alone.
  void ForgetDatabase();

  // --- File list -----------------------------------------------------------------------
  void SetFileList(std::unique_ptr<CSequenceList> list);
  // Parses the file list at InputPath (relative names resolve against its folder; WEIGHT
  // names must be variables of `dataset`). True, with the list kept, when the parse left
  // no message; false with the messages in `log` (a file that does not open gives its
  // own message), the list as it was.
  bool LoadFileList(const CMetadata* dataset, std::unique_ptr<ParseLog>& log);
  const CSequenceList* GetFileList() const { return fileList_.get(); }

  std::filesystem::path InputPath;
  std::filesystem::path OutputPath;
  int Mode = kUpdateBoth;
  // The index of the current entry's WEIGHT variable in the current database, -1 when
  // the entry names none or the dataset lacks it.
  int WeightVariable = -1;

 private:
  std::vector<std::unique_ptr<qvBaseModel>> procedures_;
  CEADDatabase* database_ = nullptr;
  std::unique_ptr<CEADDatabase> owned_;
  std::unique_ptr<CSequenceList> fileList_;
};

}  // namespace qv
