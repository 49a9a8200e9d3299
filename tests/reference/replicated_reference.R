# Regenerates testdata/procedures/replicated/: a small stratified sample with two sets of
# replicate weights (sample.txt) and the replicated means by group, against which the
# C++ tests of the replicated procedures compare.
#   Rscript tests/reference/replicated_reference.R   (from the repository root)
# Made with R 4.2.2 Patched (2022-11-10 r83330) and survey 4.1.1 (each stored file's
# first line names the versions that wrote it).
#
# The sample: 8 strata of 2 PSUs, 6 records each. Columns: stratum, psu, w (overall
# weight), x, y (analysis variables), g (group), c (a category 1..3), z (0/1), then
# rj1..rj8 (paired-jackknife replicate weights: replicate h doubles PSU 1 of stratum h,
# zeroes its PSU 2 and leaves the other strata alone) and rf1..rf8 (Fay weights with
# k = 0.5: replicate r multiplies PSU 1 of stratum h by 1 + 0.5 s and PSU 2 by 1 - 0.5 s,
# s = +-1 from row r of an 8 x 8 Hadamard matrix).
# Groups: g = 1 and 2 everywhere; g = 3 only in strata 1 to 3 (the paired jackknife moves
# it in three replicates only); g = 4 only in PSU 2 of stratum 1 (jackknife replicate 1
# zeroes all its weights: absent there, and no other jackknife replicate moves it).
#
# The variance: survey's svrepdesign(type = "other", scale = f, rscales = 1, mse = TRUE)
# gives V = f sum_r (theta_r - theta)(theta_r - theta)' with f = 1 (JK2), (R-1)/R (JK1),
# 1/R (BRR), 1/(R (1-k)^2) (Fay). The replicated procedures count a group as absent in a
# replicate that gives it no weight (that replicate adds nothing to its variance), and
# scale the block of groups g and h with f(m), m the replicates that moved both, in place
# of f(R). With an overall weight a replicate moves a group it has when it gives one of
# the group's records a weight other than its overall weight (weights_moved below);
# without one, when it changes the group's estimates. Below, the replicate estimates come from svyby(return.replicates = TRUE); the
# sums are formed here with absent replicates left out and the factor f(m); where m = R
# and no replicate is absent the result is checked against survey's own variance.
#
# Files, per case (parameter p = (g - 1) K + j, K = 2: x then y):
#   descr_<case>_mean.txt  p rows: mean, SE, weighted N, SD, df (replicates that moved
#                          the group)
#   descr_<case>_vcov.txt  P x P covariance of the means
# Cases: jk2 (rj, weight w), jk1 (rj, w), brr (rf, w), fay (rf, w, k = 0.5),
#        jk2_unweighted (rj, no overall weight: the centre is the mean of the replicates
#        that have the group).
suppressPackageStartupMessages(library(survey))
set.seed(20261218)

source("tests/reference/replicate_design.R")
rows <- list()
for (s in 1:strata) {
  for (p in 1:2) {
    m <- 6
    u <- rnorm(1, sd = 0.5)
    x <- round(10 + 2 * rnorm(m) + u, 3)
    y <- round(0.6 * x + rnorm(m) - u, 3)
    g <- sample(1:2, m, replace = TRUE)
    if (s <= 3) g[1] <- 3
    if (s == 1 && p == 2) g[5:6] <- 4
    cc <- sample(1:3, m, replace = TRUE)
    z <- as.integer(runif(m) < plogis(-5 + 0.5 * x))
    d <- data.frame(stratum = s, psu = 10 * s + p, w = round(runif(m, 0.5, 3), 3), x = x, y = y, g = g,
                    c = cc, z = z)
    rows[[length(rows) + 1]] <- add_replicate_weights(d, s, p)
  }
}
d <- do.call(rbind, rows)
header <- sprintf("# %s, survey %s", R.version.string, as.character(packageVersion("survey")))

out <- "testdata/procedures/replicated"
dir.create(out, recursive = TRUE, showWarnings = FALSE)
con <- file(file.path(out, "sample.txt"), "w")
writeLines(c(header, paste("#", paste(names(d), collapse = " "))), con)
write.table(d, con, row.names = FALSE, col.names = FALSE, quote = FALSE)
close(con)

