# Times R on the data of bench/PvBench.cpp: 10^6 records with 5 plausible values in 500
# strata of 2 PSUs, weighted. Means: svyby(svymean) of each plausible value by a group of
# 6 categories; regression: svyglm of each plausible value on 8 predictors. Each is
# combined as the procedures combine: the mean of the M estimates, and the first
# plausible value's sampling variance plus (1 + 1/M) times the between variance.
# Timed: the design build and the M analyses with their combination. Run by hand:
#   Rscript bench/pv_survey.R
suppressPackageStartupMessages(library(survey))
n <- 1e6
M <- 5
i <- 0:(n - 1)
d <- data.frame(group = (i * 7) %% 6)
linear <- 0.5 * d$group
for (j in 0:7) {
  x <- sin(0.37 * i * (j + 1) + j)
  d[[paste0("x", j + 1)]] <- x
  linear <- linear + 0.1 * (j + 1) * x
}
for (v in 0:(M - 1)) d[[paste0("p", v + 1)]] <- linear + 0.3 * sin(1.3 * i + v)
d$psu <- i %/% 1000 + 1
d$stratum <- (d$psu - 1) %/% 2 + 1
d$w <- 1 + (i %% 7) / 7
cat(R.version.string, ", survey", as.character(packageVersion("survey")), "\n")
combine <- function(q, u1) {
  qbar <- rowMeans(q)
  dev <- q - qbar
  list(qbar = qbar, v = u1 + (1 + 1 / M) * dev %*% t(dev) / (M - 1))
}
t <- system.time({
  des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = d)
  q <- NULL
  for (v in 1:M) {
    est <- svyby(as.formula(paste0("~p", v)), ~group, des, svymean, covmat = TRUE)
    q <- cbind(q, coef(est))
    if (v == 1) u1 <- vcov(est)
  }
  means <- combine(q, u1)
})
cat("PV means: design, 5 x svyby and combination", t[["elapsed"]], "s; m0", means$qbar[1], "se0",
    sqrt(means$v[1, 1]), "\n")
t <- system.time({
  des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = d)
  q <- NULL
  for (v in 1:M) {
    fit <- svyglm(as.formula(paste0("p", v, " ~ x1 + x2 + x3 + x4 + x5 + x6 + x7 + x8")), des)
    q <- cbind(q, coef(fit))
    if (v == 1) u1 <- vcov(fit)
  }
  reg <- combine(q, u1)
})
cat("PV regression: design, 5 x svyglm and combination", t[["elapsed"]], "s; b1", reg$qbar[2], "se1",
    sqrt(reg$v[2, 2]), "\n")
