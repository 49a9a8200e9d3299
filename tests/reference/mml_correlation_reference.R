# Regenerates the stored values of the MML correlation tests under
# testdata/procedures/mml-correlation/ (from the repository root):
#   Rscript tests/reference/mml_correlation_reference.R
# Written with R 4.x, survey (versions in each output file's first line).
#
# Two subtests of Rasch items (3PL with D = 1, a = 1, c = 0) on one test. Each record's two
# abilities are bivariate normal around centres (x1, x2) = (0.5 c, -0.25 c) with c a
# record covariate, variances tau1 = 0.8, tau2 = 0.6 and correlation rho.
#
# small (n = 300, rho = 0.4): the point likelihoods are rebuilt here on the grids the
#   test uses (items at float-accumulated points, the density at the exact points), the
#   objective sum_i ln sum_ij l1_i l2_j f(d1, d2), f the bivariate normal density without
#   its 2 pi, is maximised with optimize (tol 1e-12) and polished by Newton steps on the
#   analytic score; scores g_i are analytic, H = sum g_i^2, M = vcov(svytotal(~g)) with
#   every record its own PSU, V = M / H^2. Also the estimate when the centres are group
#   means (the grouped procedures), with the same algebra.
# large (n = 10000, rho = 0.5): data only; the test checks recovery within two SEs.
suppressPackageStartupMessages(library(survey))
out_dir <- "testdata/procedures/mml-correlation"
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
header <- sprintf("# %s, survey %s", R.version.string, packageVersion("survey"))
fmt <- function(x) sprintf("%.17g", x)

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
log_points <- function(resp, b, t) {
  lp <- matrix(0, nrow(resp), length(t))
  for (j in seq_along(b)) {
    pr <- plogis(t - b[j])
    lp <- lp + outer(resp[, j], log(pr)) + outer(1 - resp[, j], log(1 - pr))
  }
  lp
}

J1 <- 10; J2 <- 8
b1 <- round(seq(-1.5, 1.5, length.out = J1) * 16) / 16
b2 <- round(seq(-1.25, 1.25, length.out = J2) * 16) / 16
tau1 <- 0.8; tau2 <- 0.6

simulate <- function(n, rho, seed) {
  set.seed(seed)
  cc <- round(rnorm(n), 3)
  grp <- rbinom(n, 1, 0.4)
  x1 <- 0.5 * cc; x2 <- -0.25 * cc
  e1 <- rnorm(n); e2 <- rho * e1 + sqrt(1 - rho^2) * rnorm(n)
  th1 <- x1 + sqrt(tau1) * e1; th2 <- x2 + sqrt(tau2) * e2
  r1 <- matrix(rbinom(n * J1, 1, plogis(outer(th1, b1, "-"))), n, J1)
  r2 <- matrix(rbinom(n * J2, 1, plogis(outer(th2, b2, "-"))), n, J2)
  list(n = n, cc = cc, grp = grp, x1 = x1, x2 = x2, r1 = r1, r2 = r2)
}

write_data <- function(d, name) {
  dct <- c(sprintf('FILE = "%s.dat"', name), 'TEST "Reading" ID = 1', '  SUBTEST "Left" ID = 1',
           '  SUBTEST "Right" ID = 2', "VARIABLES",
           "X1 1-10 TYPE = D", "X2 11-20 TYPE = D", "GRP 21-21 TYPE = B",
           sprintf("A%02d %d-%d TYPE = B ONTEST = 1 ONSUBTEST = 1 IRM = 3PL SCALE = 1 IPA = 1 IPB = %s IPC = 0",
                   1:J1, 21 + 1:J1, 21 + 1:J1, format(b1)),
           sprintf("B%02d %d-%d TYPE = B ONTEST = 1 ONSUBTEST = 2 IRM = 3PL SCALE = 1 IPA = 1 IPB = %s IPC = 0",
                   1:J2, 21 + J1 + 1:J2, 21 + J1 + 1:J2, format(b2)))
  writeLines(dct, file.path(out_dir, paste0(name, ".dct")))
  writeLines(sprintf("%10.4f%10.4f%d%s%s", d$x1, d$x2, d$grp, apply(d$r1, 1, paste, collapse = ""),
                     apply(d$r2, 1, paste, collapse = "")), file.path(out_dir, paste0(name, ".dat")))
}

# ln L_i and the score of every record at rho; centres m1, m2 per record.
parts <- function(rho, l1, l2, t1, t2, m1, m2, tau1, tau2) {
  s1 <- sqrt(tau1); s2 <- sqrt(tau2); om <- 1 - rho^2
  n <- nrow(l1); ll <- numeric(n); g <- numeric(n)
  for (i in seq_len(n)) {
    z1 <- (t1 - m1[i]) / s1; z2 <- (t2 - m2[i]) / s2
    Q <- outer(z1^2, z2^2, "+") - 2 * rho * outer(z1, z2)
    w <- outer(l1[i, ], l2[i, ]) * exp(-Q / (2 * om)) / sqrt(tau1 * tau2 * om)
    L <- sum(w)
    B <- rho * om + (1 + rho^2) * outer(z1, z2) - rho * outer(z1^2, z2^2, "+")
    ll[i] <- log(L); g[i] <- sum(w * B) / (om^2 * L)
  }
  list(ll = ll, g = g)
}

