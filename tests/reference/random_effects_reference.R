# Regenerates testdata/procedures/random-effects/: two small samples (a nested design of
# classes within schools, weighted and clustered by school; a crossed design of two
# factors, unweighted, with one factor that carries no real effect) and the results of
# the random-effects regression on them, worked here from the description of the method:
#   - the alternating scheme: weighted least squares of the fixed part on the adjusted
#     dependent, starting effects, the inner effect iteration (one grouping variable
#     alone, or sweeps over neighbouring pairs), method-of-moments variance components;
#   - the standard errors of the coefficients: the design-based regression of the final
#     adjusted dependent (survey::svyglm), with sum(tau2_i / G_i) added to the constant's
#     variance;
#   - the confidence limits of each tau2 (normal, bounded below by 0) and the empirical
#     Bayes (shrunken) effects of every record;
#   - lme4::lmer (REML) on the same data as a sanity check of the variance components:
#     another estimator, so only close.
#   Rscript tests/reference/random_effects_reference.R   (from the repository root)
#
# R version 4.2.2 Patched (2022-11-10 r83330), survey 4.1.1, lme4 1.1.31
suppressPackageStartupMessages({
  library(survey)
  library(lme4)
})
out_dir <- file.path("testdata", "procedures", "random-effects")
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
header <- "# R version 4.2.2 Patched (2022-11-10 r83330), survey 4.1.1, lme4 1.1.31"

write_table <- function(m, name, comment) {
  m <- as.matrix(m)
  lines <- apply(m, 1, function(r) paste(sprintf("%.17g", r), collapse = " "))
  writeLines(c(header, paste("#", comment), lines), file.path(out_dir, name))
}

# ---- the samples -------------------------------------------------------------------
set.seed(20261217)
rows <- list()
for (s in 1:10) {
  u_school <- rnorm(1, sd = 0.8)
  classes <- 2 + (s %% 3)
  for (c in seq_len(classes)) {
    u_class <- rnorm(1, sd = 0.5)
    m <- if (s == 4 && c == 1) 1 else 3 + ((3 * s + c) %% 5)  # one class of a single pupil
    x1 <- round(rnorm(m), 3)
    x2 <- sample(0:3, m, replace = TRUE)
    rows[[length(rows) + 1]] <- data.frame(
      school = 100 + s, class = 10 * s + c, w = round(runif(m, 0.5, 2.5), 3), x1 = x1, x2 = x2,
      y = round(1.5 + 0.8 * x1 - 0.3 * x2 + u_school + u_class + rnorm(m, sd = 0.7), 3))
  }
}
nested <- do.call(rbind, rows)

rows <- list()
ua <- rnorm(7, sd = 0.9)
for (a in 1:7) {
  for (b in 1:5) {
    m <- (a + 2 * b) %% 4  # some cells empty, some of one record
    if (m == 0) next
    x1 <- round(runif(m, -1, 1), 3)
    rows[[length(rows) + 1]] <- data.frame(
      a = a, b = 20 + b, x1 = x1, y = round(0.5 + 1.2 * x1 + ua[a] + rnorm(m, sd = 0.6), 3))
  }
}
crossed <- do.call(rbind, rows)

write_table(nested, "nested.txt", "school class w x1 x2 y")
write_table(crossed, "crossed.txt", "a b x1 y")

