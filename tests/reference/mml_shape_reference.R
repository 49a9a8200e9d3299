# Regenerates testdata/procedures/mml-shape/: references of the two ability-shape
# procedures, on the point likelihoods of testdata/procedures/mml-means/fixture.txt
# (640 records, grid -5 .. 5 in 41 points, 4 strata of nested PSUs, weights), grouped
# by A. Records without any item response are not valid records of a run and are left
# out, as the runs leave them out.
#   Rscript tests/reference/mml_shape_reference.R   (from the repository root)
#
# Masses on the grid (np_*): the nonparametric MLE of each group's distribution by EM,
#   π_j ← Σ_i w_i π_j o_ij / L_i / Σ_i w_i,   L_i = Σ_k π_k o_ik,
# started from uniform masses and run until no mass moves by 1e-13; its moments come
# straight from the masses. Then, on the points whose EM mass is at least 1e-6 (the
# runs' default minimum mass), Newton steps on the free masses (reference point: the
# largest mass) polish the optimum, and the sandwich V = H⁻¹ M H⁻¹ is formed from the
# scores s_k = (o_k - o_r)/L, H = Σ w s s', M = vcov(svytotal(~s, design)).
#
# Four-parameter logistic-family prior (gp_*), on the records with B = 2: per group, with s = |A|, g = |G|,
# h = exp(H), u(x) = 1/(1 + exp((M - x)/s)) and r(x) = (u^g - u^(g+h))/s,
#   ln L_i = ln Σ_j π_j o_ij,  π_j = r(x_j) / Σ_k r(x_k),
# maximised by optim (BFGS, numDeriv gradient) from (0, 0.54, 1, 0), then Newton steps
# with numDeriv's Hessian. V = H⁻¹ M H⁻¹ with H minus the Hessian of Σ w ln L and the
# scores from numDeriv's Jacobian of the records' ln L. The density
# f(x) = r(x) / (ψ(g+h) - ψ(g)) is written at a few points, and the 51-point moments:
# the range walks out from the mode by s until f at both ends is at most f(mode)/150,
# v_j = f(x_j)/Σ f, mean Σ v x, central moments m_k = Σ v (x - mean)^k, variance m2,
# skewness m3/m2^1.5, excess kurtosis m4/m2² - 3, each with the delta-method standard
# error sqrt(a' D V_a D' a), D_jk = (dr_j/dk - v_j Σ_i dr_i/dk) / Σ_i r_i.
#
# Written with R 4.2.2, survey 4.1.1, numDeriv 2016.8.1.1.
suppressPackageStartupMessages(library(survey))
suppressPackageStartupMessages(library(numDeriv))
out_dir <- "testdata/procedures/mml-shape"
dir.create(out_dir, showWarnings = FALSE)
versions <- sprintf("# %s, survey %s, numDeriv %s", R.version.string, packageVersion("survey"),
                    packageVersion("numDeriv"))

fx <- as.matrix(read.table("testdata/procedures/mml-means/fixture.txt", comment.char = "#"))
stratum <- fx[, 1]; psu <- fx[, 2]; w <- fx[, 3]; A <- fx[, 4]; B <- fx[, 5]
P <- fx[, 7:47]
Q <- 41
grid <- seq(-5, 5, length.out = Q)
keep <- apply(P, 1, function(p) any(p != 1))
stratum <- stratum[keep]; psu <- psu[keep]; w <- w[keep]; A <- A[keep]; B <- B[keep]; P <- P[keep, ]
groups <- sort(unique(A))
meat <- function(g, psu, stratum, w) {
  colnames(g) <- paste0("g", seq_len(ncol(g)))
  des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, data = data.frame(psu, stratum, w, g), nest = TRUE)
  vcov(svytotal(as.formula(paste("~", paste(colnames(g), collapse = "+"))), des))
}
write_rows <- function(con, m) for (i in seq_len(nrow(m))) writeLines(paste(sprintf("%.17g", m[i, ]), collapse = " "), con)

