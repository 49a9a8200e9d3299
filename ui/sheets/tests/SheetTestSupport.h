#pragma once

// Helpers for the tests of the parameter sheet: dragged browser items as the browser will
// offer them, typing a name into a page's edit, and a document with a database of the
// page's fixture over which sheets are opened.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/QvDoc.h"
#include "app/RunLists.h"
#include "data/database/EADDatabase.h"
#include "estimation/spec/ModelSpec.h"
#include "estimation/spec/ParamInputSpec.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/rules/shell/BrowserItemRecord.h"
#include "ui/rules/sheets/tests/PageFixtures.h"
#include "ui/sheets/EnterEdit.h"
#include "ui/sheets/PropSheetParamInput.h"
#include "ui/sheets/VariableDropList.h"

namespace qv::test {

// The browser's drag data for the records.
inline std::unique_ptr<QMimeData> DragData(const std::vector<BrowserItemRecord>& records) {
  auto data = std::make_unique<QMimeData>();
  const std::vector<std::uint8_t> block = EncodeDragBlock(records);
  data->setData(QString::fromLatin1(kBrowserItemMimeType.data(), static_cast<qsizetype>(kBrowserItemMimeType.size())),
                QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size())));
  return data;
}

inline BrowserItemRecord Variable(const char* name, int index = 0) {
  return BrowserItemRecord{BrowserItemRecord::kUserVariable, index, 0, name};
}
inline BrowserItemRecord TestItem(const char* name) { return BrowserItemRecord{BrowserItemRecord::kTest, 0, 0, name}; }
inline BrowserItemRecord SubtestItem(const char* name) {
  return BrowserItemRecord{BrowserItemRecord::kSubtest, 0, 0, name};
}

// What a drag over a list came to.
struct DragOutcome {
  bool enterAccepted = false;
  bool moveAccepted = false;
  Qt::DropAction moveAction = Qt::IgnoreAction;
  bool refusalShown = false;
  QString refusalText;
};

// Drags the data over the list's middle (enter, then a move), as the window system
// delivers a drag, with the keyboard modifiers held.
inline DragOutcome DragOver(VariableDropList& list, const QMimeData& data,
                            Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QPoint middle = list.viewport()->rect().center();
  const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
  DragOutcome outcome;
  QDragEnterEvent enter(middle, offered, &data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(list.viewport(), &enter);
  outcome.enterAccepted = enter.isAccepted();
  QDragMoveEvent move(middle, offered, &data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(list.viewport(), &move);
  outcome.moveAccepted = move.isAccepted();
  outcome.moveAction = move.dropAction();
  outcome.refusalShown = list.RefusalShown();
  outcome.refusalText = list.RefusalText();
  return outcome;
}

inline void LeaveDrag(VariableDropList& list) {
  QDragLeaveEvent leave;
  QApplication::sendEvent(list.viewport(), &leave);
}

// Drags the records over the list and lets them go there; whether the drop was taken.
inline bool Drop(VariableDropList& list, const std::vector<BrowserItemRecord>& records,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const std::unique_ptr<QMimeData> data = DragData(records);
  DragOver(list, *data, modifiers);
  QDropEvent drop(QPointF(list.viewport()->rect().center()), Qt::CopyAction | Qt::MoveAction, data.get(),
                  Qt::LeftButton, modifiers);
  QApplication::sendEvent(list.viewport(), &drop);
  return drop.isAccepted();
}

// Types the text into the edit and presses Enter.
inline void TypeName(CEnterEdit& edit, const QString& text) {
  edit.clear();
  QTest::keyClicks(&edit, text);
  QTest::keyClick(&edit, Qt::Key_Return);
}

// Double-clicks a line of the list as a mouse does: a click, then the second press that
// the window system reports as a double-click, then its release.
inline void DoubleClickLine(QListWidget& list, int row) {
  const QPoint at = list.visualItemRect(list.item(row)).center();
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
  QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at);
}

// Runs the deletions the sheets asked for: a sheet deletes itself once control is back
// in an event loop.
inline void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The lines of a list widget.
inline std::vector<std::string> Lines(const QListWidget& list) {
  std::vector<std::string> lines;
  for (int row = 0; row < list.count(); ++row) lines.push_back(list.item(row)->text().toStdString());
  return lines;
}

// The variables of the page's fixture, in index order.
inline const std::vector<std::string>& SheetVariables() {
  static const std::vector<std::string> names = {"AGE", "SEX", "INCOME", "WT", "STRAT", "PSU", "RW1", "RW2"};
  return names;
}
inline int SheetVariable(const std::string& name) {
  const auto& names = SheetVariables();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// Remembers which specifications the sheets handed back as cancelled.
class RecordingSink : public ModelListSink {
 public:
  std::vector<const RunSpec*> removed;
  void ModelAdded(std::unique_ptr<qvBaseModel>) override { ADD_FAILURE() << "a sheet added a run"; }
  void ModelRemoved(const RunSpec* specification) override { removed.push_back(specification); }
};

// A document, a run list that records, and a database of eight variables with the test
// "Reading" (subtests "Literary" and "Informational", cut scores -0.5, 0.25, 1.5) and the
// test "Math Total" (subtest "Algebra"), over which sheets are opened on a specification.
struct SheetBench {
  ShellPrompter prompter;
  ShellChooser chooser;
  ScriptedViews views;
  CQvDoc doc{prompter, chooser, views};
  RecordingSink sink;
  std::unique_ptr<CEADDatabase> db;
  std::unique_ptr<ModelSpec> spec;
  SheetPageMakers makers;
  std::vector<QPointer<CPropSheetParamInput>> sheets;

  SheetBench() {
    db = MakeValueDatabase(SheetVariables(), {{30, 1, 100, 1, 1, 1, 1, 1}, {40, 2, 200, 2, 1, 2, 1, 1}});
    AddReadingTest(*db, {1.5, -0.5, 0.25});
    AddTestWithSubtest(*db, 2, "Math Total", 1, "Algebra");
    spec = std::make_unique<ModelSpec>(db.get());
    spec->SetLongName("Test Procedure");
  }

  // A sheet on the bench's specification with the launch record, shown.
  CPropSheetParamInput* Open(const ParamInputSpec& launch, bool modelSpecificationOnly = false) {
    CPropSheetParamInput::Services services{doc, sink, prompter, nullptr, makers};
    auto* sheet = new CPropSheetParamInput(services, *spec, std::make_unique<ParamInputSpec>(launch),
                                           modelSpecificationOnly);
    sheet->show();
    sheets.emplace_back(sheet);
    return sheet;
  }

  // A sheet a test left open goes before the specification and the document it uses.
  ~SheetBench() {
    for (const QPointer<CPropSheetParamInput>& sheet : sheets) delete sheet.data();
  }
  SheetBench(const SheetBench&) = delete;
  SheetBench& operator=(const SheetBench&) = delete;
};

}  // namespace qv::test
