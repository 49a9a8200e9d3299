#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/database/RunMarkingSpec.h"
#include "data/items/Quadrecord.h"
#include "data/items/Subtest.h"
#include "data/store/BitVector.h"
#include "data/store/IndexList.h"
#include "data/store/Variable.h"
#include "estimation/spec/ModelOption.h"

namespace qv {

class ArchiveReader;
class ArchiveWriter;
class CEADDatabase;

// What a run scheduler needs of any specification: its output channel and whether the
// user (or the batch processor) has confirmed it.
class RunSpec {
 public:
  RunSpec() = default;
  virtual ~RunSpec() = default;
  virtual int GetReady() const { return Ready; }
  virtual void ClearReady() { Ready = 0; }

  std::int16_t OutputChannelNumber = 0;
  std::int32_t Ready = 0;
};

// Reporting-scale helpers of the latent-ability procedures.
inline double RescaleValue(double x, double scale, double location) { return x * scale + location; }
inline double RescaleStdErr(double x, double scale) { return x * scale; }
inline double IdentityScaleValue(double x, double, double) { return x; }
inline double IdentityScaleTableValue(double x, double, double) { return x; }

// Everything a procedure run needs besides the data: the procedure's type code, the
// variables by role, design and replication settings, subtest settings and quadrature
// grids, optimisation settings, names and title, trace settings, the procedure's own
// options, and the record marks the database computes for the run.
//
// Variable references are indexes into the bound database; writing the specification
// also records them by name so that a specification read back can be bound to another
// database. Fields that the procedures and dialogs read and write directly are public.
// The test and subtest a run reports on (its first quadrature record), by name, with their
// reporting scale: empty names without a record or a database, scale 1 and location 0
// without a record.
struct SubtestLabel {
  std::string test;
  std::string subtest;
  double scale = 1.0;
  double location = 0.0;
};

class ModelSpec : public RunSpec, public RunMarkingSpec {
 public:
  static constexpr std::size_t kLongNameSize = 128;
  static constexpr std::size_t kShortNameSize = 32;
  static constexpr std::size_t kTracePathSize = 2048;
  static constexpr int kNameCountSlots = 16;
  // Bits of DesignFlags: which design variables the run reads into its record rows. They
  // are the bits of a variable's design role, named here for the specification.
  static constexpr std::uint8_t kDesignWeight = design_flags::kWeight;
  static constexpr std::uint8_t kDesignStrata = design_flags::kStrata;
  static constexpr std::uint8_t kDesignCluster = design_flags::kCluster;

  explicit ModelSpec(CEADDatabase* database);
  ModelSpec(const ModelSpec& other);
  ModelSpec& operator=(const ModelSpec&) = delete;
  ~ModelSpec() override;

  // Copies every setting of the other specification except its output channel, ready
  // flag, remembered names, output settings and copied flag. Lists are replaced, never
  // appended to, so copying into a used specification gives the same result as into a
  // fresh one.
  ModelSpec* CopyFrom(const ModelSpec& other);

  // --- Design -----------------------------------------------------------------------
  // Whether the run is weighted. The gathering, the marking and the report all go by the
  // named weight variable, whatever DesignFlags says, so a named weight is what weights
  // the sums.
  bool HasWeight() const noexcept { return WeightVariable >= 0; }

  // --- Record marks -----------------------------------------------------------------
  BitVector& GetValidMarks() { return ValidMarks; }
  BitVector& GetFilterMarks() { return FilterMarks; }
  bool HasMarks() const { return ValidMarks.GetSize() != 0; }
  bool HasFilterMarks() const { return FilterMarks.GetSize() != 0; }
  // Adds a one-byte variable and stores each record's valid mark in it; the new index,
  // or the database's negative error.
  int CreateSampleIndicator(std::string_view name, std::string_view label);
  // The index of the likelihood-weighted mean variable of the database's current slot
  // for the first latent dimension, or -1.
  int FindLatentVariable() const;
  // Whether a start value is given for each of the first n parameters (n > 0): the
  // procedures then start from them instead of their own start.
  bool GivesEveryStartValue(int n) const;

  // --- Names and binding -----------------------------------------------------------
  void RememberVariableNames();
  bool ResolveVariableNames();
  bool SetDataset(CEADDatabase* database);
  CEADDatabase* GetDatabase() const { return Database; }

  // --- Subtests and quadrature -----------------------------------------------------
  int AddSubtestSettings(const CSubtest& subtest);
  void RemoveSubtestSettings(int testId, int subtestId);
  CSubtestSettings* FindSubtestSettings(int testId, int subtestId);
  CSubtestSettings* GetOrAddSubtestSettings(int testId, int subtestId);
  void GetSubtestScale(int testId, int subtestId, double& scale, double& location) const;
  SubtestLabel FirstSubtest() const;
  void BuildQuadrecords();
  int GetQuadPoints(int i) const;
  int GetQuadPointCount(int i) const { return GetQuadPoints(i); }
  double GetQuadMin(int i) const;
  double GetQuadRange(int i) const;
  int GetQuadTestId(int i) const;
  int GetQuadSubtestId(int i) const;
  void SetQuadPoints(int i, int n);
  void SetQuadMin(int i, double x);
  void SetQuadRange(int i, double x);

