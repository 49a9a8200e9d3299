# Writes the foreign files the bridge's import tests read, with R's haven, and beside each
# what haven itself reads back from it (expected_<format>.txt), so that the tests compare
# the bridge's import with an independent reader, value by value and label by label.
#
#   Rscript tests/reference/dataferry_fixtures.R testdata/dataferry
#
# Made with R 4.x and haven (see the versions printed at the end, and stored in
# testdata/dataferry/versions.txt). haven writes no SPSS portable file: the portable
# format is covered by the round trip of the export tests.
suppressPackageStartupMessages(library(haven))

args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args) > 0) args[1] else "testdata/dataferry"
dir.create(out, showWarnings = FALSE, recursive = TRUE)

# Eight records, one variable of every kind the import tells apart:
#   GRADE    whole numbers with value labels and missing values (9 is a missing code)
#   NEG      whole numbers at the ends of the byte range, -127 and 126
#   COUNT127 whole numbers reaching 127, the byte's missing code
#   SCORE    numbers a float holds exactly (halves and quarters)
#   WEIGHT   numbers a float rounds (tenths, a third)
#   BIGINT   whole numbers past 2^24, which a float would change
#   HUGE     a number past the float range
#   EMPTY    no value at all
#   NAME     text
grade <- c(1, 2, 3, NA, 5, 9, 2, 1)
base <- data.frame(
  GRADE = grade,
  NEG = c(-127, 126, 0, -3, NA, 5, 100, -100),
  COUNT127 = c(0, 127, 5, NA, 12, 127, 1, 3),
  SCORE = c(2.5, -0.5, 10.25, NA, 0, 1.75, -3, 100.5),
  WEIGHT = c(0.1, 1 / 3, 2.7, 1e-5, NA, 12345.678, 0.5, 3.3),
  BIGINT = c(16777217, 123456789, -16777219, NA, 2147483647, 1, 0, 99999999),
  HUGE = c(1.5, 1e39, -2e40, NA, 0, 3, 4, 5),
  EMPTY = rep(NA_real_, 8),
  NAME = c("ann", "bob", "cy", "", "dee", "eve", "fay", "gus"),
  stringsAsFactors = FALSE
)
variable_labels <- c(GRADE = "Grade of the student", NEG = "Byte range", COUNT127 = "Counts up to 127",
                     SCORE = "Test score", WEIGHT = "Sampling weight", BIGINT = "Large identifier",
                     HUGE = "Beyond float", EMPTY = "Never answered", NAME = "First name")
grade_labels <- c(Low = 1, Mid = 2, High = 3)

with_labels <- function(d) {
  for (n in names(variable_labels)) attr(d[[n]], "label") <- variable_labels[[n]]
  d
}

# SPSS: 9 is a user-missing value of GRADE, labelled with the others.
spss <- base
spss$GRADE <- labelled_spss(grade, labels = c(grade_labels, Refused = 9), na_values = 9)
spss <- with_labels(spss)
write_sav(spss, file.path(out, "fixture.sav"))
write_sav(spss, file.path(out, "fixture.zsav"), compress = "zsav")

# Stata: 9 becomes the tagged missing value .a, labelled "Refused".
stata <- base
stata$GRADE <- labelled(ifelse(grade == 9, tagged_na("a"), grade), labels = c(grade_labels, Refused = tagged_na("a")))
stata <- with_labels(stata)
write_dta(stata, file.path(out, "fixture.dta"))

# SAS transport and SAS data: no value labels; 9 is a plain value there.
sas <- with_labels(base)
write_xpt(sas, file.path(out, "fixture.xpt"), version = 8)
sas7 <- tryCatch({
  suppressWarnings(write_sas(sas, file.path(out, "fixture.sas7bdat")))
  TRUE
}, error = function(e) FALSE)

# Delimited text: names and values only; missing values are empty fields.
write.csv(base, file.path(out, "fixture.csv"), row.names = FALSE, na = "")
write.table(base, file.path(out, "fixture.tsv"), sep = "\t", row.names = FALSE, na = "", quote = FALSE)

# What haven (or R's own reader of delimited text) reads back from each file:
#   variable <TAB> name <TAB> label <TAB> numeric|text
#   value    <TAB> name <TAB> record <TAB> number with 17 digits, or NA
#   label    <TAB> name <TAB> value <TAB> text
dump_expected <- function(d, path) {
  lines <- character(0)
  for (n in names(d)) {
    x <- d[[n]]
    label <- attr(x, "label")
    if (is.null(label)) label <- ""
    numeric <- is.numeric(x)
    lines <- c(lines, paste("variable", n, label, if (numeric) "numeric" else "text", sep = "\t"))
    if (!numeric) next
    v <- as.numeric(zap_labels(zap_missing(x)))
    for (r in seq_along(v)) {
      lines <- c(lines, paste("value", n, r - 1, if (is.na(v[r])) "NA" else sprintf("%.17g", v[r]), sep = "\t"))
    }
    labels <- attr(x, "labels")
    if (!is.null(labels)) {
      for (k in seq_along(labels)) {
        value <- unname(labels[k])
        if (is.na(value)) next  # a label of a missing code labels no number
        lines <- c(lines, paste("label", n, sprintf("%.17g", value), names(labels)[k], sep = "\t"))
      }
    }
  }
  writeLines(lines, path)
}

dump_expected(read_sav(file.path(out, "fixture.sav")), file.path(out, "expected_sav.txt"))
dump_expected(read_sav(file.path(out, "fixture.zsav")), file.path(out, "expected_zsav.txt"))
dump_expected(read_dta(file.path(out, "fixture.dta")), file.path(out, "expected_dta.txt"))
dump_expected(read_xpt(file.path(out, "fixture.xpt")), file.path(out, "expected_xpt.txt"))
if (sas7) dump_expected(read_sas(file.path(out, "fixture.sas7bdat")), file.path(out, "expected_sas7bdat.txt"))
# R reads a column of empty fields as logical NA: no value, as a number column without one.
no_logical <- function(d) {
  d[] <- lapply(d, function(x) if (is.logical(x) && all(is.na(x))) as.numeric(x) else x)
  d
}
csv <- no_logical(read.csv(file.path(out, "fixture.csv"), stringsAsFactors = FALSE))
dump_expected(csv, file.path(out, "expected_csv.txt"))
tsv <- no_logical(read.delim(file.path(out, "fixture.tsv"), stringsAsFactors = FALSE))
dump_expected(tsv, file.path(out, "expected_tsv.txt"))

versions <- c(R.version.string, paste("haven", as.character(packageVersion("haven"))),
              paste("sas7bdat written:", sas7))
writeLines(versions, file.path(out, "versions.txt"))
print(versions)
