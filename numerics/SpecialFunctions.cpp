#include "numerics/SpecialFunctions.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>

#include "numerics/Exceptions.h"

namespace qv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846264338327950288;
constexpr double kEulerGamma = 0.577215664901532860606512090082402431;
constexpr double kLnSqrt2Pi = 0.918938533204672741780329736405617640;  // ln sqrt(2π)
constexpr double kSqrt2Pi = 2.50662827463100050241576528481104525;

// Convergence test of the series and continued fractions: a few units in the last
// place, so that the loops stop at full precision without chasing rounding noise.
constexpr double kEpsilon = 4.0 * DBL_EPSILON;
// Replaces a vanishing denominator of the modified Lentz method.
constexpr double kTiny = DBL_MIN / DBL_EPSILON;

constexpr const char* kBadBetaArgument = "Bad x in routine betai";
constexpr const char* kBetaNoConvergence = "a or b too big, or MAXIT too small in betacf";

// ζ(k) - 1 for k = 2, 3, ..., 41 (index k - 2), to 20 digits.
constexpr double kZetaMinusOne[] = {
    0.64493406684822643647,     0.2020569031595942854,      0.082323233711138191516,
    0.036927755143369926331,    0.017343061984449139715,    0.0083492773819228268398,
    0.0040773561979443393787,   0.0020083928260822144179,   0.00099457512781808533715,
    0.0004941886041194645587,   0.00024608655330804829864,  0.00012271334757848914675,
    6.1248135058704829259e-05,  3.0588236307020493552e-05,  1.5282259408651871733e-05,
    7.6371976378997622736e-06,  3.8172932649998398565e-06,  1.9082127165539389257e-06,
    9.5396203387279611315e-07,  4.7693298678780646312e-07,  2.3845050272773299e-07,
    1.1921992596531107307e-07,  5.9608189051259479612e-08,  2.9803503514652280186e-08,
    1.4901554828365041235e-08,  7.450711789835429492e-09,   3.7253340247884570548e-09,
    1.8626597235130490064e-09,  9.3132743241966818287e-10,  4.656629065033784073e-10,
    2.328311833676505492e-10,   1.1641550172700519776e-10,  5.8207720879027008892e-11,
    2.9103850444970996869e-11,  1.4551921891041984236e-11,  7.2759598350574810145e-12,
    3.6379795473786511902e-12,  1.8189896503070659476e-12,  9.0949478402638892825e-13,
    4.5474737830421540268e-13,
};

// (ζ(k) - 1)/k for k = 2, 3, ..., 41 (index k - 2).
constexpr auto kZetaCoefficients = [] {
  std::array<double, std::size(kZetaMinusOne)> c{};
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = kZetaMinusOne[i] / static_cast<double>(i + 2);
  return c;
}();

// Σ_{k>=2} (ζ(k) - 1) (-e)^k / k for |e| <= 1/2, by Horner's rule. The terms fall like
// (|e|/2)^k / k, so the number of terms that reaches full precision depends on |e|.
double ZetaSeries(double e) {
  const double a = std::fabs(e);
  const int terms = a < 0.125 ? 16 : a < 0.25 ? 22 : 30;
  const double u = -e;
  double sum = 0.0;
  for (int i = terms - 1; i >= 0; --i) sum = sum * u + kZetaCoefficients[i];
  return sum * u * u;
}

// ln Γ(1 + e) for -1/2 <= e <= 3/2: the Taylor series about 1 (|e| <= 1/2) or about 2,
// written so that the roots at e = 0 and e = 1 keep their relative accuracy:
//   ln Γ(1 + e) = -ln(1 + e) + (1 - γ) e + Σ_{k>=2} (-1)^k (ζ(k) - 1) e^k / k,
//   ln Γ(2 + e) = (1 - γ) e + Σ_{k>=2} (-1)^k (ζ(k) - 1) e^k / k.
double LogGamma1p(double e) {
  if (e <= 0.5) return -std::log1p(e) + (1.0 - kEulerGamma) * e + ZetaSeries(e);
  const double f = e - 1.0;  // exact for e in [1/2, 2]
  return (1.0 - kEulerGamma) * f + ZetaSeries(f);
}

