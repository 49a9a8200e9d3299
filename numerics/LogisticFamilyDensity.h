#pragma once

namespace qv {

// The harmonic number extended to real arguments: Digamma(y + 1) + Euler's constant.
double Harmonic(double y);

// The point where the logistic distribution function 1/(1 + exp((m - x)/s)) equals v:
// m - s ln((1 - v)/v).
double LogisticQuantile(double m, double s, double v);

// A four-parameter logistic-type density: with location m, scale s > 0, shape g > 0
// and second shape h = e^H, and u(x) = 1/(1 + exp((m - x)/s)),
//
//   f(x) = C (u^g - u^(g+h)),  C = 1 / (s (ψ(g + h) - ψ(g))),
//
// which integrates to 1 (ψ(g + h) - ψ(g) = Harmonic(g + h - 1) - Harmonic(g - 1)).
// m = 0, s = 1, g = 1, H = 0 is the standard logistic density u(1 - u).
//
// The shape is stored as |g| and used as such everywhere (a negative g would put the
// normaliser on a pole of ψ). Every quantity is written around u^g (1 - u^h) =
// -u^g expm1(h ln u), so that a small h keeps its relative accuracy.
//
// The derivatives are exact partial derivatives of q(x) = (u^g - u^(g+h)) / s with
// respect to m, s, g and H (in H, not h: dh/dH = h); q differs from f by a factor that
// depends on g and H only, which the caller treats itself.
class CLogisticFamilyDensity {
 public:
  // The standard logistic density: SetParameters(0, 1, 1, 0).
  CLogisticFamilyDensity();
  CLogisticFamilyDensity(double m, double s, double g, double H);
  virtual ~CLogisticFamilyDensity() = default;

  // Stores m, s, |g| and H, and recomputes h = e^H and the normaliser. No checks: a
  // scale of 0 or below, or a shape of 0, gives infinities or NaN.
  void SetParameters(double m, double s, double g, double H);
  void GetParameters(double* m, double* s, double* g, double* H) const;

  double Density(double x) const;
  // u^g - u^(g+h), without C and without 1/s.
  double UnnormalisedDensity(double x) const;
  // The point of highest density.
  double Mode() const;
  // A plotting and integration range around the mode: both ends move out from the mode
  // by one scale unit per step, together, until the density at both has fallen to
  // Density(Mode())/ratio or below. Without a usable scale or top density both ends stay
  // at the mode; the search also stops after a million steps.
  void FindRange(double* lo, double* hi, double ratio) const;
  // The mean as Σ x_i f(x_i) / Σ f(x_i) over n equally spaced points of the range of
  // FindRange with ratio 150. NaN for n < 2.
  double NumericMean(int n) const;

  // First derivatives of q at x in m, s, g and H.
  double DerivLocation(double x) const;
  double DerivScale(double x) const;
  double DerivShape(double x) const;
  double DerivLogShape2(double x) const;

  // Second derivatives of q at x. Note the order of the first: the mixed
  // location-scale derivative comes before the pure location one.
  void SecondDerivsLocation(double x, double* d_ms, double* d_mm, double* d_mg,
                            double* d_mH) const;
  void SecondDerivsScale(double x, double* d_ss, double* d_sg, double* d_sH) const;
  void SecondDerivsShape(double x, double* d_gg, double* d_gH) const;
  void SecondDerivLogShape2(double x, double* d_HH) const;

 private:
  struct Terms;
  Terms Evaluate(double x) const;

  double location = 0.0;   // m
  double scale = 1.0;      // s
  double shape = 1.0;      // g, stored as |g|
  double logShape2 = 0.0;  // H
  double normalizer = 1.0; // C
  double shape2 = 1.0;     // h = e^H
};

}  // namespace qv
