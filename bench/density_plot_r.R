# Times R on the data of bench/DensityPlotBench.cpp: 10^6 records with 5 plausible values
# and a group of 6 categories, weighted. What the plot estimates: per group, the share of
# its weight in each of 100 equal bins between the smallest and largest value (each
# plausible value a fifth of the record's weight), then the weighted quartiles of the
# pooled bins. As a second reference, R's weighted kernel density (density() with
# weights, 100 points) of each group's plausible values. Run by hand:
#   Rscript bench/density_plot_r.R
suppressPackageStartupMessages(library(survey))
n <- 1e6
M <- 5
i <- 0:(n - 1)
group <- (i * 7) %% 6
linear <- 0.5 * group
for (j in 0:7) linear <- linear + 0.1 * (j + 1) * sin(0.37 * i * (j + 1) + j)
pv <- sapply(0:(M - 1), function(v) linear + 0.3 * sin(1.3 * i + v))
w <- 1 + (i %% 7) / 7
cat(R.version.string, ", survey", as.character(packageVersion("survey")), "\n")
npts <- 100
t <- system.time({
  lo <- min(pv); range <- max(pv) - lo
  bins <- pmin(pmax(floor((pv - lo) * npts / range), 0), npts - 1)
  d <- matrix(0, 6, npts)
  for (v in 1:M) d <- d + as.matrix(xtabs(rep(w / M) ~ factor(group, 0:5) + factor(bins[, v], 0:(npts - 1))))
  d <- d / as.vector(tapply(w, group, sum))
  pooled <- colSums(d)
  points <- lo + (0:(npts - 1)) * range / (npts - 1)
  q <- sapply(c(0.25, 0.5, 0.75), function(p) survey:::qrule_hf4(points, pooled, p))
})
cat("binned densities and quartiles:", t[["elapsed"]], "s; median", q[2], "; density(0, 50)", d[1, 51], "\n")
t <- system.time({
  k <- lapply(0:5, function(g) {
    x <- as.vector(pv[group == g, ])
    ww <- rep(w[group == g], M)
    density(x, weights = ww / sum(ww), n = npts)
  })
})
cat("density() with weights, 6 groups:", t[["elapsed"]], "s\n")