# --- nonparametric masses ---------------------------------------------------------------
em <- function(O, wt) {
  p <- rep(1 / Q, Q)
  for (it in 1:2000000) {
    L <- as.vector(O %*% p)
    p_new <- p * colSums(wt * O / L) / sum(wt)
    if (max(abs(p_new - p)) < 1e-13) { p <- p_new; break }
    p <- p_new
  }
  cat("EM iterations", it, "\n")
  p
}
np_masses <- sapply(groups, function(a) em(P[A == a, ], w[A == a]))  # Q x groups
np_moments <- apply(np_masses, 2, function(p) { m1 <- sum(p * grid); c(m1, sum(p * grid^2) - m1^2) })

# Newton on the support, then the sandwich.
np_support <- list(); np_ref <- c(); np_final <- np_masses
for (k in seq_along(groups)) {
  a <- groups[k]; O <- P[A == a, ]; wt <- w[A == a]
  p <- np_masses[, k]; S <- which(p >= 1e-6); p[-S] <- 0; p <- p / sum(p)
  for (it in 1:50) {
    r <- S[which.max(p[S])]; f <- setdiff(S, r)
    L <- as.vector(O %*% p)
    s <- (O[, f] - O[, r]) / L
    g <- colSums(wt * s); H <- crossprod(sqrt(wt) * s)
    p[f] <- p[f] + solve(H, g); p[r] <- 1 - sum(p[f])
  }
  stopifnot(all(p[S] > 0))
  np_final[, k] <- p; np_support[[k]] <- S; np_ref[k] <- r
}
scores <- NULL; Hs <- list()
for (k in seq_along(groups)) {
  a <- groups[k]; p <- np_final[, k]; S <- np_support[[k]]; r <- S[which.max(p[S])]; f <- setdiff(S, r)
  L <- as.vector(P %*% p)
  s <- (P[, f] - P[, r]) / L
  s[A != a, ] <- 0
  scores <- cbind(scores, s)
  Hs[[k]] <- crossprod(sqrt(w[A == a]) * s[A == a, ])
}
H <- as.matrix(Matrix::bdiag(Hs))
Hi <- solve(H)
V <- Hi %*% meat(scores, psu, stratum, w) %*% Hi
con <- file(file.path(out_dir, "np_by_a.txt"), "w")
writeLines(versions, con)
writeLines("# lines 1-2: EM masses of groups A = 1, 2 (41 points); lines 3-4: mean and variance from them; lines 5-6: polished masses; then the rows of V of the free masses (group 1's points in order without its largest, then group 2's)", con)
write_rows(con, t(np_masses)); write_rows(con, t(np_moments)); write_rows(con, t(np_final)); write_rows(con, V)
close(con)

