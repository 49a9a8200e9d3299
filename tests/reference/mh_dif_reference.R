# Regenerates testdata/procedures/mh-dif/: a small stratified, clustered, weighted sample
# with a three-category item, a dichotomous item, a grouping variable of three groups and
# a continuous matching score, and for several designs the results of the generalized
# Mantel-Haenszel DIF procedure worked out independently of the program:
#   Rscript tests/reference/mh_dif_reference.R   (from the repository root)
#
# Matching strata: the weighted quantiles of the score at 1/S .. (S-1)/S (the weighted
# empirical distribution interpolated between consecutive ordered values, target p W;
# below the first cumulative weight the smallest value); a score goes to the number of
# cut points it exceeds (a score equal to a cut point goes to the lower stratum).
# Cell counts and their covariance V: svytotal(~cells, design) and its vcov, with the
# strata that hold a single PSU left out by survey (lonely.psu = "remove") and their term
# worked by hand: the lone PSU's total z centred at its stratum's weight share of the
# overall total S, (z - (w_h/W) S)(z - (w_h/W) S)'. The statistics follow the algebra of
# the procedure written out below (per matching stratum the focal and reference counts,
# Var(m) of their sum, Var(P) by the delta method through P = m / n, the reference
# deviations summed over strata, D' Vs^-1 D), the MH common odds ratio of category 0,
# delta = -2.35 ln(alpha), and the standardized mean difference.
# Simple random samples (no design variables, unit weights): the K = 2 common odds ratio
# is also taken from mantelhaen.test(..., correct = FALSE)$estimate, a separate reference.
# Made with R 4.2.2 and survey 4.1.1 (each output file records the versions it was made with).
suppressPackageStartupMessages(library(survey))
options(survey.lonely.psu = "remove")
set.seed(20261217)

# Stratum 4 has a single PSU. Group 20 is the largest by weight.
psus_per_stratum <- c(3, 4, 3, 1, 2)
rows <- list()
for (h in seq_along(psus_per_stratum)) {
  for (p in seq_len(psus_per_stratum[h])) {
    m <- 14 + ((5 * h + 3 * p) %% 9)
    u <- rnorm(1, sd = 0.6)
    grp <- sample(c(10, 20, 30), m, replace = TRUE, prob = c(0.3, 0.5, 0.2))
    ability <- u + rnorm(m)
    score <- round(10 + 3 * ability + rnorm(m, sd = 1.5), 1)
    shift <- ifelse(grp == 30, 0.5, 0)
    latent <- ability + shift + rnorm(m, sd = 0.8)
    item <- ifelse(latent < -0.4, 1, ifelse(latent < 0.7, 2, 3))
    b <- as.numeric(ability - 0.3 * (grp == 10) + rnorm(m, sd = 0.9) > 0)
    rows[[length(rows) + 1]] <- data.frame(
      stratum = h, psu = 100 * h + p, w = round(runif(m, 0.4, 2.6), 3),
      item = item, b = b, group = grp, score = score)
  }
}
d <- do.call(rbind, rows)
stopifnot(all(table(d$item) >= 5), all(table(d$b) >= 5))
header <- sprintf("# %s, survey %s", R.version.string, as.character(packageVersion("survey")))
out <- "testdata/procedures/mh-dif"
dir.create(out, recursive = TRUE, showWarnings = FALSE)
write_rows <- function(name, comment, values) {
  con <- file(file.path(out, name), "w")
  writeLines(c(header, paste0("# ", comment)), con)
  write.table(values, con, row.names = FALSE, col.names = FALSE, quote = FALSE, na = "NaN")
  close(con)
}
write_rows("sample.txt", "stratum psu w item b group score", d)

# Weighted quantile of p: target T = p W over the values sorted (ties in record order).
wquantile <- function(x, w, p) {
  o <- order(x, seq_along(x))
  x <- x[o]
  cw <- cumsum(w[o])
  target <- p * sum(w)
  if (target <= cw[1]) return(x[1])
  k <- which(cw > target)[1]
  if (is.na(k)) return(x[length(x)])
  if (cw[k - 1] == target) return(x[k - 1])
  x[k - 1] + (x[k] - x[k - 1]) * (target - cw[k - 1]) / (cw[k] - cw[k - 1])
}

