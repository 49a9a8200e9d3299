# The deterministic draws of bench/support/BenchData.cpp for the R scripts under bench/,
# which source this file from the repository root.

# The fractional part of (i + 0.5) alpha for every record i.
golden_uniform <- function(i, alpha) { x <- (i + 0.5) * alpha; x - floor(x) }

# The point likelihoods (records x points of `grid`) of 20 logistic items answered by
# records i at abilities theta: item j (slope 1.7 (0.6 + 0.05 j), location -2 + 4 j / 19)
# is answered right when golden_uniform(i, frac(sqrt(p_j))) lies below its probability at
# theta, p_j the j-th prime.
golden_point_likelihoods <- function(i, theta, grid) {
  primes <- c(2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71)
  P <- matrix(1, length(i), length(grid))
  for (j in 0:19) {
    slope <- 1.7 * (0.6 + 0.05 * j)
    loc <- -2 + 4 * j / 19
    root <- sqrt(primes[j + 1])
    right <- golden_uniform(i, root - floor(root)) < 1 / (1 + exp(-slope * (theta - loc)))
    pr <- 1 / (1 + exp(-slope * (grid - loc)))
    P <- P * (outer(right, pr) + outer(!right, 1 - pr))
  }
  P
}
