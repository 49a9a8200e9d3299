# Regenerates testdata/procedures/freqs/: a small stratified, clustered, weighted sample
# (sample.txt) and the weighted cell totals, row proportions, their covariances and the
# design effects of crosstabs on it, from R's survey package.
#   Rscript tests/reference/freqs_reference.R   (from the repository root)
# Made with R 4.2.2 Patched (2022-11-10 r83330) and survey 4.1.1 (each stored file's
# first line names the versions that wrote it).
#
# The sample: stratum 5 has a single PSU; the cell (a = 3, r = 3) is empty (no record),
# so its total, proportion and their variances are 0.
#
# A lone PSU: survey's rules for it differ from the procedure's, so the references are
# computed with survey.lonely.psu = "certainty" (the lone stratum adds nothing) and the
# lone stratum's term is worked here by hand: its PSU's cell totals z_h centred at its
# weight share of the grand totals, v = (W_h / W) t, add (z_h - v)(z_h - v)' to the
# covariance of the totals, and G (z_h - v)(z_h - v)' G' to that of the row proportions
# (a proportion's linearised score is G applied to the cell scores:
# G(m, m') = ([m = m'] - R_m) / T_r for m' in m's row r, 0 elsewhere).
#
# Cells m = c + r NC: column categories c (values of the column variable, ascending)
# vary fastest, then row categories r (ascending); one row category with no row variable.
# Files per case:
#   <case>_cells.txt   P rows: total, SE of the total, row proportion, its SE, deff of
#                      the proportion (survey's deff = "replace", the design variance
#                      including the lone-stratum term), row weighted N, row record count
#   <case>_vtot.txt    P x P covariance of the totals (svytotal of the cell indicators)
#   <case>_vprop.txt   P x P covariance of the row proportions (svyby svymean covmat)
#   <case>_df.txt      pairs of row categories i <= j: i, j, their degrees of freedom
#                      (PSUs less strata with 2+ PSUs, per row category; the pair:
#                      df_i + df_j - min(df_i, df_j, PSUs the two share))
# Cases: "ar" (column a by row r, strata and PSUs), "a" (column a, no row variable),
# "ar_strata" (column a by row r, strata without a cluster variable: each record is its
# own PSU, no lone stratum).
suppressPackageStartupMessages(library(survey))
options(survey.lonely.psu = "certainty", survey.adjust.domain.lonely = FALSE)
set.seed(20261218)

psus_per_stratum <- c(2, 3, 2, 3, 1)
rows <- list()
for (s in seq_along(psus_per_stratum)) {
  for (p in seq_len(psus_per_stratum[s])) {
    m <- 5 + ((3 * s + p) %% 4)
    rows[[length(rows) + 1]] <- data.frame(
      stratum = s, psu = 10 * s + p, w = round(runif(m, 0.5, 3), 3),
      a = sample(1:3, m, replace = TRUE, prob = c(0.5, 0.3, 0.2)),
      b = sample(0:1, m, replace = TRUE),
      r = sample(1:3, m, replace = TRUE))
  }
}
d <- do.call(rbind, rows)
# The empty cell.
d$a[d$r == 3 & d$a == 3] <- 1
header <- sprintf("# %s, survey %s", R.version.string, as.character(packageVersion("survey")))

out <- "testdata/procedures/freqs"
dir.create(out, recursive = TRUE, showWarnings = FALSE)
con <- file(file.path(out, "sample.txt"), "w")
writeLines(c(header, "# stratum psu w a b r"), con)
write.table(d, con, row.names = FALSE, col.names = FALSE, quote = FALSE)
close(con)

