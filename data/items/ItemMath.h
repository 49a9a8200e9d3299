#pragma once

// Numerically careful pieces of the item response functions. Each is exact to double
// precision over the whole real line: the models are evaluated at extreme abilities
// (far ends of a grid, Newton steps of maximum-likelihood scoring), where the textbook
// forms lose every digit to cancellation or divide an underflowed 0 by 0.
namespace qv::item_math {

// The logistic function 1 / (1 + exp(-x)), without overflow for any x.
double Logistic(double x);
// L(x) * (1 - L(x)) = exp(x) / (1 + exp(x))^2, the logistic density.
double LogisticDensity(double x);
// L(x) - L(y) for x >= y, accurate also when both lie in the same tail.
double LogisticDifference(double x, double y);
// Phi(x) - Phi(y) for x >= y, accurate also when both lie in the same tail.
double NormalDifference(double x, double y);
// The normal hazard phi(x) / (1 - Phi(x)): finite for every finite x, about x for large
// x and 0 far below 0. phi(x) / Phi(x) is NormalHazard(-x).
double NormalHazard(double x);

}  // namespace qv::item_math
