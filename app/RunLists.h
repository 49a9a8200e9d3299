#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "data/store/OwnedPtrList.h"
#include "estimation/run/BaseModel.h"

namespace qv {

class DocumentViews;
class RunSpec;

// How parameter sheets, plug-ins and the document's own commands hand procedures to the
// document and take them back.
class ModelListSink {
 public:
  virtual ~ModelListSink() = default;
  // Queues the procedure at the tail of the pending runs; the list takes it over. A null
  // procedure is refused (nothing is queued).
  virtual void ModelAdded(std::unique_ptr<qvBaseModel> procedure) = 0;
  // Takes the first pending procedure whose specification this is off the list and
  // deletes it; nothing when no pending procedure has it.
  virtual void ModelRemoved(const RunSpec* specification) = 0;
};

// The document's two run lists: the pending runs in queue order, waiting for their
// specification to become ready, and the completed runs in order of completion, kept
// for their context commands. Both own their procedures. A procedure is in one place
// at a time: pending, the scheduler's current run, completed, or deleted.
//
// User-interface thread only: the scheduler takes a procedure off the pending list
// before its worker starts and hands it back to CompleteModel after the worker ended.
class RunLists : public ModelListSink {
 public:
  // The views are told after every change; null for none.
  explicit RunLists(DocumentViews* views = nullptr) : views_(views) {}
  ~RunLists() override;
  RunLists(const RunLists&) = delete;
  RunLists& operator=(const RunLists&) = delete;

  void SetViews(DocumentViews* views) { views_ = views; }

  // --- Pending runs -----------------------------------------------------------------
  void ModelAdded(std::unique_ptr<qvBaseModel> procedure) override;
  void ModelRemoved(const RunSpec* specification) override;
  // The n-th pending procedure from 0, null when n is not below the count.
  qvBaseModel* GetPendingAt(std::size_t n) const { return pending_.GetAt(n); }
  std::size_t GetPendingCount() const { return pending_.GetCount(); }
  // Removes and deletes the n-th pending procedure; false when there is none.
  bool DeletePendingAt(std::size_t n);
  // "Run Next": moves the n-th pending procedure to the head; false when there is none.
  bool MoveToHead(std::size_t n);
  // Takes the first ready procedure, in queue order, off the list; null when none is
  // ready. A queue pane whose row count differs from the list refreshes first.
  std::unique_ptr<qvBaseModel> PopReadyModel();
  void DeleteAllPending();
  // The list itself, for the plug-ins that queue through it and the panes that walk it.
  OwnedPtrList<qvBaseModel>& Pending() { return pending_; }

  // --- Completed runs ---------------------------------------------------------------
  // Keeps the procedure at the end of the completed runs when it asks to be kept,
  // deletes it otherwise.
  void CompleteModel(std::unique_ptr<qvBaseModel> procedure);
  std::size_t GetCompletedCount() const { return completed_.size(); }
  // The i-th completed run, null when i is not below the count.
  qvBaseModel* GetCompletedAt(std::size_t i) const;
  // Deletes the i-th completed run; 0 (nothing happens when there is none).
  int DeleteCompletedAt(std::size_t i);
  void DeleteAllCompleted();

 private:
  void RefreshQueue();
  void RefreshCompleted();

  DocumentViews* views_;
  OwnedPtrList<qvBaseModel> pending_;
  std::vector<std::unique_ptr<qvBaseModel>> completed_;
};

}  // namespace qv
