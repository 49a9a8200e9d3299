# Times R on the data of bench/OrdinalBench.cpp: survey's svyolr (method "probit") for
# the ordered probit with 4 categories and 8 predictors, and nnet's multinom (point
# estimates only; it has no design-based variance) for the multinomial logit with 4
# categories, each on n records in strata of 2 PSUs of 1,000 records, weighted, with its
# design build. Run by hand, with n as the argument (default 10^5; the C++ benchmark
# uses 10^6, and svyolr's BFGS with its Hessian by differences takes long there):
#   Rscript bench/ordinal_svyolr.R 100000
suppressPackageStartupMessages({
  library(survey)
  library(nnet)
})
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) > 0) as.numeric(args[1]) else 1e5
i <- 0:(n - 1)
hash <- function(a, b) {
  s <- sin(i * a + b) * 43758.5453
  u <- s - floor(s)
  ifelse(u > 0, u, 0.5)
}
d <- data.frame(row = i)
latent <- 0.2
eta <- matrix(rep(c(0, 0.3, 0.6, 0.9), each = n), n, 4)
for (j in 0:7) {
  x <- sin(0.37 * i * (j + 1) + j)
  d[[paste0("x", j + 1)]] <- x
  latent <- latent + (j - 3.5) / 8 * x
  for (k in 1:3) eta[, k + 1] <- eta[, k + 1] + (((j + k) %% 5) - 2) / 8 * x
}
latent <- latent + qnorm(hash(12.9898, 0.5))
d$o <- factor((latent > -0.5) + (latent > 0.3) + (latent > 1.0))
cum <- t(apply(exp(eta), 1, cumsum))
u <- hash(78.233, 1.5) * cum[, 4]
d$m <- factor(rowSums(u >= cum[, 1:3, drop = FALSE]))
d$psu <- i %/% 1000 + 1
d$stratum <- (d$psu - 1) %/% 2 + 1
d$w <- 1 + (i %% 7) / 7
cat(R.version.string, ", survey", as.character(packageVersion("survey")), ", nnet",
    as.character(packageVersion("nnet")), "; n =", n, "\n")
f <- ~ x1 + x2 + x3 + x4 + x5 + x6 + x7 + x8
t <- system.time({
  des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = d)
  fit <- svyolr(update(f, o ~ .), design = des, method = "probit")
  V <- vcov(fit)
})
cat("svyolr probit: design, fit and variance", t[["elapsed"]], "s; b1", coef(fit)[1], "se1", sqrt(V[1, 1]), "\n")
t <- system.time({
  mfit <- multinom(update(f, m ~ .), data = d, weights = w, trace = FALSE, maxit = 1000)
})
cat("multinom: fit", t[["elapsed"]], "s; b1 (category 1, x1)", coef(mfit)[1, 2], "\n")
