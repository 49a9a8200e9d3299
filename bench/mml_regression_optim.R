# R's optim on the objective of the MML regression, for comparison with
# bench/MmlRegressionBench.cpp: point likelihoods of 60 logistic items on 34 points of
# [-4, 4], a constant and four regressors, weights. R holds the point likelihoods in a
# matrix and evaluates the objective and its analytic gradient with vectorised matrix
# code; the variance step is left out (the C++ run includes it). One evaluation is also
# timed on its own, for bench/MmlBench.cpp's pass.
#   Rscript bench/mml_regression_optim.R [records]     (default 20000)
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) > 0) as.integer(args[1]) else 20000L
set.seed(2026)
Q <- 34; t <- seq(-4, 4, length.out = Q); delta <- t[2] - t[1]; J <- 60
a <- 0.6 + runif(J); b <- 4 * runif(J) - 2
X <- cbind(1, matrix(rnorm(n * 4), n, 4))
beta <- c(0.1, 0.3, -0.2, 0.15, 0.05)
theta <- drop(X %*% beta) + rnorm(n, 0, 0.8)
w <- 0.5 + runif(n)
lp <- matrix(0, n, Q)
for (j in 1:J) {
  u <- runif(n) < plogis(1.7 * a[j] * (theta - b[j]))
  z <- outer(rep(1, n), 1.7 * a[j] * (t - b[j]))
  lp <- lp + ifelse(matrix(u, n, Q), plogis(z, log.p = TRUE), plogis(-z, log.p = TRUE))
}
top <- apply(lp, 1, max); P <- exp(lp - top)           # scaled point likelihoods
parts <- function(par) {
  k <- ncol(X); mu <- drop(X %*% par[1:k]); s <- par[k + 1]
  D <- outer(-mu, t, "+")
  E <- exp(-D^2 / (2 * s^2)) * P
  S <- rowSums(E); m1 <- rowSums(E * D) / S; m2 <- rowSums(E * D^2) / S
  list(ll = sum(w * (log(delta / (s * sqrt(2 * pi))) + top + log(S))),
       g = c(colSums(w * X * m1) / s^2, sum(w * (m2 - s^2)) / s^3))
}
start <- c(coef(lm(drop(P %*% t / rowSums(P)) ~ X[, -1])), 0.5)
# One evaluation of the objective and its gradient: the counterpart of one MML pass.
pass <- system.time(for (i in 1:5) parts(start))[["elapsed"]] / 5
cat(sprintf("one evaluation of objective and gradient: %.1f ms\n", 1000 * pass))
# A step through sigma <= 0 leaves the model: infinite, so that the line search backs off.
objective <- function(p) if (p[length(p)] <= 0) Inf else -parts(p)$ll
timing <- system.time(o <- optim(start, objective, function(p) -parts(p)$g,
                                 method = "BFGS", control = list(reltol = 1e-10, maxit = 1000)))
cat(sprintf("records %d, items %d, points %d: optim BFGS %.2f s elapsed, %d function and %d gradient calls\n",
            n, J, Q, timing[["elapsed"]], o$counts[1], o$counts[2]))
cat("estimates:", format(o$par, digits = 6), "\n")
