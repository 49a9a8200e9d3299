# R's optimisation of the MML correlation objective of bench/MmlCorrelationBench.cpp,
# for comparison with BM_MmlCorrelationPass and BM_MmlCorrelationRun.
#   Rscript bench/mml_correlation_optim.R [records]      (default 100000)
#
# The same design as the benchmark, with R's own draws: two subtests of 30 Rasch items
# (difficulties uniform on [-2, 2]) on 34 points of [-4, 4] each, centres (0.5 c, -0.3 c)
# with c standard normal, variances 0.8 and 0.7, correlation 0.5. The objective is
# sum_i ln sum_ab l1_ia l2_ib f(t_a - x1_i, t_b - x2_i) with f the bivariate normal
# density without its 2 pi, summed over the 34 x 34 product grid in plain vectorised R
# (one vector operation over the records per grid pair). Timed: one evaluation of the
# objective (a pass, without the score), and optimize() over rho in (-0.99, 0.99)
# (tol 1e-8), which needs no score. At a smaller record count the times scale linearly
# with the records.
# R 4.2.2 (base R only).
args <- commandArgs(trailingOnly = TRUE)
N <- if (length(args) > 0) as.integer(args[1]) else 100000L
Q <- 34; J <- 30; tau1 <- 0.8; tau2 <- 0.7; rho0 <- 0.5
set.seed(2026)
t <- seq(-4, 4, length.out = Q)
b <- 4 * runif(J) - 2
cc <- rnorm(N); x1 <- 0.5 * cc; x2 <- -0.3 * cc
e1 <- rnorm(N); e2 <- rho0 * e1 + sqrt(1 - rho0^2) * rnorm(N)
th1 <- x1 + sqrt(tau1) * e1; th2 <- x2 + sqrt(tau2) * e2
points <- function(theta) {
  lp <- matrix(0, N, Q)
  for (j in 1:J) {
    right <- runif(N) < plogis(theta - b[j])
    lp <- lp + outer(right, plogis(t - b[j], log.p = TRUE)) + outer(!right, plogis(t - b[j], lower.tail = FALSE, log.p = TRUE))
  }
  exp(lp)
}
l1 <- points(th1); l2 <- points(th2)
z1 <- outer(-x1, t, "+") / sqrt(tau1)   # N x Q: (t_a - x1_i) / sqrt(tau1)
z2 <- outer(-x2, t, "+") / sqrt(tau2)
objective <- function(rho) {
  om <- 1 - rho^2
  L <- numeric(N)
  for (a in 1:Q) {
    za <- z1[, a]; la <- l1[, a]
    for (bb in 1:Q) {
      zb <- z2[, bb]
      L <- L + la * l2[, bb] * exp(-(za * za - 2 * rho * za * zb + zb * zb) / (2 * om))
    }
  }
  sum(log(L)) - N * 0.5 * log(tau1 * tau2 * om)
}
pass <- system.time(v <- objective(0.5))[["elapsed"]]
count <- 0
fit_time <- system.time(fit <- optimize(function(r) { count <<- count + 1; -objective(r) },
                                        c(-0.99, 0.99), tol = 1e-8))[["elapsed"]]
cat(sprintf("records %d: one pass %.2f s (%.2f s per 10^5 records); optimize %.1f s, %d evaluations (%.1f s per 10^5 records); rho = %.5f\n",
            N, pass, pass * 1e5 / N, fit_time, count, fit_time * 1e5 / N, fit$minimum))
