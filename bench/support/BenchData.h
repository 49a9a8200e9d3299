#pragma once

// Fixture builders shared by the benchmarks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/database/AnalysisDatabase.h"

namespace qv::bench {

// One variable of a benchmark database: its name and storage type ('B', 'F' or 'D').
struct VariableShape {
  std::string name;
  char type = 'D';
};

// A database of the given variables, in that order, with `records` records allocated
// (every value missing) and no reserve for new variables.
std::unique_ptr<CEADDatabase> MakeDatabase(const std::vector<VariableShape>& variables,
                                           std::int64_t records);

// "X1" .. "Xk" for prefix 'X' and count k.
std::vector<std::string> NumberedNames(char prefix, int count);

// Predictor j (0-based) of record i in the regression benchmarks: sin(0.37 i (j + 1) + j),
// spread over [-1, 1] and nearly uncorrelated between predictors. The R scripts under
// bench/ build the same values.
double Predictor(std::int64_t i, int j);

// The survey design of the regression benchmarks: PSUs of 1,000 consecutive records, two
// PSUs to a stratum, weight 1 + (i mod 7) / 7. Fills the three columns of every record.
void FillDesign(CEADDatabase& db, int stratumColumn, int psuColumn, int weightColumn);

}  // namespace qv::bench
