#pragma once

#include <cstdint>
#include <string>

#include "data/store/Variable.h"
#include "numerics/Matrix.h"
#include "platform/ClassRegistry.h"

namespace qv {

class ArchiveReader;
class ArchiveWriter;
class AttributeValue;

// A test item: a dataset variable whose one-byte values are responses, carrying an item
// response model, the probability of each response category as a function of the
// latent ability theta.
//
// Responses are the variable's byte read as a signed number. A response r is a category
// when 0 <= r < categories, omitted when it equals the omitted code, and otherwise
// carries no information (missing, not reached, any other code): likelihood 1,
// derivatives 0, score 0. Each operation says which of the first two tests it makes
// first.
//
// The item owns a probability table (categories x points) over the quadrature grid it
// was filled for last; callers fill it before looking likelihoods up in it, once per
// item and grid, and then loop over records, items and points with table look-ups only.
// The grid's points, minimum and range are saved with the item; the table is not.
//
// No operation reports a problem with the parameters: the formulas use whatever is
// stored (unset parameters hold -99), and CheckText lists what looks wrong.
//
// The base class answers 0 for every model quantity; item3pl and item3pn here and the
// polytomous classes in PolytomousItems.h supply the models.
class item : public CVariable {
 public:
  static constexpr float kUnset = -99.0f;
  static constexpr int kDefaultOmittedCode = 8;
  static constexpr float kDefaultScale = 1.7f;
  static const RuntimeClass kRuntimeClass;

  // As created by class name: 2 categories, every other field 0, no table.
  item();
  // `categories` categories and the omitted code; no grid, test or subtest yet.
  item(int categories, int omittedCode);
  // Base construction, then CopyItemPart.
  item(const item& other);
  item& operator=(const item&) = delete;
  ~item() override;

  virtual const RuntimeClass& GetRuntimeClass() const;

  // The saved form: the variable record, the item part (categories, points, minimum,
  // range, onTest, onSubtest, omittedCode; 4 bytes each, little-endian), then the
  // model's part. Loading throws ArchiveError for a short or inconsistent record.
  void Serialize(ArchiveWriter& out) const override;
  void Serialize(ArchiveReader& in) override;

  // Applies one dictionary statement (a typed value tagged with its keyword code). The
  // base takes OMITTED (the value's single integer) and hands every other tag to the
  // variable's SetProperty, whose result it returns. A handled tag gives true even when
  // the value is not of the right kind; the field then stays as it was.
  virtual bool SetParameter(const AttributeValue& token);

  // P(response = k | theta).
  virtual double Probability(int k, float theta) const;
  // The likelihood of response r at grid point i of the filled table. A point index
  // outside the table filled last is a caller's fault (FatalError).
  virtual double TableLikelihood(int r, int i) const;
  virtual double GetA() const;
  virtual double GetB() const;
  virtual double GetC() const;
  // One line describing the item.
  virtual std::string Describe() const;
  // Sum over the categories k of Probability(k, theta as float) * D2LogP(k, theta):
  // minus the item information at theta.
  virtual double ExpectedSecondDerivative(double theta) const;
  // First and second derivatives in theta of the log-likelihood of response r.
  virtual double DLogP(int r, double theta) const;
  virtual double D2LogP(int r, double theta) const;
  // Nothing when other is this item; else the variable part (CopyFrom), categories,
  // grid, omitted code, the table's values, onTest and onSubtest.
  virtual void CopyItemPart(const item& other);
  // The parameter warnings, "" when the parameters look sound.
  virtual std::string CheckText() const;

  // Stores the grid (n points from minimum over range), resizes the table to
  // categories x n and fills column i with the probabilities at the i-th grid point.
  // The grid points are accumulated in single precision: theta starts at minimum and
  // grows by range / (n - 1) after each column. With n < 1 nothing is filled.
  void FillProbabilityTable(int n, float minimum, float range);

  // Sum over k >= 1 of k * Probability(k, theta as float).
  double ExpectedScore(double theta) const;
  // r for a category; GetC() for the omitted code when creditOmitted; else 0.
  double ObservedScore(int r, bool creditOmitted) const;
  bool IsValidResponse(int r) const { return r >= 0 && r < categories_; }

