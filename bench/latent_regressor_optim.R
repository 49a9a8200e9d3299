# R's optim of the objectives of the models with the latent ability as a regressor
# (the regression and the probit), for comparison with bench/LatentRegressorBench.cpp's
# BM_LatentRegressorPass and BM_LatentRegressorRun.
#   Rscript bench/latent_regressor_optim.R [records]      (default 100000)
#
# The same design as the benchmark, with R's own draws (not the benchmark's bit for bit):
# 25 strata of 4 PSUs (consecutive blocks of records, PSUs taken in turn within a
# stratum), weights 0.5 + U, x1 standard normal, x2 = 1 with probability 0.4;
#   θ  = 0.2 + 0.5 x1 - 0.3 x2 + 0.8 u,
#   y  = 1.0 + 0.4 x1 + 0.25 x2 + 0.7 θ + 0.6 e            (the regression's outcome),
#   yb = 1 when -0.3 + 0.3 x1 - 0.2 x2 + 0.8 θ + e' > 0      (the probit's outcome);
# 30 logistic items with slope 1.7 (0.6 + U) and location 4 U - 2 answered at θ, their
# point likelihoods on 41 equally spaced points of [-5, 5].
#
# The objective is the weighted sum over the records of
#   regression  ln Σ_i l_i exp(-r_i² / (2 s_e²) - v_i² / (2 s_t²)) - ln s_e - ln s_t,
#   probit      ln Σ_i l_i Φ(s (b'x + λ t_i)) exp(-v_i² / (2 s_t²)) - ln s_t,
# with r_i = y - b'x - λ t_i, v_i = t_i - c'x and s the outcome's sign, over the parameters
# (b, c, λ, s_t[, s_e]); the score is a posterior mean over the points, evaluated with
# record-by-point matrices. The start is the procedure's: least squares of the outcome
# (0/1 for the probit) on x and the latent posterior mean under a flat prior for b and λ,
# its root mean square error for s_e, c = 0 and s_t = 1.
#
# Timed for each model: one evaluation of the objective and its gradient (a pass; the
# least of five after one untimed call), optim (BFGS with the analytic gradient, reltol
# 1e-10, the objective scaled by the sum of the weights so that the first steps are of a
# sensible size; the objective alone skips the score), and the Taylor-series variance
# A⁻¹ B A⁻¹ with A = Σ w g g' and B the survey package's variance of the total of the
# weighted scores.
# R 4.2.2, survey 4.1.1.
suppressPackageStartupMessages(library(survey))
args <- commandArgs(trailingOnly = TRUE)
N <- if (length(args) > 0) as.integer(args[1]) else 100000L
Q <- 41; J <- 30
set.seed(2026)
t <- seq(-5, 5, length.out = Q)
i <- 0:(N - 1)
stratum <- i %/% (N %/% 25) + 1
psu <- (stratum - 1) * 4 + i %% 4 + 1
w <- 0.5 + runif(N)
x1 <- rnorm(N); x2 <- as.numeric(runif(N) < 0.4)
X <- cbind(1, x1, x2)
theta <- 0.2 + 0.5 * x1 - 0.3 * x2 + 0.8 * rnorm(N)
y <- 1.0 + 0.4 * x1 + 0.25 * x2 + 0.7 * theta + 0.6 * rnorm(N)
yb <- as.numeric(-0.3 + 0.3 * x1 - 0.2 * x2 + 0.8 * theta + rnorm(N) > 0)
slope <- 1.7 * (0.6 + runif(J)); loc <- 4 * runif(J) - 2
t_build <- system.time({
  lp <- matrix(0, N, Q)
  for (j in 1:J) {
    right <- runif(N) < plogis(slope[j] * (theta - loc[j]))
    z <- slope[j] * (t - loc[j])
    lp <- lp + outer(right, plogis(z, log.p = TRUE)) + outer(!right, plogis(-z, log.p = TRUE))
  }
  top <- lp[cbind(seq_len(N), max.col(lp, ties.method = "first"))]
  P <- exp(lp - top)                                 # point likelihoods scaled by their largest
})
eap <- drop(P %*% t) / rowSums(P)
k <- ncol(X)

