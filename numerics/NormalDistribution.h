#pragma once

namespace qv {

// The standard normal law and Student's t tail. Every function is accurate to double
// precision, in both tails, keeps no state and may be called from any thread.

// Standard normal density exp(-x²/2) / sqrt(2π).
double NormalPdf(double x);

// Standard normal distribution function Φ(x), from the complementary error function,
// with full relative accuracy in the lower tail (down to about x = -38) and exact
// symmetry: NormalCdf(-x) is the upper tail P(Z > x), computed directly.
double NormalCdf(double x);

// The upper-tail Mills ratio φ(w) / P(Z > w), the mean of the standard law cut below at
// w: 0 at w = -infinity, about w far above 0 (a continued fraction there, so that neither
// φ nor the tail underflows).
double NormalUpperMillsRatio(double w);

// Standard normal quantile Φ⁻¹(p) (Wichura's AS 241, about 1e-16 relative).
// -infinity at p = 0, +infinity at p = 1, NaN for NaN or p outside [0, 1].
double InverseNormal(double p);

// Standard normal quantile by linear interpolation in a fixed table of 1003 entries,
// entry i at position i/1002 of [0, 1] (entry 0 is -5, entry 1002 is 5). Kept for the
// start values that depend on its exact entries; use InverseNormal for an accurate
// quantile and RandomNormal for normal draws. NaN for p outside [0, 1].
double InverseNormalTable(double p);

// Upper-tail probability P(T > |t|) of Student's t with `df` degrees of freedom,
// exact for every df > 0 (integer or not; df = +infinity gives the normal tail),
// through the regularised incomplete beta function: ½ I_{df/(df+t²)}(df/2, ½).
// 0.5 at t = 0; NaN for NaN arguments or df <= 0. Two-sided p values are 2 * TailT.
double TailT(double t, double df);

// x when x > 0, else -x.
double AbsValue(double x);

// A normal law with a mean and a standard deviation.
//
// CDF, PDF, InvCDF, the truncated and censored moments, BoundedCDF and BoundedInvCDF
// need the parameters set (by the constructor with parameters or SetParameters) and
// throw QvException otherwise; Mean, Variance, StdDev and the derivatives do not look.
class NormalDistribution {
 public:
  // Mean 0, sd 1, parameters not set.
  NormalDistribution() = default;
  NormalDistribution(double mean, double sd);
  virtual ~NormalDistribution() = default;

  // Stores both and marks the parameters set. The sign of sd is not checked.
  void SetParameters(double mean, double sd);

  virtual double CDF(double x) const;
  // mean + sd * InverseNormal(p): NaN for p outside [0, 1].
  virtual double InvCDF(double p) const;
  virtual double Mean() const { return mean; }
  virtual double Variance() const { return sd * sd; }
  virtual double StdDev() const { return sd; }

  double PDF(double x) const;

  // Moments of the law cut at x: `above` true keeps the part above x, false the part
  // below. The truncated moments are those of the part kept; the censored ones put the
  // probability of the part cut off at x. A cut beyond the reach of a double (the kept
  // part's probability 0 or 1) is handled through the Mills ratio, never a division by
  // a vanishing probability.
  double TruncatedMean(double x, bool above) const;
  double TruncatedVariance(double x, bool above) const;
  double CensoredMean(double x, bool above) const;
  double CensoredVariance(double x, bool above) const;

  // CDF(x) when x lies beyond `bound` on the `above` side (x > bound when above, x <
  // bound when not), else -1.0.
  double BoundedCDF(double x, double bound, bool above) const;
  // InvCDF(p) held to `bound`: not below it when `above`, not above it otherwise.
  double BoundedInvCDF(double p, double bound, bool above) const;

  // First and second derivatives of the density in x, and of its logarithm.
  double PdfDerivative(double x) const;
  double PdfSecondDerivative(double x) const;
  double LogPdfDerivative(double x) const;
  double LogPdfSecondDerivative(double x) const;

  bool ParametersSet() const { return parametersSet; }

 private:
  void RequireParameters(const char* message) const;
  // The mean of the kept part of the standard law cut at z: φ(z)/Q(z) above,
  // -φ(z)/Φ(z) below.
  double MillsLambda(double z, bool above) const;

  double mean = 0.0;
  double sd = 1.0;
  bool parametersSet = false;
};

}  // namespace qv
