#pragma once

namespace qv {

// P(F <= x) for the F distribution with d1 and d2 degrees of freedom:
// I_y(d1/2, d2/2) with y = d1 x / (d2 + d1 x). Throws QvException "Bad x in routine
// betai" for a negative or non-numeric x; NaN when a degree of freedom is not a
// positive finite number.
double FDistCdf(double d1, double d2, double x);

// P(F > x), computed directly: the p value of a Wald test, accurate also far below
// 1e-9 (1 - FDistCdf would lose it). Same failures as FDistCdf.
double FDistUpperTail(double d1, double d2, double x);

// The beta law on (0, 1) with density x^(alpha-1) (1-x)^(beta-1) / B(alpha, beta).
// PDF, Mean and Variance need the parameters set; the derivatives do not check.
class CBetaDistribution {
 public:
  CBetaDistribution() = default;
  virtual ~CBetaDistribution() = default;

  // Stores both and marks the parameters set. No checks.
  void SetParameters(double alpha, double beta);
  // Method of moments: alpha = m²(1 - m)/v - m, beta = m(1 - m)²/v - (1 - m).
  void SetMeanVariance(double m, double v);
  // SetMeanVariance(m, m(1 - m)/(n - 1)): alpha = m(n - 2), beta = (1 - m)(n - 2).
  void SetMeanAndCount(double m, double n);
  // The law with mode c and spread d: alpha = (1 - 4c + 2c² + cd(1 - c))/(1 - c),
  // beta = (d - 2)(1 - c).
  void SetModeAndSpread(double c, double d);

  double PDF(double x) const;
  double Mean() const;
  double Variance() const;

  // The slope of the density for 0 < x < 1, and the first two derivatives of its
  // logarithm.
  double PdfDerivative(double x) const;
  double LogPdfDerivative(double x) const;
  double LogPdfSecondDerivative(double x) const;

  double GetAlpha() const { return alpha; }
  double GetBeta() const { return beta; }
  bool ParametersSet() const { return parametersSet; }

 private:
  void Require(const char* message) const;

  bool parametersSet = false;
  double logBeta = 0.0;  // ln B(alpha, beta)
  double beta = 0.0;     // the exponent parameter of 1 - x
  double alpha = 0.0;    // the exponent parameter of x
};

}  // namespace qv
