#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "procedures/mml/MmlMeansModel.h"

namespace qv {

// Names and texts of the MML table with separate variances, kept byte for byte.
namespace mmlsepvar_texts {
inline constexpr std::int16_t kTypeCode = 23;
inline constexpr std::string_view kLongName = "MML Table (Sep. Variances)";
inline constexpr std::string_view kComponentLongName = "MML Table (Sep. Variances";
inline constexpr std::string_view kShortName = "MML TBL SEPVAR";
inline constexpr std::string_view kMean = "Mean";
inline constexpr std::string_view kMeanError = "se(Mean)";
inline constexpr std::string_view kStandardDeviation = "Standard Deviation";
inline constexpr std::string_view kMeanPrefix = "Mean. ";
inline constexpr std::string_view kSigmaPrefix = "Std. Dev. ";
}  // namespace mmlsepvar_texts

// MML means with a standard deviation of its own for every cell: θ = (μ_0 .. μ_(n-1),
// σ_0 .. σ_(n-1)). Each record's score has two non-zero entries, μ_c and σ_c of its cell.
// Cells need 15 records (the tally's minimum), under either choice.
class MmlTableSepVarModel : public MmlMeansModel {
 public:
  explicit MmlTableSepVarModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  // The per-component form, on the caller's tally of cells (not owned).
  MmlTableSepVarModel(std::unique_ptr<ModelSpec> spec, Varcoder* cellTally, RunStatusBlock* status);

  Table& GetResultTable() override;
  std::string NewParameterLabel(int i) override;

  // σ_c² of cell c (ability metric).
  double GetCellVariance(int c) const;
};

}  // namespace qv
