# Regenerates testdata/latentcal/calibration/: a calibration sample and the reference
# values of the IRT calibration engine.
#   Rscript tests/reference/calibration_reference.R   (from the repository root)
#
# The sample: 1500 examinees in 4 strata of 15 PSUs each (PSU = stratum * 100 + k), weights
# from 0.5 to 2.5, two groups (G = 1, 2), a covariate X, and 12 items: six 3PL items
# (scale 1.7, four response options; some responses omitted, code 8, which counts as
# partially right: P_O = (1 - P)^(3/4) P^(1/4)), three partial-credit items of four
# categories and three graded logistic items of three categories; about 8 % of the
# responses are not presented (code 9) and count for nothing. The quadrature grid is the
# engine's default: 30 points from -4 to 4.
#
# The response functions, as the engine defines them (D = 1.7):
#   3PL  P_1 = c + (1 - c) / (1 + exp(D a (b - θ))), P_0 = (1 - c) / (1 + exp(-D a (b - θ)))
#   PCL  P_k ∝ exp(D a (k θ - (d_1 + ... + d_k))), k = 0 .. K-1
#   GRL  P_0 = F(D a (d_1 - θ)), P_k = F(D a (d_{k+1} - θ)) - F(D a (d_k - θ)),
#        P_{K-1} = F(D a (θ - d_{K-1})), F the logistic function (P below 1e-20 read as 1e-20)
# The guessing parameters carry the default Beta prior (mean 0.25, variance 0.01) as an
# item of four response options gets it: moved to the mode 1/4 with the spread
# d = (v + m - m²)/v = 19.75, shapes (1 - 4c + 2c² + c d (1 - c))/(1 - c) = 5.1041667 and
# (d - 2)(1 - c) = 13.3125 for c = 1/4; its log density is part of the objective; slopes
# and locations have none.
#
# The objective of a population structure with prior weights π_rq of record r at point q
# is f = Σ_r w_r ln Σ_q π_rq Π_j P_j(x_rj | θ_q) + Σ_j ln Beta(c_j).
#
# (A) One normal population N(0, 1), nothing free in it: π_q = φ(θ_q) / Σ φ. The maximum
#     of f by damped Newton steps from the generating values with numDeriv's gradient
#     and Hessian, to steps below 1e-7. At that maximum: the Hessian H of f (numDeriv), the
#     records' scores s_r = ∇ ln L_r (numDeriv's jacobian, no prior), and the variance
#     matrices of the five methods: (1) (-H restricted to the items' own blocks)⁻¹,
#     (2) (-H)⁻¹, (3) M⁻¹, (4) (-H)⁻¹ M (-H)⁻¹, with M = vcov(svytotal(~s, design)) over
#     the strata and PSUs with the weights. f is also given at the generating values.
# (B) Two normal groups (by G): group 1 N(0, 1) fixed, group 2's mean and variance free.
#     The engine's population M-step matches moments: the normal density φ((θ_q - m)/s)/s
#     of a group is normalised over the points, and its derivatives in (m, v) are taken
#     with the normalising sum held fixed. The engine's estimates are therefore the root
#     of G(θ) = ∇_θ f̃(θ; θ0) at θ0 = θ, f̃ the objective with the normalising sums frozen
#     at θ0; found by Newton steps (Jacobian approximated by the Hessian of f̃, so the
#     root is exact), to steps below 1e-7. At the root: the methods' variances (2) and
#     (4) from the Hessian of f̃ and the records' scores of f̃; and f at a second point
#     (the root moved by 0.02 up and down in turn) with the methods' variances there.
# (C) A latent regression on X without a constant (with one, the origin of the scale
#     would be free along with the item locations) and a standard normal residual,
#     π_rq = φ(θ_q - β x_r) normalised over the points; its root as in (B), and the
#     methods' variances (2) and (4) there.
# (D) A Rasch sample (600 examinees, 10 items, θ ~ N(0, 1.2²)): glmer(y ~ 0 + item +
#     (1 | person), binomial, nAGQ = 25) gives the item difficulties -α_j and the ability
#     variance, against the engine's Rasch items (slope 1 fixed, guessing 0 fixed, scale
#     1) with one normal population of free variance on 61 points from -6 to 6.
#
# The sections can be run on their own: Rscript ... B C (the default is all four); B and
# C start from the maximum that A wrote.
#
# Written with R 4.2.2, survey 4.1.1, numDeriv 2016.8.1.1, lme4 1.1.31.
suppressPackageStartupMessages({
  library(survey)
  library(numDeriv)
  library(lme4)
})
args <- commandArgs(trailingOnly = TRUE)
sections <- if (length(args) > 0) args else c("A", "B", "C", "D")
set.seed(20261218)
out_dir <- "testdata/latentcal/calibration"
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
versions <- sprintf("# R %s, survey %s, numDeriv %s, lme4 %s", getRversion(), packageVersion("survey"),
                    packageVersion("numDeriv"), packageVersion("lme4"))
