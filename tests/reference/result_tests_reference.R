# Reference values for the t-tests and the adjusted Wald test that the result dialogs
# run on completed runs of the example assessment (examples/assessment.qv):
#
#   build/examples/qv_make_example /tmp/example.qv /tmp/example-text
#   Rscript tests/reference/result_tests_reference.R /tmp/example-text testdata/results
#
# Made with R 4.2.2 and survey 4.1.1.
#
# Two runs over the example's design (strata STRATUM, PSUs SCHOOL, weight WT):
#   means       the weighted mean of SES in each REGION (a design-based means run);
#               its estimates are the four means, in region order;
#   regression  SES on SEX and REGION (both as numbers) with a constant; its estimates
#               are the constant, the SEX slope and the REGION slope.
#
# Each t-test is the contrast c'b of the run's estimates b with the standard error
# sqrt(c'Vc) from the run's covariance matrix V (svycontrast), t = c'b / SE and the
# two-sided p from Student's t on the test's degrees of freedom:
#   - between two means: the degrees of freedom of the pair of regions, each region's
#     PSUs less its strata that hold two or more of its PSUs, summed over the two
#     regions, less the smaller of the two regions' counts and the PSUs they share;
#   - one mean against an outside value: that region's degrees of freedom (plus the
#     value's own for an estimate with small df); the value's standard error s adds to
#     the variance: SE = sqrt(s^2 + V[a,a]); the normal approximation uses pnorm;
#   - regression estimates: the design's degrees of freedom, the sum over strata of
#     (PSUs - 1), at least 1 a stratum.
# The adjusted Wald test of the two slopes: W = b'V^-1 b (q times regTermTest's F), with
# d the design's degrees of freedom and q = 2: F = (d - q + 1) W / (d q) on q and
# d - q + 1 degrees of freedom.
#
# Files written to the folder named by the second argument:
#   means_pairs.txt        every pair of means, in the order of "Compare all"
#   means_values.txt       three means against outside values, one of each kind
#   regression_pairs.txt   every pair of the three estimates, in the same order
#   regression_wald.txt    q, df2, W, F, p
# Pair lines: p1 p2 estimate1 estimate2 difference se df t p (indices from 0). Value
# lines: p1 kind value valueSe valueDf estimate1 difference se df t p (kinds: 0 an
# estimate with small df, 1 the normal approximation, 2 a known constant; df 0 for 1).
suppressPackageStartupMessages(library(survey))
options(survey.lonely.psu = "adjust", survey.adjust.domain.lonely = FALSE)
args <- commandArgs(trailingOnly = TRUE)
folder <- if (length(args) > 0) args[1] else "/tmp/example-text"
out <- if (length(args) > 1) args[2] else "testdata/results"
dir.create(out, showWarnings = FALSE, recursive = TRUE)

widths <- c(7, 5, 6, 8, 1, 1, 7, 1, 1, rep(1, 24), rep(7, 5))
names <- c("STUDENT", "STRATUM", "SCHOOL", "WT", "SEX", "REGION", "SES", "BOOKS", "BOOKLET",
           sprintf("R%02d", 1:24), sprintf("PV%d", 1:5))
d <- read.fwf(file.path(folder, "example.txt"), widths = widths, col.names = names,
              colClasses = c(rep("numeric", 9), rep("character", 24), rep("numeric", 5)))
# The dataset stores the weight and SES as 4-byte floats: the runs see the printed
# values rounded to float, and so does this script.
f32 <- function(x) readBin(writeBin(x, raw(), size = 4), "double", size = 4, n = length(x))
d$WT <- f32(d$WT)
d$SES <- f32(d$SES)
design <- svydesign(ids = ~SCHOOL, strata = ~STRATUM, weights = ~WT, data = d, nest = TRUE)

num <- function(x) sprintf("%.17g", x)