// sin(πx) and cos(πx) with the argument reduced exactly, so that multiples of 1/2 give
// exact zeros and large arguments keep their accuracy.
double SinPi(double x) {
  double r = std::fmod(x, 2.0);  // exact, in (-2, 2)
  if (r > 1.0) r -= 2.0;
  else if (r < -1.0) r += 2.0;
  if (r > 0.5) r = 1.0 - r;
  else if (r < -0.5) r = -1.0 - r;
  if (r == 0.0) return 0.0;
  return std::sin(kPi * r);
}

double CosPi(double x) {
  double r = std::fabs(std::fmod(x, 2.0));  // [0, 2)
  if (r > 1.0) r = 2.0 - r;                  // cos(π r) is even about 1
  if (r <= 0.25) return std::cos(kPi * r);
  if (r < 0.75) return std::sin(kPi * (0.5 - r));
  return -std::cos(kPi * (1.0 - r));
}

// ψ(x) for x >= 10 by the asymptotic series.
double DigammaAsymptotic(double x) {
  const double z = 1.0 / (x * x);
  const double series =
      z * (1.0 / 12 +
           z * (-1.0 / 120 +
                z * (1.0 / 252 +
                     z * (-1.0 / 240 +
                          z * (1.0 / 132 +
                               z * (-691.0 / 32760 + z * (1.0 / 12 + z * (-3617.0 / 8160))))))));
  return std::log(x) - 0.5 / x - series;
}

// The modified Lentz evaluation of the continued fraction of I_x(a, b), in the
// floating type T. Returns false when it has not converged within `maxIterations`.
template <typename T>
bool LentzBetaFraction(T a, T b, T x, int maxIterations, T epsilon, T& result) {
  const T tiny = static_cast<T>(kTiny);
  const auto guard = [tiny](T v) { return (v < 0 ? -v : v) < tiny ? tiny : v; };
  const T one = 1;
  const T qab = a + b;
  const T qap = a + one;
  const T qam = a - one;
  T c = one;
  T d = one / guard(one - qab * x / qap);
  T h = d;
  for (int m = 1; m <= maxIterations; ++m) {
    const T m2 = static_cast<T>(2 * m);
    const T mt = static_cast<T>(m);
    T coef = mt * (b - mt) * x / ((qam + m2) * (a + m2));
    d = one / guard(one + coef * d);
    c = guard(one + coef / c);
    h *= d * c;
    coef = -(a + mt) * (qab + mt) * x / ((a + m2) * (qap + m2));
    d = one / guard(one + coef * d);
    c = guard(one + coef / c);
    const T step = d * c;
    h *= step;
    const T change = step - one;
    if ((change < 0 ? -change : change) < epsilon) {
      result = h;
      return true;
    }
  }
  result = h;
  return false;
}

// The continued fraction of I_x(a, b) given x and its complement y = 1 - x. When y is
// small the fraction's value is ill-conditioned in x (a relative change of x moves it
// by up to about a/y times as much), so x must carry more than the digits of a double:
// there it is formed as 1 - y and the fraction evaluated in extended precision (long
// double). Large a with small y goes to LargeShapeExpansion instead, which works from
// ln x directly.
bool BetaContinuedFraction(double a, double b, double x, double y, int maxIterations,
                           double& result) {
  if (y >= 0.125 || sizeof(long double) <= sizeof(double)) {
    return LentzBetaFraction<double>(a, b, x, maxIterations, kEpsilon, result);
  }
  long double extended = 0;
  const long double epsilon = 4 * std::numeric_limits<long double>::epsilon();
  const bool converged = LentzBetaFraction<long double>(
      a, b, 1.0L - static_cast<long double>(y), maxIterations, epsilon, extended);
  result = static_cast<double>(extended);
  return converged;
}

// The continued fraction needs about sqrt(max(a, b)) passes near its switch point; the
// limit leaves ample room above that.
int BetaIterationLimit(double a, double b) {
  const double n = 1000.0 + 50.0 * std::sqrt(std::max(a, b));
  return n < 1e6 ? static_cast<int>(n) : 1000000;
}

