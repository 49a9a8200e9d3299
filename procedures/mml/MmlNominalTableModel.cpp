/*
 * Computes joint weights of ability and category for a multinomial probit, with their derivatives,
 * and turns the fitted weights into category means, standard deviations and standard errors.
 * TabulateInto does the numerical work for two callers: Tabulate fills the model's own table for
 * the likelihood, while CategorySummaries fills a local one, so reporting leaves the model's table
 * alone. Both rely on one row layout, with the weight in row 0 and the derivative in parameter p
 * in row p + 1. CategoryEstimates then moves the summaries to the reporting scale.
 */
#include "procedures/mml/MmlNominalTableModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "numerics/Exceptions.h"
#include "numerics/NormalDistribution.h"
#include "numerics/Table.h"

namespace qv {

namespace texts = mmlnominal_texts;

MmlNominalTableModel::MmlNominalTableModel(std::unique_ptr<ModelSpec> spec, int innerPoints)
    : MmlCategoryTableModel(std::move(spec),
                            {texts::kTypeCode, texts::kLongName, texts::kShortName, texts::kTableTitle}),
      innerGridSize_(innerPoints) {
  if (innerPoints < 2) throw QvException(texts::kInnerPointsTooFew);
  // The spacing is kept in single precision, as the grid has always been laid out.
  const double step = static_cast<double>(static_cast<float>(8.0 / (innerPoints - 1)));
  innerGrid_.resize(static_cast<std::size_t>(innerPoints));
  // With 21 points the step is 0.4 rounded to single precision, so the grid runs -4, -3.6, ... and
  // ends about 1.2e-7 above 4.
  for (int j = 0; j < innerPoints; ++j) innerGrid_[static_cast<std::size_t>(j)] = j * step - 4.0;
}

MmlNominalTableModel::~MmlNominalTableModel() = default;

std::int16_t MmlNominalTableModel::TabulateInto(const double* theta, MmlCategoryRows& rows) const {
  if (const std::int16_t rc = CheckTabulation(theta, rows); rc != 0) return rc;
  const int k = CategoryCount();
  const std::vector<double>& points = Points();
  const int q = static_cast<int>(points.size());
  const double mu = theta[0];
  const double sigma = theta[1];
  const double* beta = theta + 2;       // β_1 .. β_(K-1)
  // For K = 3 theta is (μ, σ, β_1, β_2, α_1, α_2): beta starts at index 2 and alpha at 1 + 3 = 4.
  // Category 0 has no parameters of its own because its utility is fixed at 0.
  const double* alpha = theta + 1 + k;  // α_1 .. α_(K-1)
  const auto uk = static_cast<std::size_t>(k);
  // Per inner point: Φ, the density φ and e of every category's z_j - m_l.
  std::vector<double> cdf(uk), pdf(uk), ex(uk), utility(uk);
  // Per category k: Σ_j h_jk and Σ_j ∂h_jk/∂m_c for every non-reference c (K-1 values).
  std::vector<double> sumH(uk), sumD(uk * (uk - 1));
  rows.ClearTables();
  for (int i = 0; i < q; ++i) {
    const double t = points[static_cast<std::size_t>(i)];
    const double g = (t - mu) / sigma;
    // The factor 1/√(2π) is left out here, and the inner sums leave out the grid step. Both are
    // the same for every point and category, so they cancel in the ratios formed by
    // CategorySummaries.
    const double prior = std::exp(-0.5 * g * g) / sigma;
    utility[0] = 0.0;
    for (std::size_t l = 1; l < uk; ++l) utility[l] = beta[l - 1] * t + alpha[l - 1];
    std::fill(sumH.begin(), sumH.end(), 0.0);
    std::fill(sumD.begin(), sumD.end(), 0.0);
    for (double z : innerGrid_) {
      for (std::size_t l = 0; l < uk; ++l) {
        const double u = z - utility[l];
        cdf[l] = NormalCdf(u);
        pdf[l] = NormalPdf(u);
        ex[l] = std::exp(-0.5 * u * u);
      }
      for (std::size_t c = 0; c < uk; ++c) {
        double others = 1.0;  // Π_(l≠c) Φ_l
        for (std::size_t l = 0; l < uk; ++l)
          if (l != c) others *= cdf[l];
        const double h = ex[c] * others;
        sumH[c] += h;
        double* d = sumD.data() + c * (uk - 1);
        for (std::size_t o = 1; o < uk; ++o) {
          if (o == c) {
            // Raising m_c moves only the factor e(z - m_c), whose derivative is (z - m_c) times
            // itself; the product over the other categories stays fixed.
            d[o - 1] += h * (z - utility[c]);
          } else {
            // -e_c φ_o Π_(l≠c,o) Φ_l, formed without dividing by Φ_o.
            double rest = ex[c] * pdf[o];
            for (std::size_t l = 0; l < uk; ++l)
              if (l != c && l != o) rest *= cdf[l];
            d[o - 1] -= rest;
          }
        }
      }
    }
    for (int c = 0; c < k; ++c) {
      const auto uc = static_cast<std::size_t>(c);
      const double w = prior * sumH[uc];
      rows.Row(c, 0)[i] = w;
      rows.Row(c, 1)[i] = g * w / sigma;
      rows.Row(c, 2)[i] = (g * g - 1.0) * w / sigma;
      const double* d = sumD.data() + uc * (uk - 1);
      // The utility is β_o t + α_o, so the β_o derivative is t times the α_o one. With K = 3, β_1
      // and β_2 go to rows 3 and 4, α_1 and α_2 to rows 5 and 6.
      for (int o = 1; o < k; ++o) {
        const double dAlpha = prior * d[o - 1];
        rows.Row(c, 2 + o)[i] = t * dAlpha;   // β_o
        rows.Row(c, 1 + k + o)[i] = dAlpha;   // α_o
      }
    }
  }
  return 0;
}

std::int16_t MmlNominalTableModel::Tabulate(const double* theta) { return TabulateInto(theta, Rows()); }

void MmlNominalTableModel::MoveToLikelihoodPoint(Matrix& theta) {
  // The prior depends on σ through σ² and 1/σ: a negative σ is the same model up to the
  // sign of L, so the step is taken to |σ|.
  if (theta.At(1, 0) < 0.0) theta.At(1, 0) = -theta.At(1, 0);
}

std::string_view MmlNominalTableModel::RecordFailureText(std::int16_t code) const {
  return code == kCategoryNotFoundCode ? texts::kIndexOutOfRange : texts::kRecordNotUsable;
}

void MmlNominalTableModel::SetStartValues() {
  Matrix& theta = Theta();
  // Zero slopes and intercepts make every utility 0, so the first pass gives all categories equal
  // weights at each point; only μ and σ start from the ability distribution.
  theta.SetAll(0.0);
  AbilityStart(theta.At(0, 0), theta.At(1, 0));
}

std::vector<NominalCategorySummary> MmlNominalTableModel::CategorySummaries() {
  std::vector<NominalCategorySummary> out;
  const int k = CategoryCount();
  const Matrix& theta = GetTheta();
  const int n = 2 * k;
  const std::vector<double>& points = Points();
  if (k < 2 || theta.GetRowCount() != n || points.empty()) return out;
  MmlCategoryRows rows;
  rows.Reset(static_cast<int>(points.size()), k, n);
  if (TabulateInto(theta.Data(), rows) != 0) return out;
  Matrix v;
  GetVarianceMatrix(v);
  // A variance matrix of another size is not used: meanVariance then stays 0, and the standard
  // error is reported as 0.
  const bool hasVariance = v.GetRowCount() == n && v.GetColumnCount() == n;
  const int q = static_cast<int>(points.size());
  std::vector<double> d(static_cast<std::size_t>(n));
  for (int c = 0; c < k; ++c) {
    const double* w = rows.Row(c, 0);
    double total = 0.0, first = 0.0, second = 0.0;
    for (int i = 0; i < q; ++i) {
      const double t = points[static_cast<std::size_t>(i)];
      total += w[i];
      first += t * w[i];
      second += t * t * w[i];
    }
    NominalCategorySummary s;
    // Dividing by the category's total weight turns the joint weights into the ability
    // distribution within that category.
    s.mean = first / total;
    s.variance = second / total - s.mean * s.mean;
    for (int p = 0; p < n; ++p) {
      const double* dw = rows.Row(c, p + 1);
      double sum = 0.0;
      // Derivative of the ratio first / total: (Σ t dw - M Σ dw) / total, gathered into one sum
      // over (t - M) dw. The quadratic form below combines these into the delta-method variance.
      for (int i = 0; i < q; ++i) sum += (points[static_cast<std::size_t>(i)] - s.mean) * dw[i];
      d[static_cast<std::size_t>(p)] = sum / total;
    }
    double quad = 0.0;
    if (hasVariance)
      for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) quad += d[static_cast<std::size_t>(a)] * v.At(a, b) * d[static_cast<std::size_t>(b)];
    s.meanVariance = quad;
    out.push_back(s);
  }
  return out;
}

std::string MmlNominalTableModel::ParameterName(int i, int categories) {
  if (i == 0) return std::string(texts::kMu);
  if (i == 1) return std::string(texts::kSigma);
  // With 3 categories, i = 2 and 3 become Beta 1 and 2, and i = 4 and 5 become Alpha 1 and 2. This
  // must follow the order in which TabulateInto reads theta.
  if (i <= categories) return FormatIndex(texts::kBeta, i - 1);
  return FormatIndex(texts::kAlpha, i - categories);
}

void MmlNominalTableModel::AddEstimateHeadings(TableRow& header) const {
  header.GetCell(3)->SetText(texts::kStandardError);
  header.GetCell(4)->SetText(texts::kStandardDeviation);
}

std::vector<std::vector<double>> MmlNominalTableModel::CategoryEstimates(double scale, double location) {
  std::vector<std::vector<double>> columns;
  // The location shifts the mean only; both deviations are just multiplied by the scale. The order
  // mean, standard error, standard deviation has to match the headings set in AddEstimateHeadings.
  for (const NominalCategorySummary& s : CategorySummaries())
    columns.push_back({s.mean * scale + location, std::sqrt(s.meanVariance) * scale, std::sqrt(s.variance) * scale});
  return columns;
}

}  // namespace qv
