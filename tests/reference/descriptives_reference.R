# Regenerates testdata/procedures/descriptives/: a small stratified, clustered, weighted
# sample (sample.txt) and the robust descriptive statistics on it from R's survey
# package, against which the C++ tests compare.
#   Rscript tests/reference/descriptives_reference.R   (from the repository root)
# Made with R 4.2.2 Patched (2022-11-10 r83330) and survey 4.1.1 (each stored file's
# first line names the versions that wrote it).
#
# The sample: stratum 5 has a single PSU (centred by survey's "adjust" rule); group
# G = 3 occurs in one PSU of strata 1 and 2 only (a domain absent from most strata and
# alone in its strata: survey.adjust.domain.lonely = FALSE keeps the other PSUs' zeros);
# group G = 4 holds two records of weight 0 only (an empty group, which survey drops and the procedure never forms, since a
# record of weight 0 is not a valid record); H splits the records in two. One more
# record has weight 0: counts, extremes and degrees of freedom below leave such records
# out, as the procedure's valid records do (their PSUs keep other records, so survey's
# PSU counts are the same either way).
#
# Files (parameter p = g K + j: groups in ascending order of their values, first group
# variable first, then the analysis variables X, Y in that order):
#   <case>_mean.txt   p rows: mean, SE, weighted N, unweighted n, SD, minimum, maximum,
#                     deff ("replace")
#   <case>_vcov.txt   P x P covariance of the means (svyby covmat = TRUE)
#   <case>_corr.txt   one row per group: the correlation of X and Y (svyvar -> cov2cor)
#   <case>_df.txt     one row per pair of groups i <= j: i, j, the pair's degrees of
#                     freedom (PSUs less strata with 2+ PSUs, per group; the pair:
#                     df_i + df_j - min(df_i, df_j, PSUs the two share))
# Cases: "g" (groups by G), "gh" (by G and H), "all" (no group variable).
suppressPackageStartupMessages(library(survey))
options(survey.lonely.psu = "adjust", survey.adjust.domain.lonely = FALSE)
set.seed(20261217)

psus_per_stratum <- c(2, 3, 2, 3, 1)
rows <- list()
for (s in seq_along(psus_per_stratum)) {
  for (p in seq_len(psus_per_stratum[s])) {
    m <- 4 + ((3 * s + p) %% 4)
    u <- rnorm(1, sd = 0.5)
    x <- round(10 + 2 * rnorm(m) + u, 3)
    y <- round(0.6 * x + rnorm(m) - u, 3)
    g <- sample(1:2, m, replace = TRUE)
    if (s <= 2 && p == 1) g[1:2] <- 3
    rows[[length(rows) + 1]] <- data.frame(
      stratum = s, psu = 10 * s + p, w = round(runif(m, 0.5, 3), 3), x = x, y = y, g = g,
      h = sample(0:1, m, replace = TRUE))
  }
}
d <- do.call(rbind, rows)
d$w[7] <- 0
# Group 4 holds only records of weight 0: an empty group.
d$g[d$stratum == 3][1:2] <- 4
d$w[d$g == 4] <- 0
header <- sprintf("# %s, survey %s", R.version.string, as.character(packageVersion("survey")))

out <- "testdata/procedures/descriptives"
dir.create(out, recursive = TRUE, showWarnings = FALSE)
con <- file(file.path(out, "sample.txt"), "w")
writeLines(c(header, "# stratum psu w x y g h"), con)
write.table(d, con, row.names = FALSE, col.names = FALSE, quote = FALSE)
close(con)

write_matrix <- function(name, comment, m) {
  con <- file(file.path(out, name), "w")
  writeLines(c(header, paste("#", comment)), con)
  write.table(format(as.matrix(m), digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
  close(con)
}

des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, data = d, nest = TRUE)

group_df <- function(idx) {
  # PSUs of the group less its strata with two or more of its PSUs.
  keys <- unique(d[idx, c("stratum", "psu")])
  per <- table(keys$stratum)
  list(df = nrow(keys) - sum(per >= 2), keys = paste(keys$stratum, keys$psu))
}

run_case <- function(name, by) {
  if (is.null(by)) {
    est <- svymean(~x + y, des, deff = "replace")
    b <- coef(est)
    v <- vcov(est)
    de <- deff(est)
    groups <- list(rep(TRUE, nrow(d)))
  } else {
    est <- svyby(~x + y, by, des, svymean, covmat = TRUE, deff = "replace")
    # svyby orders groups with the last by variable most significant; the procedure
    # orders with the first most significant.
    keys <- est[, all.vars(by), drop = FALSE]
    ord <- do.call(order, unname(as.list(keys)))
    ng <- nrow(keys)
    # coef names are "<group>:<variable>"; build p = g K + j explicitly.
    labels <- rownames(est)
    full <- coef(est)
    pick <- match(unlist(lapply(ord, function(i) paste0(labels[i], ":", c("x", "y")))), names(full))
    b <- full[pick]
    v <- vcov(est)[pick, pick]
    de <- as.vector(t(as.matrix(as.data.frame(est)[ord, c("DEff.x", "DEff.y")])))
    groups <- lapply(ord, function(i) {
      sel <- rep(TRUE, nrow(d))
      for (vn in all.vars(by)) sel <- sel & d[[vn]] == keys[i, vn]
      sel
    })
  }
  stats <- NULL
  corr <- NULL
  gdf <- list()
  for (gi in seq_along(groups)) {
    # The procedure's valid records: a record of weight 0 is not one.
    sel <- groups[[gi]] & d$w > 0
    sub <- d[sel, ]
    W <- sum(sub$w)
    for (vn in c("x", "y")) {
      m <- sum(sub$w * sub[[vn]]) / W
      sd <- sqrt(sum(sub$w * (sub[[vn]] - m)^2) / W)
      stats <- rbind(stats, c(W, nrow(sub), sd, min(sub[[vn]]), max(sub[[vn]])))
    }
    vv <- svyvar(~x + y, subset(des, sel))
    corr <- rbind(corr, cov2cor(as.matrix(vv))[1, 2])
    gdf[[gi]] <- group_df(which(sel))
  }
  means <- cbind(b, sqrt(diag(v)), stats, de)
  write_matrix(paste0(name, "_mean.txt"), "mean SE weightedN n SD minimum maximum deff", means)
  write_matrix(paste0(name, "_vcov.txt"), "covariance of the means", v)
  write_matrix(paste0(name, "_corr.txt"), "correlation of x and y per group", corr)
  pairs <- NULL
  for (i in seq_along(gdf)) for (j in i:length(gdf)) {
    shared <- length(intersect(gdf[[i]]$keys, gdf[[j]]$keys))
    df <- if (i == j) gdf[[i]]$df else gdf[[i]]$df + gdf[[j]]$df - min(gdf[[i]]$df, gdf[[j]]$df, shared)
    pairs <- rbind(pairs, c(i - 1, j - 1, df))
  }
  write_matrix(paste0(name, "_df.txt"), "group i, group j, pair degrees of freedom", pairs)
}

run_case("g", ~g)
run_case("gh", ~g + h)
run_case("all", NULL)
