# Times R's survey on the data of bench/FreqsBench.cpp: a crosstab of 6 row categories by
# 5 or 8 column categories on 10^6 records in 500 strata of 2 PSUs, weighted: the design
# build, the row proportions with their covariance (svyby of svymean of the column
# factor), and svytable's weighted cell totals (no variance). Run by hand:
#   Rscript bench/freqs_svyby.R
suppressPackageStartupMessages(library(survey))
options(survey.lonely.psu = "adjust", survey.adjust.domain.lonely = FALSE)
n <- 1e6
i <- 0:(n - 1)
mix <- (2654435761 * i) %/% 128
d <- data.frame(col5 = factor(mix %% 5), col8 = factor(mix %% 8), row = (i * 7) %% 6)
d$psu <- i %/% 1000 + 1
d$stratum <- (d$psu - 1) %/% 2 + 1
d$w <- 1 + (i %% 7) / 7
cat(R.version.string, ", survey", as.character(packageVersion("survey")), "\n")
des <- NULL
t0 <- system.time(des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = d))
cat("design build", t0[["elapsed"]], "s\n")
for (k in c(5, 8)) {
  f <- as.formula(paste0("~col", k))
  t1 <- system.time({
    est <- svyby(f, ~row, des, svymean, covmat = TRUE)
    V <- vcov(est)
  })
  t2 <- system.time(tab <- svytable(as.formula(paste0("~row + col", k)), des))
  cat(sprintf("6 x %d: svyby row proportions and covariance %.2f s (r0 %.10f se0 %.10f); svytable %.2f s\n",
              k, t1[["elapsed"]], coef(est)[1], sqrt(V[1, 1]), t2[["elapsed"]]))
}