// x^a y^b / B(a, b) with x + y = 1, in the form of Didonato and Morris: Stirling's
// formula for the three gamma functions, the leading terms of the exponents cancelled
// analytically, so that the result keeps its relative accuracy when a or b is large.
// With c = a + b:
//   ln(x^a y^b / B(a, b)) = a ln(cx/a) + b ln(cy/b) + ln sqrt(ab/(2πc)) + δ(c) - δ(a) - δ(b),
// and a ln(cx/a) + b ln(cy/b) = a Log1pmx(e1) + b Log1pmx(e2) because a e1 + b e2 = 0,
// where e1 = cx/a - 1 = (bx - ay)/a and e2 = cy/b - 1 = (ay - bx)/b.
double LogBetaPowerTerm(double a, double b, const detail::BetaArgument& arg) {
  const double c = a + b;
  const double diff = b * arg.x - a * arg.y;  // = a e1 = -b e2
  const double e1 = diff / a;
  const double e2 = -diff / b;
  const bool small1 = std::fabs(e1) <= 0.5;
  const bool small2 = std::fabs(e2) <= 0.5;
  double exponent;
  if (small1 && small2) {
    exponent = a * detail::Log1pmx(e1) + b * detail::Log1pmx(e2);
  } else {
    // A part far from its share of c: its logarithm has no cancellation to fear.
    const double t1 = small1 ? a * detail::Log1pmx(e1) + diff : a * (std::log(c / a) + arg.logX);
    const double t2 = small2 ? b * detail::Log1pmx(e2) - diff : b * (std::log(c / b) + arg.logY);
    exponent = t1 + t2;
  }
  exponent += detail::StirlingCorrection(c) - detail::StirlingCorrection(a) -
              detail::StirlingCorrection(b);
  exponent += 0.5 * (std::log(a) + std::log(b) - std::log(c)) - kLnSqrt2Pi;
  return exponent;
}

// The continued fraction of Q(a, x) (modified Lentz), Q(a, x) = x^a e^(-x)/Γ(a) * CF,
// for x >= a + 1 where it converges quickly.
bool UpperGammaFraction(double a, double x, double& result) {
  double b = x + 1.0 - a;
  double c = 1.0 / kTiny;
  double d = 1.0 / b;
  double h = d;
  for (long i = 1; i < 10000000; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1.0) < kEpsilon) {
      result = h;
      return true;
    }
  }
  return false;
}

// Γ(b, z) e^z z^(-b) = Q(b, z) Γ(b) / (z^b e^(-z)), the upper incomplete gamma function
// without its leading factor, which underflows long before the ratio does.
double ScaledUpperGamma(double b, double z) {
  double fraction = 0.0;
  if (z >= b + 1.0 && UpperGammaFraction(b, z, fraction)) return fraction;
  return detail::RegularizedGamma(b, z).upper / (b * detail::GammaPowerTerm(b, z));
}

