# R's optim of the MML means objective on the data of bench/MmlMeansBench.cpp, for
# comparison with BM_MmlMeansPass and BM_MmlMeansRun.
#   Rscript bench/mml_means_optim.R [records]      (default 200000, from the repository root)
#
# The data are built as the benchmark builds them (deterministic draws; qnorm may differ
# from the engine's inverse normal in the last bits). Timed: one evaluation of ln L and
# its gradient (a pass), optim (BFGS, analytic gradient, reltol 1e-13) from μ = 0, σ = 1,
# and the sandwich variance with the survey package.
# R 4.2.2, survey 4.1.1.
suppressPackageStartupMessages(library(survey))
source("bench/golden_items.R")
args <- commandArgs(trailingOnly = TRUE)
N <- if (length(args) > 0) as.integer(args[1]) else 200000L
Q <- 34
grid <- seq(-4, 4, length.out = Q)
delta <- grid[2] - grid[1]
i <- 0:(N - 1)
unif <- function(alpha) golden_uniform(i, alpha)
cell <- (i %% 2) * 5 + (i %/% 2) %% 5 + 1
theta <- -0.5 + 0.1 * (cell - 1) + 0.9 * qnorm(unif(0.7548776662466927))
t_build <- system.time(P <- golden_point_likelihoods(i, theta, grid))
w <- 1 + (i %% 7) / 7
stratum <- i %/% 2000 + 1
psu <- i %/% 1000 + 1
k <- 10

parts <- function(par) {
  mu <- par[cell]
  s <- par[k + 1]
  d <- outer(-mu, grid, "+")
  e <- exp(-d^2 / (2 * s^2)) * P
  s0 <- rowSums(e)
  list(logL = log(delta / (s * sqrt(2 * pi)) * s0), dmu = rowSums(e * d) / s0 / s^2,
       ds = rowSums(e * d^2) / s0 / s^3 - 1 / s)
}
f <- function(par) if (par[k + 1] <= 0) Inf else -sum(w * parts(par)$logL)
gr <- function(par) {
  r <- parts(par)
  -c(tapply(w * r$dmu, cell, sum), sum(w * r$ds))
}
start <- c(rep(0, k), 1)
t_pass <- system.time(for (r in 1:5) { f(start); gr(start) })[["elapsed"]] / 5
evaluations <- 0
t_optim <- system.time(opt <- optim(start, function(p) { evaluations <<- evaluations + 1; f(p) }, gr,
                                    method = "BFGS", control = list(reltol = 1e-13, maxit = 10000)))
t_var <- system.time({
  r <- parts(opt$par)
  g <- matrix(0, N, k + 1)
  g[cbind(seq_len(N), cell)] <- r$dmu
  g[, k + 1] <- r$ds
  colnames(g) <- paste0("g", 1:(k + 1))
  H <- crossprod(sqrt(w) * g)
  des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, data = data.frame(psu, stratum, w, g), nest = TRUE)
  M <- vcov(svytotal(as.formula(paste("~", paste(colnames(g), collapse = "+"))), des))
  V <- solve(H) %*% M %*% solve(H)
})
cat(sprintf("records %d, points %d, cells %d\n", N, Q, k))
cat(sprintf("building the point likelihoods: %.2f s\n", t_build[["elapsed"]]))
cat(sprintf("one pass (ln L and gradient): %.1f ms\n", 1000 * t_pass))
cat(sprintf("optim: %.2f s, %d objective evaluations, %d gradients, ln L %.6f\n", t_optim[["elapsed"]],
            evaluations, opt$counts[["gradient"]], -opt$value))
cat(sprintf("sandwich variance (scores, svytotal): %.2f s\n", t_var[["elapsed"]]))
cat("estimates:", sprintf("%.5f", opt$par), "\n")
