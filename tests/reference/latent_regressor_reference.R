# Regenerates the stored values of the tests of the models with the latent ability as a
# regressor under testdata/procedures/latent-regressor/ (from the repository root):
#   Rscript tests/reference/latent_regressor_reference.R
# Written with R 4.x, survey and numDeriv (versions in each output file's first line).
#
# One subtest of 15 3PL items (scale D = 1, several a, b and c, every parameter exact in
# single precision). Per record: covariates x1 (continuous) and x2 (0/1), an ability
#   theta = 0.2 + 0.5 x1 - 0.3 x2 + u,        u ~ N(0, 0.8^2),
# a continuous outcome
#   y = 1.0 + 0.4 x1 + 0.25 x2 + 0.7 theta + e,  e ~ N(0, 0.6^2),
# and a 0/1 outcome yb with P(yb = 1) = pnorm(-0.3 + 0.3 x1 - 0.2 x2 + 0.8 theta).
#
# small (n = 400): four strata of five PSUs, weights, y missing on one record. The point
#   likelihoods are rebuilt here on the test's grid (41 points on [-5, 5]; items at the
#   float-accumulated points, the densities at the exact points). For each model the
#   objective sum_i w_i ln L_i, with L_i as the procedure defines it (the densities without
#   their constant factors), is maximised with optim (BFGS, analytic gradient written
#   here from the posterior weights, reltol 1e-14) and polished by Newton steps on the
#   numerical Jacobian of that gradient. The bread is the weighted outer product of the
#   records' scores g at the estimate, H = crossprod(sqrt(w) * g), M = vcov(svytotal(~g,
#   design)) of the scores, and V = H^-1 M H^-1.
# large (n = 10000, no design): data only; the tests check recovery of the generating
#   values within two standard errors.
suppressPackageStartupMessages({ library(survey); library(numDeriv) })
out_dir <- "testdata/procedures/latent-regressor"
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
header <- sprintf("# %s, survey %s, numDeriv %s", R.version.string, packageVersion("survey"),
                  packageVersion("numDeriv"))
fmt <- function(x) sprintf("%.17g", x)
row_text <- function(x) paste(fmt(x), collapse = " ")

f32 <- function(x) {
  vapply(x, function(v) {
    if (v == 0) return(0)
    u <- 2^(floor(log2(abs(v))) - 23)
    round(v / u) * u
  }, 0)
}
float_grid <- function(n, minimum, range) {
  step <- f32(range / (n - 1)); t <- numeric(n); t[1] <- f32(minimum)
  for (i in seq_len(n - 1)) t[i + 1] <- f32(t[i] + step)
  t
}
p3pl <- function(a, b, c, t) c + (1 - c) * plogis(a * (t - b))
log_points <- function(resp, items, t) {
  lp <- matrix(0, nrow(resp), length(t))
  for (j in seq_len(nrow(items))) {
    pr <- p3pl(items$a[j], items$b[j], items$c[j], t)
    lp <- lp + outer(resp[, j], log(pr)) + outer(1 - resp[, j], log(1 - pr))
  }
  lp
}

items <- data.frame(
  a = c(1, 1.25, 0.75, 1.5, 0.875, 1.125, 1, 1.375, 0.625, 1.25, 1, 0.75, 1.5, 1.125, 0.875),
  b = c(-2, -1.5, -1.25, -1, -0.625, -0.375, -0.125, 0, 0.25, 0.5, 0.75, 1, 1.25, 1.625, 2),
  c = c(0, 0.125, 0, 0.25, 0, 0.125, 0, 0.1875, 0, 0, 0.125, 0, 0.0625, 0, 0.25))
J <- nrow(items)
cc_true <- c(0.2, 0.5, -0.3); st_true <- 0.8
b_true <- c(1.0, 0.4, 0.25); lambda_true <- 0.7; se_true <- 0.6
bp_true <- c(-0.3, 0.3, -0.2); lambdap_true <- 0.8

