#pragma once

#include <QPointer>

#include "ui/rules/data/DataWindowRules.h"

class QWidget;

namespace qv {

class CQvDoc;
class CQvVarList;
class DataSetExtractionDialog;
class FileChooser;
class Prompter;

// The main window's data windows: the Qt half of Extract and Simple Export. It shows the
// database being extracted from in the browser, opens the Export Data dialog and the one
// selection window over the main window, and deletes the selection window when the rules
// close it.
class DataWindows : public DataWindowHost {
 public:
  DataWindows(CQvDoc& document, Prompter& prompter, FileChooser& chooser, CQvVarList& browser, QWidget& frame);
  ~DataWindows() override;
  DataWindows(const DataWindows&) = delete;
  DataWindows& operator=(const DataWindows&) = delete;

  DataWindowRules& Rules() { return rules_; }
  // The open selection window, null when none.
  DataSetExtractionDialog* Window() const;

  void ShowSourceInBrowser(CEADDatabase& database) override;
  void ClearBrowser() override;
  void OpenSelectionWindow(DataSetExtractionRules& selection, DataWindowKind kind) override;
  void CloseSelectionWindow() override;
  bool RunExportDataDialog(ExportDataRules& rules) override;

 private:
  CQvVarList& browser_;
  QWidget& frame_;
  DataWindowRules rules_;
  QPointer<DataSetExtractionDialog> window_;
};

}  // namespace qv
