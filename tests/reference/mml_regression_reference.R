# Regenerates the stored values of the MML regression tests under
# testdata/procedures/mml-regression/ (from the repository root):
#   Rscript tests/reference/mml_regression_reference.R
# Written with R 4.x, lme4, survey (versions in each output file's first line).
#
# Two datasets, each a dictionary (.dct) with its fixed-column data file (.dat), whose
# items the program turns into point likelihoods itself:
#
# rasch: 3PL items with scale D = 1, a = 1, c = 0 (the Rasch model), no weights, one
#   regressor pair (x1 continuous, x2 binary). The latent regression
#   theta = b0 + b1 x1 + b2 x2 + u, u ~ N(0, sigma^2), P(y_ij = 1) = plogis(theta_i - b_j)
#   is the random-intercept logit glmer(y ~ x1 + x2 + offset(-b) + (1 | id), binomial)
#   whose fixed effects are beta and whose random-effect sd is sigma; fitted with 25
#   adaptive Gauss-Hermite points and tight optimiser settings.
#
# general: 3PL items with several a and c, partial-credit items with three categories,
#   weights, four strata of six PSUs, one record with x1 missing and two records without
#   any response. The point likelihoods are rebuilt here on the grid the test uses, and
#   the objective sum_i w_i ln( Delta / (sigma sqrt(2 pi)) sum_q phi_q p_iq ) is
#   maximised with optim (BFGS, reltol 1e-13, analytic gradient), then polished by
#   Newton steps on the numerical Hessian of the analytic gradient. Scores g_i are
#   analytic; H = crossprod(sqrt(w) g), M = vcov(svytotal(~g, design)) and
#   V = H^-1 M H^-1. The adjusted Wald test of the slopes, the posterior moments of a
#   few records by a direct sum and the records' predicted values are stored too.
suppressPackageStartupMessages({ library(lme4); library(survey) })
out_dir <- "testdata/procedures/mml-regression"
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
header <- sprintf("# %s, lme4 %s, survey %s", R.version.string, packageVersion("lme4"),
                  packageVersion("survey"))
fmt <- function(x) sprintf("%.17g", x)

# ---- Item models as the program defines them (items hold floats: every parameter below
# is exact in single precision) -----------------------------------------------------------
p3pl <- function(D, a, b, c, t) c + (1 - c) * plogis(D * a * (t - b))
ppcl <- function(D, a, b, d, k, t) {          # categories 0 .. length(d)
  s <- cbind(0, t(apply(outer(t, d, function(tt, dd) D * a * (tt - b + dd)), 1, cumsum)))
  e <- exp(s - apply(s, 1, max))
  (e / rowSums(e))[, k + 1]
}

# The program evaluates the items at grid points accumulated in single precision
# (t_0 = min, t_i = t_(i-1) + step, step = range / (n - 1), each rounded to a float);
# the prior weights and posterior sums use the exact points min + i range / (n - 1).
f32 <- function(x) {
  vapply(x, function(v) {
    if (v == 0) return(0)
    u <- 2^(floor(log2(abs(v))) - 23)
    round(v / u) * u                            # R rounds halves to even, as IEEE does
  }, 0)
}
float_grid <- function(n, minimum, range) {
  step <- f32(range / (n - 1)); t <- numeric(n); t[1] <- f32(minimum)
  for (i in seq_len(n - 1)) t[i + 1] <- f32(t[i] + step)
  t
}

# log point likelihoods of every record (rows) at every grid point (columns)
log_points <- function(resp, items, t) {
  lp <- matrix(0, nrow(resp), length(t))
  for (j in seq_len(nrow(items))) {
    it <- items[j, ]
    for (i in seq_len(nrow(resp))) {
      k <- resp[i, j]
      if (is.na(k)) next
      if (it$model == "3PL") {
        pr <- p3pl(it$D, it$a, it$b, it$c, t)
        lp[i, ] <- lp[i, ] + log(if (k == 1) pr else 1 - pr)
      } else {
        lp[i, ] <- lp[i, ] + log(ppcl(it$D, it$a, it$b, c(it$d1, it$d2), k, t))
      }
    }
  }
  lp
}

# The objective and its analytic scores (per record) at par = (beta, sigma).
objective_parts <- function(par, X, lp, t, delta) {
  k <- ncol(X); beta <- par[1:k]; sigma <- par[k + 1]
  mu <- drop(X %*% beta)
  lw <- -outer(mu, t, function(m, tt) (tt - m)^2) / (2 * sigma^2) + lp
  top <- apply(lw, 1, max)
  s <- rowSums(exp(lw - top))
  ll <- log(delta / (sigma * sqrt(2 * pi))) + top + log(s)
  pi_q <- exp(lw - top) / s
  d <- outer(-mu, t, "+")                     # t_q - mu
  m1 <- rowSums(pi_q * d); m2 <- rowSums(pi_q * d^2)
  g <- cbind(X * (m1 / sigma^2), (m2 - sigma^2) / sigma^3)
  list(ll = ll, g = g, post = pi_q)
}

