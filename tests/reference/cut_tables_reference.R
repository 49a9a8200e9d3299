# Reference values of the cut-point tables (proportions above cut points, proportions
# in performance levels, and the means of a variable within levels).
#   Rscript tests/reference/cut_tables_reference.R data        (from the repository root)
#     writes testdata/procedures/cut-tables/design.dat: the 300 records of the two-subtest
#     fixture (testdata/procedures/mml-correlation/small.dat) with a stratum, a PSU, a
#     weight and a second classification variable REG appended.
#   Rscript tests/reference/cut_tables_reference.R             (from the repository root)
#     reads posteriors.txt (each record's composite posterior mean m, variance v and
#     sampling variance s2 as the composite procedure writes them; the C++ test checks
#     that the run uses exactly these, and rewrites the file with QV_UPDATE_GOLDEN=1) and
#     writes the reference values below.
# Made with R 4.2.2 Patched (2022-11-10 r83330) and survey 4.1.1 (each stored file's
# first line names the versions that wrote it).
#
# Per record, with G quadrature points and the cut points c on the internal scale, the
# uncertainty of m is integrated over G equally spaced points t_j from m - h s to m + h s
# (s = sqrt(s2); h = 2 above cut points, 4 for levels) with weights
# w_j = exp(-(t_j - m)^2 / (2 s2)):
#   above cut k:  d = pnorm((t - c_k) / sqrt(v))
#   levels:       d_0 = pnorm((c_0 - t)/sqrt(v)), d_k = pnorm((c_k - t)/sqrt(v)) - pnorm((c_(k-1) - t)/sqrt(v)),
#                 d_K = 1 - pnorm((c_(K-1) - t)/sqrt(v))
#   p = sum(w d) / sum(w);  q = sum(w d^2) / sum(w) - p^2.
# Cells (GRP, REG): svyby(svymean) of p by cell gives the proportion and its design-based
# (Taylor) variance, svyby(svymean) of q the cell's measurement part; the reported error
# variance is their sum.
# Level means of X1 (records with X1 missing left out): svyby(svyratio(x p_k, p_k)) by cell,
# plus the measurement part sum((x w p_k)^2 q_k) / (sum w p_k)^2.
suppressPackageStartupMessages(library(survey))
options(survey.lonely.psu = "fail")
out <- "testdata/procedures/cut-tables"
args <- commandArgs(trailingOnly = TRUE)

if (length(args) > 0 && args[1] == "data") {
  set.seed(20261217)
  lines <- readLines("testdata/procedures/mml-correlation/small.dat")
  n <- length(lines)
  stratum <- rep(1:3, length.out = n)
  psu <- stratum * 10 + sample(1:4, n, replace = TRUE)
  weight <- round(runif(n, 0.5, 3.0), 3)
  reg <- sample(1:3, n, replace = TRUE)
  extra <- sprintf(" %1d %2d %5.3f %1d", stratum, psu, weight, reg)
  writeLines(paste0(lines, extra), file.path(out, "design.dat"))
  quit(save = "no")
}

