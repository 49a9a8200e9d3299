#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

// The calibration engine's own texts, byte for byte as the user sees them, and the one
// formatter that fills their conversions.
namespace qv::calibration_messages {

// The procedure.
inline constexpr std::string_view kTitle = "Item Response Model Estimator";
inline constexpr std::string_view kShortName = "IRT Model";
inline constexpr std::string_view kLibraryName = "latentcal";
inline constexpr std::string_view kTransferCommand = "&Add test to database";
inline constexpr std::string_view kFitStatisticsCommand = "&Item fit statistics";
inline constexpr std::string_view kFitGraphsCommand = "&Item fit graphs";
inline constexpr std::string_view kOneFitGraphCommand = "&One item fit graph";
inline constexpr std::string_view kCenterCommand = "&Center item difficulties on zero";
inline constexpr std::string_view kPosteriorPrefix = "~irtqp";

// The run.
inline constexpr std::string_view kIteration = "Iteration %d, likelihood %f";
inline constexpr std::string_view kAllMassZero =
    "NP estimator: all mass estimates now zero. Try changing quadrature range";
inline constexpr std::string_view kPopulationFailed = "Population structure unable to maximize";
inline constexpr std::string_view kPopulationNotFinite =
    "Unable to maximize population structure. Infinite or NAN likelihood";
inline constexpr std::string_view kCannotMaximizeItem = "Cannot maximize item: %s\nParameters: ";
inline constexpr std::string_view kItemNotFinite = "Failed to maximize likelihood wrt item parameters: %s\nParameters: ";
inline constexpr std::string_view kParameterValue = "%f,";

// Standard errors.
inline constexpr std::string_view kCalculatingErrors = "Calculating Standard Errors";
inline constexpr std::string_view kAccumulatingScores = "Accumulating Score-Product Matrix";
inline constexpr std::string_view kInverting = "Inverting Approximate Information Matrix";

// The estimates report.
inline constexpr std::string_view kReportTitle = "IRT Model";
inline constexpr std::string_view kTitleSeparator = ": ";
inline constexpr std::string_view kCompleted = "Run completed on %s\n";
inline constexpr std::string_view kTimeFormat = "%A, %B %d, %Y. %I:%M:%S %p";
inline constexpr std::string_view kDataset = "\nDataset: %s";
inline constexpr std::string_view kControlFile = "\nControl file: %s";
inline constexpr std::string_view kLikelihoods =
    "\n\n-2 * Log Likelihood: %f \nLog Like %f\nLast Log Like %f \nIterations: %d\n";
inline constexpr std::string_view kObservations = "\n Observations:      \t%d";
inline constexpr std::string_view kStrataVariable = "\n Strata Variable:   \t%s";
inline constexpr std::string_view kClusterVariable = "\n Cluster Variable:   \t%s";
inline constexpr std::string_view kWeightVariable = "\n Weight Variable:   \t%s";
inline constexpr std::string_view kSelection = "\n Selection:         \t%s";
inline constexpr std::string_view kAllRecords = "ALL";
inline constexpr std::string_view kPseudoInverse = "Could not invert Hessian.  Using Pseudo-inverse";
inline constexpr std::string_view kItemVarName = "Item Var Name";
inline constexpr std::string_view kItemModel = "Item Model";
inline constexpr std::string_view kValidCases = "Valid Cases";
inline constexpr std::string_view kParam = "Param";
inline constexpr std::string_view kSE = "SE";
inline constexpr std::string_view kIterations = "Iter. Last Step";
inline constexpr std::string_view kF = "F";
inline constexpr std::string_view kPOfF = "p < F";
inline constexpr std::string_view kFixed = "fixed";
inline constexpr std::string_view kNone = "--";
inline constexpr std::string_view kError = "error";
inline constexpr std::string_view kEstimateFormat = "%10.6f";
inline constexpr std::string_view kCountCellFormat = "%.0f";
inline constexpr std::string_view kDichotomousLegend = "3pl OR 3pn";
inline constexpr std::string_view kPolytomousLegend = "PCL,GRN,GRL";
inline constexpr std::string_view kParameters = "parameters";
inline constexpr std::string_view kA = "A";
inline constexpr std::string_view kSeA = "se(A)";
inline constexpr std::string_view kB = "B";
inline constexpr std::string_view kSeB = "se(B)";
inline constexpr std::string_view kC = "C";
inline constexpr std::string_view kSeC = "se(C)";
inline constexpr std::string_view kD = "D";
inline constexpr std::string_view kSeD = "se(D)";

// The simulation output line and its description.
inline constexpr std::string_view kIterationsField = " %12d ";
inline constexpr std::string_view kEstimateField = "%12.6f ";
inline constexpr std::string_view kVarianceNote =
    "Lower triangle of variance matrix: row, col. Parameter order is always a, b, c, d1,d2...dk (omitting those not "
    "relevant). Variable name is v_item1_parm_item2_parm";
inline constexpr std::string_view kRowItemNumber = "Row item number";
inline constexpr std::string_view kColItemNumber = "Col item number";
inline constexpr std::string_view kVarianceParameterName = "Variance parameter name";
inline constexpr std::string_view kRowItem = "Row Item %d";
inline constexpr std::string_view kColumnItem = "Column Item %d";
inline constexpr std::string_view kItemCovariance = "V%d%d_%d%d";
inline constexpr std::string_view kPopulationVariances = "Population variances and covariances";
inline constexpr std::string_view kPopItem = "Pop Parameter/Item";
inline constexpr std::string_view kPopItemCovariance = "VP_%d_I%d_%d";
inline constexpr std::string_view kPopParameter = "Pop Parameter";
inline constexpr std::string_view kPopCovariance = "VP_%d_P%d";

// Population structures.
inline constexpr std::string_view kPopulationStructure = "Population Structure";
inline constexpr std::string_view kParameterNumber = "Parameter %d";
inline constexpr std::string_view kAllGroups = "All";
inline constexpr std::string_view kWeightedN = "Weighted N";
inline constexpr std::string_view kN = "N";
inline constexpr std::string_view kCountFormat = "%12.0f";
inline constexpr std::string_view kMixtureTitle = "Heteroskedastic mixture of normals";
inline constexpr std::string_view kGaussianNote = "Pop. Distribution: Gaussian\nMax Change: %f";
inline constexpr std::string_view kMean = "Mean";
inline constexpr std::string_view kSeMean = "se(mean)";
inline constexpr std::string_view kVariance = "Variance";
inline constexpr std::string_view kSeVariance = "se(variance)";
inline constexpr std::string_view kGroupMean = "Group %d, mean";
inline constexpr std::string_view kGroupVariance = "Group %d, var";
inline constexpr std::string_view kRegressionTitle = "Regression Structure";
inline constexpr std::string_view kRegressionNote = "Pop. Distribution: %s\nMax Change: %f";
inline constexpr std::string_view kGaussian = "Gaussian";
inline constexpr std::string_view kEmpirical = "Empirical";
inline constexpr std::string_view kParameterName = "Parameter Name";
inline constexpr std::string_view kEstimate = "Estimate";
inline constexpr std::string_view kStandardError = "Standard Error";
inline constexpr std::string_view kConstant = "Constant";
inline constexpr std::string_view kDensityOnPoint = "Density on quad point";
inline constexpr std::string_view kNonparametricTitle = "Nonparametric mixture";
inline constexpr std::string_view kEmpiricalNote = "Pop. Distribution: Empirical\nMax Change: %f";
inline constexpr std::string_view kSeMeanCapital = "se(Mean)";
inline constexpr std::string_view kMeanDifferences = "SE of group mean differences";
inline constexpr std::string_view kLocation = "Location";
inline constexpr std::string_view kRelativeFrequency = "Relative Frequency";
inline constexpr std::string_view kSeRf = "se(rf)";
inline constexpr std::string_view kDropped = "Dropped";
inline constexpr std::string_view kMoment = "Moment";
inline constexpr std::string_view kMassFormat = "%12.7f";
inline constexpr std::string_view kMassErrorFormat = "%12.8f";
inline constexpr std::string_view kMomentOrderFormat = "%2.0f";

}  // namespace qv::calibration_messages

namespace qv {

// One value for FormatText: a whole number, a number or a text.
using TextArgument = std::variant<std::int64_t, double, std::string_view>;

// The format with its conversions filled in order: %d (with a width) from whole
// numbers, %s from texts, and floating conversions (%f, %12.6f and the like) from
// numbers, always with '.' as the decimal point. A conversion without a value, or of
// another kind than its value, is left as it stands; "%%" gives "%".
std::string FormatText(std::string_view format, std::initializer_list<TextArgument> arguments);

}  // namespace qv
