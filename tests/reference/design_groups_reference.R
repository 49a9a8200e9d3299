# Regenerates testdata/reference/design/totals_* and groups_*: weighted totals with the
# variance of their Taylor-series meat, and weighted least squares fitted separately in
# each group of records with its own design, from R's survey package. Reads the design
# sample testdata/statmodel/design.txt (written by statmodel_reference.R).
#   Rscript tests/reference/design_groups_reference.R   (from the repository root)
#
# Single-PSU strata. The system files a single PSU's total z less the stratum's weight
# share of the overall total S: (z - (W_h/W) S)(z - (W_h/W) S)'.
#  - Totals: S is not zero, so survey has no lonely-PSU option with that rule. The
#    reference is survey's variance with the stratum left out ("certainty", which adds
#    nothing for it) plus that term computed here by hand; without the single-PSU
#    stratum it is survey's variance alone.
#  - Groups: each group's scores total zero at the group's solution, so the term is
#    z z', which is survey's "adjust" rule; the script checks that by hand.
# Degrees of freedom: the system counts max(n_h - 1, 1) per stratum.
suppressPackageStartupMessages(library(survey))
header <- sprintf("# %s, survey %s", R.version.string, as.character(packageVersion("survey")))

d <- read.table("testdata/statmodel/design.txt", comment.char = "#",
                col.names = c("stratum", "psu", "w", "x1", "x2", "y", "z"))
out <- "testdata/reference/design"
dir.create(out, recursive = TRUE, showWarnings = FALSE)
write_matrix <- function(name, comment, m) {
  con <- file(file.path(out, name), "w")
  writeLines(c(header, paste("#", comment)), con)
  write.table(format(as.matrix(m), digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
  close(con)
}
design_of <- function(data) svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = data)
qv_counts <- function(data) {
  n_h <- tapply(data$psu, data$stratum, function(p) length(unique(p)))
  c(sum(pmax(n_h - 1, 1)), sum(n_h), length(n_h))
}
# The system's meat of per-record vectors s (already weighted).
qv_meat <- function(s, data) {
  S <- colSums(s)
  W <- sum(data$w)
  meat <- matrix(0, ncol(s), ncol(s))
  for (h in unique(data$stratum)) {
    in_h <- data$stratum == h
    z <- rowsum(s[in_h, , drop = FALSE], data$psu[in_h])
    n_h <- nrow(z)
    if (n_h == 1) {
      e <- drop(z) - sum(data$w[in_h]) / W * S
      meat <- meat + e %o% e
    } else {
      m <- colSums(z)
      meat <- meat + n_h / (n_h - 1) * (t(z) %*% z - m %o% m / n_h)
    }
  }
  meat
}

# --- Totals of (1, x1, x2, z) --------------------------------------------------------
totals <- function(data, prefix) {
  data$one <- 1
  options(survey.lonely.psu = "certainty")
  t <- svytotal(~one + x1 + x2 + z, design_of(data))
  V <- unclass(vcov(t))
  lonely <- names(which(tapply(data$psu, data$stratum, function(p) length(unique(p))) == 1))
  s <- data$w * cbind(1, data$x1, data$x2, data$z)
  S <- colSums(s)
  for (h in lonely) {
    in_h <- data$stratum == as.numeric(h)
    e <- colSums(s[in_h, , drop = FALSE]) - sum(data$w[in_h]) / sum(data$w) * S
    V <- V + e %o% e
  }
  stopifnot(max(abs(V - qv_meat(s, data))) < 1e-9 * max(abs(V)))
  write_matrix(paste0(prefix, "_estimates.txt"), "weighted totals of 1, x1, x2, z", cbind(coef(t)))
  write_matrix(paste0(prefix, "_vcov.txt"), "variance of the totals", V)
  write_matrix(paste0(prefix, "_design.txt"), "df (sum of max(n_h - 1, 1)), PSUs, strata", rbind(qv_counts(data)))
}
totals(d, "totals_full")
totals(d[d$stratum != 6, ], "totals_multi")
# The same per group of whole strata (odd and even strata; the even group holds the
# single-PSU stratum 6).
totals(d[d$stratum %% 2 == 1, ], "totals_odd")
totals(d[d$stratum %% 2 == 0, ], "totals_even")

# --- Weighted least squares of z on x1, x2, one survey design per group ---------------
options(survey.lonely.psu = "adjust")
groups <- function(g, name) {
  for (k in sort(unique(g))) {
    data <- d[g == k, ]
    des <- design_of(data)
    fit <- svyglm(z ~ x1 + x2, design = des, family = gaussian())
    X <- cbind(1, data$x1, data$x2)
    b <- coef(fit)
    G <- (data$z - drop(X %*% b)) * X
    data$g1 <- G[, 1]; data$g2 <- G[, 2]; data$g3 <- G[, 3]
    M <- unclass(vcov(svytotal(~g1 + g2 + g3, design_of(data))))
    stopifnot(max(abs(M - qv_meat(data$w * G, data))) < 1e-9 * max(abs(M)))
    H <- t(X) %*% (data$w * X)
    V <- solve(H) %*% M %*% solve(H)
    stopifnot(max(abs(V - vcov(fit)) / abs(vcov(fit))) < 1e-6)
    cat(name, "group", k, ": records", nrow(data), " df", qv_counts(data)[1], "\n")
    write_matrix(sprintf("groups_%s_%d_coef.txt", name, k), "estimate se", cbind(b, sqrt(diag(V))))
    write_matrix(sprintf("groups_%s_%d_vcov.txt", name, k), "sandwich variance of the estimates", V)
    write_matrix(sprintf("groups_%s_%d_design.txt", name, k), "records, df (sum of max(n_h - 1, 1)), PSUs",
                 rbind(c(nrow(data), qv_counts(data)[1:2])))
  }
}
# Groups of whole strata (the even group holds stratum 6, a single PSU) and groups that
# cut across PSUs.
groups(d$stratum %% 2, "parity")
groups(as.numeric(d$x2 > 0), "sign")
