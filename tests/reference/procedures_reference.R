# Regenerates testdata/procedures/design.txt (a small stratified, clustered, weighted
# sample) and testdata/procedures/reference/: the design-based regression, logit and
# probit with their Taylor-series variances from R's survey package, the auxiliary
# weighted least-squares fit from lm(), and the t and adjusted Wald tests formed from
# them with pt and pf.
#   Rscript tests/reference/procedures_reference.R   (from the repository root)
#
# Designs: "full" (strata, clusters, weights), "nostrata" (clusters and weights) and
# "nocluster" (strata and weights, every record its own PSU). PSU codes are unique over
# the whole sample, so dropping the strata leaves the same clusters.
#
# Degrees of freedom: the system counts max(n_h - 1, 1) per stratum, so a stratum with
# a single PSU adds one where survey's degf adds none; p values and the adjusted Wald F
# below use the system's count. A single PSU is centred at the stratum's weight share of
# the overall score total, which is zero at a solution: survey's "adjust" rule. The
# meat is recomputed here by hand with that rule and compared with survey's.
#
# Logit and probit: the variance is the sandwich at svyglm's final coefficients with the
# information the procedures use (p(1-p) x x' and phi^2 / (Phi (1 - Phi)) x x', both the
# IRLS weights); vcov(svyglm) takes its information one iteration behind the final
# coefficients, so it is checked to 1e-6 and not stored.
suppressPackageStartupMessages(library(survey))
options(survey.lonely.psu = "adjust")
set.seed(20261219)

psus_per_stratum <- c(2, 3, 5, 4, 2, 1)
rows <- list()
for (h in seq_along(psus_per_stratum)) {
  for (p in seq_len(psus_per_stratum[h])) {
    m <- 3 + ((2 * h + p) %% 4)
    x1 <- round(rnorm(m), 3)
    x2 <- round(runif(m, -1, 1), 3)
    x3 <- sample(0:4, m, replace = TRUE)
    u <- rnorm(1, sd = 0.4)
    eta <- -0.3 + 0.7 * x1 - 0.6 * x2 + 0.25 * x3 + u
    rows[[length(rows) + 1]] <- data.frame(
      stratum = h, psu = 10 * h + p, w = round(runif(m, 0.5, 3), 3), x1 = x1, x2 = x2, x3 = x3,
      y = round(2 + 0.9 * x1 - 0.4 * x2 + 0.3 * x3 + u + rnorm(m, sd = 0.8), 3),
      b = as.numeric(runif(m) < plogis(eta)))
  }
}
d <- do.call(rbind, rows)
header <- sprintf("# %s, survey %s", R.version.string, as.character(packageVersion("survey")))

con <- file("testdata/procedures/design.txt", "w")
writeLines(c(header, "# stratum psu w x1 x2 x3 y b"), con)
write.table(d, con, row.names = FALSE, col.names = FALSE, quote = FALSE)
close(con)

