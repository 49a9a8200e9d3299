# Regenerates testdata/procedures/ordinal/: the design-based ordered probit on the
# sample of testdata/procedures/design.txt (written by procedures_reference.R), against
# R's survey::svyolr(method = "probit") for the estimates and the Taylor-series variance
# and MASS::polr(method = "probit") for the points.
#   Rscript tests/reference/ordinal_reference.R   (from the repository root)
#
# The dependent has four ordered categories cut from y: 0 below 1.8, 1 below 2.6, 2 below
# 3.4, 3 from 3.4 on (the C++ tests cut it the same way).
#
# Parameters. R's model is P(Y <= j) = pnorm(zeta_j - x'beta) with no constant; ours
# fixes the first threshold at 0 and carries a constant: P(Y <= j) = Phi(tau_j - c -
# x'beta) with tau_0 = 0, tau_i = mu_i. So c = -zeta_1 and mu_i = zeta_(i+1) - zeta_1,
# the slopes are the same, and the variance goes through the Jacobian of that map. In
# our order the parameters are mu_1 .. mu_m, the constant, the slopes.
#
# svyolr maximises with BFGS and takes its Hessian by differences of the gradient; the
# run below asks optim for a tight tolerance and small difference steps so that both are
# good to about 1e-9, and checks the result against polr and against the score at the
# optimum.
#
# Degrees of freedom and the single-PSU stratum: as in procedures_reference.R (the
# system counts max(n_h - 1, 1) per stratum; survey's lonely.psu "adjust" rule).
suppressPackageStartupMessages({
  library(survey)
  library(MASS)
})
options(survey.lonely.psu = "adjust")

d <- read.table("testdata/procedures/design.txt", col.names = c("stratum", "psu", "w", "x1", "x2", "x3", "y", "b"))
d$o <- ifelse(d$y < 1.8, 0, ifelse(d$y < 2.6, 1, ifelse(d$y < 3.4, 2, 3)))
d$of <- factor(d$o, levels = 0:3)
header <- sprintf("# %s, survey %s, MASS %s", R.version.string, as.character(packageVersion("survey")),
                  as.character(packageVersion("MASS")))
