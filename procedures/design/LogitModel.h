#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "procedures/design/BinaryResponseModel.h"

namespace qv {

namespace logit_texts {
inline constexpr std::int16_t kTypeCode = 21;
inline constexpr std::string_view kLongName = "Logit";
inline constexpr std::string_view kShortName = "LOGIT";
}  // namespace logit_texts

// The design-based logistic regression of a 0/1 outcome: P = 1 / (1 + exp(-x'b)),
// L = P for a success and 1 - P for a failure, score (s - P) x, information P (1 - P) x x'.
class LogitModel : public BinaryResponseModel {
 public:
  explicit LogitModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status = nullptr);
  ~LogitModel() override;

  std::int16_t EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const override;

 protected:
  BinaryRecordTerms EvaluateCurrent(double eta, bool success) const override;
};

}  // namespace qv
