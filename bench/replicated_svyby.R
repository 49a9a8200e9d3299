# Times R's survey package on the data of bench/ReplicatedBench.cpp: on a svrepdesign of
# paired-jackknife replicate weights (scale 1, rscales 1, mse = TRUE) with the overall
# weight, the mean of one variable by a group variable of 6 categories (svyby) and the
# regression of Y on X1 .. X8 (svyglm). Run by hand:
#   Rscript bench/replicated_svyby.R [records] [replicates]     (default 1e6 and 80)
# The design: PSUs of 1,000 consecutive records, two to a stratum, weight
# 1 + (i mod 7) / 7; replicate k of R doubles the first PSU and zeroes the second in every
# stratum s with (s - 1) mod R = k. The replicate weights are rounded to floats as the
# benchmark stores them.
suppressPackageStartupMessages(library(survey))
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1) as.numeric(args[1]) else 1e6
R <- if (length(args) >= 2) as.integer(args[2]) else 80L
i <- 0:(n - 1)
to_float <- function(x) readBin(writeBin(x, raw(), size = 4), "numeric", size = 4, n = length(x))
d <- data.frame(group = (i * 7) %% 6)
d$x <- sin(0.37 * i) + d$group
d$w <- 1 + (i %% 7) / 7
psu <- i %/% 1000
stratum <- psu %/% 2
first <- psu %% 2 == 0
y <- 0.3 * sin(1.3 * i)
for (j in 0:7) {
  xj <- sin(0.37 * i * (j + 1) + j)
  d[[paste0("X", j + 1)]] <- xj
  y <- y + 0.5 * (j + 1) * xj
}
d$Y <- y
reps <- matrix(0, n, R)
for (k in 0:(R - 1)) {
  f <- ifelse(stratum %% R == k, ifelse(first, 2, 0), 1)
  reps[, k + 1] <- to_float(f * d$w)
}
cat(R.version.string, ", survey", as.character(packageVersion("survey")), ";", n, "records,", R, "replicates\n")
t0 <- system.time(des <- svrepdesign(data = d, repweights = reps, weights = ~w, type = "other", scale = 1,
                                      rscales = 1, mse = TRUE))
cat("svrepdesign", t0[["elapsed"]], "s\n")
t1 <- system.time(est <- svyby(~x, ~group, des, svymean, covmat = TRUE))
cat("svyby mean by group", t1[["elapsed"]], "s; m0", coef(est)[1], "se0", sqrt(vcov(est)[1, 1]), "\n")
t2 <- system.time(fit <- svyglm(Y ~ X1 + X2 + X3 + X4 + X5 + X6 + X7 + X8, design = des))
cat("svyglm regression", t2[["elapsed"]], "s; b1", coef(fit)[2], "se1", sqrt(vcov(fit)[2, 2]), "\n")
