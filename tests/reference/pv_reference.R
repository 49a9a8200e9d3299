# Regenerates testdata/procedures/pv/: a stratified, clustered, weighted sample with
# five plausible values of a latent score (sample.txt), and the combined group means and
# regression coefficients from R's survey package, against which the C++ tests compare.
#   Rscript tests/reference/pv_reference.R   (from the repository root)
# Made with R 4.2.2 Patched (2022-11-10 r83330) and survey 4.1.1 (each stored file's
# first line names the versions that wrote it).
#
# Each plausible value is analysed on its own (svyby(svymean) for the means, svyglm for
# the regression), and the M = 5 results are combined here, written out from the rule
# the procedures follow:
#   Qbar = mean of the Q_v;  B = sum (Q_v - Qbar)(Q_v - Qbar)' / (M - 1);
#   V = U_1 + (1 + 1/M) B,  U_1 the sampling variance of the FIRST plausible value only.
# This is not Rubin's rule as mitools::MIcombine applies it: MIcombine uses the mean of
# the M sampling variances (Ubar) in place of U_1. mitools is used below only as a check
# of Qbar and B (its "between" matrix), never for V.
#
# Every stratum has at least two PSUs and every weight is positive, so survey's design
# and the procedures' valid records are the same records.
#
# Files (groups in ascending order of their values, first group variable first):
#   means_<case>.txt        one row per group: combined mean, SE = sqrt(V_pp), weighted N,
#                           SD (the square root of the within-group weighted variance,
#                           divisor the weighted N, averaged over the plausible values),
#                           the group's degrees of freedom (PSUs less strata with 2+ of
#                           its PSUs), U_1 pp, B pp
#   means_<case>_vcov.txt   V, P x P
#   means_<case>_pv.txt     the group means of each plausible value, one column per value
#   reg_<case>.txt          one row per coefficient: combined estimate, SE, U_1 ii, B ii
#   reg_<case>_vcov.txt     V, k x k
#   reg_<case>_fit.txt      average R-square, average mean square error (both weighted,
#                           divisor the weighted N: 1 - sum w e^2 / sum w (y - ybar)^2 and
#                           sum w e^2 / sum w), design degrees of freedom
# Cases of the means: "g" (by G), "gh" (by G and H), "all" (no classification variable).
# Cases of the regression: "const" (pv ~ x1 + x2), "noconst" (pv ~ 0 + x1 + x2).
suppressPackageStartupMessages(library(survey))
set.seed(20261218)

M <- 5
rows <- list()
for (s in 1:4) {
  for (p in 1:(2 + (s %% 2))) {
    m <- 6 + ((2 * s + p) %% 5)
    u <- rnorm(1, sd = 0.4)
    x1 <- round(rnorm(m, 10, 2), 3)
    x2 <- round(rnorm(m, 0, 1) + u, 3)
    g <- sample(1:3, m, replace = TRUE)
    h <- sample(0:1, m, replace = TRUE)
    theta <- 0.5 + 0.3 * x1 - 0.4 * x2 + 0.2 * g + u + rnorm(m, sd = 0.8)
    pv <- sapply(1:M, function(v) round(theta + rnorm(m, sd = 0.5), 4))
    colnames(pv) <- paste0("pv", 1:M)
    rows[[length(rows) + 1]] <- data.frame(
      stratum = s, psu = 10 * s + p, w = round(runif(m, 0.5, 3), 3), x1 = x1, x2 = x2, g = g, h = h, pv)
  }
}
d <- do.call(rbind, rows)
header <- sprintf("# %s, survey %s", R.version.string, as.character(packageVersion("survey")))

out <- "testdata/procedures/pv"
dir.create(out, recursive = TRUE, showWarnings = FALSE)
con <- file(file.path(out, "sample.txt"), "w")
writeLines(c(header, paste("#", paste(names(d), collapse = " "))), con)
write.table(d, con, row.names = FALSE, col.names = FALSE, quote = FALSE)
close(con)

