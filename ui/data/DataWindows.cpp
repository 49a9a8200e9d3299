#include "ui/data/DataWindows.h"

#include "ui/browser/VariableBrowserView.h"
#include "ui/data/DataSetExtractionDialog.h"
#include "ui/data/ExportDataDialog.h"

namespace qv {

DataWindows::DataWindows(CQvDoc& document, Prompter& prompter, FileChooser& chooser, CQvVarList& browser,
                         QWidget& frame)
    : browser_(browser), frame_(frame), rules_(document, prompter, chooser, *this) {}

DataWindows::~DataWindows() { rules_.OnFrameShutdown(); }

void DataWindows::ShowSourceInBrowser(CEADDatabase& database) {
  browser_.SetDatabase(&database);
  browser_.SetEditing(false);
}

void DataWindows::ClearBrowser() { browser_.ClearDatabase(); }

DataSetExtractionDialog* DataWindows::Window() const { return window_.data(); }

void DataWindows::OpenSelectionWindow(DataSetExtractionRules& selection, DataWindowKind kind) {
  CloseSelectionWindow();
  window_ = new DataSetExtractionDialog(
      selection, kind == DataWindowKind::kExport, [this] { rules_.OnCreate(); }, [this] { rules_.OnCancel(); },
      &frame_);
  window_->setAttribute(Qt::WA_DeleteOnClose, false);
  window_->show();
  window_->raise();
}

void DataWindows::CloseSelectionWindow() {
  if (window_ == nullptr) return;
  // The window may be the one whose button called: it goes once control is back in the
  // event loop. Its rules go now, so it must show nothing more.
  DataSetExtractionDialog* window = window_;
  window_ = nullptr;
  window->Detach();
  window->hide();
  window->deleteLater();
}

bool DataWindows::RunExportDataDialog(ExportDataRules& rules) {
  ExportDataDialog dialog(rules, &frame_);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace qv
