#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/items/Quadrecord.h"
#include "data/store/IndexList.h"
#include "estimation/spec/ModelSpec.h"
#include "latentcal/model/IRTItemSpec.h"
#include "latentcal/model/IRTPriorDefaults.h"
#include "latentcal/model/PopulationGroups.h"
#include "latentcal/model/SpecHistory.h"

namespace qv {

class ArchiveReader;
class ArchiveWriter;
class CEADDatabase;

// A warning raised while a saved specification was read.
struct SpecWarning {
  std::string text;
  int code = 0;
  int severity = 0;
};

// The whole description of one calibration: the items with their models, codes and
// priors, the estimation settings, the population structure and design variables, the
// default prior scheme, title, history and the warnings of the last read. The sheet
// edits it before the run is queued; the engine reads it on the worker thread.
//
// Saved as the ".iam" file: a 20-byte version tag, the settings, and in a fixed order
// the population groups, the default scheme, the quadrature record, the variable names,
// the items and the history (Write). Read takes the current tag and the six older ones.
class IRTTestSpec : public RunSpec {
 public:
  static constexpr int kTagBytes = 20;
  static constexpr int kCurrentVersion = 7;

  // Defaults, the built-in scheme, the design variables of the database, the output
  // channel given and the database's source path as the current entry's data path.
  explicit IRTTestSpec(CEADDatabase* database, int outputChannel = 0);
  ~IRTTestSpec() override;
  IRTTestSpec(const IRTTestSpec&) = delete;
  IRTTestSpec& operator=(const IRTTestSpec&) = delete;

  void BindDesignVariables(CEADDatabase* database);
  void Reset();
  void SetRasch();

  // ---- items
  // Gives the item the specification's codes, options and scale, counts its categories
  // and picks its model and priors: the list position, or -1 (nothing added) for an
  // item with fewer than 2 categories.
  int AddItem(std::unique_ptr<IRTItemSpec> item, bool normal);
  IRTItemSpec* FindItem(const std::string& name) const;
  bool RemoveItem(IRTItemSpec* item);
  IRTItemList& GetItems() { return items_; }
  const IRTItemList& GetItems() const { return items_; }
  int GetItemCount() const { return items_.GetCount(); }

  // ---- population and design variables
  int AddPopulationVariable(int index);
  int FindPopulationVariable(int index) const;
  void RemovePopulationVariable(int index);
  const IndexList& GetPopulationVariables() const { return populationVariables_; }
  void SetStrataVariable(int index) { strataVariable_ = index; }
  void SetClusterVariable(int index) { clusterVariable_ = index; }
  void SetWeightVariable(int index) { weightVariable_ = index; }
  void SetStrataVariable(const std::string& name);
  void SetClusterVariable(const std::string& name);
  void SetWeightVariable(const std::string& name);
  int GetStrataVariable() const { return strataVariable_; }
  int GetClusterVariable() const { return clusterVariable_; }
  int GetWeightVariable() const { return weightVariable_; }
  PopulationGroups* GetGroups();
  PopulationGroups* PeekGroups() const { return groups_.get(); }
  void DeleteGroups() { groups_.reset(); }

  // ---- quadrature
  CQuadrecord& GetQuadrature() { return quadrature_; }
  int GetQuadPointCount() const { return quadrature_.GetPoints(); }
  const std::vector<double>& GetQuadPoints();
  // The point values afresh from the quadrature record (a run starts with them).
  const std::vector<double>& ComputeQuadPoints();
  // Moves point k of the run (the regression structure's empirical residual rescales
  // the points of the whole run).
  void SetQuadPoint(int k, double x) { quadPoints_.at(static_cast<std::size_t>(k)) = x; }

  // ---- counting and binding
  int CountFreeParameters(int base);
  int BindDatabase(CEADDatabase* database);
  CEADDatabase* GetDatabase() const { return database_; }
  void BuildVariableNameList();
  bool ResolveVariableNames(bool stopAtFirstMissing);
  const std::vector<std::string>& GetVariableNames() const { return variableNames_; }

  // ---- file, history, warnings
  // Writes the current version; 0.
  int Write(ArchiveWriter& out);
  // Reads any of the seven versions: the number of warnings, or -1 for a tag that is
  // none of them (nothing read or changed) or a file that ends early or holds counts it
  // cannot (the specification is reset then).
  int Read(ArchiveReader& in);
  // The file forms of the two: Read's result, with the message to show when it is -1.
  int ReadFile(const std::filesystem::path& path, std::string& message);
  bool WriteFile(const std::filesystem::path& path);
  void SetFilePath(const std::filesystem::path& path);
  const std::filesystem::path& GetFilePath() const { return filePath_; }
  SpecHistoryList& GetHistory() { return history_; }
  SpecHistorySnapshot& GetCurrentEntry() { return currentEntry_; }
  void AddWarning(const std::string& text, int code, int severity);
  const std::vector<SpecWarning>& GetWarnings() const { return warnings_; }
  int GetWarningCount() const { return static_cast<int>(warnings_.size()); }
  void ClearWarnings() { warnings_.clear(); }

  // ---- run state
  void ReleaseRunState();

  IRTPriorDefaults& GetPriorDefaults() { return priorDefaults_; }

  // ---- settings (the names of the fields of the specification)
  std::string title;
  double scale = 1.7;
  int notPresentedCode = 9;
  int notReachedCode = 9;
  int omittedCode = 8;
  int responseOptions = 4;
  int omittedTreatment = 0;
  double likelihoodCriterion = 0.0001;
  double changeCriterion = 0.0001;
  int maxIterations = 200;
  std::uint8_t validCasesOnly = 1;
  std::uint8_t updateLocationPriors = 0;
  std::uint8_t updateSlopePriors = 0;
  int seMethod = 4;
  std::uint8_t calculateDiagnostics = 1;
  double conditionTrimming = 0.000001;
  std::uint8_t useStartValuesForPopulation = 0;
  std::uint8_t setQuadPointsPerGroup = 0;
  int quadPointsPerGroup = 0;
  int populationType = 0;
  int populationDistribution = 0;
  std::uint8_t noConstant = 0;
  std::uint8_t raschEstimates = 0;
  std::uint8_t raschModel = 0;
  int freeParameterCount = 0;
  double lastLikelihoodChange = 99999.9;
  std::uint8_t headerFlag = 1;

  // The five special-code settings the model page edits as one group.
  void SetSpecialCodes(int notPresented, int omitted, int notReached, double d, int options);

 private:
  int ReadBody(ArchiveReader& in, int version);
  void ResetSettings();

  IndexList populationVariables_;
  int strataVariable_ = -1;
  int clusterVariable_ = -1;
  int weightVariable_ = -1;
  CEADDatabase* database_;
  IRTItemList items_;
  IRTPriorDefaults priorDefaults_;
  std::unique_ptr<PopulationGroups> groups_;
  CQuadrecord quadrature_;
  std::vector<double> quadPoints_;
  std::vector<std::string> variableNames_;
  std::filesystem::path filePath_;
  SpecHistorySnapshot currentEntry_;
  SpecHistoryList history_;
  std::vector<SpecWarning> warnings_;
};

}  // namespace qv
