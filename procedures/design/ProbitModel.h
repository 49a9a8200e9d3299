#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "procedures/design/BinaryResponseModel.h"

namespace qv {

namespace probit_texts {
inline constexpr std::int16_t kTypeCode = 9;
inline constexpr std::string_view kLongName = "Probit";
inline constexpr std::string_view kShortName = "PRBT";
}  // namespace probit_texts

// The design-based probit regression of a 0/1 outcome: with q = 1 for a success and -1
// for a failure, L = Φ(q x'b), score q φ(x'b) / Φ(q x'b) x, and the expected information
// φ(x'b)² / (Φ(x'b) (1 - Φ(x'b))) x x'.
class ProbitModel : public BinaryResponseModel {
 public:
  explicit ProbitModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~ProbitModel() override;

  std::int16_t EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const override;

 protected:
  BinaryRecordTerms EvaluateCurrent(double eta, bool success) const override;
};

}  // namespace qv
