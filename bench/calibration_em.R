# R beside bench/CalibrationBench.cpp: the same EM calibration of 30 3PL items answered
# by 10^5 examinees on the same 30-point grid, written in R, for comparison with
# BM_EmIteration and BM_Calibration.
#   Rscript bench/calibration_em.R [examinees]      (default 100000)
#
# The data are those of the benchmark, made the same way (the same deterministic draws
# in the same order of operations, so the responses agree to the last bit): examinee i
# (from 0) has θ_i = 2 (u1 + u2 + u3 - 1.5) with u_k the fractional part of (i + 0.5) α_k,
# α_k = frac(√2), frac(√3), frac(√5); item j (from 0) has slope 0.7 + 0.03 j, location
# -2 + 4 j / 29, guessing 0.2, scale 1.7, and is answered right when frac((i + 0.5)
# frac(√p_j)) < P_j(θ_i), p_j the (j + 4)-th prime.
#
# The EM algorithm as the engine runs it: one population N(0, 1) on 30 points from -4 to
# 4 (normal weights normalised over the points); the E-step as two matrix products of the
# responses with the log probabilities, the posteriors and the expected counts (two more
# products); each item's M-step maximises Σ_q n_q1 ln P + n_q0 ln(1 - P) + ln Beta(c;
# 5.1041667, 13.3125) (the default guessing prior as a four-option item gets it: mode
# 1/4) with optim (BFGS, analytic gradient) from its last values; stopping
# when the log likelihood (its prior terms included) rises by less than 1e-4 and no
# parameter moves by 1e-4. Start values: slope 1, location from the item's proportion
# right, guessing 0.25.
#
# Timed: one iteration (after a first), as the best of 5; the whole calibration to
# convergence (without standard errors), once.
#
# R 4.2.2 (reference BLAS/LAPACK, single thread); no packages.
args <- commandArgs(trailingOnly = TRUE)
N <- if (length(args) > 0) as.integer(args[1]) else 100000L
J <- 30
Q <- 30
D <- 1.7
grid <- seq(-4, 4, length.out = Q)
golden <- function(i, alpha) {
  x <- (i + 0.5) * alpha
  x - floor(x)
}
frac <- function(x) x - floor(x)
primes <- c(2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97,
            101, 103, 107, 109, 113, 127, 131, 137, 139)
i <- 0:(N - 1)
theta <- 2 * (golden(i, frac(sqrt(2))) + golden(i, frac(sqrt(3))) + golden(i, frac(sqrt(5))) - 1.5)
Y <- matrix(0, N, J)
for (j in 0:(J - 1)) {
  a <- 0.7 + 0.03 * j
  b <- -2 + 4 * j / 29
  P <- 0.2 + (1 - 0.2) / (1 + exp(-1.7 * a * (theta - b)))
  Y[, j + 1] <- as.numeric(golden(i, frac(sqrt(primes[j + 4]))) < P)
}
Ybar <- 1 - Y

spread <- (0.01 + 0.25 - 0.25^2) / 0.01
alpha <- (1 - 4 * 0.25 + 2 * 0.25^2 + 0.25 * spread * 0.75) / 0.75
beta <- (spread - 2) * 0.75
prior <- dnorm(grid) / sum(dnorm(grid))
probability <- function(p, t) p[3] + (1 - p[3]) / (1 + exp(D * p[1] * (p[2] - t)))
objective <- function(p, n1, n0) {
  if (p[3] <= 0 || p[3] >= 1) return(-1e300)
  P <- probability(p, grid)
  sum(n1 * log(P) + n0 * log(1 - P)) + dbeta(p[3], alpha, beta, log = TRUE)
}
gradient <- function(p, n1, n0) {
  L <- 1 / (1 + exp(D * p[1] * (p[2] - grid)))
  P <- p[3] + (1 - p[3]) * L
  r <- n1 / P - n0 / (1 - P)
  dL <- L * (1 - L)
  c(sum(r * (1 - p[3]) * dL * D * (grid - p[2])), sum(r * -(1 - p[3]) * dL * D * p[1]),
    sum(r * (1 - L)) + (alpha - 1) / p[3] - (beta - 1) / (1 - p[3]))
}

items <- lapply(1:J, function(j) c(1, -qnorm(mean(Y[, j])) * 1.7 / D, 0.25))
log_prior <- function() sum(sapply(items, function(p) dbeta(p[3], alpha, beta, log = TRUE)))

# One EM step: E-step at the current items, then each item's M-step; returns the log
# likelihood before the M-steps and the largest parameter change.
em_step <- function() {
  P1 <- sapply(items, probability, t = grid)  # Q x J
  LL <- Y %*% t(log(P1)) + Ybar %*% t(log(1 - P1))
  top <- apply(LL, 1, max)
  post <- exp(LL - top) * rep(prior, each = N)
  S <- rowSums(post)
  post <- post / S
  ll <- sum(log(S) + top) + log_prior()
  n1 <- crossprod(Y, post)
  n0 <- crossprod(Ybar, post)
  change <- 0
  for (j in 1:J) {
    fit <- optim(items[[j]], objective, gradient, n1 = n1[j, ], n0 = n0[j, ], method = "BFGS",
                 control = list(fnscale = -1, reltol = 1e-12, maxit = 200))
    change <- max(change, abs(fit$par - items[[j]]))
    items[[j]] <<- fit$par
  }
  c(ll, change)
}

em_step()
times <- replicate(5, system.time(em_step())[["elapsed"]])
cat(sprintf("one EM iteration: %.1f ms (best of 5)\n", 1000 * min(times)))

items <- lapply(1:J, function(j) c(1, -qnorm(mean(Y[, j])) * 1.7 / D, 0.25))
whole <- system.time({
  last <- -Inf
  for (k in 1:500) {
    step <- em_step()
    if (k > 1 && step[1] - last >= 0 && step[1] - last < 1e-4 && step[2] < 1e-4) break
    last <- step[1]
  }
})[["elapsed"]]
cat(sprintf("whole calibration: %.2f s, %d iterations, log likelihood %.6f\n", whole, k, step[1]))
cat("first item:", format(items[[1]], digits = 6), "\n")
