# R beside bench/NpMassBench.cpp: the nonparametric MML means (one group, masses on the
# quadrature points) written in R, for comparison with BM_NpIteration and
# BM_NpRecordPassRankK.
#   Rscript bench/np_masses_em.R [records]      (default 100000)
#
# The data are those of the benchmark, made the same way (the same deterministic draws,
# so the point likelihoods agree with the benchmark's to the last bit or two): record i
# has ability θ_i = (u < 0.3 ? -1 : 0.6) + 1.2 (v - 0.5), point likelihoods
# exp(-(t - θ_i)² / 0.72) on 41 points from -5 to 5, weight 0.5 + a third draw; one
# group, no strata or PSUs (the benchmark has none, so no sandwich variance is timed).
# Starting masses as the estimator makes them: Σ_i w_i o_ij / Σ_k o_ik times φ(x_j),
# normalised; the reference point is the largest mass, every other point is free.
#
# Timed:
#   (a) one iteration as the C++ does it: L = O π, ln L, the scores s_k = (o_k - o_r)/L,
#       g = Σ w s, H = Σ w s s' (crossprod, i.e. one dsyrk), the Newton step H⁻¹ g and
#       the update of the masses halved while a free mass would be negative; the record
#       pass alone as well (the counterpart of BM_NpRecordPassRankK).
#   (b) whole fits to convergence on the same matrix of point likelihoods:
#       - the same Newton loop as the procedure's run (reference = largest mass every
#         iteration, masses below 1e-6 dropped and the rest renormalised, stop when the
#         gain in ln L is in [0, 1e-6] after a full step), and the same loop with the
#         steepest-ascent step g (g'g)/(g'Hg) of its method 2;
#       - EM, π_j ← π_j Σ_i w_i o_ij / L_i / Σ_i w_i, the usual NPMLE of the masses, from
#         the same start, (i) stopped by the same rule (gain in ln L at most 1e-6) and
#         (ii) run until no mass moves by 1e-10 (capped at 20000 iterations);
#       - optim (BFGS, analytic gradient, reltol 1e-13) of the same ln L over the 40
#         free logits of π (π = softmax, the first point's logit fixed at 0).
# The pass and the iteration are timed as the best of 5 batches of 10 calls, after one
# warm-up iteration.
# The estimates printed: ln L and the mean and variance of the masses. The point
# likelihoods are centred on the drawn abilities themselves, so the masses are the
# deconvolution of the drawn abilities by a normal of sd 0.6: their mean should be near
# the abilities' weighted mean (printed), their variance below the abilities' variance.
#
# R 4.2.2 (reference BLAS/LAPACK, single thread); no packages.
args <- commandArgs(trailingOnly = TRUE)
N <- if (length(args) > 0) as.integer(args[1]) else 100000L
Q <- 41
grid <- -5 + (0:(Q - 1)) * 10 / (Q - 1)
i <- 0:(N - 1)
unif <- function(alpha) { x <- (i + 0.5) * alpha; x - floor(x) }
t_build <- system.time({
  u <- unif(0.7548776662466927)
  theta <- ifelse(u < 0.3, -1.0, 0.6) + 1.2 * (unif(0.5698402909980532) - 0.5)
  O <- exp(-outer(theta, grid, "-")^2 / 0.72)  # N x Q, row i: record i's point likelihoods
  w <- 0.5 + unif(0.6180339887498949)
})[["elapsed"]]
W <- sum(w)

start_masses <- function() {
  p <- colSums(w / rowSums(O) * O) * exp(-0.5 * grid^2)
  p / sum(p)
}
loglik <- function(p) sum(w * log(as.vector(O %*% p)))

# The record pass: ln L, g and H over the free points (reference r = largest mass).
pass <- function(p, r, free) {
  L <- as.vector(O %*% p)
  S <- (O[, free, drop = FALSE] - O[, r]) / L
  list(logL = sum(w * log(L)), g = colSums(w * S), H = crossprod(sqrt(w) * S))
}
# H⁻¹ g as the procedure forms it: Cholesky; when H is not positive definite (points in
# the far tails, where every record's likelihood is nearly 0, give nearly equal score
# columns), an LU solve; when that fails too, H ← (H + sI)/s with s the largest absolute
# row sum of its lower triangle, and again.
direction <- function(H, g) {
  R <- tryCatch(chol(H), error = function(e) NULL)
  if (!is.null(R)) return(backsolve(R, forwardsolve(t(R), g)))
  x <- tryCatch(solve(H, g), error = function(e) NULL)
  if (!is.null(x)) return(x)
  s <- max(rowSums(abs(H * lower.tri(H, diag = TRUE))))
  if (s == 0) s <- 1
  direction((H + diag(s, nrow(H))) / s, g)
}
# One iteration: reference, pass, Newton step, guarded update.
iteration <- function(p, excluded = rep(FALSE, Q), newton = TRUE) {
  cand <- which(!excluded)
  r <- cand[which.max(p[cand])]
  free <- setdiff(cand, r)
  p[r] <- 1 - sum(p[free])
  s <- pass(p, r, free)
  step <- if (newton) direction(s$H, s$g) else s$g * sum(s$g^2) / sum(s$g * (s$H %*% s$g))
  factor <- 1
  while (any(p[free] + factor * step < 0)) factor <- factor / 2
  p[free] <- p[free] + factor * step
  p[r] <- 1 - sum(p[free])
  list(p = p, logL = s$logL, full = factor == 1, free = length(free))
}

