# Regenerates testdata/procedures/replicated/groups_*.txt: a small stratified sample with a
# group confined to one stratum, four sets of replicate weights, and survey's replicated
# means and proportions by group on each, against which the C++ tests of the replicated
# descriptive statistics and frequencies compare.
#   Rscript tests/reference/replicated_groups_reference.R   (from the repository root)
# Made with R and survey as named on each stored file's first line.
#
# The sample: 4 strata of 2 PSUs, 5 records each. Columns: stratum, psu, w (overall
# weight), x (analysis variable), g (group), c (a category 1..3), then
#   jk2_1..jk2_4  paired jackknife: replicate h doubles PSU 1 of stratum h, zeroes its PSU 2
#                 and leaves the other strata alone;
#   jk1_1..jk1_8  delete-one jackknife: replicate r zeroes PSU r (in stratum order) and
#                 multiplies every other record's weight by 8/7;
#   brr_1..brr_4  balanced half-samples: replicate r doubles PSU 1 of stratum h and zeroes
#                 PSU 2 when row r, column h of a 4 x 4 Hadamard matrix is +1, else the
#                 other way round;
#   fay_1..fay_4  Fay's variant of the same with k = 0.5 (factors 1.5 and 0.5).
# Groups: g = 1 and 2 everywhere; g = 3 only in stratum 2 (two records in each of its
# PSUs), so that the paired jackknife leaves its weights alone in three replicates of four,
# and the delete-one jackknife changes them in every replicate by a factor 8/7 that leaves
# its means equal to the full sample's up to rounding.
#
# The variance is survey's own: svrepdesign(type = "JK2", "JK1", "BRR" or "Fay" with
# rho = 0.5, mse = TRUE, so that the replicates spread about the full-sample estimate) and
# svyby of svymean. Every group is present in every replicate.
#
# Files, per method (jk2, jk1, brr, fay):
#   groups_<method>_means.txt  one row per group: mean of x, SE, and the number of
#                              replicates in which some record of the group has a weight
#                              other than its overall weight
#   groups_<method>_props.txt  one row per group and category (categories within groups):
#                              the proportion of the category in the group, SE
suppressPackageStartupMessages(library(survey))
set.seed(20270311)

strata <- 4
per_psu <- 5
hadamard <- matrix(c(1, 1, 1, 1,
                     1, -1, 1, -1,
                     1, 1, -1, -1,
                     1, -1, -1, 1), 4, 4, byrow = TRUE)
rows <- list()
for (s in 1:strata) {
  for (p in 1:2) {
    u <- rnorm(1, sd = 0.5)
    g <- sample(1:2, per_psu, replace = TRUE)
    if (s == 2) g[1:2] <- 3
    rows[[length(rows) + 1]] <- data.frame(
      stratum = s, psu = 10 * s + p, w = round(runif(per_psu, 0.5, 3), 3),
      x = round(10 + 2 * rnorm(per_psu) + u, 3), g = g, c = sample(1:3, per_psu, replace = TRUE))
  }
}
d <- do.call(rbind, rows)
d$unit <- match(d$psu, unique(d$psu))
units <- max(d$unit)
first <- d$psu %% 10 == 1
for (h in 1:strata) d[[paste0("jk2_", h)]] <- d$w * ifelse(d$stratum != h, 1, ifelse(first, 2, 0))
for (r in 1:units) d[[paste0("jk1_", r)]] <- ifelse(d$unit == r, 0, d$w * units / (units - 1))
sign <- function(r) hadamard[r, d$stratum] * ifelse(first, 1, -1)
for (r in 1:strata) d[[paste0("brr_", r)]] <- d$w * (1 + sign(r))
for (r in 1:strata) d[[paste0("fay_", r)]] <- d$w * (1 + 0.5 * sign(r))
d$unit <- NULL
header <- sprintf("# %s, survey %s", R.version.string, as.character(packageVersion("survey")))

out <- "testdata/procedures/replicated"
dir.create(out, recursive = TRUE, showWarnings = FALSE)
write_rows <- function(name, comment, m) {
  con <- file(file.path(out, name), "w")
  writeLines(c(header, paste("#", comment)), con)
  write.table(format(m, digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
  close(con)
}
write_rows("groups_sample.txt", paste(names(d), collapse = " "), as.matrix(d))

methods <- list(
  list(name = "jk2", type = "JK2", prefix = "jk2_"),
  list(name = "jk1", type = "JK1", prefix = "jk1_"),
  list(name = "brr", type = "BRR", prefix = "brr_"),
  list(name = "fay", type = "Fay", prefix = "fay_"))
d$cat <- factor(d$c, levels = 1:3)
for (m in methods) {
  repcols <- grep(paste0("^", m$prefix), names(d), value = TRUE)
  R <- length(repcols)
  des <- switch(m$type,
    Fay = svrepdesign(data = d, repweights = d[, repcols], weights = ~w, type = "Fay", rho = 0.5, mse = TRUE),
    JK1 = svrepdesign(data = d, repweights = d[, repcols], weights = ~w, type = "JK1", scale = (R - 1) / R,
                      mse = TRUE),
    svrepdesign(data = d, repweights = d[, repcols], weights = ~w, type = m$type, mse = TRUE))
  means <- svyby(~x, ~g, des, svymean)
  moved <- sapply(sort(unique(d$g)), function(gg) {
    sub <- d[d$g == gg, ]
    sum(sapply(repcols, function(col) any(sub[[col]] != sub$w)))
  })
  write_rows(paste0("groups_", m$name, "_means.txt"), "mean SE moved", cbind(coef(means), SE(means), moved))
  props <- svyby(~cat, ~g, des, svymean)
  # coef runs through the groups of each category in turn; SE has a row per group and a
  # column per category. Both go out categories within groups.
  p <- as.vector(t(matrix(coef(props), ncol = 3)))
  se <- as.vector(t(as.matrix(SE(props))))
  write_rows(paste0("groups_", m$name, "_props.txt"), "proportion SE", cbind(p, se))
}
