# Regenerates testdata/procedures/replicated/mnlogit_*.txt: the generalized multinomial
# logit with replicate-weight standard errors.
#   Rscript tests/reference/replicated_multinomial_reference.R   (from the repository root)
#
# Model: eta_1 = 0, eta_k = exp(-gamma'z) x'beta_k, P_k = exp(eta_k) / sum_j exp(eta_j).
# Parameters in our order: beta_2 (constant, slope of x), beta_3, then gamma.
# Each weight column (every replicate weight, and the overall weight w) is fitted alone:
# optim (BFGS, reltol 1e-14) of the weighted log likelihood with its analytic score,
# then Newton steps with numDeriv's Jacobian of that score until the score vanishes.
# Without variance predictors the full-sample fit is checked against nnet::multinom.
#
# The variance: V = f sum_r (theta_r - theta)(theta_r - theta)' around the full-sample
# fit (without an overall weight, around the mean of the replicate fits), f = 1 (JK2),
# (R-1)/R (JK1), 1/R (BRR), 1/(R (1-k)^2) (Fay, k = 0.5); for the weighted cases it is
# checked against survey's withReplicates() on svrepdesign(type = "other", scale = f,
# rscales = 1, mse = TRUE).
#
# Files, per case: mnlogit_<case>.txt  P rows of estimate, SE, then one row of the
#                  adjusted Wald test of all but the constants: F, df1, df2, p
#                  (F = (R - q + 1) W / (R q), W = b' V^-1 b);
#                  mnlogit_<case>_vcov.txt  P x P.
# Cases: jk2 (rj, weight w, no variance predictor), jk2_unweighted (rj, no overall
# weight), fay (rf, w, variance predictor z), jk1_gamma (rj, w, variance predictor z),
# brr (rf, w, no variance predictor).
suppressPackageStartupMessages({
  library(survey)
  library(nnet)
  library(numDeriv)
})
source("tests/reference/multinomial_likelihood.R")

# The sample: the design of replicated_reference.R (8 strata of 2 PSUs, paired-jackknife
# replicate weights rj1..rj8, Fay weights rf1..rf8 with k = 0.5) with 40 records a PSU,
# written to mnlogit_sample.txt in the columns of sample.txt: stratum, psu, w, x (mean
# predictor), y (unused), g (unused), c (the dependent, 1..3), z (variance predictor),
# rj1..rj8, rf1..rf8. c is drawn from the model itself with beta_2 = (0.4, 1.2),
# beta_3 = (-0.3, 2.0) and gamma = 0.8.
set.seed(20261217)
source("tests/reference/replicate_design.R")
rows <- list()
for (s in 1:strata) {
  for (p in 1:2) {
    m <- 40
    x <- round(rnorm(m, sd = 1.2), 3)
    z <- round(runif(m, -1, 1), 3)
    sc <- exp(-0.8 * z)
    e <- cbind(1, exp(sc * (0.4 + 1.2 * x)), exp(sc * (-0.3 + 2.0 * x)))
    cc <- apply(e / rowSums(e), 1, function(pr) sample(1:3, 1, prob = pr))
    dd <- data.frame(stratum = s, psu = 10 * s + p, w = round(runif(m, 0.5, 3), 3), x = x, y = 0, g = 1, c = cc,
                     z = z)
    rows[[length(rows) + 1]] <- add_replicate_weights(dd, s, p)
  }
}
d <- do.call(rbind, rows)
d$m <- d$c
header <- sprintf("# %s, survey %s, nnet %s, numDeriv %s", R.version.string,
                  as.character(packageVersion("survey")), as.character(packageVersion("nnet")),
                  as.character(packageVersion("numDeriv")))
