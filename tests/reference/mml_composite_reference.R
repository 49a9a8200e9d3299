# Regenerates the stored values of the composite-algebra tests under
# testdata/procedures/mml-composite/ (from the repository root):
#   Rscript tests/reference/mml_composite_reference.R
# Written with base R 4.x only (the version is in each output file's first line).
#
# The composite procedures combine component results: per component k its estimates
# B_k, its residual variance R_kk, the residual correlations R_kl of the pairs and the
# sampling variance matrices V_k. This script states the component results of three
# cases and works the composite from them with R's own matrix algebra:
#   weights   W = sum w, S = sum (w/W) s, L = sum (w/W) l, c = (w/W) s / S
#   estimates theta_a = c' B[, a];  residual variance c'Pc, P = D^(1/2) R D^(1/2)
#   covariance Cov(theta_a, theta_b) = c' M c with M_kk = V_k(a, b),
#     M_kl = R_kl sqrt(V_k(a,a) V_l(a,a)) for a = b, and for a != b
#     M_kl = R_kl rhobar_ab (sqrt(V_k(a,a) V_l(b,b)) + sqrt(V_k(b,b) V_l(a,a))) / 2,
#     rhobar_ab the components' average of cov2cor(V_k)[a, b];
#   per-cell residual matrices (separate variances): R^(a) per cell, the correlation of
#     the a != b term the mean of the two cells' correlations;
#   the per-record composite posterior under the cell's prior N(mu, Sigma):
#     Lambda = diag(pmax(1/v - 1/diag(Sigma), 0)), y = (m/v - mu/diag(Sigma)) / Lambda
#     (0 where Lambda is 0), W = solve(Lambda + solve(Sigma)),
#     m* = W (solve(Sigma) mu + Lambda y), mean c'm*, variance c'Wc.
out_dir <- "testdata/procedures/mml-composite"
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
header <- sprintf("# %s", R.version.string)
fmt <- function(x) paste(sprintf("%.17g", x), collapse = " ")

set.seed(25)
spd <- function(p, scale) {
  a <- matrix(rnorm(p * p), p, p)
  v <- crossprod(a) + diag(p)
  v * scale
}
weights_of <- function(w, s, l) {
  W <- sum(w); S <- sum(w / W * s); L <- sum(w / W * l)
  list(c = (w / W) * s / S, S = S, L = L)
}
cross_cov <- function(cw, V, Rfun, C) {
  n <- length(cw); out <- matrix(0, C, C)
  for (a in 1:C) for (b in 1:C) {
    rb <- mean(sapply(V, function(v) cov2cor(v)[a, b]))
    M <- matrix(0, n, n)
    for (k in 1:n) for (l in 1:n) {
      if (k == l) M[k, l] <- V[[k]][a, b]
      else if (a == b) M[k, l] <- Rfun(k, l, a, b) * sqrt(V[[k]][a, a] * V[[l]][a, a])
      else M[k, l] <- Rfun(k, l, a, b) * rb *
        0.5 * (sqrt(V[[k]][a, a] * V[[l]][b, b]) + sqrt(V[[k]][b, b] * V[[l]][a, a]))
    }
    out[a, b] <- drop(t(cw) %*% M %*% cw)
  }
  out
}
resid_cov <- function(R) {
  d <- sqrt(diag(R)); P <- R * outer(d, d); diag(P) <- diag(R); P
}

# Case 1: the common residual variance (MML composite means / regression): n = 3
# components, C = 3 cells, p = 4 parameters (cells, then the residual SD).
n <- 3; C <- 3; p <- C + 1
w <- c(1, 2, 1); s <- c(10, 20, 15); l <- c(100, 200, 150)
R <- matrix(c(0.81, 0.55, 0.40,
              0.55, 0.64, 0.62,
              0.40, 0.62, 0.90), 3, 3, byrow = TRUE)
B <- matrix(round(rnorm(n * p), 4), n, p); B[, p] <- sqrt(diag(R))
V <- lapply(1:n, function(k) spd(p, 0.002 * k))
cw <- weights_of(w, s, l)
theta <- drop(t(cw$c) %*% B[, 1:C])
P <- resid_cov(R)
cov <- cross_cov(cw$c, V, function(k, l, a, b) R[k, l], C)
lines <- c(header,
  "# inputs: weights; scales; locations; R (n x n); B (n x p); V_1 .. V_n (p x p each)",
  fmt(w), fmt(s), fmt(l), fmt(t(R)), fmt(t(B)), sapply(V, function(v) fmt(t(v))),
  "# outputs: c, S, L; theta (C), c'Pc; covariance (C x C)",
  fmt(c(cw$c, cw$S, cw$L)), fmt(c(theta, drop(t(cw$c) %*% P %*% cw$c))), fmt(t(cov)))
writeLines(lines, file.path(out_dir, "algebra_common.txt"))

# Case 2: separate variances: per-cell residual matrices with per-cell correlations,
# n = 2 components, C = 3 cells, p = 2 C (means, then SDs).
n <- 2; C <- 3; p <- 2 * C
w <- c(1, 3); s <- c(10, 20); l <- c(100, 200)
Rc <- list(matrix(c(0.7, 0.5, 0.5, 1.1), 2, 2), matrix(c(0.9, 0.3, 0.3, 0.6), 2, 2),
           matrix(c(1.2, 0.65, 0.65, 0.8), 2, 2))