// I_x(a, b) for a >= 15, b <= 100 and x close to 1 (y = 1 - x small), where the
// continued fraction is ill-conditioned: the asymptotic expansion for large a of
// Didonato and Morris (ACM TOMS 708, 1992). With t = e^(-w),
//   I_x(a, b) = 1/B(a, b) ∫_{-ln x}^∞ e^(-aw) (1 - e^(-w))^(b-1) dw,
// and e^(-aw) (1 - e^(-w))^(b-1) = e^(-νw) w^(b-1) (sinh(w/2)/(w/2))^(b-1) with
// ν = a + (b - 1)/2. Expanding (sinh(w/2)/(w/2))^(b-1) = Σ D_n w^(2n) and integrating
// term by term, with z = -ν ln x (formed from ln x, which y gives exactly):
//   I_x(a, b) = 1/B(a, b) Σ_n D_n ν^(-b-2n) Γ(b + 2n, z),
// each Γ(b+2n, z) from the previous one by Γ(s+2, z) = s(s+1) Γ(s, z) + (s+1+z) z^s e^-z.
// The expansion is used with b in (0, 1]; a larger b is first brought down by the
// recurrence I_x(a, b+1) = I_x(a, b) + x^a y^b / (b B(a, b)), whose terms are all
// positive. Returns false when the series has not settled (the caller then falls back
// to the continued fraction).
bool LargeShapeExpansion(double a, double b, const detail::BetaArgument& arg, double& result) {
  const int steps = static_cast<int>(std::ceil(b)) - 1;  // b0 = b - steps in (0, 1]
  const double b0 = b - steps;

  // The recurrence terms x^a y^(b0+k) / ((b0+k) B(a, b0+k)), in logarithms so that a
  // first term below the double range cannot hide larger later ones.
  double recurrence = 0.0;
  double logTerm = LogBetaPowerTerm(a, b0, arg) - std::log(b0);
  for (int k = 0; k < steps; ++k) {
    recurrence += std::exp(logTerm);
    logTerm += arg.logY + std::log((a + b0 + k) / (b0 + k + 1.0));
  }

  const double nu = a + 0.5 * (b0 - 1.0);
  const double lnx = arg.logX;
  const double z = -nu * lnx;
  if (!(z > 0.0)) return false;
  // ln of Γ(a+b0)/(Γ(a) ν^b0) z^b0 e^-z / Γ(b0)
  const double logFactor = detail::LogGammaRatio(a, b0) - b0 * std::log(nu) + b0 * std::log(z) - z -
                           LogGamma(b0);
  // c_k = 1/(2k+1)!, the series of sinh(w/2)/(w/2) in (w/2)², and d_n its power b0 - 1
  // (J. C. P. Miller's recurrence); the powers of 4 go into v and t2.
  constexpr int kTerms = 40;
  double c[kTerms + 1];
  double d[kTerms + 1];
  d[0] = 1.0;
  c[0] = 1.0;
  const double v = 0.25 / (nu * nu);
  const double t2 = 0.25 * lnx * lnx;
  double j = ScaledUpperGamma(b0, z);  // j_0
  double sum = j;
  double t = 1.0;
  bool settled = false;
  for (int n = 1; n <= kTerms; ++n) {
    const double s = b0 + 2.0 * (n - 1);
    j = (s * (s + 1.0) * j + (z + s + 1.0) * t) * v;
    t *= t2;
    c[n] = c[n - 1] / ((2.0 * n) * (2.0 * n + 1.0));
    double acc = 0.0;
    for (int k = 1; k < n; ++k) acc += (b0 * k - n) * c[k] * d[n - k];
    d[n] = (b0 - 1.0) * c[n] + acc / n;
    const double term = d[n] * j;
    sum += term;
    if (!(sum > 0.0)) return false;
    if (std::fabs(term) <= kEpsilon * sum) {
      settled = true;
      break;
    }
  }
  if (!settled) return false;
  result = recurrence + std::exp(logFactor) * sum;
  return std::isfinite(result);
}

// I_x(a, b) on the side where x < (a + 1)/(a + b + 2).
double IncompleteBetaSide(double a, double b, const detail::BetaArgument& arg) {
  double result = 0.0;
  if (arg.y < 0.125 && a >= 15.0 && b <= 100.0 && LargeShapeExpansion(a, b, arg, result)) {
    return result;
  }
  if (!BetaContinuedFraction(a, b, arg.x, arg.y, BetaIterationLimit(a, b), result)) {
    throw QvException(kBetaNoConvergence);
  }
  return std::exp(LogBetaPowerTerm(a, b, arg)) * result / a;
}

// ln Γ(b + d) - ln Γ(b) for b > 0 and 0 < d < 1, with the relative accuracy of its
// small value when d is small. Below 10 the step goes up by Γ(z + 1) = z Γ(z), each rung
// adding ln(1 + d/z). From c >= 10 Stirling's formula gives
//   c Log1pmx(d/c) - ln(1 + d/c)/2 + d ln(c + d) + δ(c + d) - δ(c),
// with the difference of the two remainders taken term by term,
// (c + d)^(1-2k) - c^(1-2k) = c^(1-2k) expm1((1 - 2k) ln(1 + d/c)), never as the
// difference of two nearly equal numbers.
double LogGammaSmallStep(double b, double d) {
  double rungs = 0.0;
  double c = b;
  while (c < 10.0) {
    rungs += std::log1p(d / c);
    c += 1.0;
  }
  // The coefficients of δ(c) = Σ_k B_2k / (2k (2k - 1) c^(2k-1)).
  constexpr double kStirling[] = {1.0 / 12,     -1.0 / 360,    1.0 / 1260,        -1.0 / 1680,
                                  1.0 / 1188,   -691.0 / 360360, 1.0 / 156,       -3617.0 / 122400,
                                  43867.0 / 244188, -174611.0 / 125400};
  const double logRatio = std::log1p(d / c);
  const double inverseSquare = 1.0 / (c * c);
  double power = 1.0 / c;
  double remainders = 0.0;
  for (int k = 1; k <= 10; ++k) {
    remainders += kStirling[k - 1] * power * std::expm1((1.0 - 2.0 * k) * logRatio);
    power *= inverseSquare;
  }
  const double stirling =
      c * detail::Log1pmx(d / c) - 0.5 * logRatio + d * std::log(c + d) + remainders;
  return stirling - rungs;
}

