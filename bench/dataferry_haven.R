# Times R's haven (and R's own delimited-text functions) on the files the bridge's
# benchmark wrote (build/bench/qv_bench_dataferry; QV_BENCH_DIR, else the temporary
# folder's qv-bench-dataferry), reading each and writing it again, once each:
#
#   Rscript bench/dataferry_haven.R [folder]
#
# haven writes no SPSS portable file; it only reads one.
suppressPackageStartupMessages(library(haven))
args <- commandArgs(trailingOnly = TRUE)
folder <- if (length(args) > 0) args[1] else Sys.getenv("QV_BENCH_DIR", "/tmp/qv-bench-dataferry")
out <- tempfile("haven-bench")
dir.create(out)
time <- function(expr) unname(system.time(expr)["elapsed"])
report <- function(format, read, write) {
  cat(sprintf("%-5s read %7.2f s   write %s\n", format, read,
              if (is.na(write)) "   (none)" else sprintf("%7.2f s", write)))
}
d <- NULL
r <- time(d <- read_sav(file.path(folder, "bench.sav"))); w <- time(write_sav(d, file.path(out, "o.sav")))
report("sav", r, w)
r <- time(d <- read_por(file.path(folder, "bench.por"))); report("por", r, NA)
r <- time(d <- read_dta(file.path(folder, "bench.dta"))); w <- time(write_dta(d, file.path(out, "o.dta")))
report("dta", r, w)
r <- time(d <- read_xpt(file.path(folder, "bench.xpt"))); w <- time(write_xpt(d, file.path(out, "o.xpt")))
report("xpt", r, w)
r <- time(d <- read.csv(file.path(folder, "bench.csv"))); w <- time(write.csv(d, file.path(out, "o.csv"), row.names = FALSE, na = ""))
report("csv", r, w)
cat(R.version.string, "haven", as.character(packageVersion("haven")), "\n")
unlink(out, recursive = TRUE)
