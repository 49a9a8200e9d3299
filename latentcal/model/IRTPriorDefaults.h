#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "latentcal/model/IRTPriorSpec.h"

namespace qv {

// A default prior of one parameter of a response model: the prior to copy into a new
// item and the rule that gives its start value.
class IRTPriorSpecDefault : public IRTPriorSpec {
 public:
  static constexpr int kRuleConstant = 0;     // the default's own value
  static constexpr int kRuleOneOverK = 1;     // 1/k, or 0 when k is 0
  static constexpr int kRuleInverseNormal = 2;  // from the proportion of right answers

  // Value, mean, variance, distribution, fixed flag, start flag and rule in that order,
  // then a rebuild.
  void Configure(double value, double mean, double variance, int distribution, bool fixed, bool startOnly,
                 int rule);
  void SetRule(int rule) { startRule_ = rule; }
  int GetRule() const { return startRule_; }
  void SetAllowedRules(std::vector<int> rules) { allowedRules_ = std::move(rules); }
  const std::vector<int>& GetAllowedRules() const { return allowedRules_; }
  int GetAllowedRule(int i) const { return allowedRules_.at(static_cast<std::size_t>(i)); }

  void CopyFrom(const IRTPriorSpecDefault& other);

  // int32 rule, int32 number of allowed rules, those rules, then the prior record.
  void Write(ArchiveWriter& out) const;
  void Read(ArchiveReader& in);

 private:
  int startRule_ = kRuleConstant;
  std::vector<int> allowedRules_;
};

// A scheme of default priors: one list per response model, in the order three-parameter
// logistic, three-parameter normal, partial credit, graded normal, graded logistic.
class IRTPriorDefaults {
 public:
  enum List : int { k3PL = 0, k3PN = 1, kPCL = 2, kGRN = 3, kGRL = 4 };
  static constexpr int kListCount = 5;

  // The built-in scheme, unnamed.
  IRTPriorDefaults();
  IRTPriorDefaults(const IRTPriorDefaults&) = delete;
  IRTPriorDefaults& operator=(const IRTPriorDefaults&) = delete;

  void BuildBuiltIn();
  void SetRaschDefaults();

  void SetName(std::string name) { schemeName_ = std::move(name); }
  const std::string& GetName() const { return schemeName_; }

  int GetEntryCount(int list) const;
  IRTPriorSpecDefault& Entry(int list, int i);
  const IRTPriorSpecDefault& Entry(int list, int i) const;

  // Name and every entry; both schemes hold the built-in list lengths.
  void CopyFrom(const IRTPriorDefaults& other);

  // Text name, then the five lists (int32 count, then each record). Reading takes each
  // list's count as it comes and loads one record into each entry already held, so a
  // scheme is read into one with the built-in list lengths.
  void Write(ArchiveWriter& out) const;
  void Read(ArchiveReader& in);
  // The same for the first four lists only (the graded logistic list keeps its entries).
  void ReadFourLists(ArchiveReader& in);

 private:
  void ReadList(ArchiveReader& in, int list);
  std::string schemeName_;
  std::array<std::vector<std::unique_ptr<IRTPriorSpecDefault>>, kListCount> lists_;
};

// The named schemes kept in the prior schemes file of the user's data folder.
//
// The file: int32 number of schemes, then each scheme's record. It is replaced in one
// step (a new file beside it renamed over it), so a failed write never loses the
// schemes already saved.
class PriorSchemesFile {
 public:
  // The file in the given folder.
  explicit PriorSchemesFile(std::filesystem::path folder);
  // The file of the user's data folder (its "qv" folder); nothing when there is none.
  static std::optional<PriorSchemesFile> InUserDataFolder();

  const std::filesystem::path& GetPath() const { return path_; }

  // The schemes of the file, in order; false (and no schemes) when it cannot be opened
  // or read.
  bool Load(std::vector<std::unique_ptr<IRTPriorDefaults>>& schemes) const;
  // Writes the schemes; false when the file cannot be written (the old one stays).
  bool Save(const std::vector<std::unique_ptr<IRTPriorDefaults>>& schemes) const;
  // Appends a copy of the scheme under the name; refuses an empty name or one that
  // equals a saved scheme's without regard to case, with the message to show. Empty
  // message on success.
  std::string SaveAs(std::vector<std::unique_ptr<IRTPriorDefaults>>& schemes, const IRTPriorDefaults& scheme,
                     const std::string& name) const;
  // Removes scheme i and rewrites the file; the file error message, or empty.
  std::string Delete(std::vector<std::unique_ptr<IRTPriorDefaults>>& schemes, int i) const;

 private:
  std::filesystem::path path_;
};

}  // namespace qv
