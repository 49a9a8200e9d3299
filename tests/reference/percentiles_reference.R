# Regenerates testdata/procedures/percentiles/: a small stratified, clustered, weighted
# sample with a group variable, and for several designs and groupings the weighted
# percentiles, the Taylor-series share at or below each percentile and the 95% bounds.
#   Rscript tests/reference/percentiles_reference.R   (from the repository root)
#
# Percentiles: survey's qrule_hf4 (the weighted empirical distribution interpolated
# between consecutive ordered values), the rule svyquantile(qrule = "hf4") applies.
# Shares: svyby(~I(y <= q_g), ~g, design, svymean): the weighted share of each group's
# records at or below its own percentile, with its domain standard error (one design for
# all groups, the other groups' records scoring zero), survey.lonely.psu = "adjust".
# Bounds: the share interval p -/+ z SE with z = qnorm(0.975) is centred on the requested
# p (not on the estimated share; svyquantile's own Woodruff interval centres on the
# estimate, so its limits are not used), clamped to [0, 1] and mapped back through the
# group's weighted distribution: below 0 the smallest value, above 1 the largest. A
# probability whose target p * sum(w) lies below the first cumulative weight gives the
# smallest value (qrule_hf4 would extrapolate past it there); p = 1 gives the largest.
# The script stops when a percentile lies within 1e-9 of a sample value it does not
# equal, so that the indicators cannot depend on the last bit of the interpolation.
# Made with R 4.2.2 and survey 4.1.1 (each output file records the versions it was made with).
suppressPackageStartupMessages(library(survey))
options(survey.lonely.psu = "adjust", survey.adjust.domain.lonely = FALSE)
set.seed(20261220)

# Stratum 5 has a single PSU. Group 3 is small.
psus_per_stratum <- c(2, 3, 2, 4, 1, 2)
rows <- list()
for (h in seq_along(psus_per_stratum)) {
  for (p in seq_len(psus_per_stratum[h])) {
    m <- 4 + ((3 * h + p) %% 4)
    u <- rnorm(1, sd = 3)
    rows[[length(rows) + 1]] <- data.frame(
      stratum = h, psu = 10 * h + p, w = round(runif(m, 0.5, 3), 3),
      g = sample(1:3, m, replace = TRUE, prob = c(0.45, 0.4, 0.15)),
      y = round(50 + u + rnorm(m, sd = 8), 3))
  }
}
d <- do.call(rbind, rows)
header <- sprintf("# %s, survey %s", R.version.string, as.character(packageVersion("survey")))
out <- "testdata/procedures/percentiles"
dir.create(out, recursive = TRUE, showWarnings = FALSE)
con <- file(file.path(out, "sample.txt"), "w")
writeLines(c(header, "# stratum psu w g y"), con)
write.table(d, con, row.names = FALSE, col.names = FALSE, quote = FALSE)
close(con)

hf4 <- function(x, w, p) {
  keep <- w > 0
  x <- x[keep]
  w <- w[keep]
  o <- order(x)
  if (p <= 0 || p * sum(w) < w[o][1]) return(min(x))
  if (p >= 1) return(max(x))
  survey:::qrule_hf4(x, w, p)
}

designs <- list(
  full = function(data) svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = data),
  nostrata = function(data) svydesign(ids = ~psu, weights = ~w, data = data),
  nocluster = function(data) svydesign(ids = ~1, strata = ~stratum, weights = ~w, data = data),
  unweighted = function(data) svydesign(ids = ~psu, strata = ~stratum, nest = TRUE, data = data))

z <- qnorm(0.975)
# One case: a design, grouped or not, and the cut scores.
run_case <- function(name, design_name, grouped, probs) {
  data <- d
  if (design_name == "unweighted") data$w <- 1
  if (!grouped) data$g <- 1
  groups <- sort(unique(data$g))
  q <- sapply(groups, function(k) sapply(probs, function(p) hf4(data$y[data$g == k], data$w[data$g == k], p)))
  q <- matrix(q, nrow = length(probs))
  for (j in seq_along(groups)) {
    yk <- data$y[data$g == groups[j]]
    for (i in seq_along(probs)) {
      gap <- abs(yk - q[i, j])
      if (any(gap > 0 & gap < 1e-9 * max(1, abs(q[i, j])))) stop("percentile next to a sample value: ", name)
    }
  }
  lines <- character(0)
  for (i in seq_along(probs)) {
    data$ind <- as.numeric(data$y <= q[i, match(data$g, groups)])
    des <- designs[[design_name]](data)
    by <- svyby(~ind, ~g, des, svymean, covmat = TRUE)
    share <- coef(by)
    se <- SE(by)
    for (j in seq_along(groups)) {
      k <- groups[j]
      in_k <- data$g == k
      lo <- hf4(data$y[in_k], data$w[in_k], max(0, min(1, probs[i] - z * se[j])))
      hi <- hf4(data$y[in_k], data$w[in_k], max(0, min(1, probs[i] + z * se[j])))
      if (probs[i] - z * se[j] < 0) lo <- min(data$y[in_k & data$w > 0])
      if (probs[i] + z * se[j] > 1) hi <- max(data$y[in_k & data$w > 0])
      lines <- c(lines, sprintf("%d %.17g %.17g %.17g %.17g %.17g %.17g %.17g", j - 1, probs[i], q[i, j],
                                share[j], se[j], lo, hi, sum(data$w[in_k])))
    }
  }
  con <- file(file.path(out, paste0(name, ".txt")), "w")
  writeLines(c(header, sprintf("# %s design, %s; cut scores %s", design_name,
                               if (grouped) "grouped by g" else "no groups", paste(probs, collapse = " ")),
               "# group p percentile share se(share) lower upper weightedN"), con)
  writeLines(lines, con)
  close(con)
}

probs <- c(0.1, 0.25, 0.5, 0.75, 0.9)
run_case("all_full", "full", FALSE, probs)
run_case("by_full", "full", TRUE, probs)
run_case("by_nostrata", "nostrata", TRUE, probs)
run_case("by_nocluster", "nocluster", TRUE, probs)
run_case("all_unweighted", "unweighted", FALSE, c(0.2, 0.35, 0.5, 0.65, 0.95))
run_case("ends_full", "full", FALSE, c(0, 0.05, 0.5, 1))