fit_objective <- function(X, lp, t, delta, w, start) {
  f <- function(par) -sum(w * objective_parts(par, X, lp, t, delta)$ll)
  gr <- function(par) -colSums(w * objective_parts(par, X, lp, t, delta)$g)
  o <- optim(start, f, gr, method = "BFGS", control = list(reltol = 1e-13, maxit = 10000))
  par <- o$par
  for (it in 1:5) {                            # Newton polish on the analytic gradient
    g <- -gr(par)
    h <- numDeriv::jacobian(function(p) -gr(p), par)
    par <- par - solve(h, g)
  }
  par
}

write_lines <- function(name, lines) writeLines(c(header, lines), file.path(out_dir, name))
row_text <- function(x) paste(fmt(x), collapse = " ")

# ---- Rasch-type case against glmer -------------------------------------------------------
set.seed(20261217)
n <- 400; J <- 12
bj <- round(seq(-1.75, 1.75, length.out = J) * 16) / 16
x1 <- round(rnorm(n), 4); x2 <- rbinom(n, 1, 0.5)
theta <- 0.25 + 0.5 * x1 - 0.375 * x2 + rnorm(n, 0, 0.9)
resp <- matrix(rbinom(n * J, 1, plogis(outer(theta, bj, "-"))), n, J)
long <- data.frame(id = factor(rep(1:n, J)), x1 = rep(x1, J), x2 = rep(x2, J),
                   b = rep(bj, each = n), y = as.vector(resp))
gm <- glmer(y ~ x1 + x2 + offset(-b) + (1 | id), data = long, family = binomial, nAGQ = 25,
            control = glmerControl(optimizer = "bobyqa",
                                   optCtrl = list(rhoend = 1e-12, maxfun = 1e5)))
glmer_est <- c(unname(fixef(gm)), attr(VarCorr(gm)$id, "stddev"))
# the same objective on the test's grid (121 points on [-6, 6]), for the record
t_r <- seq(-6, 6, length.out = 121)
items_r <- data.frame(model = "3PL", D = 1, a = 1, b = bj, c = 0, d1 = 0, d2 = 0)
lp_r <- log_points(resp, items_r, float_grid(121, -6, 12))
Xr <- cbind(1, x1, x2)
grid_est <- fit_objective(Xr, lp_r, t_r, t_r[2] - t_r[1], rep(1, n), glmer_est)
dct <- c('FILE = "rasch.dat"', 'TEST "Reading" ID = 1', '  SUBTEST "Rasch" ID = 1', "VARIABLES",
         "X1 1-8 TYPE = D", "X2 9-9 TYPE = B",
         sprintf("I%02d %d-%d TYPE = B ONTEST = 1 ONSUBTEST = 1 IRM = 3PL SCALE = 1 IPA = 1 IPB = %s IPC = 0",
                 1:J, 9 + 1:J, 9 + 1:J, format(bj)))
writeLines(dct, file.path(out_dir, "rasch.dct"))
writeLines(sprintf("%8.4f%d%s", x1, x2, apply(resp, 1, paste, collapse = "")), file.path(out_dir, "rasch.dat"))
write_lines("rasch_reference.txt", c(
  "# line 1: glmer (nAGQ = 25) beta0, beta1, beta2, sigma; line 2: the same objective",
  "# maximised on the 121-point grid of [-6, 6]; line 3: glmer's log-likelihood",
  row_text(glmer_est), row_text(grid_est), row_text(as.numeric(logLik(gm)))))

# ---- General case: 3PL and partial credit, weights, strata and PSUs -----------------------
set.seed(7041)
n <- 480; H <- 4; P <- 6
stratum <- rep(1:H, each = n / H)
psu <- (stratum - 1) * P + rep(rep(1:P, each = n / (H * P)), H)
w <- round(runif(n, 0.5, 2.5), 3)
x1 <- round(rnorm(n), 4); x2 <- rbinom(n, 1, 0.4)
theta <- 0.3 + 0.6 * x1 - 0.4 * x2 + rnorm(n, 0, 0.8) + 0.15 * (stratum - 2.5)
items <- rbind(
  data.frame(model = "3PL", D = 1, a = c(1, 1.25, 0.75, 1.5, 0.875, 1.125, 1, 1.375, 0.625, 1.25),
             b = c(-1.5, -1, -0.625, -0.25, 0, 0.25, 0.5, 0.875, 1.25, 1.625),
             c = c(0, 0.125, 0.25, 0, 0.1875, 0, 0.125, 0.25, 0, 0.0625), d1 = 0, d2 = 0),
  data.frame(model = "PCL", D = 1, a = c(1, 0.75, 1.25), b = c(-0.5, 0.25, 0.75), c = 0,
             d1 = c(0.5, 0.75, 0.25), d2 = c(-0.5, -0.75, -0.25)))
