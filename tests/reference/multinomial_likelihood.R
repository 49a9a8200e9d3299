# The generalized multinomial logit's per-record ln P_c and analytic scores, sourced by
# the multinomial reference scripts (from the repository root).
#   eta_1 = 0, eta_k = exp(-gamma'z) x'beta_k, P_k = exp(eta_k) / sum_j exp(eta_j).
# theta: beta_2 .. beta_K (ncol(X) each), then gamma; X: the mean predictors (the constant
# column included); Z: the variance predictors, or NULL; cidx: each record's category
# index 1 .. K.
mnl_parts <- function(theta, X, Z, cidx, K) {
  n <- nrow(X)
  q <- ncol(X)
  B <- matrix(theta[seq_len((K - 1) * q)], q, K - 1)
  s <- if (is.null(Z)) rep(1, n) else drop(exp(-Z %*% theta[-seq_len((K - 1) * q)]))
  eta <- cbind(0, s * (X %*% B))
  top <- apply(eta, 1, max)
  lse <- top + log(rowSums(exp(eta - top)))
  P <- exp(eta - lse)
  G <- NULL
  for (k in 2:K) G <- cbind(G, ((cidx == k) - P[, k]) * s * X)
  if (!is.null(Z)) G <- cbind(G, -(eta[cbind(1:n, cidx)] - rowSums(P * eta)) * Z)
  list(ll = eta[cbind(1:n, cidx)] - lse, G = G)
}
