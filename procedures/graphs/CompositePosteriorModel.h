#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "procedures/composite/MmlCompositeMeansSepVarModel.h"

namespace qv {

// Texts of the composite posterior model, kept byte for byte.
namespace composite_posterior_texts {
// The names of the three temporary variables: "~%dTMP" with 0, 1, 2.
inline constexpr std::string_view kNameBase = "~%dTMP";
inline constexpr std::string_view kCalculating = "Calculating composite posteriors";
}  // namespace composite_posterior_texts

// The inner procedure of the composite section density plot: the MML composite means
// with separate variances, run with the components' posteriors, which at the end of its
// run also writes every valid record's posterior moments of the composite into three
// temporary variables of the open dataset: the posterior mean (the first), the error
// variance of the posterior mean (the second) and the posterior variance (the third).
// The plot reads the first and the third, then drops all three.
class CompositePosteriorModel : public MmlCompositeMeansSepVarModel {
 public:
  CompositePosteriorModel(std::unique_ptr<ModelSpec> spec, bool computePosteriors, RunStatusBlock* status = nullptr);
  ~CompositePosteriorModel() override;

  // The composite run; the temporary variables it writes outlive it.
  std::int16_t Run() override;

  // The dataset indexes of the three variables (-1 while they do not exist).
  std::array<int, 3> GetPosteriorVariables() const { return indexes_; }
  const std::array<std::string, 3>& GetPosteriorVariableNames() const { return names_; }
  // True while the three variables do not exist: at construction, after a failure to
  // write them and after they were dropped.
  bool HasNoPosteriorVariables() const { return noVariables_; }
  // Drops the components' posterior variables and the three temporary variables.
  void DropPosteriorVariables() override;

 protected:
  // The posterior hook of the composite run, after "Preparing Results".
  void BuildExtraResults() override { CreatePosteriorVariables(); }
  // 0, or the negative result of the combination (the variables are then not there).
  int CreatePosteriorVariables();

 private:
  void DropTemporaryVariables();

  // The database the variables were written to: the plot takes its specification back
  // before this procedure is destroyed, and the destructor still drops them.
  CEADDatabase* database_ = nullptr;
  std::array<std::string, 3> names_;
  std::array<int, 3> indexes_{-1, -1, -1};
  bool noVariables_ = true;
  // Set while the composite run goes on: the run drops the components' posteriors at its
  // end, and the temporary variables must outlive it.
  bool inRun_ = false;
};

}  // namespace qv
