# Regenerates testdata/classicstat/: a two-form instrument answered by a stratified,
# clustered, weighted sample, and the item statistics and DIF results of the item
# analysis worked out independently of the program:
#   Rscript tests/reference/item_analysis_reference.R   (from the repository root)
#
# instrument.txt: STRATUM PSU W GROUP M1 M2 M3 C1 C2 M4 M5 C3 RAW1 RAW2, one record a line
# (missing values written as NaN). Form 1 holds M1 M2 M3 C1 C2, form 2 M1 M4 M5 C3. MC
# items have the codes 1-4 (keys 2, 3, 1, 4, 2 for M1 M2 M3 M4 M5), CR items 0-3 (C1, C3)
# and 0-2 (C2); 8 is an omit, 9 not presented. RAW1 and RAW2 are the sums of the item
# scores of each form (the key scores 1, a CR code its value less its first code; every
# other response 0), the matching score of the procedure-level references below.
#
# References (each file says what its columns hold):
#  - option proportions and percent correct: svymean of the option and omit indicators
#    over the records the item can use (a valid code or the omit code) on the design of
#    those records (strata, PSUs, weights); their standard errors are survey's;
#  - category means: svyby(~RAW, ~response, svymean) on the same design;
#  - biserial: the weighted point-biserial r (cov.wt, method "ML") times sqrt(p q) over
#    dnorm(qnorm(p)), with RAW and with RAW less the item's score (adjusted);
#  - polyserial: polycor::polyserial(RAW, score, ML = FALSE) with unit weights (an omit
#    scores 0);
#  - DIF with unit weights, no design and one matching stratum: the MH common odds ratio
#    and the generalized Mantel-Haenszel chi-square from mantelhaen.test(correct = FALSE)
#    (the table padded with a second stratum whose focal row is empty, which adds nothing
#    to either sum, since the function refuses a single stratum; the chi-square is also
#    checked against (n - 1) / n times Pearson's), D-DIF = -2.35 ln(alpha) and the SMD by
#    hand;
#  - DIF on the design with matching strata: the design-based generalized
#    Mantel-Haenszel algebra written out below (svytotal of the cell indicators and its
#    vcov, per matching stratum the delta-method variance of the focal proportions).
suppressPackageStartupMessages({
  library(survey)
  library(polycor)
})
options(survey.lonely.psu = "remove")
set.seed(20261218)

out <- "testdata/classicstat"
dir.create(out, recursive = TRUE, showWarnings = FALSE)
header <- sprintf("# %s, survey %s, polycor %s", R.version.string, as.character(packageVersion("survey")),
                  as.character(packageVersion("polycor")))
write_rows <- function(name, comment, values) {
  con <- file(file.path(out, name), "w")
  writeLines(c(header, paste0("# ", comment)), con)
  values[] <- lapply(values, function(col) ifelse(is.na(col), "NaN", formatC(col, digits = 17, format = "g")))
  write.table(values, con, row.names = FALSE, col.names = FALSE, quote = FALSE)
  close(con)
}

