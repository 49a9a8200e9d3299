# Times R's svyquantile on the data of bench/PercentilesBench.cpp: the median of Y
# (qrule "hf4", the rule of the weighted quantiles, with its Woodruff interval) on 10^6
# records in 500 strata of 2 PSUs, weighted, with the design build; then, for the
# counters of the benchmark, the median's share standard error (svymean of I(y <= q))
# and the bounds at 0.5 -/+ z SE mapped back through hf4. Run by hand:
#   Rscript bench/percentiles_svyquantile.R
# Made with R 4.2.2 and survey 4.1.1 (each output file records the versions it was made with).
suppressPackageStartupMessages(library(survey))
n <- 1e6
i <- 0:(n - 1)
hash <- function(a, b) {
  s <- sin(i * a + b) * 43758.5453
  s - floor(s)
}
d <- data.frame(y = 100 * hash(12.9898, 0.5) + 20 * sin(0.37 * i))
d$g <- 1 + i %% 6
d$psu <- i %/% 1000 + 1
d$stratum <- (d$psu - 1) %/% 2 + 1
d$w <- 1 + (i %% 7) / 7
cat(R.version.string, ", survey", as.character(packageVersion("survey")), "\n")
t <- system.time({
  des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = d)
  q <- svyquantile(~y, des, 0.5, qrule = "hf4", ci = TRUE)
})
cat("median: design, quantile and interval", t[["elapsed"]], "s; median", coef(q), "\n")
m <- coef(q)[[1]]
s <- SE(svymean(~I(y <= m), des))[[1]]
z <- qnorm(0.975)
cat("share se", s, "bounds", survey:::qrule_hf4(d$y, d$w, 0.5 - z * s),
    survey:::qrule_hf4(d$y, d$w, 0.5 + z * s), "\n")
