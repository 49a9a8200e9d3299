#pragma once

#include <cstdint>
#include <string>

namespace qv {

// What a procedure's parameter sheet shows and requires: which lists appear, how many
// entries they take and need, whether they take variables or tests and subtests, which
// optional controls appear, and the captions that replace the sheet's own. A procedure
// fills it; the sheet reads it.
class ParamInputSpec {
 public:
  // Bits of a list word (independent, dependent, By and replicate lists).
  static constexpr std::uint32_t kListShown = 0x001;
  static constexpr std::uint32_t kListSeveral = 0x004;
  static constexpr std::uint32_t kListTestsAndSubtests = 0x010;
  static constexpr std::uint32_t kListSubtests = 0x020;
  static constexpr std::uint32_t kListOneRequired = 0x080;
  static constexpr std::uint32_t kListTwoRequired = 0x100;
  // Bits of the design word.
  static constexpr std::uint32_t kDesignShown = 0x01;
  static constexpr std::uint32_t kDesignRequired = 0x80;
  // Kind filters handed to a list for what may be dropped on it.
  static constexpr int kFilterVariables = 15;
  static constexpr int kFilterSubtests = 32;
  static constexpr int kFilterTestsAndSubtests = 48;

  ParamInputSpec() = default;
  virtual ~ParamInputSpec() = default;

  // The number of entries a list word requires: 2, 1 or 0.
  static int RequiredEntries(std::uint32_t listWord);
  // The kind filter of a list word.
  static int KindFilter(std::uint32_t listWord);
  // Whether the sheet adds its Advanced Parameters page.
  bool NeedsAdvancedPage() const;
  // Whether the weight list must be filled.
  bool WeightRequired() const;

  std::uint32_t IndependentList = 0;
  std::uint32_t DependentList = 0;
  std::uint32_t DesignLists = 0;
  std::uint32_t ConstantOption = 0;
  std::uint32_t CutScores = 0;
  std::uint32_t OptimizationSettings = 0;
  std::uint32_t StartValuesButton = 0;
  std::uint32_t ByList = 0;
  std::uint32_t ReplicateList = 0;
  std::uint32_t TooFewCasesChoice = 0;
  std::string IndependentCaption;
  std::string DependentCaption;
  std::string CutScoresCaption;
  std::string ByCaption;
};

}  // namespace qv