# --- The sample ---------------------------------------------------------------------
rows <- list()
for (h in 1:6) {
  for (p in 1:4) {
    m <- 10 + ((3 * h + 5 * p) %% 7)
    u <- rnorm(1, sd = 0.5)
    theta <- u + rnorm(m)
    group <- sample(1:2, m, replace = TRUE, prob = c(0.55, 0.45))
    rows[[length(rows) + 1]] <- data.frame(STRATUM = h, PSU = 10 * h + p, W = round(runif(m, 0.5, 2.5), 2),
                                           GROUP = group, theta = theta)
  }
}
d <- do.call(rbind, rows)
n <- nrow(d)
mc <- function(theta, b, key, shift = 0) {
  right <- runif(length(theta)) < plogis(1.3 * (theta - b - shift))
  wrong <- sapply(seq_along(theta), function(i) sample(setdiff(1:4, key), 1, prob = c(0.5, 0.3, 0.2)))
  ifelse(right, key, wrong)
}
cr <- function(theta, cuts) {
  latent <- theta + rnorm(length(theta), sd = 0.7)
  sapply(latent, function(x) sum(x > cuts))
}
d$M1 <- mc(d$theta, -0.5, 2)
d$M2 <- mc(d$theta, 0.0, 3, shift = 0.6 * (d$GROUP == 2))
d$M3 <- mc(d$theta, 0.4, 1)
d$C1 <- cr(d$theta, c(-0.8, 0.1, 0.9))
d$C2 <- cr(d$theta, c(-0.3, 0.6))
d$M4 <- mc(d$theta, -0.2, 4)
d$M5 <- mc(d$theta, 0.3, 2)
d$C3 <- cr(d$theta + 0.3 * (d$GROUP == 2), c(-0.6, 0.2, 1.0))
items <- c("M1", "M2", "M3", "C1", "C2", "M4", "M5", "C3")
# Omits and items not presented, here and there.
for (it in items) {
  d[[it]][runif(n) < 0.04] <- 8
  d[[it]][runif(n) < 0.02] <- 9
}
# Some records stop before the end of form 1: their last items are omitted or missing.
stop_at <- sample(seq_len(n), 12)
d$C2[stop_at] <- ifelse(seq_along(stop_at) %% 2 == 0, 8, NA)
d$C1[stop_at[1:5]] <- 8
keys <- c(M1 = 2, M2 = 3, M3 = 1, M4 = 4, M5 = 2)
starts <- c(C1 = 0, C2 = 0, C3 = 0)
score <- function(it, x) {
  if (it %in% names(keys)) return(ifelse(!is.na(x) & x == keys[[it]], 1, 0))
  ifelse(!is.na(x) & x >= 0 & x <= (if (it == "C2") 2 else 3), x, 0)
}
d$RAW1 <- Reduce(`+`, lapply(c("M1", "M2", "M3", "C1", "C2"), function(it) score(it, d[[it]])))
d$RAW2 <- Reduce(`+`, lapply(c("M1", "M4", "M5", "C3"), function(it) score(it, d[[it]])))
d$theta <- NULL
write_rows("instrument.txt", "STRATUM PSU W GROUP M1 M2 M3 C1 C2 M4 M5 C3 RAW1 RAW2", d)

# --- Item statistics ------------------------------------------------------------------
codes_of <- function(it) if (it %in% names(keys)) 1:4 else if (it == "C2") 0:2 else 0:3
usable <- function(it) !is.na(d[[it]]) & (d[[it]] %in% c(codes_of(it), 8))

# Per item: for each option (code) its proportion and SE, then the omit proportion and SE,
# then for each code the category mean of RAW and its SE, then for each code its
# biserial with RAW and with RAW less the item score.
item_stats <- function(it, raw) {
  u <- d[usable(it), ]
  x <- u[[it]]
  codes <- codes_of(it)
  for (c in codes) u[[paste0("I", c)]] <- as.numeric(x == c)
  u$IOMIT <- as.numeric(x == 8)
  u$S <- score(it, x)
  u$ADJ <- u[[raw]] - u$S
  des <- svydesign(ids = ~PSU, strata = ~STRATUM, weights = ~W, nest = TRUE, data = u)
  f <- as.formula(paste0("~", paste(c(paste0("I", codes), "IOMIT"), collapse = "+")))
  m <- svymean(f, des)
  cm <- svyby(as.formula(paste0("~", raw)), as.formula(paste0("~", it)), des, svymean)
  means <- se_means <- rep(0, length(codes))
  present <- match(codes, cm[[it]])
  means[!is.na(present)] <- coef(cm)[present[!is.na(present)]]
  se_means[!is.na(present)] <- SE(cm)[present[!is.na(present)]]
  bis <- function(col, with) {
    cw <- cov.wt(cbind(u[[col]], u[[with]]), wt = u$W, method = "ML")
    r <- cw$cov[1, 2] / sqrt(cw$cov[1, 1] * cw$cov[2, 2])
    p <- sum(u$W * u[[col]]) / sum(u$W)
    r * sqrt(p * (1 - p)) / dnorm(qnorm(p))
  }
  plain <- sapply(codes, function(c) bis(paste0("I", c), raw))
  adjusted <- sapply(codes, function(c) bis(paste0("I", c), "ADJ"))
  data.frame(code = c(codes, 8), proportion = as.numeric(coef(m)), se = as.numeric(SE(m)),
             mean = c(means, NA), mean_se = c(se_means, NA), biserial = c(plain, NA),
             adjusted_biserial = c(adjusted, NA))
}
write_rows("item_stats_M1.txt", "form 1 item M1 on RAW1: code proportion se mean mean_se biserial adjusted_biserial (omit last)",
           item_stats("M1", "RAW1"))