# Seconds per call: the best of 5 batches of `reps` calls (no gc between the calls, as in
# a fitting loop; a gc before each call would return the temporaries' pages to the system
# and charge every call for faulting them in again).
best_of <- function(reps, f) {
  min(replicate(5, system.time(for (k in seq_len(reps)) f(), gcFirst = FALSE)[["elapsed"]])) / reps
}

p0 <- start_masses()
r0 <- which.max(p0)
f0 <- setdiff(seq_len(Q), r0)
invisible(iteration(p0))
t_pass <- best_of(10, function() pass(p0, r0, f0))
t_iter <- best_of(10, function() iteration(p0))

# (b1) The procedure's Newton loop.
newton_fit <- function(newton = TRUE) {
  p <- p0; excluded <- rep(FALSE, Q); previous <- -99999999999.99; d <- 0; full <- TRUE; it <- 0
  sizes <- integer(0)
  repeat {
    if (it >= 1 && ((0 <= d && d <= 1e-6 && full) || it >= 20000)) break
    step <- iteration(p, excluded, newton)
    d <- step$logL - previous
    previous <- step$logL
    p <- step$p; full <- step$full; sizes <- c(sizes, step$free)
    drop <- !excluded & p < 1e-6
    excluded <- excluded | drop
    p[excluded] <- 0
    p <- p / sum(p)
    it <- it + 1
  }
  list(p = p, iterations = it, sizes = sizes)
}
t_newton <- system.time(nt <- newton_fit())[["elapsed"]]
t_steepest <- system.time(st <- newton_fit(FALSE))[["elapsed"]]

# (b2) EM.
em_fit <- function(stop_on_gain, tol = 1e-10, limit = 20000) {
  p <- p0; previous <- -Inf
  for (it in 1:limit) {
    L <- as.vector(O %*% p)
    logL <- sum(w * log(L))
    p_new <- p * as.vector(crossprod(O, w / L)) / W
    if (stop_on_gain) {
      if (logL - previous <= 1e-6) break
    } else if (max(abs(p_new - p)) < tol) {
      p <- p_new
      break
    }
    previous <- logL
    p <- p_new
  }
  list(p = p, iterations = it)
}
t_em_gain <- system.time(em1 <- em_fit(TRUE))[["elapsed"]]
t_em_tol <- system.time(em2 <- em_fit(FALSE))[["elapsed"]]

# (b3) optim over the free logits.
evaluations <- 0
negll <- function(eta) {
  evaluations <<- evaluations + 1
  e <- exp(c(0, eta) - max(0, eta))
  -loglik(e / sum(e))
}
neggr <- function(eta) {
  e <- exp(c(0, eta) - max(0, eta))
  p <- e / sum(e)
  L <- as.vector(O %*% p)
  -(p * (as.vector(crossprod(O, w / L)) - W))[-1]
}
eta0 <- log(pmax(p0, 1e-300) / p0[1])[-1]
t_optim <- system.time(opt <- optim(eta0, negll, neggr, method = "BFGS",
                                    control = list(reltol = 1e-13, maxit = 20000)))[["elapsed"]]
p_opt <- { e <- exp(c(0, opt$par) - max(0, opt$par)); e / sum(e) }

moments <- function(p) { m <- sum(p * grid); c(m, sum(p * grid^2) - m^2) }
report <- function(what, seconds, p, extra) {
  m <- moments(p)
  cat(sprintf("%-34s %9.2f s  %-34s ln L %.6f  mean %.6f  variance %.6f\n", what, seconds, extra,
              loglik(p), m[1], m[2]))
}
cat(sprintf("records %d, points %d, free masses %d\n", N, Q, length(f0)))
cat(sprintf("building the point likelihoods: %.2f s; drawn abilities: weighted mean %.6f, variance %.6f\n",
            t_build, sum(w * theta) / W, sum(w * theta^2) / W - (sum(w * theta) / W)^2))
cat(sprintf("(a) record pass (ln L, g, H): %.1f ms; one iteration (pass, Newton step, update): %.1f ms\n",
            1000 * t_pass, 1000 * t_iter))
cat("(b) whole fits from the same start\n")
report("Newton loop of the procedure", t_newton, nt$p, sprintf("%d iterations", nt$iterations))
report("steepest-ascent loop (method 2)", t_steepest, st$p, sprintf("%d iterations", st$iterations))
report("EM, gain in ln L <= 1e-6", t_em_gain, em1$p, sprintf("%d iterations", em1$iterations))
report("EM, no mass moves by 1e-10", t_em_tol, em2$p, sprintf("%d iterations", em2$iterations))
report("optim BFGS over logits", t_optim, p_opt,
       sprintf("%d evaluations, %d gradients", evaluations, opt$counts[["gradient"]]))
free_counts <- function(sizes) {
  runs <- rle(sizes)
  paste(sprintf("%d x %d", runs$lengths, runs$values), collapse = ", ")
}
cat("free masses per iteration (iterations x free), Newton loop:", free_counts(nt$sizes), "\n")
cat("free masses per iteration (iterations x free), steepest-ascent loop:", free_counts(st$sizes), "\n")
cat(sprintf("largest mass difference from EM (1e-10): Newton loop %.2e, steepest-ascent loop %.2e, optim %.2e\n",
            max(abs(nt$p - em2$p)), max(abs(st$p - em2$p)), max(abs(p_opt - em2$p))))
cat("masses (EM, 1e-10):", sprintf("%.6f", em2$p), "\n")
cat("masses (Newton loop):", sprintf("%.6f", nt$p), "\n")
