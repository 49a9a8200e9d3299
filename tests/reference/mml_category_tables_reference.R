# Regenerates testdata/procedures/mml-category-tables/: reference fits of the joint MML
# models of the latent ability and one categorical variable (the ordinal and the nominal
# table), on the fixture of tests/reference/mml_means_reference.R
# (testdata/procedures/mml-means/fixture.txt: stratum psu w A B C p_1 .. p_41, grid
# -5 .. 5). The categorical variable is B (1, 2, 3), or A (1, 2); records that answer no
# item are not valid records of a run and are left out.
#   Rscript tests/reference/mml_category_tables_reference.R   (from the repository root)
#
# Ordinal: θ ~ N(μ, σ²) and Y* ~ N(0, 1) with correlation ρ; category j when Y* lies in
# (τ_(j-1), τ_j], τ_0 = δ_0, τ_j = τ_(j-1) + |δ_j|, the top bound 6, no bound below.
#   L = Σ_i φ_i (Φ(z_iy) - Φ(z_i,y-1)),  φ_i = exp(-(t_i - μ)²/(2σ²))/σ,
#   z_ij = (τ_j - ρ(t_i - μ)/σ)/√(1 - ρ²).
# Nominal: θ ~ N(μ, σ²), category k of largest β_k θ + α_k + ε_k (β_0 = α_0 = 0):
#   L = Σ_i p_i Σ_j e(z_j - m_c(t_i)) Π_(l≠c) Φ(z_j - m_l(t_i)),  p_i = e((t_i - μ)/σ)/σ,
# e(u) = exp(-u²/2), z_j = j d - 4, d = 8/20 rounded to single precision.
# Each Σ w ln L is maximised by optim (BFGS, reltol 1e-14) and polished by Newton steps
# on numDeriv's gradient and Hessian; the record scores are numDeriv's Jacobian of the
# records' ln L (not the program's analytic formulas); H = crossprod(√w g),
# M = vcov(svytotal(~g, design)), V = H⁻¹ M H⁻¹. The category means and, for the
# nominal table, the within-category SDs and the delta-method SEs (numDeriv's Jacobian
# of the means) are written too.
#
# Written with R 4.2.2, survey 4.1.1, numDeriv 2016.8.1.1 (each output file records the
# versions that wrote it).
suppressPackageStartupMessages(library(survey))
suppressPackageStartupMessages(library(numDeriv))
out_dir <- "testdata/procedures/mml-category-tables"
dir.create(out_dir, showWarnings = FALSE)

fx <- as.matrix(read.table("testdata/procedures/mml-means/fixture.txt", comment.char = "#"))
Q <- 41
grid <- seq(-5, 5, length.out = Q)
P <- fx[, 7:(6 + Q)]
answered <- apply(P, 1, function(p) any(p != 1))
fx <- fx[answered, ]
P <- P[answered, ]
stratum <- fx[, 1]; psu <- fx[, 2]; w <- fx[, 3]; A <- fx[, 4]; B <- fx[, 5]

# --- ordinal -----------------------------------------------------------------------------
stable_interval <- function(a, b) ifelse(a > 0, pnorm(a, lower.tail = FALSE) - pnorm(b, lower.tail = FALSE),
                                          pnorm(b) - pnorm(a))
ordinal_weights <- function(par, m) {
  mu <- par[1]; s <- par[2]; rho <- par[3]; d <- par[4:(m + 2)]
  tau <- cumsum(c(d[1], abs(d[-1])))
  bounds <- c(tau, 6)
  a <- (grid - mu) / s
  phi <- exp(-a^2 / 2) / s
  r <- sqrt(1 - rho^2)
  z <- sapply(bounds, function(t) (t - rho * a) / r)          # Q x m
  W <- matrix(0, Q, m)
  W[, 1] <- phi * pnorm(z[, 1])
  for (j in 2:m) W[, j] <- phi * stable_interval(z[, j - 1], z[, j])
  W
}
ordinal_means <- function(par, m) {
  mu <- par[1]; s <- par[2]; rho <- par[3]; d <- par[4:(m + 2)]
  t <- cumsum(c(d[1], abs(d[-1])))
  h <- c(0, pnorm(t), 1); l <- c(0, dnorm(t), 0)
  mu + s * rho * (l[1:m] - l[2:(m + 1)]) / (h[2:(m + 1)] - h[1:m])
}

