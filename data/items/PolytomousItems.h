#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "data/items/Item.h"

namespace qv {

// Items with m ordered steps and m + 1 response categories 0 .. m.
//
// Step parameters d_1 .. d_10 (IPD1 .. IPD10) hold -99 when unset; m, the number in use,
// is at most 10. The dictionary's IPDk raises m to k, so steps may arrive in any order
// and the highest k given decides m.
//
// Likelihood of a response from the table: the omitted code counts as category 0, a
// response that is no category gives 1. The derivatives make no test for the omitted
// code: they are 0 for every response outside 0 .. m.

// Partial credit logistic item (class code 103): with z_v = D a (theta - b + d_v),
//   P(k | theta) = exp(z_1 + ... + z_k) / sum over j of exp(z_1 + ... + z_j),
// category 0 having the empty sum.
class itempcl : public item {
 public:
  static constexpr int kMaxSteps = 10;
  static const RuntimeClass kRuntimeClass;

  // As created by class name: a = b = -99, no steps (one category), omitted code 8,
  // D 1.7.
  itempcl();
  // The first `steps` values of `ipd` become d_1 .. d_m (the rest stay -99); m is held
  // to 0 .. 10, and an array shorter than m leaves the steps it lacks unset.
  itempcl(float ipa, float ipb, std::span<const float> ipd, int steps, int omittedCode, float scale);
  itempcl(const itempcl& other);
  itempcl& operator=(const itempcl&) = delete;
  ~itempcl() override = default;

  const RuntimeClass& GetRuntimeClass() const override;
  // Model part: ipa, ipb (float), m (int16), scale (float), d_1 .. d_m (float). Loading
  // refuses m outside 0 .. 10 and a category count other than m + 1.
  void Serialize(ArchiveWriter& out) const override;
  void Serialize(ArchiveReader& in) override;
  // SCALE, IPA, IPB, IPD1 .. IPD10, else the base.
  bool SetParameter(const AttributeValue& token) override;
  double Probability(int k, float theta) const override;
  double TableLikelihood(int r, int i) const override;
  double GetA() const override { return ipa_; }
  double GetB() const override { return ipb_; }
  double GetC() const override { return 0.0; }
  std::string Describe() const override;
  double DLogP(int r, double theta) const override;
  double D2LogP(int r, double theta) const override;
  std::string CheckText() const override;
  // Nothing when other is this; else CopyItemPart, the model and class code 103.
  virtual void CopyModelPart(const itempcl& other);

  float GetScale() const { return scale_; }
  int GetSteps() const { return steps_; }
  // All ten step parameters, unset ones included.
  std::array<float, kMaxSteps> GetIpd() const { return ipd_; }

 private:
  // Category probabilities at theta into p[0 .. m]; returns D a.
  double Categories(double theta, std::span<double, kMaxSteps + 1> p) const;

  float ipa_ = kUnset;
  float ipb_ = kUnset;
  std::array<float, kMaxSteps> ipd_{kUnset, kUnset, kUnset, kUnset, kUnset,
                                    kUnset, kUnset, kUnset, kUnset, kUnset};
  std::int16_t steps_ = 0;
  float scale_ = kDefaultScale;
};

// Graded response base. With F_k the probability of a score below k,
//   P(0) = F_1,  P(k) = F_(k+1) - F_k for 0 < k < m,  P(m) = 1 - F_m;
// the logistic and normal forms below choose F. The base answers 0 for every model
// quantity. An item without steps has the single category 0, of probability 1.
class itemgr : public item {
 public:
  static constexpr int kMaxSteps = 10;
  static const RuntimeClass kRuntimeClass;

  // As created by class name: a = b = -99, no steps, omitted code 8, D 1 (the normal
  // form has no scaling constant; the logistic form sets its own).
  itemgr();
  itemgr(float ipa, float ipb, std::span<const float> ipd, int steps, int omittedCode);
  itemgr(const itemgr& other);
  itemgr& operator=(const itemgr&) = delete;
  ~itemgr() override = default;

  const RuntimeClass& GetRuntimeClass() const override;
  // Model part: ipa, ipb (float), m (int16), d_1 .. d_m (float). Loading refuses m
  // outside 0 .. 10 and a category count other than m + 1.
  void Serialize(ArchiveWriter& out) const override;
  void Serialize(ArchiveReader& in) override;
  // IPA, IPB, IPD1 .. IPD10, else the base (SCALE included).
  bool SetParameter(const AttributeValue& token) override;
  double TableLikelihood(int r, int i) const override;
  double GetA() const override { return ipa_; }
  double GetB() const override { return ipb_; }
  double GetC() const override { return 0.0; }
  std::string Describe() const override;
  std::string CheckText() const override;
  // Nothing when other is this; else CopyItemPart and the model; the class code stays
  // as CopyItemPart set it.
  virtual void CopyModelPart(const itemgr& other);

  float GetScale() const { return scale_; }
  int GetSteps() const { return steps_; }
  std::array<float, kMaxSteps> GetIpd() const { return ipd_; }

 protected:
  void SerializeModelPart(ArchiveWriter& out) const;
  void SerializeModelPart(ArchiveReader& in);
  void SetScale(float scale) { scale_ = scale; }
  float Ipa() const { return ipa_; }
  float Ipb() const { return ipb_; }
  // d_k for k = 1 .. m.
  float Step(int k) const { return ipd_[static_cast<std::size_t>(k - 1)]; }

 private:
  float ipa_ = kUnset;
  float ipb_ = kUnset;
  std::array<float, kMaxSteps> ipd_{kUnset, kUnset, kUnset, kUnset, kUnset,
                                    kUnset, kUnset, kUnset, kUnset, kUnset};
  std::int16_t steps_ = 0;
  float scale_ = 1.0f;
};

// Graded response, logistic form (class code 106): F_k = L(D a (b - d_k - theta)).
class itemgrl : public itemgr {
 public:
  static const RuntimeClass kRuntimeClass;

  // As created by class name: as itemgr, with D 1.7 and class code 106.
  itemgrl();
  itemgrl(float ipa, float ipb, std::span<const float> ipd, int steps, int omittedCode, float scale);
  itemgrl(const itemgrl& other);
  ~itemgrl() override = default;

  const RuntimeClass& GetRuntimeClass() const override;
  // The graded model part, then scale (float).
  void Serialize(ArchiveWriter& out) const override;
  void Serialize(ArchiveReader& in) override;
  // SCALE, else the graded tags.
  bool SetParameter(const AttributeValue& token) override;
  double Probability(int k, float theta) const override;
  std::string Describe() const override;
  double DLogP(int r, double theta) const override;
  double D2LogP(int r, double theta) const override;
  // CopyModelPart, then class code 106.
  virtual void Assign(const itemgr& other);
};

// Graded response, normal-ogive form (class code 105): F_k = Phi(a (b - d_k - theta)).
// It has no class name of its own and answers with that of itemgr.
class itemgrn : public itemgr {
 public:
  // As created by class name: as itemgr, with class code 105.
  itemgrn();
  itemgrn(float ipa, float ipb, std::span<const float> ipd, int steps, int omittedCode);
  itemgrn(const itemgrn& other);
  ~itemgrn() override = default;

  // As itemgr, with the class code checked on loading.
  void Serialize(ArchiveWriter& out) const override;
  void Serialize(ArchiveReader& in) override;
  double Probability(int k, float theta) const override;
  std::string Describe() const override;
  double DLogP(int r, double theta) const override;
  double D2LogP(int r, double theta) const override;
  // CopyModelPart, then class code 105.
  virtual void Assign(const itemgr& other);
};

}  // namespace qv
