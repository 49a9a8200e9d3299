# Times R's svyby on the data of bench/DescriptivesBench.cpp: the mean of one variable by
# a group variable of 6 categories on 10^6 records in 500 strata of 2 PSUs, weighted,
# with the design build, the domain means and their covariance. Run by hand:
#   Rscript bench/descriptives_svyby.R
suppressPackageStartupMessages(library(survey))
options(survey.lonely.psu = "adjust", survey.adjust.domain.lonely = FALSE)
n <- 1e6
i <- 0:(n - 1)
d <- data.frame(group = (i * 7) %% 6)
d$x <- sin(0.37 * i) + d$group
d$psu <- i %/% 1000 + 1
d$stratum <- (d$psu - 1) %/% 2 + 1
d$w <- 1 + (i %% 7) / 7
cat(R.version.string, ", survey", as.character(packageVersion("survey")), "\n")
t <- system.time({
  des <- svydesign(ids = ~psu, strata = ~stratum, weights = ~w, nest = TRUE, data = d)
  est <- svyby(~x, ~group, des, svymean, covmat = TRUE)
  V <- vcov(est)
})
cat("svyby: design, means and covariance", t[["elapsed"]], "s; m0", coef(est)[1], "se0", sqrt(V[1, 1]), "\n")
