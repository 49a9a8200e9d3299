#include "app/ProcedureFactory.h"

#include <cstdint>
#include <utility>

#include "estimation/run/ModelFactory.h"
#include "estimation/spec/ModelSpec.h"
#include "procedures/design/GenMantelHaenszelModel.h"
#include "procedures/design/GenMultinomialLogitModel.h"
#include "procedures/design/LogitModel.h"
#include "procedures/design/OrderedProbitModel.h"
#include "procedures/design/ProbitModel.h"
#include "procedures/design/RandomEffectsRegression.h"
#include "procedures/design/RegressionModel.h"
#include "procedures/design/ReplicatedDescriptivesModel.h"
#include "procedures/design/ReplicatedFreqsModel.h"
#include "procedures/design/ReplicatedRegressionModels.h"
#include "procedures/design/RobustDescriptivesModel.h"
#include "procedures/design/RobustFreqsModel.h"
#include "procedures/design/RobustPercentilesModel.h"
#include "procedures/mml/MmlCompositeMeansModel.h"
#include "procedures/mml/MmlCompositeRegressionModel.h"
#include "procedures/mml/MmlCompositeSepVarModel.h"
#include "procedures/mml/MmlMeansModel.h"
#include "procedures/mml/MmlNominalTableModel.h"
#include "procedures/mml/MmlOrdinalTableModel.h"
#include "procedures/mml/MmlProbitLatentIndepModel.h"
#include "procedures/mml/MmlRegLatentIndepModel.h"
#include "procedures/mml/MmlRegressionModel.h"
#include "procedures/mml/MmlTableSepVarModel.h"
#include "procedures/mml/NpMmlMeansModel.h"
#include "procedures/mml/PlausibleValueMeansModel.h"
#include "procedures/mml/PlausibleValueRegressionModel.h"
#include "procedures/mml/TirnTableModel.h"
#include "procedures/mml/TirnTableSummaryModel.h"
#include "procedures/mml/VeskTableModel.h"

namespace qv {

std::unique_ptr<qvBaseModel> BuildProcedureForSpec(std::unique_ptr<ModelSpec> spec, RunStatusBlock* status) {
  if (spec == nullptr) return nullptr;
  // The code is the specification's signed 16-bit type field. Every case of the table
  // is listed; a procedure not built yet gives null until it is added here.
  const std::int16_t code = spec->TypeCode;
  switch (code) {
    case 1:   // MML regression (status)
      return std::make_unique<MmlRegressionModel>(std::move(spec), status);
    case 2:   // MML table, ordinal (its own status block)
      return std::make_unique<MmlOrdinalTableModel>(std::move(spec));
    case 3:   // MML table, nominal (21 inner integration points, its own status block)
      return std::make_unique<MmlNominalTableModel>(std::move(spec), mmlnominal_texts::kInnerPoints);
    case 5:   // MML composite regression (integer setting 0)
      return std::make_unique<MmlCompositeRegressionModel>(std::move(spec), false);
    case 6:   // VESK table (its own status block)
      return std::make_unique<VeskTableModel>(std::move(spec));
    case 7:
      return std::make_unique<RobustDescriptivesModel>(std::move(spec), status);
    case 9:
      return std::make_unique<ProbitModel>(std::move(spec), status);
    case 10:  // TIRN table (its own status block)
      return std::make_unique<TirnTableModel>(std::move(spec));
    case 11:  // MML means (status): the same class as 13, which records its own code
      return std::make_unique<MmlMeansModel>(std::move(spec), status);
    case 12:
      return std::make_unique<RegressionModel>(std::move(spec), status);
    case 13:  // MML means (status)
      return std::make_unique<MmlMeansModel>(std::move(spec), status);
    case 14:  // MML composite means (posteriors flag 0, no status block)
      return std::make_unique<MmlCompositeMeansModel>(std::move(spec), false);
    case 15:  // replicated regression (status)
      return std::make_unique<ReplicatedRegressionModel>(std::move(spec), status);
    case 16:  // replicated descriptive statistics (status)
      return std::make_unique<ReplicatedDescriptivesModel>(std::move(spec), status);
    case 17:  // replicated probit (status)
      return std::make_unique<ReplicatedProbitModel>(std::move(spec), status);
    case 18:  // plausible-value means (status)
      return std::make_unique<PvMeansModel>(std::move(spec), status);
    case 19:  // plausible-value regression (status)
      return std::make_unique<PvRegressionModel>(std::move(spec), status);
    case 20:  // robust frequencies and crosstabs (status)
      return std::make_unique<RobustFreqsModel>(std::move(spec), status);
    case 21:
      return std::make_unique<LogitModel>(std::move(spec), status);
    case 22:
      return std::make_unique<RobustPercentilesModel>(std::move(spec), status);
    case 23:  // MML table, separate variances (status)
      return std::make_unique<MmlTableSepVarModel>(std::move(spec), status);
    case 25:  // MML composite means, separate variances (posteriors flag 0, no status block)
      return std::make_unique<MmlCompositeMeansSepVarModel>(std::move(spec), false);
    case 26:  // replicated frequencies (status)
      return std::make_unique<ReplicatedFreqsModel>(std::move(spec), status);
    case 27:
      return std::make_unique<GenMultinomialLogitModel>(std::move(spec), status);
    case 43:  // generalized Mantel-Haenszel DIF (status)
      return std::make_unique<GenMantelHaenszelModel>(std::move(spec), status);
    case 44:  // replicated logit (status)
      return std::make_unique<ReplicatedLogitModel>(std::move(spec), status);
    case 45:  // replicated generalized multinomial logit (status)
      return std::make_unique<ReplicatedMNLogitModel>(std::move(spec), status);
    case 46:  // MML regression on the latent ability (status)
      return std::make_unique<MmlRegLatentIndepModel>(std::move(spec), status);
    case 47:  // MML probit on the latent ability (status)
      return std::make_unique<MmlProbitLatentIndepModel>(std::move(spec), status);
    case 48:  // nonparametric MML means (the specification alone: its own status block)
      return std::make_unique<NpMmlMeansModel>(std::move(spec));
    case 49:  // TIRN table summary (its own status block)
      return std::make_unique<TirnTableSummaryModel>(std::move(spec));
    case 51:  // random-effects regression: a code of this system's own choosing, so that
              // copied and saved specifications can be rebuilt
      return std::make_unique<RandomEffectsRegression>(std::move(spec));
    case 52:  // ordered probit: likewise a code of this system's own
      return std::make_unique<OrderedProbitModel>(std::move(spec));
    default:
      // 4 (MML correlation), 8, 24 (grouped MML correlations), 28 to 42 (the graphics
      // procedures among them), 50 (MML generalized parametric table), 0 and negative
      // codes, and anything above 52.
      return nullptr;
  }
}

void RegisterProcedureFactory() { ModelFactory::Register(&BuildProcedureForSpec); }

}  // namespace qv
