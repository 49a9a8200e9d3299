#pragma once

#include <cmath>

namespace qv {

// Per-record terms of the binary-response models in forms that stay finite however far
// the linear predictor lies in a tail: logarithms of probabilities are formed without
// ever taking the log of a rounded probability, and ratios of densities to
// probabilities without dividing one underflowed number by another.

// The logistic function 1 / (1 + exp(-t)), without overflow for t of either sign.
double Sigmoid(double t);
// ln(1 / (1 + exp(-t))): about t for t far below 0, about -exp(-t) far above.
double LogSigmoid(double t);

// ln Φ(t) of the standard normal, finite down to t = -1e150 or so (about -t²/2 there).
double LogNormalCdf(double t);
// The inverse Mills ratio φ(t) / Φ(t): about -t far below 0, about φ(t) far above.
double NormalMillsRatio(double t);

// What one record adds to a binary-response model at linear predictor eta, with q = +1
// for a success and -1 for a failure: ln L, the score factor s (the record's gradient
// is s x) and the information weight v (its information matrix is v x x').
struct BinaryRecordTerms {
  double logLikelihood;
  double score;
  double information;
};

// Logit: ln L = ln P(q eta), s = q P(-q eta), v = P(eta) P(-eta), P the logistic function.
// All three come from e = exp(-|eta|) in (0, 1]: P(|eta|) = 1 / (1 + e), P(-|eta|) =
// e / (1 + e), ln P(|eta|) = -ln(1 + e) and ln P(-|eta|) = -|eta| - ln(1 + e), so one
// exponential serves the record and nothing overflows.
struct LogitLink {
  static BinaryRecordTerms Evaluate(double eta, bool success) {
    const double t = success ? eta : -eta;  // q eta
    const double a = t < 0.0 ? -t : t;
    const double e = std::exp(-a);
    const double onePlus = 1.0 + e;
    const double logOnePlus = std::log1p(e);
    const double information = e / (onePlus * onePlus);
    // P(-t) = P(-a) = e / (1 + e) when t >= 0, else P(a) = 1 / (1 + e).
    const double other = t >= 0.0 ? e / onePlus : 1.0 / onePlus;
    const double logLikelihood = t >= 0.0 ? -logOnePlus : -a - logOnePlus;
    return {logLikelihood, success ? other : -other, information};
  }
};

// Probit: ln L = ln Φ(q eta), s = q φ(eta) / Φ(q eta), and the expected information
// v = φ(eta)² / (Φ(eta) (1 - Φ(eta))), formed as the product of the two Mills ratios.
struct ProbitLink {
  static BinaryRecordTerms Evaluate(double eta, bool success) {
    const double q = success ? 1.0 : -1.0;
    return {LogNormalCdf(q * eta), q * NormalMillsRatio(q * eta), NormalMillsRatio(eta) * NormalMillsRatio(-eta)};
  }
};

}  // namespace qv
