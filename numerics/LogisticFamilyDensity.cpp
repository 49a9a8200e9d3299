#include "numerics/LogisticFamilyDensity.h"

#include <cmath>
#include <limits>

#include "numerics/SpecialFunctions.h"

namespace qv {
namespace {

constexpr double kEulerGamma = 0.577215664901532860606512090082402431;
constexpr long kMaxRangeSteps = 1000000;

}  // namespace

double Harmonic(double y) { return Digamma(y + 1.0) + kEulerGamma; }

double LogisticQuantile(double m, double s, double v) { return m - s * std::log((1.0 - v) / v); }

// The pieces of q and its derivatives at one point, with w = (m - x)/s:
//   u, v = 1 - u, L = ln u, ug = u^g, ugh = u^(g+h), uh = u^h,
//   A = u^g - u^(g+h) = -u^g expm1(hL),
//   K = (g+h) u^(g+h) - g u^g = u^g (g expm1(hL) + h u^h)          (dA/dw = vK),
//   M = (g+h)² u^(g+h) - g² u^g = u^g (g² expm1(hL) + (2gh + h²) u^h)  (dK/dw = -vM).
struct CLogisticFamilyDensity::Terms {
  double w, u, v, L, ug, ugh, uh, A, K, M;
};

CLogisticFamilyDensity::Terms CLogisticFamilyDensity::Evaluate(double x) const {
  Terms t{};
  const double g = shape;
  const double h = shape2;
  t.w = (location - x) / scale;
  // u = 1/(1 + e^w) and 1 - u = e^w/(1 + e^w), from the side that cannot overflow.
  if (t.w > 0.0) {
    const double e = std::exp(-t.w);
    t.u = e / (1.0 + e);
    t.v = 1.0 / (1.0 + e);
    t.L = -t.w - std::log1p(e);
  } else {
    const double e = std::exp(t.w);
    t.u = 1.0 / (1.0 + e);
    t.v = e / (1.0 + e);
    t.L = -std::log1p(e);
  }
  t.ug = std::exp(g * t.L);
  t.uh = std::exp(h * t.L);
  t.ugh = std::exp((g + h) * t.L);
  const double em = std::expm1(h * t.L);  // u^h - 1
  t.A = -t.ug * em;
  t.K = t.ug * (g * em + h * t.uh);
  t.M = t.ug * (g * g * em + (2.0 * g * h + h * h) * t.uh);
  return t;
}

CLogisticFamilyDensity::CLogisticFamilyDensity() { SetParameters(0.0, 1.0, 1.0, 0.0); }

CLogisticFamilyDensity::CLogisticFamilyDensity(double m, double s, double g, double H) {
  SetParameters(m, s, g, H);
}

void CLogisticFamilyDensity::SetParameters(double m, double s, double g, double H) {
  location = m;
  scale = s;
  shape = std::fabs(g);
  logShape2 = H;
  shape2 = std::exp(H);
  // Harmonic(g + h - 1) - Harmonic(g - 1) = ψ(g + h) - ψ(g), formed without cancellation.
  normalizer = 1.0 / (detail::DigammaDifference(shape, shape2) * s);
}

void CLogisticFamilyDensity::GetParameters(double* m, double* s, double* g, double* H) const {
  *m = location;
  *s = scale;
  *g = shape;
  *H = logShape2;
}

double CLogisticFamilyDensity::Density(double x) const { return normalizer * Evaluate(x).A; }

double CLogisticFamilyDensity::UnnormalisedDensity(double x) const { return Evaluate(x).A; }

double CLogisticFamilyDensity::Mode() const {
  // u^g - u^(g+h) peaks at u = v = (g/(g + h))^(1/h); with t = ln v,
  // ln((1 - v)/v) = ln(-expm1(t)) - t, which stays exact when v is close to 1.
  const double h = std::exp(logShape2);
  const double t = -std::log1p(h / shape) / h;
  return location - scale * (std::log(-std::expm1(t)) - t);
}

void CLogisticFamilyDensity::FindRange(double* lo, double* hi, double ratio) const {
  const double mode = Mode();
  const double top = Density(mode);
  *lo = mode;
  *hi = mode;
  if (!(scale > 0.0) || !std::isfinite(scale) || !std::isfinite(top)) return;
  const double limit = top / ratio;
  double dLo = top;
  double dHi = top;
  for (long step = 0; (dLo > limit || dHi > limit) && step < kMaxRangeSteps; ++step) {
    *lo -= scale;
    *hi += scale;
    dLo = Density(*lo);
    dHi = Density(*hi);
  }
}

double CLogisticFamilyDensity::NumericMean(int n) const {
  if (n < 2) return std::numeric_limits<double>::quiet_NaN();
  double lo = 0.0;
  double hi = 0.0;
  FindRange(&lo, &hi, 150.0);
  double numerator = 0.0;
  double denominator = 0.0;
  for (int i = 0; i < n; ++i) {
    const double x = lo + i * (hi - lo) / (n - 1);
    const double f = Density(x);
    numerator += x * f;
    denominator += f;
  }
  return numerator / denominator;
}

double CLogisticFamilyDensity::DerivLocation(double x) const {
  const Terms t = Evaluate(x);
  return t.v * t.K / (scale * scale);
}

double CLogisticFamilyDensity::DerivScale(double x) const {
  const Terms t = Evaluate(x);
  return -(t.w * t.v * t.K + t.A) / (scale * scale);
}

double CLogisticFamilyDensity::DerivShape(double x) const {
  const Terms t = Evaluate(x);
  return t.A * t.L / scale;
}

double CLogisticFamilyDensity::DerivLogShape2(double x) const {
  const Terms t = Evaluate(x);
  return -t.ugh * t.L * shape2 / scale;
}

void CLogisticFamilyDensity::SecondDerivsLocation(double x, double* d_ms, double* d_mm,
                                                  double* d_mg, double* d_mH) const {
  const Terms t = Evaluate(x);
  const double s = scale;
  const double h = shape2;
  const double dvK = t.u * t.K - t.v * t.M;  // d(vK)/dw = v (uK - vM)
  *d_mm = t.v * dvK / (s * s * s);
  *d_ms = -(t.w * t.v * dvK + 2.0 * t.v * t.K) / (s * s * s);
  *d_mg = t.v * (t.L * t.K - t.A) / (s * s);
  *d_mH = t.v * h * t.ugh * (1.0 + (shape + h) * t.L) / (s * s);
}

void CLogisticFamilyDensity::SecondDerivsScale(double x, double* d_ss, double* d_sg,
                                               double* d_sH) const {
  const Terms t = Evaluate(x);
  const double s = scale;
  const double h = shape2;
  const double dvK = t.u * t.K - t.v * t.M;
  *d_ss = (t.w * t.v * (4.0 * t.K + t.w * dvK) + 2.0 * t.A) / (s * s * s);
  *d_sg = -(t.w * t.v * (t.L * t.K - t.A) + t.A * t.L) / (s * s);
  *d_sH = -(t.w * t.v * h * t.ugh * (1.0 + (shape + h) * t.L) - h * t.ugh * t.L) / (s * s);
}

void CLogisticFamilyDensity::SecondDerivsShape(double x, double* d_gg, double* d_gH) const {
  const Terms t = Evaluate(x);
  *d_gg = t.A * t.L * t.L / scale;
  *d_gH = -t.L * t.L * shape2 * t.ugh / scale;
}

void CLogisticFamilyDensity::SecondDerivLogShape2(double x, double* d_HH) const {
  const Terms t = Evaluate(x);
  const double h = shape2;
  *d_HH = -t.L * h * t.ugh * (1.0 + h * t.L) / scale;
}

}  // namespace qv
