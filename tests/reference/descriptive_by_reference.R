# Regenerates testdata/procedures/descriptive-by/: a small stratified, clustered, weighted
# sample with a "By" variable, and for each By group the weighted N, record count, means
# with their Taylor-series variance matrix, weighted standard deviations, minima and
# maxima of two analysis variables.
#   Rscript tests/reference/descriptive_by_reference.R   (from the repository root)
#
# Each By group is analysed as a sample of its own: one svydesign per group, built on the
# group's records alone, so that a stratum holds only the PSUs the group reaches (svyby
# would keep the whole sample's strata and treat the group as a domain; the script checks
# that the two differ here: By group 2 reaches two of the three PSUs of stratum 2).
# survey.lonely.psu = "adjust": By group 2 reaches stratum 3 through a single PSU. Standard deviation: sqrt(sum w (x - m)^2 / sum w).
# Made with R 4.2.2 and survey 4.1.1 (each output file records the versions it was made with).
suppressPackageStartupMessages(library(survey))
options(survey.lonely.psu = "adjust", survey.adjust.domain.lonely = FALSE)
set.seed(20261221)

psus_per_stratum <- c(2, 3, 2, 3)
rows <- list()
for (h in seq_along(psus_per_stratum)) {
  for (p in seq_len(psus_per_stratum[h])) {
    m <- 5 + ((2 * h + p) %% 3)
    u <- rnorm(1, sd = 1.5)
    b <- sample(1:3, m, replace = TRUE)
    # By group 2 reaches stratum 3 through its first PSU alone, and two of the three
    # PSUs of stratum 2: a group design then has fewer PSUs there than the sample.
    if (h == 3 && p == 2) b[b == 2] <- 1
    if (h == 2 && p == 3) b[b == 2] <- 3
    rows[[length(rows) + 1]] <- data.frame(
      stratum = h, psu = 10 * h + p, w = round(runif(m, 0.5, 3), 3), b = b,
      x1 = round(20 + u + rnorm(m, sd = 4), 3), x2 = round(5 + 0.5 * u + rnorm(m, sd = 2), 3))
  }
}
d <- do.call(rbind, rows)
stopifnot(all(table(d$b) >= 5))
header <- sprintf("# %s, survey %s", R.version.string, as.character(packageVersion("survey")))
out <- "testdata/procedures/descriptive-by"
dir.create(out, recursive = TRUE, showWarnings = FALSE)
con <- file(file.path(out, "sample.txt"), "w")
writeLines(c(header, "# stratum psu w b x1 x2"), con)
write.table(d, con, row.names = FALSE, col.names = FALSE, quote = FALSE)
close(con)

designs <- list(
  full = function(data) svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = data),
  nocluster = function(data) svydesign(ids = ~1, strata = ~stratum, weights = ~w, data = data))

for (name in names(designs)) {
  lines <- character(0)
  for (k in sort(unique(d$b))) {
    dk <- d[d$b == k, ]
    m <- svymean(~x1 + x2, designs[[name]](dk))
    V <- unclass(vcov(m))
    sd <- sapply(c("x1", "x2"), function(v) sqrt(sum(dk$w * (dk[[v]] - coef(m)[v])^2) / sum(dk$w)))
    for (j in 1:2) {
      v <- c("x1", "x2")[j]
      lines <- c(lines, sprintf("%d %d %.17g %d %.17g %.17g %.17g %.17g %.17g %.17g %.17g", k, j - 1, sum(dk$w),
                                nrow(dk), coef(m)[j], sqrt(V[j, j]), sd[j], min(dk[[v]]), max(dk[[v]]),
                                V[j, 1], V[j, 2]))
    }
    if (name == "full" && k == 2) {
      dom <- svyby(~x1 + x2, ~b, designs$full(d), svymean, covmat = TRUE)
      stopifnot(abs(SE(dom)[2, 1] - sqrt(V[1, 1])) > 1e-6 * sqrt(V[1, 1]))
    }
  }
  con <- file(file.path(out, paste0("groups_", name, ".txt")), "w")
  writeLines(c(header, sprintf("# %s design, one svydesign per By group", name),
               "# by variable weightedN records mean se sd min max cov(.,x1) cov(.,x2)"), con)
  writeLines(lines, con)
  close(con)
}