  int GetOmittedCode() const { return omittedCode_; }
  void SetOmittedCode(int code) { omittedCode_ = code; }
  int GetCategories() const { return categories_; }
  int GetOnTest() const { return onTest_; }
  void SetOnTest(int id) { onTest_ = id; }
  int GetOnSubtest() const { return onSubtest_; }
  void SetOnSubtest(int id) { onSubtest_ = id; }
  // The grid of the last FillProbabilityTable (or as loaded).
  int GetPoints() const { return points_; }
  float GetMinimum() const { return minimum_; }
  float GetRange() const { return range_; }
  // categories x points; empty until filled.
  const Matrix& GetProbabilityTable() const { return probabilities_; }

 protected:
  void SetCategories(int categories) { categories_ = categories; }
  // The variable record of the saved form.
  void SerializeItemPart(ArchiveWriter& out) const;
  void SerializeItemPart(ArchiveReader& in);
  // Table entry (k, i) after the checks of TableLikelihood: i inside the table and k a
  // row of it.
  double TableEntry(int k, int i) const;
  // The table rule of the dichotomous models (c the credit of an omitted response).
  double DichotomousTableLikelihood(int r, int i, double c) const;

 private:
  int categories_ = 2;
  int points_ = 0;
  float minimum_ = 0.0f;
  float range_ = 0.0f;
  int onTest_ = 0;
  int omittedCode_ = 0;
  int onSubtest_ = 0;
  Matrix probabilities_;
};

// Three-parameter logistic item (class code 101): with D = scale, a, b, c,
//   P(1 | theta) = c + (1 - c) / (1 + exp(-D a (theta - b))),  P(0) = 1 - P(1).
class item3pl : public item {
 public:
  static const RuntimeClass kRuntimeClass;

  // As created by class name: a = b = -99, c = 0, omitted code 8, D 1.7.
  item3pl();
  item3pl(float ipa, float ipb, float ipc, int omittedCode, float scale);
  item3pl(const item3pl& other);
  // The item part and the model, and class code 101.
  item3pl& operator=(const item3pl& other);
  ~item3pl() override = default;

  const RuntimeClass& GetRuntimeClass() const override;
  void Serialize(ArchiveWriter& out) const override;
  void Serialize(ArchiveReader& in) override;
  // SCALE, IPA, IPB and IPC (the value's single number), else the base.
  bool SetParameter(const AttributeValue& token) override;
  double Probability(int k, float theta) const override;
  // Omitted: (1 - P)^(1 - c) * P^c with P the table's P(1) (a fractional correct answer
  // of credit c); else 1 for a response that is no category; else the table entry.
  double TableLikelihood(int r, int i) const override;
  double GetA() const override { return ipa_; }
  double GetB() const override { return ipb_; }
  double GetC() const override { return ipc_; }
  std::string Describe() const override;
  // With the response credit u (c for the omitted code, r for 0 and 1; other responses
  // give 0): derivatives of u log P(1) + (1 - u) log P(0).
  double DLogP(int r, double theta) const override;
  double D2LogP(int r, double theta) const override;
  std::string CheckText() const override;

  float GetScale() const { return scale_; }

 private:
  float scale_ = kDefaultScale;
  float ipa_ = kUnset;
  float ipb_ = kUnset;
  float ipc_ = 0.0f;
};

// Three-parameter normal-ogive item (class code 102): with Phi the standard normal
// distribution function,  P(1 | theta) = c + (1 - c) Phi(a (theta - b)).
class item3pn : public item {
 public:
  static const RuntimeClass kRuntimeClass;

  // As created by class name: a = b = -99, c = 0, omitted code 8.
  item3pn();
  item3pn(float ipa, float ipb, float ipc, int omittedCode);
  item3pn(const item3pn& other);
  item3pn& operator=(const item3pn&) = delete;
  ~item3pn() override = default;

  const RuntimeClass& GetRuntimeClass() const override;
  void Serialize(ArchiveWriter& out) const override;
  void Serialize(ArchiveReader& in) override;
  // IPA, IPB and IPC, else the base.
  bool SetParameter(const AttributeValue& token) override;
  double Probability(int k, float theta) const override;
  double TableLikelihood(int r, int i) const override;
  double GetA() const override { return ipa_; }
  double GetB() const override { return ipb_; }
  double GetC() const override { return ipc_; }
  std::string Describe() const override;
  double DLogP(int r, double theta) const override;
  double D2LogP(int r, double theta) const override;
  std::string CheckText() const override;
  // Nothing when other is this; else CopyItemPart, the model, the omitted code and
  // class code 102.
  virtual void CopyModelPart(const item3pn& other);

 private:
  float ipa_ = kUnset;
  float ipb_ = kUnset;
  float ipc_ = 0.0f;
};

}  // namespace qv
