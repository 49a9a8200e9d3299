# Regenerates testdata/reference/quantiles/: weighted samples and their quantiles by the
# interpolating rule of R's survey package (survey:::qrule_hf4), which interpolates the
# weighted empirical distribution between consecutive ordered values.
#   Rscript tests/reference/weighted_quantiles.R   (from the repository root)
#
# qrule_hf4 is used only where the target p * sum(w) is at or above the first cumulative
# weight: below it the rule extrapolates past the smallest value, and at p = 1 it divides
# 0 by 0; those cases are worked by hand in the tests instead.
suppressPackageStartupMessages(library(survey))
set.seed(20261217)

cases <- list(
  # Unequal weights, no ties.
  list(x = c(4.2, -1.5, 3.3, 0.7, 9.1, 2.2, 5.8), w = c(1.5, 0.25, 2, 3.75, 0.5, 1, 2.5)),
  # Equal integer weights: targets fall exactly on cumulative weights.
  list(x = c(10, 30, 20, 50, 40, 60, 70, 80), w = rep(2, 8)),
  # Ties with unequal weights, in an order where record order matters.
  list(x = c(3, 1, 2, 2, 3, 2, 1, 4, 2, 3), w = c(1, 2, 0.5, 3, 1.5, 1, 2.5, 1, 2, 0.75)),
  # A larger sample with many ties and survey-like weights.
  list(x = round(rnorm(300, 50, 10)), w = round(runif(300, 0.5, 40), 3)),
  # Continuous values, skewed weights.
  list(x = rexp(500, 0.2), w = rgamma(500, 0.7) + 0.01)
)
probs <- c(seq(0.01, 0.99, by = 0.01), 0.025, 0.975, 0.999, 1 / 3, 2 / 3)

out <- "testdata/reference/quantiles"
dir.create(out, recursive = TRUE, showWarnings = FALSE)
header <- sprintf("# %s, survey %s", R.version.string, as.character(packageVersion("survey")))

con <- file(file.path(out, "hf4_pairs.txt"), "w")
writeLines(c(header, "# case value weight (in record order)"), con)
for (i in seq_along(cases)) {
  for (j in seq_along(cases[[i]]$x)) {
    writeLines(sprintf("%d %.17g %.17g", i - 1, cases[[i]]$x[j], cases[[i]]$w[j]), con)
  }
}
close(con)

con <- file(file.path(out, "hf4_quantiles.txt"), "w")
writeLines(c(header, "# case p quantile (survey:::qrule_hf4)"), con)
for (i in seq_along(cases)) {
  x <- cases[[i]]$x
  w <- cases[[i]]$w
  first <- w[order(x)][1]
  for (p in probs) {
    if (p * sum(w) < first) next
    writeLines(sprintf("%d %.17g %.17g", i - 1, p, survey:::qrule_hf4(x, w, p)), con)
  }
}
close(con)