out <- "testdata/procedures/ordinal"
dir.create(out, recursive = TRUE, showWarnings = FALSE)
write_matrix <- function(name, comment, m) {
  con <- file(file.path(out, name), "w")
  writeLines(c(header, paste("#", comment)), con)
  write.table(format(as.matrix(m), digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
  close(con)
}
cat("categories:", table(d$o), "\n")

# From R's (beta, zeta) to ours (mu, constant, beta).
to_ours <- function(beta, zeta) c(zeta[-1] - zeta[1], -zeta[1], beta)
jacobian_to_ours <- function(p, q) {
  # rows: mu_1 .. mu_(q-1), constant, beta_1 .. beta_p; columns: beta_1 .. beta_p, zeta_1 .. zeta_q
  J <- matrix(0, q + p, p + q)
  for (i in seq_len(q - 1)) {
    J[i, p + 1 + i] <- 1
    J[i, p + 1] <- -1
  }
  J[q, p + 1] <- -1
  for (r in seq_len(p)) J[q + r, r] <- 1
  J
}
qv_df <- function(stratum, psu) {
  n_h <- tapply(psu, stratum, function(p) length(unique(p)))
  sum(pmax(n_h - 1, 1))
}
write_tests <- function(prefix, theta, V, dfd, slopes, ll) {
  se <- sqrt(diag(V))
  t <- theta / se
  p <- 2 * pt(-abs(t), dfd)
  write_matrix(paste0(prefix, "_coef.txt"), "estimate se t p (mu_1 .. mu_m, constant, slopes)", cbind(theta, se, t, p))
  write_matrix(paste0(prefix, "_vcov.txt"), "sandwich variance of the estimates", V)
  q <- length(slopes)
  W <- drop(t(theta[slopes]) %*% solve(V[slopes, slopes]) %*% theta[slopes])
  F <- (dfd - q + 1) * W / (dfd * q)
  write_matrix(paste0(prefix, "_tests.txt"),
               "d F df1 df2 p of the adjusted Wald test of the slopes only, then the weighted log likelihood",
               cbind(dfd, F, q, dfd - q + 1, pf(F, q, dfd - q + 1, lower.tail = FALSE), ll))
}
loglik <- function(theta, X, o, w) {
  m <- 2
  tau <- c(-Inf, 0, theta[1:m], Inf)
  eta <- drop(X %*% theta[-(1:m)])
  sum(w * log(pnorm(tau[o + 2] - eta) - pnorm(tau[o + 1] - eta)))
}

ctl <- list(reltol = 1e-15, maxit = 10000, ndeps = rep(1e-4, 6))
# The points: polr with case weights.
pf_fit <- suppressWarnings(polr(of ~ x1 + x2 + x3, data = d, weights = w, method = "probit", control = ctl))
points <- to_ours(coef(pf_fit), pf_fit$zeta)

designs <- list(full = list(ids = ~psu, strata = ~stratum), nostrata = list(ids = ~psu, strata = NULL))
X <- cbind(1, d$x1, d$x2, d$x3)
for (name in names(designs)) {
  spec <- designs[[name]]
  des <- svydesign(ids = spec$ids, strata = spec$strata, weights = ~w, nest = TRUE, data = d)
  fit <- svyolr(of ~ x1 + x2 + x3, design = des, method = "probit", control = ctl)
  theta <- to_ours(fit$coefficients, fit$zeta)
  J <- jacobian_to_ours(3, 3)
  # vcov(svyolr) is in the order of coef(): the slopes, then the zetas.
  stopifnot(length(coef(fit)) == 6)
  V <- J %*% vcov(fit) %*% t(J)
  cat(name, ": svyolr vs polr points", max(abs(theta - points) / abs(points)), "\n")
  stopifnot(max(abs(theta - points) / abs(points)) < 1e-8)
  ll <- loglik(theta, X, d$o, d$w)
  # The score at the optimum is zero to the digits stored.
  g <- numDeriv::grad(function(t) loglik(t, X, d$o, d$w), theta)
  cat("  score at the optimum", max(abs(g)), "\n")
  stratum <- if (is.null(spec$strata)) rep(1, nrow(d)) else d$stratum
  write_tests(paste0("oprobit_", name), theta, V, qv_df(stratum, d$psu), 4:6, ll)
}
write_matrix("oprobit_polr_points.txt", "polr(method = \"probit\") estimates as mu_1 mu_2 constant slopes", cbind(points))

# A middle category far in either tail and close to 0: a, b, then ln(Phi(a) - Phi(b)),
# phi(a) / L and phi(b) / L. In a tail from the logarithms of the tails
# (ln L = ln Phi(a) + ln(1 - Phi(b) / Phi(a)) below 0, the mirror image above); across 0
# from pchisq, which keeps its accuracy for narrow intervals: Phi(t) - 1/2 =
# pchisq(t^2, 1) / 2 for t >= 0.
ab <- rbind(c(-40, -40.5), c(-1000, -1000.001), c(-8, -9), c(-30, -60), c(40, 39.5), c(1000.001, 1000),
            c(9, 8), c(0.5, -0.5), c(2e-8, -1e-8), c(3, -0.2), c(0.3, 0.1), c(-0.1, -0.3))
middle <- t(apply(ab, 1, function(r) {
  a <- r[1]
  b <- r[2]
  lnL <- if (a <= 0) {
    la <- pnorm(a, log.p = TRUE)
    la + log(-expm1(pnorm(b, log.p = TRUE) - la))
  } else if (b >= 0) {
    lb <- pnorm(-b, log.p = TRUE)
    lb + log(-expm1(pnorm(-a, log.p = TRUE) - lb))
  } else {
    log(0.5 * (pchisq(a^2, 1) + pchisq(b^2, 1)))
  }
  c(a, b, lnL, exp(dnorm(a, log = TRUE) - lnL), exp(dnorm(b, log = TRUE) - lnL))
}))
write_matrix("middle_terms.txt", "a b ln(Phi(a) - Phi(b)) phi(a)/L phi(b)/L", middle)