out <- "testdata/procedures/reference"
dir.create(out, recursive = TRUE, showWarnings = FALSE)
write_matrix <- function(name, comment, m) {
  con <- file(file.path(out, name), "w")
  writeLines(c(header, paste("#", comment)), con)
  write.table(format(as.matrix(m), digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
  close(con)
}

designs <- list(
  full = list(ids = ~psu, strata = ~stratum, psu = "psu", stratum = "stratum"),
  nostrata = list(ids = ~psu, strata = NULL, psu = "psu", stratum = NULL),
  nocluster = list(ids = ~1, strata = ~stratum, psu = NULL, stratum = "stratum"))

make_design <- function(spec, data) {
  svydesign(ids = spec$ids, strata = spec$strata, weights = ~w, nest = TRUE, data = data)
}
# Stratum and PSU of every record as the system files them.
codes <- function(spec, data) {
  list(stratum = if (is.null(spec$stratum)) rep(1, nrow(data)) else data[[spec$stratum]],
       psu = if (is.null(spec$psu)) seq_len(nrow(data)) else data[[spec$psu]])
}
qv_df <- function(spec, data) {
  k <- codes(spec, data)
  n_h <- tapply(k$psu, k$stratum, function(p) length(unique(p)))
  sum(pmax(n_h - 1, 1))
}
qv_meat <- function(scores, spec, data) {
  k <- codes(spec, data)
  S <- colSums(scores)
  W <- sum(data$w)
  meat <- matrix(0, ncol(scores), ncol(scores))
  for (h in unique(k$stratum)) {
    in_h <- k$stratum == h
    z <- rowsum(scores[in_h, , drop = FALSE], k$psu[in_h])
    n_h <- nrow(z)
    if (n_h == 1) {
      dz <- as.vector(z) - sum(data$w[in_h]) / W * S
      meat <- meat + dz %o% dz
    } else {
      s <- colSums(z)
      meat <- meat + n_h / (n_h - 1) * (t(z) %*% z - s %o% s / n_h)
    }
  }
  meat
}
survey_meat <- function(G, spec, data) {
  names <- paste0("g", seq_len(ncol(G)))
  for (j in seq_len(ncol(G))) data[[names[j]]] <- G[, j]
  des <- make_design(spec, data)
  M <- unclass(vcov(svytotal(as.formula(paste("~", paste(names, collapse = "+"))), des)))
  stopifnot(max(abs(M - qv_meat(data$w * G, spec, data))) < 1e-9 * max(abs(M)))
  M
}

# estimate se t p; the variance; and "d F df1 df2 p" of the adjusted Wald test of all
# terms but the constant (F = (d - q + 1) W / (d q)).
write_tests <- function(prefix, b, V, dfd, constant, extra = NULL, extra_comment = "") {
  se <- sqrt(diag(V))
  t <- b / se
  p <- 2 * pt(-abs(t), dfd)
  write_matrix(paste0(prefix, "_coef.txt"), "estimate se t p (df = sum of max(n_h - 1, 1))", cbind(b, se, t, p))
  write_matrix(paste0(prefix, "_vcov.txt"), "sandwich variance of the estimates", V)
  slopes <- if (constant) seq_along(b)[-1] else seq_along(b)
  q <- length(slopes)
  W <- drop(t(b[slopes]) %*% solve(V[slopes, slopes]) %*% b[slopes])
  F <- (dfd - q + 1) * W / (dfd * q)
  write_matrix(paste0(prefix, "_tests.txt"),
               paste("d F df1 df2 p of the adjusted Wald test of the slopes", extra_comment),
               cbind(dfd, F, q, dfd - q + 1, pf(F, q, dfd - q + 1, lower.tail = FALSE), t(extra)))
}

ctl <- glm.control(epsilon = 1e-15, maxit = 200)
X <- cbind(1, d$x1, d$x2, d$x3)

# svyglm's iterations use the expected information; for the probit that converges only
# linearly and stops a few 1e-10 short of the maximum. Newton steps with the observed
# information (the same as the expected one for the logit) finish the maximisation, so
# the stored coefficients are the maximum to the last digits.
polish <- function(b, link) {
  q <- 2 * d$b - 1
  for (i in 1:6) {
    eta <- drop(X %*% b)
    if (link == "logit") {
      P <- plogis(eta)
      s <- d$b - P
      J <- P * (1 - P)
    } else {
      m <- dnorm(q * eta) / pnorm(q * eta)
      s <- q * m
      J <- m * (m + q * eta)
    }
    b <- b + drop(solve(t(X) %*% (d$w * J * X), colSums(d$w * s * X)))
  }
  b
}

for (name in names(designs)) {
  spec <- designs[[name]]
  des <- make_design(spec, d)
  dfd <- qv_df(spec, d)
  cat(name, ": df", dfd, " survey degf", degf(des), "\n")

  # Regression with a constant: V = (X'WX)^-1 M (X'WX)^-1 is exactly vcov(svyglm).
  g <- svyglm(y ~ x1 + x2 + x3, design = des, family = gaussian(), control = ctl)
  b <- coef(g)
  e <- d$y - drop(X %*% b)
  A <- solve(t(X) %*% (d$w * X))
  V <- A %*% survey_meat(e * X, spec, d) %*% A
  stopifnot(max(abs(V - vcov(g)) / abs(vcov(g))) < 1e-9)
  ybar <- weighted.mean(d$y, d$w)
  r2 <- 1 - sum(d$w * e^2) / sum(d$w * (d$y - ybar)^2)
  mse <- sum(d$w * e^2) / sum(d$w)
  write_tests(paste0("regression_", name), b, V, dfd, TRUE, c(r2, mse), "then R-square, mean square error")

  # Logit and probit: the sandwich at the final coefficients.
  for (link in c("logit", "probit")) {
    l <- svyglm(b ~ x1 + x2 + x3, design = des, family = quasibinomial(link = link), control = ctl)
    bl <- polish(coef(l), link)
    eta <- drop(X %*% bl)
    if (link == "logit") {
      P <- plogis(eta)
      G <- (d$b - P) * X
      info <- P * (1 - P)
    } else {
      P <- pnorm(eta)
      G <- (d$b - P) * dnorm(eta) / (P * (1 - P)) * X
      info <- dnorm(eta)^2 / (P * (1 - P))
    }
    A <- solve(t(X) %*% (d$w * info * X))
    V <- A %*% survey_meat(G, spec, d) %*% A
    cat("  ", link, "sandwich vs vcov(svyglm):", max(abs(V - vcov(l)) / abs(vcov(l))), "\n")
    stopifnot(max(abs(V - vcov(l)) / abs(vcov(l))) < 1e-6)
    ll <- sum(d$w * ifelse(d$b > 0, log(P), log(1 - P)))
    write_tests(paste0(link, "_", name), bl, V, dfd, TRUE, ll, "then the weighted log likelihood")
  }
}

# Regression without a constant, full design. R-square is 1 - sum w e^2 / sum w (y - ybar)^2
# and the mean square error sum w e^2 / sum w, as with a constant.
spec <- designs$full
des <- make_design(spec, d)
dfd <- qv_df(spec, d)
g <- svyglm(y ~ 0 + x1 + x2 + x3, design = des, family = gaussian(), control = ctl)
b <- coef(g)
X0 <- X[, -1]
fitted <- drop(X0 %*% b)
e <- d$y - fitted
A <- solve(t(X0) %*% (d$w * X0))
V <- A %*% survey_meat(e * X0, spec, d) %*% A
stopifnot(max(abs(V - vcov(g)) / abs(vcov(g))) < 1e-9)
r2 <- 1 - sum(d$w * e^2) / sum(d$w * (d$y - weighted.mean(d$y, d$w))^2)
mse <- sum(d$w * e^2) / sum(d$w)
write_tests("regression_noconstant_full", b, V, dfd, FALSE, c(r2, mse), "then R-square, mean square error")

# Constant-only regression and logit (full design): the weighted mean and log odds.
g <- svyglm(y ~ 1, design = des, family = gaussian(), control = ctl)
e <- d$y - coef(g)
V <- matrix(sum(d$w)^-2 * survey_meat(matrix(e), spec, d), 1, 1)
se <- sqrt(V[1, 1])
write_matrix("regression_constant_full_coef.txt", "estimate se t p", cbind(coef(g), se, coef(g) / se,
             2 * pt(-abs(coef(g) / se), dfd)))

# The auxiliary least-squares model: lm() with weights and without, MSE = sum w e^2 / sum w.
for (weighted in c(TRUE, FALSE)) {
  fit <- if (weighted) lm(y ~ x1 + x2 + x3, data = d, weights = w) else lm(y ~ x1 + x2 + x3, data = d)
  wt <- if (weighted) d$w else rep(1, nrow(d))
  mse <- sum(wt * residuals(fit)^2) / sum(wt)
  write_matrix(paste0("leastsquares_", if (weighted) "weighted" else "unweighted", ".txt"),
               "coefficients (constant, x1, x2, x3), then the mean square error", rbind(cbind(coef(fit)), mse))
}
cat("records:", nrow(d), "\n")

# Per-record link values far into the tails, where the likelihood is below the smallest
# double: t, log Phi(t), phi(t) / Phi(t), log plogis(t), plogis(t).
t <- c(-1000, -200, -40, -37.5, -30.5, -30, -29.5, -8, -1.5, 0, 0.7, 6, 30, 800)
# phi/Phi directly while Phi is a normal double; below that the asymptotic series
# u / (1 - 1/u^2 + 3/u^4 - 15/u^6 + ...) with u = -t, whose 15 terms are exact there.
mills_series <- function(u) {
  terms <- sapply(0:14, function(n) (-1)^n * (if (n == 0) 1 else prod(seq(1, 2 * n - 1, by = 2))) / u^(2 * n))
  u / sum(terms)
}
mills <- ifelse(t > -37, dnorm(t) / pnorm(t), sapply(-t, mills_series))
write_matrix("links.txt", "t logPhi(t) phi(t)/Phi(t) log(plogis(t)) plogis(t)",
             cbind(t, pnorm(t, log.p = TRUE), mills, plogis(t, log.p = TRUE), plogis(t)))
