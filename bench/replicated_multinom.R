# Times R on the data of BM_ReplicatedMultinomialLogit (bench/ReplicatedBench.cpp): on a
# svrepdesign of paired-jackknife replicate weights (scale 1, rscales 1, mse = TRUE) with
# the overall weight, withReplicates over nnet::multinom fits of a four-category outcome
# on X1 .. X3 (one fit per replicate and one on the overall weight). Run by hand:
#   Rscript bench/replicated_multinom.R [records] [replicates]     (default 1e5 and 80)
# The design: PSUs of 500 consecutive records, two to a stratum, weight 1 + (i mod 7) / 7;
# replicate k doubles the first PSU and zeroes the second in every stratum s with
# s mod R = k (stored as floats, as the benchmark stores them). The outcome: u =
# ((i 2654435761) mod 2^32) / 2^32 falls into category 1 .. 4 by the cumulative
# probabilities of the multinomial logit below.
suppressPackageStartupMessages({
  library(survey)
  library(nnet)
})
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1) as.numeric(args[1]) else 1e5
R <- if (length(args) >= 2) as.integer(args[2]) else 80L
i <- 0:(n - 1)
to_float <- function(x) readBin(writeBin(x, raw(), size = 4), "numeric", size = 4, n = length(x))
d <- data.frame(w = 1 + (i %% 7) / 7)
for (j in 0:2) d[[paste0("X", j + 1)]] <- sin(0.37 * i * (j + 1) + j)
B <- rbind(c(0.3, 0.8, -0.5, 0.2), c(-0.2, -0.6, 0.4, 0.7), c(0.1, 0.5, 0.9, -0.4))
X <- cbind(1, d$X1, d$X2, d$X3)
E <- cbind(1, exp(X %*% t(B)))
P <- E / rowSums(E)
u <- ((i * 2654435761) %% 4294967296) / 4294967296
cum <- t(apply(P, 1, cumsum))
d$M <- factor(1 + rowSums(u >= cum[, 1:3]))
psu <- i %/% 500
stratum <- psu %/% 2
first <- psu %% 2 == 0
reps <- matrix(0, n, R)
for (k in 0:(R - 1)) reps[, k + 1] <- to_float(ifelse(stratum %% R == k, ifelse(first, 2, 0), 1) * d$w)
cat(R.version.string, ", survey", as.character(packageVersion("survey")), ", nnet",
    as.character(packageVersion("nnet")), ";", n, "records,", R, "replicates; categories", table(d$M), "\n")
des <- svrepdesign(data = d, repweights = reps, weights = ~w, type = "other", scale = 1, rscales = 1, mse = TRUE)
# (multinom looks its weights up in the data first: the replicate's go into a column of
# their own, or the fits would all take the overall weight w)
t1 <- system.time(est <- withReplicates(des, function(w, data) {
  data$.replicate <- w
  as.vector(t(coef(multinom(M ~ X1 + X2 + X3, data = data, weights = .replicate, trace = FALSE, maxit = 1000))))
}))
cat("withReplicates over multinom", t1[["elapsed"]], "s elapsed,", t1[["user.self"]], "s CPU; b1", est[2], "se1",
    sqrt(attr(est, "var")[2, 2]), "\n")
