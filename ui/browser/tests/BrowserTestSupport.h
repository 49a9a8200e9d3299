#pragma once

// Helpers for the tests of the dataset browser's windows: a document whose views are the
// browser, dropping dragged data on a parameter sheet's list, and answering a context menu.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/QvDoc.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShellTestSupport.h"
#include "ui/browser/VariableBrowserView.h"
#include "ui/browser/VariableDragList.h"
#include "ui/sheets/VariableDropList.h"

namespace qv::test {

// A document with the database open, its one view the browser, and a switch for whether a
// run is current.
struct BrowserDoc {
  struct Views : DocumentViews {
    std::function<void()> update;
    void UpdateAllViews() override {
      if (update) update();
    }
    bool PostExtractCommand() override { return false; }
    SaveAnswer AskSaveChanges(std::string_view) override { return SaveAnswer::kDiscard; }
  };
  struct RunSwitch : RunActivity {
    bool active = false;
    bool IsRunActive() const override { return active; }
  };

  ScratchFolder folder{"qv-browser"};
  ShellPrompter prompter;
  ShellChooser chooser;
  Views views;
  RunSwitch run;
  CQvDoc doc{prompter, chooser, views};
  std::unique_ptr<CQvVarList> view;

  explicit BrowserDoc(std::unique_ptr<CEADDatabase> database) {
    const std::filesystem::path file = folder / "browser.qv";
    EXPECT_TRUE(SaveDatasetFile(*database, file));
    EXPECT_TRUE(doc.OnOpenDocument(file));
    doc.SetRunActivity(&run);
    view = std::make_unique<CQvVarList>(doc, prompter);
    views.update = [this] { view->OnUpdate(); };
    view->resize(560, 640);
    view->show();
  }
  ~BrowserDoc() { views.update = nullptr; }

  VariableDragList& List() { return *view->List(); }
  CEADDatabase& Db() { return *doc.GetDatabase(); }
};

// The names the list shows, top to bottom.
inline std::vector<std::string> Names(VariableListCtrl& list) {
  std::vector<std::string> names;
  for (int r = 0; r < list.Rules().RowCount(); ++r) names.emplace_back(list.Rules().Text(r, 0));
  return names;
}

// The row showing the name, -1 for none.
inline int RowOf(VariableListCtrl& list, std::string_view name) {
  for (int r = 0; r < list.Rules().RowCount(); ++r) {
    if (list.Rules().Text(r, 0) == name) return r;
  }
  return -1;
}

// What a drop of the data on the list came to.
struct DropOutcome {
  bool accepted = false;
  Qt::DropAction action = Qt::IgnoreAction;
};

// Drags the data over the middle of the list and lets it go there, offering only the
// actions given, as the window system delivers a drag.
inline DropOutcome DropOn(VariableDropList& list, const QMimeData& data, Qt::DropActions offered = Qt::CopyAction) {
  const QPoint middle = list.viewport()->rect().center();
  QDragEnterEvent enter(middle, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &enter);
  QDragMoveEvent move(middle, offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &move);
  QDropEvent drop(QPointF(middle), offered, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(list.viewport(), &drop);
  return {drop.isAccepted(), drop.dropAction()};
}

// Once a popup menu opens (polled from the event loop the menu runs), hands it to `act`,
// which must close it. Gives up after 10 s.
inline void WhenPopupOpens(std::function<void(QMenu&)> act) {
  auto* poll = new QTimer;
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(poll, &QTimer::timeout, [poll, clock, act] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      poll->stop();
      poll->deleteLater();
      delete clock;
      act(*menu);
    } else if (clock->elapsed() > 10000) {
      poll->stop();
      poll->deleteLater();
      delete clock;
    }
  });
  poll->start(5);
}

// Ends an in-place edit with Enter. The view takes the text, and the list renames, once
// control is back in the event loop, one step after the other.
inline void Commit(QWidget& editor) {
  QTest::keyClick(&editor, Qt::Key_Return);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents();
}

// The commands a menu offers enabled.
inline std::vector<int> EnabledCommands(const QMenu& menu) {
  std::vector<int> ids;
  for (const QAction* a : menu.actions()) {
    if (a->isEnabled() && a->data().isValid()) ids.push_back(a->data().toInt());
  }
  return ids;
}

}  // namespace qv::test