J <- nrow(items)
resp <- matrix(NA_integer_, n, J)
for (j in 1:J) {
  it <- items[j, ]
  if (it$model == "3PL") {
    resp[, j] <- rbinom(n, 1, p3pl(it$D, it$a, it$b, it$c, theta))
  } else {
    pr <- sapply(0:2, function(k) ppcl(it$D, it$a, it$b, c(it$d1, it$d2), k, theta))
    resp[, j] <- apply(pr, 1, function(pp) sample(0:2, 1, prob = pp))
  }
}
resp[c(17, 250), ] <- NA          # two records without any response
missing_x <- 101                  # x1 missing: left out of the run
t_g <- seq(-6, 6, length.out = 61); delta <- t_g[2] - t_g[1]
# The run's valid records have x and at least one response; the posterior variables
# cover the records without responses too (their prior).
keep <- setdiff(1:n, c(missing_x, 17, 250))
lp <- log_points(resp[keep, , drop = FALSE], items, float_grid(61, -6, 12))
X <- cbind(1, x1[keep], x2[keep]); wk <- w[keep]
start <- c(unname(coef(lm(theta[keep] ~ x1[keep] + x2[keep]))), 0.8)
est <- fit_objective(X, lp, t_g, delta, wk, start)
parts <- objective_parts(est, X, lp, t_g, delta)
g <- parts$g
Hm <- crossprod(sqrt(wk) * g)
colnames(g) <- paste0("g", 1:4)
des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w,
                 data = cbind(data.frame(psu = psu[keep], stratum = stratum[keep], w = wk), g), nest = TRUE)
M <- vcov(svytotal(~g1 + g2 + g3 + g4, des))
Hi <- solve(Hm)
V <- Hi %*% M %*% Hi
dfd <- length(unique(psu[keep])) - length(unique(stratum[keep]))
b <- est[2:3]; W <- drop(t(b) %*% solve(V[2:3, 2:3]) %*% b)
df1 <- 2; df2 <- dfd - df1 + 1; F <- df2 * W / (dfd * df1)
pF <- pf(F, df1, df2, lower.tail = FALSE)
# posterior moments of some records (record numbers of the data file, from 0)
sigma <- est[4]; Vb <- V[1:3, 1:3]
post_rows <- c(0, 16, 57, 249, 300, 479)
post <- t(sapply(post_rows, function(r0) {
  x <- c(1, x1[r0 + 1], x2[r0 + 1]); mu <- sum(x * est[1:3]); q <- drop(t(x) %*% Vb %*% x)
  if (all(is.na(resp[r0 + 1, ]))) return(c(r0, mu, mu, sigma^2, q))
  i <- match(r0 + 1, keep)
  lw <- -(t_g - mu)^2 / (2 * sigma^2) + lp[i, ]
  e <- exp(lw - max(lw)); pm <- sum(e * t_g) / sum(e)
  pv <- sum(e * t_g^2) / sum(e) - pm^2
  c(r0, mu, pm, pv, 3 * (pv / (pv + sigma^2))^2 * q)
}))
cols <- c('FILE = "general.dat"', 'TEST "Mathematics" ID = 1', '  SUBTEST "Number" ID = 1',
          "VARIABLES", 'STRATUM 1-2 TYPE = D', 'PSU 3-5 TYPE = D', 'W 6-13 TYPE = D LABEL = "Sampling weight"',
          'X1 14-21 TYPE = D LABEL = "Prior score"', 'X2 22-22 TYPE = B LABEL = "Second language"')
for (j in 1:J) {
  it <- items[j, ]; col <- 22 + j
  cols <- c(cols, if (it$model == "3PL") {
    sprintf("I%02d %d-%d TYPE = B ONTEST = 1 ONSUBTEST = 1 IRM = 3PL SCALE = 1 IPA = %s IPB = %s IPC = %s",
            j, col, col, format(it$a), format(it$b), format(it$c))
  } else {
    sprintf("I%02d %d-%d TYPE = B ONTEST = 1 ONSUBTEST = 1 IRM = PCL SCALE = 1 IPA = %s IPB = %s IPD1 = %s IPD2 = %s",
            j, col, col, format(it$a), format(it$b), format(it$d1), format(it$d2))
  })
}
writeLines(cols, file.path(out_dir, "general.dct"))
x1_text <- sprintf("%8.4f", x1); x1_text[missing_x] <- strrep(" ", 8)
resp_text <- apply(resp, 1, function(r) paste(ifelse(is.na(r), " ", as.character(r)), collapse = ""))
writeLines(sprintf("%2d%3d%8.3f%s%d%s", stratum, psu, w, x1_text, x2, resp_text), file.path(out_dir, "general.dat"))
write_lines("general_reference.txt", c(
  "# line 1: beta0, beta1, beta2, sigma; lines 2-5: V; line 6: ln L, design df, Wald F, df1, df2, p",
  "# then per record: record number, x'beta, posterior mean, posterior variance, SE2",
  row_text(est), apply(V, 1, row_text), row_text(c(sum(wk * parts$ll), dfd, F, df1, df2, pF)),
  apply(post, 1, row_text)))
cat("max |score sum| at the general estimates:", max(abs(colSums(wk * g))), "\n")
cat("glmer vs grid objective:", glmer_est - grid_est, "\n")