out <- "testdata/procedures/replicated"
con <- file(file.path(out, "mnlogit_sample.txt"), "w")
writeLines(c(header, paste("#", paste(names(d)[names(d) != "m"], collapse = " "))), con)
write.table(d[, names(d) != "m"], con, row.names = FALSE, col.names = FALSE, quote = FALSE)
close(con)
write_rows <- function(name, comment, m) {
  con <- file(file.path(out, name), "w")
  writeLines(c(header, paste("#", comment)), con)
  write.table(format(as.matrix(m), digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
  close(con)
}
cats <- sort(unique(d$m))
K <- length(cats)
cidx <- match(d$m, cats)
n <- nrow(d)
X <- cbind(1, d$x)
q <- ncol(X)

# Per-record ln P_c and the analytic scores.
parts <- function(theta, Z) mnl_parts(theta, X, Z, cidx, K)
loglik <- function(theta, w, Z) sum(w * parts(theta, Z)$ll)
score <- function(theta, w, Z) colSums(w * parts(theta, Z)$G)

fit <- function(w, Z) {
  p <- (K - 1) * q + if (is.null(Z)) 0 else ncol(Z)
  o <- optim(rep(0, p), function(t) -loglik(t, w, Z), function(t) -score(t, w, Z), method = "BFGS",
             control = list(reltol = 1e-14, maxit = 10000))
  stopifnot(o$convergence == 0)
  theta <- o$par
  for (i in 1:20) {
    H <- jacobian(function(t) score(t, w, Z), theta)
    theta <- theta - solve(H, score(theta, w, Z))
    if (max(abs(score(theta, w, Z))) < 1e-12) break
  }
  stopifnot(max(abs(score(theta, w, Z))) < 1e-10)
  theta
}

factor_of <- function(method, R, k = 0.5) {
  switch(method, jk2 = 1, jk1 = (R - 1) / R, brr = 1 / R, fay = 1 / (R * (1 - k)^2))
}

# The scores are those of the log likelihood (checked once at a point off the optimum).
zz <- cbind(d$z)
check <- c(0.1, -0.2, 0.3, 0.05, -0.4)
stopifnot(max(abs(grad(function(t) loglik(t, d$w, zz), check) - score(check, d$w, zz))) < 1e-6)

cases <- list(
  list(name = "jk2", method = "jk2", reps = "rj", weighted = TRUE, Z = NULL),
  list(name = "jk2_unweighted", method = "jk2", reps = "rj", weighted = FALSE, Z = NULL),
  list(name = "brr", method = "brr", reps = "rf", weighted = TRUE, Z = NULL),
  list(name = "fay", method = "fay", reps = "rf", weighted = TRUE, Z = zz),
  list(name = "jk1_gamma", method = "jk1", reps = "rj", weighted = TRUE, Z = zz))
for (case in cases) {
  repcols <- paste0(case$reps, 1:8)
  R <- length(repcols)
  f <- factor_of(case$method, R)
  reps <- t(sapply(repcols, function(col) fit(d[[col]], case$Z)))
  center <- if (case$weighted) fit(d$w, case$Z) else colMeans(reps)
  if (case$weighted && is.null(case$Z)) {
    mn <- multinom(factor(m) ~ x, data = d, weights = w, reltol = 1e-15, abstol = 1e-300, maxit = 10000,
                   trace = FALSE)
    stopifnot(max(abs(as.vector(t(coef(mn))) - center)) < 1e-5)
  }
  dev <- sweep(reps, 2, center)
  V <- f * crossprod(dev)
  if (case$weighted) {
    des <- svrepdesign(data = d, repweights = d[, repcols], weights = ~w, type = "other", scale = f,
                       rscales = 1, mse = TRUE)
    sv <- withReplicates(des, function(w, data) fit(w, case$Z), return.replicates = TRUE)
    stopifnot(max(abs(sv$theta - center)) < 1e-10, max(abs(attr(sv$theta, "var") - V)) < 1e-10 * max(abs(V)))
  }
  constants <- seq(1, (K - 1) * q, by = q)
  tested <- setdiff(seq_along(center), constants)
  nq <- length(tested)
  W <- drop(t(center[tested]) %*% solve(V[tested, tested]) %*% center[tested])
  Fv <- (R - nq + 1) * W / (R * nq)
  res <- rbind(cbind(center, sqrt(diag(V)), 0, 0),
               c(Fv, nq, R - nq + 1, pf(Fv, nq, R - nq + 1, lower.tail = FALSE)))
  write_rows(sprintf("mnlogit_%s.txt", case$name), "estimate SE 0 0; then F df1 df2 p of the adjusted Wald test", res)
  write_rows(sprintf("mnlogit_%s_vcov.txt", case$name), "covariance of the estimates", V)
  cat(case$name, ": largest SE", max(sqrt(diag(V))), "\n")
}
