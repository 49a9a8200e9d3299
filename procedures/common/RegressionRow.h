#pragma once

#include <cstdint>
#include <vector>

namespace qv {

class ModelSpec;

// The data row of the regression-type procedures (regression, logit, probit, ordered
// probit, the auxiliary least squares, random-effects regression): the dependent
// variable first, then 1.0 when a constant is estimated, then the independent variables
// in list order. The regressor vector x is the row without its first element; the
// parameters follow x, so with a constant parameter 0 is the constant.
//
// A run gathers the specification's model variables as they are listed (dependent,
// then independents); the helpers below read a gathered row in place, so that a pass
// never copies it into a data row first.
struct RegressionLayout {
  bool constant = true;
  int listed = 0;      // dependent plus independents
  int regressors = 0;  // k: the independents, plus one with a constant

  // The layout the specification describes (its variable list and no-constant flag).
  static RegressionLayout Of(const ModelSpec& spec);
  int RowLength() const { return regressors + 1; }
  int SlopeCount() const { return constant ? regressors - 1 : regressors; }
  // The list position (in the gathered row) of the independent variable that parameter
  // i multiplies; -1 for the constant.
  int ListPosition(int i) const { return constant ? (i == 0 ? -1 : i) : i + 1; }

  // Regressor j of a gathered row (dependent, independents).
  double Regressor(const double* gathered, int j) const {
    if (constant) return j == 0 ? 1.0 : gathered[j];
    return gathered[j + 1];
  }
  // The gathered row's regressors into x (k values).
  void Regressors(const double* gathered, double* x) const {
    int j = 0;
    if (constant) x[j++] = 1.0;
    for (int v = 1; v < listed; ++v) x[j++] = gathered[v];
  }
  // The data row of a gathered row: y, then x.
  void DataRow(const double* gathered, double* row) const {
    row[0] = gathered[0];
    Regressors(gathered, row + 1);
  }
};

// The linear predictor x'b, summed in regressor order.
inline double LinearPredictor(const double* x, const double* b, int k) {
  double eta = 0.0;
  for (int j = 0; j < k; ++j) eta += x[j] * b[j];
  return eta;
}

// Writes the data-row length (listed variables, plus one for a constant) and the
// parameter count (one less) into the specification, as the procedures' set-up does.
void PrepareRegressionSpecification(ModelSpec& spec);

// The columns a model of the latent ability reads per record: the point-likelihood
// columns of the database's current quadrature slot (-1 for a point the slot has no
// column for), then the specification's model variables in list order. Empty when the
// specification has no database or no quadrature.
void GatherPointAndModelColumns(const ModelSpec& spec, std::vector<int>& columns);

}  // namespace qv