write_matrix <- function(name, comment, m) {
  con <- file(file.path(out, name), "w")
  writeLines(c(header, paste("#", comment)), con)
  write.table(format(as.matrix(m), digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
  close(con)
}

run_case <- function(name, rowvar, clusters) {
  d$row <- if (is.null(rowvar)) 1 else d[[rowvar]]
  cols <- sort(unique(d$a))
  rws <- sort(unique(d$row))
  nc <- length(cols)
  nr <- length(rws)
  P <- nc * nr
  for (m in seq_len(P)) {
    c <- (m - 1) %% nc
    r <- (m - 1) %/% nc
    d[[paste0("cell", m)]] <- as.numeric(d$a == cols[c + 1] & d$row == rws[r + 1])
  }
  for (k in seq_len(nc)) d[[paste0("col", k)]] <- as.numeric(d$a == cols[k])
  des <- if (clusters) {
    svydesign(ids = ~psu, strata = ~stratum, weights = ~w, data = d, nest = TRUE)
  } else {
    svydesign(ids = ~1, strata = ~stratum, weights = ~w, data = d)
  }
  cells <- paste0("cell", seq_len(P))
  tot <- svytotal(make.formula(cells), des)
  t <- as.vector(coef(tot))
  V <- as.matrix(vcov(tot))

  # The lone-PSU term, by hand.
  L <- matrix(0, P, P)
  if (clusters) {
    W <- sum(d$w)
    for (s in unique(d$stratum)) {
      sel <- d$stratum == s
      if (length(unique(d$psu[sel])) != 1) next
      z <- colSums(d$w[sel] * as.matrix(d[sel, cells]))
      v <- sum(d$w[sel]) / W * t
      L <- L + tcrossprod(z - v)
    }
  }
  V <- V + L

  # Row proportions: svyby of the column indicators' means by row.
  est <- svyby(make.formula(paste0("col", seq_len(nc))), ~row, des, svymean, covmat = TRUE, deff = "replace")
  # coef names "<row>:col<k>"; m = c + r NC.
  labels <- rownames(est)
  ord <- order(est$row)
  pick <- match(unlist(lapply(ord, function(i) paste0(labels[i], ":col", seq_len(nc)))), names(coef(est)))
  R <- as.vector(coef(est)[pick])
  C0 <- as.matrix(vcov(est))[pick, pick]
  de0 <- as.vector(t(as.matrix(as.data.frame(est)[ord, paste0("DEff.col", seq_len(nc))])))
  Trow <- sapply(seq_len(nr), function(r) sum(t[(r - 1) * nc + seq_len(nc)]))
  G <- matrix(0, P, P)
  for (m in seq_len(P)) {
    r <- (m - 1) %/% nc
    for (k in seq_len(nc)) {
      mp <- r * nc + k
      G[m, mp] <- ((m == mp) - R[m]) / Trow[r + 1]
    }
  }
  C <- C0 + G %*% L %*% t(G)
  # deff = design variance / the with-replacement SRS variance that survey divides by.
  vsrs <- diag(C0) / de0
  de <- diag(C) / vsrs
  nrec <- sapply(seq_len(nr), function(r) sum(d$row == rws[r]))
  cellsOut <- cbind(t, sqrt(diag(V)), R, sqrt(pmax(diag(C), 0)), de, rep(Trow, each = nc), rep(nrec, each = nc))
  write_matrix(paste0(name, "_cells.txt"), "total SE proportion SE deff rowWeightedN rowRecords", cellsOut)
  write_matrix(paste0(name, "_vtot.txt"), "covariance of the cell totals", V)
  write_matrix(paste0(name, "_vprop.txt"), "covariance of the row proportions", C)

  if (clusters) {
    info <- lapply(seq_len(nr), function(r) {
      keys <- unique(d[d$row == rws[r], c("stratum", "psu")])
      per <- table(keys$stratum)
      list(df = nrow(keys) - sum(per >= 2), keys = paste(keys$stratum, keys$psu))
    })
    pairs <- NULL
    for (i in seq_len(nr)) for (j in i:nr) {
      shared <- length(intersect(info[[i]]$keys, info[[j]]$keys))
      df <- if (i == j) info[[i]]$df else info[[i]]$df + info[[j]]$df - min(info[[i]]$df, info[[j]]$df, shared)
      pairs <- rbind(pairs, c(i - 1, j - 1, df))
    }
    write_matrix(paste0(name, "_df.txt"), "row i, row j, pair degrees of freedom", pairs)
  }
}

run_case("ar", "r", TRUE)
run_case("a", NULL, TRUE)
run_case("ar_strata", "r", FALSE)