# --- nominal -----------------------------------------------------------------------------
float_step <- readBin(writeBin(8 / 20, raw(), size = 4), "double", size = 4)
inner <- (0:20) * float_step - 4
nominal_weights <- function(par, K) {
  mu <- par[1]; s <- par[2]; beta <- c(0, par[3:(K + 1)]); alpha <- c(0, par[(K + 2):(2 * K)])
  g <- (grid - mu) / s
  prior <- exp(-g^2 / 2) / s
  W <- matrix(0, Q, K)
  for (i in 1:Q) {
    m <- beta * grid[i] + alpha
    for (k in 1:K) {
      h <- exp(-(inner - m[k])^2 / 2)
      for (l in setdiff(1:K, k)) h <- h * pnorm(inner - m[l])
      W[i, k] <- prior[i] * sum(h)
    }
  }
  W
}
nominal_summaries <- function(par, K) {
  W <- nominal_weights(par, K)
  T <- colSums(W)
  M <- colSums(grid * W) / T
  S <- colSums(grid^2 * W) / T - M^2
  list(mean = M, sd = sqrt(S))
}

# --- fitting -----------------------------------------------------------------------------
fit <- function(weights, start, cat) {
  K <- max(cat)
  record_logL <- function(par) {
    W <- weights(par)
    log(rowSums(P * t(W[, cat])))
  }
  f <- function(par) {
    v <- -sum(w * record_logL(par))
    if (!is.finite(v)) 1e300 else v
  }
  gr <- function(par) numDeriv::grad(f, par)
  opt <- optim(start, f, gr, method = "BFGS", control = list(reltol = 1e-14, maxit = 10000))
  opt <- optim(opt$par, f, gr, method = "BFGS", control = list(reltol = 1e-14, maxit = 10000))
  par <- opt$par
  for (it in 1:4) par <- par - solve(numDeriv::hessian(f, par), gr(par))
  g <- numDeriv::jacobian(record_logL, par)
  colnames(g) <- paste0("g", seq_len(ncol(g)))
  H <- crossprod(sqrt(w) * g)
  des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, data = data.frame(psu, stratum, w, g), nest = TRUE)
  M <- vcov(svytotal(as.formula(paste("~", paste(colnames(g), collapse = "+"))), des))
  Hi <- solve(H)
  list(par = par, V = Hi %*% M %*% Hi, logL = -f(par), gradient = gr(par))
}

write_fit <- function(name, fit, extra) {
  con <- file(file.path(out_dir, paste0(name, ".txt")), "w")
  writeLines(sprintf("# %s, survey %s, numDeriv %s", R.version.string, packageVersion("survey"),
                     packageVersion("numDeriv")), con)
  writeLines(paste("# line 1: estimates; line 2: log likelihood; then the rows of V; then",
                   "the category summaries (see the script); written by tests/reference/mml_category_tables_reference.R"), con)
  writeLines(paste(sprintf("%.17g", fit$par), collapse = " "), con)
  writeLines(sprintf("%.17g", fit$logL), con)
  for (i in seq_len(nrow(fit$V))) writeLines(paste(sprintf("%.17g", fit$V[i, ]), collapse = " "), con)
  for (row in extra) writeLines(paste(sprintf("%.17g", row), collapse = " "), con)
  close(con)
  cat(name, "max |gradient| =", max(abs(fit$gradient)), "\n")
}

# Ordinal on B and on A; starting values as the program takes them.
ordinal_start <- function(cat) {
  K <- max(cat)
  e <- as.vector(P %*% grid) / rowSums(P)
  mu <- sum(w * e) / sum(w); s <- sqrt(sum(w * e^2) / sum(w) - mu^2)
  cum <- cumsum(tapply(w, cat, sum))[1:(K - 1)] / sum(w)
  q <- qnorm(cum)
  c(mu, s, 0.6, q[1], diff(q))
}
for (case in list(list(name = "ordinal_b", cat = B), list(name = "ordinal_a", cat = A))) {
  K <- max(case$cat)
  fo <- fit(function(par) ordinal_weights(par, K), ordinal_start(case$cat), case$cat)
  write_fit(case$name, fo, list(ordinal_means(fo$par, K)))
}

# Nominal on B: category means, their delta-method SEs and the within-category SDs.
K <- 3
e <- as.vector(P %*% grid) / rowSums(P)
mu0 <- sum(w * e) / sum(w)
start <- c(mu0, sqrt(sum(w * e^2) / sum(w) - mu0^2), rep(0, 2 * (K - 1)))
fn <- fit(function(par) nominal_weights(par, K), start, B)
sm <- nominal_summaries(fn$par, K)
D <- numDeriv::jacobian(function(par) nominal_summaries(par, K)$mean, fn$par)
se <- sqrt(diag(D %*% fn$V %*% t(D)))
write_fit("nominal_b", fn, list(sm$mean, se, sm$sd))