B <- matrix(round(rnorm(n * p), 4), n, p)
for (a in 1:C) B[, C + a] <- sqrt(diag(Rc[[a]]))
V <- lapply(1:n, function(k) spd(p, 0.003 * k))
cw <- weights_of(w, s, l)
theta <- drop(t(cw$c) %*% B[, 1:C])
resid <- sapply(Rc, function(r) drop(t(cw$c) %*% resid_cov(r) %*% cw$c))
cov <- cross_cov(cw$c, V, function(k, q, a, b) (Rc[[a]][k, q] + Rc[[b]][k, q]) / 2, C)
lines <- c(header,
  "# inputs: weights; scales; locations; R^(a) per cell (n x n each); B (n x 2C); V_1 .. V_n",
  fmt(w), fmt(s), fmt(l), sapply(Rc, function(r) fmt(t(r))), fmt(t(B)), sapply(V, function(v) fmt(t(v))),
  "# outputs: c, S, L; theta (C); c'P^(a)c (C); covariance (C x C)",
  fmt(c(cw$c, cw$S, cw$L)), fmt(theta), fmt(resid), fmt(t(cov)))
writeLines(lines, file.path(out_dir, "algebra_sepvar.txt"))

# Case 3: the per-record composite posterior of three components in one cell. Records
# 1-4 are ordinary; in record 5 component 2's posterior variance equals its prior
# variance (Lambda_22 = 0); in record 6 component 3's is wider than its prior (the
# information would be negative and is taken as 0).
n <- 3
cw <- c(0.2, 0.5, 0.3)
R <- matrix(c(0.81, 0.55, 0.40,
              0.55, 0.64, 0.62,
              0.40, 0.62, 0.90), 3, 3, byrow = TRUE)
mu <- c(0.3, -0.1, 0.2)
Sigma <- resid_cov(R)
recs <- rbind(
  c(0.50, 0.10, 0.40, 0.30, 0.25, 0.35),
  c(-0.80, -0.60, -1.10, 0.20, 0.18, 0.30),
  c(1.20, 0.90, 1.50, 0.45, 0.40, 0.50),
  c(0.00, 0.20, -0.30, 0.10, 0.12, 0.15),
  c(0.40, -0.10, 0.60, 0.35, 0.64, 0.40),
  c(0.10, 0.30, 0.25, 0.30, 0.30, 1.20))
post <- t(apply(recs, 1, function(r) {
  m <- r[1:n]; v <- r[n + 1:n]
  lam <- pmax(1 / v - 1 / diag(Sigma), 0)
  y <- ifelse(lam > 0, (m / v - mu / diag(Sigma)) / lam, 0)
  Si <- solve(Sigma)
  W <- solve(diag(lam) + Si)
  ms <- W %*% (Si %*% mu + lam * y)
  c(sum(cw * ms), drop(t(cw) %*% W %*% cw))
}))
lines <- c(header, "# inputs: c; R (n x n); mu; then one line per record: m_1..m_n v_1..v_n",
  fmt(cw), fmt(t(R)), fmt(mu), apply(recs, 1, fmt),
  "# outputs: one line per record: posterior mean, posterior variance",
  apply(post, 1, fmt))
writeLines(lines, file.path(out_dir, "posterior.txt"))

# Case 4: the composites of the fixture run (testdata/procedures/mml-correlation/small)
# from the component results the composite procedures stored
# (fixture_components.txt): the common-variance composite means and the composite means
# with separate variances, weights 1 and 3, scales 10 and 20, locations 100 and 200.
rows <- lapply(Filter(function(l) !startsWith(l, "#"),
                      readLines(file.path(out_dir, "fixture_components.txt"))),
               function(l) as.numeric(strsplit(trimws(l), " +")[[1]]))
cw <- weights_of(c(1, 3), c(10, 20), c(100, 200))
n <- 2; C <- 2
R <- matrix(rows[[1]], 2, 2, byrow = TRUE)
B <- matrix(rows[[2]], 2, C + 1, byrow = TRUE)
V <- lapply(3:4, function(k) matrix(rows[[k]], C + 1, C + 1, byrow = TRUE))
common <- c(drop(t(cw$c) %*% B[, 1:C]), drop(t(cw$c) %*% resid_cov(R) %*% cw$c),
            t(cross_cov(cw$c, V, function(k, l, a, b) R[k, l], C)))
Rc <- lapply(5:6, function(k) matrix(rows[[k]], 2, 2, byrow = TRUE))
B <- matrix(rows[[7]], 2, 2 * C, byrow = TRUE)
V <- lapply(8:9, function(k) matrix(rows[[k]], 2 * C, 2 * C, byrow = TRUE))
sepvar <- c(drop(t(cw$c) %*% B[, 1:C]), sapply(Rc, function(r) drop(t(cw$c) %*% resid_cov(r) %*% cw$c)),
            t(cross_cov(cw$c, V, function(k, q, a, b) (Rc[[a]][k, q] + Rc[[b]][k, q]) / 2, C)))
writeLines(c(header,
  "# common variance: theta_0, theta_1, c'Pc, covariance (2 x 2 by rows)", fmt(common),
  "# separate variances: theta_0, theta_1, c'P^(0)c, c'P^(1)c, covariance (2 x 2 by rows)", fmt(sepvar)),
  file.path(out_dir, "fixture_composite.txt"))
