# Regenerates testdata/reference/mml/synthetic_normal.txt: the fit of the MML latent
# regression when each record's point likelihoods are a normal density of an observed
# score, p_q = dnorm(z; t_q, s), on the design sample of testdata/statmodel/design.txt
# (strata 1 to 5; stratum 6, a single PSU, left out), regressing the latent θ on x1 and
# x2 with weight w.
#   Rscript tests/reference/mml_reference.R   (from the repository root)
#
# On a fine, wide grid the gradient of the MML log-likelihood (Φ held constant) vanishes
# at the closed form (see the derivation in estimation/run/tests/MmlKernelTest.cpp):
#   β  = the weighted least-squares fit of z on (1, x1, x2),
#   σ² = Σ w r² / Σ w - s²,  τ² = σ² + s²,
# and each record's score is u = (x r / τ², (σ/τ²)(r²/τ² - 1)). The Taylor-series
# variance is V = H⁻¹ M H⁻¹ with H = Σ w u u' (the outer-product information the MML
# procedures climb with) and M the design variance of the total Σ w u, from svytotal.
suppressPackageStartupMessages(library(survey))
d <- read.table("testdata/statmodel/design.txt", header = FALSE,
                col.names = c("stratum", "psu", "w", "x1", "x2", "y", "z"), comment.char = "#")
d <- d[d$stratum != 6, ]
s <- 0.3
fit <- lm(z ~ x1 + x2, data = d, weights = w)
beta <- unname(coef(fit))
r <- d$z - drop(cbind(1, d$x1, d$x2) %*% beta)
tau2 <- sum(d$w * r^2) / sum(d$w)
sigma <- sqrt(tau2 - s^2)
u <- cbind(r / tau2, d$x1 * r / tau2, d$x2 * r / tau2, sigma / tau2 * (r^2 / tau2 - 1))
colnames(u) <- c("u0", "u1", "u2", "us")
H <- t(u) %*% (d$w * u)
des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, data = cbind(d, u), nest = TRUE)
M <- vcov(svytotal(~u0 + u1 + u2 + us, des))
Hi <- solve(H)
V <- Hi %*% M %*% Hi
out <- "testdata/reference/mml/synthetic_normal.txt"
con <- file(out, "w")
writeLines(sprintf("# %s, survey %s", R.version.string, packageVersion("survey")), con)
writeLines("# line 1: s, beta0, beta1, beta2, sigma; lines 2-5: V (rows of the 4 x 4 variance)", con)
writeLines(paste(sprintf("%.17g", c(s, beta, sigma)), collapse = " "), con)
for (i in 1:4) writeLines(paste(sprintf("%.17g", V[i, ]), collapse = " "), con)
close(con)