write_matrix <- function(name, comment, m) {
  con <- file(file.path(out, name), "w")
  writeLines(c(header, paste("#", comment)), con)
  write.table(format(as.matrix(m), digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
  close(con)
}

des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, data = d, nest = TRUE)
pvs <- paste0("pv", 1:M)

# The rule of the procedures (see the head of this file).
combine <- function(q, u1) {
  qbar <- rowMeans(q)
  dev <- q - qbar
  b <- dev %*% t(dev) / (M - 1)
  list(qbar = qbar, b = b, v = u1 + (1 + 1 / M) * b)
}

# mitools agrees on Qbar and B (its between-imputation variance).
check_mitools <- function(q, u1, comb) {
  fit <- mitools::MIcombine(lapply(seq_len(M), function(v) q[, v]), lapply(seq_len(M), function(v) u1))
  stopifnot(isTRUE(all.equal(unname(coef(fit)), unname(comb$qbar), tolerance = 1e-12)))
  # With every U_v set to U_1, MIcombine's variance is U_1 + (1 + 1/M) B: the same V.
  stopifnot(isTRUE(all.equal(unname(vcov(fit)), unname(comb$v), tolerance = 1e-12)))
}

group_df <- function(sel) {
  keys <- unique(d[sel, c("stratum", "psu")])
  nrow(keys) - sum(table(keys$stratum) >= 2)
}

means_case <- function(name, by) {
  q <- NULL
  u1 <- NULL
  groups <- NULL
  for (v in seq_len(M)) {
    f <- as.formula(paste0("~", pvs[v]))
    if (is.null(by)) {
      est <- svymean(f, des)
      b <- coef(est)
      vc <- vcov(est)
      sels <- list(rep(TRUE, nrow(d)))
    } else {
      est <- svyby(f, by, des, svymean, covmat = TRUE)
      keys <- est[, all.vars(by), drop = FALSE]
      # svyby orders groups with the last variable most significant; the procedure
      # with the first.
      ord <- do.call(order, unname(as.list(keys)))
      b <- coef(est)[ord]
      vc <- vcov(est)[ord, ord]
      sels <- lapply(ord, function(i) {
        sel <- rep(TRUE, nrow(d))
        for (vn in all.vars(by)) sel <- sel & d[[vn]] == keys[i, vn]
        sel
      })
    }
    q <- cbind(q, unname(b))
    if (v == 1) {
      u1 <- unname(as.matrix(vc))
      groups <- sels
    }
  }
  comb <- combine(q, u1)
  check_mitools(q, u1, comb)
  rows <- NULL
  for (gi in seq_along(groups)) {
    sub <- d[groups[[gi]], ]
    W <- sum(sub$w)
    s2 <- mean(sapply(pvs, function(pv) {
      m <- sum(sub$w * sub[[pv]]) / W
      sum(sub$w * (sub[[pv]] - m)^2) / W
    }))
    rows <- rbind(rows, c(comb$qbar[gi], sqrt(comb$v[gi, gi]), W, sqrt(s2), group_df(groups[[gi]]),
                          u1[gi, gi], comb$b[gi, gi]))
  }
  write_matrix(paste0("means_", name, ".txt"), "mean SE weightedN SD df U1 B", rows)
  write_matrix(paste0("means_", name, "_vcov.txt"), "V of the combined means", comb$v)
  write_matrix(paste0("means_", name, "_pv.txt"), "group means of each plausible value", q)
}

reg_case <- function(name, constant) {
  q <- NULL
  u1 <- NULL
  r2 <- 0
  mse <- 0
  for (v in seq_len(M)) {
    f <- as.formula(paste0(pvs[v], if (constant) " ~ x1 + x2" else " ~ 0 + x1 + x2"))
    fit <- svyglm(f, des)
    q <- cbind(q, unname(coef(fit)))
    if (v == 1) u1 <- unname(vcov(fit))
    y <- d[[pvs[v]]]
    e <- y - fitted(fit)
    ybar <- sum(d$w * y) / sum(d$w)
    r2 <- r2 + (1 - sum(d$w * e^2) / sum(d$w * (y - ybar)^2)) / M
    mse <- mse + sum(d$w * e^2) / sum(d$w) / M
  }
  comb <- combine(q, u1)
  check_mitools(q, u1, comb)
  write_matrix(paste0("reg_", name, ".txt"), "estimate SE U1 B",
               cbind(comb$qbar, sqrt(diag(comb$v)), diag(u1), diag(comb$b)))
  write_matrix(paste0("reg_", name, "_vcov.txt"), "V of the combined coefficients", comb$v)
  write_matrix(paste0("reg_", name, "_fit.txt"), "average R-square, average MSE, design df",
               t(c(r2, mse, degf(des))))
}

means_case("g", ~g)
means_case("gh", ~g + h)
means_case("all", NULL)
reg_case("const", TRUE)
reg_case("noconst", FALSE)