# ---- the method, worked from its description ------------------------------------------
# y: dependent; X: regressors (constant first); w: weights; groups: list of grouping
# vectors in "By"-list order. Groups are numbered in ascending order of their codes.
random_effects <- function(y, X, w, groups, crit = 1e-4, maxit = 50) {
  most_inner <- 0
  R <- length(groups)
  k <- ncol(X)
  st <- new.env()
  st$g <- lapply(groups, function(v) match(v, sort(unique(v))))
  st$G <- sapply(st$g, function(v) max(v))
  st$n <- lapply(st$g, function(v) tabulate(v))
  st$W <- lapply(seq_len(R), function(i) as.vector(tapply(w, st$g[[i]], sum)))
  st$Wtot <- sapply(st$W, sum)
  st$E <- lapply(st$G, function(G) rep(0, G))
  st$Q <- lapply(st$G, function(G) rep(0, G))
  st$tau2 <- rep(1, R); st$samp <- rep(0, R); st$tot <- rep(0, R); st$vtau <- rep(0, R)
  st$s2 <- 1
  st$est <- rep(0, k + 1 + R)

  shrunk <- function(i) {
    den <- st$s2 + (st$n[[i]] - 1) * st$tau2[i]
    u <- st$E[[i]] * (1 - st$s2 / den)
    u[st$n[[i]] <= 1 | !(den > 0)] <- 0
    u
  }
  record_effects <- function() {
    total <- rep(0, length(y))
    for (i in seq_len(R)) total <- total + shrunk(i)[st$g[[i]]]
    total
  }
  group_sum <- function(values, i) as.vector(tapply(values, factor(st$g[[i]], levels = seq_len(st$G[i])), sum))
  varcomp <- function(first, last) {
    for (i in first:last) {
      E <- st$E[[i]]; Q <- st$Q[[i]]; W <- st$W[[i]]; n <- st$n[[i]]; G <- st$G[i]
      st$samp[i] <- sum(W * Q / n) / (st$Wtot[i] - 1)
      st$tot[i] <- sum(E^2) / (G - 1)
      st$tau2[i] <- max(st$tot[i] - st$samp[i], 0)
      st$vtau[i] <- (sum((E^2 - Q / W)^2) / (G - 1) - st$tau2[i]^2) / (G - 1)
      st$est[k + 1 + i] <- sqrt(st$tau2[i])
    }
  }
  update <- function(first, last) {
    u <- lapply(seq_len(R), function(i) shrunk(i)[st$g[[i]]])
    res <- y - st$pred - Reduce(`+`, u)
    change <- 0
    newE <- list(); newQ <- list()
    for (i in first:last) {
      t <- u[[i]] + res
      S <- group_sum(w * t, i)
      Q <- group_sum(w * t^2, i)
      E <- S / st$W[[i]]
      change <- max(change, abs(E - st$E[[i]]))
      newE[[i]] <- E
      newQ[[i]] <- Q / st$W[[i]] - E^2
    }
    for (i in first:last) { st$E[[i]] <- newE[[i]]; st$Q[[i]] <- newQ[[i]] }
    varcomp(first, last)
    change
  }

  adjusted <- y
  previous <- rep(0, k + 1 + R)
  converged <- FALSE
  outer <- 0
  while (outer < maxit && !converged) {
    outer <- outer + 1
    fit <- lm.wfit(X, adjusted, w)
    b <- as.vector(fit$coefficients)
    st$pred <- as.vector(X %*% b)
    st$s2 <- sum(w * (adjusted - st$pred)^2) / sum(w)
    st$est[1:k] <- b
    st$est[k + 1] <- sqrt(st$s2)
    if (outer == 1) {
      d <- y - st$pred
      c0 <- sum(w * d) / st$Wtot[1]
      first_pass <- lapply(seq_len(R), function(i) group_sum(w * d, i) / st$W[[i]])
      r <- d; cc <- rep(c0, length(y))
      for (i in seq_len(R)) {
        r <- r - cc
        st$E[[i]] <- group_sum(w * r, i) / st$W[[i]]
        cc <- first_pass[[i]][st$g[[i]]]
      }
    }
    # the inner effect iteration; n counts its update calls
    n <- 0
    if (R == 1) {
      repeat {
        change <- update(1, 1); n <- n + 1
        if (change <= crit && n >= 2) break
      }
    } else {
      repeat {
        for (j in 1:(R - 1)) {
          largest <- 0
          repeat {
            change <- update(j, j + 1); n <- n + 1
            largest <- max(largest, change)
            if (change <= crit && n >= 2) break
          }
        }
        if (!(largest > crit || n < 2)) break
      }
    }
    most_inner <- max(most_inner, n)
    adjusted <- y - record_effects()
    change <- max(abs(st$est - previous))
    converged <- outer >= 2 && change < crit
    if (!converged) previous <- st$est
  }
  lower <- pmax(qnorm(0.025, st$tau2, sqrt(st$vtau)), 0)
  upper <- pmax(qnorm(0.975, st$tau2, sqrt(st$vtau)), 0)
  eb <- sapply(seq_len(R), function(i) shrunk(i)[st$g[[i]]])
  list(est = st$est, adjusted = adjusted, tau2 = st$tau2, tot = st$tot, samp = st$samp, vtau = st$vtau,
       lower = lower, upper = upper, G = st$G, eb = matrix(eb, ncol = R), outer = outer, s2 = st$s2, most_inner = most_inner,
       effects = st$E)
}

