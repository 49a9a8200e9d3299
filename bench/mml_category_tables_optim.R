# R's optim of the ordinal and the nominal MML table objectives on the data of
# bench/MmlCategoryTablesBench.cpp, for comparison with BM_MmlCategoryTablePass and
# BM_MmlCategoryTableRun.
#   Rscript bench/mml_category_tables_optim.R [records]      (default 100000, from the
#   repository root)
#
# The data are built as the benchmark builds them (the same deterministic golden-ratio
# draws; qnorm may differ from the engine's inverse normal in the last bits): record i has
# ability 0.2 + z, an ordinal variable cutting 0.6 z + 0.8 e at -0.8, 0, 0.9 (four
# categories), a nominal variable of largest utility among (e0, 0.7 theta + 0.1 + e1,
# -0.4 theta - 0.2 + e2), and the point likelihoods of 20 logistic items on 34 points of
# [-4, 4]; 50 strata of two PSUs of 1,000 consecutive records, weight 1 + (i mod 7) / 7.
#
# The objective of each table is sum_r w_r ln sum_i W_ic l_ri over the grid, W_ic the joint
# weight of point i and the record's category c, without constant factors:
#   ordinal  W_ij = phi_i (Phi(z_ij) - Phi(z_i,j-1)), phi_i = exp(-(t_i - mu)^2 / (2 sigma^2)) / sigma,
#            z_ij = (tau_j - rho (t_i - mu) / sigma) / sqrt(1 - rho^2), tau_0 = delta_0,
#            tau_j = tau_(j-1) + |delta_j|, the top category bounded by 6;
#            parameters (mu, sigma, rho, delta_0 .. delta_2);
#   nominal  W_ik = phi_i sum_j e(z_j - m_k(t_i)) prod_(l != k) Phi(z_j - m_l(t_i)), e(u) =
#            exp(-u^2 / 2), m_0 = 0, m_k = beta_k t + alpha_k, z_j 21 points from -4 in
#            steps of 0.4 (single precision); parameters (mu, sigma, beta_1, beta_2,
#            alpha_1, alpha_2).
# The weights and their exact derivatives are tabulated once per evaluation (Q x K,
# vectorised over the points), then every record costs a row of a matrix product: the
# records are split by category once, before optim, and L = P_c W_c, the scores
# (P_c dW_c) / L. The objective alone needs only L; the gradient forms both.
#
# Timed for each table: one evaluation of the objective and its gradient (a pass, the
# least of five; the objective alone is shown too), optim (BFGS, analytic gradient, the
# objective scaled by the total weight, reltol 1e-10, i.e. a change of about 1e-4 in
# ln L, the procedure's criterion) from the procedure's start values (mu and sigma from
# the records' flat-prior posterior means; rho 0.6 and the cuts from the category shares
# for the ordinal table; zero slopes and intercepts for the nominal), and the sandwich
# variance (outer product of the scores as the bread, the survey package's svytotal of
# the scores as the meat), as the procedure's run ends with. The whole fit adds the
# split by category and the start values; building the data is not part of it.
# R 4.2.2 with the reference BLAS (one thread), survey 4.1.1.
suppressPackageStartupMessages(library(survey))
source("bench/golden_items.R")
args <- commandArgs(trailingOnly = TRUE)
N <- if (length(args) > 0) as.integer(args[1]) else 100000L
Q <- 34
grid <- seq(-4, 4, length.out = Q)
i <- 0:(N - 1)
unif <- function(alpha) golden_uniform(i, alpha)

# --- the data --------------------------------------------------------------------------
t_build <- system.time({
  z <- qnorm(unif(0.7548776662466927))
  e <- qnorm(unif(0.5698402909980532))
  e1 <- qnorm(unif(0.3247179572447460))
  e2 <- qnorm(unif(0.2207440846057596))
  e0 <- qnorm(unif(0.1715728752538099))
  theta <- 0.2 + z
  ystar <- 0.6 * z + 0.8 * e
  ordinal <- ifelse(ystar <= -0.8, 1L, ifelse(ystar <= 0, 2L, ifelse(ystar <= 0.9, 3L, 4L)))
  u1 <- 0.7 * theta + 0.1 + e1
  u2 <- -0.4 * theta - 0.2 + e2
  nominal <- ifelse(e0 >= u1 & e0 >= u2, 1L, ifelse(u1 >= u2, 2L, 3L))
  P <- golden_point_likelihoods(i, theta, grid)
})
w <- 1 + (i %% 7) / 7
stratum <- i %/% 2000 + 1
psu <- i %/% 1000 + 1

