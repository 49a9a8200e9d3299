# Times R's svyglm on the data of bench/StatModelBench.cpp: a logit with 10 predictors
# and a constant on 10^6 records in 500 strata of 2 PSUs, weighted. Run by hand:
#   Rscript bench/statmodel_svyglm.R
suppressPackageStartupMessages(library(survey))
n <- 1e6
i <- 0:(n - 1)
d <- data.frame(row = i)
eta <- 0.2
for (j in 0:9) {
  x <- sin(0.37 * i * (j + 1) + j)
  d[[paste0("x", j + 1)]] <- x
  eta <- eta + (j - 4.5) / 10 * x
}
s <- sin(i * 12.9898 + 0.5) * 43758.5453
d$y <- as.numeric(s - floor(s) < plogis(eta))
d$psu <- i %/% 1000 + 1
d$stratum <- (d$psu - 1) %/% 2 + 1
d$w <- 1 + (i %% 7) / 7
cat(R.version.string, ", survey", as.character(packageVersion("survey")), "\n")
t_design <- system.time(des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = d))
f <- y ~ x1 + x2 + x3 + x4 + x5 + x6 + x7 + x8 + x9 + x10
t_fit <- system.time(fit <- svyglm(f, design = des, family = quasibinomial()))
cat("svydesign:", t_design[["elapsed"]], "s  svyglm (fit and variance):", t_fit[["elapsed"]], "s  iterations:", fit$iter, "\n")
print(coef(fit))
print(sqrt(diag(vcov(fit))))