fit <- function(l1, l2, t1, t2, m1, m2) {
  obj <- function(r) sum(parts(r, l1, l2, t1, t2, m1, m2, tau1, tau2)$ll)
  r <- optimize(obj, c(-0.99, 0.99), maximum = TRUE, tol = 1e-12)$maximum
  for (k in 1:5) {   # Newton polish on the analytic score, numerical derivative of it
    g <- function(x) sum(parts(x, l1, l2, t1, t2, m1, m2, tau1, tau2)$g)
    h <- (g(r + 1e-6) - g(r - 1e-6)) / 2e-6
    r <- r - g(r) / h
  }
  p <- parts(r, l1, l2, t1, t2, m1, m2, tau1, tau2)
  H <- sum(p$g^2)
  des <- svydesign(ids = ~1, data = data.frame(g = p$g))
  M <- as.numeric(vcov(svytotal(~g, des)))
  c(rho = r, se = sqrt(M / H^2), logL = sum(p$ll), score = sum(p$g))
}

# Grids of the test: 15 points on [-4, 4] and 13 points on [-3.5, 3.5].
q1 <- 15; min1 <- -4; range1 <- 8
q2 <- 13; min2 <- -3.5; range2 <- 7
small <- simulate(300, 0.4, 20261217)
write_data(small, "small")
l1 <- exp(log_points(small$r1, b1, float_grid(q1, min1, range1)))
l2 <- exp(log_points(small$r2, b2, float_grid(q2, min2, range2)))
t1 <- min1 + range1 * (0:(q1 - 1)) / (q1 - 1)
t2 <- min2 + range2 * (0:(q2 - 1)) / (q2 - 1)
x1f <- as.numeric(sprintf("%10.4f", small$x1)); x2f <- as.numeric(sprintf("%10.4f", small$x2))
per_record <- fit(l1, l2, t1, t2, x1f, x2f)
# Group centres: group means 0.3 / -0.2 (GRP = 0) and -0.1 / 0.25 (GRP = 1).
gm1 <- c(0.3, -0.1); gm2 <- c(-0.2, 0.25)
grouped <- fit(l1, l2, t1, t2, gm1[small$grp + 1], gm2[small$grp + 1])
# Per-group correlations (one parameter per group, scores of a group's records only).
per_group <- sapply(0:1, function(k) {
  s <- small$grp == k
  fit(l1[s, , drop = FALSE], l2[s, , drop = FALSE], t1, t2, gm1[k + 1] + 0 * which(s), gm2[k + 1] + 0 * which(s))["rho"]
})
# Sums of ln L and of the scores over all records at rho = 0.3 and at rho = 0.97.
at <- function(r) { p <- parts(r, l1, l2, t1, t2, x1f, x2f, tau1, tau2); c(sum(p$ll), sum(p$g)) }
# The same sums with the group means as centres, at rho = 0.3.
at_grouped <- function(r) {
  p <- parts(r, l1, l2, t1, t2, gm1[small$grp + 1], gm2[small$grp + 1], tau1, tau2)
  c(sum(p$ll), sum(p$g))
}
# Posterior covariance of the two abilities of records 1 .. 5 at the fitted rho.
post_cov <- sapply(1:5, function(i) {
  r <- per_record[["rho"]]; om <- 1 - r^2
  z1 <- (t1 - x1f[i]) / sqrt(tau1); z2 <- (t2 - x2f[i]) / sqrt(tau2)
  w <- outer(l1[i, ], l2[i, ]) * exp(-(outer(z1^2, z2^2, "+") - 2 * r * outer(z1, z2)) / (2 * om))
  w <- w / sum(w)
  sum(w * outer(t1, t2)) - sum(w * outer(t1, rep(1, q2))) * sum(w * outer(rep(1, q1), t2))
})
writeLines(c(header,
  "# line 1: per-record centres: rho, SE, sum ln L, sum score at rho",
  "# line 2: group-mean centres, common rho: rho, SE, sum ln L, sum score",
  "# line 3: group-mean centres, one rho per group (GRP 0, GRP 1)",
  "# line 4: per-record centres, sum ln L and sum score at rho = 0.3, then at rho = 0.97",
  "# line 5: posterior covariance of records 1 .. 5 at the rho of line 1",
  "# line 6: group-mean centres, sum ln L and sum score at rho = 0.3",
  paste(fmt(per_record), collapse = " "), paste(fmt(grouped), collapse = " "),
  paste(fmt(unname(per_group)), collapse = " "), paste(fmt(c(at(0.3), at(0.97))), collapse = " "), paste(fmt(post_cov), collapse = " "),
  paste(fmt(at_grouped(0.3)), collapse = " ")),
  file.path(out_dir, "small_reference.txt"))

large <- simulate(10000, 0.5, 20261218)
write_data(large, "large")
