# Regenerates testdata/procedures/multinomial/: the generalized multinomial logit on the
# sample of testdata/procedures/design.txt (written by procedures_reference.R).
#   Rscript tests/reference/multinomial_reference.R   (from the repository root)
#
# The dependent takes the values 1, 2 and 4 (1 is the reference category): 1 when
# y < 2.2, else 2 when b = 0, else 4 (the C++ tests build it the same way).
#
# Model: eta_0 = 0, eta_k = exp(-gamma'z) x'beta_k, P_k = exp(eta_k) / sum_j exp(eta_j).
# Parameters in our order: beta_1 (category 2: constant, slopes), beta_2 (category 4),
# then gamma.
#
# 1. No variance predictors (gamma = 0): nnet::multinom with case weights, run to a tight
#    tolerance; the estimates are stored as multinom gives them.
# 2. Mean predictors x1, x2 and variance predictor x3: optim (BFGS) of the weighted log
#    likelihood written below with its analytic score (checked against numDeriv), then
#    Newton steps with numDeriv's Jacobian of that score until the score vanishes.
# For both, the sandwich V = A^-1 M A^-1 with the outer-product bread A = sum w g g' and
# the meat M = vcov(svytotal()) of the analytic scores, the t and p values with the
# system's degrees of freedom (sum of max(n_h - 1, 1); survey's lonely.psu "adjust" rule
# for the single-PSU stratum), and the adjusted Wald test of every parameter but the
# category constants, F = (d - q + 1) W / (d q).
suppressPackageStartupMessages({
  library(survey)
  library(nnet)
  library(numDeriv)
})
source("tests/reference/multinomial_likelihood.R")
options(survey.lonely.psu = "adjust")

d <- read.table("testdata/procedures/design.txt", col.names = c("stratum", "psu", "w", "x1", "x2", "x3", "y", "b"))
d$m <- ifelse(d$y < 2.2, 1, ifelse(d$b == 0, 2, 4))
header <- sprintf("# %s, survey %s, nnet %s, numDeriv %s", R.version.string,
                  as.character(packageVersion("survey")), as.character(packageVersion("nnet")),
                  as.character(packageVersion("numDeriv")))
out <- "testdata/procedures/multinomial"
dir.create(out, recursive = TRUE, showWarnings = FALSE)
write_matrix <- function(name, comment, m) {
  con <- file(file.path(out, name), "w")
  writeLines(c(header, paste("#", comment)), con)
  write.table(format(as.matrix(m), digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
  close(con)
}
cat("categories:", table(d$m), "\n")
cats <- sort(unique(d$m))
K <- length(cats)
cidx <- match(d$m, cats)
n <- nrow(d)

# Per-record ln P_c and the analytic scores.
parts <- function(theta, X, Z) mnl_parts(theta, X, Z, cidx, K)
loglik <- function(theta, X, Z) sum(d$w * parts(theta, X, Z)$ll)
score <- function(theta, X, Z) colSums(d$w * parts(theta, X, Z)$G)

qv_df <- function(stratum, psu) {
  n_h <- tapply(psu, stratum, function(p) length(unique(p)))
  sum(pmax(n_h - 1, 1))
}
des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = d)
dfd <- qv_df(d$stratum, d$psu)

write_results <- function(prefix, theta, X, Z, constants) {
  G <- parts(theta, X, Z)$G
  A <- t(G) %*% (d$w * G)
  names <- paste0("g", seq_len(ncol(G)))
  dd <- d
  for (j in seq_len(ncol(G))) dd[[names[j]]] <- G[, j]
  M <- unclass(vcov(svytotal(as.formula(paste("~", paste(names, collapse = "+"))),
                             svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = dd))))
  Ai <- solve(A)
  V <- Ai %*% M %*% Ai
  se <- sqrt(diag(V))
  t <- theta / se
  write_matrix(paste0(prefix, "_coef.txt"), "estimate se t p", cbind(theta, se, t, 2 * pt(-abs(t), dfd)))
  write_matrix(paste0(prefix, "_vcov.txt"), "sandwich variance with the outer-product bread", V)
  tested <- setdiff(seq_along(theta), constants)
  q <- length(tested)
  W <- drop(t(theta[tested]) %*% solve(V[tested, tested]) %*% theta[tested])
  F <- (dfd - q + 1) * W / (dfd * q)
  write_matrix(paste0(prefix, "_tests.txt"),
               "d F df1 df2 p of the adjusted Wald test of all but the constants, then the weighted log likelihood",
               cbind(dfd, F, q, dfd - q + 1, pf(F, q, dfd - q + 1, lower.tail = FALSE), loglik(theta, X, Z)))
}

# 1. gamma = 0 against multinom.
X <- cbind(1, d$x1, d$x2, d$x3)
fit <- multinom(factor(m) ~ x1 + x2 + x3, data = d, weights = w, reltol = 1e-15, abstol = 1e-300, maxit = 10000,
                trace = FALSE)
theta0 <- as.vector(t(coef(fit)))
g0 <- score(theta0, X, NULL)
cat("multinom: largest score", max(abs(g0)), "\n")
stopifnot(max(abs(grad(function(t) loglik(t, X, NULL), theta0) - g0)) < 1e-6)
write_results("mnl_nogamma", theta0, X, NULL, c(1, 5))

# 2. With the variance predictor x3.
X <- cbind(1, d$x1, d$x2)
Z <- cbind(d$x3)
start <- c(rep(0, 2 * ncol(X)), 0)
check <- start + 0.1
stopifnot(max(abs(grad(function(t) loglik(t, X, Z), check) - score(check, X, Z))) < 1e-6)
o <- optim(start, function(t) -loglik(t, X, Z), function(t) -score(t, X, Z), method = "BFGS",
           control = list(reltol = 1e-15, maxit = 10000))
theta <- o$par
for (i in 1:8) {
  H <- jacobian(function(t) score(t, X, Z), theta)
  theta <- theta - solve(H, score(theta, X, Z))
}
cat("optim:", o$convergence, " largest score after Newton", max(abs(score(theta, X, Z))),
    " change from optim", max(abs(theta - o$par)), "\n")
write_results("mnl_gamma", theta, X, Z, c(1, 4))