# The regression: θ = (b, c, λ, s_t, s_e).
reg_parts <- function(par, score = TRUE) {
  b <- par[1:k]; cc <- par[k + 1:k]; lambda <- par[2 * k + 1]; st <- par[2 * k + 2]; se <- par[2 * k + 3]
  R <- outer(y - drop(X %*% b), lambda * t, "-")
  V <- outer(-drop(X %*% cc), t, "+")
  E <- P * exp(-R^2 / (2 * se^2) - V^2 / (2 * st^2))
  S <- rowSums(E)
  logL <- top + log(S) - log(se) - log(st)
  if (!score) return(list(logL = logL))
  mr <- rowSums(E * R) / S; mv <- rowSums(E * V) / S
  mtr <- drop((E * R) %*% t) / S; mv2 <- rowSums(E * V^2) / S; mr2 <- rowSums(E * R^2) / S
  list(logL = logL, g = cbind(X * mr / se^2, X * mv / st^2, mtr / se^2, mv2 / st^3 - 1 / st, mr2 / se^3 - 1 / se))
}
# The probit: θ = (b, c, λ, s_t); only the outcome's sign enters.
sgn <- ifelse(yb > 0, 1, -1)
probit_parts <- function(par, score = TRUE) {
  b <- par[1:k]; cc <- par[k + 1:k]; lambda <- par[2 * k + 1]; st <- par[2 * k + 2]
  U <- sgn * outer(drop(X %*% b), lambda * t, "+")
  V <- outer(-drop(X %*% cc), t, "+")
  logPhi <- pnorm(U, log.p = TRUE)
  E <- P * exp(logPhi - V^2 / (2 * st^2))
  S <- rowSums(E)
  logL <- top + log(S) - log(st)
  if (!score) return(list(logL = logL))
  H <- sgn * exp(dnorm(U, log = TRUE) - logPhi)      # s φ(u) / Φ(u)
  EH <- E * H
  mh <- rowSums(EH) / S; mth <- drop(EH %*% t) / S
  mv <- rowSums(E * V) / S; mv2 <- rowSums(E * V^2) / S
  list(logL = logL, g = cbind(X * mh, X * mv / st^2, mth, mv2 / st^3 - 1 / st))
}

fit <- function(name, parts, outcome, sds) {
  ls <- lm(outcome ~ X[, -1] + eap)
  start <- c(coef(ls)[1:k], rep(0, k), coef(ls)[k + 1], 1, if (sds == 2) sqrt(mean(resid(ls)^2)))
  names(start) <- NULL
  sd_at <- (2 * k + 2):(2 * k + 1 + sds)
  pass <- function() { p <- parts(start); c(sum(w * p$logL), colSums(w * p$g)) }
  pass()                                             # the first call also pays for the memory
  t_pass <- min(replicate(5, system.time(pass())[["elapsed"]]))
  # A step to a standard deviation <= 0 leaves the model: infinite, so that the line
  # search backs off; so does a record whose likelihood underflows.
  f <- function(par) {
    if (any(par[sd_at] <= 0)) return(Inf)
    v <- -sum(w * parts(par, score = FALSE)$logL)
    if (is.finite(v)) v else Inf
  }
  gr <- function(par) -colSums(w * parts(par)$g)
  evaluations <- 0
  t_optim <- system.time(opt <- optim(start, function(p) { evaluations <<- evaluations + 1; f(p) }, gr,
                                      method = "BFGS", control = list(reltol = 1e-10, maxit = 10000, fnscale = sum(w))))
  t_var <- system.time({
    g <- parts(opt$par)$g
    colnames(g) <- paste0("g", seq_len(ncol(g)))
    A <- crossprod(sqrt(w) * g)
    des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, data = data.frame(psu, stratum, w, g), nest = TRUE)
    B <- vcov(svytotal(as.formula(paste("~", paste(colnames(g), collapse = "+"))), des))
    Ai <- solve(A)
    V <- Ai %*% B %*% Ai
  })
  cat(sprintf("%s: one pass (ln L and gradient) %.1f ms; optim %.2f s (%d objective evaluations, %d gradients, convergence %d), ln L %.6f; Taylor-series variance %.2f s\n",
              name, 1000 * t_pass, t_optim[["elapsed"]], evaluations, opt$counts[["gradient"]], opt$convergence,
              -opt$value, t_var[["elapsed"]]))
  cat("  estimates:     ", sprintf("%9.5f", opt$par), "\n")
  cat("  standard errors:", sprintf("%9.5f", sqrt(diag(V))), "\n")
  invisible(opt)
}

cat(sprintf("records %d, items %d, points %d; building the point likelihoods %.2f s\n", N, J, Q, t_build[["elapsed"]]))
cat("parameters: b (constant, x1, x2), c (constant, x1, x2), lambda, s_t[, s_e]\n")
cat("  regression generated at: 1.0 0.4 0.25 | 0.2 0.5 -0.3 | 0.7 | 0.8 | 0.6\n")
fit("regression", reg_parts, y, 2)
cat("  probit generated at:     -0.3 0.3 -0.2 | 0.2 0.5 -0.3 | 0.8 | 0.8\n")
fit("probit", probit_parts, yb, 1)