run_case <- function(name, data, xnames, gnames, wname, cluster, crit, maxit) {
  X <- cbind(1, as.matrix(data[, xnames, drop = FALSE]))
  w <- if (is.null(wname)) rep(1, nrow(data)) else data[[wname]]
  fit <- random_effects(data$y, X, w, lapply(gnames, function(g) data[[g]]), crit = crit, maxit = maxit)
  k <- ncol(X)
  # the standard errors: the design-based regression of the final adjusted dependent
  d2 <- data
  d2$adjusted <- fit$adjusted
  d2$wt <- w
  design <- if (is.null(cluster)) svydesign(ids = ~1, weights = ~wt, data = d2) else
    svydesign(ids = as.formula(paste0("~", cluster)), weights = ~wt, data = d2)
  sg <- svyglm(as.formula(paste("adjusted ~", paste(xnames, collapse = " + "))), design = design)
  V <- vcov(sg)
  stopifnot(max(abs(coef(sg) - fit$est[1:k])) < 1e-2)  # one adjustment later than the last fit
  V[1, 1] <- V[1, 1] + sum(fit$tau2 / fit$G)
  write_table(cbind(fit$est), paste0(name, "_estimates.txt"),
              sprintf("k = %d coefficients, root MSE, SD of each random effect; outer iterations %d", k, fit$outer))
  write_table(cbind(c(fit$outer, fit$s2, fit$most_inner)), paste0(name, "_outer.txt"),
              sprintf("outer iterations, s2, most update calls of one inner iteration (criterion %g, limit %d)",
                      crit, maxit))
  write_table(V, paste0(name, "_vcov.txt"), "variance matrix of the coefficients (random-effect term added)")
  write_table(cbind(fit$tau2, fit$tot, fit$samp, fit$vtau, fit$lower, fit$upper),
              paste0(name, "_effects.txt"), "per grouping variable: tau2 tot samp vtau lower upper")
  write_table(fit$eb, paste0(name, "_eb.txt"), "per record: the shrunken effect of each grouping variable")
  fit
}

# The scheme leaves the mean of the group effects free, and the constant drifts towards
# its fixed point slowly: at the default criterion and limit (1e-4, 50) the runs stop at
# the limit; the "_converged" runs use 1e-6 and a limit of 2000.
nested_default <- run_case("nested", nested, c("x1", "x2"), c("school", "class"), "w", "school", 1e-4, 50)
nested_converged <- run_case("nested_converged", nested, c("x1", "x2"), c("school", "class"), "w", "school", 1e-6, 2000)
crossed_default <- run_case("crossed", crossed, "x1", c("a", "b"), NULL, NULL, 1e-4, 50)
crossed_converged <- run_case("crossed_converged", crossed, "x1", c("a", "b"), NULL, NULL, 1e-6, 2000)
nested_unweighted <- run_case("nested_unweighted", nested, c("x1", "x2"), c("school", "class"), NULL, NULL, 1e-6, 2000)
single <- run_case("single", nested, c("x1", "x2"), "school", NULL, NULL, 1e-6, 2000)

# ---- lme4 as a sanity check -----------------------------------------------------------
nested$fschool <- factor(nested$school); nested$fclass <- factor(nested$class)
crossed$fa <- factor(crossed$a); crossed$fb <- factor(crossed$b)
m_nested <- lmer(y ~ x1 + x2 + (1 | fschool) + (1 | fclass), data = nested)
m_crossed <- lmer(y ~ x1 + (1 | fa) + (1 | fb), data = crossed)
m_single <- lmer(y ~ x1 + x2 + (1 | fschool), data = nested)
vc <- function(m, names) {
  v <- as.data.frame(VarCorr(m))
  c(v$vcov[match(names, v$grp)], sigma(m)^2, fixef(m))
}
write_table(cbind(vc(m_nested, c("fschool", "fclass"))), "nested_lmer.txt",
            "lmer REML: tau2 school, tau2 class, s2, fixed effects (unweighted)")
write_table(cbind(vc(m_crossed, c("fa", "fb"))), "crossed_lmer.txt",
            "lmer REML: tau2 a, tau2 b, s2, fixed effects")
write_table(cbind(vc(m_single, "fschool")), "single_lmer.txt",
            "lmer REML: tau2 school, s2, fixed effects")

report <- function(label, fit, m, names) {
  v <- vc(m, names)
  R <- length(names)
  cat(sprintf("%s: tau2 %s vs lmer %s; s2 %.4f vs %.4f; outer %d\n", label,
              paste(sprintf("%.4f", fit$tau2), collapse = "/"), paste(sprintf("%.4f", v[1:R]), collapse = "/"),
              fit$s2, v[R + 1], fit$outer))
  cat(sprintf("   most inner updates %d; fixed %s vs lmer %s\n", fit$most_inner,
              paste(sprintf("%.4f", fit$est[seq_along(fixef(m))]), collapse = "/"),
              paste(sprintf("%.4f", fixef(m)), collapse = "/")))
}
report("nested (weighted)", nested_converged, m_nested, c("fschool", "fclass"))
report("nested (unweighted)", nested_unweighted, m_nested, c("fschool", "fclass"))
report("crossed", crossed_converged, m_crossed, c("fa", "fb"))
report("single", single, m_single, "fschool")
