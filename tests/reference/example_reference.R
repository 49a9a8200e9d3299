# Reference values for the example assessment (examples/assessment.qv), from its data text.
#
#   build/examples/qv_make_example /tmp/example.qv /tmp/example-text
#   Rscript tests/reference/example_reference.R /tmp/example-text testdata/example/frequencies.txt \
#     > testdata/example/descriptives.txt
#
# Made with R 4.2.2 and survey 4.1.1.
#
# Lines: region, weighted mean of SES, its standard error (Taylor series over strata and
# schools), weighted standard deviation, weighted N, records.
suppressPackageStartupMessages(library(survey))
options(survey.lonely.psu = "adjust", survey.adjust.domain.lonely = FALSE)
args <- commandArgs(trailingOnly = TRUE)
folder <- if (length(args) > 0) args[1] else "/tmp/example-text"
widths <- c(7, 5, 6, 8, 1, 1, 7, 1, 1, rep(1, 24), rep(7, 5))
names <- c("STUDENT", "STRATUM", "SCHOOL", "WT", "SEX", "REGION", "SES", "BOOKS", "BOOKLET",
           sprintf("R%02d", 1:24), sprintf("PV%d", 1:5))
d <- read.fwf(file.path(folder, "example.txt"), widths = widths, col.names = names,
              colClasses = c(rep("numeric", 9), rep("character", 24), rep("numeric", 5)))
design <- svydesign(ids = ~SCHOOL, strata = ~STRATUM, weights = ~WT, data = d, nest = TRUE)
by <- svyby(~SES, ~REGION, design, svymean, covmat = TRUE)
cat("# region mean se sd weightedN records\n")
for (g in sort(unique(d$REGION))) {
  s <- d[d$REGION == g, ]
  m <- sum(s$WT * s$SES) / sum(s$WT)
  sd <- sqrt(sum(s$WT * (s$SES - m)^2) / sum(s$WT))
  row <- by[by$REGION == g, ]
  cat(sprintf("%d %.15g %.15g %.15g %.15g %d\n", g, row$SES, row$se, sd, sum(s$WT), nrow(s)))
}

# Books at home by sex: row proportions and their standard errors, written to
# testdata/example/frequencies.txt when a second argument names that file.
# Lines: sex, books category, proportion, standard error.
if (length(args) > 1) {
  d$BOOKSF <- factor(d$BOOKS, levels = 1:5)
  design <- svydesign(ids = ~SCHOOL, strata = ~STRATUM, weights = ~WT, data = d, nest = TRUE)
  props <- svyby(~BOOKSF, ~SEX, design, svymean)
  lines <- "# sex books proportion se"
  for (s in 1:2) {
    for (k in 1:5) {
      p <- props[props$SEX == s, paste0("BOOKSF", k)]
      se <- props[props$SEX == s, paste0("se.BOOKSF", k)]
      lines <- c(lines, sprintf("%d %d %.15g %.15g", s, k, p, se))
    }
  }
  writeLines(lines, args[2])
}
