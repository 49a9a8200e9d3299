# Regenerates testdata/procedures/mml-means/: the fixture of the MML cell-means models
# and their reference fits.
#   Rscript tests/reference/mml_means_reference.R   (from the repository root)
#
# The fixture: 640 records in 4 strata of 4 nested PSUs each, unequal weights, two
# classification variables A (1, 2) and B (1, 2, 3), a latent ability θ ~ N(μ_c, σ_c²)
# per cell, and responses to six 3PL items and three partial-credit items (four
# categories), some omitted; two records answer nothing. The point likelihoods
# p_iq = Π_j P_j(x_ij | t_q) are rebuilt here on the grid t_q = -5 .. 5 (41 points), and
# the fixture file holds them with the design and classification values:
#   stratum psu w A B C p_1 .. p_41
# C is a third classification with small cells (1: most records, 2: ten, 3: four).
#
# The objective of both models is the quadrature sum of the marginal density,
#   ln L_i = ln( Δ/(σ_c √(2π)) Σ_q exp(-(t_q - μ_c)²/(2σ_c²)) p_iq ),
# maximised with optim (BFGS, analytic gradient, reltol 1e-13). The scores g_i are
# analytic, H = crossprod(√w g), M = vcov(svytotal(~g, design)) and V = H⁻¹ M H⁻¹.
# Posterior moments come from a direct sum over the grid at the optimum, and the error
# variance of the posterior mean is 3 (v/(v + σ_c²))² V_cc.
#
# Written with R 4.2.2, survey 4.1.1, numDeriv 2016.8.1.1 (each output file records the
# versions that wrote it).
suppressPackageStartupMessages(library(survey))
suppressPackageStartupMessages(library(numDeriv))
set.seed(20261217)
out_dir <- "testdata/procedures/mml-means"

Q <- 41
grid <- seq(-5, 5, length.out = Q)
delta <- grid[2] - grid[1]

# --- the sample -----------------------------------------------------------------------
n <- 640
stratum <- rep(1:4, each = n / 4)
psu <- stratum * 10 + rep(rep(1:4, each = n / 16), 4)
w <- round(runif(n, 0.5, 2.5), 3)
A <- sample(1:2, n, replace = TRUE)
B <- sample(1:3, n, replace = TRUE, prob = c(0.4, 0.35, 0.25))
C <- rep(1, n)
C[sample(n, 14)] <- c(rep(2, 10), rep(3, 4))
cell <- (A - 1) * 3 + B
mu_true <- c(-0.6, -0.1, 0.3, 0.0, 0.5, 0.9)
sd_true <- c(0.8, 1.0, 1.2, 0.9, 1.1, 0.7)
theta <- rnorm(n, mu_true[cell], sd_true[cell])

# --- items ----------------------------------------------------------------------------
D <- 1.7
tpl <- data.frame(a = c(0.8, 1.2, 1.0, 1.5, 0.7, 1.1), b = c(-1.0, -0.3, 0.2, 0.6, 1.2, -1.6),
                  c = c(0.2, 0.15, 0.25, 0.1, 0.2, 0.0))
pcm <- list(list(a = 0.9, b = c(-1.2, 0.0, 1.1)), list(a = 1.1, b = c(-0.6, 0.4, 1.5)),
            list(a = 0.7, b = c(-2.0, -0.5, 0.8)))
p3pl <- function(t, it) it$c + (1 - it$c) / (1 + exp(-D * it$a * (t - it$b)))
ppcm <- function(t, it) {
  z <- sapply(0:length(it$b), function(k) if (k == 0) 0 * t else D * it$a * rowSums(outer(t, it$b[1:k], "-")))
  z <- matrix(z, nrow = length(t))
  e <- exp(z - apply(z, 1, max))
  e / rowSums(e)
}
resp3 <- sapply(1:nrow(tpl), function(j) rbinom(n, 1, p3pl(theta, tpl[j, ])))
respP <- sapply(pcm, function(it) {
  pr <- ppcm(theta, it)
  apply(pr, 1, function(p) sample(0:(length(p) - 1), 1, prob = p))
})
# Omitted responses, and two records with none at all.
resp3[cbind(sample(n, 60, replace = TRUE), sample(1:6, 60, replace = TRUE))] <- NA
respP[cbind(sample(n, 30, replace = TRUE), sample(1:3, 30, replace = TRUE))] <- NA
resp3[c(17, 333), ] <- NA
respP[c(17, 333), ] <- NA

P <- matrix(1, n, Q)
for (j in 1:nrow(tpl)) {
  pj <- p3pl(grid, tpl[j, ])
  for (i in which(!is.na(resp3[, j]))) P[i, ] <- P[i, ] * if (resp3[i, j] == 1) pj else 1 - pj
}
for (j in seq_along(pcm)) {
  pr <- ppcm(grid, pcm[[j]])
  for (i in which(!is.na(respP[, j]))) P[i, ] <- P[i, ] * pr[, respP[i, j] + 1]
}

