# Regenerates testdata/procedures/density-plots/: the densities, levels and boxplot
# quartiles of the section density plots, worked here from their definitions.
#   Rscript tests/reference/density_plots_reference.R   (from the repository root)
# Written with R 4.2.2, survey 4.1.1 and numDeriv 2016.8.1.1 (each output file's first
# line records the versions that wrote it).
#
# The plots estimate a distribution on a grid of n points x_i = min + i range / (n - 1)
# for every group g of the classification, as density(g, i) = share of the group's weight
# at point i (each row sums to 1):
#   plausible values / a variable:  each of a record's M values v puts w / M into bin
#       floor((v - min) n / range), held to 0 .. n - 1, min and range those of all the
#       valid records' values;
#   a normal posterior N(m, s^2):   w p_i / sum p, p_i = dnorm(x_i, m, s);
#   an MML posterior:               w p_i / sum p, p_i = dnorm(x_i, mu_g, sigma_g) times
#       the likelihood of the record's item responses at x_i.
# The boxplot's quartiles are the weighted quantiles (survey:::qrule_hf4, the rule of
# CWeightedQuantiles) of the point values weighted by sum_g density(g, i).
suppressPackageStartupMessages(library(survey))
suppressPackageStartupMessages(library(numDeriv))
out_dir <- "testdata/procedures/density-plots"
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
header <- sprintf("# %s, survey %s, numDeriv %s", R.version.string, packageVersion("survey"),
                  packageVersion("numDeriv"))
fmt <- function(x) paste(sprintf("%.17g", x), collapse = " ")

write_plot <- function(name, what, line1, density, points) {
  pooled <- colSums(density)
  q <- sapply(c(0.25, 0.5, 0.75), function(p) survey:::qrule_hf4(points, pooled, p))
  con <- file(file.path(out_dir, name), "w")
  writeLines(c(header, paste("#", what), "# line 1: as said; line 2: the quartiles; then one row of density per group"), con)
  writeLines(c(fmt(line1), fmt(q)), con)
  for (g in seq_len(nrow(density))) writeLines(fmt(density[g, ]), con)
  close(con)
}

# --- plausible values and an ordinary variable (the plausible-value sample) ------------
pv <- read.table("testdata/procedures/pv/sample.txt", comment.char = "#")
names(pv) <- c("stratum", "psu", "w", "x1", "x2", "g", "h", paste0("pv", 1:5))
binned <- function(values, groups, w, n) {
  lo <- min(values); hi <- max(values); range <- hi - lo
  levels <- sort(unique(groups))
  d <- matrix(0, length(levels), n)
  m <- ncol(values)
  for (r in seq_len(nrow(values))) {
    g <- match(groups[r], levels)
    for (j in 1:m) {
      b <- min(max(floor((values[r, j] - lo) * n / range), 0), n - 1)
      d[g, b + 1] <- d[g, b + 1] + w[r] / m
    }
  }
  for (g in seq_along(levels)) d[g, ] <- d[g, ] / sum(w[groups == levels[g]])
  list(d = d, lo = lo, range = range, points = lo + (0:(n - 1)) * range / (n - 1))
}
n <- 20
b <- binned(as.matrix(pv[, paste0("pv", 1:5)]), pv$g, pv$w, n)
write_plot("pv_by_g.txt", "five plausible values by G, weighted, 20 points; line 1: minimum, range",
           c(b$lo, b$range), b$d, b$points)
b <- binned(as.matrix(pv[, "x1", drop = FALSE]), pv$h, pv$w, n)
write_plot("x1_by_h.txt", "the variable X1 by H, weighted, 20 points; line 1: minimum, range",
           c(b$lo, b$range), b$d, b$points)

# --- normal posteriors -----------------------------------------------------------------
set.seed(20261217)
records <- data.frame(g = sample(0:2, 40, replace = TRUE), w = round(runif(40, 0.5, 3), 3),
                      m = round(rnorm(40, 0, 1.2), 4), v = round(runif(40, 0.05, 0.6), 4))
records$m[1] <- 3.6          # mostly beyond the grid's upper end
records$v[2] <- 0.0004       # narrower than the grid's spacing
grid <- seq(-3, 3, length.out = 25)
d <- matrix(0, 3, length(grid))
for (r in seq_len(nrow(records))) {
  p <- dnorm(grid, records$m[r], sqrt(records$v[r]))
  d[records$g[r] + 1, ] <- d[records$g[r] + 1, ] + records$w[r] * p / sum(p)
}
for (g in 0:2) d[g + 1, ] <- d[g + 1, ] / sum(records$w[records$g == g])
con <- file(file.path(out_dir, "normal_records.txt"), "w")
writeLines(c(header, "# group weight posterior-mean posterior-variance, one record a line"), con)
for (r in seq_len(nrow(records))) writeLines(fmt(unlist(records[r, ])), con)
close(con)
write_plot("normal_density.txt", "normal posteriors on 25 points from -3 to 3; line 1: minimum, range",
           c(-3, 6), d, grid)

# --- MML posteriors of the subtest "Left" of the composite fixture by GRP --------------
# The items are 3PL with D = 1, a = 1, c = 0 and difficulties that are multiples of 1/16,
# and the grid runs from -4 in steps of 0.25: every number the program keeps in single
# precision is exact, so the posteriors agree to rounding.
lines <- readLines("testdata/procedures/mml-correlation/small.dat")
grp <- as.integer(substr(lines, 21, 21))
left <- sapply(22:31, function(col) as.integer(substr(lines, col, col)))
b_left <- c(-1.5, -1.1875, -0.8125, -0.5, -0.1875, 0.1875, 0.5, 0.8125, 1.1875, 1.5)
Q <- 33
grid <- -4 + 0.25 * (0:(Q - 1))
delta <- 0.25
P <- matrix(1, length(lines), Q)
for (j in seq_along(b_left)) {
  p1 <- 1 / (1 + exp(-(grid - b_left[j])))
  for (i in seq_along(lines)) P[i, ] <- P[i, ] * if (left[i, j] == 1) p1 else 1 - p1
}
cells <- grp + 1
k <- 2
negLogL <- function(par) {
  mu <- par[cells]; s <- par[k + cells]
  if (any(par[(k + 1):(2 * k)] <= 0)) return(Inf)
  e <- exp(-outer(-mu, grid, "+")^2 / (2 * s^2)) * P
  -sum(log(delta / (s * sqrt(2 * pi)) * rowSums(e)))
}
gr <- function(par) numDeriv::grad(negLogL, par)
opt <- optim(c(0, 0, 1, 1), negLogL, gr, method = "BFGS", control = list(reltol = 1e-14, maxit = 10000))
par <- opt$par
for (it in 1:6) par <- par - solve(numDeriv::hessian(negLogL, par), gr(par))
cat("MML |gradient| =", max(abs(gr(par))), "\n")
scale <- 10; location <- 100
d <- matrix(0, k, Q)
for (i in seq_along(lines)) {
  c <- cells[i]
  p <- dnorm(grid, par[c], par[k + c]) * P[i, ]
  d[c, ] <- d[c, ] + p / sum(p)
}
for (c in 1:k) d[c, ] <- d[c, ] / sum(cells == c)
write_plot("mml_left_by_grp.txt",
           "MML posteriors of Left by GRP, 33 points from -4 to 4, scale 10, location 100; line 1: mu_0 mu_1 sigma_0 sigma_1",
           par, d, grid * scale + location)