D <- 1.7
Q <- 30
grid <- seq(-4, 4, length.out = Q)
spread <- (0.01 + 0.25 - 0.25^2) / 0.01
beta_a <- (1 - 4 * 0.25 + 2 * 0.25^2 + 0.25 * spread * 0.75) / 0.75
beta_b <- (spread - 2) * 0.75

# --- the sample ---------------------------------------------------------------------
n <- 1500
stratum <- rep(1:4, length.out = n)
psu <- stratum * 100 + rep(1:15, each = 4, length.out = n)
w <- round(runif(n, 0.5, 2.5), 3)
G <- rep(1:2, each = 1, length.out = n)
X <- round(rnorm(n), 3)
theta <- ifelse(G == 1, rnorm(n), 0.35 + sqrt(0.8) * rnorm(n)) + 0.3 * X

items <- list(
  list(model = "3PL", par = c(1.0, -0.5, 0.2)), list(model = "3PL", par = c(1.3, 0.0, 0.15)),
  list(model = "3PL", par = c(0.8, 0.6, 0.25)), list(model = "3PL", par = c(1.5, 1.0, 0.1)),
  list(model = "3PL", par = c(1.1, -1.2, 0.2)), list(model = "3PL", par = c(0.9, 0.3, 0.18)),
  list(model = "PCL", par = c(1.0, -0.8, 0.1, 0.9)), list(model = "PCL", par = c(0.7, -1.5, -0.2, 0.6)),
  list(model = "PCL", par = c(1.2, -0.3, 0.4, 1.2)),
  list(model = "GRL", par = c(0.9, -0.7, 0.8)), list(model = "GRL", par = c(1.2, -1.0, 0.2)),
  list(model = "GRL", par = c(0.6, 0.0, 1.1)))
J <- length(items)

probs <- function(model, p, t) {
  if (model == "3PL") {
    E <- exp(D * p[1] * (p[2] - t))
    P <- p[3] + (1 - p[3]) / (1 + E)
    W <- (1 - p[3]) / (1 + 1 / E)
    O <- (1 - P)^(1 - 1 / 4) * P^(1 / 4)
    return(cbind(W, P, O))
  }
  if (model == "PCL") {
    K <- length(p)
    z <- sapply(0:(K - 1), function(k) D * p[1] * (k * t - sum(p[seq_len(k) + 1])))
    z <- matrix(z, nrow = length(t))
    e <- exp(z - apply(z, 1, max))
    return(e / rowSums(e))
  }
  K <- length(p)
  Fz <- function(z) 1 / (1 + exp(-z))
  P <- matrix(0, length(t), K)
  P[, 1] <- Fz(D * p[1] * (p[2] - t))
  if (K > 2) for (k in 2:(K - 1)) P[, k] <- Fz(D * p[1] * (p[k + 1] - t)) - Fz(D * p[1] * (p[k] - t))
  P[, K] <- Fz(D * p[1] * (t - p[K]))
  P[P <= 0] <- 1e-20
  P
}