# --- four-parameter logistic-family prior ------------------------------------------------
rfun <- function(par, x) {
  s <- abs(par[2]); g <- abs(par[3]); h <- exp(par[4])
  u <- 1 / (1 + exp((par[1] - x) / s))
  (u^g - u^(g + h)) / s
}
dens <- function(par, x) rfun(par, x) / (digamma(abs(par[3]) + exp(par[4])) - digamma(abs(par[3])))
group_logl <- function(par, O) { pr <- rfun(par, grid); log(as.vector(O %*% (pr / sum(pr)))) }
# The logistic-family fit is made on the records with B = 2, one group (the other
# records are not in that run): its optimum lies inside the parameter space and the
# run's Newton climb from its fixed start reaches it, whereas for the near-normal groups
# of A the log second shape runs off towards -infinity.
inB <- B == 2
P <- P[inB, ]; w <- w[inB]; stratum <- stratum[inB]; psu <- psu[inB]; A <- rep(1, sum(inB))
groups <- 1
gp_par <- NULL; gp_scores <- NULL; gp_H <- list(); gp_logl <- 0
for (a in groups) {
  O <- P[A == a, ]; wt <- w[A == a]
  f <- function(par) -sum(wt * group_logl(par, O))
  gr <- function(par) numDeriv::grad(f, par)
  opt <- optim(c(0, 0.54, 1, 0), f, gr, method = "BFGS", control = list(reltol = 1e-14, maxit = 10000))
  par <- opt$par
  for (it in 1:8) par <- par - solve(numDeriv::hessian(f, par), gr(par))
  cat("group", a, "par", par, "max |gradient|", max(abs(gr(par))), "\n")
  gp_par <- cbind(gp_par, par)
  gp_logl <- gp_logl - f(par)
  gp_H[[a]] <- numDeriv::hessian(f, par)
}
# Scores of every record in the run's order of parameters: M_1 M_2 A_1 A_2 G_1 G_2 H_1 H_2.
n_g <- length(groups)
gp_scores <- matrix(0, nrow(P), 4 * n_g)
Hfull <- matrix(0, 4 * n_g, 4 * n_g)
for (a in groups) {
  rows <- which(A == a)
  J <- numDeriv::jacobian(function(par) group_logl(par, P[rows, ]), gp_par[, a])
  idx <- a + (0:3) * n_g
  gp_scores[rows, idx] <- J
  Hfull[idx, idx] <- gp_H[[a]]
}
Hi <- solve(Hfull)
gp_V <- Hi %*% meat(gp_scores, psu, stratum, w) %*% Hi
theta <- as.vector(t(gp_par))  # M_1 M_2 A_1 A_2 ...

moments51 <- function(par, Va) {
  s <- abs(par[2]); g <- abs(par[3]); h <- exp(par[4])
  cc <- (g / (g + h))^(1 / h)
  mode <- par[1] - s * log((1 - cc) / cc)
  top <- dens(par, mode); lo <- mode; hi <- mode
  repeat { if (dens(par, lo) <= top / 150 && dens(par, hi) <= top / 150) break; lo <- lo - s; hi <- hi + s }
  x <- lo + (0:50) * (hi - lo) / 50
  r <- rfun(par, x); v <- r / sum(r)
  dr <- numDeriv::jacobian(function(p) rfun(p, x), par)
  D <- (dr - v %o% colSums(dr)) / sum(r)
  C <- D %*% Va %*% t(D)
  mu <- sum(v * x); d <- x - mu
  m2 <- sum(v * d^2); m3 <- sum(v * d^3); m4 <- sum(v * d^4)
  a_mean <- x; a_var <- d^2
  a_m3 <- d^3 - 3 * m2 * d; a_m4 <- d^4 - 4 * m3 * d
  a_skew <- a_m3 / m2^1.5 - 1.5 * m3 / m2^2.5 * a_var
  a_kurt <- a_m4 / m2^2 - 2 * m4 / m2^3 * a_var
  se <- function(a) sqrt(as.numeric(t(a) %*% C %*% a))
  c(mode, mu, se(a_mean), m2, se(a_var), m3 / m2^1.5, se(a_skew), m4 / m2^2 - 3, se(a_kurt))
}
con <- file(file.path(out_dir, "gp_b2.txt"), "w")
writeLines(versions, con)
writeLines("# the records with B = 2, one group; line 1: estimates M A G H; line 2: log likelihood; lines 3-6: V; line 7: mode, mean, se, variance, se, skewness, se, excess kurtosis, se; then x and f at x = -3 .. 3 by 1.5", con)
writeLines(paste(sprintf("%.17g", theta), collapse = " "), con)
writeLines(sprintf("%.17g", gp_logl), con)
write_rows(con, gp_V)
for (a in groups) {
  idx <- a + (0:3) * n_g
  writeLines(paste(sprintf("%.17g", moments51(gp_par[, a], gp_V[idx, idx])), collapse = " "), con)
}
xs <- seq(-3, 3, by = 1.5)
write_rows(con, cbind(xs, dens(gp_par[, 1], xs)))
close(con)
