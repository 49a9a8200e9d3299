#pragma once

#include <memory>
#include <string>
#include <vector>

#include "classicstat/analysis/AnalysisItem.h"
#include "data/store/IndexList.h"
#include "estimation/spec/ModelSpec.h"

namespace qv {

class CEADDatabase;

// An option that is switched on or off and carries a threshold.
struct FlagValue {
  bool on = false;
  double value = 0.0;
};

// The options of an item analysis, with the values of a new specification.
struct AnalysisOptions {
  bool percent = true;
  bool polyserial = true;
  bool adjPolyserial = true;
  bool distractorPercent = true;
  bool distractorPolyserial = true;
  bool adjDistractorPolyserial = true;
  // Set by whoever starts an analysis (the options page or the definition reader).
  bool difResponseFrequencies = false;
  bool mark = true;
  int notReached = 1;   // 0 as omitted, 1 as not presented
  int otherCodes = 0;   // 0 as omitted, 1 as not presented
  bool excludeNonModal = true;
  bool excludeDistractorUnused = true;
  bool pctAsRaw = false;
  FlagValue excludeBelow{true, 3.0};
  FlagValue excludeLowPolyserial{true, 0.2};
  FlagValue collapseOnPDif{true, 0.05};
  FlagValue collapseOnDif{false, 0.1};
  FlagValue excludeDif{true, 0.01};
  bool includeOmits = true;
  bool continuityCorrection = false;
  bool compareToModalGroup = true;
  bool modalDistractors = false;
  bool includeTertiles = false;
  int rawScoreStrata = 5;
  double alpha = 0.05;
  double smdAB = 0.17;
  double smdBC = 0.25;
  double deltaAB = 1.0;
  double deltaBC = 1.5;
};

// One test form: a name and its items in analysis order, which it owns.
class AnalysisForm {
 public:
  AnalysisForm() = default;
  AnalysisForm(AnalysisForm&&) noexcept = default;
  AnalysisForm& operator=(AnalysisForm&&) noexcept = default;

  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& GetName() const { return name_; }
  int GetItemCount() const { return static_cast<int>(items_.size()); }
  AnalysisItem& GetItem(int i) { return *items_[static_cast<std::size_t>(i)]; }
  const AnalysisItem& GetItem(int i) const { return *items_[static_cast<std::size_t>(i)]; }
  // Appends the item, unless an item of the same id is on the form (false, and the item
  // is given back through `item`).
  bool AddItem(std::unique_ptr<AnalysisItem>& item);
  // Before the first item of a greater position; equal positions keep insertion order.
  void InsertItem(std::unique_ptr<AnalysisItem> item, int position);

 private:
  std::string name_ = "forthcoming";
  std::vector<std::unique_ptr<AnalysisItem>> items_;
};

// The forms of a specification, made all at once.
class FormList {
 public:
  void Create(int n);
  void Clear() { forms_.clear(); }
  int GetCount() const { return static_cast<int>(forms_.size()); }
  AnalysisForm& GetForm(int i) { return forms_[static_cast<std::size_t>(i)]; }
  const AnalysisForm& GetForm(int i) const { return forms_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<AnalysisForm> forms_;
};

// A variable named by the specification: its name and its index in the database (-1
// none or not found).
struct NamedVariable {
  std::string name;
  int index = -1;
};

// The parameter block of one item analysis: identification, the analysed database, the
// forms with their items, the population groups for DIF, the design variables and the
// options.
class AnalysisSpec : public RunSpec {
 public:
  // The output channel is `firstChannel` (the first channel of the host's output
  // manager that has a file, 0 without one).
  explicit AnalysisSpec(CEADDatabase* database, std::int16_t firstChannel = 0);
  ~AnalysisSpec() override;

  void SetDatabase(CEADDatabase* database);
  CEADDatabase* GetDatabase() const { return database_; }
  void SetOwnsDatabase(std::unique_ptr<CEADDatabase> database);

  // Identification and source.
  std::string instrumentId;
  std::string adminPeriod;
  std::string creator = "Enter creator";
  std::string description = "Enter Description";
  std::string xmlOutputFile;
  std::string dataFile;
  std::string dataSourceType;
  std::string dataId;
  bool winstepsOutput = false;
  std::string winstepsControlFile;
  std::string winstepsDataFile;
  bool difRequested = true;
  AnalysisOptions options;

  void SetStrataVariable(const std::string& name) { SetNamed(strata_, name); }
  void SetPsuVariable(const std::string& name) { SetNamed(psu_, name); }
  void SetWeightVariable(const std::string& name) { SetNamed(weight_, name); }
  void SetDifStratifier(const std::string& name) { SetNamed(stratifier_, name); }
  void ClearStrataVariable() { strata_ = {}; }
  void ClearPsuVariable() { psu_ = {}; }
  void ClearWeightVariable() { weight_ = {}; }
  void ClearDifStratifier() { stratifier_ = {}; }
  const NamedVariable& GetStrataVariable() const { return strata_; }
  const NamedVariable& GetPsuVariable() const { return psu_; }
  const NamedVariable& GetWeightVariable() const { return weight_; }
  const NamedVariable& GetDifStratifier() const { return stratifier_; }

  // The stored name, or empty when refused (a name already listed, or one the held
  // database lacks).
  std::string AddPopulationGroup(const std::string& name);
  int RemovePopulationGroup(const std::string& name);
  int GetPopulationGroupCount() const { return static_cast<int>(groupNames_.size()); }
  std::string GetPopulationGroupName(int i) const;
  const IndexList& GetPopulationGroupIndexes() const { return groupIndexes_; }
  std::string GetPopulationGroupLabel(int i) const;

  // Binds every name to the database; missing names are appended to `missing`, each
  // followed by a comma (items, then groups, then design variables). True when all
  // were found.
  bool ResolveVariables(std::string& missing);
  void RenumberItems();
  int GetMaxCrCodeCount(int form) const;
  std::string GetAdminId() const { return instrumentId + "::" + adminPeriod; }

  FormList& Forms() { return forms_; }
  const FormList& Forms() const { return forms_; }

  // A model specification on the database with this analysis's design variables.
  std::unique_ptr<ModelSpec> MakeModelSpec() const;

 private:
  void SetNamed(NamedVariable& v, const std::string& name);
  int Find(const std::string& name) const;

  CEADDatabase* database_ = nullptr;
  std::unique_ptr<CEADDatabase> ownedDatabase_;
  NamedVariable strata_;
  NamedVariable psu_;
  NamedVariable weight_;
  NamedVariable stratifier_;
  std::vector<std::string> groupNames_;
  IndexList groupIndexes_;
  FormList forms_;
};

}  // namespace qv