resp <- matrix(0L, n, J)
for (j in 1:J) {
  P <- probs(items[[j]]$model, items[[j]]$par, theta)[, 1:(if (items[[j]]$model == "3PL") 2 else length(items[[j]]$par)), drop = FALSE]
  u <- runif(n)
  resp[, j] <- rowSums(u > t(apply(P, 1, cumsum)))
  if (items[[j]]$model == "3PL") resp[runif(n) < 0.05, j] <- 8L
  resp[runif(n) < 0.08, j] <- 9L
}
stopifnot(all(rowSums(resp != 9L) > 0))
sample <- data.frame(stratum, psu, w, G, X, resp)
con <- file(file.path(out_dir, "sample.txt"), "w")
writeLines(c("# stratum psu w G X I1 .. I12 (codes: categories from 0, 8 omitted, 9 not presented)", versions), con)
write.table(sample, con, row.names = FALSE, col.names = FALSE)
close(con)

# --- the objective ------------------------------------------------------------------
sizes <- sapply(items, function(it) length(it$par))
split_par <- function(par) split(par[1:sum(sizes)], rep(1:J, sizes))
code_col <- function(j) {
  x <- resp[, j]
  ifelse(x == 9L, NA, ifelse(x == 8L, 3L, x + 1L))
}
cols <- lapply(1:J, code_col)
# ln Π_j P_j(x_rj | θ_q), records x points.
item_loglik <- function(ip, t = grid) {
  LL <- matrix(0, n, length(t))
  for (j in 1:J) {
    P <- log(probs(items[[j]]$model, ip[[j]], t))
    c <- cols[[j]]
    ok <- !is.na(c)
    LL[ok, ] <- LL[ok, ] + t(P[, c[ok], drop = FALSE])
  }
  LL
}
log_prior <- function(ip) sum(sapply(1:J, function(j) if (items[[j]]$model == "3PL") dbeta(ip[[j]][3], beta_a, beta_b, log = TRUE) else 0))
normal_weights <- function(m, v, t = grid) dnorm((t - m) / sqrt(v)) / sqrt(v)

# Per-record ln L_r with prior weights `prior` (records x points).
record_loglik <- function(ip, prior) {
  LL <- item_loglik(ip)
  top <- apply(LL, 1, max)
  log(rowSums(exp(LL - top) * prior)) + top
}