header <- sprintf("# %s, survey %s", R.version.string, as.character(packageVersion("survey")))
write_lines <- function(name, comment, m) {
  con <- file(file.path(out, name), "w")
  writeLines(c(header, paste("#", comment)), con)
  write.table(format(as.matrix(m), digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
  close(con)
}

post <- read.table(file.path(out, "posteriors.txt"), comment.char = "#",
                   col.names = c("record", "m", "v", "s2", "stratum", "psu", "w", "grp", "reg", "x"))

record_values <- function(m, v, s2, G, cuts, half, levels) {
  s <- sqrt(s2)
  t <- m - half * s + (0:(G - 1)) * (2 * half * s / (G - 1))
  w <- exp(-(t - m)^2 / (2 * s2))
  if (levels) {
    below <- sapply(cuts, function(c) pnorm((c - t) / sqrt(v)))
    below <- matrix(below, nrow = G)
    d <- cbind(below, 1) - cbind(0, below)
  } else {
    d <- matrix(sapply(cuts, function(c) pnorm((t - c) / sqrt(v))), nrow = G)
  }
  p <- colSums(w * d) / sum(w)
  q <- colSums(w * d^2) / sum(w) - p^2
  c(p, q)
}

cases <- read.table(file.path(out, "cases.txt"), comment.char = "#", header = FALSE,
                    col.names = c("name", "levels", "G", "scale", "location", "cuts"), stringsAsFactors = FALSE)
for (i in seq_len(nrow(cases))) {
  name <- cases$name[i]
  levels <- cases$levels[i] == 1
  G <- cases$G[i]
  cuts <- (as.numeric(strsplit(cases$cuts[i], ",")[[1]]) - cases$location[i]) / cases$scale[i]
  L <- length(cuts) + levels
  half <- if (levels) 4 else 2
  vals <- t(mapply(function(m, v, s2) record_values(m, v, s2, G, cuts, half, levels), post$m, post$v, post$s2))
  vals <- matrix(vals, nrow = nrow(post))
  p <- vals[, 1:L, drop = FALSE]
  q <- vals[, L + (1:L), drop = FALSE]
  colnames(p) <- paste0("p", 1:L)
  colnames(q) <- paste0("q", 1:L)
  d <- cbind(post, p, q)
  write_lines(paste0(name, "_records.txt"), "record, then p_1..p_L, then q_1..q_L", cbind(d$record, p, q))
  des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, data = d, nest = TRUE)
  f <- as.formula(paste("~", paste(c(colnames(p), colnames(q)), collapse = "+")))
  by <- svyby(f, ~grp + reg, des, svymean, covmat = TRUE)
  est <- coef(by)
  vv <- diag(vcov(by))
  names(vv) <- names(est)
  rows <- NULL
  for (g in seq_len(nrow(by))) {
    for (k in 1:L) {
      pk <- paste0(by$grp[g], ".", by$reg[g], ":p", k)
      qk <- paste0(by$grp[g], ".", by$reg[g], ":q", k)
      rows <- rbind(rows, c(by$grp[g], by$reg[g], k, est[pk], vv[pk], est[qk]))
    }
  }
  write_lines(paste0(name, "_cells.txt"),
              "GRP, REG, value k (1-based), proportion, its design variance, mean of the record variances", rows)

  if (levels && !is.na(cases$name[i]) && grepl("^levels", name)) {
    keep <- !is.na(d$x)
    dx <- d[keep, ]
    desx <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, data = dx, nest = TRUE)
    rows <- NULL
    for (k in 1:L) {
      dx$num <- dx$x * dx[[paste0("p", k)]]
      dx$den <- dx[[paste0("p", k)]]
      desx <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, data = dx, nest = TRUE)
      r <- svyby(~num, ~grp + reg, desx, svyratio, denominator = ~den)
      for (g in seq_len(nrow(r))) {
        sel <- dx$grp == r$grp[g] & dx$reg == r$reg[g]
        S <- sum(dx$w[sel] * dx$den[sel])
        meas <- sum((dx$x[sel] * dx$w[sel] * dx$den[sel])^2 * dx[[paste0("q", k)]][sel]) / S^2
        rows <- rbind(rows, c(r$grp[g], r$reg[g], k, coef(r)[g], diag(vcov(r))[g], meas))
      }
    }
    rows <- rows[order(rows[, 1], rows[, 2], rows[, 3]), ]
    write_lines(paste0(name, "_summary.txt"),
                "GRP, REG, level k (1-based), mean of X1 in the level, its design variance, measurement part", rows)
  }
}

# The flip of the level table: Q(g, k) = pi(g) p(g, k) / P(k) with pi the population
# shares of the cells (svymean of the cell indicators, with their covariance), P(k) =
# sum_g pi(g) p(g, k), and its delta-method variance over the level proportions of level
# k (their variances V(h, k), taken as independent) and the cell shares (covariance).
levels_cells <- read.table(file.path(out, "levels_cells.txt"), comment.char = "#")
names(levels_cells) <- c("grp", "reg", "k", "p", "s", "m")
d <- post
d$cell <- factor(paste(d$grp, d$reg, sep = "."))
des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, data = d, nest = TRUE)
sh <- svymean(~cell, des)
pi <- coef(sh)
sigma <- vcov(sh)
cellkeys <- sub("^cell", "", names(pi))
L <- max(levels_cells$k)
rows <- NULL
for (k in 1:L) {
  sub <- levels_cells[levels_cells$k == k, ]
  key <- paste(sub$grp, sub$reg, sep = ".")
  p <- sub$p[match(cellkeys, key)]
  V <- (sub$s + sub$m)[match(cellkeys, key)]
  P <- sum(pi * p)
  for (g in seq_along(pi)) {
    Q <- pi[g] * p[g] / P
    dp <- ifelse(seq_along(pi) == g, pi / P * (1 - Q), -Q * pi / P)
    dpi <- ifelse(seq_along(pi) == g, p / P * (1 - Q), -Q * p / P)
    varQ <- sum(dp^2 * V) + as.numeric(t(dpi) %*% sigma %*% dpi)
    parts <- as.numeric(strsplit(cellkeys[g], ".", fixed = TRUE)[[1]])
    rows <- rbind(rows, c(parts, k, pi[g], P, Q, varQ))
  }
}
write_lines("levels_flip.txt", "GRP, REG, level k (1-based), cell share pi, level margin P(k), Q, Var Q", rows)
