/*
 * Supplies the logistic link to the shared binary-response code: the chunk pass and the
 * single-record evaluation both take their terms from LogitLink, so a change of formula belongs
 * there.
 */
#include "procedures/design/LogitModel.h"

namespace qv {

LogitModel::LogitModel(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status)
    : BinaryResponseModel(std::move(spec), status, logit_texts::kTypeCode, logit_texts::kLongName,
                          logit_texts::kShortName) {}

LogitModel::~LogitModel() = default;

std::int16_t LogitModel::EvaluateRecords(std::int64_t first, std::int64_t last, ChunkSums& sums) const {
  return EvaluateRows<LogitLink>(first, last, sums);
}

BinaryRecordTerms LogitModel::EvaluateCurrent(double eta, bool success) const {
  return LogitLink::Evaluate(eta, success);
}

}  // namespace qv
