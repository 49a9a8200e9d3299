#pragma once

#include <QDialog>
#include <optional>

#include "app/ItemRecodeCommand.h"
#include "ui/rules/data/RecodeItemsRules.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qv {

class CEADDatabase;
class Prompter;

// The "Recode Test Items" dialog: a test, an item model and a table of byte recodes built
// with "Add Value". It changes nothing itself: OK hands the request to the caller, which
// recodes the items; Cancel hands back nothing, whatever was added. Enter adds the pair
// typed (Add Value is the default button), so that a pair is never applied by a key meant
// to enter it. Rules: RecodeItemsRules.
class RecodeItemsDialog : public QDialog {
  Q_OBJECT

 public:
  RecodeItemsDialog(CEADDatabase* database, Prompter& prompter, QWidget* parent = nullptr);

  // What OK hands back, once the dialog ended with OK.
  ItemRecodeRequest Request() const { return rules_.Request(); }
  const RecodeItemsRules& Rules() const { return rules_; }

  QComboBox* TestCombo() const { return test_; }
  QRadioButton* ModelButton(int code) const;
  QLineEdit* FromField() const { return from_; }
  QLineEdit* ToField() const { return to_; }
  QPushButton* AddButton() const { return add_; }
  QLabel* OutputLabel() const { return output_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

  // The dialog as the document's "Recode Test Items" command runs it.
  class Launcher : public ItemRecodeDialog {
   public:
    Launcher(Prompter& prompter, QWidget* parent) : prompter_(prompter), parent_(parent) {}
    std::optional<ItemRecodeRequest> Run(CEADDatabase& database) override;

   private:
    Prompter& prompter_;
    QWidget* parent_;
  };

 private:
  void OnAddValue();

  RecodeItemsRules rules_;
  QComboBox* test_ = nullptr;
  QRadioButton* models_[4] = {};
  QLineEdit* from_ = nullptr;
  QLineEdit* to_ = nullptr;
  QPushButton* add_ = nullptr;
  QLabel* output_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace qv
