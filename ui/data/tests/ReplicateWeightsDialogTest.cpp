#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdint>
#include <string>
#include <vector>

#include "app/QvDoc.h"
#include "data/database/DatasetFile.h"
#include "data/database/EADDatabase.h"
#include "data/store/Variable.h"
#include "tests/support/DatabaseTestSupport.h"
#include "tests/support/FrameTestSupport.h"
#include "tests/support/GuiTestSupport.h"
#include "ui/data/ReplicateWeightsDialog.h"
#include "ui/sheets/VariableDropList.h"
#include "ui/sheets/tests/SheetTestSupport.h"

namespace qv {
namespace {

std::vector<std::string> Lines(const VariableDropList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count(); ++i) out.push_back(list.item(i)->text().toStdString());
  return out;
}

// The regression sample with its variables 3 and 4 (X1, X2) marked as FAY replicates.
struct ReplicateDoc {
  test::FrameDoc f;
  CEADDatabase& db = *f.doc.GetDatabase();
  ReplicateDoc() {
    db.GetVariable(test::kX1Var)->SetDesignFlags(0x90);
    db.GetVariable(test::kX2Var)->SetDesignFlags(0x90);
    f.doc.SetModifiedFlag(false);
  }
  std::string Name(int i) { return db.GetVariable(i)->GetName(); }
};

TEST(ReplicateWeightsDialog, OpensOnTheMarkedWeightsAndTheirMethod) {
  ReplicateDoc r;
  QPointer<ReplicateWeightsDialog> dialog = new ReplicateWeightsDialog(r.f.doc, r.db, r.f.prompter);
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Set Replicate Weights");
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(Lines(*dialog->List()), (std::vector<std::string>{r.Name(test::kX1Var), r.Name(test::kX2Var)}));
  EXPECT_EQ(dialog->CountLabel()->text().toStdString(), "2 Replicate weights selected.");
  EXPECT_TRUE(dialog->MethodButton(3)->isChecked());
  EXPECT_EQ(dialog->MethodButton(3)->text().toStdString(), "FAY");
  // While it is open it is in the document's list of open dialogs.
  EXPECT_EQ(r.f.doc.GetOpenDialogCount(), 1u);
  dialog->show();
  dialog->CancelButton()->click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull());
  EXPECT_EQ(r.f.doc.GetOpenDialogCount(), 0u);
}

// Drops, the Delete key and a method button, then OK: the flags are written, the
// document is marked changed, and the window goes.
TEST(ReplicateWeightsDialog, DropsDeletesAndOkRewriteTheFlags) {
  ReplicateDoc r;
  QPointer<ReplicateWeightsDialog> dialog = new ReplicateWeightsDialog(r.f.doc, r.db, r.f.prompter);
  dialog->show();
  VariableDropList& list = *dialog->List();
  const std::string y = r.Name(test::kYVar);
  EXPECT_TRUE(test::Drop(list, {test::Variable(y.c_str(), test::kYVar)}));
  EXPECT_TRUE(test::Drop(list, {test::Variable(y.c_str(), test::kYVar)}));
  EXPECT_TRUE(test::Drop(list, {test::Variable("NOSUCH", 0)}));
  EXPECT_EQ(r.f.prompter.messages, std::vector<std::string>{"Variable not found"});
  EXPECT_EQ(Lines(list), (std::vector<std::string>{r.Name(test::kX1Var), r.Name(test::kX2Var), y}));
  EXPECT_EQ(dialog->CountLabel()->text().toStdString(), "3 Replicate weights selected.");
  list.setCurrentRow(0);
  list.setFocus();
  QTest::keyClick(&list, Qt::Key_Delete);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{r.Name(test::kX2Var), y}));
  EXPECT_EQ(dialog->CountLabel()->text().toStdString(), "2 Replicate weights selected.");
  QTest::mouseClick(dialog->MethodButton(2), Qt::LeftButton);
  EXPECT_TRUE(dialog->MethodButton(2)->isChecked());
  const int updatesBefore = r.f.views.updates;
  const std::uint8_t weightFlags = r.db.GetVariable(test::kWeightVar)->GetDesignFlags();
  dialog->OkButton()->click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull());
  EXPECT_EQ(r.db.GetVariable(test::kX1Var)->GetDesignFlags(), 0x00);
  EXPECT_EQ(r.db.GetVariable(test::kX2Var)->GetDesignFlags(), 0x50);
  EXPECT_EQ(r.db.GetVariable(test::kYVar)->GetDesignFlags(), 0x50);
  // A variable that was never a replicate weight keeps its flags.
  EXPECT_EQ(r.db.GetVariable(test::kWeightVar)->GetDesignFlags(), weightFlags);
  EXPECT_TRUE(r.f.doc.IsModified());
  EXPECT_GT(r.f.views.updates, updatesBefore);
}

// Cancel after changes, and OK while a procedure runs, leave the dataset as it was.
TEST(ReplicateWeightsDialog, CancelAndOkWhileRunningChangeNothing) {
  ReplicateDoc r;
  const std::vector<std::uint8_t> before = test::SavedBytes(r.db);
  QPointer<ReplicateWeightsDialog> dialog = new ReplicateWeightsDialog(r.f.doc, r.db, r.f.prompter);
  dialog->show();
  const std::string y = r.Name(test::kYVar);
  test::Drop(*dialog->List(), {test::Variable(y.c_str(), test::kYVar)});
  QTest::mouseClick(dialog->MethodButton(1), Qt::LeftButton);
  r.f.activity.active = true;
  dialog->OkButton()->click();
  EXPECT_EQ(r.f.prompter.messages,
            std::vector<std::string>{"The replicate weights cannot be changed while a procedure is running."});
  EXPECT_FALSE(dialog.isNull());
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(test::SavedBytes(r.db), before);
  r.f.activity.active = false;
  dialog->CancelButton()->click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull());
  EXPECT_EQ(test::SavedBytes(r.db), before);
  EXPECT_FALSE(r.f.doc.IsModified());
}

}  // namespace
}  // namespace qv
