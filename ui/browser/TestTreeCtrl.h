#pragma once

#include <QTreeWidget>
#include <functional>
#include <memory>
#include <vector>

#include "ui/rules/browser/TestTreeRules.h"

class QMenu;

namespace qv {

class CEADDatabase;
class CQvDoc;
class FileChooser;
class OutputChannelSet;
class Prompter;
class RunScheduler;

// The tree on the browser's "Tests" tab: the tests of the open database, each test's
// subtests and each subtest's item variables. A test or subtest is dragged into the
// parameter sheets as one browser record (copy only); a right click on a test or subtest
// opens the menu of its commands, on an item the item's metadata sheet, after which the
// tree is filled again. The commands are the rules' (TestTreeRules); the tree shows what
// the rules build.
class TestTreeCtrl : public QTreeWidget {
  Q_OBJECT

 public:
  struct Services {
    CQvDoc& document;
    RunScheduler& scheduler;
    Prompter& prompter;
    FileChooser& chooser;
    // The channels the "Select Output" dialog offers; none: the dialog is not there.
    OutputChannelSet* channels = nullptr;
    // Runs the metadata sheet of a variable modally; none: not available yet.
    std::function<void(CEADDatabase& database, int variableIndex)> editMetadata;
  };

  explicit TestTreeCtrl(Services services, QWidget* parent = nullptr);
  ~TestTreeCtrl() override;

  // Remembers the database and shows its tests, subtests and items (all collapsed).
  void Fill(CEADDatabase* database);
  // Removes every item; the database is kept for the next Fill.
  void Clear();

  // The selected test's id and, for a subtest, its id (0 for a test); false when nothing
  // is selected or the selection is an item variable.
  bool GetSelectedTestOrSubtest(int& testId, int& subtestId) const;

  // The context menu of a test or subtest, each entry carrying its command id; null for
  // an item and for nothing.
  std::unique_ptr<QMenu> ContextMenuFor(QTreeWidgetItem* item);
  // Carries out a command of the context menu on the selected item.
  void RunCommand(int id);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  QStringList mimeTypes() const override;
  // The drag block of the first item's record: one record, whatever else is given.
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
  Qt::DropActions supportedDropActions() const override;
  void startDrag(Qt::DropActions supportedActions) override;

 private:
  struct Entry {
    BrowserItemRecord record;
    TreeSelection selection;
  };

  void AddNode(const TestTreeNode& node, QTreeWidgetItem* parent);
  const Entry* EntryOf(const QTreeWidgetItem* item) const;
  // An item's metadata sheet, then the tree again.
  void EditItem(int variableIndex);
  TestTreeRules::Dialogs MakeDialogs();
  void PostDatabaseChanged();

  Services s_;
  TestTreeRules rules_;
  // The records of the items, by the index each item keeps.
  std::vector<Entry> entries_;
  QIcon testIcon_;
  QIcon subtestIcon_;
  QIcon itemIcon_;
};

}  // namespace qv