write_rows <- function(name, comment, m) {
  con <- file(file.path(out, name), "w")
  writeLines(c(header, paste("#", comment)), con)
  write.table(format(m, digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
  close(con)
}

factor_of <- function(method, m, k = 0.5) {
  switch(method, jk2 = 1, jk1 = (m - 1) / m, brr = 1 / m, fay = 1 / (m * (1 - k)^2))
}

cases <- list(
  list(name = "jk2", method = "jk2", reps = "rj", weighted = TRUE),
  list(name = "jk1", method = "jk1", reps = "rj", weighted = TRUE),
  list(name = "brr", method = "brr", reps = "rf", weighted = TRUE),
  list(name = "fay", method = "fay", reps = "rf", weighted = TRUE),
  list(name = "jk2_unweighted", method = "jk2", reps = "rj", weighted = FALSE))

# The matched replicate variance: reps (replicates x P, groups of K columns), has
# (replicates x groups: the replicate has the group), the centre; absent groups add
# nothing, blocks take the factor of the replicates that moved both groups.
matched_variance <- function(reps, has, center, K, method, moved = NULL) {
  dev <- sweep(reps, 2, center)
  for (gi in seq_len(ncol(has))) dev[!has[, gi], (gi - 1) * K + 1:K] <- 0
  if (is.null(moved)) {
    moved <- sapply(seq_len(ncol(has)), function(gi) apply(dev[, (gi - 1) * K + 1:K, drop = FALSE] != 0, 1, any))
  }
  V <- crossprod(dev)
  for (gi in seq_len(ncol(has))) for (hi in seq_len(ncol(has))) {
    m <- sum(moved[, gi] & moved[, hi])
    if (m > 0) V[(gi - 1) * K + 1:K, (hi - 1) * K + 1:K] <- V[(gi - 1) * K + 1:K, (hi - 1) * K + 1:K] * factor_of(method, m)
  }
  list(V = V, moved = moved)
}
# Replicates x groups: the replicate has the group and gives one of its records a weight
# other than its overall weight w.
weights_moved <- function(repcols, has) {
  has & sapply(groups, function(gg) sapply(repcols, function(col) any(d[d$g == gg, col] != d$w[d$g == gg])))
}
# The centre without an overall weight: per group the mean of the replicates that have it.
replicate_mean <- function(reps, has, K) {
  unlist(lapply(seq_len(ncol(has)), function(gi) colMeans(reps[has[, gi], (gi - 1) * K + 1:K, drop = FALSE])))
}

groups <- sort(unique(d$g))
K <- 2
for (case in cases) {
  repcols <- paste0(case$reps, 1:strata)
  R <- strata
  f <- factor_of(case$method, R)
  des <- svrepdesign(data = d, repweights = d[, repcols], weights = ~w, type = "other", scale = f,
                     rscales = 1, mse = TRUE)
  # Replicate and full-sample estimates by hand (weighted means per column); survey's
  # svyby gives the same for the groups every replicate has (checked below).
  wmean <- function(col, gi, v) { sub <- d[d$g == groups[gi], ]; sum(sub[[col]] * sub[[v]]) / sum(sub[[col]]) }
  reps <- t(sapply(repcols, function(col) unlist(lapply(seq_along(groups), function(gi) c(wmean(col, gi, "x"), wmean(col, gi, "y"))))))
  # Which replicates have each group: some positive weight.
  has <- sapply(groups, function(gg) colSums(d[d$g == gg, repcols, drop = FALSE]) > 0)
  reps[is.nan(reps)] <- 0
  if (case$weighted) {
    center <- unlist(lapply(seq_along(groups), function(gi) c(wmean("w", gi, "x"), wmean("w", gi, "y"))))
  } else {
    center <- unlist(lapply(seq_along(groups), function(gi) colMeans(reps[has[, gi], (gi - 1) * K + 1:K, drop = FALSE])))
  }
  by <- svyby(~x + y, ~g, subset(des, g <= 3), svymean, covmat = TRUE, return.replicates = TRUE)
  svyorder <- as.vector(t(matrix(seq_len(6), ncol = K)))
  if (case$weighted) stopifnot(max(abs(coef(by)[svyorder] - center[1:6])) < 1e-12)
  P <- length(center)
  dev <- sweep(reps, 2, center)
  for (gi in seq_along(groups)) dev[!has[, gi], (gi - 1) * K + 1:K] <- 0
  moved <- if (case$weighted) {
    weights_moved(repcols, has)
  } else {
    sapply(seq_along(groups), function(gi) apply(dev[, (gi - 1) * K + 1:K, drop = FALSE] != 0, 1, any))
  }
  V <- crossprod(dev)
  for (gi in seq_along(groups)) for (hi in seq_along(groups)) {
    m <- sum(moved[, gi] & moved[, hi])
    if (m > 0) V[(gi - 1) * K + 1:K, (hi - 1) * K + 1:K] <- V[(gi - 1) * K + 1:K, (hi - 1) * K + 1:K] * factor_of(case$method, m)
  }
  # Groups that every replicate moved and none lacks: survey's own variance agrees.
  everywhere <- which(colSums(moved) == R & groups <= 3)
  if (case$weighted && length(everywhere) > 0) {
    idx <- as.vector(sapply(everywhere, function(gi) (gi - 1) * K + 1:K))
    vs <- vcov(by)[svyorder, svyorder]
    stopifnot(max(abs(vs[idx, idx] - V[idx, idx])) < 1e-12 * max(abs(V[idx, idx])))
  }
  # Weighted N and SD: the full sample's, else the mean over the replicates having the group.
  wn <- numeric(length(groups)); sdv <- matrix(0, length(groups), K)
  cols <- if (case$weighted) "w" else repcols
  for (gi in seq_along(groups)) {
    have <- 0
    for (col in cols) {
      sub <- d[d$g == groups[gi], ]
      W <- sum(sub[[col]])
      if (W <= 0) next
      have <- have + 1
      wn[gi] <- wn[gi] + W
      for (j in 1:K) {
        v <- sub[[c("x", "y")[j]]]
        mu <- sum(sub[[col]] * v) / W
        sdv[gi, j] <- sdv[gi, j] + sum(sub[[col]] * v^2) / W - mu^2
      }
    }
    wn[gi] <- wn[gi] / have
    sdv[gi, ] <- sqrt(sdv[gi, ] / have)
  }
  res <- cbind(center, sqrt(diag(V)), rep(wn, each = K), as.vector(t(sdv)), rep(colSums(moved), each = K))
  write_rows(sprintf("descr_%s_mean.txt", case$name), "mean SE weightedN SD df", res)
  write_rows(sprintf("descr_%s_vcov.txt", case$name), "covariance of the means", V)
}

# Frequencies: the column variable c (3 categories) by the row variable g. Cell totals
# (sum of weights) and row proportions, parameter (g - 1) 3 + c.
# Files: freq_<case>_cells.txt and freq_<case>_props.txt: P rows of estimate, SE;
# freq_<case>_props_vcov.txt: P x P covariance of the row proportions.
C <- 3
for (case in cases) {
  repcols <- paste0(case$reps, 1:strata)
  cols <- c(repcols, "w")
  tot <- function(col) unlist(lapply(groups, function(gg) sapply(1:C, function(cc) sum(d[[col]][d$g == gg & d$c == cc]))))
  prop <- function(col) { t <- tot(col); rs <- rep(sapply(seq_along(groups), function(gi) sum(t[(gi - 1) * C + 1:C])), each = C); t / rs }
  has <- sapply(groups, function(gg) colSums(d[d$g == gg, repcols, drop = FALSE]) > 0)
  cells <- t(sapply(repcols, tot))
  props <- t(sapply(repcols, prop))
  props[is.nan(props)] <- 0
  cc <- if (case$weighted) tot("w") else replicate_mean(cells, has, C)
  pc <- if (case$weighted) prop("w") else replicate_mean(props, has, C)
  moved <- if (case$weighted) weights_moved(repcols, has) else NULL
  vc <- matched_variance(cells, has, cc, C, case$method, moved)
  vp <- matched_variance(props, has, pc, C, case$method, moved)
  # The row proportions are scaled with the replicates that moved the rows' totals.
  vp$V <- crossprod({ dev <- sweep(props, 2, pc); for (gi in seq_along(groups)) dev[!has[, gi], (gi - 1) * C + 1:C] <- 0; dev })
  for (gi in seq_along(groups)) for (hi in seq_along(groups)) {
    m <- sum(vc$moved[, gi] & vc$moved[, hi])
    if (m > 0) vp$V[(gi - 1) * C + 1:C, (hi - 1) * C + 1:C] <- vp$V[(gi - 1) * C + 1:C, (hi - 1) * C + 1:C] * factor_of(case$method, m)
  }
  if (case$weighted) {
    # survey's own row proportions and totals for the rows every replicate has and moves.
    d$cf <- factor(d$c)
    des <- svrepdesign(data = d, repweights = d[, repcols], weights = ~w, type = "other",
                       scale = factor_of(case$method, strata), rscales = 1, mse = TRUE)
    everywhere <- which(colSums(vc$moved) == strata & colSums(has) == strata)
    sub <- subset(des, g %in% groups[everywhere])
    bp <- svyby(~cf, ~g, sub, svymean, covmat = TRUE)
    bt <- svyby(~cf, ~g, sub, svytotal, covmat = TRUE)
    idx <- as.vector(sapply(everywhere, function(gi) (gi - 1) * C + 1:C))
    order <- as.vector(t(matrix(seq_along(idx), ncol = C)))
    stopifnot(max(abs(coef(bp)[order] - pc[idx])) < 1e-12, max(abs(coef(bt)[order] - cc[idx])) < 1e-9)
    stopifnot(max(abs(vcov(bp)[order, order] - vp$V[idx, idx])) < 1e-12 * max(abs(vp$V[idx, idx])))
    stopifnot(max(abs(vcov(bt)[order, order] - vc$V[idx, idx])) < 1e-10 * max(abs(vc$V[idx, idx])))
  }
  write_rows(sprintf("freq_%s_cells.txt", case$name), "total SE", cbind(cc, sqrt(diag(vc$V))))
  write_rows(sprintf("freq_%s_props.txt", case$name), "proportion SE", cbind(pc, sqrt(diag(vp$V))))
  write_rows(sprintf("freq_%s_props_vcov.txt", case$name), "covariance of the row proportions", vp$V)
}

# Models: regression of y on x and c, logit and probit of z on x and y, the constant
# first. Each replicate is fitted by glm on its weights (tight convergence), the variance
# is f(R) sum_r (b_r - b)(b_r - b)' around the full-sample fit (or the mean of the
# replicate fits without an overall weight); checked against svyglm where it applies.
# Files: model_<model>_<case>.txt: P rows of estimate, SE; then one row of R-square and
# mean square error (sum w e^2 / sum w) for the regression (the full sample's, else the
# means over the replicates); model_<model>_<case>_vcov.txt: P x P.
models <- list(
  list(name = "regression", formula = y ~ x + c, family = gaussian()),
  list(name = "logit", formula = z ~ x + y, family = quasibinomial(link = "logit")),
  list(name = "probit", formula = z ~ x + y, family = quasibinomial(link = "probit")))
tight <- glm.control(epsilon = 1e-15, maxit = 200)
for (model in models) for (case in cases) {
  repcols <- paste0(case$reps, 1:strata)
  fitw <- function(col) {
    d$.w <- d[[col]]
    suppressWarnings(glm(model$formula, data = d, weights = .w, family = model$family, control = tight))
  }
  fits <- lapply(repcols, fitw)
  reps <- t(sapply(fits, coef))
  fullfit <- if (case$weighted) fitw("w") else NULL
  center <- if (case$weighted) coef(fullfit) else colMeans(reps)
  dev <- sweep(reps, 2, center)
  V <- crossprod(dev) * factor_of(case$method, strata)
  if (case$weighted) {
    # (svyglm evaluates its model inside the data, where a column g would hide its call)
    des <- svrepdesign(data = d[, names(d) != "g"], repweights = d[, repcols], weights = ~w, type = "other",
                       scale = factor_of(case$method, strata), rscales = 1, mse = TRUE)
    sfit <- suppressWarnings(svyglm(model$formula, design = des, family = model$family, control = tight))
    stopifnot(max(abs(coef(sfit) - center)) < 1e-7 * max(abs(center)))
    stopifnot(max(abs(vcov(sfit) - V)) < 1e-5 * max(abs(V)))
  }
  res <- cbind(center, sqrt(diag(V)))
  if (model$name == "regression") {
    fitstats <- function(f, col) {
      w <- d[[col]]; e <- residuals(f, type = "response")
      ybar <- sum(w * d$y) / sum(w)
      c(1 - sum(w * e^2) / sum(w * (d$y - ybar)^2), sum(w * e^2) / sum(w))
    }
    st <- if (case$weighted) fitstats(fullfit, "w") else rowMeans(sapply(seq_along(fits), function(r) fitstats(fits[[r]], repcols[r])))
    res <- rbind(res, st)
  }
  write_rows(sprintf("model_%s_%s.txt", model$name, case$name), "estimate SE (regression: then R-square, MSE)", res)
  write_rows(sprintf("model_%s_%s_vcov.txt", model$name, case$name), "covariance of the estimates", V)
}