fixture <- cbind(stratum, psu, w, A, B, C, P)
con <- file(file.path(out_dir, "fixture.txt"), "w")
writeLines(sprintf("# %s, survey %s", R.version.string, packageVersion("survey")), con)
writeLines("# stratum psu w A B C p_1 .. p_41 (grid -5 .. 5); written by tests/reference/mml_means_reference.R", con)
write.table(format(fixture, digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
close(con)

# --- the fits -------------------------------------------------------------------------
# cells: cell index per record (1 .. k); separate: one σ per cell.
fit_cells <- function(cells, P, w, stratum, psu, separate) {
  k <- max(cells)
  sig_index <- function(c) if (separate) k + c else rep(k + 1, length(c))
  parts <- function(par) {
    mu <- par[cells]
    s <- par[sig_index(cells)]
    d <- outer(-mu, grid, "+")                       # t_q - μ_c
    phi <- exp(-d^2 / (2 * s^2))
    e <- phi * P
    s0 <- rowSums(e)
    m1 <- rowSums(e * d) / s0
    m2 <- rowSums(e * d^2) / s0
    list(logL = log(delta / (s * sqrt(2 * pi)) * s0), dmu = m1 / s^2, ds = m2 / s^3 - 1 / s)
  }
  scores <- function(par) {
    r <- parts(par)
    g <- matrix(0, length(cells), length(par))
    g[cbind(seq_along(cells), cells)] <- r$dmu
    g[cbind(seq_along(cells), sig_index(cells))] <- r$ds
    g
  }
  f <- function(par) if (any(par[-(1:k)] <= 0)) Inf else -sum(w * parts(par)$logL)
  gr <- function(par) -colSums(w * scores(par))
  start <- c(rep(0, k), rep(1, if (separate) k else 1))
  opt <- optim(start, f, gr, method = "BFGS", control = list(reltol = 1e-13, maxit = 10000))
  opt <- optim(opt$par, f, gr, method = "BFGS", control = list(reltol = 1e-13, maxit = 10000))
  stopifnot(opt$convergence == 0)
  par <- opt$par
  # Newton steps on the analytic gradient (its Jacobian by numDeriv) take the optimum
  # from optim's tolerance down to rounding.
  for (it in 1:5) par <- par - solve(numDeriv::jacobian(gr, par), gr(par))
  g <- scores(par)
  colnames(g) <- paste0("g", seq_len(ncol(g)))
  H <- crossprod(sqrt(w) * g)
  des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, data = data.frame(psu, stratum, w, g), nest = TRUE)
  M <- vcov(svytotal(as.formula(paste("~", paste(colnames(g), collapse = "+"))), des))
  Hi <- solve(H)
  V <- Hi %*% M %*% Hi
  list(par = par, V = V, logL = -f(par), gradient = gr(par), post = posteriors(par, V, cells, P, k, separate))
}

# Posterior moments of every record at the estimates: a direct sum over the grid.
posteriors <- function(par, V, cells, P, k, separate) {
  mu <- par[cells]
  s <- if (separate) par[k + cells] else rep(par[k + 1], length(cells))
  e <- exp(-outer(-mu, grid, "+")^2 / (2 * s^2)) * P
  pm <- rowSums(e %*% diag(grid)) / rowSums(e)
  pv <- rowSums(e * outer(-pm, grid, "+")^2) / rowSums(e)
  vcc <- diag(V)[cells]
  se2 <- 3 * (pv / (pv + s^2))^2 * vcc
  none <- apply(P, 1, function(p) all(p == 1))
  pm[none] <- mu[none]; pv[none] <- s[none]^2; se2[none] <- vcc[none]
  cbind(pm, pv, se2)
}

write_fit <- function(name, fit) {
  con <- file(file.path(out_dir, paste0(name, ".txt")), "w")
  writeLines(sprintf("# %s, survey %s, numDeriv %s", R.version.string, packageVersion("survey"), packageVersion("numDeriv")), con)
  writeLines("# line 1: estimates; line 2: log likelihood; then the rows of V; written by tests/reference/mml_means_reference.R", con)
  writeLines(paste(sprintf("%.17g", fit$par), collapse = " "), con)
  writeLines(sprintf("%.17g", fit$logL), con)
  for (i in seq_len(nrow(fit$V))) writeLines(paste(sprintf("%.17g", fit$V[i, ]), collapse = " "), con)
  close(con)
  con <- file(file.path(out_dir, paste0(name, "_posteriors.txt")), "w")
  writeLines(sprintf("# %s; posterior mean, variance, SE2 of each record at the optimum", R.version.string), con)
  write.table(format(fit$post, digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
  close(con)
  cat(name, "max |gradient| =", max(abs(fit$gradient)), "\n")
}

# A record without any item response is not a valid record of the run (it is not
# fitted); its posterior is the prior of its cell.
answered <- apply(P, 1, function(p) any(p != 1))
fit_and_post <- function(cells, keep, separate) {
  fit <- fit_cells(cells[keep], P[keep, ], w[keep], stratum[keep], psu[keep], separate)
  fit$post <- posteriors(fit$par, fit$V, cells, P, max(cells), separate)
  fit
}
write_fit("means_ab", fit_and_post(cell, answered, FALSE))
write_fit("sepvar_ab", fit_and_post(cell, answered, TRUE))
# The "Warn" choice on A x C drops the cells of C = 2 and 3 (under 15 records each):
# the fit is that of A on the records with C = 1.
keep <- C == 1 & answered
write_fit("means_a_c1", fit_cells(A[keep], P[keep, ], w[keep], stratum[keep], psu[keep], FALSE))