// 1 - I_x(a, b) for a < 1 where I_x(a, b) is close to 1, without the cancellation of
// 1 - I_x. With the power series of the integrand,
//   I_x(a, b) = x^a / (a B(a, b)) (1 + a S),   S = Σ_{j>=1} (1-b)(2-b)...(j-b)/j! x^j/(a + j),
// and x^a / (a B(a, b)) = e^E with E = a ln x - ln Γ(1 + a) + ln Γ(a + b) - ln Γ(b), a
// small number for small a whose parts each keep their relative accuracy, so that
//   1 - I_x(a, b) = -expm1(E) - e^E a S
// loses nothing to the complement. Only called where x < (a + 1)/(a + b + 2) <= 2/3, so
// the series falls at least like (2/3)^j. Returns false when it has not settled.
bool SmallShapeUpperTail(double a, double b, const detail::BetaArgument& arg, double& result) {
  const double e = a * arg.logX - LogGamma1p(a) + LogGammaSmallStep(b, a);
  double coefficient = 1.0;  // (1-b)(2-b)...(j-b)/j! x^j
  double sum = 0.0;
  bool settled = false;
  for (int j = 1; j <= 2000; ++j) {
    coefficient *= (j - b) / j * arg.x;
    const double term = coefficient / (a + j);
    sum += term;
    if (coefficient == 0.0 || std::fabs(term) <= 1e-17 * std::fabs(sum)) {
      settled = true;
      break;
    }
  }
  if (!settled) return false;
  result = -std::expm1(e) - std::exp(e) * a * sum;
  return std::isfinite(result) && result >= 0.0;
}

// I_x(a, b) and 1 - I_x(a, b) where x < (a + 1)/(a + b + 2): I_x(a, b) directly and
// its complement as 1 - I_x(a, b), unless a small first shape brings I_x(a, b) above
// 1/2 on this side. Then the smaller tail, 1 - I_x(a, b), is computed directly and the
// larger one as its complement.
detail::TailPair BothBetaTails(double a, double b, const detail::BetaArgument& arg) {
  const double lower = std::clamp(IncompleteBetaSide(a, b, arg), 0.0, 1.0);
  double upper = 0.0;
  if (lower > 0.5 && a < 1.0 && SmallShapeUpperTail(a, b, arg, upper) && upper <= 0.5) {
    return {1.0 - upper, upper};
  }
  return {lower, 1.0 - lower};
}

bool ValidBetaParameters(double a, double b) {
  return a > 0.0 && b > 0.0 && std::isfinite(a) && std::isfinite(b);
}

detail::TailPair BetaTails(double a, double b, double x) {
  if (!(x >= 0.0 && x <= 1.0)) throw QvException(kBadBetaArgument);
  if (!ValidBetaParameters(a, b)) return {kNaN, kNaN};
  const double y = 1.0 - x;
  const detail::BetaArgument arg{x, y, std::log(x), std::log1p(-x)};
  return detail::RegularizedBeta(a, b, arg);
}

}  // namespace

