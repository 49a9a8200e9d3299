# Times R's svyglm on the data of bench/RegressionBench.cpp: a regression and a logit
# with 8 predictors and a constant on 10^6 records in 500 strata of 2 PSUs, weighted,
# each with its design build. Run by hand:
#   Rscript bench/regression_svyglm.R
suppressPackageStartupMessages(library(survey))
n <- 1e6
i <- 0:(n - 1)
hash <- function(a, b) {
  s <- sin(i * a + b) * 43758.5453
  s - floor(s)
}
d <- data.frame(row = i)
eta <- 0.2
mean <- 0.5
for (j in 0:7) {
  x <- sin(0.37 * i * (j + 1) + j)
  d[[paste0("x", j + 1)]] <- x
  eta <- eta + (j - 3.5) / 8 * x
  mean <- mean + (j - 3.5) / 8 * x
}
d$y <- mean + hash(12.9898, 0.5) - 0.5
d$b <- as.numeric(hash(78.233, 1.5) < plogis(eta))
d$psu <- i %/% 1000 + 1
d$stratum <- (d$psu - 1) %/% 2 + 1
d$w <- 1 + (i %% 7) / 7
cat(R.version.string, ", survey", as.character(packageVersion("survey")), "\n")
f <- ~ x1 + x2 + x3 + x4 + x5 + x6 + x7 + x8
for (model in c("regression", "logit")) {
  t <- system.time({
    des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = d)
    fit <- if (model == "regression") {
      svyglm(update(f, y ~ .), design = des, family = gaussian())
    } else {
      svyglm(update(f, b ~ .), design = des, family = quasibinomial())
    }
    V <- vcov(fit)
  })
  cat(model, ": design, fit and variance", t[["elapsed"]], "s; b1", coef(fit)[2], "se1", sqrt(V[2, 2]), "\n")
}
