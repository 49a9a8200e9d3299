#pragma once

namespace qv {

// The gamma law with a shape a, a scale s and a power p: with p = 1 the ordinary gamma
// distribution, otherwise Stacy's generalized gamma, whose variable X has (X/s)^p
// gamma distributed with shape a and scale 1. With shape k/2, scale 2 and power 1 it is
// the chi-square distribution with k degrees of freedom.
//
// Write u = (x/s)^p for the standardised argument. CDF, UpperTail and InvCDF need the
// parameters set and positive; PDF, the moments and the derivatives do not check.
class CGammaDistribution {
 public:
  // Shape 0, scale 0, power 1, parameters not set.
  CGammaDistribution() = default;
  CGammaDistribution(double shape, double scale);
  CGammaDistribution(double shape, double scale, double power);
  virtual ~CGammaDistribution() = default;

  // Stores the three values and marks the parameters set when shape >= 0 and
  // scale >= 0; otherwise throws QvException "Gamma Distribution: Attempt to set
  // negative parameters" and changes nothing. The power is not checked.
  void SetParameters(double shape, double scale, double power);
  void SetParameters(double shape, double scale) { SetParameters(shape, scale, 1.0); }
  // Method of moments: SetParameters(mean²/variance, variance/mean), power 1.
  void SetMeanVariance(double mean, double variance);

  // Each stores one value, leaves the set flag alone and returns the value.
  double SetShape(double v) { return shape = v; }
  double SetScale(double v) { return scale = v; }
  double SetPower(double v) { return power = v; }
  double GetScale() const { return scale; }

  // P(X <= x), the regularised lower incomplete gamma P(shape, u); 0 for x <= 0.
  double CDF(double x) const;
  // P(X > x), computed directly (never as 1 - CDF): the chi-square p value keeps its
  // relative accuracy however large the statistic. 1 for x <= 0.
  double UpperTail(double x) const;
  // The quantile for 0 < p < 1, power 1 only, to full precision (the tail beyond 1/2
  // is solved on UpperTail). 0.0 when the shape is 0.
  double InvCDF(double p) const;
  double PDF(double x) const;

  double Mean() const;
  // shape * scale², power 1 only.
  double Variance() const;
  // The scale that gives mean 1 at the current shape and power.
  double ScalePerUnitMean() const;

  // ln γ(shape, x), the unregularised lower incomplete gamma function with this
  // object's shape.
  double LogLowerIncompleteGamma(double x) const;

  // Derivatives of ln CDF(x) and of ln PDF(x) with respect to shape, scale and power.
  double CDFShapeDerivative(double x) const;
  double CDFScaleDerivative(double x) const;
  double CDFPowerDerivative(double x) const;
  double LogPdfShapeDerivative(double x) const;
  double LogPdfScaleDerivative(double x) const;
  double LogPdfPowerDerivative(double x) const;

  bool ParametersSet() const { return parametersSet; }

 private:
  void RequirePositive() const;
  double Standardised(double x) const;

  double power = 1.0;
  bool parametersSet = false;
  double shape = 0.0;
  double scale = 0.0;
};

}  // namespace qv