# The records of every category, split once: their point likelihoods and weights.
split_records <- function(category) {
  lapply(sort(unique(category)), function(c) list(P = P[category == c, , drop = FALSE], w = w[category == c],
                                                  at = which(category == c)))
}

# Start of (mu, sigma): the weighted mean and standard deviation of the flat-prior
# posterior means.
ability_start <- function() {
  post <- drop(P %*% grid) / rowSums(P)
  mu0 <- sum(w * post) / sum(w)
  c(mu0, sqrt(sum(w * post^2) / sum(w) - mu0^2))
}

# --- the ordinal table ------------------------------------------------------------------
# The weights W (Q x m) and, per category, the Q x n matrix of their derivatives.
ordinal_tables <- function(par, m) {
  mu <- par[1]; s <- par[2]; rho <- par[3]; delta <- par[4:(m + 2)]
  om <- 1 - rho^2; r <- sqrt(om)
  tau <- cumsum(c(delta[1], abs(delta[-1])))
  sgn <- c(1, ifelse(delta[-1] < 0, -1, 1))
  d <- grid - mu
  a <- d / s
  phi <- exp(-a^2 / 2) / s
  Zu <- outer(-rho * a / r, c(tau, 6) / r, "+")            # Q x m, upper bounds
  Zl <- cbind(-Inf, Zu[, -m, drop = FALSE])                 # lower bounds
  Eu <- exp(-Zu^2 / 2); El <- cbind(0, Eu[, -m, drop = FALSE])
  dC <- ifelse(Zl > 0, pnorm(Zl, lower.tail = FALSE) - pnorm(Zu, lower.tail = FALSE), pnorm(Zu) - pnorm(Zl))
  dE <- Eu - El
  f <- 1 / sqrt(2 * pi * om)
  W <- phi * dC
  dmu <- phi * (d * dC + s * rho * dE * f) / s^2
  dsig <- phi * ((d^2 - s^2) * dC + s * rho * d * dE * f) / s^3
  tl <- matrix(c(-6, tau), Q, m, byrow = TRUE); tu <- matrix(c(tau, 6), Q, m, byrow = TRUE)
  drho <- -phi * ((d - rho * s * tu) * Eu - (d - rho * s * tl) * El) / (s * sqrt(2 * pi) * om * r)
  dT <- phi * Eu * f                                        # d Phi(z_j) / d tau_j, weighted
  D <- lapply(1:m, function(j) {
    dd <- sapply(1:(m - 1), function(k) {
      v <- numeric(Q)
      if (j < m && k <= j) v <- v + dT[, j]
      if (j >= 2 && k <= j - 1) v <- v - dT[, j - 1]
      sgn[k] * v
    })
    cbind(dmu[, j], dsig[, j], drho[, j], dd)
  })
  list(W = W, D = D)
}
ordinal_bad <- function(par) par[2] <= 0 || abs(par[3]) >= 1

# --- the nominal table ------------------------------------------------------------------
as_float <- function(x) readBin(writeBin(x, raw(), size = 4), "double", size = 4)
inner <- (0:20) * as_float(8 / 20) - 4
nominal_tables <- function(par, K) {
  mu <- par[1]; s <- par[2]; beta <- par[3:(K + 1)]; alpha <- par[(K + 2):(2 * K)]
  g <- (grid - mu) / s
  prior <- exp(-g^2 / 2) / s
  U <- lapply(1:K, function(l) {                            # Q x J: z_j - m_l(t_i)
    ml <- if (l == 1) 0 * grid else beta[l - 1] * grid + alpha[l - 1]
    outer(-ml, inner, "+")
  })
  Fc <- lapply(U, pnorm); fd <- lapply(U, dnorm); Ex <- lapply(U, function(u) exp(-u^2 / 2))
  W <- matrix(0, Q, K)
  D <- vector("list", K)
  for (c in 1:K) {
    others <- Reduce(`*`, Fc[-c])
    h <- Ex[[c]] * others
    wc <- prior * rowSums(h)
    W[, c] <- wc
    dm <- sapply(2:K, function(o) {                         # d/d m_o, summed over the inner points
      if (o == c) rowSums(h * U[[c]]) else -rowSums(Ex[[c]] * fd[[o]] * Reduce(`*`, Fc[-c(c, o)], 1))
    })
    dalpha <- prior * dm
    D[[c]] <- cbind(g * wc / s, (g^2 - 1) * wc / s, grid * dalpha, dalpha)
  }
  list(W = W, D = D)
}
nominal_bad <- function(par) par[2] <= 0