namespace detail {

double Log1pmx(double e) {
  if (std::fabs(e) > 0.5) return std::log1p(e) - e;
  // With r = e/(2 + e): ln(1 + e) = 2 atanh r = 2 (r + r^3/3 + r^5/5 + ...) and
  // e - 2r = e r, so ln(1 + e) - e = -e r + 2 r (r^2/3 + r^4/5 + ...).
  const double r = e / (2.0 + e);
  const double r2 = r * r;
  double power = r2;
  double sum = 0.0;
  for (int k = 3; k < 80; k += 2) {
    const double term = power / k;
    sum += term;
    if (term <= 1e-18 * sum) break;
    power *= r2;
  }
  return -e * r + 2.0 * r * sum;
}

double StirlingCorrection(double x) {
  if (x >= 10.0) {
    const double z = 1.0 / (x * x);
    const double series =
        1.0 / 12 +
        z * (-1.0 / 360 +
             z * (1.0 / 1260 +
                  z * (-1.0 / 1680 +
                       z * (1.0 / 1188 +
                            z * (-691.0 / 360360 +
                                 z * (1.0 / 156 +
                                      z * (-3617.0 / 122400 +
                                           z * (43867.0 / 244188 +
                                                z * (-174611.0 / 125400)))))))));
    return series / x;
  }
  return LogGamma(x) - ((x - 0.5) * std::log(x) - x + kLnSqrt2Pi);
}

double GammaPowerTerm(double a, double x) {
  if (x == 0.0) return 0.0;
  // x^a e^(-x) / Γ(a + 1) = exp(a ln(x/a) - (x - a) - δ(a)) / sqrt(2πa).
  const double excess = x - a;
  double exponent;
  if (std::fabs(excess) <= 0.5 * a) {
    exponent = a * Log1pmx(excess / a);
  } else {
    const double ratio = x / a;
    const double logRatio = (std::isfinite(ratio) && ratio >= DBL_MIN)
                                ? std::log(ratio)
                                : std::log(x) - std::log(a);
    exponent = a * logRatio - excess;
  }
  return std::exp(exponent - StirlingCorrection(a)) / (kSqrt2Pi * std::sqrt(a));
}

TailPair RegularizedGamma(double a, double x) {
  if (!(a > 0.0) || !(x >= 0.0) || std::isinf(a)) return {kNaN, kNaN};
  if (x == 0.0) return {0.0, 1.0};
  if (std::isinf(x)) return {1.0, 0.0};
  constexpr long kMaxTerms = 10000000;

  if (a < 1.0 && x <= 1.5) {
    // Small shape: P = x^a/Γ(a+1) (1 + a Σ_{n>=1} (-x)^n / (n! (a + n))), and
    // Q = -expm1(ln(x^a/Γ(a+1))) - x^a/Γ(a+1) a Σ..., which stays accurate when a -> 0.
    double term = 1.0;
    double sum = 0.0;
    for (int n = 1; n < 200; ++n) {
      term *= -x / n;
      const double add = term / (a + n);
      sum += add;
      if (std::fabs(add) <= 1e-18 * std::fabs(sum)) break;
    }
    const double logFront = a * std::log(x) - LogGamma1p(a);
    const double front = std::exp(logFront);
    const double lower = front * (1.0 + a * sum);
    const double upper = -std::expm1(logFront) - front * a * sum;
    return {std::clamp(lower, 0.0, 1.0), std::clamp(upper, 0.0, 1.0)};
  }

  if (x < a + 1.0) {
    // P by its series: P = x^a e^(-x)/Γ(a+1) Σ_{n>=0} x^n / ((a+1)...(a+n)).
    double term = 1.0;
    double sum = 1.0;
    long n = 1;
    for (; n < kMaxTerms; ++n) {
      term *= x / (a + n);
      sum += term;
      if (term <= kEpsilon * 0.25 * sum) break;
    }
    if (n >= kMaxTerms) return {kNaN, kNaN};
    const double lower = std::min(1.0, GammaPowerTerm(a, x) * sum);
    return {lower, 1.0 - lower};
  }

  // Q by its continued fraction: Q = x^a e^(-x)/Γ(a) * CF.
  double fraction = 0.0;
  if (!UpperGammaFraction(a, x, fraction)) return {kNaN, kNaN};
  const double upper = std::min(1.0, a * GammaPowerTerm(a, x) * fraction);
  return {1.0 - upper, upper};
}

BetaArgument BetaArgumentFromOdds(double odds, double logOdds) {
  if (std::isfinite(odds) && odds >= DBL_MIN) {
    if (odds <= 1.0) {
      const double logX = -std::log1p(odds);
      return {1.0 / (1.0 + odds), odds / (1.0 + odds), logX, std::log(odds) + logX};
    }
    const double inverse = 1.0 / odds;
    const double logY = -std::log1p(inverse);
    return {inverse / (1.0 + inverse), 1.0 / (1.0 + inverse), -std::log(odds) + logY, logY};
  }
  if (std::isnan(logOdds)) return {kNaN, kNaN, kNaN, kNaN};
  if (logOdds > 0.0) {
    const double x = std::exp(-logOdds);  // may underflow; logX keeps the value
    return {x, 1.0, -logOdds, -x};
  }
  const double y = std::exp(logOdds);
  return {1.0, y, -y, logOdds};
}

TailPair RegularizedBeta(double a, double b, const BetaArgument& arg) {
  if (std::isnan(arg.x) || std::isnan(arg.y)) return {kNaN, kNaN};
  if (arg.logX == -kInf) return {0.0, 1.0};
  if (arg.logY == -kInf) return {1.0, 0.0};
  // The side on which the continued fraction converges quickly is computed directly,
  // the other as its complement. The test x < (a + 1)/(a + b + 2) is made on the
  // smaller part, whose digits are all there.
  const bool lowerSide = arg.x <= arg.y ? arg.x < (a + 1.0) / (a + b + 2.0)
                                        : arg.y > (b + 1.0) / (a + b + 2.0);
  if (lowerSide) return BothBetaTails(a, b, arg);
  const BetaArgument mirrored{arg.y, arg.x, arg.logY, arg.logX};
  const TailPair mirror = BothBetaTails(b, a, mirrored);
  return {mirror.upper, mirror.lower};
}

double DigammaDifference(double g, double h) {
  if (!(g > 0.0) || !(h > 0.0)) return kNaN;
  if (std::isinf(h)) return kInf;
  // ψ(z + 1) = ψ(z) + 1/z moves g up to y >= 10, each step adding
  // 1/z - 1/(z + h) = h / (z (z + h)).
  double sum = 0.0;
  double y = g;
  while (y < 10.0) {
    sum += h / (y * (y + h));
    y += 1.0;
  }
  // The asymptotic series of ψ(y + h) - ψ(y), term by term without cancellation.
  const double ratio = std::log1p(h / y);  // ln((y + h)/y)
  double result = ratio + 0.5 * h / (y * (y + h));
  constexpr double kCoefficients[] = {1.0 / 12,  -1.0 / 120,     1.0 / 252, -1.0 / 240,
                                      1.0 / 132, -691.0 / 32760, 1.0 / 12,  -3617.0 / 8160};
  const double z = 1.0 / (y * y);
  double power = 1.0;
  for (int k = 1; k <= 8; ++k) {
    power *= z;
    // (y + h)^(-2k) - y^(-2k) = y^(-2k) expm1(-2k ln((y + h)/y))
    result -= kCoefficients[k - 1] * power * std::expm1(-2.0 * k * ratio);
  }
  return result + sum;
}

double LogGammaRatio(double a, double d) {
  const double b = a + d;
  if (!(a > 0.0) || !(b > 0.0)) return kNaN;
  if (std::max(a, b) < 10.0) return LogGamma(b) - LogGamma(a);
  // (b - 1/2) ln b - b - (a - 1/2) ln a + a + δ(b) - δ(a)
  //   = (a - 1/2) ln(b/a) + d ln b - d + δ(b) - δ(a).
  return (a - 0.5) * std::log1p(d / a) + d * std::log(b) - d + StirlingCorrection(b) -
         StirlingCorrection(a);
}

}  // namespace detail

