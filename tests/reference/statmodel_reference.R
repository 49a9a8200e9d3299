# Regenerates testdata/statmodel/design.txt (a small stratified, clustered, weighted
# sample) and testdata/reference/statmodel/: weighted least squares and logit fits with
# their Taylor-series (sandwich) variances from R's survey package, and the t and Wald
# tests formed from them.
#   Rscript tests/reference/statmodel_reference.R   (from the repository root)
#
# Degrees of freedom: the system counts max(n_h - 1, 1) per stratum, so a stratum with
# a single PSU adds one where survey's degf adds none; the p values below use that count.
#
# Single-PSU strata: the system centres a single PSU's score total z at the stratum's
# weight share of the overall score total S and adds the outer product
# (z - (W_h/W) S)(z - (W_h/W) S)'. At a solution the overall total of the weighted
# scores is zero, so that is the PSU's own product z z', which is what survey's
# "adjust" rule gives (it centres on the mean PSU total, zero at a solution). The check
# below recomputes the meat by hand with the system's rule and compares it with survey.
suppressPackageStartupMessages(library(survey))
options(survey.lonely.psu = "adjust")
set.seed(20261218)

psus_per_stratum <- c(2, 3, 5, 4, 3, 1)
rows <- list()
for (h in seq_along(psus_per_stratum)) {
  for (p in seq_len(psus_per_stratum[h])) {
    m <- 3 + ((h + p) %% 3)
    x1 <- round(rnorm(m), 3)
    x2 <- round(runif(m, -1, 1), 3)
    eta <- 0.4 - 0.6 * x1 + 0.5 * x2 + 0.3 * (h %% 2)
    rows[[length(rows) + 1]] <- data.frame(
      stratum = h, psu = p, w = round(runif(m, 0.5, 3), 3), x1 = x1, x2 = x2,
      y = as.numeric(runif(m) < plogis(eta)),
      z = round(1 + 0.8 * x1 - 0.5 * x2 + rnorm(m, sd = 0.7) + 0.3 * rnorm(1), 3))
  }
}
d <- do.call(rbind, rows)
header <- sprintf("# %s, survey %s", R.version.string, as.character(packageVersion("survey")))

con <- file("testdata/statmodel/design.txt", "w")
writeLines(c(header, "# stratum psu w x1 x2 y z"), con)
write.table(d, con, row.names = FALSE, col.names = FALSE, quote = FALSE)
close(con)

