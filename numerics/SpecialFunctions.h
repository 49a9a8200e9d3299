#pragma once

namespace qv {

// Special functions shared by the distributions: the gamma and beta families with
// their incomplete forms. They keep no state and may be called from any thread.
//
// Accuracy, relative: about 1e-14 for the gamma family. The incomplete beta function
// with shapes below 1e4, a shape far below 1 included: about 1e-14 for tails down to
// 1e-10, 1e-13 down to 1e-100, and in deeper tails, down to the smallest normal double,
// the rounding of an exponent of several hundred leaves up to about 2e-13.
// Shapes of 1e4 and more: the continued fraction then takes about sqrt(max(a, b))
// steps and the exponent grows with the shapes, so the error grows too, to about 3e-13
// in the body and 5e-12 in the far tails at shapes of 1e6.

// ln |Γ(x)|. Near the roots at 1 and 2 the error is about 1e-16 absolute; negative
// non-integers go through the reflection formula; 0 and the negative integers (the
// poles) give +infinity, NaN gives NaN.
double LogGamma(double x);

// Γ(x), also for negative non-integers (reflection); NaN at the poles 0, -1, -2, ...;
// +infinity once Γ(x) leaves the range of a double (x above about 171.6).
double GammaFunction(double x);

// ψ(x) = d ln Γ(x) / dx. Negative non-integers by reflection; NaN at the poles. Close to
// the positive root (1.4616...) the error is about 1e-16 absolute.
double Digamma(double x);

// ln γ(a, x), the logarithm of the unregularised lower incomplete gamma function, for
// a > 0 and x > 0 (x = 0 gives -infinity). Finite for every such x: far in the upper
// tail it approaches LogGamma(a). NaN for other arguments.
double LogLowerIncompleteGamma(double a, double x);

// ln B(a, b) and B(a, b) for a, b > 0 (NaN otherwise); accurate also when one or both
// parameters are large.
double LnBeta(double a, double b);
double BetaFunction(double a, double b);

// The regularised incomplete beta function I_x(a, b) for a > 0, b > 0, 0 <= x <= 1.
// Throws QvException "Bad x in routine betai" when x is outside [0, 1] or not a number;
// NaN when a or b is not a positive finite number.
double betai(double a, double b, double x);

// 1 - I_x(a, b), computed directly (never as 1 - betai), so that small upper tails keep
// their relative accuracy: the smaller of the two tails is always the one computed
// directly. Same domain and failures as betai.
double betaiUpper(double a, double b, double x);

// The continued fraction of I_x(a, b) (modified Lentz), with I_x(a, b) =
// x^a (1-x)^b / (a B(a, b)) * betacf(a, b, x); it converges quickly for
// x < (a + 1)/(a + b + 2). Throws QvException "a or b too big, or MAXIT too small in
// betacf" when it has not converged after the iteration limit.
double betacf(double a, double b, double x);

namespace detail {

// Both tails of a distribution function: `lower` = P(X <= x), `upper` = P(X > x). The
// smaller one is computed directly and the other as its complement.
struct TailPair {
  double lower;
  double upper;
};

// ln(1 + e) - e for e >= -1, accurate also for small |e|.
double Log1pmx(double e);

// δ(x) = ln Γ(x) - ((x - 1/2) ln x - x + ln sqrt(2π)), the remainder of Stirling's
// formula, for x > 0.
double StirlingCorrection(double x);

// x^a e^(-x) / Γ(a + 1) for a > 0, x >= 0, without the cancellation of the logarithms
// when a is large.
double GammaPowerTerm(double a, double x);

// The regularised incomplete gamma functions P(a, x) (lower) and Q(a, x) (upper) for
// a > 0, x >= 0; NaN for other arguments.
TailPair RegularizedGamma(double a, double x);

// The argument of an incomplete beta function given as the odds y/x of its two parts
// (x + y = 1): both parts and their logarithms, so that a part that underflows still
// has a usable logarithm. `logOdds` is only read when `odds` is 0, subnormal or
// infinite.
struct BetaArgument {
  double x;
  double y;
  double logX;
  double logY;
};
BetaArgument BetaArgumentFromOdds(double odds, double logOdds);

// I_x(a, b) (lower) and 1 - I_x(a, b) (upper) for a, b > 0 at the argument `arg`, the
// smaller one computed directly. Throws the betacf message when the continued fraction
// does not converge.
TailPair RegularizedBeta(double a, double b, const BetaArgument& arg);

// ψ(g + h) - ψ(g) for g > 0, h > 0, accurate also when h is small compared with g.
double DigammaDifference(double g, double h);

// ln Γ(a + d) - ln Γ(a) for a > 0, a + d > 0, accurate also when a is large.
double LogGammaRatio(double a, double d);

}  // namespace detail
}  // namespace qv