# One case: item column, S, comparison (0 everyone else, 1 modal), design.
run_case <- function(name, itemcol, S, modal, design, match = TRUE) {
  data <- d
  if (design == "srs") data$w <- 1
  y <- data[[itemcol]]
  cats <- sort(unique(y))
  groups <- sort(unique(data$group))
  K <- length(cats)
  G <- length(groups)
  if (!match) S <- 1
  cuts <- numeric(0)
  if (S > 1) cuts <- sapply((1:(S - 1)) / S, function(p) wquantile(data$score, data$w, p))
  s <- if (S > 1) sapply(data$score, function(x) min(sum(x > cuts), S - 1)) else rep(0, nrow(data))
  j <- match(y, cats) - 1
  g <- match(data$group, groups) - 1
  cell <- j + (g + s * G) * K  # 0-based parameter index
  P <- K * G * S
  X <- outer(cell, 0:(P - 1), "==") * 1
  colnames(X) <- paste0("c", 0:(P - 1))
  data <- cbind(data, X)
  form <- as.formula(paste0("~", paste(colnames(X), collapse = "+")))
  des <- switch(design,
    full = svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = data),
    nocluster = svydesign(ids = ~1, strata = ~stratum, weights = ~w, data = data),
    srs = svydesign(ids = ~1, weights = ~w, data = data))
  tot <- svytotal(form, des)
  counts <- as.numeric(coef(tot))
  V <- vcov(tot)
  dimnames(V) <- NULL
  # The single-PSU strata, by hand (survey left them out).
  if (design == "full") {
    Wt <- sum(data$w)
    Stot <- colSums(data$w * X)
    for (h in unique(data$stratum)) {
      in_h <- data$stratum == h
      if (length(unique(data$psu[in_h])) != 1) next
      z <- colSums(data$w[in_h] * X[in_h, , drop = FALSE])
      e <- z - sum(data$w[in_h]) / Wt * Stot
      V <- V + outer(e, e)
    }
    df <- sum(pmax(tapply(data$psu, data$stratum, function(v) length(unique(v))) - 1, 1))
  } else if (design == "nocluster") {
    df <- sum(pmax(tapply(data$psu, data$stratum, length) - 1, 1))
  } else {
    df <- nrow(data) - 1
  }
  idx <- function(jj, gg, ss) jj + (gg + ss * G) * K + 1
  Wg <- sapply(0:(G - 1), function(gg) sum(data$w[g == gg]))
  Ng <- sapply(0:(G - 1), function(gg) sum(g == gg))
  modal_g <- which.max(Wg) - 1
  res <- NULL
  for (gg in 0:(G - 1)) {
    sumR <- rep(0, K - 1); sumE <- rep(0, K - 1); sumV <- matrix(0, K - 1, K - 1)
    num <- 0; den <- 0; smd <- 0
    use_modal <- modal == 1 && gg != modal_g
    for (ss in 0:(S - 1)) {
      Lf <- matrix(0, K, P); Lr <- matrix(0, K, P)
      for (jj in 0:(K - 1)) {
        Lf[jj + 1, idx(jj, gg, ss)] <- 1
        others <- if (use_modal) modal_g else setdiff(0:(G - 1), gg)
        for (o in others) Lr[jj + 1, idx(jj, o, ss)] <- 1
      }
      Fv <- as.numeric(Lf %*% counts); Rv <- as.numeric(Lr %*% counts)
      NF <- sum(Fv); NR <- sum(Rv); n <- NF + NR
      if (n == 0) next
      scores <- 0:(K - 1)
      mF <- if (NF > 0) sum(scores * Fv) / NF else 0
      mR <- if (NR > 0) sum(scores * Rv) / NR else 0
      Lm <- Lf + Lr
      m <- Fv + Rv
      Varm <- Lm %*% V %*% t(Lm)
      Pm <- m / n
      J <- (diag(K) - outer(Pm, rep(1, K))) / n
      VarP <- J %*% Varm %*% t(J)
      Vs <- NF * NR * VarP[-1, -1, drop = FALSE]
      num <- num + Fv[1] * (NR - Rv[1]) / n
      den <- den + Rv[1] * (NF - Fv[1]) / n
      smd <- smd + (NF / Wg[gg + 1]) * (mF - mR)
      sumR <- sumR + Rv[-1]
      sumE <- sumE + (NR / n) * m[-1]
      sumV <- sumV + Vs
    }
    D <- sumR - sumE
    chi <- as.numeric(t(D) %*% solve(sumV, D))
    alpha <- num / den
    delta <- -2.35 * log(alpha)
    Fst <- chi / (K - 1)
    pchi <- pchisq(chi, K - 1, lower.tail = FALSE)
    pF <- pf(Fst, K - 1, df, lower.tail = FALSE)
    ref <- if (use_modal) groups[modal_g + 1] else -1
    mh <- NA
    if (design == "srs" && K == 2) {
      focal <- factor(ifelse(g == gg, "focal", "ref"), levels = c("focal", "ref"))
      tab <- table(focal, factor(j, levels = 0:1), factor(s, levels = 0:(S - 1)))
      mh <- as.numeric(mantelhaen.test(tab, correct = FALSE)$estimate)
    }
    res <- rbind(res, c(groups[gg + 1], ref, Fst, pF, chi, pchi, alpha, delta, smd, Ng[gg + 1], Wg[gg + 1], mh))
  }
  write_rows(paste0(name, "_groups.txt"),
             paste("group reference(-1 all others) F pF chi2 pchi2 alpha delta smd N wN mantelhaen_alpha(NA unless srs K=2); df",
                   df, "K", K, "G", G, "S", S),
             res)
  write_rows(paste0(name, "_cells.txt"), "parameter count se", cbind(0:(P - 1), counts, sqrt(diag(V))))
  write_rows(paste0(name, "_design.txt"), "df cut points...", matrix(c(df, cuts), nrow = 1))
}

run_case("full_item_s4", "item", 4, 0, "full")
run_case("full_item_s4_modal", "item", 4, 1, "full")
run_case("nocluster_item_s3", "item", 3, 0, "nocluster")
run_case("full_item_nomatch", "item", 1, 0, "full", match = FALSE)
run_case("srs_b_s5", "b", 5, 0, "srs")
run_case("srs_b_s4", "b", 4, 0, "srs")
