# Reference values for the matrix library's tests (numerics/tests/Matrix*Test.cpp).
#
# Run from the repository root:   Rscript tests/reference/matrix_reference.R
# Writes testdata/reference/matrix_*.txt. Each file starts with '#' lines naming the R
# (and LAPACK, MASS) versions that made it and the layout of its numeric lines; every
# number is written with 17 significant digits, so inputs read back bit for bit.
#
# Inputs come from R's random number generator with a fixed seed, except the 200 x 200
# matrix, which follows a formula the C++ test rebuilds exactly (see spd_formula below)
# so that 40000 inputs need not be stored.

suppressPackageStartupMessages(library(MASS))

RNGkind("Mersenne-Twister", "Inversion", "Rejection")
set.seed(20240611)

out_dir <- file.path("testdata", "reference")
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)

versions <- sprintf("%s, LAPACK %s, MASS %s", R.version.string, La_version(),
                    as.character(packageVersion("MASS")))

fmt <- function(x) sprintf("%.17g", x)

write_reference <- function(name, layout, blocks) {
  path <- file.path(out_dir, name)
  con <- file(path, "w")
  on.exit(close(con))
  writeLines(c(paste("# Made by tests/reference/matrix_reference.R with", versions),
               paste("#", layout)), con)
  for (b in blocks) {
    if (is.null(dim(b))) b <- matrix(b, nrow = 1)
    for (i in seq_len(nrow(b))) writeLines(paste(fmt(b[i, ]), collapse = " "), con)
  }
}

# Random symmetric positive-definite matrices: B B' + I with standard normal B.
for (n in c(1, 5, 50)) {
  B <- matrix(rnorm(n * n), n, n)
  A <- B %*% t(B) + diag(n)
  A <- (A + t(A)) / 2          # exactly symmetric
  L <- t(chol(A))              # lower-triangular factor, A = L L'
  write_reference(sprintf("matrix_spd_n%d.txt", n),
                  sprintf("%d rows of A (n = %d), %d rows of solve(A), %d rows of t(chol(A))",
                          n, n, n, n),
                  list(A, solve(A), L))
}

# 200 x 200: A = B B' + I with B[I, J] = round(1024 sin(0.37 I J + I - 2 J)) / 1024 for
# I, J = 1..200. B's entries are multiples of 1/1024 no larger than 1 in magnitude, so
# every entry of B B' is an exact sum and the C++ test rebuilds A bit for bit.
spd_formula <- function(n) {
  B <- outer(1:n, 1:n, function(I, J) round(1024 * sin(0.37 * I * J + I - 2 * J)) / 1024)
  B %*% t(B) + diag(n)
}
n <- 200
A <- spd_formula(n)
b <- ((1:n) %% 7) - 3
Ainv <- solve(A)
write_reference("matrix_spd_n200.txt",
                paste("line 1: sum(A), A[1,1], A[200,200], A[37,112] (checks the formula);",
                      "line 2: b[I] = (I mod 7) - 3; line 3: solve(A, b);",
                      "line 4: diag(solve(A)); line 5: first row of solve(A)"),
                list(c(sum(A), A[1, 1], A[200, 200], A[37, 112]), b, solve(A, b),
                     diag(Ainv), Ainv[1, ]))

# Symmetric 50 x 50 with eigenvalues of both signs.
n <- 50
M <- matrix(rnorm(n * n), n, n)
S <- (M + t(M)) / 2
ev <- eigen(S, symmetric = TRUE)$values
stopifnot(any(ev < 0), any(ev > 0))
write_reference("matrix_eigen_sym50.txt",
                "50 rows of S; then eigen(S, symmetric = TRUE)$values (decreasing)",
                list(S, ev))

# A symmetric indefinite 6 x 6: Cholesky fails, the inverse still exists.
n <- 6
M <- matrix(rnorm(n * n), n, n)
S <- (M + t(M)) / 2
ev <- eigen(S, symmetric = TRUE)$values
stopifnot(any(ev < 0), any(ev > 0), min(abs(ev)) > 0.05)
write_reference("matrix_indefinite_n6.txt", "6 rows of S; 6 rows of solve(S)",
                list(S, solve(S)))

# A singular positive semi-definite 6 x 6 of rank 4 with integer entries; its
# Moore-Penrose inverse is unique, so MASS::ginv (by SVD) is a fair reference for a
# generalized inverse built from the eigen decomposition.
X <- matrix(sample(-5:5, 24, replace = TRUE), 6, 4)
G <- X %*% t(X)
stopifnot(qr(G)$rank == 4)
write_reference("matrix_ginv_n6.txt", "6 rows of G (rank 4); 6 rows of MASS::ginv(G)",
                list(G, ginv(G)))

# A product with a row count that is not a multiple of four.
P <- matrix(rnorm(35), 7, 5)
Q <- matrix(rnorm(15), 5, 3)
write_reference("matrix_product.txt", "7 rows of P (7 x 5); 5 rows of Q (5 x 3); 7 rows of P %*% Q",
                list(P, Q, P %*% Q))

# A covariance matrix and its correlation matrix.
Y <- matrix(rnorm(40), 10, 4) %*% matrix(rnorm(16), 4, 4)
V <- cov(Y)
write_reference("matrix_cov2cor.txt", "4 rows of V = cov(Y); 4 rows of cov2cor(V)",
                list(V, cov2cor(V)))