write_rows("item_stats_M3.txt", "form 1 item M3 on RAW1: code proportion se mean mean_se biserial adjusted_biserial (omit last)",
           item_stats("M3", "RAW1"))

# CR item score statistics with unit weights: mean score, its SE (survey, no design), the
# polyserial with RAW and with RAW less the item score.
cr_stats <- function(it, raw) {
  u <- d[usable(it), ]
  u$S <- score(it, u[[it]])
  u$ADJ <- u[[raw]] - u$S
  des <- svydesign(ids = ~1, data = u)
  m <- svymean(~S, des)
  data.frame(mean = as.numeric(coef(m)), se = as.numeric(SE(m)),
             polyserial = polyserial(u[[raw]], u$S, ML = FALSE),
             adjusted_polyserial = polyserial(u$ADJ, u$S, ML = FALSE))
}
write_rows("cr_stats_unweighted.txt", "items C1 and C2 on RAW1, unit weights: mean se polyserial adjusted_polyserial",
           rbind(cr_stats("C1", "RAW1"), cr_stats("C2", "RAW1")))

# --- DIF with unit weights, no design, one matching stratum ------------------------------
# Target: the item score, omits left out. Groups: 1 focal, 2 reference.
mh_simple <- function(it) {
  u <- d[!is.na(d[[it]]) & d[[it]] %in% codes_of(it), ]
  u$S <- score(it, u[[it]])
  cats <- sort(unique(u$S))
  tab <- table(factor(u$GROUP, levels = 1:2), factor(u$S, levels = cats))
  pad <- matrix(0, 2, length(cats))
  pad[2, ] <- 1
  arr <- array(c(tab, pad), dim = c(2, length(cats), 2))
  test <- mantelhaen.test(arr, correct = FALSE)
  nn <- sum(tab)
  pearson <- chisq.test(tab, correct = FALSE)$statistic
  stopifnot(abs(test$statistic - (nn - 1) / nn * pearson) < 1e-9 * test$statistic)
  alpha <- if (length(cats) == 2) as.numeric(test$estimate) else NA
  smd <- sum(cats * tab[1, ]) / sum(tab[1, ]) - sum(cats * tab[2, ]) / sum(tab[2, ])
  data.frame(chisq = as.numeric(test$statistic), df = as.numeric(test$parameter),
             alpha = alpha, delta = -2.35 * log(alpha), smd = smd, n1 = sum(tab[1, ]), n2 = sum(tab[2, ]))
}
write_rows("dif_simple.txt", "items M2 and C1, unit weights, one stratum: chisq df alpha delta smd n_group1 n_group2",
           rbind(mh_simple("M2"), mh_simple("C1")))