double LogGamma(double x) {
  if (std::isnan(x)) return x;
  if (std::isinf(x)) return kInf;
  if (x <= 0.0) {
    if (x == std::floor(x)) return kInf;  // a pole
    // Γ(x) Γ(1 - x) = π / sin(πx)
    return std::log(kPi / std::fabs(SinPi(x))) - LogGamma(1.0 - x);
  }
  if (x < 0.5) return LogGamma1p(x) - std::log(x);
  if (x < 2.5) return LogGamma1p(x - 1.0);
  if (x < 10.0) {
    // Γ(x) = (x-1)(x-2)...(x-n) Γ(x-n) with x - n in [1.5, 2.5).
    double product = 1.0;
    while (x >= 2.5) {
      x -= 1.0;
      product *= x;
    }
    return LogGamma1p(x - 1.0) + std::log(product);
  }
  return (x - 0.5) * std::log(x) - x + kLnSqrt2Pi + detail::StirlingCorrection(x);
}

double GammaFunction(double x) {
  if (std::isnan(x)) return x;
  if (x == kInf) return kInf;
  if (x <= 0.0) {
    if (x == std::floor(x)) return kNaN;  // a pole, or -infinity
    return kPi / (SinPi(x) * GammaFunction(1.0 - x));
  }
  if (x < 10.0) {
    // Γ on [0.5, 2.5) from its logarithm, which is small there, and the recurrence
    // Γ(x + 1) = x Γ(x) for the rest, so the result keeps the logarithm's accuracy.
    if (x < 0.5) return std::exp(LogGamma1p(x)) / x;
    double product = 1.0;
    while (x >= 2.5) {
      x -= 1.0;
      product *= x;
    }
    return std::exp(LogGamma1p(x - 1.0)) * product;
  }
  if (x > 172.0) return kInf;
  // x^(x - 1/2) e^(-x) sqrt(2π) e^δ(x), the power split in two so that it does not
  // overflow before the exponential brings it back.
  const double half = std::pow(x, 0.5 * (x - 0.5));
  return half * (half * std::exp(-x)) * kSqrt2Pi * std::exp(detail::StirlingCorrection(x));
}

