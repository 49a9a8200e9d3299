/*
 * Plugs the probit link into the binary-response base: the chunk slot and the single-record slot
 * both name ProbitLink, and must keep naming the same link to agree on a record's terms.
 */
#include "procedures/design/ProbitModel.h"

namespace qv {

ProbitModel::ProbitModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : BinaryResponseModel(std::move(spec), status, probit_texts::kTypeCode, probit_texts::kLongName,
                          probit_texts::kShortName) {}

ProbitModel::~ProbitModel() = default;

std::int16_t ProbitModel::EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const {
  return EvaluateRows<ProbitLink>(first, last, sums);
}

BinaryRecordTerms ProbitModel::EvaluateCurrent(double eta, bool success) const {
  return ProbitLink::Evaluate(eta, success);
}

}  // namespace qv
