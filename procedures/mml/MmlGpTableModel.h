#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/charts/GraphFigure.h"
#include "numerics/LogisticFamilyDensity.h"
#include "procedures/mml/MmlMeansModel.h"

namespace qv {

// Names and texts of the MML generalized parametric table, kept byte for byte.
namespace mmlgptable_texts {
inline constexpr std::int16_t kTypeCode = 50;
inline constexpr std::string_view kLongName = "MML Generalized Parametric Table";
inline constexpr std::string_view kShortName = "MML GP Tab";
inline constexpr int kGraphCommand = 727;
inline constexpr std::string_view kGraphDistributions = "Graph &distributions";
inline constexpr int kIterationLimit = 5000;
inline constexpr int kGraphPoints = 1000;
inline constexpr int kMomentPoints = 51;
inline constexpr double kRangeRatio = 150.0;
inline constexpr double kStartLocation = 0.0;
inline constexpr double kStartScale = 0.54;
inline constexpr double kStartShape = 1.0;
inline constexpr double kStartLogShape2 = 0.0;
inline constexpr std::string_view kMode = "Mode";
inline constexpr std::string_view kMean = "Mean";
inline constexpr std::string_view kM = "M";
inline constexpr std::string_view kSeM = "se(M)";
inline constexpr std::string_view kA = "A";
inline constexpr std::string_view kSeA = "se(A)";
inline constexpr std::string_view kG = "G";
inline constexpr std::string_view kSeG = "se(g)";
inline constexpr std::string_view kH = "H";
inline constexpr std::string_view kSeH = "se(H)";
inline constexpr std::string_view kMoments = "Moments";
inline constexpr std::string_view kMomentMean = "Mean";
inline constexpr std::string_view kSeMean = "se(mean)";
inline constexpr std::string_view kVariance = "Variance";
inline constexpr std::string_view kSeVariance = "se(variance)";
inline constexpr std::string_view kSkewness = "Skewness";
inline constexpr std::string_view kSeSkewness = "se(skewness)";
inline constexpr std::string_view kKurtosis = "Kurtosis";
inline constexpr std::string_view kSeKurtosis = "se(kurtosis)";
inline constexpr std::string_view kTheta = "Theta";
inline constexpr std::string_view kDensity = "f(theta)";
inline constexpr char kKindLetters[] = "MAGH";
}  // namespace mmlgptable_texts

// The moments of one group's density over its 51-point grid, each with its standard
// error: the mean, the variance (second central moment), the skewness m3/m2^1.5 and the
// excess kurtosis m4/m2² - 3. Each is a smooth function of the normalised grid values
// v_j, so its standard error is sqrt(a' C a) with a its gradient in v and C the
// covariance of v.
struct GpMoments {
  double mean = 0.0, seMean = 0.0;
  double variance = 0.0, seVariance = 0.0;
  double skewness = 0.0, seSkewness = 0.0;
  double kurtosis = 0.0, seKurtosis = 0.0;
};

// MML generalized parametric table: the MML means of every group of the classification
// variables, with each group's ability distribution a four-parameter logistic-family
// density (location M, scale A, shape G and log second shape H; CLogisticFamilyDensity)
// normalised over the quadrature points, in place of the normal with a common spread.
// θ = (M_0..M_(n-1), A_0.., G_0.., H_0..). The climb is a true Newton climb: the records
// give their exact second derivatives, and each group's 4 x 4 block is inverted alone,
// since a record touches only its own group's parameters.
//
// The density is even in A and G (it uses |A| and |G|), while the derivatives it gives
// are those in |A| and |G|: so every pass starts by reflecting A and G to positive, and
// gradient, second derivatives and estimates all refer to the same signs.
//
// Of the commands inherited from MML means, those that read the estimates as cell means
// with a common spread (predicted values, posteriors, plausible values, the means
// charts) are not offered; the t-tests compare the estimates as they stand.
class MmlGpTableModel : public MmlMeansModel {
 public:
  explicit MmlGpTableModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~MmlGpTableModel() override;

  Table& GetResultTable() override;
  Table& GetOutput() override { return GetResultTable(); }
  std::string NewParameterLabel(int i) override;
  void TestAgainstValue(TestStatistic& record, double value, double valueStdErr, double valueDf, int kind) override;
  void TestDifference(TestStatistic& record) override;
  std::int16_t BeginIteration() override;
  std::int16_t InitEstimation() override;
  void FreeEstimation() override;
  void SetStartValues() override;
  std::int16_t ReadRecord() override;
  std::int16_t RecordLogLikelihood(double& logLikelihood) override;
  std::int16_t Likelihood(double& likelihood) override;
  std::int16_t Gradient(Matrix& g) override;
  std::int16_t Hessian(Matrix& h, const Matrix& g) override;
  std::int16_t EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const override;
  // The groups' densities are normalised over the points already: the report prints the
  // climb's own log likelihood, not the normal one of MML means.
  double ReportedLogLikelihood() override { return GetLogLikelihood(); }
  std::int16_t NewtonStep(Matrix& step, const Matrix& g, const Matrix& h, double scale) override;
  std::int16_t SteepestAscentStep(Matrix& step, const Matrix& g, const Matrix& h, double scale) override;

  // Each group's estimated density over one common range, as a figure the caller owns;
  // null when the graph cannot be drawn.
  std::unique_ptr<GraphFigure[]> GraphDistributions(int points);

  // --- Results -----------------------------------------------------------------------
  int GroupCount() const { return static_cast<int>(densities_.size()); }
  const CLogisticFamilyDensity& GetDensity(int a) const { return densities_[static_cast<std::size_t>(a)]; }
  // The prior weight of group a at quadrature point j (at the last pass's estimates).
  double GetPriorWeight(int a, int j) const;
  GpMoments GetMoments(int a) const;

 private:
  // Derivative pairs, in the order of the per-group arrays: (M,M) (A,A) (G,G) (H,H)
  // (M,A) (M,G) (M,H) (A,G) (A,H) (G,H).
  static constexpr int kPairs = 10;
  static constexpr std::array<std::array<int, 2>, kPairs> kPairKinds = {
      {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}};

  // ln L, the four score entries and the 4 x 4 information (minus the second
  // derivative, upper triangle) of a record of group a with point likelihoods o.
  bool RecordTerms(int a, const double* o, double& logL, double* g, double* info) const;
  void BuildRowCells();

  int groups_ = 0;
  int points_ = 0;
  std::vector<CLogisticFamilyDensity> densities_;
  // Per group, Q values each: r, its four first derivatives, its ten second
  // derivatives; prior weights π; and the sums over the points.
  std::vector<double> value_;                 // n x Q
  std::vector<double> prior_;                 // n x Q
  std::vector<double> first_;                 // n x 4 x Q
  std::vector<double> second_;                // n x 10 x Q
  std::vector<double> valueSum_;              // n
  std::vector<double> firstSum_;              // n x 4
  std::vector<double> secondSum_;             // n x 10
  std::vector<std::int32_t> rowCell_;
  bool rowCellsBuilt_ = false;
  std::int64_t currentRow_ = 0;
  std::array<double, 4> recordGradient_{};
  std::array<double, 16> recordInfo_{};
  double recordLogL_ = 0.0;
};

}  // namespace qv