double Digamma(double x) {
  if (std::isnan(x)) return x;
  if (x == kInf) return kInf;
  if (x <= 0.0) {
    if (x == std::floor(x)) return kNaN;  // a pole, or -infinity
    // ψ(1 - x) - ψ(x) = π cot(πx)
    return Digamma(1.0 - x) - kPi * CosPi(x) / SinPi(x);
  }
  double shift = 0.0;
  while (x < 10.0) {
    shift += 1.0 / x;
    x += 1.0;
  }
  return DigammaAsymptotic(x) - shift;
}

double LogLowerIncompleteGamma(double a, double x) {
  if (!(a > 0.0) || !(x >= 0.0) || std::isinf(a)) return kNaN;
  if (x == 0.0) return -kInf;
  if (std::isinf(x)) return LogGamma(a);
  const detail::TailPair tails = detail::RegularizedGamma(a, x);
  if (tails.lower >= 0.5) return LogGamma(a) + std::log1p(-tails.upper);
  if (tails.lower >= DBL_MIN) return LogGamma(a) + std::log(tails.lower);
  // The lower tail underflows: ln γ(a, x) = a ln x - x - ln a + ln Σ x^n/((a+1)...(a+n)),
  // with x < a + 1 here.
  double term = 1.0;
  double sum = 1.0;
  for (long n = 1; n < 10000000; ++n) {
    term *= x / (a + n);
    sum += term;
    if (term <= kEpsilon * 0.25 * sum) break;
  }
  return a * std::log(x) - x - std::log(a) + std::log(sum);
}

double LnBeta(double a, double b) {
  if (!(a > 0.0) || !(b > 0.0)) return kNaN;
  if (std::isinf(a) || std::isinf(b)) return -kInf;
  if (std::max(a, b) < 10.0) return LogGamma(a) + LogGamma(b) - LogGamma(a + b);
  // Stirling's formula for the three gamma functions with the large terms cancelled:
  // ln B = -a ln(c/a) - b ln(c/b) - ln sqrt(ab/(2πc)) - (δ(c) - δ(a) - δ(b)), c = a + b.
  const double c = a + b;
  return -a * std::log1p(b / a) - b * std::log1p(a / b) -
         0.5 * (std::log(a) + std::log(b) - std::log(c)) + kLnSqrt2Pi -
         (detail::StirlingCorrection(c) - detail::StirlingCorrection(a) -
          detail::StirlingCorrection(b));
}

double BetaFunction(double a, double b) { return std::exp(LnBeta(a, b)); }

double betai(double a, double b, double x) { return BetaTails(a, b, x).lower; }

double betaiUpper(double a, double b, double x) { return BetaTails(a, b, x).upper; }

double betacf(double a, double b, double x) {
  double result = 0.0;
  if (!BetaContinuedFraction(a, b, x, 1.0 - x, BetaIterationLimit(a, b), result)) {
    throw QvException(kBetaNoConvergence);
  }
  return result;
}

}  // namespace qv
