#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class ArchiveReader;
class ArchiveWriter;

// One procedure option carried by a model specification: a real, an integer (or a
// choice among labels), a text or a yes/no flag, each with its bounds where it has
// them. Values outside the bounds are clamped, never refused.
class ModelOption {
 public:
  enum Kind : std::int32_t { kReal = 0, kInteger = 1, kText = 2, kYesNo = 3 };

  // Kind text with no text and no labels; integer bounds the full int range and real
  // bounds -DBL_MAX .. DBL_MAX.
  ModelOption();
  virtual ~ModelOption() = default;
  ModelOption(const ModelOption&) = default;
  ModelOption& operator=(const ModelOption&) = default;

  void SetReal(double value);
  void SetInt(int value);
  void SetText(std::string_view text);
  void SetBool(bool flag);
  void SetRealRange(double minimum, double maximum);
  void SetIntRange(int minimum, int maximum);
  // Integer bounds 0 .. n - 1, kind integer, the labels copied, then the value clamped.
  void SetChoices(const std::vector<std::string>& labels);

  int GetKind() const { return kind_; }
  void GetRealRange(double& minimum, double& maximum) const;
  void GetIntRange(int& minimum, int& maximum) const;
  // True with the labels when the option is an integer with labels.
  bool GetChoices(std::vector<std::string>& labels, int& count) const;
  bool HasChoices() const { return kind_ == kInteger && !labels_.empty(); }

  bool GetBool() const;
  int GetInt() const;
  double GetReal() const;
  std::string GetText() const;

  // The saved form of the option (after its description): the kind, then by kind the
  // bounds and value, the text ended by a line feed, or the flag.
  void Store(ArchiveWriter& out) const;
  void Load(ArchiveReader& in);

 private:
  void Clamp();

  std::vector<std::string> labels_;
  double realValue_ = 0.0;
  double realMin_;
  double realMax_;
  std::int32_t intValue_ = 0;
  std::int32_t intMin_;
  std::int32_t intMax_;
  std::string text_;
  bool flag_ = false;
  std::int32_t kind_ = kText;
};

}  // namespace qv
