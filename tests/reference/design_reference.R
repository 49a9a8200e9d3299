# Regenerates testdata/reference/design/: a small stratified, clustered, weighted design
# with per-record scores, and the design variance of the weighted score totals from R's
# survey package (the between-PSU scatter that the Taylor-series meat matrix forms).
#   Rscript tests/reference/design_reference.R   (from the repository root)
suppressPackageStartupMessages(library(survey))
options(survey.lonely.psu = "adjust")
set.seed(20261217)

psus_per_stratum <- c(2, 3, 5, 4, 1)
rows <- list()
for (h in seq_along(psus_per_stratum)) {
  for (p in seq_len(psus_per_stratum[h])) {
    m <- 2 + (p %% 3)
    rows[[length(rows) + 1]] <- data.frame(
      stratum = 10 * h, psu = 100 + p, w = round(runif(m, 0.5, 3), 3),
      g1 = round(rnorm(m), 4), g2 = round(rnorm(m), 4), g3 = round(rnorm(m), 4))
  }
}
d <- do.call(rbind, rows)
# Scores centred so that their weighted totals are zero, as scores at a solution are.
for (k in 1:3) {
  g <- d[[paste0("g", k)]]
  d[[paste0("c", k)]] <- g - sum(d$w * g) / sum(d$w)
}
header <- sprintf("# %s, survey %s", R.version.string, as.character(packageVersion("survey")))
out <- "testdata/reference/design"
dir.create(out, recursive = TRUE, showWarnings = FALSE)

# Records: stratum psu weight g1 g2 g3 c1 c2 c3.
con <- file(file.path(out, "taylor_records.txt"), "w")
writeLines(c(header, "# stratum psu weight g1 g2 g3 c1 c2 c3"), con)
rec <- d[, c("stratum", "psu", "w", "g1", "g2", "g3", "c1", "c2", "c3")]
write.table(format(rec, digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
close(con)

# vcov(svytotal) of the scores over the strata with two or more PSUs: the weighted
# totals of g are the sums of the weighted scores w * g.
multi <- d[d$stratum != 50, ]
des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = multi)
v <- vcov(svytotal(~g1 + g2 + g3, des))
con <- file(file.path(out, "taylor_meat_multi.txt"), "w")
writeLines(c(header, "# 3 x 3 variance of the score totals, strata with 2 or more PSUs"), con)
write.table(format(unclass(v), digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
close(con)

# All strata, the single-PSU stratum (50) included, on the centred scores: with a zero
# total the single PSU's share is its own product, as in the "adjust" rule.
full <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = d)
v <- vcov(svytotal(~c1 + c2 + c3, full))
con <- file(file.path(out, "taylor_meat_full.txt"), "w")
writeLines(c(header, "# 3 x 3 variance of the centred score totals, all strata"), con)
write.table(format(unclass(v), digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
close(con)