# --- degrees of freedom by the project's rule ---------------------------------------
psus_of <- function(rows) unique(paste(rows$STRATUM, rows$SCHOOL))
region_df <- function(g) {
  s <- d[d$REGION == g, ]
  per_stratum <- tapply(s$SCHOOL, s$STRATUM, function(x) length(unique(x)))
  length(psus_of(s)) - sum(per_stratum >= 2)
}
pair_df <- function(g, h) {
  if (g == h) return(region_df(g))
  shared <- length(intersect(psus_of(d[d$REGION == g, ]), psus_of(d[d$REGION == h, ])))
  region_df(g) + region_df(h) - min(region_df(g), region_df(h), shared)
}
per_stratum <- tapply(d$SCHOOL, d$STRATUM, function(x) length(unique(x)))
design_df <- sum(pmax(per_stratum - 1, 1))

pair_line <- function(b, V, a, c, df) {
  contrast <- rep(0, length(b))
  contrast[a + 1] <- 1
  contrast[c + 1] <- -1
  names(b) <- paste0("p", seq_along(b) - 1)
  sc <- svycontrast(structure(b, var = V, class = "svystat"), contrast)
  diff <- as.numeric(coef(sc))
  se <- as.numeric(SE(sc))
  t <- diff / se
  paste(a, c, num(b[a + 1]), num(b[c + 1]), num(diff), num(se), num(df), num(t),
        num(2 * pt(-abs(t), df)))
}

# "Compare all": the estimates row by row; for each later estimate j, each earlier i.
all_pairs <- function(b, V, df_of) {
  lines <- character(0)
  for (j in seq_along(b) - 1) {
    for (i in seq_len(j) - 1) lines <- c(lines, pair_line(b, V, j, i, df_of(j, i)))
  }
  lines
}

# --- the means run -------------------------------------------------------------------
regions <- sort(unique(d$REGION))
by <- svyby(~SES, ~REGION, design, svymean, covmat = TRUE)
b <- as.numeric(coef(by))
V <- unname(as.matrix(vcov(by)))
writeLines(c("# means of SES by REGION: every pair",
             all_pairs(b, V, function(j, i) pair_df(regions[j + 1], regions[i + 1]))),
           file.path(out, "means_pairs.txt"))
value_line <- function(a, kind, value, s, vdf) {
  se <- sqrt(s^2 + V[a + 1, a + 1])
  diff <- b[a + 1] - value
  t <- diff / se
  df <- region_df(regions[a + 1]) + (if (kind == 0) vdf else 0)
  p <- if (kind == 1) 2 * pnorm(-abs(t)) else 2 * pt(-abs(t), df)
  if (kind == 1) df <- 0
  paste(a, kind, num(value), num(s), num(vdf), num(b[a + 1]), num(diff), num(se), num(df),
        num(t), num(p))
}
writeLines(c("# means of SES by REGION against outside values",
             value_line(0, 2, 0.05, 0, 1), value_line(2, 0, -0.1, 0.04, 12), value_line(3, 1, 0.02, 0.03, 1)),
           file.path(out, "means_values.txt"))

# --- the regression run --------------------------------------------------------------
fit <- svyglm(SES ~ SEX + REGION, design)
b <- as.numeric(coef(fit))
V <- unname(as.matrix(vcov(fit)))
writeLines(c("# SES on SEX and REGION: pairs of the constant and the two slopes",
             all_pairs(b, V, function(j, i) design_df)),
           file.path(out, "regression_pairs.txt"))

wald <- regTermTest(fit, ~SEX + REGION, method = "Wald", df = design_df)
q <- 2
# With finite df, regTermTest reports its unadjusted F = W / q.
W <- as.numeric(wald$Ftest) * q
F <- (design_df - q + 1) * W / (design_df * q)
writeLines(c("# q df2 W F p of the slopes of SEX and REGION all equal to zero",
             paste(q, num(design_df - q + 1), num(W), num(F), num(pf(F, q, design_df - q + 1, lower.tail = FALSE)))),
           file.path(out, "regression_wald.txt"))
