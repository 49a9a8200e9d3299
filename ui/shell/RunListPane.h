#pragma once

#include <QSplitter>
#include <QTreeWidget>
#include <QWidget>
#include <memory>

class QLabel;
class QMenu;

namespace qv {

class RunListControl;

// A report-style list of runs: "Model Run" and "Title". The completed list shows the
// document's completed runs, the pending list the run queue. A right-click on a row
// opens the row's popup; the rows are read again from the document on every refresh.
class RunListView : public QTreeWidget {
  Q_OBJECT

 public:
  enum class Kind { kCompleted, kPending };

  RunListView(Kind kind, RunListControl& control, QWidget* parent = nullptr);

  Kind GetKind() const { return kind_; }
  // Refills the rows; returns their number.
  int Refresh();
  // The popup of a row, its actions carrying their command ids as data; null for a row
  // that is not there.
  std::unique_ptr<QMenu> ContextMenuFor(int row);
  // Carries out a command of a row's popup, then refreshes.
  void RunCommand(int row, int id);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  Kind kind_;
  RunListControl& control_;
};

// One of the two forms of the run-list pane: a one-line caption over its list.
class CQueueForm : public QWidget {
  Q_OBJECT

 public:
  CQueueForm(const QString& caption, RunListView::Kind kind, RunListControl& control, QWidget* parent = nullptr);
  RunListView* List() const { return list_; }
  QLabel* Caption() const { return caption_; }

 private:
  QLabel* caption_;
  RunListView* list_;
};

// The right-hand pane of the main window: "Completed Runs" above, "Run Queue" below.
class CQueuePane : public QSplitter {
  Q_OBJECT

 public:
  explicit CQueuePane(RunListControl& control, QWidget* parent = nullptr);
  CQueueForm* CompletedForm() const { return completed_; }
  CQueueForm* QueueForm() const { return queue_; }
  void RefreshCompleted();
  void RefreshQueue();
  int QueueRowCount() const;

 private:
  CQueueForm* completed_;
  CQueueForm* queue_;
};

}  // namespace qv