  // --- Other settings --------------------------------------------------------------
  double GetConvergence() const { return Convergence; }
  void SetOutputFormat(int code) { OutputFormat = code; }
  int GetOutputFormat() const { return OutputFormat; }
  void SetCopied(bool flag) { Copied = flag ? 1 : 0; }
  bool IsCopied() const { return Copied != 0; }
  // The two names as text (up to their NUL).
  std::string GetLongName() const;
  std::string GetShortName() const;
  // Stores a name cut to fit its field with its NUL.
  void SetLongName(std::string_view name);
  void SetShortName(std::string_view name);
  std::string GetTracePath() const;
  void SetTracePath(std::string_view path);

  // --- Options ---------------------------------------------------------------------
  void SetOptionCount(int n);
  void SetRealOption(int i, double value, std::string_view description, double minimum,
                     double maximum);
  void SetIntOption(int i, int value, std::string_view description, int minimum, int maximum);
  void SetTextOption(int i, std::string_view text, std::string_view description);
  void SetYesNoOption(int i, bool flag, std::string_view description);
  void SetOptionChoices(int i, const std::vector<std::string>& labels);
  bool GetOptionChoices(int i, std::vector<std::string>& labels, int& count) const;
  int GetOptionCount() const { return static_cast<int>(Options.size()); }
  std::vector<std::string>& GetOptionDescriptions() { return OptionDescriptions; }
  std::vector<ModelOption>& GetOptions() { return Options; }
  // Option i; throws std::out_of_range for an index outside the options.
  ModelOption& GetOption(int i);
  const ModelOption& GetOption(int i) const;
  void CopyOptions(const ModelSpec& other);
  int ExtendOptions(int extra);
  void WriteOptions(ArchiveWriter& out) const;
  void ReadOptions(ArchiveReader& in);

  // --- Persistence -------------------------------------------------------------------
  // One specification in its saved form (current version); returns 0.
  int Write(ArchiveWriter& out);
  // One specification: 0 when every remembered name was found in the bound database,
  // -1 when one was not or the version tag is unknown (nothing more is read then).
  // Throws ArchiveError for a body that is cut short or holds impossible counts.
  int Read(ArchiveReader& in);
  static std::string_view GetVersionTag();
  static std::string_view GetOldVersionTag();

  // --- RunMarkingSpec ------------------------------------------------------------------
  const IndexList& MarkingModelVariables() const override { return ModelVariables; }
  const IndexList& MarkingByVariables() const override { return ByVariables; }
  const IndexList& MarkingReplicateWeights() const override { return ReplicateWeights; }
  int MarkingStrataVariable() const override { return StrataVariable; }
  int MarkingClusterVariable() const override { return ClusterVariable; }
  int MarkingWeightVariable() const override { return WeightVariable; }
  bool MarkingNoConstant() const override { return NoConstant != 0; }
  int MarkingTooFewCasesAction() const override { return TooFewCasesAction; }
  int MarkingQuadrecordCount() const override { return static_cast<int>(Quadrecords.size()); }
  const CQuadrecord& MarkingQuadrecord(int i) const override {
    return Quadrecords.at(static_cast<std::size_t>(i));
  }
  BitVector& MarkingValidMarks() override { return ValidMarks; }
  BitVector& MarkingFilterMarks() override { return FilterMarks; }
  void MarkingSetSelectionText(std::string_view text) override { SelectionText.assign(text); }

  // --- Fields --------------------------------------------------------------------------
  CEADDatabase* Database = nullptr;
  BitVector ValidMarks;
  BitVector FilterMarks;
  int LoadState = 0;
  double FayFactor = 0.0;
  int ReplicationMethod = 0;
  std::int16_t TypeCode = 0;
  std::int16_t ParameterCount = 1;
  int DerivativeTrace = 0;
  int EstimateTrace = 0;
  int IterationTrace = 0;
  int StepTrace = 0;
  std::array<char, kTracePathSize> TracePath{};
  int DiagnosticLog = 0;
  std::int16_t TraceMode = 0;
  std::uint8_t DesignFlags = 0;  // kDesignWeight | kDesignStrata | kDesignCluster
  double Convergence = 0.0001;
  int MaxIterations = 50;
  int ReservedInt = 0;
  int TermCount = 0;
  IndexList ModelVariables;
  IndexList ByVariables;
  IndexList ReplicateWeights;
  std::vector<CQuadrecord> Quadrecords;
  int StrataVariable = -1;
  int ClusterVariable = -1;
  int WeightVariable = -1;
  int DependentCount = 0;
  int NoConstant = 0;
  double ReservedReal = 0.0;
  int MethodCode = 1;
  std::array<char, kLongNameSize> LongName{};
  std::array<char, kShortNameSize> ShortName{};
  std::vector<double> StartValues;
  std::vector<std::int32_t> StartValueGiven;
  std::string SelectionText;
  std::vector<double> CutPoints;
  std::vector<CSubtestSettings> SubtestSettings;
  double BatchScale = 0.0;
  double BatchLocation = 1.0;
  std::int16_t TooFewCasesAction = 0;
  std::uint8_t SkipVariance = 0;
  std::string RunTitle;
  std::array<std::int32_t, kNameCountSlots> NameCounts{};
  int OutputFormat = 0;
  std::vector<std::string> VariableNames;
  std::vector<std::string> SubtestNames;
  std::string OutputFileName;
  int OutputOpenMode = 0;
  std::uint8_t Copied = 0;
  std::vector<std::string> OptionDescriptions;
  std::vector<ModelOption> Options;

 private:
  void ReadBody(ArchiveReader& in);
  void ReAddOption(int i, const ModelOption& source, const std::string& description);
};

}  // namespace qv
