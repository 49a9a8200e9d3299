#include "latentcal/model/IRTParameterSet.h"

#include "latentcal/model/IRTPriorSpec.h"
#include "latentcal/model/LatentcalMessages.h"
#include "numerics/Exceptions.h"

namespace qv {

namespace msg = latentcal_messages;

void IRTParameterSet::SetUp(const IRTPriorList& priors) {
  Clear();
  totalCount_ = priors.GetCount();
  fixedCount_ = 0;
  freeCount_ = 0;
  fixedPositions_.assign(static_cast<std::size_t>(totalCount_), -1);
  freePositions_.assign(static_cast<std::size_t>(totalCount_), -1);
  for (int i = 0; i < totalCount_; ++i) {
    if (priors.At(i)->IsFixed()) {
      fixedPositions_[static_cast<std::size_t>(i)] = fixedCount_++;
    } else {
      freePositions_[static_cast<std::size_t>(i)] = freeCount_++;
    }
  }
  fixedValues_.Resize(fixedCount_, 1);
  freeValues_.Resize(freeCount_, 1);
  savedValues_.Resize(freeCount_, 1);
  information_.Resize(freeCount_, freeCount_);
  gradient_.Resize(freeCount_, 1);
  step_.Resize(freeCount_, 1);
  information_.Fill(0.0);
  gradient_.Fill(0.0);
  setUp_ = true;
  for (int i = 0; i < totalCount_; ++i) SetValue(i, priors.At(i)->GetValue());
}

void IRTParameterSet::Clear() {
  fixedPositions_.clear();
  freePositions_.clear();
  fixedCount_ = freeCount_ = totalCount_ = -1;
  setUp_ = false;
}

bool IRTParameterSet::IsFixed(int i) const {
  if (!setUp_) throw QvException(msg::kIsFixedNotSetUp);
  return freePositions_.at(static_cast<std::size_t>(i)) < 0;
}

double IRTParameterSet::GetValue(int i) const {
  const int free = freePositions_.at(static_cast<std::size_t>(i));
  return free >= 0 ? freeValues_.At(free, 0) : fixedValues_.At(fixedPositions_[static_cast<std::size_t>(i)], 0);
}

void IRTParameterSet::SetValue(int i, double x) {
  if (!setUp_) throw QvException(msg::kSetValueNotSetUp);
  if (i < 0 || i >= totalCount_) throw QvException(msg::kSetValueOutOfBounds);
  const int free = freePositions_[static_cast<std::size_t>(i)];
  if (free >= 0) {
    freeValues_.At(free, 0) = x;
  } else {
    fixedValues_.At(fixedPositions_[static_cast<std::size_t>(i)], 0) = x;
  }
}

}  // namespace qv