# (A) one fixed normal population.
prior_A <- matrix(normal_weights(0, 1) / sum(normal_weights(0, 1)), n, Q, byrow = TRUE)
records_A <- function(par) record_loglik(split_par(par), prior_A)
f_A <- function(par) sum(w * records_A(par)) + log_prior(split_par(par))
truth <- unlist(lapply(items, function(it) it$par))
# Newton steps to the maximum of f, each damped (Levenberg) until it raises f, until a
# step is below 1e-7 (where numDeriv's gradient has no more digits to give).
maximise <- function(f, par, label) {
  value <- f(par)
  for (k in 1:100) {
    g <- grad(f, par)
    # The step's direction needs no more than two Richardson rounds.
    H <- hessian(f, par, method.args = list(r = 2))
    lambda <- 0
    repeat {
      step <- solve(-H + lambda * diag(length(par)), g)
      trial <- par + step
      v <- tryCatch(f(trial), error = function(e) NA)
      if (is.finite(v) && v >= value - 1e-9 * abs(value)) break
      lambda <- if (lambda == 0) 1e-3 * max(abs(diag(H))) else 10 * lambda
    }
    par <- trial
    value <- v
    cat(label, "step", k, "max", max(abs(step)), "lambda", lambda, "f", format(value, digits = 15), "\n")
    if (max(abs(step)) < 1e-7) break
  }
  par
}
# The root of G(θ) = ∇f(·; θ)(θ), the gradient with the normalising sums frozen at θ:
# steps -H⁻¹ G with H the Hessian of f(·; θ) at θ (an approximate Jacobian of G, so the
# steps converge to the exact root), until a step is below 1e-7.
root <- function(f, par, label) {
  for (k in 1:100) {
    frozen <- par
    g <- grad(function(x) f(x, frozen), par)
    H <- hessian(function(x) f(x, frozen), par, method.args = list(r = 2))
    step <- solve(-H, g)
    par <- par + step
    cat(label, "step", k, "max", max(abs(step)), "\n")
    if (max(abs(step)) < 1e-7) break
  }
  par
}
if ("A" %in% sections) {
  mle <- maximise(f_A, truth, "A")
  H <- hessian(f_A, mle)
  S <- jacobian(records_A, mle)
  # The design-based variance of the weighted score totals Σ_r w_r s_r.
  meat <- function(S) {
    colnames(S) <- paste0("s", seq_len(ncol(S)))
    des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, data = data.frame(stratum, psu, w, S))
    unname(vcov(svytotal(as.formula(paste("~", paste(colnames(S), collapse = "+"))), des)))
  }
  M <- meat(S)
  blocks <- matrix(FALSE, length(mle), length(mle))
  ends <- cumsum(sizes)
  starts <- ends - sizes + 1
  for (j in 1:J) blocks[starts[j]:ends[j], starts[j]:ends[j]] <- TRUE
  A <- solve(-H)
  V1 <- solve(-H * blocks)
  V3 <- solve(M)
  V4 <- A %*% M %*% A
  out <- cbind(mle, truth, sqrt(diag(V1)), sqrt(diag(A)), sqrt(diag(V3)), sqrt(diag(V4)))
  con <- file(file.path(out_dir, "normal-parameters.txt"), "w")
  writeLines(c("# (A) one population N(0, 1): per free parameter in order:", "# maximum, generating value, SE by methods 1, 2, 3, 4", versions), con)
  write.table(format(out, digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
  close(con)
  con <- file(file.path(out_dir, "normal-loglik.txt"), "w")
  writeLines(c("# (A) f at the maximum, f at the generating values", versions), con)
  writeLines(sprintf("%.17g %.17g", f_A(mle), f_A(truth)), con)
  close(con)
  con <- file(file.path(out_dir, "normal-variance4.txt"), "w")
  writeLines(c("# (A) the variance matrix of method 4 at the maximum, row by row", versions), con)
  write.table(format(V4, digits = 17), con, row.names = FALSE, col.names = FALSE, quote = FALSE)
  close(con)
} else {
  mle <- read.table(file.path(out_dir, "normal-parameters.txt"), comment.char = "#")[, 1]
}
# The design-based variance of the weighted score totals Σ_r w_r s_r.
meat <- function(S) {
  colnames(S) <- paste0("s", seq_len(ncol(S)))
  des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, data = data.frame(stratum, psu, w, S))
  unname(vcov(svytotal(as.formula(paste("~", paste(colnames(S), collapse = "+"))), des)))
}