simulate <- function(n, seed) {
  set.seed(seed)
  x1 <- round(rnorm(n), 4); x2 <- rbinom(n, 1, 0.4)
  X <- cbind(1, x1, x2)
  theta <- drop(X %*% cc_true) + rnorm(n, 0, st_true)
  y <- round(drop(X %*% b_true) + lambda_true * theta + rnorm(n, 0, se_true), 4)
  yb <- rbinom(n, 1, pnorm(drop(X %*% bp_true) + lambdap_true * theta))
  resp <- matrix(0L, n, J)
  for (j in 1:J) resp[, j] <- rbinom(n, 1, p3pl(items$a[j], items$b[j], items$c[j], theta))
  list(n = n, x1 = x1, x2 = x2, X = X, y = y, yb = yb, resp = resp)
}

lse_rows <- function(A) { top <- apply(A, 1, max); list(top = top, s = rowSums(exp(A - top))) }

# Regression: par = (b (k), c (k), lambda, st, se).
reg_parts <- function(par, X, y, lp, t) {
  k <- ncol(X); b <- par[1:k]; cc <- par[k + 1:k]; lam <- par[2 * k + 1]
  st <- par[2 * k + 2]; se <- par[2 * k + 3]
  r <- outer(y - drop(X %*% b), lam * t, "-")
  v <- outer(-drop(X %*% cc), t, "+")
  A <- lp - r^2 / (2 * se^2) - v^2 / (2 * st^2)
  l <- lse_rows(A)
  ll <- l$top + log(l$s) - log(se) - log(st)
  P <- exp(A - l$top) / l$s
  tt <- matrix(t, nrow(A), length(t), byrow = TRUE)
  g <- cbind(X * rowSums(P * r) / se^2, X * rowSums(P * v) / st^2, rowSums(P * r * tt) / se^2,
             rowSums(P * v^2) / st^3 - 1 / st, rowSums(P * r^2) / se^3 - 1 / se)
  list(ll = ll, g = g)
}

# Probit: par = (b (k), c (k), lambda, st); the outcome enters through s = +1 / -1.
probit_parts <- function(par, X, s, lp, t) {
  k <- ncol(X); b <- par[1:k]; cc <- par[k + 1:k]; lam <- par[2 * k + 1]; st <- par[2 * k + 2]
  u <- s * outer(drop(X %*% b), lam * t, "+")
  v <- outer(-drop(X %*% cc), t, "+")
  lphi <- pnorm(u, log.p = TRUE)
  A <- lp + lphi - v^2 / (2 * st^2)
  l <- lse_rows(A)
  ll <- l$top + log(l$s) - log(st)
  P <- exp(A - l$top) / l$s
  h <- exp(dnorm(u, log = TRUE) - lphi)
  tt <- matrix(t, nrow(A), length(t), byrow = TRUE)
  g <- cbind(X * (s * rowSums(P * h)), X * rowSums(P * v) / st^2, s * rowSums(P * h * tt),
             rowSums(P * v^2) / st^3 - 1 / st)
  list(ll = ll, g = g)
}

fit <- function(parts, start, w) {
  f <- function(par) -sum(w * parts(par)$ll)
  gr <- function(par) -colSums(w * parts(par)$g)
  o <- optim(start, f, gr, method = "BFGS", control = list(reltol = 1e-14, maxit = 20000))
  par <- o$par
  for (it in 1:6) {
    h <- jacobian(gr, par)
    par <- par - solve(h, gr(par))
  }
  list(par = par)
}

# The bread: the weighted sum of the records' score outer products at the estimate.
opg <- function(g, w) crossprod(sqrt(w) * g)

sandwich <- function(g, bread, w, stratum, psu) {
  colnames(g) <- paste0("g", seq_len(ncol(g)))
  des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w,
                   data = cbind(data.frame(psu = psu, stratum = stratum, w = w), g), nest = TRUE)
  M <- vcov(svytotal(as.formula(paste("~", paste(colnames(g), collapse = "+"))), des))
  Hi <- solve(bread)
  Hi %*% M %*% Hi
}

