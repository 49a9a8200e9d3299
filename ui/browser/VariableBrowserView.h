#pragma once

#include <QWidget>
#include <functional>

#include "ui/rules/browser/VariableDataCommands.h"

class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace qv {

class CEADDatabase;
class CQvDoc;
class Prompter;
class SearchEdit;
class VariableDragList;

// The dataset browser, the left pane of the main window: the tab "Variables" with the
// database's variables in a list that drags them into the parameter sheets, and a search
// bar under it; the tab "Tests" with the database's tests. It shows the document's
// database (or a database being extracted from), under the View menu's filter of variable
// kinds, which starts with user and design variables.
class CQvVarList : public QWidget {
  Q_OBJECT

 public:
  CQvVarList(CQvDoc& document, Prompter& prompter, QWidget* parent = nullptr);
  ~CQvVarList() override;

  // The "Tests" tab's contents: a widget, and how it is filled from a database and
  // emptied. Without one the tab is empty.
  struct TestsPane {
    QWidget* widget = nullptr;
    std::function<void(CEADDatabase*)> fill = {};
    std::function<void()> clear = {};
  };
  // The view takes the widget.
  void SetTestsPane(TestsPane pane);

  // Shows the database (which the view does not own) in the list and the tests.
  void SetDatabase(CEADDatabase* database);
  // Shows nothing; the list takes edits again.
  void ClearDatabase();
  CEADDatabase* Database() const { return database_; }
  // Fills both tabs anew from the database shown, with the list's top row kept; nothing
  // without a database. Returns 1.
  int RefreshLists();
  // The View menu's variable filters: a kind bit (1 user, 2 design, 4 system, 8 items)
  // flipped, and the lists refreshed.
  void ToggleFilter(int bit);
  bool IsFilterOn(int bit) const { return (filter_ & bit) != 0; }
  int FilterMask() const { return filter_; }

  // The view is first shown: the document's database, if it has one.
  void OnInitialUpdate();
  // The document's database changed: shown anew from the document, or nothing.
  void OnUpdate();

  // The list's edits on or off (off while a database is extracted from).
  void SetEditing(bool on);
  void FocusList();

  // The main window's answer to a change of the database's variables (it marks the
  // document changed and refreshes this view).
  void SetDatabaseChanged(std::function<void()> changed) { databaseChanged_ = std::move(changed); }
  // The dialogs of the list's commands; "Edit Metadata" opens the variable property sheet
  // through Dialogs().editMetadata.
  VariableDialogs& Dialogs();

  QTabWidget* Tabs() const { return tabs_; }
  VariableDragList* List() const { return list_; }
  SearchEdit* SearchField() const { return search_; }
  QRadioButton* NamesButton() const { return names_; }
  QRadioButton* DescriptionsButton() const { return descriptions_; }
  QPushButton* FindNextButton() const { return findNext_; }
  QLabel* SearchForLabel() const { return searchFor_; }
  QLabel* InLabel() const { return in_; }
  QWidget* TestsWidget() const { return tests_.widget; }

 private:
  void OnTabChanged(int index);
  void OnNamesClicked();
  void OnDescriptionsClicked();
  void OnFindNext();
  void SearchFromTop();
  // The search field's text.
  std::string SearchText() const;

  CQvDoc& document_;
  CEADDatabase* database_ = nullptr;
  int filter_;
  std::function<void()> databaseChanged_;
  TestsPane tests_;
  QTabWidget* tabs_ = nullptr;
  VariableDragList* list_ = nullptr;
  SearchEdit* search_ = nullptr;
  QLabel* searchFor_ = nullptr;
  QLabel* in_ = nullptr;
  QRadioButton* names_ = nullptr;
  QRadioButton* descriptions_ = nullptr;
  QPushButton* findNext_ = nullptr;
};

}  // namespace qv