# (B) two groups, group 2's mean and variance free. par = items, m2, v2.
prior_B <- function(m2, v2, m0 = m2, v0 = v2) {
  w1 <- normal_weights(0, 1)
  w2 <- normal_weights(m2, v2)
  p1 <- w1 / sum(w1)
  p2 <- w2 / sum(normal_weights(m0, v0))
  P <- matrix(0, n, Q)
  P[G == 1, ] <- matrix(p1, sum(G == 1), Q, byrow = TRUE)
  P[G == 2, ] <- matrix(p2, sum(G == 2), Q, byrow = TRUE)
  P
}
np <- length(truth)
records_B <- function(par, frozen = par) {
  record_loglik(split_par(par), prior_B(par[np + 1], par[np + 2], frozen[np + 1], frozen[np + 2]))
}
f_B <- function(par, frozen = par) sum(w * records_B(par, frozen)) + log_prior(split_par(par))
# The standard errors of methods 2 and 4 at par, the normalising sums frozen there.
errors_at <- function(par, f, records) {
  H <- hessian(function(x) f(x, par), par)
  S <- jacobian(function(x) records(x, par), par)
  A <- solve(-H)
  cbind(sqrt(diag(A)), sqrt(diag(A %*% meat(S) %*% A)))
}
if ("B" %in% sections) {
  root_B <- root(f_B, c(mle, 0.35, 0.8), "B")
  # A second point near the root, where -H is still positive definite.
  point_B <- root_B + 0.02 * rep(c(1, -1), length.out = length(root_B))
  con <- file(file.path(out_dir, "groups-parameters.txt"), "w")
  writeLines(c("# (B) two groups, group 2 free: per free parameter (the items', then group 2's mean and variance):",
               "# root, SE by methods 2 and 4 there; second point, SE by methods 2 and 4 there", versions), con)
  write.table(format(cbind(root_B, errors_at(root_B, f_B, records_B), point_B, errors_at(point_B, f_B, records_B)), digits = 17),
              con, row.names = FALSE, col.names = FALSE, quote = FALSE)
  close(con)
  con <- file(file.path(out_dir, "groups-loglik.txt"), "w")
  writeLines(c("# (B) f at the root, f at the second point", versions), con)
  writeLines(sprintf("%.17g %.17g", f_B(root_B), f_B(point_B)), con)
  close(con)
}

# (C) latent regression on X, no constant. par = items, b.
records_C <- function(par, frozen = par) {
  mu <- par[np + 1] * X
  mu0 <- frozen[np + 1] * X
  P <- dnorm(outer(-mu, grid, "+"))
  P <- P / rowSums(dnorm(outer(-mu0, grid, "+")))
  record_loglik(split_par(par), P)
}
f_C <- function(par, frozen = par) sum(w * records_C(par, frozen)) + log_prior(split_par(par))
if ("C" %in% sections) {
  root_C <- root(f_C, c(mle, 0.3), "C")
  con <- file(file.path(out_dir, "regression-parameters.txt"), "w")
  writeLines(c("# (C) latent regression on X without a constant: per free parameter (the items', then b):",
               "# root, SE by methods 2 and 4 there", versions), con)
  write.table(format(cbind(root_C, errors_at(root_C, f_C, records_C)), digits = 17), con, row.names = FALSE,
              col.names = FALSE, quote = FALSE)
  close(con)
  con <- file(file.path(out_dir, "regression-loglik.txt"), "w")
  writeLines(c("# (C) f at the root", versions), con)
  writeLines(sprintf("%.17g", f_C(root_C)), con)
  close(con)
}

# (D) Rasch against glmer.
if ("D" %in% sections) {
  nr <- 600
  Jr <- 10
  difficulty <- seq(-1.5, 1.5, length.out = Jr)
  ability <- 1.2 * rnorm(nr)
  y <- matrix(rbinom(nr * Jr, 1, plogis(outer(ability, difficulty, "-"))), nr, Jr)
  con <- file(file.path(out_dir, "rasch-sample.txt"), "w")
  writeLines(c("# R1 .. R10: Rasch responses of 600 examinees", versions), con)
  write.table(y, con, row.names = FALSE, col.names = FALSE)
  close(con)
  long <- data.frame(y = as.vector(y), item = factor(rep(1:Jr, each = nr)), person = factor(rep(1:nr, Jr)))
  fit <- glmer(y ~ 0 + item + (1 | person), data = long, family = binomial, nAGQ = 25,
               control = glmerControl(optimizer = "bobyqa", optCtrl = list(maxfun = 1e5)))
  con <- file(file.path(out_dir, "rasch-glmer.txt"), "w")
  writeLines(c("# (D) glmer, nAGQ = 25: the item difficulties -alpha_j, then the ability variance", versions), con)
  writeLines(sprintf("%.17g", c(-unname(fixef(fit)), unname(VarCorr(fit)$person[1]))), con)
  close(con)
}