# --- the objective, gradient and variance, shared --------------------------------------
make_fit <- function(groups, tables, bad, K) {
  fn <- function(par) {
    if (bad(par)) return(Inf)
    W <- tables(par, K)$W
    -sum(vapply(seq_along(groups), function(c) sum(groups[[c]]$w * log(groups[[c]]$P %*% W[, c])), 0))
  }
  scores <- function(par) {                                 # per category: ln L and the scores
    tb <- tables(par, K)
    lapply(seq_along(groups), function(c) {
      L <- drop(groups[[c]]$P %*% tb$W[, c])
      list(logL = log(L), S = (groups[[c]]$P %*% tb$D[[c]]) / L)
    })
  }
  gr <- function(par) -Reduce(`+`, Map(function(s, gp) colSums(gp$w * s$S), scores(par), groups))
  list(fn = fn, gr = gr, scores = scores)
}

# start_of(category) gives the start values.
fit_table <- function(label, category, tables, bad, start_of, names) {
  t_setup <- system.time({
    groups <- split_records(category)
    start <- start_of(category)
  })
  K <- length(groups)
  fit <- make_fit(groups, tables, bad, K)
  best <- function(e) min(replicate(5, system.time(eval(e))[["elapsed"]]))  # the least of 5
  t_fn <- best(quote(fit$fn(start)))
  t_pass <- best(quote({ fit$fn(start); fit$gr(start) }))
  evaluations <- 0
  t_optim <- system.time(opt <- optim(start, function(p) { evaluations <<- evaluations + 1; fit$fn(p) }, fit$gr,
                                      method = "BFGS", control = list(reltol = 1e-10, maxit = 10000, fnscale = sum(w))))
  t_var <- system.time({
    n <- length(start)
    g <- matrix(0, N, n, dimnames = list(NULL, paste0("g", 1:n)))
    sc <- fit$scores(opt$par)
    for (c in seq_len(K)) g[groups[[c]]$at, ] <- sc[[c]]$S
    H <- crossprod(sqrt(w) * g)
    des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, data = data.frame(psu, stratum, w, g), nest = TRUE)
    M <- vcov(svytotal(as.formula(paste("~", paste(colnames(g), collapse = "+"))), des))
    V <- solve(H) %*% M %*% solve(H)
  })
  cat(sprintf("%s table: records %d, points %d, categories %d (%s)\n", label, N, Q, K,
              paste(sapply(groups, function(x) length(x$at)), collapse = " ")))
  cat(sprintf("  one pass (ln L and gradient): %.1f ms (ln L alone %.1f ms)\n", 1000 * t_pass, 1000 * t_fn))
  cat(sprintf("  optim: %.2f s, %d objective evaluations, %d gradients, ln L %.6f, convergence %d\n",
              t_optim[["elapsed"]], evaluations, opt$counts[["gradient"]], -opt$value, opt$convergence))
  cat(sprintf("  sandwich variance (scores, svytotal): %.2f s\n", t_var[["elapsed"]]))
  cat(sprintf("  whole fit (split by category and start values %.2f s, optim, variance): %.2f s\n",
              t_setup[["elapsed"]], t_setup[["elapsed"]] + t_optim[["elapsed"]] + t_var[["elapsed"]]))
  cat(sprintf("  %-8s %10.6f (se %.6f)\n", names, opt$par, sqrt(diag(V))), sep = "")
}

cat(sprintf("building the data: %.2f s\n", t_build[["elapsed"]]))
ordinal_start <- function(category) {
  shares <- cumsum(tapply(w, category, sum)) / sum(w)
  cuts <- qnorm(shares[-length(shares)])
  c(ability_start(), 0.6, cuts[1], diff(cuts))
}
fit_table("ordinal", ordinal, ordinal_tables, ordinal_bad, ordinal_start,
          c("Mu", "Sigma", "Rho", "Cut 1", "Cut 2", "Cut 3"))
fit_table("nominal", nominal, nominal_tables, nominal_bad, function(category) c(ability_start(), 0, 0, 0, 0),
          c("Mu", "Sigma", "Beta 1", "Beta 2", "Alpha 1", "Alpha 2"))