out <- "testdata/reference/statmodel"
dir.create(out, recursive = TRUE, showWarnings = FALSE)
write_matrix <- function(name, comment, m) {
  con <- file(file.path(out, name), "w")
  writeLines(c(header, paste("#", comment)), con)
  write.table(format(as.matrix(m), digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
  close(con)
}

qv_df <- function(data) {
  n_h <- tapply(data$psu, data$stratum, function(p) length(unique(p)))
  sum(pmax(n_h - 1, 1))
}

# The system's meat: per stratum n_h/(n_h-1) (sum z z' - s s'/n_h) over PSU totals z;
# a single PSU adds (z - (W_h/W) S)(z - (W_h/W) S)' with S the overall total.
qv_meat <- function(scores, data) {
  S <- colSums(scores)
  W <- sum(data$w)
  meat <- matrix(0, ncol(scores), ncol(scores))
  for (h in unique(data$stratum)) {
    in_h <- data$stratum == h
    z <- rowsum(scores[in_h, , drop = FALSE], data$psu[in_h])
    n_h <- nrow(z)
    if (n_h == 1) {
      wh <- sum(data$w[in_h]) / W
      d <- as.vector(z) - wh * S
      meat <- meat + d %o% d
    } else {
      s <- colSums(z)
      meat <- meat + n_h / (n_h - 1) * (t(z) %*% z - s %o% s / n_h)
    }
  }
  meat
}

tests <- function(prefix, coef, V, dfd, constant = TRUE) {
  se <- sqrt(diag(V))
  t <- coef / se
  p <- 2 * pt(-abs(t), dfd)
  write_matrix(paste0(prefix, "_coef.txt"), "estimate se t p (df = sum of max(n_h - 1, 1))", cbind(coef, se, t, p))
  write_matrix(paste0(prefix, "_vcov.txt"), "sandwich variance of the estimates", V)
  q <- length(coef) - 1
  b <- coef[-1]
  W <- drop(t(b) %*% solve(V[-1, -1]) %*% b)
  F <- (dfd - q + 1) * W / (dfd * q)
  write_matrix(paste0(prefix, "_wald.txt"), "adjusted Wald test of all terms but the constant: F df1 df2 p d",
               cbind(F, q, dfd - q + 1, pf(F, q, dfd - q + 1, lower.tail = FALSE), dfd))
  # t tests: parameter 1 against 0.5 (value se 0.1, value df 10) as Student t and as
  # normal, and parameter 1 minus parameter 2. Columns: statistic se df p.
  s1 <- sqrt(0.1^2 + V[2, 2])
  t1 <- (coef[2] - 0.5) / s1
  sd <- sqrt(V[2, 2] + V[3, 3] - 2 * V[2, 3])
  td <- (coef[2] - coef[3]) / sd
  write_matrix(paste0(prefix, "_ttests.txt"), "statistic se df p: against 0.5 (t), against 0.5 (normal), difference 1-2",
               rbind(c(t1, s1, dfd + 10, 2 * pt(-abs(t1), dfd + 10)),
                     c(t1, s1, 0, 2 * pnorm(-abs(t1))),
                     c(td, sd, dfd, 2 * pt(-abs(td), dfd))))
}

ctl <- glm.control(epsilon = 1e-14, maxit = 100)
# The variance of the totals of per-record scores (weighted by the design weights):
# survey's between-PSU scatter, the meat of the sandwich.
survey_meat <- function(G, data) {
  data$g1 <- G[, 1]; data$g2 <- G[, 2]; data$g3 <- G[, 3]
  des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = data)
  unclass(vcov(svytotal(~g1 + g2 + g3, des)))
}
# The sandwich at svyglm's coefficients from the exact information H. vcov(svyglm)
# takes H from the working weights of its last iteration, one step behind the final
# coefficients, so it agrees only to about 1e-7 relative; it is checked, not stored.
sandwich <- function(H, G, data, fit) {
  M <- survey_meat(G, data)
  stopifnot(max(abs(M - qv_meat(data$w * G, data)) / abs(M)) < 1e-9)
  V <- solve(H) %*% M %*% solve(H)
  cat("  sandwich vs vcov(svyglm), largest relative difference:", max(abs(V - vcov(fit)) / abs(vcov(fit))), "\n")
  stopifnot(max(abs(V - vcov(fit)) / abs(vcov(fit))) < 1e-6)
  V
}
fit_all <- function(data, prefix) {
  cat(if (prefix == "") "all strata" else "without the single-PSU stratum", "\n")
  des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = data)
  dfd <- qv_df(data)
  X <- cbind(1, data$x1, data$x2)

  # Weighted least squares (gaussian svyglm).
  g <- svyglm(z ~ x1 + x2, design = des, family = gaussian(), control = ctl)
  b <- coef(g)
  r <- data$z - drop(X %*% b)
  H <- t(X) %*% (data$w * X)
  tests(paste0(prefix, "wls"), b, sandwich(H, r * X, data, g), dfd)

  # Logit with the exact second derivatives (quasibinomial svyglm).
  l <- svyglm(y ~ x1 + x2, design = des, family = quasibinomial(), control = ctl)
  b <- coef(l)
  p <- plogis(drop(X %*% b))
  G <- (data$y - p) * X
  H <- t(X) %*% (data$w * p * (1 - p) * X)
  tests(paste0(prefix, "logit"), b, sandwich(H, G, data, l), dfd)

  # Logit with the outer-product information B = sum w g g'; M = vcov(svytotal(~scores)).
  B <- t(G) %*% (data$w * G)
  V <- solve(B) %*% survey_meat(G, data) %*% solve(B)
  tests(paste0(prefix, "logit_opg"), b, V, dfd)
}

fit_all(d, "")
# The same without the single-PSU stratum: there survey and the system agree with no
# rule to reconcile.
fit_all(d[d$stratum != 6, ], "multi_")
cat("records:", nrow(d), " df:", qv_df(d), " survey degf:",
    degf(svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = d)), "\n")

# Hand cases of the Wald tests. Adjusted test: estimates (1, 0.5, -0.4, 0.3, 0.2), a
# constant, variance diag(0.04, 0.01, 0.04, 0.09, 0.16), d = 4: W = 30.25 on q = 4,
# F = (d - q + 1) W / (d q). Listed parameters 1 and 3 of the same, d = 13.
W <- 0.5^2 / 0.01 + 0.4^2 / 0.04 + 0.3^2 / 0.09 + 0.2^2 / 0.16
F1 <- (4 - 4 + 1) * W / (4 * 4)
W2 <- 0.5^2 / 0.01 + 0.3^2 / 0.09
F2 <- (13 - 2 + 1) * W2 / (13 * 2)
write_matrix("wald_hand.txt", "F df1 df2 p: adjusted (q = 4, d = 4), parameters 1 and 3 (d = 13)",
             rbind(c(F1, 4, 1, pf(F1, 4, 1, lower.tail = FALSE)),
                   c(F2, 2, 12, pf(F2, 2, 12, lower.tail = FALSE))))
