# The replicate weights of the replicated reference samples, sourced by their scripts
# (from the repository root): 8 strata of 2 PSUs; rj1..rj8 are paired-jackknife weights
# (replicate h doubles PSU 1 of stratum h, zeroes its PSU 2 and leaves the other strata
# alone), rf1..rf8 Fay weights with k = 0.5 (replicate r multiplies PSU 1 of stratum h by
# 1 + 0.5 s and PSU 2 by 1 - 0.5 s, s = +-1 from row r of an 8 x 8 Hadamard matrix).
strata <- 8
hadamard <- matrix(1, 1, 1)
for (i in 1:3) hadamard <- rbind(cbind(hadamard, hadamard), cbind(hadamard, -hadamard))

# The records dd of PSU p (1 or 2) of stratum s with their replicate weight columns added.
add_replicate_weights <- function(dd, s, p) {
  for (r in 1:strata) dd[[paste0("rj", r)]] <- dd$w * (if (r != s) 1 else if (p == 1) 2 else 0)
  for (r in 1:strata) dd[[paste0("rf", r)]] <- dd$w * (1 + 0.5 * hadamard[r, s] * (if (p == 1) 1 else -1))
  dd
}
