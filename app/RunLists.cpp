#include "app/RunLists.h"

#include <utility>

#include "app/UserInterface.h"

namespace qv {

RunLists::~RunLists() {
  // The views may already be gone: nothing is refreshed now. Completed runs go first, as
  // when the document closes its database.
  views_ = nullptr;
  DeleteAllCompleted();
  pending_.DeleteAll();
}

void RunLists::ModelAdded(std::unique_ptr<qvBaseModel> procedure) {
  if (!procedure) return;
  pending_.AddTail(std::move(procedure));
  if (views_ != nullptr) views_->InvalidateMainWindow();
  RefreshQueue();
}

void RunLists::ModelRemoved(const RunSpec* specification) {
  if (specification == nullptr) return;
  const std::size_t before = pending_.GetCount();
  pending_.DeleteByKey(specification);
  if (pending_.GetCount() != before) RefreshQueue();
}

bool RunLists::DeletePendingAt(std::size_t n) {
  if (!pending_.DeleteAt(n)) return false;
  RefreshQueue();
  return true;
}

bool RunLists::MoveToHead(std::size_t n) {
  if (!pending_.MoveToHead(n)) return false;
  RefreshQueue();
  return true;
}

std::unique_ptr<qvBaseModel> RunLists::PopReadyModel() {
  if (views_ != nullptr) {
    const int rows = views_->GetQueueFormRowCount();
    if (rows >= 0 && static_cast<std::size_t>(rows) != pending_.GetCount()) views_->RefreshQueueForm();
  }
  std::unique_ptr<qvBaseModel> ready = pending_.RemoveFirstMatching();
  if (ready) RefreshQueue();
  return ready;
}

void RunLists::DeleteAllPending() {
  if (pending_.IsEmpty()) return;
  pending_.DeleteAll();
  RefreshQueue();
}

void RunLists::CompleteModel(std::unique_ptr<qvBaseModel> procedure) {
  if (!procedure) return;
  if (procedure->KeepWhenCompleted()) {
    completed_.push_back(std::move(procedure));
  } else {
    procedure.reset();
  }
  RefreshCompleted();
}

qvBaseModel* RunLists::GetCompletedAt(std::size_t i) const {
  return i < completed_.size() ? completed_[i].get() : nullptr;
}

int RunLists::DeleteCompletedAt(std::size_t i) {
  if (i < completed_.size()) {
    // Taken off the list before it is deleted, so that its destructor never sees itself
    // listed.
    std::unique_ptr<qvBaseModel> doomed = std::move(completed_[i]);
    completed_.erase(completed_.begin() + static_cast<std::ptrdiff_t>(i));
    doomed.reset();
    RefreshCompleted();
  }
  return 0;
}

void RunLists::DeleteAllCompleted() {
  if (completed_.empty()) return;
  while (!completed_.empty()) {
    std::unique_ptr<qvBaseModel> doomed = std::move(completed_.front());
    completed_.erase(completed_.begin());
  }
  RefreshCompleted();
}

void RunLists::RefreshQueue() {
  if (views_ != nullptr) views_->RefreshQueueForm();
}

void RunLists::RefreshCompleted() {
  if (views_ != nullptr) views_->RefreshCompletedForm();
}

}  // namespace qv