dictionary <- function(file, design) {
  lines <- c(sprintf('FILE = "%s"', file), 'TEST "Mathematics" ID = 1', '  SUBTEST "Number" ID = 1', "VARIABLES")
  col <- 1
  add <- function(text, width) {
    lines <<- c(lines, sprintf(text, col, col + width - 1)); col <<- col + width
  }
  if (design) {
    add("STRATUM %d-%d TYPE = D", 2); add("PSU %d-%d TYPE = D", 3)
    add('W %d-%d TYPE = D LABEL = "Sampling weight"', 8)
  }
  add('X1 %d-%d TYPE = D LABEL = "Prior score"', 8)
  add('X2 %d-%d TYPE = B LABEL = "Second language"', 1)
  add('Y %d-%d TYPE = D LABEL = "Final grade"', 8)
  add('YB %d-%d TYPE = B LABEL = "Passed"', 1)
  for (j in 1:J) {
    lines <- c(lines, sprintf("I%02d %d-%d TYPE = B ONTEST = 1 ONSUBTEST = 1 IRM = 3PL SCALE = 1 IPA = %s IPB = %s IPC = %s",
                              j, col, col, format(items$a[j]), format(items$b[j]), format(items$c[j])))
    col <- col + 1
  }
  lines
}

data_lines <- function(d, design, stratum = NULL, psu = NULL, w = NULL, missing_y = integer(0)) {
  ytext <- sprintf("%8.4f", d$y); ytext[missing_y] <- strrep(" ", 8)
  body <- sprintf("%8.4f%d%s%d%s", d$x1, d$x2, ytext, d$yb, apply(d$resp, 1, paste, collapse = ""))
  if (design) body <- sprintf("%2d%3d%8.3f%s", stratum, psu, w, body)
  body
}

# ---- small -----------------------------------------------------------------------------
n <- 400; H <- 4; P <- 5
d <- simulate(n, 20261217)
stratum <- rep(1:H, each = n / H)
psu <- (stratum - 1) * P + rep(rep(1:P, each = n / (H * P)), H)
w <- round(runif(n, 0.5, 2.5), 3)
missing_y <- 38                             # record 37 (from 0): y missing
writeLines(dictionary("small.dat", TRUE), file.path(out_dir, "small.dct"))
writeLines(data_lines(d, TRUE, stratum, psu, w, missing_y), file.path(out_dir, "small.dat"))

t_g <- seq(-5, 5, length.out = 41)
lp <- log_points(d$resp, items, float_grid(41, -5, 10))
dfd <- length(unique(psu)) - H

keep <- setdiff(1:n, missing_y)
reg_f <- function(par) reg_parts(par, d$X[keep, ], d$y[keep], lp[keep, ], t_g)
reg <- fit(reg_f, c(b_true, cc_true, lambda_true, st_true, se_true), w[keep])
reg_g <- reg_f(reg$par)
reg_V <- sandwich(reg_g$g, opg(reg_g$g, w[keep]), w[keep], stratum[keep], psu[keep])

s <- ifelse(d$yb > 0, 1, -1)
pro_f <- function(par) probit_parts(par, d$X, s, lp, t_g)
pro <- fit(pro_f, c(bp_true, cc_true, lambdap_true, st_true), w)
pro_g <- pro_f(pro$par)
pro_V <- sandwich(pro_g$g, opg(pro_g$g, w), w, stratum, psu)

writeLines(c(header,
  "# line 1: regression estimates (b0 b1 b2 c0 c1 c2 lambda s_t s_e); lines 2-10: V;",
  "# line 11: its weighted ln L, design df; line 12: probit estimates (b0 b1 b2 c0 c1 c2",
  "# lambda s_t); lines 13-20: V; line 21: its weighted ln L, design df",
  row_text(reg$par), apply(reg_V, 1, row_text), row_text(c(sum(w[keep] * reg_g$ll), dfd)),
  row_text(pro$par), apply(pro_V, 1, row_text), row_text(c(sum(w * pro_g$ll), dfd))),
  file.path(out_dir, "small_reference.txt"))
cat("max |score sum| regression:", max(abs(colSums(w[keep] * reg_g$g))),
    " probit:", max(abs(colSums(w * pro_g$g))), "\n")
print(rbind(reg$par, sqrt(diag(reg_V)))); print(rbind(pro$par, sqrt(diag(pro_V))))

# ---- large -----------------------------------------------------------------------------
dl <- simulate(10000, 7041)
writeLines(dictionary("large.dat", FALSE), file.path(out_dir, "large.dct"))
writeLines(data_lines(dl, FALSE), file.path(out_dir, "large.dat"))
