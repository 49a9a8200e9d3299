#include "latentcal/engine/ItemDerivatives.h"

#include "latentcal/model/IRTItemSpec.h"
#include "latentcal/model/IRTTestSpec.h"

namespace qv {

void ItemDerivatives::Build(IRTTestSpec& spec, int pointCount) {
  pointCount_ = pointCount;
  const int J = spec.GetItemCount();
  offsets_.assign(static_cast<std::size_t>(J), 0);
  freeCounts_.assign(static_cast<std::size_t>(J), 0);
  scoreBases_.assign(static_cast<std::size_t>(J), 0);
  curvatureBases_.assign(static_cast<std::size_t>(J), 0);
  std::size_t scoreSize = 0, curvatureSize = 0;
  totalFree_ = 0;
  for (int j = 0; j < J; ++j) {
    const IRTItemSpec& item = *spec.GetItems().At(j);
    const auto p = static_cast<std::size_t>(item.GetFreeParameterCount());
    const auto cells = static_cast<std::size_t>(item.GetCategoryCount() + 1) * static_cast<std::size_t>(pointCount);
    offsets_[static_cast<std::size_t>(j)] = totalFree_;
    freeCounts_[static_cast<std::size_t>(j)] = static_cast<int>(p);
    scoreBases_[static_cast<std::size_t>(j)] = scoreSize;
    curvatureBases_[static_cast<std::size_t>(j)] = curvatureSize;
    scoreSize += cells * p;
    curvatureSize += cells * p * p;
    totalFree_ += static_cast<int>(p);
  }
  scores_.assign(scoreSize, 0.0);
  curvatures_.assign(curvatureSize, 0.0);
  Matrix gradient, second;
  for (int j = 0; j < J; ++j) {
    const IRTItemSpec& item = *spec.GetItems().At(j);
    const int p = GetFreeCount(j);
    const int K = item.GetCategoryCount();
    if (p == 0) continue;
    for (int c = 0; c <= K; ++c) {
      // Code K is an omission counted partially right, which only two-category items
      // with response options have; its cells stay zero elsewhere.
      if (c == K && !(K == 2 && item.GetResponseOptions() != 0)) continue;
      const int code = c < K ? c : item.GetOmittedCode();
      for (int q = 0; q < pointCount; ++q) {
        const double P = item.CategoryProbability(code, q);
        item.CopyProbabilityGradient(gradient, code, q);
        item.CopyProbabilitySecondDerivative(second, code, q);
        double* s = scores_.data() + scoreBases_[static_cast<std::size_t>(j)] + Cell(c, q) * static_cast<std::size_t>(p);
        double* h = curvatures_.data() + curvatureBases_[static_cast<std::size_t>(j)] +
                    Cell(c, q) * static_cast<std::size_t>(p) * static_cast<std::size_t>(p);
        for (int a = 0; a < p; ++a) {
          s[a] = gradient.At(a, 0) / P;
          for (int b = 0; b < p; ++b) h[a * p + b] = second.At(a, b) / P;
        }
      }
    }
  }
}

void PopulationHessian::Reset(int offset, int rows, int columns) {
  offset_ = offset;
  if (rows_.GetRowCount() != rows || rows_.GetColumnCount() != columns) rows_.Resize(rows, columns);
  rows_.SetAll(0.0);
}

void PopulationHessian::Set(int i, int j, double value) {
  if (i >= offset_) rows_.At(i - offset_, j) = value;
  if (j >= offset_) rows_.At(j - offset_, i) = value;
}

double PopulationHessian::Get(int i, int j) const {
  return i >= offset_ ? rows_.At(i - offset_, j) : rows_.At(j - offset_, i);
}

}  // namespace qv