# --- DIF on the design with matching strata ---------------------------------------------
# Target categories: the item scores of the usable records, and the omit code 8 when omits
# are included (it scores 0 in the SMD and joins the first category as a wrong answer).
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
mh_design <- function(it, raw, S, include_omits) {
  ok <- !is.na(d[[it]]) & d[[it]] %in% c(codes_of(it), if (include_omits) 8)
  data <- d[ok, ]
  y <- ifelse(data[[it]] == 8, 8, score(it, data[[it]]))
  cats <- sort(unique(y))
  K <- length(cats)
  G <- 2
  cuts <- sapply((1:(S - 1)) / S, function(p) wquantile(data[[raw]], data$W, p))
  s <- sapply(data[[raw]], function(x) min(sum(x > cuts), S - 1))
  j <- match(y, cats) - 1
  g <- data$GROUP - 1
  cell <- j + (g + s * G) * K
  P <- K * G * S
  X <- outer(cell, 0:(P - 1), "==") * 1
  colnames(X) <- paste0("c", 0:(P - 1))
  data <- cbind(data, X)
  des <- svydesign(ids = ~PSU, strata = ~STRATUM, weights = ~W, nest = TRUE, data = data)
  tot <- svytotal(as.formula(paste0("~", paste(colnames(X), collapse = "+"))), des)
  counts <- as.numeric(coef(tot))
  V <- vcov(tot)
  dimnames(V) <- NULL
  df <- sum(tapply(data$PSU, data$STRATUM, function(v) length(unique(v))) - 1)
  idx <- function(jj, gg, ss) jj + (gg + ss * G) * K + 1
  Wg <- sapply(0:1, function(gg) sum(data$W[g == gg]))
  Ng <- sapply(0:1, function(gg) sum(g == gg))
  scores <- ifelse(cats == 8, 0, cats)
  first <- c(1, which(cats == 8))
  res <- NULL
  for (gg in 0:1) {
    sumR <- rep(0, K - 1); sumE <- rep(0, K - 1); sumV <- matrix(0, K - 1, K - 1)
    num <- 0; den <- 0; smd <- 0
    for (ss in 0:(S - 1)) {
      Lf <- matrix(0, K, P); Lr <- matrix(0, K, P)
      for (jj in 0:(K - 1)) {
        Lf[jj + 1, idx(jj, gg, ss)] <- 1
        Lr[jj + 1, idx(jj, 1 - gg, ss)] <- 1
      }
      Fv <- as.numeric(Lf %*% counts); Rv <- as.numeric(Lr %*% counts)
      NF <- sum(Fv); NR <- sum(Rv); nn <- NF + NR
      if (nn == 0) next
      mF <- if (NF > 0) sum(scores * Fv) / NF else 0
      mR <- if (NR > 0) sum(scores * Rv) / NR else 0
      Lm <- Lf + Lr
      m <- Fv + Rv
      Varm <- Lm %*% V %*% t(Lm)
      J <- (diag(K) - outer(m / nn, rep(1, K))) / nn
      VarP <- J %*% Varm %*% t(J)
      sumV <- sumV + NF * NR * VarP[-1, -1, drop = FALSE]
      f0 <- sum(Fv[first]); r0 <- sum(Rv[first])
      num <- num + f0 * (NR - r0) / nn
      den <- den + r0 * (NF - f0) / nn
      smd <- smd + (NF / Wg[gg + 1]) * (mF - mR)
      sumR <- sumR + Rv[-1]
      sumE <- sumE + (NR / nn) * m[-1]
    }
    D <- sumR - sumE
    chi <- as.numeric(t(D) %*% solve(sumV) %*% D)
    alpha <- num / den
    f <- chi / (K - 1)
    res <- rbind(res, data.frame(group = gg + 1, chisq = chi, p_chisq = pchisq(chi, K - 1, lower.tail = FALSE),
                                 f = f, p_f = pf(f, K - 1, df, lower.tail = FALSE), delta = -2.35 * log(alpha),
                                 smd = smd, n = Ng[gg + 1], wn = Wg[gg + 1], df = df))
  }
  res
}
write_rows("dif_design_M2.txt",
           "item M2 on RAW1, design, 3 matching strata, omits included: group chisq p_chisq f p_f delta smd n wn df",
           mh_design("M2", "RAW1", 3, TRUE))
write_rows("dif_design_C1.txt",
           "item C1 on RAW1, design, 3 matching strata, omits included: group chisq p_chisq f p_f delta smd n wn df",
           mh_design("C1", "RAW1", 3, TRUE))
